/*
 * Turns a button's data object into a live entity: it adds the components, follows field changes
 * and animation events, and takes everything down again in the destructor. The EActive component
 * is the on/off state, and SetActive adds and removes it. Changes to a condition go to the owning
 * interface, whose UpdateButtons evaluates the conditions again and calls SetActive. The animation
 * linked by the button's own field is held in MainAnimation, others that start on the entity go
 * into ExtraAnimations, and both are released before the entity is destroyed.
 */
#include "scene/interfaces/button.h"

#include <algorithm>
#include <span>

#include "scene/entities/entity_components.h"
#include "scene/entities/entity_drawables.h"
#include "scene/entities/entity_systems.h"
#include "scene/entities/runtime_services.h"
#include "scene/interfaces/interface.h"
#include "scene/scenes/scene_game_services.h"
#include "schema/game_ids.h"

using namespace schema::id;

namespace {

// Makes a plain function out of a member handler, so it fits the event table. The casts are
// unchecked: the receiver must be a TButton and the argument a TDrawableAnimation pointer.
template <void (TButton::*Handler)(TDrawableAnimation*)>
void ButtonAnimationHandler(EComponent* receiver, void* argument) {
  (static_cast<TButton*>(receiver)->*Handler)(static_cast<TDrawableAnimation*>(argument));
}

// Out-of-range percentages are clamped before scaling: 45 gives 0.45, 150 gives 1 and -5 gives 0.
float AlphaOf(int32_t percent) { return static_cast<float>(std::clamp(percent, 0, 100)) / 100.0f; }

TSprite SpriteOf(const TKesObjRef& spriteObject) {
  return spriteObject ? spriteObject.GetSprite(SpriteSprite) : TSprite();
}

}  // namespace

TButton::TButton(const TKesObjRef& buttonObject, TGInterface* owner) : button(buttonObject), Owner(owner) {
  TEntityWorld& world = GetEntityWorld();
  entity = world.CreateEntity();
  const int32_t type = ComponentTypeId<TButton*>();
  world.SetEventHandler(type, EventTypeId<TAnimationStartedEvent>(),
                        ButtonAnimationHandler<&TButton::OnAnimationStarted>);
  world.SetEventHandler(type, EventTypeId<TAnimationStoppedEvent>(),
                        ButtonAnimationHandler<&TButton::OnAnimationStopped>);
  AddEventReceiver(type);
  world.Emplace<RColor>(entity, RColor{1, 1, 1, AlphaOf(button.GetInt(ButtonVisibility))});
  world.Emplace<TKestraluneObject*>(entity, button.Get());
  world.Emplace<TButton*>(entity, this);
  world.Emplace<RTransform>(entity);
  world.Emplace<RAlphaField>(entity, RAlphaField{ButtonVisibility});
  UpdateArea();
  activeSprite_ = button.GetLink(ButtonActiveSprite);
  inactiveSprite_ = button.GetLink(ButtonInactiveSprite);
  LoadPictures();
  UpdateTransform();
  // The component stores the address of a member picture. Copying a TButton is deleted, so the
  // address holds for the button's lifetime.
  world.Emplace<RSprite>(entity, RSprite{&InactivePicture});
  // Comes after LoadPictures, because SetActive looks at whether the pictures are empty to decide
  // if the entity is renderable.
  SetActive(IsConditionTrue());
  button.AddListener(this);
  activeSprite_.AddListener(this);
  inactiveSprite_.AddListener(this);
  valueObject_ = button.GetLink(ButtonValue);
  if (button) ListenToConditionAndValue(button.Get(), this, ButtonCondition, ButtonValue, ListenedObjects);
  UpdateAlpha();
}

TButton::~TButton() {
  TEntityWorld& world = GetEntityWorld();
  button.RemoveListener(this);
  activeSprite_.RemoveListener(this);
  inactiveSprite_.RemoveListener(this);
  valueObject_.RemoveListener(this);
  if (button) StopListeningToConditionAndValue(button.Get(), this, ButtonValue, ListenedObjects);
  // The animations and the interaction state let go of the entity while its
  // id is still ours; destroying it first would let a new entity take the id
  // in between.
  ReleaseMain();
  GetSceneGameServices().ForgetObject(entity);
  // The list is moved to a local before the releases. Should a release call back into
  // OnAnimationStopped, that changes the emptied member and not the vector being looped over.
  const std::vector<TDrawableAnimation*> extra = std::move(ExtraAnimations);
  ExtraAnimations.clear();
  world.Remove<RAnimations>(entity);
  for (TDrawableAnimation* animation : extra) GetSceneRuntimeServices().ReleaseAnimationOwner(animation, entity);
  world.DestroyEntity(entity);
}

void TButton::ReleaseMain() {
  TEntityWorld& world = GetEntityWorld();
  world.Remove<RAnimation>(entity);
  // The member is cleared before the release, so a stop event raised by it no longer matches
  // MainAnimation, and a second call to ReleaseMain does nothing.
  if (TDrawableAnimation* main = MainAnimation) {
    MainAnimation = nullptr;
    GetSceneRuntimeServices().ReleaseAnimationOwner(main, entity);
  }
}

void TButton::LoadPictures() {
  ActivePicture.Assign(SpriteOf(activeSprite_));
  InactivePicture.Assign(SpriteOf(inactiveSprite_));
}

void TButton::UpdateArea() {
  if (!button) return;
  TPointList polygon;
  button.GetPoints(ButtonPolygon, polygon);
  SetInteractionArea(entity, button.Get(), std::span<const TPoint>(polygon.data(), polygon.size()));
}

void TButton::UpdateTransform() {
  if (!button) return;
  UpdateEntityTransform(button.Get(), entity, ButtonRotation, ButtonRotationCenter, ButtonScaleX, ButtonScaleY, -1,
                        ButtonShaderSet, nullptr);
}

void TButton::UpdateAlpha() {
  if (RColor* colour = GetEntityWorld().TryGet<RColor>(entity)) colour->alpha = AlphaOf(button.GetInt(ButtonVisibility));
}

bool TButton::IsConditionTrue() const {
  return button && EvaluateConditionAndValue(button.Get(), ButtonCondition, ButtonConditionNegate, ButtonValue,
                                             ButtonValueInt, ButtonValueOperator);
}

void TButton::SetActive(bool active) {
  TEntityWorld& world = GetEntityWorld();
  // Returning when nothing changes matters: UpdateButtons calls this for its buttons on each pass,
  // and without the check a running animation would be released and started again every time.
  if (world.Has<EActive>(entity) == active) return;
  ReleaseMain();
  if (!active) {
    world.Remove<ERenderable>(entity);
    world.Remove<EActive>(entity);
    ActivePicture.ReleaseTexture();
    InactivePicture.ReleaseTexture();
    return;
  }
  // A button with neither picture nor animation stays active for clicks but gets no ERenderable
  // here.
  if (!ActivePicture.IsEmpty() || !InactivePicture.IsEmpty()) world.GetOrEmplace<ERenderable>(entity);
  world.Emplace<EActive>(entity);
  TKesObjRef animation = button.GetLink(ButtonAnimation);
  if (!animation) return;
  TDrawableAnimation* running = GetSceneRuntimeServices().AddAnimation(animation, entity, false, 100, -1);
  MainAnimation = running;
  if (running) world.EmplaceOrReplace<RAnimation>(entity, RAnimation{running});
  else world.Remove<RAnimation>(entity);
  // With an animation link the entity becomes renderable even if both pictures are empty.
  world.GetOrEmplace<ERenderable>(entity);
}

void TButton::SetSelected(bool selected) {
  // The sprite only points at one of the two member pictures, so selecting loads nothing, and
  // pictures assigned later by LoadPictures show through the same pointer.
  if (RSprite* sprite = GetEntityWorld().TryGet<RSprite>(entity))
    sprite->picture = selected ? &ActivePicture : &InactivePicture;
}

void TButton::StopAnimations() {
  TEntityWorld& world = GetEntityWorld();
  ReleaseMain();
  const std::vector<TDrawableAnimation*> extra = std::move(ExtraAnimations);
  ExtraAnimations.clear();
  world.Remove<RAnimations>(entity);
  for (TDrawableAnimation* animation : extra) GetSceneRuntimeServices().ReleaseAnimationOwner(animation, entity);
}

void TButton::RestartAnimation() {
  // Restarts only an active button that has an animation link but holds no main animation, for
  // example after OnAnimationStopped cleared it.
  if (!GetEntityWorld().Has<EActive>(entity) || !button.GetLink(ButtonAnimation) || MainAnimation) return;
  // SetActive(true) on an active button returns at once, so the button is switched off first to
  // reach the code that starts the animation.
  SetActive(false);
  SetActive(true);
}

void TButton::OnFieldChanged(int32_t fieldId, TKestraluneObject* related) {
  switch (fieldId) {
    case ConditionValue:
    case ValueInt:
    case ButtonValueOperator:
    case ButtonValueInt:
      // The whole interface is updated, not just this button: a slot that appears or vanishes
      // changes how many items fit and whether the scroll buttons are active.
      if (Owner) Owner->UpdateButtons(true);
      break;
    case ButtonActiveSprite:
    case ButtonInactiveSprite: {
      TKesObjRef& held = fieldId == ButtonActiveSprite ? activeSprite_ : inactiveSprite_;
      if (related) TKesObjRef(related).RemoveListener(this);
      held = button.GetLink(fieldId);
      [[fallthrough]];
    }
    case SpriteSprite:
      activeSprite_.AddListener(this);
      inactiveSprite_.AddListener(this);
      LoadPictures();
      break;
    case ButtonPolygon:
      UpdateArea();
      break;
    case ButtonCondition:
      ListenToConditionAndValue(button.Get(), this, ButtonCondition, ButtonValue, ListenedObjects);
      break;
    case ButtonValue:
      if (related) TKesObjRef(related).RemoveListener(this);
      valueObject_.RemoveListener(this);
      valueObject_ = button.GetLink(ButtonValue);
      valueObject_.AddListener(this);
      break;
    case ButtonScale: {
      const float scale = button.GetFloat(ButtonScale);
      // Writes the single scale to both axes. The notifications for ButtonScaleX and ButtonScaleY
      // then come back to this handler and update the transform.
      button.SetFloat(ButtonScaleX, scale, kSetNotifyIfChanged);
      button.SetFloat(ButtonScaleY, scale, kSetNotifyIfChanged);
      break;
    }
    case ButtonRotation:
    case ButtonRotationCenter:
    case ButtonShaderSet:
    case ButtonMatrixId:
    case ButtonScaleX:
    case ButtonScaleY:
      UpdateTransform();
      break;
    case ButtonVisibility:
      UpdateAlpha();
      break;
    default:
      break;
  }
}

void TButton::OnAnimationStarted(TDrawableAnimation* animation) {
  if (!animation) return;
  TEntityWorld& world = GetEntityWorld();
  TSceneRuntimeServices& services = GetSceneRuntimeServices();
  TKesObjRef main = button.GetLink(ButtonAnimation);
  TKestraluneObject* data = services.GetAnimationObject(animation);
  // The started animation counts as the main one only if it plays the object the button links to.
  // Without a link, or when the played object is unknown, it is treated as an extra.
  if (main && data && main.EqualsObject(data)) {
    if (MainAnimation && MainAnimation != animation) {
      TDrawableAnimation* old = MainAnimation;
      MainAnimation = nullptr;
      services.ReleaseAnimationOwner(old, entity);
    }
    MainAnimation = animation;
    world.EmplaceOrReplace<RAnimation>(entity, RAnimation{animation});
  } else {
    // An animation reported twice is kept once, so the destructor and StopAnimations release it
    // once.
    if (std::find(ExtraAnimations.begin(), ExtraAnimations.end(), animation) != ExtraAnimations.end()) return;
    ExtraAnimations.push_back(animation);
    // The component points at the member vector, so later additions are seen through it. It is set
    // again here because OnAnimationStopped removes it when the list runs empty.
    world.EmplaceOrReplace<RAnimations>(entity, RAnimations{&ExtraAnimations});
  }
  world.GetOrEmplace<ERenderable>(entity);
}

void TButton::OnAnimationStopped(TDrawableAnimation* animation) {
  TEntityWorld& world = GetEntityWorld();
  // Only the button's own references are dropped here; no release is sent to the services.
  // ERenderable stays, so the picture can still be drawn.
  if (MainAnimation == animation) {
    MainAnimation = nullptr;
    world.Remove<RAnimation>(entity);
  }
  ExtraAnimations.erase(std::remove(ExtraAnimations.begin(), ExtraAnimations.end(), animation), ExtraAnimations.end());
  if (ExtraAnimations.empty()) world.Remove<RAnimations>(entity);
}
