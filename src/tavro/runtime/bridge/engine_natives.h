#pragma once
// The engine-object natives: the field setters by kind, KesObj's Neq,
// ToString and listeners, KesObjPtr, Kes (GetGame, SetDelay, MainLoop,
// IIEvent), Game.AttachBehaviour, the removal from handler and hook lists,
// Refcount, the enum members and sprite.SetPath.
#include <cstdint>
#include <string>

#include "tavro/runtime/bridge/kes_obj.h"

// Field setters (receiver, field id, value); each tells the listeners. The
// result is the object model's.
namespace kes_set {
bool Bool(KesObj* self, int32_t field, bool value);
bool Int(KesObj* self, int32_t field, int32_t value);
bool Str(KesObj* self, int32_t field, const std::string& value);
bool Path(KesObj* self, int32_t field, const TString& value);
bool Float(KesObj* self, int32_t field, float value);
// A null array stores an empty list.
bool Rects(KesObj* self, int32_t field, TavroWord array);
bool Sprites(KesObj* self, int32_t field, TavroWord array);
bool Points(KesObj* self, int32_t field, TavroWord array);
bool Strs(KesObj* self, int32_t field, TavroWord array);  // kinds 9 and 11
bool Ints(KesObj* self, int32_t field, TavroWord array);
bool Floats(KesObj* self, int32_t field, TavroWord array);
bool Point(KesObj* self, int32_t field, const TPoint& value);
bool Rect(KesObj* self, int32_t field, const TRect& value);
bool Sprite(KesObj* self, int32_t field, const TSprite& value);
// Null empties the link.
bool Link(KesObj* self, int32_t field, KesObj* value);
// Null fails the script with "links is null"; the field keeps its value.
bool Links(KesObj* self, int32_t field, KesLinks* value);
bool Texts(KesObj* self, int32_t field, TavroWord array);
bool Bools(KesObj* self, int32_t field, TavroWord array);
}  // namespace kes_set

// The word entries of a field kind's getter and setter (receiver, field
// id[, value]); 0 for kinds 5, 19 and any other without a property.
TavroWord FieldGetterEntry(int32_t kind);
TavroWord FieldSetterEntry(int32_t kind);

bool KesObjNeq(KesObj* a, KesObj* b);
// "kesobj:<name>,<id>,<table>".
std::string KesObjToString(KesObj* self);

// Field-change listeners. A registration holds one strong reference to the
// listener (a KestraluneListener interface pointer); it calls OnEvent
// (slot 0: field id, the related object's KesObjPtr) under the guard.
// Adding a listener again moves it to the end; removing releases it, and
// so does the object's deletion (seen at the next add, change or sweep)
// and unloading.
void KesObjAddListener(KesObj* self, TavroWord listener);
void KesObjRemoveListener(KesObj* self, TavroWord listener);
// Drops the registrations of deleted objects.
void SweepListeners();
int32_t ListenerRegistrationCount();

// KesObjPtr: a 4-byte value holding the object's identity rather than a
// pointer, so a kept value can outlive its object safely.
uint32_t KesObjPtrOf(const TKestraluneObject* object);
// A new wrapper of the object the identity names in the script database,
// of its table's class; an empty handle when it is gone.
KesObj* KesObjPtrGetObj(uint32_t pointer);

// A new wrapper of the game object with the plain vtable.
KesObj* KesGetGame();

// The callback is called once when `delay` seconds of frames have passed,
// kept by one strong reference until then.
void KesSetDelay(float delay, TavroWord callback);
// The frame's step: calls (under the guard, in the order of their due
// time) the callbacks now due.
void RunDelayedCalls(float seconds);
int32_t PendingDelayedCalls();

// Kes.MainLoop and Kes.IIEvent (result storage): one list each, the same
// on every read, freed at unloading. Nothing calls their handlers.
TavroWord KesMainLoop(TavroWord result);
TavroWord KesIIEvent(TavroWord result);

// Game.AttachBehaviour: the behaviour it replaces is released.
void GameAttachBehaviour(KesObj* game, TavroWord behaviour);

// `-=` of EventHandler, IEventHandler and IIEventHandler (address of the
// variable, handler): every element with the handler's class record and
// target word goes, released.
TavroWord HandlerListSubAssign(TavroWord variable, TavroWord handler);
// `-=` of the text-hook lists: every element that is the hook goes.
TavroWord HookListSubAssign(TavroWord variable, TavroWord hook);

// object.Refcount: the complete object's reference word.
int32_t ObjectRefcount(TavroWord object);

// The enum members.
bool EnumEq(int32_t a, int32_t b);
bool EnumNeq(int32_t a, int32_t b);
std::string EnumToString(int32_t value);

// sprite.SetPath.
void SpriteSetPath(TSprite& sprite, const std::string& path);

// The To overloads of KesObj: tweens of an int, float or point field.
void KesObjToPointNative(KesObj* self, int32_t field, const TPoint& target, float seconds, int32_t ease);
void KesObjToIntNative(KesObj* self, int32_t field, int32_t target, float seconds, int32_t ease);
void KesObjToFloatNative(KesObj* self, int32_t field, float target, float seconds, int32_t ease);

// Unloading: listeners, delayed calls, the Kes lists and the table
// classes' records are let go.
void ReleaseBridge();
