/*
 * Starts game and object behaviours from the quoted text stored in their component.
 * StartBehaviourComponent has ReadBehaviourData parse that text into named members, asks the host
 * for the constructor of the class found there, and lets TBehaviourArguments lay out one word per
 * parameter before the constructor and Awake run. Values wider than a word slot are built on the
 * heap by TBehaviourArguments and passed by address, so that object has to outlive the constructor
 * call. The one piece of shared state is the list of notes on uncompiled script blocks, which is
 * read when a constructor cannot be found.
 */
#include "lua/bindings/behaviour_data.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <new>

#include "foundation/log.h"
#include "foundation/text/json_document.h"
#include "foundation/text/tstring.h"
#include "objectmodel/object_ref.h"
#include "schema/game_ids.h"
#include "tavro/compiler/runtime_hooks.h"

bool ReadBehaviourData(const std::string& componentData, TBehaviourData& out) {
  out = TBehaviourData();
  std::string text = componentData;
  // JSON accepts double quotes alone, so {'sh':'Mover'} has to become {"sh":"Mover"} before
  // parsing. The swap works on a copy and leaves the caller's text as it was.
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
    // Several flags can hold for one value, and each parameter type tests its own: 5 is int, int64
    // and number, 3000000000 is int64 and number, and 2.5 is a number alone.
    member.isTrue = value.IsTrue();
    member.isInt = value.IsInt();
    member.isInt64 = value.IsInt64();
    member.isNumber = value.IsNumber();
    member.isString = value.IsString();
    if (member.isInt) member.intValue = value.GetInt();
    if (member.isInt64) member.int64Value = value.GetInt64();
    if (member.isNumber) member.number = value.GetDouble();
    if (member.isString) member.text.assign(value.GetString(), value.GetStringLength());
    // emplace does nothing when the name is already there, which is how the first of repeated
    // names wins. "sh" is stored here like the other members.
    out.members.emplace(std::string(it->name.GetString(), it->name.GetStringLength()), member);
  }
  return true;
}

namespace {

std::vector<std::string>& UncompiledBlocks() {
  // Built on first use, so no order of static initialisation matters. The setter and
  // StartBehaviourComponent share this one list.
  static std::vector<std::string> names;
  return names;
}

}  // namespace

// Replaces the whole list, so an empty vector clears the notes of a game loaded earlier.
void SetUncompiledScriptBlocks(std::vector<std::string> notes) { UncompiledBlocks() = std::move(notes); }

TavroWord BehaviourArgument(const TBehaviourData& data, const std::string& name, TypeKind type) {
  auto it = data.members.find(name);
  if (it == data.members.end()) return 0;
  const TBehaviourMember& member = it->second;
  switch (type) {
    case TypeKind::Bool:
      return member.isTrue ? 1 : 0;
    case TypeKind::Int:
      // Going through uint32_t keeps a negative number to its low 32 bits: -1 becomes 0xFFFFFFFF,
      // with zeros above it where the word is wider.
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
      // Copies the bit pattern instead of converting the number: 1.5 arrives as 0x3FC00000, not as
      // 1.
      std::memcpy(&bits, &value, sizeof bits);
      return TavroWord(bits);
    }
    default:
      return 0;
  }
}

TBehaviourArguments::TBehaviourArguments(const TBehaviourData& data,
                                         const std::vector<TCompiledScriptHost::TParameter>& parameters,
                                         std::vector<TavroWord> leading)
    : words_(std::move(leading)) {
  // The leading words already fill the first parameters, so reading from the data starts behind
  // them. With {0, self} in front, parameter 2 is the first one looked up by name.
  for (size_t i = words_.size(); i < parameters.size(); ++i) {
    const TCompiledScriptHost::TParameter& parameter = parameters[i];
    size_t bytes = 0;
    switch (parameter.type) {
      case TypeKind::String:
        bytes = sizeof(std::string);
        break;
      case TypeKind::Double:
      case TypeKind::Long:
        bytes = 8;
        break;
      case TypeKind::Range:
        bytes = 16;  // from, to, step, kind: all 0 by default
        break;
      case TypeKind::Struct:
        bytes = parameter.valueSize > 0 ? size_t(parameter.valueSize) : 0;
        break;
      default:
        // These parameters fit in the word itself, so the storage code below is skipped.
        words_.push_back(BehaviourArgument(data, parameter.name, parameter.type));
        continue;
    }
    auto found = data.members.find(parameter.name);
    const TBehaviourMember* member = found != data.members.end() ? &found->second : nullptr;
    TValue value;
    value.kind = parameter.type;
    // The extra element rounds the size up and gives even a struct of size 0 a real address. The
    // trailing () zeroes the block, which is what a range, or a struct without makeDefault, is
    // passed as.
    value.storage.reset(new TavroWord[bytes / sizeof(TavroWord) + 1]());
    void* at = value.storage.get();
    const TavroWord address = reinterpret_cast<TavroWord>(at);
    switch (parameter.type) {
      case TypeKind::String:
        new (at) std::string(member != nullptr && member->isString ? member->text : std::string());
        break;
      case TypeKind::Double: {
        const double number = member != nullptr && member->isNumber ? member->number : 0.0;
        std::memcpy(at, &number, sizeof number);
        break;
      }
      case TypeKind::Long: {
        // Small integers carry the isInt64 flag too, so 7 reaches a long parameter as 7, while 2.5
        // leaves it at 0.
        const int64_t number = member != nullptr && member->isInt64 ? member->int64Value : 0;
        std::memcpy(at, &number, sizeof number);
        break;
      }
      case TypeKind::Struct:
        if (parameter.makeDefault != nullptr) parameter.makeDefault(address);
        value.destroy = parameter.destroy;
        break;
      default:
        break;
    }
    // The address stays good when values_ grows or the value is moved, since moving a unique_ptr
    // does not move the array it owns.
    words_.push_back(address);
    values_.push_back(std::move(value));
  }
}

TBehaviourArguments::~TBehaviourArguments() {
  for (TValue& value : values_) {
    void* at = value.storage.get();
    if (value.kind == TypeKind::String) {
      // The string was made by placement new in raw words, so its destructor has to be called by
      // hand before values_ frees the storage.
      static_cast<std::string*>(at)->~basic_string();
    } else if (value.destroy != nullptr) {
      value.destroy(reinterpret_cast<TavroWord>(at));
    }
  }
}

bool StartBehaviourComponent(TCompiledScriptHost& host, const TKesObjRef& owner, const TKesObjRef& component,
                             bool objectBehaviour, const std::vector<TavroWord>& extra,
                             const std::function<void(TavroWord)>& keep) {
  const char* const kind = objectBehaviour ? "Object behaviour" : "Game behaviour";
  // A game behaviour's owner is the game, whatever its object is called.
  const TString ownerName = objectBehaviour ? owner.GetQualifiedName(3) : TString(u"the game");
  const TString componentName = component.GetQualifiedName(0);
  TBehaviourData data;
  if (!ReadBehaviourData(TString(component.GetStr(schema::id::ComponentData)).ToStdString(), data)) {
    KES_LOG(kLogWarning, u"%s of '%s', component '%s', is not started: its data names no class",
            TString::ConstructFromUtf8(kind), ownerName, componentName);
    return false;
  }
  TCompiledScriptHost::TConstructor constructor;
  std::string refusal;
  if (!host.FindBehaviourConstructor(data.className, objectBehaviour, constructor, refusal)) {
    for (const std::string& note : UncompiledBlocks()) refusal += "; script block " + note;
    KES_LOG(kLogWarning, u"%s of '%s', component '%s', class '%s' is not started: %s", TString::ConstructFromUtf8(kind),
            ownerName, componentName, TString::ConstructFromUtf8(data.className), TString::ConstructFromUtf8(refusal));
    return false;
  }
  // The wrapper comes with one reference for us; the behaviour takes its own.
  const TavroWord self = host.CreateScriptObject(owner);
  // These words must match the constructor's first parameters in order. With one extra word the
  // component's own arguments begin at index 3.
  std::vector<TavroWord> leading{0, self};
  leading.insert(leading.end(), extra.begin(), extra.end());
  TavroWord instance = 0;
  {
    // The block ends the arguments once the constructor has returned and before Awake runs;
    // addresses of strings and structs passed in are dead from then on.
    const TBehaviourArguments arguments(data, constructor.parameters, std::move(leading));
    instance = host.CallConstructor(constructor, arguments.Words());
  }
  if (instance) {
    host.CallAwake(instance);
    keep(instance);
  }
  // Runs on the failure path as well, where neither Awake nor keep was called, so our reference to
  // the wrapper is given back either way.
  StructDeref(self);
  return instance != 0;
}
