#pragma once
// Faces of the skin document: fills, gradients and lines, or a region of a
// skin picture drawn whole, at a point or as a nine-slice.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gui/gui_rect.h"

class TPictureIO;

class SkinFace {
 public:
  virtual ~SkinFace() = default;
  virtual void DrawAt(float x, float y) = 0;
  virtual void Draw(const GuiRect& rect) = 0;
  // The face's representative colour; -1 when it has none.
  virtual int32_t GetColor() const = 0;

  std::string name;
};

class SkinFaceGradient : public SkinFace {
 public:
  void DrawAt(float, float) override {}
  void Draw(const GuiRect& rect) override;
  int32_t GetColor() const override;

  int32_t solidColour = 0;
  std::vector<int32_t> gradientColours;
  int32_t outlineColour = 0;
  int32_t topLineColour = 0;
  int32_t bottomLineColour = 0;
  bool gradient = false;
  bool solid = false;
  bool outline = false;
  bool topLine = false;
  bool bottomLine = false;
};

class SkinFaceSprite : public SkinFace {
 public:
  SkinFaceSprite();
  ~SkinFaceSprite() override;
  void DrawAt(float x, float y) override;
  void Draw(const GuiRect& rect) override;
  int32_t GetColor() const override { return -1; }

  int32_t tint = 0xFFFFFF;
  GuiRect sprite;
  GuiRect inner;  // relative to the sprite's origin; all 0: none
  std::string sourcePath;
  std::unique_ptr<TPictureIO> picture;

 private:
  bool EnsurePicture();
};
