/*
 * Keeps three things in step: the caller's animation pointer, the entity's RAnimation component
 * and the share held at the runtime services. The pointer belongs to the caller and is passed by
 * reference, so a release can null it.
 */
#include "scene/scenes/main_animation.h"

#include "pictures/picture_io.h"
#include "scene/entities/entity_components.h"
#include "scene/entities/entity_systems.h"
#include "scene/entities/runtime_services.h"
#include "schema/game_ids.h"

using namespace schema::id;

bool IsListedLink(const TKesObjRef& owner, int32_t listField, const TKesObjRef& wanted) {
  TKesObjRefList list;
  owner.GetLinks(listField, list, false);
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i].Equals(wanted)) return true;
  }
  return false;
}

void ReleaseMainAnimation(TEntity entity, TDrawableAnimation*& main) {
  if (TDrawableAnimation* old = main) {
    // Nulled before the release call, so code reached from there no longer finds the old animation
    // through the caller's pointer.
    main = nullptr;
    GetSceneRuntimeServices().ReleaseAnimationOwner(old, entity);
  }
}

void StartMainAnimation(TEntity entity, const TKesObjRef& owner, TDrawableAnimation*& main) {
  TKesObjRef animation = owner.GetLink(ObjectAnimation);
  if (!animation || !IsListedLink(owner, ObjectAnimations, animation)) return;
  TEntityWorld& world = GetEntityWorld();
  world.GetOrEmplace<ERenderable>(entity);
  main = GetSceneRuntimeServices().AddAnimation(animation, entity, false, 100, -1);
  if (main) {
    world.EmplaceOrReplace<RAnimation>(entity, RAnimation{main});
  } else {
    world.Remove<RAnimation>(entity);
  }
}

void DeactivateAnimatedEntity(TEntity entity, TDrawableAnimation*& main, TPictureIO& picture) {
  TEntityWorld& world = GetEntityWorld();
  world.Remove<ERenderable>(entity);
  world.Remove<EActive>(entity);
  // The component holds the same raw pointer, so it goes before the animation is released.
  world.Remove<RAnimation>(entity);
  ReleaseMainAnimation(entity, main);
  picture.ReleaseTexture();
}
