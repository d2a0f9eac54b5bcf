#pragma once
// Drawables for tests of the entity passes: each records what it was asked
// to do as a line in a shared log.
#include <cstdio>
#include <string>
#include <vector>

#include "scene/entities/entity_drawables.h"

namespace entitytest {

inline std::string Hex(int32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "%06x", static_cast<unsigned>(v));
  return text;
}

// "x,y" of a point through a matrix.
inline std::string Through(const TMatrix3& m, float x, float y) {
  const TVector3 p = TMatrix3::Transform(m, TVector3(x, y, 1.0f));
  char text[48];
  std::snprintf(text, sizeof text, "%g,%g", static_cast<double>(p.x + 0.0f), static_cast<double>(p.y + 0.0f));
  return text;
}

class FakePicture : public TDrawablePicture {
 public:
  FakePicture(std::vector<std::string>* log, std::string name, TPoint position = TPoint(0, 0), int32_t w = 10,
              int32_t h = 10)
      : log_(log), name_(std::move(name)), position_(position), width_(w), height_(h) {}
  void Draw(const TMatrix3& matrix, float alpha, int32_t tint, float scale, TShader* shader) override {
    char text[64];
    std::snprintf(text, sizeof text, " a%.2f s%.1f", static_cast<double>(alpha), static_cast<double>(scale));
    log_->push_back("picture " + name_ + " " + Hex(tint) + text + " at " + Through(matrix, 0, 0) +
                    (shader ? " shader" : ""));
  }
  bool IsEmpty() const override { return false; }
  TPoint GetPosition() const override { return position_; }
  int32_t GetWidth() const override { return width_; }
  int32_t GetHeight() const override { return height_; }

 private:
  std::vector<std::string>* log_;
  std::string name_;
  TPoint position_;
  int32_t width_, height_;
};

class FakeAnimation : public TDrawableAnimation {
 public:
  FakeAnimation(std::vector<std::string>* log, std::string name) : log_(log), name_(std::move(name)) {}
  void Draw(const TMatrix3& matrix, float alpha, int32_t tint, int32_t direction, TShader*) override {
    char text[64];
    std::snprintf(text, sizeof text, " a%.2f d%d", static_cast<double>(alpha), direction);
    log_->push_back("animation " + name_ + " " + Hex(tint) + text + " at " + Through(matrix, 0, 0));
  }
  void SetPosition(const TPoint& p) override {
    position = p;
    log_->push_back("position " + name_ + " " + std::to_string(p.x) + "," + std::to_string(p.y));
  }
  bool GetCurrentPicture(TPoint& p, TPoint& s) const override {
    if (!hasPicture) return false;
    p = position;
    s = size;
    return true;
  }
  int32_t GetSizePercent() const override { return percent; }
  bool GetModelScreenRect(const TRect& frame, TRect& out) const override {
    if (!model) return false;
    out = TRect(frame.x + 1, frame.y + 1, 2, 2);
    return true;
  }
  bool GetSkeletonBounds(TRect& out) const override {
    if (!skeleton) return false;
    out = TRect(-5, -6, 7, 8);
    return true;
  }

  TPoint position{0, 0};
  TPoint size{0, 0};
  bool hasPicture = false;
  int32_t percent = 100;
  bool model = false;
  bool skeleton = false;

 private:
  std::vector<std::string>* log_;
  std::string name_;
};

class FakeText : public TDrawableText {
 public:
  FakeText(std::vector<std::string>* log, std::string name) : log_(log), name_(std::move(name)) {}
  void Update(int32_t ms) override { log_->push_back("update " + name_ + " " + std::to_string(ms)); }
  void Draw(const TMatrix3& matrix, float) override { log_->push_back("text " + name_ + " at " + Through(matrix, 0, 0)); }
  void DetachEntity(uint32_t e) override { log_->push_back("detach " + name_ + " " + std::to_string(e)); }

 private:
  std::vector<std::string>* log_;
  std::string name_;
};

class FakeScene : public TSceneDrawing {
 public:
  explicit FakeScene(std::vector<std::string>* log) : log_(log) {}
  int32_t GetLightColor(TKestraluneObject*, const TPoint& p) override {
    log_->push_back("light " + std::to_string(p.x) + "," + std::to_string(p.y));
    return light;
  }
  void DrawSavegameScreenshots() override { log_->push_back("screenshots"); }
  void DrawSavegameNames() override { log_->push_back("names"); }
  int32_t light = 0x405060;

 private:
  std::vector<std::string>* log_;
};

}  // namespace entitytest
