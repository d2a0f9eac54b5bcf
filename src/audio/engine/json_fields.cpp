/*
 * Reads typed values out of JSON objects, adds values to them, and turns a bus's stored settings
 * text into a document. Object references travel as positions in an id list: WriteReference fills
 * the list, and ReadReference looks the position up in the linked objects.
 */
#include "audio/engine/json_fields.h"

#include <cmath>
#include <limits>

#include "foundation/text/text_convert.h"
#include "objectmodel/database.h"
#include "schema/game_ids.h"
#include "schema/schema_data.h"

namespace soundengine::json {

bool Has(const rapidjson::Value& object, const char* key) { return Member(object, key) != nullptr; }

// On false, out keeps its value, so callers can preset a default; ReadBool and ReadFloats do the
// same.
bool ReadFloat(const rapidjson::Value& object, const char* key, float& out) {
  double d;
  if (!ReadNumber(object, key, d)) return false;
  out = static_cast<float>(d);
  return true;
}

bool ReadBool(const rapidjson::Value& object, const char* key, bool& out) {
  const rapidjson::Value* v = Member(object, key);
  if (v == nullptr || !v->IsBool()) return false;
  out = v->GetBool();
  return true;
}

bool ReadFloats(const rapidjson::Value& object, const char* key, std::vector<float>& out) {
  const rapidjson::Value* array = ReadArray(object, key);
  if (array == nullptr) return false;
  out.clear();
  for (const rapidjson::Value& v : array->GetArray()) {
    // Elements that are not numbers are dropped and later ones move up: [1, "x", 3] gives 1 and 3.
    if (v.IsNumber()) out.push_back(static_cast<float>(v.GetDouble()));
  }
  return true;
}

bool ReadReference(const rapidjson::Value& object, const TKesObjRefList& linked, TKestralune& db, int32_t table,
                   TKesObjRef& out) {
  out.Clear();
  int32_t value = 0;
  if (ReadInt(object, "sid", value)) {
    db.FindObjectRef(TObjectId(value, table), out, true);
    return true;
  }
  if (ReadInt(object, "sx", value)) {
    // The -1 that WriteReference stores for an empty reference fails the first test, so out stays
    // cleared.
    if (value >= 0 && size_t(value) < linked.size()) out = linked[size_t(value)];
    return true;
  }
  return false;
}

void WriteReference(rapidjson::Value& object, const TKesObjRef& ref, std::vector<TObjectId>& ids,
                    TJsonAllocator& allocator) {
  AddInt(object, "sx", TKesObjRef::FindOrAddObjectId(ref, ids), allocator);
}

bool ParseSettingsText(const TKesObjRef& bus, const char16_t* defaultText, TJsonDocument& document) {
  TString text = bus.GetStr(schema::id::AudioBusSettings);
  if (text.empty()) {
    text = defaultText;
    if (text.empty()) return false;
    bus.Get()->SetStr(schema::id::AudioBusSettings, text, kSetSilent);
  }
  // Quotes must be turned back before backticks; the other way round, restored apostrophes would
  // become quotes too. {'n':'it`s'} ends as {"n":"it's"}.
  for (char16_t& c : text) {
    if (c == u'\'') c = u'"';
  }
  for (char16_t& c : text) {
    if (c == u'`') c = u'\'';
  }
  const std::string utf8 = WideToUtf8(text);
  document.Parse(utf8.c_str(), utf8.size());
  return !document.HasParseError() && document.IsArray() && !document.Empty();
}

// The key is copied into the allocator, so it need not outlive the call. AddMember does not look
// for an existing key, so adding one twice leaves two members.
void Add(rapidjson::Value& object, const char* key, rapidjson::Value value, TJsonAllocator& allocator) {
  object.AddMember(rapidjson::Value(key, allocator), value, allocator);
}

void AddDouble(rapidjson::Value& object, const char* key, double value, TJsonAllocator& allocator) {
  // JSON has no NaN or infinity; such a value is written as 0.
  Add(object, key, rapidjson::Value(std::isfinite(value) ? value : 0.0), allocator);
}

void AddInt(rapidjson::Value& object, const char* key, int32_t value, TJsonAllocator& allocator) {
  Add(object, key, rapidjson::Value(value), allocator);
}

void AddBool(rapidjson::Value& object, const char* key, bool value, TJsonAllocator& allocator) {
  Add(object, key, rapidjson::Value(value), allocator);
}

void AddString(rapidjson::Value& object, const char* key, const std::string& value, TJsonAllocator& allocator) {
  // The text is copied with its explicit length, so it may hold zero characters and the caller may
  // free it.
  Add(object, key, rapidjson::Value(value.c_str(), rapidjson::SizeType(value.size()), allocator), allocator);
}

}  // namespace soundengine::json
