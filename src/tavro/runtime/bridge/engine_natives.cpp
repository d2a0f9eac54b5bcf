/*
 * Implements the natives behind script properties and methods: field writes, change listeners,
 * delayed calls and removal from handler lists. FieldGetterEntry and FieldSetterEntry pick a
 * native by field kind, and the setters turn script containers into engine lists before writing
 * through the wrapper's handle. Listener registrations, waiting callbacks and the delay clock are
 * process-wide state, and what waits there holds a reference on its script object. RunDelayedCalls
 * has to be fed the passing time, as nothing else advances the clock. ReleaseBridge gives all of
 * it up.
 */
#include "tavro/runtime/bridge/engine_natives.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "effects/tweens/field_tween.h"
#include "foundation/log.h"
#include "foundation/text/format.h"
#include "foundation/text/tstring.h"
#include "lua/host/lua_host.h"
#include "objectmodel/database.h"
#include "tavro/compiler/interpreter.h"
#include "tavro/compiler/runtime_hooks.h"
#include "tavro/containers/script_array.h"
#include "tavro/runtime/core/handler_lists.h"
#include "tavro/runtime/core/native_entry.h"
#include "tavro/runtime/core/object_counts.h"

namespace {

// NullCheckFail must not return, since the next line reads through self.
const TKesObjRef& Receiver(KesObj* self) {
  if (self == nullptr) NullCheckFail();
  return self->handle;
}

TKesObjRef& MutableReceiver(KesObj* self) {
  if (self == nullptr) NullCheckFail();
  return self->handle;
}

// Copies value-class elements out of a script array, so V must have exactly the layout of the
// element class.
template <class V, class List>
void ReadBlocks(TavroWord array, List& out) {
  // A null array leaves the list empty, so assigning null to a list property writes an empty list.
  if (array == 0) return;
  const auto* a = reinterpret_cast<const ValueBlockArray*>(array);
  const uint32_t n = a->storage.Count();
  // The element class has the engine value's layout (see the getters).
  if (a->storage.elementSize != static_cast<int32_t>(sizeof(V))) ScriptFail("array does not hold the field's values");
  for (uint32_t i = 0; i < n; ++i) out.push_back(*reinterpret_cast<const V*>(a->storage.At(i)));
}

}  // namespace

namespace kes_set {

bool Bool(KesObj* self, int32_t field, bool value) { return MutableReceiver(self).SetBool(field, value, kSetNotify); }
bool Int(KesObj* self, int32_t field, int32_t value) { return MutableReceiver(self).SetInt(field, value, kSetNotify); }
bool Str(KesObj* self, int32_t field, const std::string& value) {
  // Scripts hold UTF-8 and the engine wide text. The value is passed as a C string, so it ends at
  // its first zero byte.
  return MutableReceiver(self).SetStr(field, WideFromUtf8(value.c_str()), kSetNotify);
}
bool Path(KesObj* self, int32_t field, const TString& value) {
  return MutableReceiver(self).SetPath(field, value, kSetNotify);
}
bool Float(KesObj* self, int32_t field, float value) {
  return MutableReceiver(self).SetFloat(field, value, kSetNotify);
}

bool Rects(KesObj* self, int32_t field, TavroWord array) {
  // The receiver is checked first, so a null object fails before the array is looked at.
  TKesObjRef& h = MutableReceiver(self);
  TRectList values;
  ReadBlocks<TRect>(array, values);
  return h.SetRects(field, values, kSetNotify);
}

bool Sprites(KesObj* self, int32_t field, TavroWord array) {
  TKesObjRef& h = MutableReceiver(self);
  TSpriteList values;
  ReadBlocks<TSprite>(array, values);
  return h.SetSprites(field, values, kSetNotify);
}

bool Points(KesObj* self, int32_t field, TavroWord array) {
  TKesObjRef& h = MutableReceiver(self);
  TPointList values;
  ReadBlocks<TPoint>(array, values);
  return h.SetPoints(field, values, kSetNotify);
}

bool Strs(KesObj* self, int32_t field, TavroWord array) {
  TKesObjRef& h = MutableReceiver(self);
  TStringList values;
  if (array != 0) {
    for (const std::string& s : reinterpret_cast<const StringArray*>(array)->storage)
      values.push_back(TCompactString(s.c_str()));
  }
  // Scripts have one string array type for both kinds, so the field's own kind decides which
  // engine setter gets the values.
  if (h.GetFieldKind(field) == kFieldPathList) return h.SetPaths(field, values, kSetNotify);
  return h.SetStrs(field, values, kSetNotify);
}

bool Ints(KesObj* self, int32_t field, TavroWord array) {
  TKesObjRef& h = MutableReceiver(self);
  TIntList values;
  if (array != 0) {
    for (int32_t v : reinterpret_cast<const IntArray*>(array)->storage) values.push_back(v);
  }
  return h.SetInts(field, values, kSetNotify);
}

bool Floats(KesObj* self, int32_t field, TavroWord array) {
  TKesObjRef& h = MutableReceiver(self);
  TFloatList values;
  if (array != 0) {
    // Float arrays share the int array's storage and keep raw bits. The copy below turns
    // 0x3F800000 into 1.0, where a conversion would give 1065353216.
    for (int32_t bits : reinterpret_cast<const IntArray*>(array)->storage) {
      float f;
      std::memcpy(&f, &bits, 4);
      values.push_back(f);
    }
  }
  return h.SetFloats(field, values, kSetNotify);
}

bool Point(KesObj* self, int32_t field, const TPoint& value) {
  return MutableReceiver(self).SetPoint(field, value, kSetNotify);
}
bool Rect(KesObj* self, int32_t field, const TRect& value) {
  return MutableReceiver(self).SetRect(field, value, kSetNotify);
}
bool Sprite(KesObj* self, int32_t field, const TSprite& value) {
  return MutableReceiver(self).SetSprite(field, value, kSetNotify);
}

bool Link(KesObj* self, int32_t field, KesObj* value) {
  // Only the receiver is checked here; a null value goes on to HandleOf.
  return MutableReceiver(self).SetLink(field, HandleOf(value), true);
}

bool Links(KesObj* self, int32_t field, KesLinks* value) {
  TKesObjRef& h = MutableReceiver(self);
  // Unlike a null array, a null link list is an error and does not empty the field.
  if (value == nullptr) ScriptFail("links is null");
  return h.SetLinks(field, value->list, true);
}

bool Texts(KesObj* self, int32_t field, TavroWord array) {
  TKesObjRef& h = MutableReceiver(self);
  TTextList values;
  ReadBlocks<TLanguageText>(array, values);
  return h.SetTexts(field, values, kSetNotify);
}

bool Bools(KesObj* self, int32_t field, TavroWord array) {
  TKesObjRef& h = MutableReceiver(self);
  TBoolList values;
  if (array != 0) {
    // One byte per element, and any nonzero byte counts as true.
    for (unsigned char b : reinterpret_cast<const ByteArray*>(array)->storage) values.PushBack(b != 0);
  }
  return h.SetBools(field, values, kSetNotify);
}

}  // namespace kes_set

// Zero means that scripts get no property for the kind; DeclareEngineClasses tests for it.
TavroWord FieldGetterEntry(int32_t kind) {
  switch (kind) {
    case kFieldBool:
      return MemberEntry<&kes_get::Bool>().entry;
    case kFieldInt:
      return MemberEntry<&kes_get::Int>().entry;
    case kFieldString:
      return MemberEntry<&kes_get::Str>().entry;
    case kFieldPath:
      return MemberEntry<&kes_get::Path>().entry;
    case kFieldFloat:
      return MemberEntry<&kes_get::Float>().entry;
    case kFieldRectList:
      return MemberEntry<&kes_get::Rects>().entry;
    case kFieldSpriteList:
      return MemberEntry<&kes_get::Sprites>().entry;
    case kFieldPointList:
      return MemberEntry<&kes_get::Points>().entry;
    case kFieldStringList:
    case kFieldPathList:
      return MemberEntry<&kes_get::Strs>().entry;
    case kFieldIntList:
      return MemberEntry<&kes_get::Ints>().entry;
    case kFieldFloatList:
      return MemberEntry<&kes_get::Floats>().entry;
    case kFieldPoint:
      return MemberEntry<&kes_get::Point>().entry;
    case kFieldRect:
      return MemberEntry<&kes_get::Rect>().entry;
    case kFieldSprite:
      return MemberEntry<&kes_get::Sprite>().entry;
    case kFieldLink:
      return MemberEntry<&kes_get::Link>().entry;
    case kFieldLinkList:
      return MemberEntry<&kes_get::Links>().entry;
    case kFieldTextList:
      return MemberEntry<&kes_get::Texts>().entry;
    case kFieldBoolList:
      return MemberEntry<&kes_get::Bools>().entry;
    default:
      return 0;
  }
}

// Must cover the same kinds as FieldGetterEntry, because the declaration code tests only the
// getter for zero.
TavroWord FieldSetterEntry(int32_t kind) {
  switch (kind) {
    case kFieldBool:
      return MemberEntry<&kes_set::Bool>().entry;
    case kFieldInt:
      return MemberEntry<&kes_set::Int>().entry;
    case kFieldString:
      return MemberEntry<&kes_set::Str>().entry;
    case kFieldPath:
      return MemberEntry<&kes_set::Path>().entry;
    case kFieldFloat:
      return MemberEntry<&kes_set::Float>().entry;
    case kFieldRectList:
      return MemberEntry<&kes_set::Rects>().entry;
    case kFieldSpriteList:
      return MemberEntry<&kes_set::Sprites>().entry;
    case kFieldPointList:
      return MemberEntry<&kes_set::Points>().entry;
    case kFieldStringList:
    case kFieldPathList:
      return MemberEntry<&kes_set::Strs>().entry;
    case kFieldIntList:
      return MemberEntry<&kes_set::Ints>().entry;
    case kFieldFloatList:
      return MemberEntry<&kes_set::Floats>().entry;
    case kFieldPoint:
      return MemberEntry<&kes_set::Point>().entry;
    case kFieldRect:
      return MemberEntry<&kes_set::Rect>().entry;
    case kFieldSprite:
      return MemberEntry<&kes_set::Sprite>().entry;
    case kFieldLink:
      return MemberEntry<&kes_set::Link>().entry;
    case kFieldLinkList:
      return MemberEntry<&kes_set::Links>().entry;
    case kFieldTextList:
      return MemberEntry<&kes_set::Texts>().entry;
    case kFieldBoolList:
      return MemberEntry<&kes_set::Bools>().entry;
    default:
      return 0;
  }
}

// Compares handles, so two wrappers of one object are not different. A null operand gives true,
// also when both are null.
bool KesObjNeq(KesObj* a, KesObj* b) { return !(a != nullptr && b != nullptr && a->handle.Equals(b->handle)); }

std::string KesObjToString(KesObj* self) {
  const TKesObjRef& h = HandleOf(self);
  const TObjectId& id = h.GetId();
  // Kept in a variable because the formatter gets a pointer into it. An object named Key with
  // object id 5 in table 3 gives kesobj:Key,5,3.
  const TString name = WideFromUtf8(h.GetName().c_str());
  return Utf8FromWide(FormatWide(u"kesobj:%s,%d,%d", name.c_str(), id.GetObjectId(), id.GetTableIndex()));
}

// ---- listeners -----------------------------------------------------------

namespace {

using N3 = TavroWord (*)(TavroWord, TavroWord, TavroWord);

// Passes the engine's field changes on to one script listener and holds a reference on it for as
// long as it exists. Copying is forbidden because the engine knows the adapter by address and the
// destructor gives up exactly one reference.
class ScriptListener final : public TEventHandlerInterface {
 public:
  ScriptListener(const TKesObjRef& object, TavroWord listener) : object_(object), listener_(listener) {
    StructIncref(listener_);
  }
  ~ScriptListener() { StructDeref(listener_); }
  ScriptListener(const ScriptListener&) = delete;
  ScriptListener& operator=(const ScriptListener&) = delete;

  void OnFieldChanged(int32_t fieldId, TKestraluneObject* related) override {
    // Copied to a local because the call may destroy this adapter; no member may be touched after
    // the script has run.
    const TavroWord listener = listener_;
    // Hands over an id, not a reference: that of the related object if there is one, else that of
    // the observed object.
    const TavroWord pointer = KesObjPtrOf(related != nullptr ? related : object_.Get());
    // Held for the call: a listener may remove itself.
    StructIncref(listener);
    RunGuardedScript([&] {
      // The listener's method sits in the first slot of its vtable. It may be bytecode or native
      // code, and zero means there is nothing to call.
      const TavroWord entry = (*reinterpret_cast<const TavroWord* const*>(listener))[0];
      if (entry == 0) return;
      if (IsBytecodeEntry(entry)) {
        Interpret(entry, {listener, static_cast<uint32_t>(fieldId), pointer});
      } else {
        reinterpret_cast<N3>(entry)(listener, static_cast<uint32_t>(fieldId), pointer);
      }
    });
    // Can release the last reference if the listener removed itself during the call.
    StructDeref(listener);
  }

  const TKesObjRef& Object() const { return object_; }
  TKesObjRef& Object() { return object_; }
  TavroWord Listener() const { return listener_; }

 private:
  TKesObjRef object_;
  TavroWord listener_;
};

// Owns the adapters. They are held by pointer so that their addresses, known to the engine, stay
// fixed while the vector grows or shrinks.
std::vector<std::unique_ptr<ScriptListener>>& Registrations() {
  static std::vector<std::unique_ptr<ScriptListener>> list;
  return list;
}

// Takes registrations out before they are released: a listener's
// destructor may run script code that adds or removes listeners.
void Drop(std::vector<std::unique_ptr<ScriptListener>>& taken) {
  // Every adapter is detached before the first is destroyed, so a change raised by a destructor
  // cannot reach a freed one.
  for (auto& r : taken) r->Object().RemoveListener(r.get());
  taken.clear();
}

// The predicate must not change the list, as it runs while the iterator is in use.
template <class Pred>
void DropWhere(Pred pred) {
  auto& list = Registrations();
  std::vector<std::unique_ptr<ScriptListener>> taken;
  for (auto it = list.begin(); it != list.end();) {
    if (pred(**it)) {
      taken.push_back(std::move(*it));
      it = list.erase(it);
    } else {
      ++it;
    }
  }
  Drop(taken);
}

// Such registrations can fire no more, yet they would keep their script listeners alive.
bool Gone(const ScriptListener& r) { return r.Object().IsNull() || r.Object()->IsDeleted(); }

}  // namespace

void SweepListeners() { DropWhere(Gone); }

int32_t ListenerRegistrationCount() { return static_cast<int32_t>(Registrations().size()); }

void KesObjAddListener(KesObj* self, TavroWord listener) {
  const TKesObjRef& h = Receiver(self);
  if (listener == 0) NullCheckFail();
  // Each add clears out dead registrations first, which keeps the list from growing with deleted
  // objects.
  SweepListeners();
  // Adding to a missing or deleted object is quietly ignored, while a null listener is an error.
  if (h.IsNull() || h->IsDeleted()) return;
  TKestraluneObject* object = h.Get();
  // Again: moved to the end, still one reference.
  DropWhere([&](const ScriptListener& r) { return r.Object().Get() == object && r.Listener() == listener; });
  // The old registration's reference has already been given up here, so the caller must hold one
  // of its own on the listener.
  auto adapter = std::make_unique<ScriptListener>(h, listener);
  // The engine gets a bare pointer; the next line gives ownership to the list, which must keep the
  // adapter until RemoveListener.
  adapter->Object().AddListener(adapter.get());
  Registrations().push_back(std::move(adapter));
}

void KesObjRemoveListener(KesObj* self, TavroWord listener) {
  const TKesObjRef& h = Receiver(self);
  TKestraluneObject* object = h.Get();
  // A zero listener matches nothing, since KesObjAddListener refuses it.
  DropWhere([&](const ScriptListener& r) { return r.Object().Get() == object && r.Listener() == listener; });
}

// ---- KesObjPtr, Kes, Game ------------------------------------------------

uint32_t KesObjPtrOf(const TKestraluneObject* object) {
  // A null object becomes the none id, which KesObjPtrGetObj turns back into a null reference.
  const TObjectId id = object != nullptr ? object->GetId() : TObjectId::None();
  uint32_t word;
  std::memcpy(&word, id.Bytes(), 4);
  return word;
}

KesObj* KesObjPtrGetObj(uint32_t pointer) {
  uint8_t bytes[4];
  std::memcpy(bytes, &pointer, 4);
  const TObjectId id = TObjectId::FromBytes(bytes);
  TKestralune* db = GetScriptDatabase();
  // No database, the none id, an unknown id and a deleted object all end as a null reference in
  // the wrapper.
  TKestraluneObject* object = db != nullptr && !id.IsNone() ? db->FindObject(id) : nullptr;
  if (object != nullptr && object->IsDeleted()) object = nullptr;
  return CreateKesObj(TKesObjRef(object));
}

KesObj* KesGetGame() {
  TKestralune* db = GetScriptDatabase();
  return CreatePlainKesObj(db != nullptr ? db->GetGameObject() : TKesObjRef());
}

namespace {

struct Delayed {
  // A point on gClock's scale, not the time left.
  double due = 0;
  TavroWord callback = 0;  // one strong reference
};

// Seconds added up by RunDelayedCalls, starting again from 0 in ReleaseBridge.
double gClock = 0;
// A call due at 2.5 runs once the clock reaches 2.4999.
constexpr double kClockSlack = 1e-4;

std::vector<Delayed>& DelayedCalls() {
  static std::vector<Delayed> list;
  return list;
}

HandlerList* gMainLoop = nullptr;
HandlerList* gIIEvent = nullptr;

// Makes the list on first use and keeps it, so handlers added through one read of the property are
// found by the next. The list pointer is written to the result address, as value classes are
// returned.
TavroWord UnusedList(HandlerList*& list, TavroWord result) {
  if (list == nullptr) {
    list = NewHandlerList();
    list->neverCalled = true;
  }
  *reinterpret_cast<HandlerList**>(result) = list;
  return result;
}

}  // namespace

void KesSetDelay(float delay, TavroWord callback) {
  if (callback == 0) NullCheckFail();
  // Held until the call has run or ReleaseBridge drops it.
  StructIncref(callback);
  // Negative and NaN delays count as zero. Even then the callback waits for the next
  // RunDelayedCalls.
  const double wait = delay > 0 ? static_cast<double>(delay) : 0.0;
  DelayedCalls().push_back({gClock + wait, callback});
}

void RunDelayedCalls(float seconds) {
  // A zero or negative step leaves the clock alone, but calls already due still run.
  if (seconds > 0) gClock += seconds;
  auto& list = DelayedCalls();
  // Due calls leave the list before any of them runs, so a callback may call KesSetDelay without
  // upsetting the loop; its new call waits for the next round.
  std::vector<Delayed> due;
  for (auto it = list.begin(); it != list.end();) {
    // Frame steps are floats: a sum a hair short of the delay is on time.
    if (it->due <= gClock + kClockSlack) {
      due.push_back(*it);
      it = list.erase(it);
    } else {
      ++it;
    }
  }
  // After a long step, delays of 0.3 and 0.1 run in the order 0.1, 0.3. Equal times keep the order
  // in which they were set.
  std::stable_sort(due.begin(), due.end(), [](const Delayed& a, const Delayed& b) { return a.due < b.due; });
  for (const Delayed& d : due) {
    HandlerList one;
    one.items.push_back(d.callback);
    // Each callback gets its own guarded run, separate from the others that are due.
    RunGuardedScript([&] { CallHandlers(&one, {}); });
    StructDeref(d.callback);
  }
}

int32_t PendingDelayedCalls() { return static_cast<int32_t>(DelayedCalls().size()); }

TavroWord KesMainLoop(TavroWord result) { return UnusedList(gMainLoop, result); }
TavroWord KesIIEvent(TavroWord result) { return UnusedList(gIIEvent, result); }

void GameAttachBehaviour(KesObj*, TavroWord behaviour) { AttachGameBehaviour(behaviour); }

// ---- list removal --------------------------------------------------------

namespace {

// Takes the address of the script's variable, which in turn holds the list pointer.
HandlerList* ListOf(TavroWord variable) {
  return variable == 0 ? nullptr : *reinterpret_cast<HandlerList* const*>(variable);
}

// An object starts with its vtable pointer, and the class record is the word just before the first
// slot.
TavroWord ClassRecord(TavroWord object) { return (*reinterpret_cast<const TavroWord* const*>(object))[-1]; }
// The word right after the Struct header, so this is valid only for handler objects that have one
// there.
TavroWord TargetWord(TavroWord object) { return *reinterpret_cast<const TavroWord*>(object + sizeof(Struct)); }

template <class Same>
void RemoveMatching(HandlerList* list, Same same) {
  if (list == nullptr) return;
  // References are given up after the loop, because a release may run script code that changes
  // this same list.
  std::vector<TavroWord> removed;
  auto& items = list->items;
  for (auto it = items.begin(); it != items.end();) {
    // Empty items are skipped, as the comparison would read through them.
    if (*it != 0 && same(*it)) {
      removed.push_back(*it);
      it = items.erase(it);
    } else {
      ++it;
    }
  }
  for (TavroWord h : removed) StructDeref(h);
}

}  // namespace

// Removes every handler that is the same object, or that has the same class and target. The second
// test lets a newly made handler for the same function and target remove the one added earlier.
TavroWord HandlerListSubAssign(TavroWord variable, TavroWord handler) {
  if (handler == 0) return 0;
  const TavroWord record = ClassRecord(handler);
  const TavroWord target = TargetWord(handler);
  RemoveMatching(ListOf(variable),
                 [&](TavroWord h) { return h == handler || (ClassRecord(h) == record && TargetWord(h) == target); });
  return 0;
}

TavroWord HookListSubAssign(TavroWord variable, TavroWord hook) {
  if (hook == 0) return 0;
  // Hooks are compared by identity alone, so an equal but separate hook object stays in the list.
  RemoveMatching(ListOf(variable), [&](TavroWord h) { return h == hook; });
  return 0;
}

int32_t ObjectRefcount(TavroWord object) {
  if (object == 0) NullCheckFail();
  return static_cast<int32_t>(ReferenceWordOf(object));
}

bool EnumEq(int32_t a, int32_t b) { return a == b; }
bool EnumNeq(int32_t a, int32_t b) { return a != b; }
// Gives the number and not the entry's name, so Ease's CubicOut becomes 10.
std::string EnumToString(int32_t value) { return std::to_string(value); }

void SpriteSetPath(TSprite& sprite, const std::string& path) { sprite.SetPath(TCompactString(path.c_str())); }

void KesObjToPointNative(KesObj* self, int32_t field, const TPoint& target, float seconds, int32_t ease) {
  // The three tween natives add only the null check on the receiver; ease is the number from the
  // Ease enum.
  KesObjToPoint(Receiver(self), field, target, seconds, ease);
}
void KesObjToIntNative(KesObj* self, int32_t field, int32_t target, float seconds, int32_t ease) {
  KesObjToInt(Receiver(self), field, target, seconds, ease);
}
void KesObjToFloatNative(KesObj* self, int32_t field, float target, float seconds, int32_t ease) {
  KesObjToFloat(Receiver(self), field, target, seconds, ease);
}

void ReleaseBridge() {
  // Both lists are swapped out before anything in them is released, since a release may run script
  // code that reaches for them.
  std::vector<std::unique_ptr<ScriptListener>> taken;
  taken.swap(Registrations());
  Drop(taken);
  std::vector<Delayed> pending;
  pending.swap(DelayedCalls());
  // Waiting callbacks are dropped without being called.
  for (const Delayed& d : pending) StructDeref(d.callback);
  // Due times are absolute, so the clock may go back to 0 only once the waiting calls are gone.
  gClock = 0;
  // The lists themselves go with the run time's handler lists.
  gMainLoop = nullptr;
  // With both pointers cleared, the next read of either property makes a new list.
  gIIEvent = nullptr;
  ResetTableClasses();
}
