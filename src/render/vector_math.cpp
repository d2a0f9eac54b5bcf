/*
 * Does the arithmetic behind 2D and 3D transforms, packed colours and a repeatable random
 * sequence. Transforms chain through Multiply, whose first argument takes effect first; Compose is
 * the same step applied to the object itself. The 4 x 4 rotation setters build a 3 x 3 rotation
 * and widen it. Only the random functions share state: one generator that each draw advances, so
 * the order of draws decides what every caller gets.
 */
#include "render/vector_math.h"

#include <cmath>
#include <cstring>
#include <ctime>

TVector3& TVector3::operator+=(const TVector3& o) {
  x += o.x;
  y += o.y;
  z += o.z;
  return *this;
}
TVector3& TVector3::operator-=(const TVector3& o) {
  x -= o.x;
  y -= o.y;
  z -= o.z;
  return *this;
}
TVector3& TVector3::operator*=(float f) {
  x *= f;
  y *= f;
  z *= f;
  return *this;
}
TVector3& TVector3::operator/=(float f) {
  x /= f;
  y /= f;
  z /= f;
  return *this;
}

TVector3 TVector3::Cross(const TVector3& o) const { return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x}; }

float TVector3::Length() const { return std::sqrt(x * x + y * y + z * z); }

void TVector3::Normalize() { *this /= Length(); }

void TVector3::RotateX(float a) {
  float c = std::cos(a), s = std::sin(a);
  // Both results are worked out before either is stored, since each needs the old y and z. A
  // quarter turn takes +z to +y, the opposite sense to the matrix from SetRotationX.
  float ny = y * c + z * s, nz = z * c - y * s;
  y = ny;
  z = nz;
}

void TVector3::RotateY(float a) {
  float c = std::cos(a), s = std::sin(a);
  // A quarter turn takes +x to +z, again opposite to the matching matrix, SetRotationY.
  float nx = x * c - z * s, nz = x * s + z * c;
  x = nx;
  z = nz;
}

void TVector3::RotateZ(float a) {
  float c = std::cos(a), s = std::sin(a);
  float nx = x * c - y * s, ny = x * s + y * c;
  x = nx;
  y = ny;
}

TVector3 Project(const TVector3& a, const TVector3& b) {
  float len = a.Length();
  // The part of b that lies along a: a = (2, 0, 0) and b = (3, 4, 0) give 6 / 4 = 1.5 and so (3,
  // 0, 0). A zero a divides 0 by 0 and yields NaN.
  return a * (a.Dot(b) / (len * len));
}

// ---- TMatrix3

TMatrix3 TMatrix3::operator+(const TMatrix3& o) const {
  TMatrix3 r;
  for (int i = 0; i < 9; ++i) r.m[i] = m[i] + o.m[i];
  return r;
}
TMatrix3 TMatrix3::operator-(const TMatrix3& o) const {
  TMatrix3 r;
  for (int i = 0; i < 9; ++i) r.m[i] = m[i] - o.m[i];
  return r;
}
TMatrix3 TMatrix3::operator*(float f) const {
  TMatrix3 r;
  for (int i = 0; i < 9; ++i) r.m[i] = m[i] * f;
  return r;
}
TMatrix3& TMatrix3::operator*=(float f) {
  for (float& v : m) v *= f;
  return *this;
}
bool TMatrix3::operator==(const TMatrix3& o) const {
  for (int i = 0; i < 9; ++i)
    if (m[i] != o.m[i]) return false;
  return true;
}

void TMatrix3::Compose(const TMatrix3& other) { *this = Multiply(*this, other); }

void TMatrix3::Transpose() {
  TMatrix3 t = *this;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) m[c * 3 + r] = t.m[r * 3 + c];
}

void TMatrix3::SetRotationX(float a) {
  float c = std::cos(a), s = std::sin(a);
  float v[9] = {1, 0, 0, 0, c, s, 0, -s, c};
  for (int i = 0; i < 9; ++i) m[i] = v[i];
}

void TMatrix3::SetRotationY(float a) {
  float c = std::cos(a), s = std::sin(a);
  float v[9] = {c, 0, -s, 0, 1, 0, s, 0, c};
  for (int i = 0; i < 9; ++i) m[i] = v[i];
}

TVector3 TMatrix3::Transform(const TMatrix3& a, const TVector3& v) {
  return {a.m[0] * v.x + a.m[3] * v.y + a.m[6] * v.z, a.m[1] * v.x + a.m[4] * v.y + a.m[7] * v.z,
          a.m[2] * v.x + a.m[5] * v.y + a.m[8] * v.z};
}

TMatrix3 Multiply(const TMatrix3& a, const TMatrix3& b) {
  // r = b * a, written out.
  TMatrix3 r;
  const float* x = b.m;
  const float* y = a.m;
  r.m[0] = x[0] * y[0] + x[3] * y[1] + x[6] * y[2];
  r.m[1] = x[1] * y[0] + x[4] * y[1] + x[7] * y[2];
  r.m[2] = x[2] * y[0] + x[5] * y[1] + x[8] * y[2];
  r.m[3] = x[0] * y[3] + x[3] * y[4] + x[6] * y[5];
  r.m[4] = x[1] * y[3] + x[4] * y[4] + x[7] * y[5];
  r.m[5] = x[2] * y[3] + x[5] * y[4] + x[8] * y[5];
  r.m[6] = x[0] * y[6] + x[3] * y[7] + x[6] * y[8];
  r.m[7] = x[1] * y[6] + x[4] * y[7] + x[7] * y[8];
  r.m[8] = x[2] * y[6] + x[5] * y[7] + x[8] * y[8];
  return r;
}

void TransformRight(TVector3& v, const TMatrix3& a) {
  TVector3 r(a.m[0] * v.x + a.m[1] * v.y + a.m[2] * v.z, a.m[3] * v.x + a.m[4] * v.y + a.m[5] * v.z,
             a.m[6] * v.x + a.m[7] * v.y + a.m[8] * v.z);
  v = r;
}

void SetIdentity(TMatrix3& a) { a = TMatrix3(); }

void SetTranslation(TMatrix3& a, float tx, float ty) {
  a = TMatrix3();
  // The offset sits in the third column, so it moves a vector with z = 1 by (tx, ty) and leaves
  // one with z = 0 alone.
  a.m[6] = tx;
  a.m[7] = ty;
}

void SetScale(TMatrix3& a, float sx, float sy) {
  for (float& v : a.m) v = 0;
  a.m[0] = sx;
  a.m[4] = sy;
  a.m[8] = 1;
}

void SetRotation(TMatrix3& a, float angle) {
  float c = static_cast<float>(std::cos(static_cast<double>(angle)));
  float s = static_cast<float>(std::sin(static_cast<double>(angle)));
  float v[9] = {c, s, 0, -s, c, 0, 0, 0, 1};
  for (int i = 0; i < 9; ++i) a.m[i] = v[i];
}

void Invert(TMatrix3& a) {
  const float* m = a.m;
  float det =
      m[0] * (m[4] * m[8] - m[7] * m[5]) + m[1] * (m[6] * m[5] - m[8] * m[3]) + m[2] * (m[7] * m[3] - m[6] * m[4]);
  // All nine cofactors are taken before the first write, because m points into a. A scale of (2,
  // 4) has det 8, so r[0] = 4 becomes 0.5 and r[4] = 2 becomes 0.25.
  float r[9] = {m[4] * m[8] - m[7] * m[5], m[7] * m[2] - m[1] * m[8], m[1] * m[5] - m[4] * m[2],
                m[6] * m[5] - m[3] * m[8], m[0] * m[8] - m[6] * m[2], m[3] * m[2] - m[0] * m[5],
                m[3] * m[7] - m[6] * m[4], m[6] * m[1] - m[0] * m[7], m[0] * m[4] - m[3] * m[1]};
  for (int i = 0; i < 9; ++i) a.m[i] = r[i] / det;
}

TMatrix4 ToMatrix4(const TMatrix3& a) {
  TMatrix4 r;
  const float* m = a.m;
  // Row and column 2 of the 2D matrix become row and column 3 here, so the translation in m[6] and
  // m[7] lands in elements 12 and 13.
  float v[16] = {m[0], m[1], 0, m[2], m[3], m[4], 0, m[5], 0, 0, 1, 0, m[6], m[7], 0, m[8]};
  for (int i = 0; i < 16; ++i) r.m[i] = v[i];
  return r;
}

// ---- TMatrix4

TMatrix4 TMatrix4::operator+(const TMatrix4& o) const {
  TMatrix4 r;
  for (int i = 0; i < 16; ++i) r.m[i] = m[i] + o.m[i];
  return r;
}
TMatrix4 TMatrix4::operator-(const TMatrix4& o) const {
  TMatrix4 r;
  for (int i = 0; i < 16; ++i) r.m[i] = m[i] - o.m[i];
  return r;
}
TMatrix4 TMatrix4::operator*(float f) const {
  TMatrix4 r;
  for (int i = 0; i < 16; ++i) r.m[i] = m[i] * f;
  return r;
}
TMatrix4& TMatrix4::operator*=(float f) {
  for (float& v : m) v *= f;
  return *this;
}
bool TMatrix4::operator==(const TMatrix4& o) const {
  for (int i = 0; i < 16; ++i)
    if (m[i] != o.m[i]) return false;
  return true;
}

void TMatrix4::SetIdentity() { *this = TMatrix4(); }

void TMatrix4::Compose(const TMatrix4& other) { *this = Multiply(*this, other); }

void TMatrix4::Transpose() {
  TMatrix4 t = *this;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) m[c * 4 + r] = t.m[r * 4 + c];
}

namespace {
void SetUpperLeft(TMatrix4& out, const TMatrix3& a) {
  // Unlike in ToMatrix4, the third axis stays z; the identity supplies the last row and column.
  out.SetIdentity();
  for (int c = 0; c < 3; ++c)
    for (int r = 0; r < 3; ++r) out.m[c * 4 + r] = a.m[c * 3 + r];
}
}  // namespace

void TMatrix4::SetRotationX(float a) {
  TMatrix3 r;
  r.SetRotationX(a);
  SetUpperLeft(*this, r);
}

void TMatrix4::SetRotationY(float a) {
  TMatrix3 r;
  r.SetRotationY(a);
  SetUpperLeft(*this, r);
}

void TMatrix4::SetRotationZ(float a) {
  TMatrix3 r;
  ::SetRotation(r, a);
  SetUpperLeft(*this, r);
}

void TMatrix4::SetScale(float sx, float sy, float sz) {
  for (float& v : m) v = 0;
  m[0] = sx;
  m[5] = sy;
  m[10] = sz;
  m[15] = 1;
}

void TMatrix4::SetOrientation(const TVector3&, const TVector3& f, const TVector3& up) {
  // Removes the part of up along f, which works only for an f of unit length: f = (0, 0, 1) and up
  // = (0, 1, 1) leave u = (0, 1, 0). An up parallel to f leaves nothing to normalise.
  TVector3 u = up - f * up.Dot(f);
  u.Normalize();
  TVector3 s = u.Cross(f);
  const TVector3 rows[3] = {s, u, f};
  for (float& v : m) v = 0;
  for (int r = 0; r < 3; ++r) {
    m[0 * 4 + r] = rows[r].x;
    m[1 * 4 + r] = rows[r].y;
    m[2 * 4 + r] = rows[r].z;
  }
  m[15] = 1;
}

void TMatrix4::SetOrientation(const TVector3& unused, float a, float b, const TVector3& up) {
  // b is the angle from +z and a the turn about it; the result has unit length, as the other
  // overload needs.
  TVector3 f(std::cos(a) * std::sin(b), std::sin(a) * std::sin(b), std::cos(b));
  SetOrientation(unused, f, up);
}

void TMatrix4::SetLookAt(const TVector3& eye, const TVector3& centre, const TVector3& up) {
  TVector3 f = centre - eye;
  f.Normalize();
  TVector3 s = f.Cross(up);
  s.Normalize();
  const TVector3 u = s.Cross(f);
  const TVector3 rows[3] = {s, u, f * -1.0f};
  for (int r = 0; r < 3; ++r) {
    m[0 * 4 + r] = rows[r].x;
    m[1 * 4 + r] = rows[r].y;
    m[2 * 4 + r] = rows[r].z;
    // Moves the eye to the origin: an eye at (0, 0, 5) looking at the origin gets -5 in element
    // 14, putting the centre at z = -5.
    m[3 * 4 + r] = -rows[r].Dot(eye);
    m[r * 4 + 3] = 0;
  }
  m[15] = 1;
}

void TMatrix4::SetPerspective(float n, float f, float h) {
  for (float& v : m) v = 0;
  m[0] = m[5] = n / h;
  // After the divide by w, which element 11 sets to z, depth runs from 0 at n to 1 at f. With n =
  // 1 and f = 5, elements 10 and 14 are 1.25 and -1.25, so z = 5 gives 5 / 5. Points in front need
  // a positive z, as SetOrientation leaves them.
  m[10] = f / (f - n);
  m[11] = 1;
  m[14] = -f * n / (f - n);
}

void TMatrix4::SetPerspective(float n, float f, float w, float h) {
  for (float& v : m) v = 0;
  m[0] = 2 * n / w;
  m[5] = 2 * n / h;
  m[10] = f / (f - n);
  m[11] = 1;
  m[14] = -n * f / (f - n);
}

namespace {

// Row r of m * v, for each r into out; the column loop is one vector
// multiply-add per column. Computed whole before it is stored, so out may
// overlap v.
static_assert(sizeof(TVector4) == 4 * sizeof(float));
inline void TransformColumns(const float* m, const TVector4& v, TVector4* out) {
  float r[4];
  for (int row = 0; row < 4; ++row) r[row] = m[row] * v.x + m[4 + row] * v.y + m[8 + row] * v.z + m[12 + row] * v.w;
  std::memcpy(out, r, sizeof r);
}

}  // namespace

TVector4 TMatrix4::Transform(const TMatrix4& a, const TVector4& v) {
  TVector4 r;
  TransformColumns(a.m, v, &r);
  return r;
}

TVector4* TMatrix4::TransformTo(TVector4* out, const TMatrix4& a, const TVector4& v) {
  TransformColumns(a.m, v, out);
  return out;
}

TMatrix4 Multiply(const TMatrix4& a, const TMatrix4& b) {
  TMatrix4 r;
  for (int c = 0; c < 4; ++c)
    for (int row = 0; row < 4; ++row) {
      float s = 0;
      // Column c of the result is b applied to column c of a: moving by 3 and then scaling by 2
      // gives an offset of 6.
      for (int k = 0; k < 4; ++k) s += b.m[k * 4 + row] * a.m[c * 4 + k];
      r.m[c * 4 + row] = s;
    }
  return r;
}

void SetTranslation(TMatrix4& a, float x, float y, float z) {
  a.SetIdentity();
  a.m[12] = x;
  a.m[13] = y;
  a.m[14] = z;
}

TMatrix4 MakeOrthoMatrix(float l, float r, float b, float t, bool halfPixelOffset, bool flipY) {
  TMatrix4 o;
  for (float& v : o.m) v = 0;
  o.m[0] = 2 / (r - l);
  o.m[5] = 2 / (t - b);
  o.m[10] = 1;
  // Brings l to -1 and r to 1; for 0 to 800, x = 400 gives 1 - 1 = 0.
  o.m[12] = -(l + r) / (r - l);
  o.m[13] = -(b + t) / (t - b);
  o.m[15] = 1;
  if (halfPixelOffset) {
    TMatrix4 shift;
    SetTranslation(shift, -0.5f, -0.5f, 0);
    return Multiply(shift, o);
  }
  if (flipY) {
    TMatrix4 flip;
    flip.m[5] = -1;
    return Multiply(o, flip);
  }
  return o;
}

// ---- colours

uint32_t MultiplyColour(uint32_t a, uint32_t b) {
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    uint32_t ca = (a >> shift) & 0xFF, cb = (b >> shift) & 0xFF;
    // A channel of 255 leaves the other one unchanged; 128 times 128 gives 16384 / 255, cut to 64.
    out |= ((ca * cb) / 255) << shift;
  }
  return out;
}

uint32_t LerpColour(uint32_t a, uint32_t b, float t) {
  uint32_t out = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    float ca = static_cast<float>((a >> shift) & 0xFF);
    float cb = static_cast<float>((b >> shift) & 0xFF);
    // t = 1 gives a and t = 0 gives b: 200 and 100 at 0.25 give 125. The mask wraps and does not
    // clamp, so t has to stay within 0..1.
    out |= (static_cast<uint32_t>(static_cast<int32_t>(cb * (1 - t) + ca * t)) & 0xFF) << shift;
  }
  return out;
}

// ---- random

namespace {
uint32_t randomState = 0x12345678u;
}

int32_t NextRandom() {
  randomState = randomState * 214013u + 2531011u;
  // The mask drops the higher bits and the sign copies that the signed shift brings in, leaving 0
  // to 65535.
  return (static_cast<int32_t>(randomState) >> 10) & 0xFFFF;
}

uint32_t RandomBelow(uint32_t n) {
  uint32_t r = static_cast<uint32_t>(NextRandom());
  // r is at most 65535, so for n below 32768 the product fits 32 bits; a larger n needs 64. The
  // highest draw stays under n: for 10, 655350 >> 16 is 9. Above 65536 some values never come up,
  // and an n of 0 gives 0.
  if (n < 32768) return (r * n) >> 16;
  return static_cast<uint32_t>((static_cast<uint64_t>(r) * n) >> 16);
}

void SeedRandomFromTime() { randomState = static_cast<uint32_t>(std::time(nullptr)); }
void SetRandomState(uint32_t state) { randomState = state; }
// Saving this and passing it to SetRandomState later replays the draws that followed.
uint32_t GetRandomState() { return randomState; }
