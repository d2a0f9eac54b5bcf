/*
 * Implements the script-visible value types for vectors, matrices, points, rectangles, colours,
 * paths, sprites and language texts, and builds the member records that bind them. Each record
 * joins a script name and type codes to a native entry, so a function's parameters and its record
 * have to change together. Small values are returned by value, while rectangles, paths, sprites
 * and texts are constructed in storage the caller passes in. Each Members function fills its table
 * on the first call and returns the same records afterwards. Matrices are stored column by column,
 * with a Mat4's translation in elements 12 to 14.
 */
#include "tavro/runtime/registry/geometry_natives.h"

#include <cmath>
#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

#include "foundation/io/file_name.h"
#include "foundation/io/paths.h"
#include "foundation/values/geometry.h"
#include "foundation/values/sprite.h"
#include "objectmodel/field_value.h"
#include "render/vector_math.h"
#include "tavro/compiler/runtime_hooks.h"
#include "tavro/runtime/registry/record_builder.h"

using namespace record_builder;

namespace geometry_natives {

namespace {

// Scripts see Vec4 while the matrix-by-vector record binds a TMatrix4 function directly, so the
// two vector types have to agree in size.
static_assert(sizeof(Vec4) == sizeof(TVector4));

// The general inverse: the adjugate over the determinant, with no test for
// a singular matrix.
Mat4 Inverse(const Mat4& in) {
  const float* m = in.m;
  float inv[16];
  inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
           m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
  inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
           m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
  inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
           m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
  inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
            m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
  inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
           m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
  inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
           m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
  inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
           m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
  inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
            m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
  inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
           m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
  inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
           m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
  inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
            m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
  inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
            m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
  inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
           m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
  inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
           m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
  inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
            m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
  inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
            m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
  // Reuses four of the cofactors just computed. For a diagonal of 2, 2, 2, 1, inv[0] is 4 and det
  // is 2 * 4 = 8, so out.m[0] becomes 0.5. A zero determinant makes scale infinite, and the result
  // then holds infinities or NaNs.
  const float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
  const float scale = 1.0f / det;
  Mat4 out;
  for (int i = 0; i < 16; ++i) out.m[i] = inv[i] * scale;
  return out;
}

// Floor rounds downward, so negative input wraps into the same range: -0.25 gives 0.75.
// ColorFromHsv relies on this to accept hues outside one turn.
float Fraction(float x) { return x - std::floor(x); }

}  // namespace

// Copies component by component between the script's vector and the engine's. The script operator
// does not come through here; its record in Mat4Members binds TransformTo.
Vec4 Mat4MulVec(const Mat4& m, const Vec4& v) {
  const TVector4 in{v.c[0], v.c[1], v.c[2], v.c[3]};
  const TVector4 r = TMatrix4::Transform(m, in);
  return Vec4{{r.x, r.y, r.z, r.w}};
}
// a * b: the landed Multiply takes the transform applied first.
Mat4 Mat4Mul(const Mat4& a, const Mat4& b) { return Multiply(b, a); }
// Multiplies by the inverse on the right, so (a / b) * b gives a back, apart from rounding, when b
// is invertible.
Mat4 Mat4Div(const Mat4& a, const Mat4& b) { return Mat4Mul(a, Inverse(b)); }
Mat4 Mat4Translate(float x, float y, float z) {
  TMatrix4 t;
  t.SetIdentity();
  // Computes the fourth column as the matrix applied to (x, y, z, 1). Each row reads only its own
  // old element 12 + r, so updating in place is sound. From the identity this leaves x, y, z, 1 in
  // elements 12 to 15.
  for (int r = 0; r < 4; ++r) t.m[12 + r] = t.m[r] * x + t.m[4 + r] * y + t.m[8 + r] * z + t.m[12 + r];
  return t;
}

// Red is the lowest byte and alpha the highest: 0xFF0000FF gives red 1, green 0, blue 0, alpha 1.
Color ColorFromInt(int32_t packed) {
  const uint32_t v = static_cast<uint32_t>(packed);
  auto byte = [&](int k) { return static_cast<float>((v >> (8 * k)) & 0xFF) / 255.0f; };
  return {byte(0), byte(1), byte(2), byte(3)};
}
int32_t ColorToInt(const Color& c) {
  // The mask keeps the low byte and does not clamp, so components outside 0 to 1 wrap: 2.0 scales
  // to 510 and is stored as 254. The bytes are unsigned so that shifting alpha by 24 cannot
  // overflow a signed int.
  auto byte = [](float f) { return static_cast<uint32_t>(FloatToInt32(f * 255.0f)) & 0xFF; };
  return static_cast<int32_t>(byte(c.r) | byte(c.g) << 8 | byte(c.b) << 16 | byte(c.a) << 24);
}
// Hue is counted in whole turns, so 0, 1 and 2 are all red. The three channels read the same
// trapezoid curve a third of a turn apart. For h = 0, red has p = 3 and q = 1, giving v; green and
// blue have p = 1 and q = 0, giving (1 - s) * v.
Color ColorFromHsv(float h, float s, float v, float a) {
  auto channel = [&](float k) {
    const float p = std::fabs(Fraction(h + k) * 6.0f - 3.0f);
    const float q = std::clamp(p - 1.0f, 0.0f, 1.0f);
    return (q * s + (1.0f - s)) * v;
  };
  return {channel(1.0f), channel(2.0f / 3.0f), channel(1.0f / 3.0f), a};
}
// Returns hue, saturation and value in r, g and b, with alpha passed through. The two branches
// sort the components without a full three-way comparison, carrying along the hue offset that
// belongs to the larger one.
Color ColorToHsv(const Color& c) {
  const float kx = 0.0f, ky = -1.0f / 3.0f, kz = 2.0f / 3.0f, kw = -1.0f;
  float px, py, pz, pw;
  if (c.g < c.b) {
    px = c.b, py = c.g, pz = kw, pw = kz;
  } else {
    px = c.g, py = c.b, pz = kx, pw = ky;
  }
  float qx, qy, qz, qw;
  // After this step qx is the largest component, and the smallest is qy or qw. For pure green, qx
  // = 1, qy = 0, qz = -1/3 and qw = 0, so d = 1 and the hue is 1/3.
  if (c.r < px) {
    qx = px, qy = py, qz = pw, qw = c.r;
  } else {
    qx = c.r, qy = py, qz = pz, qw = px;
  }
  const float d = qx - std::min(qw, qy);
  // Keeps both divisions finite when d or qx is zero: greys and black come out with hue 0 and
  // saturation 0 instead of NaN.
  const float e = 1e-10f;
  return {std::fabs(qz + (qw - qy) / (6.0f * d + e)), d / (qx + e), qx, c.a};
}
Color ColorInterpolate(const Color& a, const Color& b, float f) {
  // A NaN passes both tests unchanged.
  if (f > 1.0f) {
    f = 1.0f;
  } else if (f < 0.0f) {
    f = 0.0f;
  }
  // Weighting both ends, rather than adding a scaled difference, returns exactly a at f = 0 and
  // exactly b at f = 1 for finite components.
  return {a.r * (1 - f) + b.r * f, a.g * (1 - f) + b.g * f, a.b * (1 - f) + b.b * f, a.a * (1 - f) + b.a * f};
}

}  // namespace geometry_natives

namespace {

using namespace geometry_natives;

template <auto F>
NativeEntryInfo N_() {
  return NativeEntry<F>();
}

std::string G(float f) { return basic_natives::FloatToString(f); }

// ---- vectors ---------------------------------------------------------------

template <int N>
struct V {
  using T = Vec<N>;
  static T Zero() { return T{}; }
  static T Copy(const T& v) { return v; }
  static void Assign(T* a, const T& b) { *a = b; }
  static float Index(const T& v, int32_t i) {
    // One unsigned comparison covers both bounds: -1 turns into 4294967295, which is not below N.
    if (static_cast<uint32_t>(i) >= uint32_t(N)) RangeCheckFail();
    return v.c[i];
  }
  static void Newindex(T* v, int32_t i, float x) {
    if (static_cast<uint32_t>(i) >= uint32_t(N)) RangeCheckFail();
    v->c[i] = x;
  }
  // The number of components, not the geometric length: a Vec3 gives 3 whatever it holds.
  static float Len(const T&) { return float(N); }
  static float Dot(const T& a, const T& b) {
    float s = 0;
    for (int k = 0; k < N; ++k) s += a.c[k] * b.c[k];
    return s;
  }
  // Needs a vector of nonzero length. (3, 4) has Dot 25, so f = 0.2 and the result is (0.6, 0.8);
  // for a zero vector f is infinite and 0 times infinity makes the components NaN.
  static T Normalized(const T& v) {
    const float f = 1.0f / std::sqrt(Dot(v, v));
    T out = v;
    for (float& c : out.c) c *= f;
    return out;
  }
  // The operand arrives by address and is changed in place.
  static void Normalize(T& v) { v = Normalized(v); }
  // Expects n to have length 1, since nothing here divides by its length. (1, -1) reflected at (0,
  // 1) has Dot -1 and d = -2, giving (1, 1).
  static T Reflect(const T& a, const T& n) {
    const float d = 2.0f * Dot(a, n);
    T out;
    for (int k = 0; k < N; ++k) out.c[k] = a.c[k] - d * n.c[k];
    return out;
  }
  // Squares and sums in double, so a far component does not overflow: a difference of 1e20 squares
  // to 1e40, beyond what a float holds. Dot, and with it Normalized, stays in float.
  static float Distance(const T& a, const T& b) {
    double s = 0;
    for (int k = 0; k < N; ++k) s += double(a.c[k] - b.c[k]) * double(a.c[k] - b.c[k]);
    return static_cast<float>(std::sqrt(s));
  }
  template <class Op>
  static T Each(const T& a, const T& b, Op op) {
    // Collected in a separate vector, so the operands stay untouched and may be the same object.
    T out;
    for (int k = 0; k < N; ++k) out.c[k] = op(a.c[k], b.c[k]);
    return out;
  }
  // Spreads one number over the components, which lets the scalar operators reuse the vector ones:
  // (2, 3) * 2 is computed as (2, 3) * (2, 2).
  static T Scalar(float s) {
    T out;
    for (float& c : out.c) c = s;
    return out;
  }
  static T Mul(const T& a, const T& b) { return Each(a, b, [](float x, float y) { return x * y; }); }
  static T Add(const T& a, const T& b) { return Each(a, b, [](float x, float y) { return x + y; }); }
  static T Sub(const T& a, const T& b) { return Each(a, b, [](float x, float y) { return x - y; }); }
  // There is no test for zero: a zero divisor component gives an infinity or NaN in that component
  // alone.
  static T Div(const T& a, const T& b) { return Each(a, b, [](float x, float y) { return x / y; }); }
  static T MulS(const T& a, float s) { return Mul(a, Scalar(s)); }
  static T AddS(const T& a, float s) { return Add(a, Scalar(s)); }
  static T SubS(const T& a, float s) { return Sub(a, Scalar(s)); }
  static T DivS(const T& a, float s) { return Div(a, Scalar(s)); }
  // The assigning operators change their first operand through a reference, yet their records name
  // the plain vector type for it. Assign and Newindex differ: they take a pointer, and their
  // records use the ref type code.
  static void MulSA(T& a, float s) { a = MulS(a, s); }
  static void AddSA(T& a, float s) { a = AddS(a, s); }
  static void SubSA(T& a, float s) { a = SubS(a, s); }
  static void DivSA(T& a, float s) { a = DivS(a, s); }
  static void MulA(T& a, const T& b) { a = Mul(a, b); }
  static void AddA(T& a, const T& b) { a = Add(a, b); }
  static void SubA(T& a, const T& b) { a = Sub(a, b); }
  static void DivA(T& a, const T& b) { a = Div(a, b); }
  static std::string Text(const T& v) {
    std::string s = "(";
    // Separators go before the second and later components, so there is no trailing comma and no
    // space.
    for (int k = 0; k < N; ++k) s += (k > 0 ? "," : "") + G(v.c[k]);
    return s + ")";
  }
};

Vec2 Vec2Of(float x, float y) { return Vec2{{x, y}}; }
Vec3 Vec3Of(float x, float y, float z) { return Vec3{{x, y, z}}; }
Vec4 Vec4Of(float x, float y, float z, float w) { return Vec4{{x, y, z, w}}; }
// Order matters: (1, 0, 0) with (0, 1, 0) gives (0, 0, 1), and swapping the operands negates the
// result.
Vec3 Cross(const Vec3& a, const Vec3& b) {
  return Vec3{{a.c[1] * b.c[2] - a.c[2] * b.c[1], a.c[2] * b.c[0] - a.c[0] * b.c[2], a.c[0] * b.c[1] - a.c[1] * b.c[0]}};
}

// The records of one vector class; `init` is its component constructor.
template <int N>
BasicMembers VectorMembers(Members& m, int32_t self, int32_t ref, NativeEntryInfo init,
                           std::initializer_list<P> initParams) {
  using S = V<N>;
  // Init is entered twice, once without parameters for the zero vector and once with the component
  // constructor. The first parameter of Assign and NewindexInt is typed ref because those
  // functions write through a pointer.
  m.M("Init", N_<&S::Zero>(), self, {})
      .M("Init", init, self, initParams)
      .M("Clone", N_<&S::Copy>(), self, {{"i", self}})
      .M("Assign", N_<&S::Assign>(), tc::Void, {{"a", ref}, {"b", self}})
      .M("IndexInt", N_<&S::Index>(), tc::Float, {{"m", self}, {"i", tc::Int}})
      .M("NewindexInt", N_<&S::Newindex>(), tc::Void, {{"m", ref}, {"i", tc::Int}, {"v", tc::Float}})
      .M("Len", N_<&S::Len>(), tc::Float, {{"v", self}})
      .M("Normalize", N_<&S::Normalize>(), tc::Void, {{"v", self}})
      .M("Dot", N_<&S::Dot>(), tc::Float, {{"a", self}, {"b", self}});
  // Tested at compile time, because the function exists for Vec3 alone.
  if constexpr (N == 3) m.M("Cross", N_<&Cross>(), self, {{"a", self}, {"b", self}});
  // Each arithmetic name is entered twice, first with a float and then with a vector as the second
  // operand; the parameter types tell the two apart.
  m.M("Reflect", N_<&S::Reflect>(), self, {{"a", self}, {"b", self}})
      .M("Distance", N_<&S::Distance>(), tc::Float, {{"a", self}, {"b", self}})
      .T("Mul", N_<&S::MulS>(), self, {self, tc::Float})
      .T("Add", N_<&S::AddS>(), self, {self, tc::Float})
      .T("Sub", N_<&S::SubS>(), self, {self, tc::Float})
      .T("Div", N_<&S::DivS>(), self, {self, tc::Float})
      .T("MulAssign", N_<&S::MulSA>(), tc::Void, {self, tc::Float})
      .T("AddAssign", N_<&S::AddSA>(), tc::Void, {self, tc::Float})
      .T("SubAssign", N_<&S::SubSA>(), tc::Void, {self, tc::Float})
      .T("DivAssign", N_<&S::DivSA>(), tc::Void, {self, tc::Float})
      .T("Mul", N_<&S::Mul>(), self, {self, self})
      .T("Add", N_<&S::Add>(), self, {self, self})
      .T("Sub", N_<&S::Sub>(), self, {self, self})
      .T("Div", N_<&S::Div>(), self, {self, self})
      .T("MulAssign", N_<&S::MulA>(), tc::Void, {self, self})
      .T("AddAssign", N_<&S::AddA>(), tc::Void, {self, self})
      .T("SubAssign", N_<&S::SubA>(), tc::Void, {self, self})
      .T("DivAssign", N_<&S::DivA>(), tc::Void, {self, self})
      .M("ToString", N_<&S::Text>(), tc::String, {{"v", self}})
      .Get("Normalized", N_<&S::Normalized>(), self);
  static const char* const kNames[] = {"x", "y", "z", "w"};
  // The offset is the component's place in the float array, so w of a Vec4 lies at byte 12.
  // Scripts reach the same storage by name and by index.
  for (int k = 0; k < N; ++k) m.Field(kNames[k], tc::Float, 4 * k);
  return m.Done();
}

// ---- matrices ----------------------------------------------------------------

Mat3 Mat3Zero() { return Mat3{}; }
// Elements 0, 4 and 8 are the diagonal. The last is 1, so a vector's third component keeps its
// value in Mat3MulVec.
Mat3 Mat3Scale(float x, float y) {
  Mat3 m;
  m.m[0] = x;
  m.m[4] = y;
  m.m[8] = 1;
  return m;
}
// Element 3 * column + row, as in Mat4. A 2D point passed as (x, y, 1) therefore picks up elements
// 6 and 7 as its translation.
Vec3 Mat3MulVec(const Mat3& m, const Vec3& v) {
  Vec3 out;
  for (int r = 0; r < 3; ++r) out.c[r] = m.m[r] * v.c[0] + m.m[3 + r] * v.c[1] + m.m[6 + r] * v.c[2];
  return out;
}

// A script's Init without arguments gives all zeros, not the identity; the fill makes that
// independent of what Mat4's own constructor leaves.
Mat4 Mat4Zero() {
  Mat4 m;
  std::fill(std::begin(m.m), std::end(m.m), 0.0f);
  return m;
}
Mat4 Mat4Scale(float x, float y, float z) {
  TMatrix4 t;
  t.SetIdentity();
  const float f[3] = {x, y, z};
  for (int c = 0; c < 3; ++c)
    for (int r = 0; r < 4; ++r) t.m[4 * c + r] *= f[c];
  // Scales the first three columns and leaves the fourth. From the identity this puts x, y, z at
  // elements 0, 5 and 10 and keeps 1 at element 15.
  return t;
}
// Indexing a matrix in a script yields a column, not a row: index 3 reads elements 12 to 15, which
// hold the translation.
Vec4 Mat4Column(const Mat4& m, int32_t i) {
  if (static_cast<uint32_t>(i) >= 4u) RangeCheckFail();
  return Vec4{{m.m[4 * i], m.m[4 * i + 1], m.m[4 * i + 2], m.m[4 * i + 3]}};
}
void Mat4SetColumn(Mat4* m, int32_t i, const Vec4& c) {
  if (static_cast<uint32_t>(i) >= 4u) RangeCheckFail();
  // Copies the four floats of the column at once. The range check above has to come first, as an
  // index of 4 would write past the matrix.
  std::memcpy(&m->m[4 * i], c.c, sizeof c.c);
}
Mat4 Mat4Add(const Mat4& a, const Mat4& b) { return a + b; }
Mat4 Mat4Sub(const Mat4& a, const Mat4& b) { return a - b; }
// The first operand arrives by address and receives the result.
void Mat4MulAssign(Mat4& a, const Mat4& b) { a = Mat4Mul(a, b); }
// The right side is finished as a separate value before a is written, so one matrix may serve as
// both operands, here and in the other assigning forms.
void Mat4AddAssign(Mat4& a, const Mat4& b) { a = Mat4Add(a, b); }
void Mat4SubAssign(Mat4& a, const Mat4& b) { a = Mat4Sub(a, b); }
void Mat4DivAssign(Mat4& a, const Mat4& b) { a = Mat4Div(a, b); }

// ---- points, rectangles, colours -------------------------------------------------

TPoint PointZero() { return TPoint(); }
TPoint PointOf(int32_t x, int32_t y) { return TPoint(x, y); }
TPoint PointCopy(const TPoint& p) { return p; }
void PointAssign(TPoint* a, const TPoint& b) { *a = b; }
std::string PointText(const TPoint& p) {
  return "(" + basic_natives::IntToString(p.x) + "," + basic_natives::IntToString(p.y) + ")";
}

// The in-place forms construct in the storage they are given.
void RectInitPlace(TRect& r) { new (&r) TRect(); }
// Takes width and height, not a second corner. The fields are built by placement new, so r may be
// uninitialised storage; RectAssign instead expects a constructed rectangle.
void RectInitWith(TRect& r, int32_t x, int32_t y, int32_t w, int32_t h) { new (&r) TRect(x, y, w, h); }
void RectAssign(TRect* a, const TRect& b) { *a = b; }
void RectClone(TRect& to, const TRect& i) { new (&to) TRect(i); }
std::string RectText(const TRect& r) {
  using basic_natives::IntToString;
  return "(" + IntToString(r.x) + "," + IntToString(r.y) + "," + IntToString(r.width) + "," + IntToString(r.height) +
         ")";
}

Color ColorZero() { return Color{}; }
Color ColorOf(float r, float g, float b, float a) { return Color{r, g, b, a}; }
void ColorAssign(Color* to, const Color& i) { *to = i; }
Color ColorCopy(const Color& c) { return c; }
Color ColorWhite() { return Color{1, 1, 1, 1}; }
// Both named colours are opaque, with alpha 1.
Color ColorBlack() { return Color{0, 0, 0, 1}; }

// ---- the engine's values: path, sprite, text ------------------------------------

// The in-place forms construct in raw storage the caller owns.
void PathCleanUp(TString& s) { s.~TString(); }
void PathInit(TString& f) { new (&f) TString(); }
void PathInitFrom(TString& f, const std::string& path) {
  // The script's UTF-8 text is widened and passed through TFileName, so the stored string is in
  // that class's form rather than the caller's spelling.
  new (&f) TString(TFileName(WideFromUtf8(path.c_str())));
}
// A clone counts as a newly made path and goes through TFileName again, while PathAssign copies
// the string as it stands.
void PathClone(TString& to, const TString& i) { new (&to) TString(TFileName(i)); }
// Unchanged: a path is normalised when it is made, not when it is copied.
void PathAssign(TString* a, const TString& b) {
  // Assigning a path to itself does nothing. The target must already be constructed, since the
  // string assignment releases or reuses what it held.
  if (a != &b) *a = b;
}
// Gives the result of GetFullPath in UTF-8, so the text can differ from the stored path.
std::string PathText(const TString& i) { return Utf8FromWide(GetFullPath(i)); }

void SpriteCleanUp(TSprite& s) { s.~TSprite(); }
// Sprites follow the same life cycle as paths: Init or Clone constructs in raw storage, Assign
// replaces a live value, and CleanUp destroys it.
void SpriteInit(TSprite& f) { new (&f) TSprite(); }
void SpriteAssign(TSprite* a, const TSprite& b) {
  if (a != &b) *a = b;
}
void SpriteClone(TSprite& to, const TSprite& i) { new (&to) TSprite(i); }
// The text is the sprite's table form; SpriteGetPath returns just the path.
std::string SpriteText(const TSprite& i) { return Utf8FromWide(i.ToTableString()); }
// The result is copied into a std::string inside the return statement, so it does not depend on
// how long the path object lives.
std::string SpriteGetPath(const TSprite& i) { return i.GetPath().c_str(); }
// The sprite arrives by address and changes in place.
void SpriteSetPath(TSprite& i, const std::string& path) { i.SetPath(TCompactString(path.c_str())); }

void TextCleanUp(TLanguageText& s) { s.~TLanguageText(); }
void TextInit(TLanguageText& f) { new (&f) TLanguageText(); }
void TextAssign(TLanguageText* a, const TLanguageText& b) {
  if (a != &b) *a = b;
}
// Constructs in raw storage, so it must not be used on a live text, whose old contents would not
// be released; TextAssign is for that.
void TextClone(TLanguageText& to, const TLanguageText& i) { new (&to) TLanguageText(i); }
// Backslashes doubled first, then apostrophes escaped, so the text reads
// back as a quoted script string.
std::string EscapeScriptText(const std::string& text) {
  std::string out;
  for (char c : text) {
    // Each input character is handled once, so a backslash added before an apostrophe is not
    // doubled afterwards. A backslash followed by an apostrophe, two characters, becomes four: two
    // backslashes, then a backslash and the apostrophe.
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\'') {
      out += "\\'";
    } else {
      out += c;
    }
  }
  return out;
}
std::string TextText(const TLanguageText& t) {
  // A text without a sound still gets its sound entry, with nothing between the quotes, so the
  // printed table keeps its three keys.
  const std::string sound = t.sound.IsSet() ? Utf8FromWide(t.sound.ToWidePath(1)) : std::string();
  return "{text='" + EscapeScriptText(t.text.c_str()) + "',sound='" + sound +
         "',language=" + basic_natives::IntToString(t.language) + "}";
}

}  // namespace

BasicMembers PathMembers() {
  // Declared before done, whose initialiser fills it. Both are static, so the chain runs once and
  // later calls do not add the records again.
  static Members m;
  static const BasicMembers done =
      m.M("CleanUp", N_<&PathCleanUp>(), tc::Void, {{"s", tc::Path}})
          .M("Init", N_<&PathInit>(), tc::Void, {{"f", tc::Path}})
          .M("Init", N_<&PathInitFrom>(), tc::Void, {{"f", tc::Path}, {"path", tc::String}})
          .M("Clone", N_<&PathClone>(), tc::Void, {{"to", tc::Path}, {"i", tc::Path}})
          .M("Assign", N_<&PathAssign>(), tc::Void, {{"a", tc::RefPath}, {"b", tc::Path}})
          .M("ToString", N_<&PathText>(), tc::String, {{"i", tc::Path}})
          .Done();
  return done;
}

// SetPath changes its sprite although the record types it as a plain sprite; Assign alone uses the
// ref type code here.
BasicMembers SpriteMembers() {
  static Members m;
  static const BasicMembers done =
      m.M("CleanUp", N_<&SpriteCleanUp>(), tc::Void, {{"s", tc::Sprite}})
          .M("Init", N_<&SpriteInit>(), tc::Void, {{"f", tc::Sprite}})
          .M("Assign", N_<&SpriteAssign>(), tc::Void, {{"a", tc::RefSprite}, {"b", tc::Sprite}})
          .M("Clone", N_<&SpriteClone>(), tc::Void, {{"to", tc::Sprite}, {"i", tc::Sprite}})
          .M("ToString", N_<&SpriteText>(), tc::String, {{"i", tc::Sprite}})
          .M("GetPath", N_<&SpriteGetPath>(), tc::String, {{"i", tc::Sprite}})
          .M("SetPath", N_<&SpriteSetPath>(), tc::Void, {{"i", tc::Sprite}, {"path", tc::String}})
          .Done();
  return done;
}

BasicMembers TextMembers() {
  static Members m;
  static const BasicMembers done =
      m.M("CleanUp", N_<&TextCleanUp>(), tc::Void, {{"s", tc::Text}})
          .M("Init", N_<&TextInit>(), tc::Void, {{"f", tc::Text}})
          .M("Assign", N_<&TextAssign>(), tc::Void, {{"a", tc::RefText}, {"b", tc::Text}})
          .M("Clone", N_<&TextClone>(), tc::Void, {{"to", tc::Text}, {"i", tc::Text}})
          .M("ToString", N_<&TextText>(), tc::String, {{"i", tc::Text}})
          .Done();
  return done;
}

// Gives callers outside this source the same text as the script's ToString, as TextText itself is
// local to it.
std::string geometry_natives::TextToString(const TLanguageText& t) { return TextText(t); }

// The parameter list repeats Vec2Of's order and types, and VectorMembers supplies everything else;
// the three- and four-component versions work the same way.
BasicMembers Vec2Members() {
  static Members m;
  static const BasicMembers done =
      VectorMembers<2>(m, tc::Vec2, tc::RefVec2, N_<&Vec2Of>(), {{"x", tc::Float}, {"y", tc::Float}});
  return done;
}
BasicMembers Vec3Members() {
  static Members m;
  static const BasicMembers done = VectorMembers<3>(m, tc::Vec3, tc::RefVec3, N_<&Vec3Of>(),
                                                    {{"x", tc::Float}, {"y", tc::Float}, {"z", tc::Float}});
  return done;
}
BasicMembers Vec4Members() {
  static Members m;
  static const BasicMembers done =
      VectorMembers<4>(m, tc::Vec4, tc::RefVec4, N_<&Vec4Of>(),
                       {{"x", tc::Float}, {"y", tc::Float}, {"z", tc::Float}, {"w", tc::Float}});
  return done;
}

// A small set: a matrix can be zeroed, made as a scale or applied to a Vec3, but there is no
// matrix-by-matrix operator and no indexing.
BasicMembers Mat3Members() {
  static Members m;
  static const BasicMembers done = m.M("Init", N_<&Mat3Zero>(), tc::Mat3, {})
                                       .M("Scale", N_<&Mat3Scale>(), tc::Mat3, {{"x", tc::Float}, {"y", tc::Float}})
                                       .T("Mul", N_<&Mat3MulVec>(), tc::Vec3, {tc::Mat3, tc::Vec3})
                                       .Done();
  return done;
}

// Mul is entered for a vector and for a matrix operand, and only the vector form bypasses the
// usual entry helper. IndexInt and NewindexInt work on whole columns, so a script changes one
// element by reading a column, editing it and storing it back.
BasicMembers Mat4Members() {
  static Members m;
  static const BasicMembers done =
      m.M("Init", N_<&Mat4Zero>(), tc::Mat4, {})
          .M("Scale", N_<&Mat4Scale>(), tc::Mat4, {{"x", tc::Float}, {"y", tc::Float}, {"z", tc::Float}})
          .M("Translate", N_<&Mat4Translate>(), tc::Mat4, {{"x", tc::Float}, {"y", tc::Float}, {"z", tc::Float}})
          .M("IndexInt", N_<&Mat4Column>(), tc::Vec4, {{"m", tc::Mat4}, {"i", tc::Int}})
          .M("NewindexInt", N_<&Mat4SetColumn>(), tc::Void, {{"m", tc::RefMat4}, {"i", tc::Int}, {"val", tc::Vec4}})
          // The transform stores into the result storage itself and the entry
          // jumps to it: returned by value, the vector came back as a register
          // pair that a second frame stored again, which made the call 1.1 to
          // 2.2 times the direct Transform (1.5 unloaded); this way 0.9 to 1.05.
          .T("Mul", ResultFirstEntry<&TMatrix4::TransformTo>(), tc::Vec4, {tc::Mat4, tc::Vec4})
          .T("Mul", N_<&Mat4Mul>(), tc::Mat4, {tc::Mat4, tc::Mat4})
          .T("Add", N_<&Mat4Add>(), tc::Mat4, {tc::Mat4, tc::Mat4})
          .T("Sub", N_<&Mat4Sub>(), tc::Mat4, {tc::Mat4, tc::Mat4})
          .T("Div", N_<&Mat4Div>(), tc::Mat4, {tc::Mat4, tc::Mat4})
          .T("MulAssign", N_<&Mat4MulAssign>(), tc::Void, {tc::Mat4, tc::Mat4})
          .T("AddAssign", N_<&Mat4AddAssign>(), tc::Void, {tc::Mat4, tc::Mat4})
          .T("SubAssign", N_<&Mat4SubAssign>(), tc::Void, {tc::Mat4, tc::Mat4})
          .T("DivAssign", N_<&Mat4DivAssign>(), tc::Void, {tc::Mat4, tc::Mat4})
          .Done();
  return done;
}

// The field offsets describe TPoint's own memory, two 32-bit ints, so a change to its layout has
// to be repeated here.
BasicMembers PointMembers() {
  static Members m;
  static const BasicMembers done = m.M("Init", N_<&PointZero>(), tc::Point, {})
                                       .M("Init", N_<&PointOf>(), tc::Point, {{"x", tc::Int}, {"y", tc::Int}})
                                       .M("Clone", N_<&PointCopy>(), tc::Point, {{"i", tc::Point}})
                                       .M("Assign", N_<&PointAssign>(), tc::Void, {{"a", tc::RefPoint}, {"b", tc::Point}})
                                       .M("ToString", N_<&PointText>(), tc::String, {{"v", tc::Point}})
                                       .Field("x", tc::Int, 0)
                                       .Field("y", tc::Int, 4)
                                       .Done();
  return done;
}

// Init returns nothing and takes the rectangle as its first parameter, because it constructs in
// place. Fields w and h, at bytes 8 and 12, are the rectangle's width and height.
BasicMembers RectMembers() {
  static Members m;
  static const BasicMembers done =
      m.M("Init", N_<&RectInitPlace>(), tc::Void, {{"r", tc::Rect}})
          .M("Init", N_<&RectInitWith>(), tc::Void, {{"r", tc::Rect}, {"x", tc::Int}, {"y", tc::Int}, {"w", tc::Int}, {"h", tc::Int}})
          .M("Assign", N_<&RectAssign>(), tc::Void, {{"a", tc::RefRect}, {"b", tc::Rect}})
          .M("Clone", N_<&RectClone>(), tc::Void, {{"to", tc::Rect}, {"i", tc::Rect}})
          .M("ToString", N_<&RectText>(), tc::String, {{"i", tc::Rect}})
          .Field("x", tc::Int, 0)
          .Field("y", tc::Int, 4)
          .Field("w", tc::Int, 8)
          .Field("h", tc::Int, 12)
          .Done();
  return done;
}

// Three Init forms share one name: no arguments, one packed int, or four floats. White and Black
// pass true to Get because their functions take no colour, whereas Int reads the colour it is
// called on. The field offsets follow the order r, g, b, a that the constructors use.
BasicMembers ColorMembers() {
  static Members m;
  static const BasicMembers done =
      m.M("Init", N_<&ColorZero>(), tc::Color, {})
          .M("Init", N_<&ColorFromInt>(), tc::Color, {{"color", tc::Int}})
          .M("Init", N_<&ColorOf>(), tc::Color, {{"r", tc::Float}, {"g", tc::Float}, {"b", tc::Float}, {"a", tc::Float}})
          .M("Assign", N_<&ColorAssign>(), tc::Void, {{"to", tc::RefColor}, {"i", tc::Color}})
          .M("Clone", N_<&ColorCopy>(), tc::Color, {{"i", tc::Color}})
          .M("Interpolate", N_<&ColorInterpolate>(), tc::Color, {{"a", tc::Color}, {"b", tc::Color}, {"f", tc::Float}})
          .M("FromHSV", N_<&ColorFromHsv>(), tc::Color, {{"h", tc::Float}, {"s", tc::Float}, {"v", tc::Float}, {"a", tc::Float}})
          .M("ToHSV", N_<&ColorToHsv>(), tc::Color, {{"r", tc::Color}})
          .Get("White", N_<&ColorWhite>(), tc::Color, true)
          .Get("Black", N_<&ColorBlack>(), tc::Color, true)
          .Get("Int", N_<&ColorToInt>(), tc::Int)
          .Field("R", tc::Float, 0)
          .Field("G", tc::Float, 4)
          .Field("B", tc::Float, 8)
          .Field("A", tc::Float, 12)
          .Done();
  return done;
}
