/*
 * Builds the native vtables behind the two behaviour classes, and the class declarations bound to
 * them. Two hook arrays give each hook's name, argument count and order; from each array come a
 * vtable of do-nothing functions and one of forwarders. A new class binds its hook methods to the
 * forwarders, and NativeDefaultFor later trades a forwarder for the do-nothing entry of the same
 * slot. A hook's slot is its array index plus one, so the arrays must stay in step with the slot
 * constants in the header.
 */
#include "tavro/runtime/core/behaviours.h"

#include <array>
#include <string>
#include <vector>

#include "tavro/compiler/class_records.h"
#include "tavro/compiler/declaration_nodes.h"
#include "tavro/compiler/runtime_hooks.h"
#include "tavro/runtime/bridge/kes_obj.h"
#include "tavro/runtime/core/trampolines.h"

namespace {

// The do-nothing entries come in two arities so that the function in a slot takes the number of
// words its callers pass: the receiver alone, or the receiver and one more.
TavroWord Nothing0(TavroWord) { return 0; }

TavroWord Nothing1(TavroWord, TavroWord) { return 0; }

struct HookShape {
  const char* name;
  int32_t arguments;  // words after the receiver
  int32_t type;       // 0 none, 1 int, 2 mouse, 3 key, 4 controller, 5 contact
};

// Slot 0 is the destructor, so Update at index 2 is slot 3, and nine hooks make game_hook::kCount
// 10. Adding or moving an entry means changing those constants too.
constexpr std::array<HookShape, 9> kGameHooks = {{{"Awake", 0, 0},
                                                  {"FixedUpdate", 0, 0},
                                                  {"Update", 1, 1},
                                                  {"Render", 0, 0},
                                                  {"MouseEvent", 1, 2},
                                                  {"KeyboardEvent", 1, 3},
                                                  {"ControllerEvent", 1, 4},
                                                  {"SceneChanged", 0, 0},
                                                  {"OnDestroy", 0, 0}}};
// Matches the game hooks up to slot 5 only: slot 6 is OnContact here but KeyboardEvent there, and
// OnDestroy is slot 8 rather than 9.
constexpr std::array<HookShape, 8> kObjectHooks = {{{"Awake", 0, 0},
                                                    {"FixedUpdate", 0, 0},
                                                    {"Update", 1, 1},
                                                    {"Render", 0, 0},
                                                    {"MouseEvent", 1, 2},
                                                    {"OnContact", 1, 5},
                                                    {"OnContactEnd", 1, 5},
                                                    {"OnDestroy", 0, 0}}};

// A native vtable with its locator in front: the word before the table
// points to it, offset 0, so the table's objects are their own complete
// objects. Made in place, so the word keeps pointing at its own locator.
class NativeTable {
 public:
  // Needs N + 2 words: the locator pointer, the destructor and N hooks. The game table thus has 11
  // words, of which slots 0 to 9 are visible through table().
  template <size_t N>
  NativeTable(const std::array<HookShape, N>& hooks, bool forwarders) : words_(N + 2, 0) {
    words_[0] = reinterpret_cast<TavroWord>(&locator_);
    // A behaviour's own destructor is its script class's; the native one
    // has nothing to destroy.
    words_[1] = reinterpret_cast<TavroWord>(&Nothing1);
    for (size_t i = 0; i < N; ++i) {
      const int32_t slot = static_cast<int32_t>(i) + 1;
      const TavroWord nothing =
          hooks[i].arguments == 0 ? reinterpret_cast<TavroWord>(&Nothing0) : reinterpret_cast<TavroWord>(&Nothing1);
      // Slot s sits at words_[s + 1] because of the locator word: Update has i = 2, slot 3 and
      // words_[4].
      words_[i + 2] = forwarders ? ForwarderFor(slot, hooks[i].arguments) : nothing;
    }
  }
  NativeTable(const NativeTable&) = delete;
  NativeTable& operator=(const NativeTable&) = delete;
  const TavroWord* table() const { return words_.data() + 1; }

 private:
  TavroObjectLocator locator_;
  std::vector<TavroWord> words_;
};

// The first call builds all four tables, whichever is asked for. They are never rebuilt or moved,
// so callers may keep the pointers and compare entries by address.
const TavroWord* Table(BehaviourKind kind, bool forwarders) {
  static const NativeTable gameDefaults(kGameHooks, false);
  static const NativeTable gameForwarders(kGameHooks, true);
  static const NativeTable objectDefaults(kObjectHooks, false);
  static const NativeTable objectForwarders(kObjectHooks, true);
  if (kind == BehaviourKind::kGame) return (forwarders ? gameForwarders : gameDefaults).table();
  return (forwarders ? objectForwarders : objectDefaults).table();
}

// nativeVtableProvider is set to a function without arguments, so each kind needs its own wrapper.
const TavroWord* GameForwarders() { return Table(BehaviourKind::kGame, true); }
const TavroWord* ObjectForwarders() { return Table(BehaviourKind::kObject, true); }

}  // namespace

const TavroWord* BehaviourDefaults(BehaviourKind kind) { return Table(kind, false); }

const TavroWord* BehaviourForwarders(BehaviourKind kind) { return Table(kind, true); }

int32_t BehaviourSlotCount(BehaviourKind kind) {
  return kind == BehaviourKind::kGame ? game_hook::kCount : object_hook::kCount;
}

// Compares the entry with the forwarder in the same slot of each kind. In the shared slots 1 to 8
// both kinds have equal argument counts, so the default is the same whichever kind matches first.
TavroWord NativeDefaultFor(TavroWord entry, int32_t slot) {
  for (BehaviourKind kind : {BehaviourKind::kGame, BehaviourKind::kObject}) {
    // Slot 0 is left out, so a destructor entry comes back unchanged. The upper bound differs by
    // kind: slot 9 exists for the game but would read past the object table.
    if (slot <= 0 || slot >= BehaviourSlotCount(kind)) continue;
    if (BehaviourForwarders(kind)[slot] == entry) return BehaviourDefaults(kind)[slot];
  }
  return entry;
}

ClassDef* NewBehaviourClass(BehaviourKind kind, const BehaviourParameterTypes& types) {
  const bool game = kind == BehaviourKind::kGame;
  auto* cls = new ClassDef();
  cls->name = game ? "GameBehaviour" : "ObjectBehaviour";
  cls->baseNames.push_back(game ? "Game" : "Object");
  cls->nativeVtableProvider = game ? &GameForwarders : &ObjectForwarders;
  const bpType self(cls->name, 0);
  const bpType voidType(TypeKind::Void);
  // Builds one virtual method: the receiver, then at most one parameter chosen by the hook's type
  // code. Update gets (self, int), while Awake gets (self).
  auto add = [&](const HookShape& hook, int32_t slot) {
    std::vector<bpType> params = {self};
    switch (hook.type) {
      case 1:
        params.emplace_back(TypeKind::Int);
        break;
      case 2:
        params.push_back(types.mouseEvent);
        break;
      case 3:
        params.push_back(types.keyEvent);
        break;
      case 4:
        params.push_back(types.controllerEvent);
        break;
      case 5:
        params.push_back(types.contact);
        break;
      default:
        break;
    }
    auto* f = new FunctionDef(hook.name, BehaviourForwarders(kind)[slot], voidType, params);
    f->isVirtual = 1;
    cls->functions.push_back(f);
  };
  // The owner's handle (the game or the scene object) in the first word
  // after the header; an object behaviour's id after it.
  const bpType owner(game ? "Game" : "Object", 0);
  cls->fields.push_back(new VariableDef("$owner", new bpType("pobject", 0), 0));
  std::vector<bpType> ctorTypes = {self, owner};
  auto* ctor = new FunctionDef(cls->name,
                               game ? reinterpret_cast<TavroWord>(&ConstructGameBehaviourNative)
                                    : reinterpret_cast<TavroWord>(&ConstructObjectBehaviourNative),
                               self, {});
  ctor->specialKind = kNativeMember;
  ctor->params = {new bpParam("this", self), new bpParam(game ? "game" : "object", owner)};
  if (!game) {
    cls->fields.push_back(new VariableDef("$id", new bpType(TypeKind::Int), 0));
    ctorTypes.emplace_back(TypeKind::Int);
    ctor->params.push_back(new bpParam("id", bpType(TypeKind::Int)));
  }
  // The signature lists the parameter types and then the result type, here the class itself. A
  // game constructor has {self, owner, self}, which ParameterCount in class linking reads as 3 - 1
  // = 2 parameters.
  ctor->signature.args = ctorTypes;
  ctor->signature.args.push_back(self);
  cls->constructors = new OverloadNode(ctor);
  cls->destructor = new FunctionDef(cls, kDestructor);
  cls->destructor->native = reinterpret_cast<TavroWord>(&DestroyBehaviourNative);
  if (game) {
    for (size_t i = 0; i < kGameHooks.size(); ++i) add(kGameHooks[i], static_cast<int32_t>(i) + 1);
  } else {
    for (size_t i = 0; i < kObjectHooks.size(); ++i) add(kObjectHooks[i], static_cast<int32_t>(i) + 1);
  }
  return cls;
}
