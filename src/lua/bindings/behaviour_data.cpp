#include "lua/bindings/behaviour_data.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "foundation/text/json_document.h"

bool ReadBehaviourData(const std::string& componentData, TBehaviourData& out) {
  out = TBehaviourData();
  std::string text = componentData;
  std::replace(text.begin(), text.end(), '\'', '"');
  TJsonDocument document;
  // Iterative, so deep nesting cannot exhaust the stack.
  document.Parse<rapidjson::kParseIterativeFlag>(text.c_str(), text.size());
  if (document.HasParseError() || !document.IsObject()) return false;
  auto sh = document.FindMember("sh");
  if (sh == document.MemberEnd() || !sh->value.IsString()) return false;
  out.className.assign(sh->value.GetString(), sh->value.GetStringLength());
  for (auto it = document.MemberBegin(); it != document.MemberEnd(); ++it) {
    const rapidjson::Value& value = it->value;
    TBehaviourMember member;
    member.isTrue = value.IsTrue();
    member.isInt = value.IsInt();
    member.isNumber = value.IsNumber();
    if (member.isInt) member.intValue = value.GetInt();
    if (member.isNumber) member.number = value.GetDouble();
    out.members.emplace(std::string(it->name.GetString(), it->name.GetStringLength()), member);
  }
  return true;
}

TavroWord BehaviourArgument(const TBehaviourData& data, const std::string& name, TypeKind type) {
  auto it = data.members.find(name);
  if (it == data.members.end()) return 0;
  const TBehaviourMember& member = it->second;
  switch (type) {
    case TypeKind::Bool:
      return member.isTrue ? 1 : 0;
    case TypeKind::Int:
      return member.isInt ? TavroWord(uint32_t(member.intValue)) : 0;
    case TypeKind::Float: {
      if (!member.isNumber) return 0;
      // Beyond float's range a number becomes an infinity, as the cast on
      // the platform would give, without the cast's undefined behaviour.
      const double number = member.number;
      const float value = std::fabs(number) > double(std::numeric_limits<float>::max())
                              ? std::copysign(std::numeric_limits<float>::infinity(), float(number > 0 ? 1 : -1))
                              : float(number);
      uint32_t bits = 0;
      std::memcpy(&bits, &value, sizeof bits);
      return TavroWord(bits);
    }
    default:
      return 0;
  }
}
