#pragma once
// Reading and writing the keys of settings texts. RapidJSON asserts when a
// value is read as the wrong type, so every read checks the type first; a
// value of another type reads like an absent key.
#include <cstdint>
#include <string>
#include <vector>

#include "audio/engine/audio_bus.h"
#include "foundation/text/json_document.h"
#include "foundation/text/json_reads.h"

namespace soundengine::json {

// The generic reads are foundation's.
using kes_json::Member;
using kes_json::ReadArray;
using kes_json::ReadInt;
using kes_json::ReadNumber;
using kes_json::ReadString;
bool Has(const rapidjson::Value& object, const char* key);
bool ReadFloat(const rapidjson::Value& object, const char* key, float& out);
bool ReadBool(const rapidjson::Value& object, const char* key, bool& out);
bool ReadFloats(const rapidjson::Value& object, const char* key, std::vector<float>& out);

// "sid" (an id in `table`) before "sx" (a position in the linked objects);
// a position outside the list leaves the reference empty. True when either
// key was there.
bool ReadReference(const rapidjson::Value& object, const TKesObjRefList& linked, TKestralune& db, int32_t table,
                   TKesObjRef& out);
// "sx": the reference's position in ids (appended when new), -1 when empty.
void WriteReference(rapidjson::Value& object, const TKesObjRef& ref, std::vector<TObjectId>& ids,
                    TJsonAllocator& allocator);

// The settings text of a bus, mixer or effect object as a parsed array of
// at least one element: an empty text is replaced by `defaultText` in the
// object first (none when that is empty too); the stored ' and ` are turned
// back into " and '. False when there is nothing to read.
bool ParseSettingsText(const TKesObjRef& bus, const char16_t* defaultText, TJsonDocument& document);

void Add(rapidjson::Value& object, const char* key, rapidjson::Value value, TJsonAllocator& allocator);
void AddDouble(rapidjson::Value& object, const char* key, double value, TJsonAllocator& allocator);
void AddInt(rapidjson::Value& object, const char* key, int32_t value, TJsonAllocator& allocator);
void AddBool(rapidjson::Value& object, const char* key, bool value, TJsonAllocator& allocator);
void AddString(rapidjson::Value& object, const char* key, const std::string& value, TJsonAllocator& allocator);

}  // namespace soundengine::json
