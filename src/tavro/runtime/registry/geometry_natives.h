#pragma once
// The natives of the geometry and drawing values (vectors, matrices,
// points, rectangles, colours) and their member arrays in record order.
#include <cstdint>
#include <string>

#include "render/vector_math.h"
#include "tavro/runtime/registry/basic_natives.h"

BasicMembers Vec2Members();
BasicMembers Vec3Members();
BasicMembers Vec4Members();
BasicMembers Mat3Members();
BasicMembers Mat4Members();
BasicMembers PointMembers();
BasicMembers RectMembers();
BasicMembers ColorMembers();
BasicMembers PathMembers();
BasicMembers SpriteMembers();
BasicMembers TextMembers();

struct TLanguageText;

namespace geometry_natives {

template <int N>
struct Vec {
  float c[N] = {};
};
using Vec2 = Vec<2>;
using Vec3 = Vec<3>;
using Vec4 = Vec<4>;
struct Mat3 {
  float m[9] = {};
};
// Column-major like TMatrix4, whose operations it uses; note that a
// default TMatrix4 is the identity, a script's mat4 starts at zero.
using Mat4 = TMatrix4;
struct Color {
  float r = 0, g = 0, b = 0, a = 0;
};

Vec4 Mat4MulVec(const Mat4& m, const Vec4& v);
Mat4 Mat4Mul(const Mat4& a, const Mat4& b);
Mat4 Mat4Div(const Mat4& a, const Mat4& b);
Mat4 Mat4Translate(float x, float y, float z);
Color ColorFromInt(int32_t packed);
int32_t ColorToInt(const Color& c);
Color ColorFromHsv(float h, float s, float v, float a);
Color ColorToHsv(const Color& c);
Color ColorInterpolate(const Color& a, const Color& b, float f);
// The text form of a language text.
std::string TextToString(const TLanguageText& t);

}  // namespace geometry_natives
