/*
 * Runs one on-screen interface: a parent entity with buttons and items as children, a background
 * picture and an alpha that fades over time. Build creates the buttons and files raw pointers to
 * them by role, while allButtons_ alone owns them. UpdateButtons evaluates conditions and counts
 * the active slots, then UpdateItems uses that count and the scroll position to choose the items
 * shown. Draw, GetEntityAt and GetSlotOfItem each match slots to items by the same counting and
 * must stay in agreement. THInterface adds a field listener that leads data changes into these
 * methods.
 */
#include "scene/interfaces/interface.h"

#include <algorithm>
#include <chrono>
#include <span>

#include "foundation/log.h"
#include "pictures/fonts/font_manager.h"
#include "render/graphics_manager.h"
#include "scene/entities/entity_components.h"
#include "scene/entities/entity_systems.h"
#include "scene/entities/runtime_services.h"
#include "scene/interfaces/button.h"
#include "scene/scenes/scene_game_services.h"
#include "scene/scenes/scene_item.h"
#include "schema/game_ids.h"
#include "schema/typed_handles.h"

using namespace schema::id;

namespace {

// A steady clock never runs backwards, so changing the system time cannot make a fade jump.
uint64_t SteadyMilliseconds() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

// Shared by all interfaces. Fades store start times taken from it, so swapping the source during a
// fade mixes two time bases.
TSceneTickSource tickSource = SteadyMilliseconds;

// Makes `parent` the entity world's current parent for one scope and puts the
// previous one back, so later entities are not made children of ours.
class TParentScope {
 public:
  explicit TParentScope(TEntity parent) : previous_(GetEntityWorld().GetCurrentParent()) {
    GetEntityWorld().SetCurrentParent(parent);
  }
  ~TParentScope() { GetEntityWorld().SetCurrentParent(previous_); }
  TParentScope(const TParentScope&) = delete;
  TParentScope& operator=(const TParentScope&) = delete;

 private:
  TEntity previous_;
};

// The third component is 1 so that the matrix's translation takes effect. Results are truncated to
// whole pixels, not rounded.
TPoint TransformPoint(const TMatrix3& m, const TPoint& p) {
  const TVector3 v = TMatrix3::Transform(m, TVector3(static_cast<float>(p.x), static_cast<float>(p.y), 1.0f));
  return TPoint(TruncateToInt(v.x), TruncateToInt(v.y));
}

// Truncates: an alpha of 0.456 gives 45.
int32_t PercentOf(float alpha) { return static_cast<int32_t>(alpha * 100.0f); }

// Does nothing for an entity without an EParent component, since the depth is stored there.
void SetDepth(TEntity entity, float depth) {
  if (EParent* parent = GetEntityWorld().TryGet<EParent>(entity)) parent->Depth = depth;
}

}  // namespace

void SetInterfaceTickSource(TSceneTickSource source) { tickSource = source ? source : SteadyMilliseconds; }

// ---- construction ------------------------------------------------------------------------------------

TGInterface::TGInterface(const TKesObjRef& interfaceObject) : interface_(interfaceObject) {
  TEntityWorld& world = GetEntityWorld();
  entity = world.CreateEntity();
  world.Emplace<RTransform>(entity);
  fadeStart_ = tickSource();
  Build();
}

TGInterface::~TGInterface() {
  // Children first: each releases and forgets its entity while the ids are
  // still theirs and the parent still exists.
  activeCommandButton_ = nullptr;
  // The lists of raw pointers are emptied before allButtons_, which owns the buttons, so none of
  // them is left dangling while the buttons are destroyed.
  shownItems_.clear();
  itemIndex_.clear();
  actionAreaButtons_.clear();
  commandButtons_.clear();
  slotButtons_.clear();
  scrollUpButton_ = scrollDownButton_ = nullptr;
  buttonIndex_.clear();
  allButtons_.clear();
  GetEntityWorld().DestroyEntity(entity);
}

void TGInterface::Build() {
  // No button exists yet, so this mainly settles visible_. The buttons get their first full update
  // at the end of Build.
  UpdateVisible();
  // Only writes the link in the data object. The matching button is selected further down, once
  // commandButtons_ has been filled.
  ResetActiveCommand();
  background_.Assign(interface_.GetSprite(InterfaceSprite));
  borderBounds_ = TRect(0, 0, 0, 0);
  TPointList border;
  interface_.GetPoints(InterfaceBorder, border);
  SetBorder(border);

  TKesObjRefList buttons;
  interface_.GetLinks(InterfaceButtons, buttons, false);
  {
    // A button creates its entity in its own constructor, so the parent has to be current for the
    // whole loop.
    TParentScope scope(entity);
    const size_t n = buttons.size();
    // With three buttons the depths become 2, 1 and 0.
    for (size_t i = 0; i < n; ++i) {
      auto button = std::make_unique<TButton>(buttons.At(i), this);
      TButton* made = button.get();
      allButtons_.push_back(std::move(button));
      FileButton(made);
      // The first listed button is on top.
      SetDepth(made->entity, static_cast<float>(n - 1 - i));
    }
  }
  RebuildButtonIndex();
  // Passing false keeps construction from writing the command into the game object.
  SetActiveCommand(interface_.GetLink(InterfaceActiveCommand), false);
  UpdateButtons(true);
}

// Sorts a button into the list for its role. Types not handled here, such as eButtonCommandGroup,
// live in allButtons_ only, and if several scroll buttons of one direction are listed the last one
// is used.
void TGInterface::FileButton(TButton* button) {
  switch (button->button.GetInt(ButtonType)) {
    case eButtonPlaceholder:
      slotButtons_.push_back(button);
      // This tag tells GetEntityAt to answer with the item lying in the slot instead of the slot.
      GetEntityWorld().GetOrEmplace<EPlaceholder>(button->entity);
      break;
    case eButtonScrollUp:
      scrollUpButton_ = button;
      break;
    case eButtonScrollDown:
      scrollDownButton_ = button;
      break;
    case eButtonCommand:
    case eButtonCommandInGroup:
      commandButtons_.push_back(button);
      break;
    case eButtonActionArea:
      actionAreaButtons_.push_back(button);
      break;
    default:
      break;
  }
}

// The index stores positions in allButtons_, so it must be rebuilt after anything that erases or
// reorders that vector.
void TGInterface::RebuildButtonIndex() {
  buttonIndex_.clear();
  for (size_t i = 0; i < allButtons_.size(); ++i) buttonIndex_[allButtons_[i]->button.Get()] = i;
}

// Must run before the button is destroyed, because the role lists hold plain pointers. Clearing
// activeCommandButton_ also keeps UpdateButtons from looking at a dead button.
void TGInterface::RemoveButtonFromRoles(TButton* button) {
  auto drop = [button](std::vector<TButton*>& list) {
    list.erase(std::remove(list.begin(), list.end(), button), list.end());
  };
  drop(actionAreaButtons_);
  drop(commandButtons_);
  drop(slotButtons_);
  if (scrollUpButton_ == button) scrollUpButton_ = nullptr;
  if (scrollDownButton_ == button) scrollDownButton_ = nullptr;
  if (activeCommandButton_ == button) activeCommandButton_ = nullptr;
}

// Takes the standard command if one is linked, otherwise the first listed button of a command
// type. With neither, the active command link is left as it is.
void TGInterface::ResetActiveCommand() {
  if (!interface_) return;
  TKesObjRef standard = interface_.GetLink(InterfaceStandardCommand);
  if (!standard) {
    TKesObjRefList buttons;
    interface_.GetLinks(InterfaceButtons, buttons, false);
    for (size_t i = 0; i < buttons.size(); ++i) {
      const int32_t type = buttons.At(i).GetInt(ButtonType);
      if (type == eButtonCommand || type == eButtonCommandInGroup) {
        interface_.SetLink(InterfaceActiveCommand, buttons.At(i), true);
        return;
      }
    }
    return;
  }
  interface_.SetLink(InterfaceActiveCommand, standard, true);
}

void TGInterface::SetBorder(const TPointList& points) {
  border_.Clear();
  SplitPolygons(std::span<const TPoint>(points.data(), points.size()), border_);
  // An empty border leaves the bounds alone here; UpdateButtons then sets them from the
  // background's size.
  if (!border_.Empty()) borderBounds_ = GetPolygonListBounds(border_);
}

// ---- buttons and items ----------------------------------------------------------------------------------

void TGInterface::UpdateVisible() {
  const bool shown = interface_.GetBool(InterfaceVisible);
  // Only a real change goes further, so repeated calls neither switch the children nor refresh the
  // mouse.
  if (shown == visible_) return;
  visible_ = shown;
  if (shown) {
    UpdateButtons(true);
    return;
  }
  for (auto& button : allButtons_) button->SetActive(false);
  for (auto& item : shownItems_) item->SetActive(false, false);
}

void TGInterface::UpdateButtons(bool refreshMouse) {
  background_.WaitForTexture(0);
  // The border polygon's bounds, when there is one, stay the interface's
  // bounds: placement and hit tests would otherwise measure the background.
  if (border_.Empty()) borderBounds_ = TRect(0, 0, background_.GetWidth(), background_.GetHeight());
  // Recounted on each pass, since UpdateItems takes the number of active slots as the length of
  // the visible window.
  visibleSlots_ = 0;
  TEntityWorld& world = GetEntityWorld();
  for (auto& button : allButtons_) {
    if (button->button.IsEmpty()) {
      button->SetActive(false);
      continue;
    }
    // The scroll buttons are left out because their state depends on visibleSlots_, which is
    // complete only after this loop. UpdateItems sets them.
    if (button.get() != scrollUpButton_ && button.get() != scrollDownButton_) button->SetActive(button->IsConditionTrue());
    if (button->button.GetInt(ButtonType) == eButtonPlaceholder && world.Has<EActive>(button->entity)) ++visibleSlots_;
  }
  // The selected command has just lost its condition, so another one is chosen. If the link comes
  // out unchanged, the selection stays as it was.
  if (activeCommandButton_ && !world.Has<EActive>(activeCommandButton_->entity)) {
    const TKesObjRef before = interface_.GetLink(InterfaceActiveCommand);
    TInterfaceRef(interface_).SelectNextCommand();
    // A plain interface hears no field change; a listening one has already
    // selected the new command through its handler.
    const TKesObjRef after = interface_.GetLink(InterfaceActiveCommand);
    if (!after.Equals(before) && activeCommandButton_ && !activeCommandButton_->button.Equals(after))
      SetActiveCommand(after, false);
  }
  UpdateItems();
  if (refreshMouse) GetSceneGameServices().RefreshMousePosition();
}

int32_t TGInterface::GetScroll() const { return interface_.GetInt(InterfaceItemsScrollPosition); }

// Shows the window of items that starts at the scroll position and is as long as the number of
// active slots. With 5 items, 3 slots and scroll 1, items 1 to 3 are shown and both scroll
// directions are possible; at scroll 2 the last item is visible and scrolling down is off.
void TGInterface::UpdateItems() {
  const int32_t s = GetScroll();
  const int32_t n = visibleSlots_;
  const int32_t count = static_cast<int32_t>(shownItems_.size());
  if (scrollUpButton_) scrollUpButton_->SetActive(s > 0 && scrollUpButton_->IsConditionTrue());
  if (scrollDownButton_)
    scrollDownButton_->SetActive(int64_t(n) + s - 1 < int64_t(count) - 1 && scrollDownButton_->IsConditionTrue());
  for (int32_t i = 0; i < count; ++i) {
    // The sum is done in 64 bits so that a very large scroll position cannot overflow.
    const bool shown = s <= i && int64_t(i) <= int64_t(s) + n - 1;
    shownItems_[size_t(i)]->SetActive(shown, true);
  }
}

// Replaces the item list but keeps the existing TItem of each object that stays. Only new objects
// get a new entity, and the scroll position is then brought back into range.
void TGInterface::SetItems(const TKesObjRefList& items) {
  std::vector<std::unique_ptr<TItem>> old = std::move(shownItems_);
  shownItems_.clear();
  std::vector<std::unique_ptr<TItem>> fresh;
  bool created = false;
  for (size_t i = 0; i < items.size(); ++i) {
    const TKesObjRef& object = items.At(i);
    auto kept = std::find_if(old.begin(), old.end(), [&](const std::unique_ptr<TItem>& item) {
      // An entry already moved into the new list is null and is skipped. An object listed twice
      // therefore gets a second TItem, and itemIndex_ points to the later one.
      return item && item->GetItem().Equals(object);
    });
    if (kept != old.end()) {
      fresh.push_back(std::move(*kept));
      continue;
    }
    TParentScope scope(entity);
    auto item = std::make_unique<TItem>(object, true);
    // A new item takes over the current alpha, so one added in the middle of a fade matches its
    // neighbours.
    SetEntityAlpha(item->entity, PercentOf(alpha_), 0);
    // Puts items in front of the buttons, whose depths from Build run from the button count minus
    // one down to 0.
    SetDepth(item->entity, 10000.0f);
    fresh.push_back(std::move(item));
    created = true;
  }
  // The items that left: each forgets its entity in its destructor.
  old.clear();
  shownItems_ = std::move(fresh);
  itemIndex_.clear();
  for (size_t i = 0; i < shownItems_.size(); ++i) itemIndex_[shownItems_[i]->GetItem().Get()] = i;

  const int32_t count = static_cast<int32_t>(shownItems_.size());
  int32_t s = GetScroll();
  if (count == 0) {
    s = 0;
  } else {
    // Steps back in whole scroll steps to keep the paging: with 4 items, position 9 and step 3 the
    // result is 3. With 3 items, position 4 and step 5 it reaches -1 and becomes 0. The check for
    // a positive step keeps the loop from running forever.
    const int32_t step = interface_.GetInt(InterfaceScrollStepSize);
    if (step > 0) {
      while (s >= count) s -= step;
      if (s < 0) s = 0;
    }
  }
  // Set silently because UpdateItems is called directly below, after the lists and the index are
  // consistent again.
  interface_.SetInt(InterfaceItemsScrollPosition, s, kSetSilent);
  if (created) PropagateEntityTransforms();
  UpdateItems();
}

// Leaves the scroll position unchanged; the next SetItems corrects it if needed.
void TGInterface::DeleteItems() {
  shownItems_.clear();
  itemIndex_.clear();
}

// Selects the command button that matches and deselects the others. An empty reference, or one
// that matches no command button, leaves no active command. With setGame the choice is also stored
// in the game and its current character.
void TGInterface::SetActiveCommand(const TKesObjRef& button, bool setGame) {
  activeCommandButton_ = nullptr;
  for (TButton* command : commandButtons_) {
    const bool selected = button && command->button.Equals(button);
    command->SetSelected(selected);
    if (selected) activeCommandButton_ = command;
  }
  // An empty command is never written to the game, so clearing the selection here keeps the game's
  // last command.
  if (!setGame || button.IsEmpty()) return;
  TKesObjRef game = GetSceneGameServices().GetGame();
  if (TKesObjRef character = game.GetLink(GameCurrentCharacter)) character.SetLink(CharacterActiveCommand, button, true);
  game.SetLink(GameActiveCommand, button, true);
}

TKesObjRef TGInterface::GetActiveCommandObject() const {
  return activeCommandButton_ ? activeCommandButton_->button : TKesObjRef();
}

TButton* TGInterface::FindButton(const TKesObjRef& object) const {
  auto found = buttonIndex_.find(object.Get());
  return found == buttonIndex_.end() ? nullptr : allButtons_[found->second].get();
}

// ---- visibility -------------------------------------------------------------------------------------

void TGInterface::SetVisibility(int32_t percent, int32_t milliseconds) {
  // Starting from the current alpha lets a new fade take over a running one without a jump.
  fromAlpha_ = alpha_;
  fadeTime_ = milliseconds;
  toAlpha_ = static_cast<float>(percent) / 100.0f;
  fadeStart_ = tickSource();
  // A duration of zero is applied at once instead of waiting for the next Draw.
  if (milliseconds == 0) UpdateFade();
}

int32_t TGInterface::GetTargetVisibility() const { return PercentOf(toAlpha_); }

void TGInterface::ApplyAlphaToChildren() {
  const int32_t percent = PercentOf(alpha_);
  for (auto& button : allButtons_) SetEntityAlpha(button->entity, percent, 0);
  for (auto& item : shownItems_) SetEntityAlpha(item->entity, percent, 0);
}

void TGInterface::UpdateFade() {
  // Once the target is reached the children are left alone, so a finished fade costs nothing per
  // frame.
  if (alpha_ == toAlpha_) return;
  const int64_t t = static_cast<int64_t>(tickSource() - fadeStart_);
  // Interpolates linearly by elapsed time: going from 1 to 0 in 400 ms, the alpha is 0.75 after
  // 100 ms. When the time is up the target is assigned exactly, which the equality test at the top
  // relies on.
  if (t < fadeTime_) alpha_ = fromAlpha_ + (toAlpha_ - fromAlpha_) * static_cast<float>(t) / static_cast<float>(fadeTime_);
  else alpha_ = toAlpha_;
  ApplyAlphaToChildren();
}

// Works in two stages: the alpha first jumps to InterfaceVisibility, then a fade towards
// InterfaceDestVisibility begins. With values 0 and 100 and a time of 500 ms, the interface starts
// invisible and reaches 0.2 after 100 ms.
void TGInterface::Show() {
  UpdateVisible();
  AttachButtonAnimations();
  for (auto& item : shownItems_) item->RestartAnimation();
  fromAlpha_ = alpha_;
  fadeTime_ = 0;
  toAlpha_ = static_cast<float>(interface_.GetInt(InterfaceVisibility)) / 100.0f;
  fadeStart_ = tickSource();
  // Has to run before the fields are set again below, because the second stage takes its starting
  // alpha from the result.
  UpdateFade();
  fromAlpha_ = alpha_;
  fadeTime_ = interface_.GetInt(InterfaceTimeToDestVisibility);
  toAlpha_ = static_cast<float>(interface_.GetInt(InterfaceDestVisibility)) / 100.0f;
  fadeStart_ = tickSource();
  if (fadeTime_ == 0) UpdateFade();
  SetActiveCommand(interface_.GetLink(InterfaceActiveCommand), false);
}

void TGInterface::Hide() {
  for (auto& button : allButtons_) {
    button->SetActive(false);
    // SetActive releases only the main animation, and nothing at all on a button that is already
    // inactive, so the extra animations have to be released here.
    button->StopAnimations();
  }
  for (auto& item : shownItems_) item->SetActive(false, false);
}

void TGInterface::AttachButtonAnimations() {
  for (auto& button : allButtons_) GetSceneRuntimeServices().AttachRunningAnimations(button->entity);
}

void TGInterface::RestartAnimations() {
  for (auto& button : allButtons_) button->RestartAnimation();
  for (auto& item : shownItems_) item->RestartAnimation();
}

// ---- drawing and hit tests ----------------------------------------------------------------------------

int32_t TGInterface::ItemIndexOfSlot(int32_t activeSlotRank) const {
  // Rank counts active slots only. At scroll 2 the slot of rank 1 holds item 3; with just 3 items
  // it is empty and the result is -1.
  const int64_t index = int64_t(GetScroll()) + activeSlotRank;
  return index >= 0 && index < int64_t(shownItems_.size()) ? static_cast<int32_t>(index) : -1;
}

void TGInterface::Draw() {
  if (!visible_ || interface_.IsEmpty()) return;
  // Drawing is what moves a fade along. Since it goes by elapsed time, skipped frames make it
  // coarser but not longer.
  UpdateFade();
  background_.SetPosition(position_);
  TPictureDrawParams params;
  params.alpha = alpha_;
  background_.Draw(params);

  TEntityWorld& world = GetEntityWorld();
  int32_t rank = 0;
  for (TButton* slot : slotButtons_) {
    // An inactive slot uses up no rank, so the items close up over the gap.
    if (!world.Has<EActive>(slot->entity)) continue;
    const int32_t index = ItemIndexOfSlot(rank++);
    if (index < 0) continue;
    const EInteractionArea* area = world.TryGet<EInteractionArea>(slot->entity);
    const TRect bounds = area ? area->bounds : TRect();
    // Centres the item on the slot's bounds: x 10 and width 50 give 35. This must come before
    // RenderEntities so that the items are drawn at their new places.
    shownItems_[size_t(index)]->SetPosition(TPoint(bounds.x + bounds.width / 2, bounds.y + bounds.height / 2));
  }
  RenderEntities(entity);

  if (!interface_.GetBool(InterfaceDrawActionText)) return;
  TFontManager* fonts = GetSceneGameServices().GetFontManager();
  if (!fonts) return;
  fonts->SetCurrentFont(interface_.GetLink(InterfaceActionTextFont), true);
  const TString text = GetSceneGameServices().BuildActionText();
  int32_t width = 0, height = 0;
  fonts->MeasureText(text, width, height);
  const TRect& rect = interface_.GetRect(InterfaceActionTextRect);
  const RTransform* transform = world.TryGet<RTransform>(entity);
  // The text is centred across the rectangle and starts at its top: with x 100, width 200 and a
  // text 80 wide it begins at 160. A text wider than the rectangle sticks out equally on both
  // sides.
  fonts->DrawText(transform ? transform->matrix : TMatrix3(), text, 0,
                  TPoint(rect.x + rect.width / 2 - width / 2, rect.y), alpha_);
}

TEntity TGInterface::GetEntityAt(const TPoint& screenPoint) const {
  if (!visible_) return kNoEntity;
  TEntityWorld& world = GetEntityWorld();
  TComponentPool<EParent>* parents = world.FindPool<EParent>();
  if (!parents) return kNoEntity;
  // A slot stands for the item that Draw puts in it: the one at the slot's
  // rank among the active slots, counted from the scroll position.
  std::unordered_map<TEntity, int32_t> slotRank;
  int32_t rank = 0;
  for (TButton* slot : slotButtons_)
    if (world.Has<EActive>(slot->entity)) slotRank[slot->entity] = rank++;
  TEntity hit = kNoEntity;
  // In draw order, back to front, so the last hit is the front-most.
  for (size_t i = parents->Size(); i-- > 0;) {
    const TEntity e = parents->At(i);
    // Only direct children of this interface are tested; the pool holds the entities of other
    // parents too.
    if (parents->ValueAt(i).Parent != static_cast<int32_t>(entity)) continue;
    const EInteractionArea* area = world.TryGet<EInteractionArea>(e);
    const RTransform* transform = world.TryGet<RTransform>(e);
    if (!area || !transform || !world.Has<EActive>(e) || !area->polygons) continue;
    // The areas are stored untransformed, so the screen point is brought into the entity's own
    // space with the inverse matrix.
    const TPoint local = TransformPoint(transform->inverse, screenPoint);
    // The rectangle test is cheap and rules out most entities before the polygons are examined.
    if (!area->bounds.Contains(local) || !IsPointInPolygonList(local, *area->polygons)) continue;
    hit = e;
    // A slot without an item keeps itself as the hit, so callers can receive either a slot or an
    // item entity.
    if (world.Has<EPlaceholder>(e)) {
      auto found = slotRank.find(e);
      const int32_t index = found == slotRank.end() ? -1 : ItemIndexOfSlot(found->second);
      if (index >= 0) hit = shownItems_[size_t(index)]->entity;
    }
  }
  return hit;
}

bool TGInterface::ContainsPoint(const TPoint& screenPoint) const {
  if (!visible_) return false;
  // Only the interface's position is subtracted here; rotation and scale play no part in this
  // test.
  const TPoint local(screenPoint.x - position_.x, screenPoint.y - position_.y);
  if (!borderBounds_.Contains(local)) return false;
  // Without a border polygon the bounds are the background's rectangle, and passing that test is
  // enough.
  return border_.Empty() || IsPointInPolygonList(local, border_);
}

// The reverse of the lookup in Draw: the counter starts at the scroll position and advances for
// each active slot. At scroll 2 the first two active slots are compared with items 2 and 3. An
// item scrolled out of view gives kNoEntity.
TEntity TGInterface::GetSlotOfItem(TEntity itemEntity) const {
  TEntityWorld& world = GetEntityWorld();
  int64_t counter = GetScroll();
  for (TButton* slot : slotButtons_) {
    if (!world.Has<EActive>(slot->entity)) continue;
    if (counter >= 0 && counter < int64_t(shownItems_.size()) && shownItems_[size_t(counter)]->entity == itemEntity)
      return slot->entity;
    ++counter;
  }
  return kNoEntity;
}

TEntity TGInterface::FindEntity(const TKesObjRef& object) const {
  if (!object) return kNoEntity;
  // Buttons are looked up first, so an object that is both a button and an item gives the button's
  // entity.
  if (TButton* button = FindButton(object)) return button->entity;
  auto item = itemIndex_.find(object.Get());
  return item == itemIndex_.end() ? kNoEntity : shownItems_[item->second]->entity;
}

// ---- THInterface -------------------------------------------------------------------------------------

THInterface::THInterface(const TKesObjRef& interfaceObject) : TGInterface(interfaceObject) {
  // Registered after the base constructor has finished, so the link that Build writes does not
  // come back as a field change.
  interface_.AddListener(this);
}

THInterface::~THInterface() { interface_.RemoveListener(this); }

// Brings the buttons in line with the changed link list: those no longer listed are destroyed, new
// ones are created, and the rest keep their entity and state.
void THInterface::ChangeButtons() {
  TKesObjRefList listed;
  interface_.GetLinks(InterfaceButtons, listed, false);
  auto isListed = [&](const TKesObjRef& object) {
    for (size_t i = 0; i < listed.size(); ++i)
      if (listed.At(i).Equals(object)) return true;
    return false;
  };
  // Runs backwards so that erasing an entry does not shift those still to be visited.
  for (size_t i = allButtons_.size(); i-- > 0;) {
    if (isListed(allButtons_[i]->button)) continue;
    RemoveButtonFromRoles(allButtons_[i].get());
    allButtons_.erase(allButtons_.begin() + static_cast<std::ptrdiff_t>(i));
  }
  // The erasures moved positions, and FindButton below depends on them.
  RebuildButtonIndex();
  {
    TParentScope scope(entity);
    for (size_t i = listed.size(); i-- > 0;) {
      const TKesObjRef& object = listed.At(i);
      if (FindButton(object)) continue;
      if (object.GetInt(ButtonType) != eButtonActionArea)
        KES_LOG(kLogError, "only action areas can be created/duplicated");
      auto button = std::make_unique<TButton>(object, this);
      actionAreaButtons_.push_back(button.get());
      allButtons_.push_back(std::move(button));
      // Entered at once, so an object listed twice is found the second time and gets only one
      // button.
      buttonIndex_[object.Get()] = allButtons_.size() - 1;
    }
  }
  // New buttons were appended at the end, so both lists are sorted by the objects' order. The sort
  // moves positions again, which is why the index is rebuilt afterwards.
  std::stable_sort(allButtons_.begin(), allButtons_.end(),
                   [](const std::unique_ptr<TButton>& a, const std::unique_ptr<TButton>& b) {
                     return a->button.GetOrder() < b->button.GetOrder();
                   });
  std::stable_sort(actionAreaButtons_.begin(), actionAreaButtons_.end(),
                   [](const TButton* a, const TButton* b) { return a->button.GetOrder() < b->button.GetOrder(); });
  RebuildButtonIndex();
}

void THInterface::OnFieldChanged(int32_t fieldId, TKestraluneObject* related) {
  (void)related;
  switch (fieldId) {
    case InterfaceButtons:
      ChangeButtons();
      break;
    case InterfaceOffset:
    case InterfaceDisplacement:
    case InterfaceSize:
      // The position and size of an interface are worked out by the scene services, so the change
      // is passed on to them.
      GetSceneGameServices().PlaceInterfaces(false, this);
      break;
    case InterfaceBorder: {
      TPointList border;
      interface_.GetPoints(InterfaceBorder, border);
      SetBorder(border);
      break;
    }
    case InterfaceVisibility:
      // A direct change of visibility replaces any running fade and takes effect immediately.
      SetVisibility(interface_.GetInt(InterfaceVisibility), 0);
      break;
    case InterfaceDestVisibility:
      SetVisibility(interface_.GetInt(InterfaceDestVisibility), interface_.GetInt(InterfaceTimeToDestVisibility));
      break;
    case InterfaceVisible:
      UpdateVisible();
      GetSceneGameServices().PlaceInterfaces(true, this);
      break;
    case InterfaceActiveCommand:
      // Passing true also stores the command in the game and its current character, unlike the
      // calls in Build and Show.
      SetActiveCommand(interface_.GetLink(InterfaceActiveCommand), true);
      break;
    case InterfaceItemsScrollPosition: {
      const int32_t count = static_cast<int32_t>(shownItems_.size());
      const int32_t s = GetScroll();
      // Limits the position to the existing items: with 4 items, 7 becomes 3 and -2 becomes 0.
      // Unlike SetItems, this goes to the last item rather than back by whole steps.
      int32_t fixed = s;
      if (s < 0 || count == 0) fixed = 0;
      else if (s >= count) fixed = count - 1;
      // Written silently so that the correction does not enter this handler again.
      if (fixed != s) interface_.SetInt(InterfaceItemsScrollPosition, fixed, kSetSilent);
      UpdateItems();
      break;
    }
    default:
      break;
  }
}
