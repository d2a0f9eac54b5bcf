#pragma once
// The colour of skeletons, slots and attachments: four floats from 0 to 1.

namespace spine {

struct Color {
  float r = 1, g = 1, b = 1, a = 1;

  Color() = default;
  Color(float red, float green, float blue, float alpha) : r(red), g(green), b(blue), a(alpha) {}
  Color& set(float red, float green, float blue, float alpha) {
    r = red;
    g = green;
    b = blue;
    a = alpha;
    return *this;
  }
  Color& set(const Color& other) { return *this = other; }
  bool operator==(const Color&) const = default;
};

}  // namespace spine
