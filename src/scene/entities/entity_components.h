/*
 * Declares the plain records and empty tags that the entity passes look up by type, so what an
 * entity has decides what happens to it. RenderEntities walks ERenderable, for instance, and draws
 * through whichever of RAnimation, RSprite, RText and the like it finds. RTransforms holds the
 * local placement from which the update computes a child's RTransform. The list at the end gives
 * each component type its text name, pointer types included.
 */
#pragma once
// Every component that can hang on an entity. Logic components are E plus a
// noun, drawing components R plus a noun; pointer components point back to
// the runtime object or data object of the entity and own nothing.
#include <cstdint>
#include <vector>

#include "foundation/values/geometry.h"
#include "render/vector_math.h"
#include "scene/entities/entity_drawables.h"
#include "scene/entities/entity_world.h"

class b2Body;
class ParticleSystem;
class TMovie;
class TPolygonList;
class TButton;
class TGCharacter;
class TGScene;
class TGWaySystem;
class TObject;
class TPictureIO;
class TShader;
class TKestraluneObject;

// Texts, particles and drawing skip an entity without this tag, while its transform is still
// computed.
struct EActive {};
struct ECharacterOnScene {};
struct EInteractWithAnimation {};
struct EInteractable {};
struct EPlaceholder {};
// The order of this tag's pool is the draw order.
struct ERenderable {};
struct RLightmapAffected {};

struct EInteractionArea {
  TPolygonList* polygons = nullptr;  // owned; freed by the destroy callback
  // Computed anew by SetInteractionArea from the polygons.
  TRect bounds;
};

struct ESnoopField {
  int32_t animationField = -1;
  int32_t positionField = -1;
};

// Scene point used to look up the way system's scale and the light colour; the passes take (0, 0)
// without it.
struct EWalkPosition {
  int32_t x = 0;
  int32_t y = 0;
};

// Metres and radians: the interpolated pose and the one before the last
// fixed step.
struct EPhysicsBody {
  b2Body* body = nullptr;
  float x = 0;
  float y = 0;
  float previousX = 0;
  float previousY = 0;
  float angle = 0;
  float previousAngle = 0;
};

// Receives a fade's alpha as a whole percent: 0.875 is stored as 87.
struct RAlphaField {
  int32_t fieldId = -1;
};

struct RAnimation {
  TDrawableAnimation* animation = nullptr;
};

// Points at a vector owned elsewhere, which must outlive the component.
struct RAnimations {
  const std::vector<TDrawableAnimation*>* animations = nullptr;
};

// Read from the root alone, for the tint of the root and its children.
struct RBrightness {
  float brightness = 1.0f;
};

struct RColor {
  float red = 1.0f;
  float green = 1.0f;
  float blue = 1.0f;
  float alpha = 1.0f;
};

struct RMovie {
  TMovie* movie = nullptr;  // owned; closed and freed by the destroy callback
  float x = 0;
  float y = 0;
  float scale = 1.0f;
};

struct RParticles {
  ParticleSystem* system = nullptr;  // owned; freed by the destroy callback
};

// Lua registry reference; -1 when there is none.
struct RParticlesLuaIndex {
  int32_t reference = -1;
};

// Each update clamps the scroll to the part of the picture that lies beyond the screen.
struct RSceneScroll {
  float scrollX = 0;
  float scrollY = 0;
  int32_t screenWidth = 0;
  int32_t screenHeight = 0;
  TRect area;
  int32_t pictureWidth = 0;
  int32_t pictureHeight = 0;
  uint8_t scrollOnEdges = 0;
};

// Multiplies the parent's translation: at 0.5 the entity scrolls half as far, at 0 it stays put.
struct RScrollFactor {
  float x = 1.0f;
  float y = 1.0f;
};

struct RSnoop {
  float alpha = 1.0f;
  int32_t x = 0;
  int32_t y = 0;
  TDrawableAnimation* animation = nullptr;
};

struct RSprite {
  TPictureIO* picture = nullptr;
};

struct RText {
  TDrawableText* text = nullptr;
};

// A running fade. SetEntityAlpha stores positive durations only, so the division by duration is
// defined.
struct RToDestAlpha {
  float from = 0;
  float to = 0;
  int32_t duration = 0;
  int32_t elapsed = 0;
};

// Whoever writes matrix must write inverse too; both are stored so that readers need not invert.
struct RTransform {
  TMatrix3 matrix;
  TMatrix3 inverse;
};

// Relative to the parent; a rotation-centre coordinate of -1 is computed
// from the picture.
struct RTransforms {
  float offsetX = 0;
  float offsetY = 0;
  float scaleX = 1.0f;
  float scaleY = 1.0f;
  float rotation = 0;
  int32_t centreX = -1;
  int32_t centreY = -1;
};

KES_COMPONENT_NAME(EActive, "struct EActive");
KES_COMPONENT_NAME(ECharacterOnScene, "struct ECharacterOnScene");
KES_COMPONENT_NAME(EInteractWithAnimation, "struct EInteractWithAnimation");
KES_COMPONENT_NAME(EInteractable, "struct EInteractable");
KES_COMPONENT_NAME(EInteractionArea, "struct EInteractionArea");
KES_COMPONENT_NAME(EPlaceholder, "struct EPlaceholder");
KES_COMPONENT_NAME(ERenderable, "struct ERenderable");
KES_COMPONENT_NAME(ESnoopField, "struct ESnoopField");
KES_COMPONENT_NAME(EWalkPosition, "struct EWalkPosition");
KES_COMPONENT_NAME(EPhysicsBody, "struct EPhysicsBody");
KES_COMPONENT_NAME(RAlphaField, "struct RAlphaField");
KES_COMPONENT_NAME(RAnimation, "struct RAnimation");
KES_COMPONENT_NAME(RAnimations, "struct RAnimations");
KES_COMPONENT_NAME(RBrightness, "struct RBrightness");
KES_COMPONENT_NAME(RColor, "struct RColor");
KES_COMPONENT_NAME(RLightmapAffected, "struct RLightmapAffected");
KES_COMPONENT_NAME(RMovie, "struct RMovie");
KES_COMPONENT_NAME(RParticles, "struct RParticles");
KES_COMPONENT_NAME(RParticlesLuaIndex, "struct RParticlesLuaIndex");
KES_COMPONENT_NAME(RSceneScroll, "struct RSceneScroll");
KES_COMPONENT_NAME(RScrollFactor, "struct RScrollFactor");
KES_COMPONENT_NAME(RSnoop, "struct RSnoop");
KES_COMPONENT_NAME(RSprite, "struct RSprite");
KES_COMPONENT_NAME(RText, "struct RText");
KES_COMPONENT_NAME(RToDestAlpha, "struct RToDestAlpha");
KES_COMPONENT_NAME(RTransform, "struct RTransform");
KES_COMPONENT_NAME(RTransforms, "struct RTransforms");
KES_COMPONENT_NAME(TButton*, "class TButton *");
KES_COMPONENT_NAME(TGCharacter*, "class TGCharacter *");
KES_COMPONENT_NAME(TGScene*, "class TGScene *");
KES_COMPONENT_NAME(TSceneDrawing*, "class TSceneDrawing *");
KES_COMPONENT_NAME(TGWaySystem*, "class TGWaySystem *");
KES_COMPONENT_NAME(TObject*, "class TObject *");
KES_COMPONENT_NAME(TShader*, "class TShader *");
KES_COMPONENT_NAME(TKestraluneObject*, "class TKestraluneObject *");
KES_COMPONENT_NAME(TextScrollPane*, "class TextScrollPane *");
