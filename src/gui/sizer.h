#pragma once
// What a container asks of its layout: measure the children into a
// preferred size, place them in the owner's rectangle, show itself for
// debugging.
class Container;

class Sizer {
 public:
  Sizer() = default;
  Sizer(const Sizer&) = delete;
  Sizer& operator=(const Sizer&) = delete;
  virtual ~Sizer() = default;

  virtual void Measure() = 0;
  virtual void Place() = 0;
  virtual void DebugPaint() = 0;

  void SetOwner(Container* owner) { owner_ = owner; }
  Container* GetOwner() const { return owner_; }
  float GetPreferredWidth() const { return preferredWidth_; }
  float GetPreferredHeight() const { return preferredHeight_; }

 protected:
  Container* owner_ = nullptr;
  float preferredWidth_ = 10000;
  float preferredHeight_ = 10000;
};
