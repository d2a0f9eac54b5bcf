#pragma once
// The settings of a game behaviour (a Components object's ComponentData):
// JSON written with single quotes, naming its compiled class in "sh" and
// holding one member per constructor parameter.
#include <string>
#include <unordered_map>

#include "tavro/compiler/tavro_word.h"
#include "tavro/compiler/type_kind.h"

struct TBehaviourMember {
  bool isTrue = false;
  bool isInt = false;  // an integer that fits 32 bits
  bool isNumber = false;
  int32_t intValue = 0;
  double number = 0;
};

struct TBehaviourData {
  std::string className;
  // The root's members by name; of repeated names the first.
  std::unordered_map<std::string, TBehaviourMember> members;
};

// False when the text is no JSON, its root no object, or "sh" no string.
bool ReadBehaviourData(const std::string& componentData, TBehaviourData& out);

// The constructor argument for a parameter of that name and type: a bool is
// 1 exactly when the member is true, an int the member's integer, a float
// its number's bit pattern; any other type, and a member that is missing or
// of another kind, gives 0.
TavroWord BehaviourArgument(const TBehaviourData& data, const std::string& name, TypeKind type);
