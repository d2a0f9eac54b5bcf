#pragma once
// Float vectors and matrices of the 2D renderer, packed-colour helpers and the
// engine's linear congruential random generator.
//
// Matrices are stored in column order and act on column vectors (p' = M * p):
// element (row r, column c) of a TMatrix3 is at index c * 3 + r, of a
// TMatrix4 at c * 4 + r, which is the layout OpenGL takes untransposed.
#include <cstdint>

struct TVector3 {
  float x = 0, y = 0, z = 0;

  TVector3() = default;
  TVector3(float px, float py, float pz) : x(px), y(py), z(pz) {}

  TVector3 operator+(const TVector3& o) const { return {x + o.x, y + o.y, z + o.z}; }
  TVector3 operator-(const TVector3& o) const { return {x - o.x, y - o.y, z - o.z}; }
  TVector3 operator*(float f) const { return {x * f, y * f, z * f}; }
  TVector3 operator/(float f) const { return {x / f, y / f, z / f}; }
  TVector3& operator+=(const TVector3& o);
  TVector3& operator-=(const TVector3& o);
  TVector3& operator*=(float f);
  TVector3& operator/=(float f);
  bool operator==(const TVector3& o) const { return x == o.x && y == o.y && z == o.z; }

  float Dot(const TVector3& o) const { return x * o.x + y * o.y + z * o.z; }
  TVector3 Cross(const TVector3& o) const;
  float Length() const;
  // Divides by the length; a zero vector becomes non-finite.
  void Normalize();
  // In-place rotations by an angle in radians.
  void RotateX(float angle);
  void RotateY(float angle);
  void RotateZ(float angle);
};

// a * (a.b / (|a| |a|)).
TVector3 Project(const TVector3& a, const TVector3& b);

struct TVector4 {
  float x = 0, y = 0, z = 0, w = 0;

  TVector4() = default;
  TVector4(float px, float py, float pz, float pw) : x(px), y(py), z(pz), w(pw) {}
  bool operator==(const TVector4& o) const { return x == o.x && y == o.y && z == o.z && w == o.w; }
};

struct TMatrix3 {
  float m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

  float& operator[](int i) { return m[i]; }
  float operator[](int i) const { return m[i]; }

  TMatrix3 operator+(const TMatrix3& o) const;
  TMatrix3 operator-(const TMatrix3& o) const;
  TMatrix3 operator*(float f) const;
  TMatrix3& operator*=(float f);
  bool operator==(const TMatrix3& o) const;

  // this becomes other * this: `other` is applied after the current transform.
  void Compose(const TMatrix3& other);
  void Transpose();
  void SetRotationX(float angle);
  void SetRotationY(float angle);

  // m * v.
  static TVector3 Transform(const TMatrix3& mat, const TVector3& v);
};

struct TMatrix4 {
  float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

  float& operator[](int i) { return m[i]; }
  float operator[](int i) const { return m[i]; }

  TMatrix4 operator+(const TMatrix4& o) const;
  TMatrix4 operator-(const TMatrix4& o) const;
  TMatrix4 operator*(float f) const;
  TMatrix4& operator*=(float f);
  bool operator==(const TMatrix4& o) const;

  void SetIdentity();
  // this becomes other * this.
  void Compose(const TMatrix4& other);
  void Transpose();
  void SetRotationX(float angle);
  void SetRotationY(float angle);
  void SetRotationZ(float angle);
  void SetScale(float sx, float sy, float sz);
  // A view basis: rows s, u', f, (0, 0, 0, 1) with u' = u - f (u.f) normalised
  // and s = u' x f. The first argument is not used; f is taken as given.
  void SetOrientation(const TVector3& unused, const TVector3& forward, const TVector3& up);
  // The same with forward = (cos a sin b, sin a sin b, cos b).
  void SetOrientation(const TVector3& unused, float a, float b, const TVector3& up);
  // A right-handed view from `eye` towards `centre`: the camera looks down
  // its -z with `up` as near to its +y as the direction allows. An eye on the
  // centre, or an up along the view direction, gives non-finite elements.
  void SetLookAt(const TVector3& eye, const TVector3& centre, const TVector3& up);
  // Perspective from the half-size of the near plane.
  void SetPerspective(float nearZ, float farZ, float halfSize);
  // Perspective from the width and height of the near plane.
  void SetPerspective(float nearZ, float farZ, float width, float height);

  static TVector4 Transform(const TMatrix4& mat, const TVector4& v);
  // The same written at out (which may be &v), returning out: the result
  // goes to memory in one store instead of a register pair that a caller
  // with storage for it would store again.
  static TVector4* TransformTo(TVector4* out, const TMatrix4& mat, const TVector4& v);
};

// b * a: the transform that applies a first and then b.
TMatrix3 Multiply(const TMatrix3& a, const TMatrix3& b);
TMatrix4 Multiply(const TMatrix4& a, const TMatrix4& b);

// v * m, in place: x' = m0 x + m1 y + m2 z, ...
void TransformRight(TVector3& v, const TMatrix3& mat);

void SetIdentity(TMatrix3& mat);
void SetTranslation(TMatrix3& mat, float tx, float ty);
void SetScale(TMatrix3& mat, float sx, float sy);
// Counter-clockwise in a y-up frame, clockwise on screen where y grows down.
void SetRotation(TMatrix3& mat, float angle);
// Adjugate over determinant; a singular matrix gives non-finite elements.
void Invert(TMatrix3& mat);
// Lifts a 2D transform to 3D with z passing through.
TMatrix4 ToMatrix4(const TMatrix3& mat);
void SetTranslation(TMatrix4& mat, float x, float y, float z);

// Orthographic projection of the rectangle onto -1..1; z passes through.
// halfPixelOffset shifts by (-0.5, -0.5) pixels before projecting; otherwise
// flipY negates y after it.
TMatrix4 MakeOrthoMatrix(float left, float right, float bottom, float top, bool halfPixelOffset = false,
                         bool flipY = false);

// Per channel (a * b) / 255, truncated.
uint32_t MultiplyColour(uint32_t a, uint32_t b);
// Channels 0..2 are b (1 - t) + a t, truncated; channel 3 is zero.
uint32_t LerpColour(uint32_t a, uint32_t b, float t);

// The process-wide generator: state = state * 214013 + 2531011, result the
// bits 10..25 of the state. Starts at 0x12345678.
int32_t NextRandom();
// A value in [0, n).
uint32_t RandomBelow(uint32_t n);
void SeedRandomFromTime();
void SetRandomState(uint32_t state);
uint32_t GetRandomState();
