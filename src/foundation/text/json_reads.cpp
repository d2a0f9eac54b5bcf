/*
 * Looks up a key in a JSON object and hands its value out only when it has the wanted type. The
 * readers all go through Member, and those with an out parameter leave it untouched on failure, so
 * a default set by the caller survives.
 */
#include "foundation/text/json_reads.h"

namespace kes_json {

const rapidjson::Value* Member(const rapidjson::Value& object, const char* key) {
  if (!object.IsObject()) return nullptr;
  auto it = object.FindMember(key);
  return it == object.MemberEnd() ? nullptr : &it->value;
}

bool ReadNumber(const rapidjson::Value& object, const char* key, double& out) {
  const rapidjson::Value* v = Member(object, key);
  if (v == nullptr || !v->IsNumber()) return false;
  out = v->GetDouble();
  return true;
}

bool ReadInt(const rapidjson::Value& object, const char* key, int32_t& out) {
  const rapidjson::Value* v = Member(object, key);
  // IsInt refuses 3.0 and integers outside 32 bits, so nothing is rounded or cut.
  if (v == nullptr || !v->IsInt()) return false;
  out = v->GetInt();
  return true;
}

bool ReadString(const rapidjson::Value& object, const char* key, std::string& out) {
  const rapidjson::Value* v = Member(object, key);
  if (v == nullptr || !v->IsString()) return false;
  // Passing the length keeps any text after an embedded NUL.
  out.assign(v->GetString(), v->GetStringLength());
  return true;
}

const rapidjson::Value* ReadArray(const rapidjson::Value& object, const char* key) {
  const rapidjson::Value* v = Member(object, key);
  return v != nullptr && v->IsArray() ? v : nullptr;
}

}  // namespace kes_json
