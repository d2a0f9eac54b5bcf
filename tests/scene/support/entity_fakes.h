/*
 * Every fake appends formatted lines to a vector the test supplies, so fakes given the same vector
 * show the order of calls between them. Matrices are reduced to where they send the origin, and
 * tints to hex. The animation's queries write nothing and answer from public fields the test can
 * set. The vector must outlive the fakes, which keep only a raw pointer to it.
 */
#pragma once
// Drawables for tests of the entity passes: each records what it was asked
// to do as a line in a shared log.
#include <cstdio>
#include <string>
#include <vector>

#include "scene/entities/entity_drawables.h"

namespace entitytest {

// Pads to six digits; the unsigned cast prints a negative as its bit pattern, so 0x5060 gives
// "005060" and -1 gives "ffffffff".
inline std::string Hex(int32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "%06x", static_cast<unsigned>(v));
  return text;
}

// "x,y" of a point through a matrix.
inline std::string Through(const TMatrix3& m, float x, float y) {
  const TVector3 p = TMatrix3::Transform(m, TVector3(x, y, 1.0f));
  char text[48];
  // Adding 0.0f turns negative zero into zero, which %g would otherwise print as "-0".
  std::snprintf(text, sizeof text, "%g,%g", static_cast<double>(p.x + 0.0f), static_cast<double>(p.y + 0.0f));
  return text;
}

class FakeAnimation : public TDrawableAnimation {
 public:
  FakeAnimation(std::vector<std::string>* log, std::string name) : log_(log), name_(std::move(name)) {}
  // With tint 0x405060, alpha 0.5 and direction 3 under an identity matrix, name "a" logs
  // "animation a 405060 a0.50 d3 at 0,0".
  void Draw(const TMatrix3& matrix, float alpha, int32_t tint, int32_t direction, TShader*) override {
    char text[64];
    std::snprintf(text, sizeof text, " a%.2f d%d", static_cast<double>(alpha), direction);
    log_->push_back("animation " + name_ + " " + Hex(tint) + text + " at " + Through(matrix, 0, 0));
  }
  void SetPosition(const TPoint& p) override {
    position = p;
    log_->push_back("position " + name_ + " " + std::to_string(p.x) + "," + std::to_string(p.y));
  }
  // Reports the field that SetPosition updates; without a picture both outputs stay untouched.
  bool GetCurrentPicture(TPoint& p, TPoint& s) const override {
    if (!hasPicture) return false;
    p = position;
    s = size;
    return true;
  }
  int32_t GetSizePercent() const override { return percent; }
  // A frame at 10,20 gives a rectangle built from 11,21,2,2, so the result shows which frame was
  // passed.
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
