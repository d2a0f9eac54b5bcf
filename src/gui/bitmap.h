#pragma once
// Picture widgets: a clickable picture with a disabled look, and a small list
// of icons drawn by index.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui/component.h"
#include "gui/skin_model.h"
#include "gui/tooltip.h"

class TPictureIO;
class TShader;

class Bitmap : public CssSkinnedObject, public Component, public TooltipHolder {
 public:
  using ClickCallback = std::function<void(Bitmap*)>;
  Bitmap();
  Bitmap(const std::string& normalPath, const std::string& disabledPath);
  ~Bitmap() override;

  bool HandleEvent(Event* event) override;
  void Paint() override;
  void Measure() override;

  // Loads or reloads both pictures at the UI scale.
  void SetPictures(const std::string& normalPath, const std::string& disabledPath);
  void SetDown(bool down) { down_ = down; }
  float GetPictureWidth() const { return pictureRect_.width; }
  float GetPictureHeight() const { return pictureRect_.height; }
  void AddClickHandler(ClickCallback callback) { clicks_.push_back(std::move(callback)); }
  bool IsShownHovered() const { return hovered_; }

  // What a painting draws: the picture, through the grey-scale shader or
  // not, at this opacity; no picture when nothing is drawn.
  struct Look {
    TPictureIO* picture = nullptr;
    bool grey = false;
    float alpha = 0;
  };
  Look ChooseLook() const;

 private:
  void SizeFromPicture();

  std::vector<ClickCallback> clicks_;
  std::string normalPath_, disabledPath_;
  GuiRect pictureRect_;
  std::unique_ptr<TPictureIO> normal_, disabled_;
  bool normalLoaded_ = false, disabledLoaded_ = false;
  bool hovered_ = false;
  bool down_ = false;
};

class ImageList {
 public:
  ImageList();
  ~ImageList();
  ImageList(const ImageList&) = delete;
  ImageList& operator=(const ImageList&) = delete;

  void Add(const std::string& path);
  // A square as wide as the picture at the UI scale; nothing for a bad index.
  void Draw(int32_t index, float x, float y);
  size_t GetCount() const { return pictures_.size(); }

 private:
  std::vector<std::unique_ptr<TPictureIO>> pictures_;
};

// The shared grey-scale shader of disabled pictures; null without a device.
TShader* GreyscaleShader();
