#pragma once
// The game runtime's answers to what scenes, objects, items and buttons ask
// of it (scene/entities/runtime_services.h): the running animations, the
// running actions, the runtime characters and the live texts. The game
// control installs it at start-up.
#include "scene/entities/runtime_services.h"

class TRuntimeSceneServices : public TSceneRuntimeServices {
 public:
  void ReleaseAnimationOwner(TDrawableAnimation* animation, TEntity entity) override;
  int32_t GetCharacterDirection(TEntity entity) override;
  void UpdateAnimationPlacement(TEntity entity) override;
  void AddAction(const TKesObjRef& action) override;

  TDrawableAnimation* AddAnimation(const TKesObjRef& animation, TEntity entity, bool reversed, int32_t size,
                                   int32_t startFrame) override;
  // Null for a pointer that is not a running animation.
  TKestraluneObject* GetAnimationObject(TDrawableAnimation* animation) override;
  // A model animation asks its model; any other without a picture, or with
  // an empty one, counts as opaque; otherwise the picture's click mask
  // decides.
  bool IsAnimationOpaqueAt(TDrawableAnimation* animation, const TPoint& point) override;
  void AttachRunningAnimations(TEntity entity) override;
  void UpdateAnimations(int32_t milliseconds) override;
  void SuspendAnimationsForMenu() override;
  void ResumeAnimationsAfterMenu() override;

  // The new action's first parts run before the call returns.
  void StartAction(const TKesObjRef& action) override;
  void SuspendActionsForMenu() override;
  void ContinueActionsAfterMenu() override;

  // Every runtime character alive. A pointer that is not one of them gets
  // null or no entity, and the calls on it do nothing.
  void GetCharacters(std::vector<TGCharacter*>& out) override;
  TKestraluneObject* GetCharacterObject(TGCharacter* character) override;
  TEntity GetCharacterEntity(TGCharacter* character) override;
  void EnterScene(TGCharacter* character) override;
  void LeaveScene(TGCharacter* character) override;
  void StopWalking(TGCharacter* character) override;
  void PlaceCharacter(TGCharacter* character, const TKesObjRef& scene, const TPoint& position,
                      int32_t direction) override;
  void SwitchWaySystem(TGCharacter* character) override;
  TGCharacter* FindCharacter(const TKesObjRef& character) override;

  // Every live text: the game control's current, background and object
  // texts alike.
  void SuspendTexts() override;
  void ResumeTexts() override;
  void ResumeTalkingInScene(const TKesObjRef& scene) override;
};

// The one instance, installed as the scene runtime services (or the subclass
// the game control passes).
void InstallRuntimeSceneServices(TRuntimeSceneServices* services = nullptr);
// Restores the logging stand-in.
void UninstallRuntimeSceneServices();
