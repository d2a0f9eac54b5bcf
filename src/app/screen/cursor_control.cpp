/*
 * Keeps one registered entry per cursor object and lets current_ index the selected one;
 * selection, activation and drawing work through that index. Animations are started with this
 * control's entity as owner and held as raw pointers in a current and a wait slot, which are
 * emptied either by the control's own release or by the stopped event. Cursors have to be
 * registered before buttons can be attached to them or either can be selected. Each draw call
 * brings the slots in line with the selection, restarting an animation that has gone, and then
 * publishes whether the system pointer is needed.
 */
#include "app/screen/cursor_control.h"

#include <string>

#include "app/shell/player_state.h"
#include "foundation/log.h"
#include "pictures/picture_io.h"
#include "render/vector_math.h"
#include "runtime/animations/running_animations.h"
#include "scene/entities/entity_systems.h"
#include "scene/scenes/scene_item.h"
#include "schema/game_ids.h"
#include "schema/schema_data.h"

using namespace schema::id;
namespace table = schema::table;

namespace {

int32_t TableOf(const TKesObjRef& object) { return object.IsEmpty() ? -1 : object.GetId().GetTableIndex(); }

// For a cursor named "Hand" the two animations become "Hand (active)" and "Hand (inactive)". An
// empty link is skipped, so a cursor may lack either animation. The preload here is paired with
// the unload in DestroyEntries.
void PrepareAnimation(const TKesObjRef& animation, const TKesObjRef& cursor, const char* suffix) {
  if (animation.IsEmpty()) return;
  // Written into the game data, and so into savegames: games rely on it.
  TKesObjRef target(animation);
  target.SetInt(AnimationNumberOfLoops, 0, kSetSilent);
  const std::string name = std::string(cursor.GetName().c_str()) + suffix;
  target.SetName(TCompactString(name.c_str()));
  PreloadAnimation(target);
}

}  // namespace

TCursorControl::TCursorControl() {
  TEntityWorld& world = GetEntityWorld();
  entity = world.CreateEntity();
  const int32_t type = ComponentTypeId<TCursorControl*>();
  // The handler is registered for the component type, not for this instance, so it is static and
  // gets the instance back by casting the receiver. AddEventReceiver must use the same type id.
  world.SetEventHandler(type, EventTypeId<TAnimationStoppedEvent>(), &TCursorControl::StoppedHandler);
  AddEventReceiver(type);
}

TCursorControl::~TCursorControl() {
  // Our ownership goes while the entity is still ours; the list may keep an
  // animation that another owner shows.
  Release(currentAnimation_);
  Release(waitAnimation_);
  // Release passes the entity as the owner to give up, so both slots have to be emptied before the
  // entity is destroyed.
  GetEntityWorld().DestroyEntity(entity);
  entity = kNoEntity;
  heldItem_.reset();
  DestroyEntries();
  waitCursor_.Release();
}

void TCursorControl::StoppedHandler(EComponent* receiver, void* argument) {
  static_cast<TCursorControl*>(receiver)->OnAnimationStopped(static_cast<TDrawableAnimation*>(argument));
}

void TCursorControl::OnAnimationStopped(TDrawableAnimation* animation) {
  if (!animation) return;
  // The event carries the base class pointer, hence the casts before comparing. The slot is only
  // cleared: the animation is already stopping, so no ownership is released here. Events for
  // animations in neither slot change nothing.
  if (currentAnimation_ && static_cast<TDrawableAnimation*>(currentAnimation_) == animation) currentAnimation_ = nullptr;
  if (waitAnimation_ && static_cast<TDrawableAnimation*>(waitAnimation_) == animation) waitAnimation_ = nullptr;
}

TCursorControl::TCursorEntry* TCursorControl::FindEntry(const TKesObjRef& cursor) const {
  if (cursor.IsNull()) return nullptr;
  for (const auto& entry : cursors_)
    if (entry->cursor.Equals(cursor)) return entry.get();
  return nullptr;
}

void TCursorControl::AddCursor(const TKesObjRef& cursor) {
  // A duplicate returns before the selection is touched, so registering a cursor twice keeps the
  // current one.
  if (cursor.IsEmpty() || FindEntry(cursor)) return;
  auto entry = std::make_unique<TCursorEntry>();
  entry->cursor = cursor;
  entry->activeAnimation = cursor.GetLink(CursorActiveAnimation);
  entry->inactiveAnimation = cursor.GetLink(CursorInactiveAnimation);
  PrepareAnimation(entry->activeAnimation, cursor, " (active)");
  PrepareAnimation(entry->inactiveAnimation, cursor, " (inactive)");
  cursors_.push_back(std::move(entry));
  // No cursor is current until one is selected, and none is drawn.
  HideCurrentAnimation();
  current_ = kNone;
}

void TCursorControl::AddButtonCursor(const TKesObjRef& cursor, const TKesObjRef& button) {
  TCursorEntry* entry = FindEntry(cursor);
  // A button whose cursor is not registered yet is dropped without a message, so AddCursor has to
  // come first.
  if (!entry || button.IsEmpty()) return;
  entry->buttonIds.push_back(TKestraluneObject::PackIdentity(button.GetId()));
}

void TCursorControl::SetWaitCursor(const TKesObjRef& cursor) { waitCursor_ = cursor; }

// The slot is a reference to one of the two members, so the pointer is copied before anything is
// cleared. Both members are emptied before the list is called, so a stopped event fired from there
// finds nothing left to match, and a shared animation is released once.
void TCursorControl::Release(TGAnimation*& slot) {
  TGAnimation* animation = slot;
  if (!animation) return;
  if (currentAnimation_ == animation) currentAnimation_ = nullptr;
  if (waitAnimation_ == animation) waitAnimation_ = nullptr;
  slot = nullptr;
  ReleaseAnimationOwner(animation, entity);
}

void TCursorControl::HideCurrentAnimation() {
  TGAnimation* animation = currentAnimation_;
  if (!animation) return;
  // Copied out first, because hiding may delete the animation that supplies it.
  const TKesObjRef data = animation->GetAnimationData();
  // Hiding fires the stopped event, which forgets the pointer; the release
  // covers an animation that does not stop because another owner shows it.
  HideAnimation(data);
  if (currentAnimation_) Release(currentAnimation_);
}

TGAnimation* TCursorControl::Start(const TKesObjRef& animation) {
  if (animation.IsEmpty()) return nullptr;
  return AddAnimation(animation, entity, false, 100.0f, -1);
}

// Activate and Deactivate return early when the state already matches, which the flipped flag
// prevents. They act on the current entry, so current_ must already point at this one.
void TCursorControl::Show(TCursorEntry& entry, bool active) {
  // The opposite state first, so the asked-for animation always restarts.
  entry.active = !active;
  if (active)
    Activate();
  else
    Deactivate();
}

void TCursorControl::SelectCursor(bool active, const TKesObjRef& object) {
  // Whatever is selected, the old cursor's animation goes: an object without
  // an entry shows nothing until another selection succeeds.
  HideCurrentAnimation();
  current_ = kNone;
  const TKestraluneObject* wanted = object.IsEmpty() ? nullptr : object.Get();
  if (!wanted) return;
  const int32_t kind = TableOf(object);
  if (kind == table::Cursors) {
    for (size_t i = 0; i < cursors_.size(); ++i)
      if (cursors_[i]->cursor.EqualsObject(wanted)) {
        current_ = i;
        Show(*cursors_[i], active);
        return;
      }
  } else if (kind == table::Buttons) {
    // Buttons are matched by packed identity. If one button was attached to two cursors, the
    // cursor registered first wins.
    const int32_t id = TKestraluneObject::PackIdentity(object.GetId());
    for (size_t i = 0; i < cursors_.size(); ++i)
      for (int32_t button : cursors_[i]->buttonIds)
        if (button == id) {
          current_ = i;
          Show(*cursors_[i], active);
          return;
        }
  }
}

void TCursorControl::SetCursor(const TKesObjRef& object) {
  const TCursorEntry* entry = Current();
  // The old state is read as an argument, before SelectCursor clears current_. With no current
  // cursor the new one starts inactive.
  SelectCursor(entry && entry->active, object);
}

void TCursorControl::Activate() {
  TCursorEntry* entry = Current();
  // Repeated calls in the same state leave the running animation alone instead of restarting it.
  if (!entry || entry->active) return;
  entry->active = true;
  Release(currentAnimation_);
  currentAnimation_ = Start(entry->activeAnimation);
}

void TCursorControl::Deactivate() {
  TCursorEntry* entry = Current();
  if (!entry || !entry->active) return;
  entry->active = false;
  Release(currentAnimation_);
  currentAnimation_ = Start(entry->inactiveAnimation);
}

bool TCursorControl::IsActive() const {
  const TCursorEntry* entry = Current();
  return entry && entry->active;
}

TKesObjRef TCursorControl::GetCurrentCursor() const {
  const TCursorEntry* entry = Current();
  return entry ? entry->cursor : TKesObjRef();
}

void TCursorControl::SetHeldItem(const TKesObjRef& item) {
  heldItem_.reset();
  if (item.IsEmpty()) return;
  // The held item hangs under no scene or interface: only the cursor draws it.
  TEntityWorld& world = GetEntityWorld();
  // The current parent is state of the whole world, so it is saved and put back once the item is
  // built.
  const TEntity parent = world.GetCurrentParent();
  world.SetCurrentParent(kNoEntity);
  heldItem_ = std::make_unique<TItem>(item, true);
  world.SetCurrentParent(parent);
}

bool TCursorControl::HasUsableSelection() {
  if (usableSelection_) return usableSelection_();
  // Static, so the message appears once per run, however many items are dropped.
  static bool said = false;
  if (!said) {
    said = true;
    KES_LOG(kLogError, "Cursor control: no interaction state installed for the usable selection");
  }
  return false;
}

void TCursorControl::DropItem() {
  // Without a held item the cursor's state stays as it is.
  if (!heldItem_) return;
  heldItem_.reset();
  if (HasUsableSelection())
    Activate();
  else
    Deactivate();
}

TPoint TCursorControl::GetActionTextAnchor() {
  if (heldItem_) return heldItem_->GetAnchor();
  TPoint anchor = position_;
  if (currentAnimation_) {
    currentAnimation_->WaitForCurrentFrame();
    if (TPictureIO* picture = currentAnimation_->GetPicture()) {
      const TPoint& centre = currentAnimation_->AnimationData().GetPoint(AnimationCenter);
      // Moves the anchor right by the picture width beyond its centre: position 200, width 32 and
      // centre 8 give 224. The sum is formed in 64 bits so that it cannot overflow midway; y stays
      // at the cursor position.
      anchor.x = static_cast<int32_t>(int64_t{position_.x} + picture->GetWidth() - centre.x);
    }
  }
  return anchor;
}

void TCursorControl::DrawAnimation(TGAnimation* animation) {
  animation->SetPositionAndSize(position_, -1.0f);
  TMatrix3 identity;
  SetIdentity(identity);
  animation->Draw(identity, 1.0f, -1, -1, nullptr);
}

void TCursorControl::Draw() {
  Release(waitAnimation_);
  // Picks up again after the list deleted the animation or the wait cursor replaced it, using the
  // entry's remembered state. This also runs while an item is held, although only the item is
  // drawn then.
  if (TCursorEntry* entry = Current(); entry && !currentAnimation_)
    currentAnimation_ = Start(entry->active ? entry->activeAnimation : entry->inactiveAnimation);
  // A game that never selects a cursor would otherwise have no pointer.
  PlayerState.SystemPointerShown = WantsSystemPointer();
  if (heldItem_) {
    heldItem_->SetPosition(position_);
    RenderEntities(heldItem_->entity);
    return;
  }
  if (currentAnimation_) DrawAnimation(currentAnimation_);
}

void TCursorControl::DrawWaitCursor() {
  if (!waitCursor_.IsEmpty() && !waitAnimation_) {
    // The current cursor stays selected; only its animation goes, and the next Draw starts it
    // again.
    Release(currentAnimation_);
    // The wait cursor always shows its inactive animation.
    if (TCursorEntry* entry = FindEntry(waitCursor_)) waitAnimation_ = Start(entry->inactiveAnimation);
  }
  PlayerState.SystemPointerShown = WantsSystemPointer();
  if (waitAnimation_) DrawAnimation(waitAnimation_);
}

void TCursorControl::DrawShownCursor() {
  if (cursorShown_)
    Draw();
  else
    DrawWaitCursor();
}

bool TCursorControl::WantsSystemPointer() const {
  if (heldItem_) return false;
  if (!cursorShown_ && waitAnimation_) return false;
  // The selection decides here, not a running animation: a current cursor without one still counts
  // as a pointer.
  return Current() == nullptr;
}

void TCursorControl::DestroyEntries() {
  std::vector<std::unique_ptr<TCursorEntry>> entries;
  // The list is emptied before unloading, so a stopped event fired by an unload meets a control
  // with no entries and no current cursor.
  entries.swap(cursors_);
  current_ = kNone;
  for (auto& entry : entries) {
    UnloadAnimation(entry->activeAnimation);
    UnloadAnimation(entry->inactiveAnimation);
  }
}

// The entity, the cursor-shown flag and the usable-selection query survive, so the control can
// take new cursors straight away.
void TCursorControl::Reset() {
  heldItem_.reset();
  // Released first: an animation that is no longer preloaded is not
  // unloaded below and would otherwise play on, owned by nobody who draws it.
  Release(currentAnimation_);
  Release(waitAnimation_);
  DestroyEntries();
  position_ = TPoint(0, 0);
  currentAnimation_ = nullptr;
  waitCursor_.Release();
  waitAnimation_ = nullptr;
}
