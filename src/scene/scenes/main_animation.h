#pragma once
// The one animation a scene object or item shows in place of its picture.
// Objects and items keep it by the same rules: it runs only while the entity
// is active, and only when it is one of the owner's listed animations.
#include "objectmodel/object_ref.h"
#include "scene/entities/entity_world.h"

class TDrawableAnimation;
class TPictureIO;

// Whether `wanted` is among the links of `listField`.
bool IsListedLink(const TKesObjRef& owner, int32_t listField, const TKesObjRef& wanted);

// Gives up the entity's share of the running animation, if it has one.
void ReleaseMainAnimation(TEntity entity, TDrawableAnimation*& main);
// Starts the owner's ObjectAnimation for the entity when ObjectAnimations
// lists it; the entity then draws it.
void StartMainAnimation(TEntity entity, const TKesObjRef& owner, TDrawableAnimation*& main);
// Takes the entity out of drawing and activity, its animation and texture
// with it.
void DeactivateAnimatedEntity(TEntity entity, TDrawableAnimation*& main, TPictureIO& picture);
