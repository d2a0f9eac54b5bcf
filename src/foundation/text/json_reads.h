#pragma once
// Type-checked reads of object members. RapidJSON's getters on a value of
// another type are undefined, so every read checks the type first; a value
// of another type reads like an absent key.
#include <cstdint>
#include <string>

#include "foundation/text/json_document.h"

namespace kes_json {

// The member's value; null when `object` is no object or has no such key.
const rapidjson::Value* Member(const rapidjson::Value& object, const char* key);
bool ReadNumber(const rapidjson::Value& object, const char* key, double& out);
bool ReadInt(const rapidjson::Value& object, const char* key, int32_t& out);
bool ReadString(const rapidjson::Value& object, const char* key, std::string& out);
// The member when it is an array, else null.
const rapidjson::Value* ReadArray(const rapidjson::Value& object, const char* key);

}  // namespace kes_json
