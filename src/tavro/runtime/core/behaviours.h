#pragma once
// The behaviour classes GameBehaviour and ObjectBehaviour: their native
// defaults (every hook does nothing), the forwarding natives their methods
// are bound to, and the class declarations built on them.
//
// A behaviour class hands the compiler its forwarding table
// (ClassDef::nativeVtableProvider), so a script that calls a hook on a
// behaviour value reaches the object's own slot. Linking a class derived
// from it puts the empty defaults, not the forwarders, into the slots the
// script does not override.
#include <cstdint>

#include "tavro/compiler/tavro_word.h"
#include "tavro/compiler/type_record.h"

class ClassDef;

enum class BehaviourKind { kGame, kObject };

// The hook slots.
namespace game_hook {
constexpr int32_t kDestructor = 0, kAwake = 1, kFixedUpdate = 2, kUpdate = 3, kRender = 4, kMouseEvent = 5,
                  kKeyboardEvent = 6, kControllerEvent = 7, kSceneChanged = 8, kOnDestroy = 9, kCount = 10;
}
namespace object_hook {
constexpr int32_t kDestructor = 0, kAwake = 1, kFixedUpdate = 2, kUpdate = 3, kRender = 4, kMouseEvent = 5,
                  kOnContact = 6, kOnContactEnd = 7, kOnDestroy = 8, kCount = 9;
}

// The native tables (each with its locator in front): the empty defaults,
// and the forwarders the class's methods are bound to.
const TavroWord* BehaviourDefaults(BehaviourKind kind);
const TavroWord* BehaviourForwarders(BehaviourKind kind);
int32_t BehaviourSlotCount(BehaviourKind kind);

// The native default for a vtable slot whose function is bound to `entry`:
// a behaviour forwarder of that slot gives way to the empty default; any
// other native is its own entry.
TavroWord NativeDefaultFor(TavroWord entry, int32_t slot);

// The types of the hooks' record and contact parameters; the native value
// classes of the event records are the declarations' to give.
struct BehaviourParameterTypes {
  bpType mouseEvent{"pobject", 0};
  bpType keyEvent{"pobject", 0};
  bpType controllerEvent{"pobject", 0};
  bpType contact{"pobject", 0};
};

// A new built-in class "GameBehaviour" (base "Game") or "ObjectBehaviour"
// (base "Object") with its hooks in slot order, its constructor (receiver,
// owner object[, int id]) and destructor. The owner's engine handle is kept
// in the first word after the header until the destructor. The caller
// registers and owns the class.
ClassDef* NewBehaviourClass(BehaviourKind kind, const BehaviourParameterTypes& types = BehaviourParameterTypes());
