/*
 * Keeps the list of running animations and drives it: adding, preloading, hiding, stepping by
 * elapsed time, saving, loading and describing for debugging. Stopping an entry marks it as
 * doomed, and the removal pass deletes the marked ones when the outermost TRunningAnimationsGuard
 * ends, so script handlers and owner events may add or hide animations while a loop is walking the
 * list. The adding, stopping and updating functions therefore hold a guard and look again at
 * whether their entry is still live after a handler ran. AddAnimation shares one entry among the
 * owners of a data object, while StartAnimationInstance makes a separate one.
 */
#include "runtime/animations/running_animations.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <memory>

#include "foundation/log.h"
#include "lua/host/hook_calls.h"
#include "lua/host/lua_host.h"
#include "objectmodel/database.h"
#include "pictures/picture_io.h"
#include "render/graphics_manager.h"
#include "runtime/trace_flags.h"
#include "scene/entities/entity_components.h"
#include "scene/entities/runtime_services.h"
#include "schema/game_ids.h"
#include "schema/schema_data.h"
#include "schema/typed_handles.h"

using namespace schema::id;
namespace table = schema::table;

// The arguments are evaluated only while the trace is on, so they must not do work the program
// relies on.
#define KES_ANIMATION_TRACE(...)                                               \
  do {                                                                         \
    if (IsTraceOn(kTraceAnimations, kLogInfo)) KES_LOG(kLogInfo, __VA_ARGS__); \
  } while (0)

namespace {

// The list owns the animations in entries. A doomed one stays in entries until the removal pass,
// so code that must not meet it has to test doomed as well.
struct TRunningList {
  std::vector<TGAnimation*> entries;
  // Marked for the removal pass, in the order asked for.
  std::vector<TGAnimation*> doomed;
  // Inside StopRunningAnimation: a handler hiding it again changes nothing.
  std::vector<TGAnimation*> stopping;
  TString startedHandler;
  TString stoppedHandler;
  // Number of open guards; the removal pass starts when it falls back to 0.
  int32_t depth = 0;
  bool flushing = false;
};

TRunningList& List() {
  static TRunningList list;
  return list;
}

bool Contains(const std::vector<TGAnimation*>& v, const TGAnimation* a) {
  return std::find(v.begin(), v.end(), a) != v.end();
}

const char* NameOf(const TKesObjRef& object) { return object.GetName().c_str(); }
int32_t IdOf(const TKesObjRef& object) { return object.GetId().GetObjectId(); }
// The id is read only from a handle that is not empty, so callers may pass a missing parent
// straight in.
int32_t TableOf(const TKesObjRef& object) { return object.IsEmpty() ? -100 : object.GetId().GetTableIndex(); }

// Null without a graphics manager, a queue or workers; callers then skip the queueing and the
// animation runs without it.
TPreloadQueue* WorkingQueue() {
  TPreloadQueue* queue = GraphicsManager ? GraphicsManager->GetPreloadQueue() : nullptr;
  return queue && queue->HasWorkers() ? queue : nullptr;
}

// Gives the keep flag for QueueFramesForPreload: true for animations whose parent is an outfit or
// a button.
bool KeepsFrames(const TKesObjRef& data) {
  const int32_t parent = TableOf(data.GetParent());
  return parent == table::Outfits || parent == table::Buttons;
}

// Model and skeleton animations have their frames elsewhere.
bool HasFrames(const TKesObjRef& data) {
  return data.GetListCount(AnimationSprites) > 0 || AnimationOwnerHasModel3D(data) ||
         AnimationOwnerHasBonesModel(data);
}

void LogNoFrames(const TKesObjRef& data) {
  if (IsTraceOn(kTraceAnimations, kLogWarning))
    KES_LOG(kLogWarning, "Animation has no frames: \"%s\" (Id: %d)", NameOf(data), IdOf(data));
}

// The live entry of a data object, by object identity.
TGAnimation* FindEntry(const TKesObjRef& data) {
  // A null handle would equal an entry whose own data pointer is null, so it is turned away. With
  // several instances of one data object, the first live one in list order is found.
  if (data.IsNull()) return nullptr;
  TRunningList& list = List();
  for (TGAnimation* a : list.entries)
    if (a->AnimationData().Get() == data.Get() && !Contains(list.doomed, a)) return a;
  return nullptr;
}

// The index holds only until the list changes; across a handler call, keep the pointer and ask
// again.
int32_t PositionOf(const TGAnimation* a) {
  const auto& entries = List().entries;
  const auto found = std::find(entries.begin(), entries.end(), a);
  return found == entries.end() ? -1 : static_cast<int32_t>(found - entries.begin());
}

// Compares addresses without reading through the pointer, so it may be asked about an animation
// that was already deleted.
bool IsLive(const TGAnimation* a) { return PositionOf(a) >= 0 && !Contains(List().doomed, a); }

void MarkForRemoval(TGAnimation* a) {
  TRunningList& list = List();
  if (!Contains(list.doomed, a)) list.doomed.push_back(a);
}

// Deletes the marked entries; a destructor's owner events may mark more.
void FlushRemovals() {
  TRunningList& list = List();
  if (list.flushing) return;
  list.flushing = true;
  // Guards opened by a destructor's events count up from 1 here, so their end does not start the
  // pass again; the loop picks up whatever they marked.
  ++list.depth;
  while (!list.doomed.empty()) {
    TGAnimation* a = list.doomed.front();
    list.doomed.erase(list.doomed.begin());
    const auto found = std::find(list.entries.begin(), list.entries.end(), a);
    // A mark whose animation is no longer in the list is dropped, which rules out a second delete.
    if (found == list.entries.end()) continue;
    // Out of both lists before the delete, so that owner events fired by the destructor cannot
    // find the dying animation.
    list.entries.erase(found);
    delete a;
  }
  --list.depth;
  list.flushing = false;
}

void CallHandler(const char* context, const TString& name, const TKesObjRef& active) {
  if (name.empty()) return;
  // A copy of the name and a handle of our own: the handler may replace the
  // name or end the animation.
  const std::string function = Utf8FromWide(name);
  const TKesObjRef object(active.Get());
  SetCurrentScriptContext(context);
  CallHookWithObject(function.c_str(), object);
}

// Declared separately to carry the format attribute, which lets the compiler check the arguments
// against the format string.
void AppendLine(std::vector<std::string>& lines, const char* format, ...) __attribute__((format(printf, 2, 3)));
void AppendLine(std::vector<std::string>& lines, const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  // Text beyond 1023 bytes is cut off; the buffer stays terminated.
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  lines.emplace_back(text);
}

// Two tables need a second look: an object's item flag, and for outfits the field that holds the
// animation, which tells a walk from a talk animation.
const char* AnimationType(const TKesObjRef& data) {
  const TKesObjRef parent = data.GetParent();
  switch (TableOf(parent)) {
    case table::Objects:
      return parent.GetBool(ObjectIsItem) ? "item animation" : "object animation";
    case table::Outfits:
      switch (data.GetParentField()) {
        case OutfitWalkAnimations:
          return "walk animation";
        case OutfitTalkAnimations:
          return "talk animation";
        case OutfitCharacterAnimations:
          return "character animation";
        case OutfitRandomAnimations:
          return "random animation";
        case OutfitStandingAnimations:
          return "standing animation";
        default:
          return "undefined outfit animation";
      }
    case table::Cursors:
      return "cursor animation";
    case table::Buttons:
      return "button animation";
    default:
      return "unknown";
  }
}

// Exact comparison, first match in link order; a null handle when nothing matches.
TKesObjRef FindByName(const TKesObjRef& parent, int32_t field, const TString& name) {
  TKesObjRefList items;
  parent.GetLinks(field, items, false);
  for (const TKesObjRef& item : items)
    if (item.GetName() == name) return item;
  return TKesObjRef();
}

}  // namespace

TRunningAnimationsGuard::TRunningAnimationsGuard() { ++List().depth; }

TRunningAnimationsGuard::~TRunningAnimationsGuard() {
  TRunningList& list = List();
  // Only the outermost guard deletes. An entry pointer stays usable while a guard is open, but one
  // that was marked is gone once the last guard ends.
  if (--list.depth == 0) FlushRemovals();
}

// Finds or makes the shared entry of a data object. A missing entry is created and started, an
// idle preloaded one is started again, and a running one keeps its frame and just gains the owner,
// so reverse, size and startFrame have no effect on it. Null means empty data, no frames, no
// active object, or an entry that has ended.
TGAnimation* AddAnimation(const TKesObjRef& data, TEntity owner, bool reverse, float size, int32_t startFrame) {
  if (data.IsEmpty()) return nullptr;
  if (!HasFrames(data)) {
    LogNoFrames(data);
    return nullptr;
  }
  // Opened before the lookup, so a handler run by Start can mark the entry but not delete it under
  // this function.
  TRunningAnimationsGuard guard;
  TGAnimation* entry = FindEntry(data);
  if (!entry) {
    TKestralune* db = data.GetOwner();
    TKesObjRef active = db ? db->CreateActiveObject(table::ActiveAnimations, data) : TKesObjRef();
    if (active.IsEmpty()) return nullptr;
    std::unique_ptr<THAnimation> animation = std::make_unique<THAnimation>(active, data);
    // Started before it joins the list, so a started handler that looks this data object up does
    // not find the new entry yet.
    animation->Start(reverse, size);
    if (WorkingQueue()) animation->QueueFramesForPreload(KeepsFrames(data));
    animation->SetFrame(startFrame);
    TGAnimation* added = animation.release();
    List().entries.push_back(added);
    KES_ANIMATION_TRACE("Animation added: \"%s\" (active id: %d, data id: %d)", NameOf(data), IdOf(*added),
                        IdOf(data));
    if (owner != kNoEntity) added->AddOwner(owner);
    return added;
  }
  const bool preloaded = entry->IsPreloaded();
  const bool active = entry->IsActive();
  if (preloaded && !active) {
    KES_ANIMATION_TRACE("Showing preloaded animation: \"%s\" (active id: %d, data id: %d)", NameOf(data),
                        IdOf(*entry), IdOf(data));
    entry->Start(reverse, size);
    entry->SetFrame(startFrame);
    // The started handler may have ended it.
    if (!IsLive(entry)) return nullptr;
  } else if (preloaded) {
    KES_ANIMATION_TRACE("Preloaded animation is already running: \"%s\" (active id: %d, data id: %d)", NameOf(data),
                        IdOf(*entry), IdOf(data));
  } else if (!active) {
    // Ended but not yet marked, for instance while its stopped handler runs; such an entry is not
    // revived.
    return nullptr;
  } else {
    KES_ANIMATION_TRACE("Animation is already running: \"%s\" (active id: %d, data id: %d)", NameOf(data),
                        IdOf(*entry), IdOf(data));
  }
  // An entity is listed once. RemoveOwner takes out one occurrence, so a second would keep the
  // animation running after that owner let go.
  if (owner != kNoEntity && !entry->HasOwner(owner)) entry->AddOwner(owner);
  return entry;
}

// Makes a new entry even when the data object is already running, and gives it no owner. Lookups
// by data object return the first live entry, so a particular instance has to be stopped by its
// position.
TGAnimation* StartAnimationInstance(const TKesObjRef& data, bool reverse, float size) {
  if (data.IsEmpty()) return nullptr;
  if (!HasFrames(data)) {
    LogNoFrames(data);
    return nullptr;
  }
  TRunningAnimationsGuard guard;
  TKestralune* db = data.GetOwner();
  TKesObjRef active = db ? db->CreateActiveObject(table::ActiveAnimations, data) : TKesObjRef();
  if (active.IsEmpty()) return nullptr;
  std::unique_ptr<THAnimation> animation = std::make_unique<THAnimation>(active, data);
  animation->Start(reverse, size);
  // Queued with the keep flag whatever the parent is, unlike in AddAnimation.
  if (WorkingQueue()) animation->QueueFramesForPreload(true);
  animation->StepFrames(false);
  TGAnimation* added = animation.release();
  List().entries.push_back(added);
  KES_ANIMATION_TRACE("Animation added: \"%s\" (active id: %d, data id: %d)", NameOf(data), IdOf(*added),
                      IdOf(data));
  return added;
}

// Creates an idle entry, preloaded but not active: updates pass over it, the removal pass leaves
// it, and the next AddAnimation starts it without creating anything.
void PreloadAnimation(const TKesObjRef& data) {
  if (data.IsEmpty()) return;
  TRunningAnimationsGuard guard;
  if (TGAnimation* entry = FindEntry(data)) {
    KES_ANIMATION_TRACE("Already existing animation preloaded: \"%s\" (Id: %d)", NameOf(data), IdOf(data));
    // For an existing entry the flag alone is enough: when the animation ends, it stays in the
    // list instead of being removed.
    entry->SetBool(AnimationPreloaded, true, kSetSilent);
    return;
  }
  KES_ANIMATION_TRACE("Animation preloaded: \"%s\" (id: %d)", NameOf(data), IdOf(data));
  TKestralune* db = data.GetOwner();
  TKesObjRef active = db ? db->CreateActiveObject(table::ActiveAnimations, data) : TKesObjRef();
  if (active.IsEmpty()) return;
  auto* animation = new TGAnimation(active, data);
  animation->SetBool(AnimationPreloaded, true, kSetSilent);
  animation->SetBool(AnimationActive, false, kSetSilent);
  if (TPreloadQueue* queue = WorkingQueue()) queue->EnqueueAll(animation->GetFrames());
  List().entries.push_back(animation);
}

// Removes a preloaded entry even while it is running. The stopped handler is not called; owners
// still listed hear of it from the destructor.
void UnloadAnimation(const TKesObjRef& data) {
  if (data.IsEmpty()) return;
  TRunningAnimationsGuard guard;
  TGAnimation* entry = FindEntry(data);
  if (!entry) {
    KES_ANIMATION_TRACE("Animation could not be unloaded because it is not preloaded: \"%s\" (id: %d)",
                        NameOf(data), IdOf(data));
    return;
  }
  if (!entry->IsPreloaded()) return;
  KES_ANIMATION_TRACE("Animation unloaded: \"%s\" (id: %d)", NameOf(data), IdOf(data));
  MarkForRemoval(entry);
}

void HideAnimation(const TKesObjRef& data) {
  TRunningAnimationsGuard guard;
  TGAnimation* entry = FindEntry(data);
  if (!entry) {
    KES_ANIMATION_TRACE("Cannot hide animation \"%s\" (Id: %d) because it is not running.", NameOf(data),
                        IdOf(data));
    return;
  }
  StopRunningAnimation(PositionOf(entry), data);
}

// The position picks one instance and counts only if the entry there belongs to data; otherwise
// the first live entry of data is taken. With instances at 2 and 5 of a six-entry list, position 5
// stops the later one and position 9 stops the one at 2.
void StopRunningAnimation(int32_t position, const TKesObjRef& data) {
  TRunningList& list = List();
  TRunningAnimationsGuard guard;
  TGAnimation* entry = nullptr;
  if (position >= 0 && static_cast<size_t>(position) < list.entries.size() &&
      list.entries[static_cast<size_t>(position)]->AnimationData().Get() == data.Get())
    entry = list.entries[static_cast<size_t>(position)];
  else
    entry = FindEntry(data);
  if (!entry || Contains(list.doomed, entry) || Contains(list.stopping, entry)) return;
  list.stopping.push_back(entry);
  // Cleared before the handler runs, so the script already sees the flag off.
  entry->SetBool(AnimationActive, false, kSetSilent);
  CallHandler("AnimationStoppedHook", list.stoppedHandler, *entry);
  // Searched for afresh, because stops nested in the handler may have grown the vector and moved
  // its elements.
  list.stopping.erase(std::find(list.stopping.begin(), list.stopping.end(), entry));
  // Known by pointer from here: the handler may have changed the list.
  if (!IsLive(entry)) return;
  const TKesObjRef& own = entry->AnimationData();
  // A preloaded entry stays listed for its next start, so its owners are told here; for the others
  // the destructor tells them.
  if (entry->IsPreloaded()) {
    KES_ANIMATION_TRACE("Preloaded animation hidden: \"%s\" (Id: %d)", NameOf(own), IdOf(own));
    entry->NotifyOwnersStopped();
  } else {
    KES_ANIMATION_TRACE("Animation removed: \"%s\" (active id: %d, data id: %d)", NameOf(own), IdOf(*entry),
                        IdOf(own));
    MarkForRemoval(entry);
  }
}

// The last owner to let go stops the animation: with owners A and B, releasing A changes nothing
// on screen and releasing B ends it. An animation that has no owners is stopped by any release.
void ReleaseAnimationOwner(TGAnimation* animation, TEntity owner) {
  TRunningAnimationsGuard guard;
  // Compared before it is read: a released pointer may name an animation
  // that has been deleted since.
  if (!animation || !IsLive(animation)) {
    KES_ANIMATION_TRACE("Cannot hide animation \"%s\" (id: %d) because it is not running.", "", -1);
    return;
  }
  animation->RemoveOwner(owner);
  if (animation->GetOwners().empty()) {
    StopRunningAnimation(PositionOf(animation), animation->AnimationData());
  } else {
    const TKesObjRef& data = animation->AnimationData();
    KES_ANIMATION_TRACE(
        "Animation \"%s\" (id: %d) not hidden because there are still other owners of this animation.",
        NameOf(data), IdOf(data));
  }
}

void ReleaseAnimationOwner(TDrawableAnimation* animation, TEntity owner) {
  TGAnimation* found = nullptr;
  // Each entry is converted to the base type and the addresses are compared, so the given pointer
  // is not read and may be stale.
  for (TGAnimation* a : List().entries)
    if (static_cast<TDrawableAnimation*>(a) == animation) found = a;
  ReleaseAnimationOwner(found, owner);
}

// Steps the entries that are active and neither stopped, paused nor doomed, and finishes those
// whose last step this was: the data object's action is queued, then the stopped handler is
// called. Preloaded ones also tell their owners here; the others do so when they are deleted.
void UpdateAnimations(int32_t ms) {
  TRunningList& list = List();
  TRunningAnimationsGuard guard;
  // The length is read again on every pass: handlers and actions append.
  for (size_t i = 0; i < list.entries.size(); ++i) {
    TGAnimation* a = list.entries[i];
    if (Contains(list.doomed, a) || a->IsStopped() || a->IsPaused() || !a->IsActive()) continue;
    a->AddElapsed(ms);
    a->StepFrames(false);
    // Getting past this line means that this very step ended the animation, since inactive entries
    // were skipped above; its ending therefore runs once.
    if (Contains(list.doomed, a) || a->IsActive()) continue;
    if (a->IsPreloaded()) a->NotifyOwnersStopped();
    TKesObjRef action = a->AnimationData().GetLink(AnimationAction);
    if (!action.IsEmpty()) GetSceneRuntimeServices().AddAction(action);
    // The action may have marked the animation, in which case the handler is not called for it.
    if (Contains(list.doomed, a)) continue;
    // Its handler hiding it again changes nothing: it is being stopped.
    list.stopping.push_back(a);
    CallHandler("AnimationStoppedHook", list.stoppedHandler, *a);
    list.stopping.erase(std::find(list.stopping.begin(), list.stopping.end(), a));
  }
  // Also collects entries that became inactive outside the loop above. Marking leaves entries
  // unchanged, so a plain loop will do.
  for (TGAnimation* a : list.entries)
    if (!a->IsActive() && !a->IsPreloaded()) MarkForRemoval(a);
}

bool IsAnimationRunning(const TKesObjRef& data) {
  const TGAnimation* entry = FindEntry(data);
  return entry && entry->IsActive();
}

TGAnimation* FindRunningAnimation(const TKesObjRef& data) { return FindEntry(data); }

// Each entry has an active object of its own, so this tells instances of one data object apart,
// which FindRunningAnimation cannot.
TGAnimation* FindRunningAnimationByActiveObject(const TKesObjRef& active) {
  if (active.IsNull()) return nullptr;
  for (TGAnimation* a : List().entries)
    if (a->Get() == active.Get() && !Contains(List().doomed, a)) return a;
  return nullptr;
}

// Unlike FindRunningAnimation, this also returns entries that are marked for removal, and compares
// packed ids instead of object pointers.
TKesObjRef FindActiveAnimationOfObject(int32_t identity) {
  for (TGAnimation* a : List().entries) {
    const TKesObjRef& data = a->AnimationData();
    if (!data.IsNull() && TKestraluneObject::PackIdentity(data.GetId()) == identity) return TKesObjRef(a->Get());
  }
  return TKesObjRef();
}

// Compares the name of the active object, not that of the data object; marked entries are found
// too.
TKesObjRef FindActiveAnimationByName(const TString& name) {
  for (TGAnimation* a : List().entries)
    if (a->GetName() == name) return TKesObjRef(a->Get());
  return TKesObjRef();
}

// The list itself, marked and idle entries included. Hold a guard while walking it if anything
// called may stop animations, and go by index if it may add some.
const std::vector<TGAnimation*>& GetRunningAnimations() { return List().entries; }

bool IsAnimationBeingRemoved(const TGAnimation* animation) { return Contains(List().doomed, animation); }

int32_t GetRunningAnimationCount() { return static_cast<int32_t>(List().entries.size()); }

int64_t GetRunningAnimationTextureMemory() {
  int64_t sum = 0;
  for (const TGAnimation* a : List().entries) sum += a->GetTextureMemorySize();
  return sum;
}

// Makes the entity an owner of the active animations that belong to the object it shows, and sends
// it the started event for each one newly joined.
void AttachRunningAnimations(TEntity entity) {
  TRunningList& list = List();
  TRunningAnimationsGuard guard;
  TKestraluneObject** object = GetEntityWorld().TryGet<TKestraluneObject*>(entity);
  if (!object || !*object) return;
  // Copied out of the component, so the loop does not depend on the component's storage while
  // started events run.
  TKestraluneObject* owner = *object;
  for (size_t i = 0; i < list.entries.size(); ++i) {
    TGAnimation* a = list.entries[i];
    if (Contains(list.doomed, a) || !a->IsActive() || a->GetOwningObject().Get() != owner) continue;
    if (a->HasOwner(entity)) continue;
    a->AddOwner(entity);
    a->NotifyOwnerStarted(entity);
  }
}

// An empty name switches the handler off, because CallHandler returns at once for it.
void SetAnimationStartedHandler(const TString& name) { List().startedHandler = name; }
void SetAnimationStoppedHandler(const TString& name) { List().stoppedHandler = name; }
TString GetAnimationStartedHandler() { return List().startedHandler; }
TString GetAnimationStoppedHandler() { return List().stoppedHandler; }

void CallAnimationStartedHandler(const TKesObjRef& active) {
  CallHandler("AnimationStartedHook", List().startedHandler, active);
}

// The entries go when this guard ends, or later if the caller holds one. The stopped handler is
// not called.
void DeleteAllAnimations() {
  TRunningList& list = List();
  TRunningAnimationsGuard guard;
  for (TGAnimation* a : list.entries) MarkForRemoval(a);
}

void SuspendAnimationsForMenu() {
  KES_ANIMATION_TRACE("The following animations are stopped because changing from scene to a menu:");
  for (TGAnimation* a : List().entries) {
    const TKesObjRef& data = a->AnimationData();
    // Two steps up, from animation to object to scene. Where that does not lead to a menu scene,
    // the animation is suspended.
    const TKesObjRef scene = data.GetParent().GetParent();
    if (TableOf(scene) == table::Scenes && scene.GetBool(SceneIsMenu)) continue;
    a->SetStopped(true);
    KES_ANIMATION_TRACE("\"%s\" (active id: %d, data id: %d)", NameOf(data), IdOf(*a), IdOf(data));
  }
  KES_ANIMATION_TRACE("---end of stopped animations---");
}

// Clears the flag on every stopped entry, whoever set it. An idle preloaded one is still passed
// over by the update because it is not active.
void ResumeAnimationsAfterMenu() {
  KES_ANIMATION_TRACE("The following animations are continued because changing from menu to a scene:");
  for (TGAnimation* a : List().entries) {
    if (!a->IsStopped()) continue;
    a->SetStopped(false);
    const TKesObjRef& data = a->AnimationData();
    KES_ANIMATION_TRACE("\"%s\" (active id: %d, data id: %d)", NameOf(data), IdOf(*a), IdOf(data));
  }
  KES_ANIMATION_TRACE("---end of continued animations---");
}

// Has to run before the savegame is written. It keeps preloaded entries and active ones started by
// the user, and copies their elapsed time from the C++ member into a field for the save.
void PrepareAnimationsForSave() {
  for (TGAnimation* a : List().entries) {
    if (a->IsPreloaded() || (a->IsActive() && a->GetBool(AnimationStartedByUser))) {
      a->SetInt(AnimationCalledTime, a->GetElapsed(), kSetNotifyIfChanged);
      a->SetTemporary(false);
    } else {
      // Both branches set the flag, as an entry may have been on the other side at an earlier
      // save.
      a->SetTemporary(true);
    }
  }
}

void LoadRunningAnimations(TKestralune& game) {
  // At once, before the restored objects are read.
  DeleteAllAnimations();
  // Opened after the deletion on purpose: a guard held across it would put the removal pass off to
  // the end of the load.
  TRunningAnimationsGuard guard;
  TKesObjRefList actives;
  game.GetTableObjects(table::ActiveAnimations, actives, false);
  for (const TKesObjRef& active : actives) {
    const TKesObjRef data = active.GetLink(AnimationSavedObject);
    // Without its data object there is nothing to play; the object is logged and skipped, and the
    // load goes on.
    if (data.IsEmpty()) {
      KES_LOG(kLogWarning, "Failed to load animation: \"%s\" (active id: %d). Could not find original animation.",
              NameOf(active), IdOf(active));
      continue;
    }
    auto* animation = new THAnimation(active, data);
    // Takes the place of Start, so the animation resumes from its fields. No owner is added here;
    // AttachRunningAnimations does that for entities showing the owning object.
    animation->RestoreState();
    List().entries.push_back(animation);
    if (WorkingQueue()) animation->QueueFramesForPreload(KeepsFrames(data));
    KES_ANIMATION_TRACE("Animation loaded: \"%s\" (active id: %d, data id: %d)", NameOf(data), IdOf(active),
                        IdOf(data));
  }
}

void CollectRunningAnimationObjects(TKesObjRefList& out) {
  out.Clear();
  for (TGAnimation* a : List().entries) out.PushBack(*a, false);
}

// The limits are decimal but the units binary, and division rounds down: 9999 gives 9999 bytes,
// 10000 gives 9 KB, 9999999 gives 9765 KB and 10000000 gives 9 MB.
std::string FormatAnimationMemorySize(int64_t bytes) {
  char text[48];
  if (bytes <= 9999)
    std::snprintf(text, sizeof text, "%lld bytes", static_cast<long long>(bytes));
  else if (bytes <= 9999999)
    std::snprintf(text, sizeof text, "%lld KB", static_cast<long long>(bytes / 1024));
  else
    std::snprintf(text, sizeof text, "%lld MB", static_cast<long long>(bytes / 1048576));
  return text;
}

void PrintRunningAnimations(std::vector<std::string>& lines, bool preloadedOnly) {
  const auto& entries = List().entries;
  if (entries.empty()) {
    lines.emplace_back("No Animations Running");
    return;
  }
  lines.emplace_back("Running Animations:");
  for (size_t i = 0; i < entries.size(); ++i) {
    const TGAnimation* a = entries[i];
    // The filter drops cursor animations as well; if nothing passes, the heading stands alone.
    if (preloadedOnly && (!a->IsPreloaded() || TableOf(a->GetOwningObject()) == table::Cursors)) continue;
    DescribeRunningAnimation(static_cast<int32_t>(i), lines);
    lines.emplace_back();
  }
}

void DescribeRunningAnimation(int32_t position, std::vector<std::string>& lines) {
  const auto& entries = List().entries;
  if (position < 0 || static_cast<size_t>(position) >= entries.size()) return;
  const TGAnimation* a = entries[static_cast<size_t>(position)];
  const TKesObjRef& data = a->AnimationData();
  AppendLine(lines, "Animation \"%s\" (active id: %d, data id: %d)", NameOf(data), IdOf(*a), IdOf(data));
  std::string line;
  char text[96];
  // The index counts from 0 and is shown from 1: index 0 of 8 frames prints 1/8.
  if (a->HasValidSpriteIndex())
    std::snprintf(text, sizeof text, "Sprite-index: %d/%d, ", a->GetCurrentSpriteIndex() + 1, a->GetFrameCount());
  else
    std::snprintf(text, sizeof text, "Sprite-index: invalid, ");
  line = text;
  if (a->IsEndless()) {
    line += "endless loop";
  } else {
    const int32_t loops = data.GetInt(AnimationNumberOfLoops);
    // The field is read as the loops left: of 5 loops with 3 left, 5 - 3 + 1 shows loop 3/5. The
    // sum is done in 64 bits so that extreme field values cannot overflow.
    std::snprintf(text, sizeof text, "loop: %lld/%d",
                  static_cast<long long>(int64_t{loops} - a->GetInt(AnimationLoops) + 1), loops);
    line += text;
  }
  lines.push_back(line);
  AppendLine(lines, "active: %s, stopped: %s, preloaded: %s", a->IsActive() ? "true" : "false",
             a->IsStopped() ? "true" : "false", a->IsPreloaded() ? "true" : "false");
  lines.push_back("Animation size in graphics memory: " + FormatAnimationMemorySize(a->GetTextureMemorySize()));
  lines.push_back(std::string("Animation type: ") + AnimationType(data));
  const TPoint& at = a->GetPoint(AnimationCurrentPosition);
  AppendLine(lines, "%d %d", at.x, at.y);
}

void GetAnimationDebugFrame(int32_t n, const TPoint& point, int32_t colour, float alpha,
                            std::vector<std::string>& lines, bool useFirstFrame) {
  // The reference is to the live list, so n is checked against its present length; a bad position
  // gives one line of text and draws nothing.
  const auto& entries = List().entries;
  if (n < 0 || static_cast<size_t>(n) >= entries.size()) {
    lines.emplace_back("Invalid Animation");
    return;
  }
  TGAnimation* a = entries[static_cast<size_t>(n)];
  TPictureIO* picture = nullptr;
  if (a->IsActive() && a->HasValidSpriteIndex())
    picture = a->GetPicture();
  else if (useFirstFrame && !a->GetFrames().empty())
    picture = a->GetFrames().front();
  // Waited for before the size is read and the picture is drawn.
  if (picture) picture->WaitForTexture(0);
  // Each side is limited on its own, so a 512 x 128 picture gets a 256 x 128 rectangle. The fill
  // behind it reaches one pixel further on every side, and is 2 x 2 without a picture.
  const int32_t width = picture ? std::min(picture->GetWidth(), 256) : 0;
  const int32_t height = picture ? std::min(picture->GetHeight(), 256) : 0;
  if (GraphicsManager) {
    const TRect frame(point.x - 1, point.y - 1, width + 2, height + 2);
    GraphicsManager->FillRect(&frame, colour, alpha);
  }
  if (picture) picture->DrawInRect(TRect(point.x, point.y, width, height), 1.0f, -1);
  DescribeRunningAnimation(n, lines);
}

// Goes outfit by outfit, and within one in the order random, standing, talk, walk; the first match
// wins. Animations in OutfitCharacterAnimations are not searched.
TKesObjRef FindLinkedObjectByName(const TKesObjRef& character, const TString& name) {
  TKesObjRefList outfits;
  character.GetLinks(CharacterOutfits, outfits, false);
  for (const TKesObjRef& outfit : outfits)
    for (int32_t field : {int32_t{OutfitRandomAnimations}, int32_t{OutfitStandingAnimations},
                          int32_t{OutfitTalkAnimations}, int32_t{OutfitWalkAnimations}}) {
      TKesObjRef found = FindByName(outfit, field, name);
      if (!found.IsNull()) return found;
    }
  return TKesObjRef();
}

TKesObjRef FindLinkedObjectByNames(const TKesObjRef& scene, const TString& objectName,
                                   const TString& animationName) {
  // If several objects share the name, only the first is searched for the animation.
  const TKesObjRef object = FindByName(scene, SceneObjects, objectName);
  if (object.IsNull()) return TKesObjRef();
  return FindByName(object, ObjectAnimations, animationName);
}

// Takes the first match in the scene's object order, so a name used by two objects gives the
// earlier object's animation.
TKesObjRef FindSceneAnimationByName(const TKesObjRef& scene, const TString& name) {
  TKesObjRefList objects;
  scene.GetLinks(SceneObjects, objects, false);
  for (const TKesObjRef& object : objects) {
    TKesObjRef found = FindByName(object, ObjectAnimations, name);
    if (!found.IsNull()) return found;
  }
  return TKesObjRef();
}
