#pragma once
// TCursorControl: the game's mouse cursor. It keeps the cursors the game
// defines (each an active and an inactive animation, and the buttons whose
// ButtonCursor it is), which one is current and in which state, the item
// held at the cursor, the wait cursor and the cursor position, and draws the
// one of them that shows last in every frame.
//
// Cursor animations run in the running-animation list with the cursor's
// entity as owner. The list may delete them at any time (a restore, an
// unload); the stopped event that every deletion fires is the one way the
// cursor learns of it, so it never holds a pointer past that event.
// Main thread only.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "foundation/values/geometry.h"
#include "objectmodel/object_ref.h"
#include "scene/entities/entity_world.h"

class TDrawableAnimation;
class TGAnimation;
class TItem;

class TCursorControl : public EComponent {
 public:
  // One registered cursor object.
  struct TCursorEntry {
    TKesObjRef activeAnimation;
    TKesObjRef inactiveAnimation;
    bool active = false;
    // Packed identities of the buttons whose ButtonCursor this is.
    std::vector<int32_t> buttonIds;
    TKesObjRef cursor;
  };

  TCursorControl();
  ~TCursorControl() override;
  TCursorControl(const TCursorControl&) = delete;
  TCursorControl& operator=(const TCursorControl&) = delete;

  // ---- registration (the game data load)
  // Names both animations after the cursor, makes them endless and preloads
  // them. A cursor already registered changes nothing; otherwise no cursor
  // is current afterwards.
  void AddCursor(const TKesObjRef& cursor);
  void AddButtonCursor(const TKesObjRef& cursor, const TKesObjRef& button);
  void SetWaitCursor(const TKesObjRef& cursor);

  // ---- selection
  // A Cursors object, or a button registered with AddButtonCursor; any other
  // object leaves no cursor current. `active` picks the animation, which is
  // started afresh either way.
  void SelectCursor(bool active, const TKesObjRef& object);
  // SelectCursor keeping the current cursor's state.
  void SetCursor(const TKesObjRef& object);
  void Activate();
  void Deactivate();
  bool IsActive() const;
  // Empty when no cursor is current.
  TKesObjRef GetCurrentCursor() const;

  void SetPosition(int32_t x, int32_t y) { position_ = TPoint(x, y); }
  const TPoint& GetPosition() const { return position_; }

  // ---- the held item
  // Replaces the held item; an empty object only drops it.
  void SetHeldItem(const TKesObjRef& item);
  // Deletes the held item and shows the state the selection under the
  // mouse asks for.
  void DropItem();
  bool HasHeldItem() const { return heldItem_ != nullptr; }
  TItem* GetHeldItem() const { return heldItem_.get(); }
  // Whether the interaction has a usable selection under the mouse; asked
  // when an item is dropped. Unset: one log line, and the cursor goes
  // inactive.
  void SetUsableSelectionQuery(std::function<bool()> query) { usableSelection_ = std::move(query); }

  // ---- drawing
  TPoint GetActionTextAnchor();
  // The current cursor's animation, or the held item in its place. Draw and
  // DrawWaitCursor set PlayerState.SystemPointerShown to WantsSystemPointer().
  void Draw();
  void DrawWaitCursor();
  // The frame's cursor: Draw while the cursor-shown flag is set, else
  // DrawWaitCursor.
  void DrawShownCursor();
  // Whether the frame has no pointer of the game's: no current cursor, no
  // held item and no wait cursor drawn.
  bool WantsSystemPointer() const;
  // Set: Draw shows; clear: DrawWaitCursor shows (the scene control clears
  // it while a scene change runs).
  bool IsCursorShown() const { return cursorShown_; }
  void SetCursorShown(bool shown) { cursorShown_ = shown; }

  // Forgets every cursor, the held item and the wait cursor (before another
  // game file is loaded).
  void Reset();

  // ---- for the developer tools and tests
  const std::vector<std::unique_ptr<TCursorEntry>>& GetCursors() const { return cursors_; }
  TGAnimation* GetCurrentAnimation() const { return currentAnimation_; }
  TGAnimation* GetWaitAnimation() const { return waitAnimation_; }
  const TKesObjRef& GetWaitCursor() const { return waitCursor_; }

 private:
  static constexpr size_t kNone = static_cast<size_t>(-1);

  TCursorEntry* Current() const { return current_ == kNone ? nullptr : cursors_[current_].get(); }
  TCursorEntry* FindEntry(const TKesObjRef& cursor) const;
  void OnAnimationStopped(TDrawableAnimation* animation);
  static void StoppedHandler(EComponent* receiver, void* argument);
  // Releases the cursor's ownership and forgets the pointer (in both slots
  // when they name the same animation).
  void Release(TGAnimation*& slot);
  void HideCurrentAnimation();
  void Show(TCursorEntry& entry, bool active);
  TGAnimation* Start(const TKesObjRef& animation);
  void DrawAnimation(TGAnimation* animation);
  void DestroyEntries();
  bool HasUsableSelection();

  std::vector<std::unique_ptr<TCursorEntry>> cursors_;
  size_t current_ = kNone;
  TPoint position_{0, 0};
  TGAnimation* currentAnimation_ = nullptr;
  TGAnimation* waitAnimation_ = nullptr;
  TKesObjRef waitCursor_;
  std::unique_ptr<TItem> heldItem_;
  bool cursorShown_ = true;
  std::function<bool()> usableSelection_;
};
