#pragma once
// What the scene runtime asks of the game runtime above it (animations,
// actions, characters, texts). The runtime installs its implementation at
// start-up; until then every call logs one error (once per kind) and does
// nothing. The later entries have bodies of that kind, so an implementation
// overrides what it offers.
#include <cstdint>
#include <vector>

#include "foundation/values/geometry.h"
#include "objectmodel/object_ref.h"
#include "scene/entities/entity_world.h"

class TDrawableAnimation;
class TGCharacter;
class TKestraluneObject;

// Logs "Scene runtime: no game runtime installed for <what>" once per text.
void ReportMissingRuntimeService(const char* what);

class TSceneRuntimeServices {
 public:
  virtual ~TSceneRuntimeServices() = default;
  // Releases `entity` as an owner of the animation, which stops when no
  // owner is left.
  virtual void ReleaseAnimationOwner(TDrawableAnimation* animation, TEntity entity) = 0;
  // The current direction of the character that owns `entity`.
  virtual int32_t GetCharacterDirection(TEntity entity) = 0;
  // Places the character's current animation at its position with its size.
  virtual void UpdateAnimationPlacement(TEntity entity) = 0;
  // Starts the action (the running actions keep one run per action); used
  // for the end and frame actions of animations.
  virtual void AddAction(const TKesObjRef& action) {
    (void)action;
    ReportMissingRuntimeService("AddAction");
  }

  // ---- animations
  // Starts (or joins) the running animation of `animation` for `entity`;
  // null when none runs. Size in percent; start frame -1 for none.
  virtual TDrawableAnimation* AddAnimation(const TKesObjRef& animation, TEntity entity, bool reversed, int32_t size,
                                           int32_t startFrame) {
    (void)animation, (void)entity, (void)reversed, (void)size, (void)startFrame;
    ReportMissingRuntimeService("AddAnimation");
    return nullptr;
  }
  // The `Animations` object a running animation plays; null when unknown.
  virtual TKestraluneObject* GetAnimationObject(TDrawableAnimation* animation) {
    (void)animation;
    ReportMissingRuntimeService("GetAnimationObject");
    return nullptr;
  }
  // Whether the animation's current picture (or model) is opaque at a
  // point relative to its frame, in unscaled picture pixels.
  virtual bool IsAnimationOpaqueAt(TDrawableAnimation* animation, const TPoint& point) {
    (void)animation, (void)point;
    ReportMissingRuntimeService("IsAnimationOpaqueAt");
    return false;
  }
  // Hands the animations already running for the entity's object to it.
  virtual void AttachRunningAnimations(TEntity entity) {
    (void)entity;
    ReportMissingRuntimeService("AttachRunningAnimations");
  }
  virtual void UpdateAnimations(int32_t milliseconds) {
    (void)milliseconds;
    ReportMissingRuntimeService("UpdateAnimations");
  }
  virtual void SuspendAnimationsForMenu() { ReportMissingRuntimeService("SuspendAnimationsForMenu"); }
  virtual void ResumeAnimationsAfterMenu() { ReportMissingRuntimeService("ResumeAnimationsAfterMenu"); }

  // ---- actions
  // AddAction, and when it gives a running action, its parts run at once.
  virtual void StartAction(const TKesObjRef& action) {
    (void)action;
    ReportMissingRuntimeService("StartAction");
  }
  virtual void SuspendActionsForMenu() { ReportMissingRuntimeService("SuspendActionsForMenu"); }
  virtual void ContinueActionsAfterMenu() { ReportMissingRuntimeService("ContinueActionsAfterMenu"); }

  // ---- texts
  virtual void SuspendTexts() { ReportMissingRuntimeService("SuspendTexts"); }
  virtual void ResumeTexts() { ReportMissingRuntimeService("ResumeTexts"); }
  virtual void ResumeTalkingInScene(const TKesObjRef& scene) {
    (void)scene;
    ReportMissingRuntimeService("ResumeTalkingInScene");
  }

  // ---- characters
  // Every runtime character of the game control.
  virtual void GetCharacters(std::vector<TGCharacter*>& out) {
    out.clear();
    ReportMissingRuntimeService("GetCharacters");
  }
  virtual TKestraluneObject* GetCharacterObject(TGCharacter* character) {
    (void)character;
    ReportMissingRuntimeService("GetCharacterObject");
    return nullptr;
  }
  virtual TEntity GetCharacterEntity(TGCharacter* character) {
    (void)character;
    ReportMissingRuntimeService("GetCharacterEntity");
    return kNoEntity;
  }
  // The character came onto the shown scene: scale, way system and the
  // background height it uses.
  virtual void EnterScene(TGCharacter* character) {
    (void)character;
    ReportMissingRuntimeService("EnterScene");
  }
  virtual void LeaveScene(TGCharacter* character) {
    (void)character;
    ReportMissingRuntimeService("LeaveScene");
  }
  // Stops the character's walk when it walks.
  virtual void StopWalking(TGCharacter* character) {
    (void)character;
    ReportMissingRuntimeService("StopWalking");
  }
  // Puts the character on `scene` at the position and direction.
  virtual void PlaceCharacter(TGCharacter* character, const TKesObjRef& scene, const TPoint& position,
                              int32_t direction) {
    (void)character, (void)scene, (void)position, (void)direction;
    ReportMissingRuntimeService("PlaceCharacter");
  }
  virtual void SwitchWaySystem(TGCharacter* character) {
    (void)character;
    ReportMissingRuntimeService("SwitchWaySystem");
  }
  // The runtime character of a `Characters` object; null when none.
  virtual TGCharacter* FindCharacter(const TKesObjRef& character) {
    (void)character;
    ReportMissingRuntimeService("FindCharacter");
    return nullptr;
  }
};

// The installed services, or the logging stand-in.
TSceneRuntimeServices& GetSceneRuntimeServices();
// Null restores the stand-in.
void SetSceneRuntimeServices(TSceneRuntimeServices* services);
