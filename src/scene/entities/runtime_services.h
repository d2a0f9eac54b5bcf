#pragma once
// What the scene runtime asks of the game runtime above it (animations,
// actions, characters). The runtime installs its implementation at start-up;
// until then every call logs one error (once per kind) and does nothing.
#include <cstdint>

#include "foundation/values/geometry.h"
#include "scene/entities/entity_world.h"

class TDrawableAnimation;
class TKesObjRef;
class TKestraluneObject;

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
  virtual void AddAction(const TKesObjRef& action) = 0;
};

// The installed services, or the logging stand-in.
TSceneRuntimeServices& GetSceneRuntimeServices();
// Null restores the stand-in.
void SetSceneRuntimeServices(TSceneRuntimeServices* services);
