#pragma once
// TGInterface: a panel drawn over the scene with command buttons, item slots
// for the current character's items, scroll buttons and action-area buttons.
// It owns an entity (the parent of its button and item entities), its
// background, border, buttons and the items shown in its slots, its fade and
// its place on the screen. THInterface adds the field-change handler; the
// game control makes one per `GameInterfaces` entry and keeps it for the
// whole game. Main thread only.
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "foundation/values/geometry.h"
#include "objectmodel/object_ref.h"
#include "pictures/picture_io.h"
#include "scene/entities/entity_world.h"
#include "scene/polygon_tools.h"
#include "scene/scenes/scene.h"

class TButton;
class TItem;

// Where fades read the time; milliseconds of any monotonic clock. Null
// restores the steady clock.
void SetInterfaceTickSource(TSceneTickSource source);

// InterfaceDisplacement
enum : int32_t {
  eInterfaceDisplacementTop = 0,
  eInterfaceDisplacementBottom = 1,
  eInterfaceDisplacementLeft = 2,
  eInterfaceDisplacementRight = 3,
  eInterfaceDisplacementAbsolute = 4,
  eInterfaceDisplacementRelative = 5,
};

class TGInterface : public EComponent {
 public:
  explicit TGInterface(const TKesObjRef& interfaceObject);
  ~TGInterface() override;
  TGInterface(const TGInterface&) = delete;
  TGInterface& operator=(const TGInterface&) = delete;

  // ---- state from the interface object
  void UpdateVisible();
  // Re-evaluates every button's condition, counts the visible slots and
  // shows the items; with `refreshMouse` the hover is found again.
  virtual void UpdateButtons(bool refreshMouse);
  void UpdateItems();
  // The items to show, normally the current character's `CharacterItems`.
  void SetItems(const TKesObjRefList& items);
  void SetActiveCommand(const TKesObjRef& button, bool setGame);
  void ResetActiveCommand();
  void SetBorder(const TPointList& points);

  // ---- visibility
  void SetVisibility(int32_t percent, int32_t milliseconds);
  void UpdateFade();
  // After a restore: visibility, animations and the active command again.
  void Show();
  void Hide();
  void DeleteItems();
  void AttachButtonAnimations();
  void RestartAnimations();

  // ---- drawing and hit tests
  void Draw();
  // The entity under the screen point: a button, or the item a slot shows;
  // kNoEntity when none or hidden.
  TEntity GetEntityAt(const TPoint& screenPoint) const;
  bool ContainsPoint(const TPoint& screenPoint) const;
  // The slot that shows the item of `itemEntity`; kNoEntity when none.
  TEntity GetSlotOfItem(TEntity itemEntity) const;
  // The entity of the button or shown item of `object`; kNoEntity when none.
  TEntity FindEntity(const TKesObjRef& object) const;

  // ---- placement (the game control's)
  TPoint GetPosition() const { return position_; }
  void SetPosition(const TPoint& position) { position_ = position; }
  int32_t GetBorderWidth() const { return borderBounds_.width; }
  int32_t GetBorderHeight() const { return borderBounds_.height; }
  bool IsVisible() const { return visible_; }
  TKesObjRef GetActiveCommandObject() const;
  int32_t GetTargetVisibility() const;

  // ---- inspection
  const TKesObjRef& GetInterface() const { return interface_; }
  float GetAlpha() const { return alpha_; }
  int32_t GetVisibleSlots() const { return visibleSlots_; }
  const TRect& GetBorderBounds() const { return borderBounds_; }
  const TPolygonList& GetBorder() const { return border_; }
  TPictureIO& GetBackground() { return background_; }
  const std::vector<std::unique_ptr<TButton>>& GetAllButtons() const { return allButtons_; }
  const std::vector<TButton*>& GetCommandButtons() const { return commandButtons_; }
  const std::vector<TButton*>& GetSlotButtons() const { return slotButtons_; }
  const std::vector<TButton*>& GetActionAreaButtons() const { return actionAreaButtons_; }
  TButton* GetScrollUpButton() const { return scrollUpButton_; }
  TButton* GetScrollDownButton() const { return scrollDownButton_; }
  TButton* GetActiveCommandButton() const { return activeCommandButton_; }
  const std::vector<std::unique_ptr<TItem>>& GetShownItems() const { return shownItems_; }
  // The button of `object`, null when none.
  TButton* FindButton(const TKesObjRef& object) const;

 protected:
  void Build();
  // Files a new button by its type into the role lists.
  void FileButton(TButton* button);
  void RebuildButtonIndex();
  void RemoveButtonFromRoles(TButton* button);
  // The item shown by the k-th active slot, -1 when none.
  int32_t ItemIndexOfSlot(int32_t activeSlotRank) const;
  int32_t GetScroll() const;
  void ApplyAlphaToChildren();

  TKesObjRef interface_;
  bool visible_ = false;
  float alpha_ = 1.0f;
  float fromAlpha_ = 1.0f;
  float toAlpha_ = 1.0f;
  int32_t fadeTime_ = 0;
  TRect borderBounds_{0, 0, 0, 0};
  TPolygonList border_;
  TPictureIO background_;
  std::vector<TButton*> actionAreaButtons_;
  std::vector<TButton*> commandButtons_;
  std::vector<std::unique_ptr<TItem>> shownItems_;
  TButton* scrollUpButton_ = nullptr;
  TButton* scrollDownButton_ = nullptr;
  std::vector<TButton*> slotButtons_;
  std::vector<std::unique_ptr<TButton>> allButtons_;
  std::unordered_map<const TKestraluneObject*, size_t> buttonIndex_;
  std::unordered_map<const TKestraluneObject*, size_t> itemIndex_;
  TButton* activeCommandButton_ = nullptr;
  int32_t visibleSlots_ = 0;
  TPoint position_{0, 0};
  uint64_t fadeStart_ = 0;
};

class THInterface : public TGInterface, public TEventHandlerInterface {
 public:
  explicit THInterface(const TKesObjRef& interfaceObject);
  ~THInterface() override;
  void OnFieldChanged(int32_t fieldId, TKestraluneObject* related) override;

 private:
  void ChangeButtons();
};
