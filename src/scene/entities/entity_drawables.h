#pragma once
// What the entity passes need of the things they draw but that other parts
// of the runtime own: a drawable animation (the running animations), a
// drawable text (displayed texts), a text scroll pane and the scene that a
// root entity belongs to. The owners implement these; the components hold
// plain pointers to them. Pictures are the picture layer's own TPictureIO.
#include <cstdint>

#include "foundation/values/geometry.h"
#include "render/vector_math.h"

class TKestraluneObject;
class TShader;

// Colours handed to Draw are 0x00BBGGRR: byte 0 is red.
class TDrawableAnimation {
 public:
  virtual ~TDrawableAnimation() = default;
  // Direction -1 leaves the animation's own.
  virtual void Draw(const TMatrix3& matrix, float alpha, int32_t tint, int32_t direction, TShader* shader) = 0;
  // Moves the animation keeping its size (snoop animations).
  virtual void SetPosition(const TPoint& position) = 0;
  // The current frame's position and its picture's size; false without a
  // current picture.
  virtual bool GetCurrentPicture(TPoint& position, TPoint& size) const = 0;
  // The animation's size percent (`AnimationSize`).
  virtual int32_t GetSizePercent() const = 0;
  // A 3D model animation: the screen rectangle its model covers inside
  // `frame`. False for other kinds.
  virtual bool GetModelScreenRect(const TRect& frame, TRect& out) const = 0;
  // A skeletal animation with a skeleton: its bounds. False otherwise.
  virtual bool GetSkeletonBounds(TRect& out) const = 0;
};

class TDrawableText {
 public:
  virtual ~TDrawableText() = default;
  virtual void Update(int32_t milliseconds) = 0;
  virtual void Draw(const TMatrix3& matrix, float alpha) = 0;
  // The text forgets `entity` when it is the one it is attached to.
  virtual void DetachEntity(uint32_t entity) = 0;
};

// scene/interfaces/text_scroll_pane.h
class TextScrollPane;

// The scene as the draw pass of its root entity sees it.
class TSceneDrawing {
 public:
  virtual ~TSceneDrawing() = default;
  // The light-map colour (0x00BBGGRR) for `object` standing at `position`.
  virtual int32_t GetLightColor(TKestraluneObject* object, const TPoint& position) = 0;
  // Over the background, under the children.
  virtual void DrawSavegameScreenshots() = 0;
  // After the last child.
  virtual void DrawSavegameNames() = 0;
};
