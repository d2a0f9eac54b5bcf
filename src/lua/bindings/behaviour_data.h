#pragma once
// The settings of a game behaviour (a Components object's ComponentData):
// JSON written with single quotes, naming its compiled class in "sh" and
// holding one member per constructor parameter.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "lua/host/host_hooks.h"
#include "tavro/compiler/tavro_word.h"
#include "tavro/compiler/type_kind.h"

class TKesObjRef;

struct TBehaviourMember {
  bool isTrue = false;
  bool isInt = false;  // an integer that fits 32 bits
  bool isInt64 = false;
  bool isNumber = false;
  bool isString = false;
  int32_t intValue = 0;
  int64_t int64Value = 0;
  double number = 0;
  std::string text;
};

struct TBehaviourData {
  std::string className;
  // The root's members by name; of repeated names the first.
  std::unordered_map<std::string, TBehaviourMember> members;
};

// False when the text is no JSON, its root no object, or "sh" no string.
bool ReadBehaviourData(const std::string& componentData, TBehaviourData& out);

// The constructor argument of a four-byte parameter of that name and type:
// a bool is 1 exactly when the member is true, an int the member's integer,
// a float its number's bit pattern; any other type, and a member that is
// missing or of another kind, gives 0.
TavroWord BehaviourArgument(const TBehaviourData& data, const std::string& name, TypeKind type);

// The constructor arguments of a behaviour: the leading words, then one per
// further parameter. A four-byte or reference parameter is its word
// (BehaviourArgument); a string, double, long, range or struct value is
// made here and passed by its address: a string member, a number, an integer
// member, or else the type's default value. What was made lives until the
// arguments go, after the constructor returned.
class TBehaviourArguments {
 public:
  TBehaviourArguments(const TBehaviourData& data, const std::vector<TCompiledScriptHost::TParameter>& parameters,
                      std::vector<TavroWord> leading);
  ~TBehaviourArguments();
  TBehaviourArguments(const TBehaviourArguments&) = delete;
  TBehaviourArguments& operator=(const TBehaviourArguments&) = delete;

  const std::vector<TavroWord>& Words() const { return words_; }

 private:
  struct TValue {
    std::unique_ptr<TavroWord[]> storage;  // zeroed, word-aligned
    TypeKind kind = TypeKind::Void;
    TavroWord (*destroy)(TavroWord) = nullptr;
  };
  std::vector<TavroWord> words_;
  std::vector<TValue> values_;
};

// Starts the behaviour that a behaviour component describes for its owner
// (the game, or a scene object): finds its class, calls the constructor
// with 0, the owner as a script object, the `extra` words (an object
// behaviour's entity) and the component's arguments, then Awake, and hands
// the new instance with its one reference to `keep`. False when the
// constructor failed or the component is refused: its data cannot be read,
// its class is missing, is no behaviour of that kind or has no
// constructor, each with one warning naming the owner, the component and
// the class.
bool StartBehaviourComponent(TCompiledScriptHost& host, const TKesObjRef& owner, const TKesObjRef& component,
                             bool objectBehaviour, const std::vector<TavroWord>& extra,
                             const std::function<void(TavroWord)>& keep);

// What to say of each of the loaded game's script blocks whose code text is
// not the compiled, stored form ("'Movers' has no compiled code"): the
// refusal of a behaviour whose class is missing names them, as its class may
// be one of theirs.
void SetUncompiledScriptBlocks(std::vector<std::string> notes);
