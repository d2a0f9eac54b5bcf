/*
 * Checks the renderer's matrix, vector, colour and random helpers against numbers worked out by
 * hand. Flat points enter as (x, y, 1) for 3x3 matrices and as (x, y, 0, 1) for 4x4 ones, so that
 * translations act on them. Together the cases fix the conventions that callers rely on: columns
 * stored one after another, products that apply their first argument first, and angles in radians.
 * The random generator keeps state outside the tests, so its case sets that state before it
 * expects exact values.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "render/vector_math.h"

namespace vector_math_test {

namespace {

constexpr float kPi = 3.14159265358979f;

TVector3 Apply(const TMatrix3& m, float x, float y) { return TMatrix3::Transform(m, TVector3(x, y, 1)); }

TVector4 Apply(const TMatrix4& m, float x, float y) { return TMatrix4::Transform(m, TVector4(x, y, 0, 1)); }

TEST(VectorMath, OrthoMapsCornersOfTheRenderArea) {
  // The arguments run left, right, bottom, top. Passing 600 as the bottom and 0 as the top makes y
  // grow downwards: y = 0 gives 1 and y = 600 gives -1, while x = 400 gives 2 * 400 / 800 - 1 = 0.
  TMatrix4 o = MakeOrthoMatrix(0, 800, 600, 0);
  TVector4 a = Apply(o, 0, 0), b = Apply(o, 800, 600), c = Apply(o, 400, 300);
  EXPECT_FLOAT_EQ(a.x, -1);
  EXPECT_FLOAT_EQ(a.y, 1);
  EXPECT_FLOAT_EQ(b.x, 1);
  EXPECT_FLOAT_EQ(b.y, -1);
  EXPECT_NEAR(c.x, 0, 1e-6);
  EXPECT_NEAR(c.y, 0, 1e-6);
  EXPECT_FLOAT_EQ(Apply(o, 0, 0).z, 0);  // z passes through
  TVector4 z = TMatrix4::Transform(o, TVector4(0, 0, 0.25f, 1));
  EXPECT_FLOAT_EQ(z.z, 0.25f);
}

TEST(VectorMath, TransformToStoresWhatTransformReturnsEvenOverItsVector) {
  TMatrix4 m;
  // The sixteen values are distinct multiples of 1/16, which float holds exactly. The extra 0.0625
  // in the second row breaks the even step, so an exchanged index changes the result.
  for (int i = 0; i < 16; ++i) m.m[i] = 0.75f * float(i) - 5.5f + (i % 4 == 1 ? 0.0625f : 0.0f);
  const TVector4 vectors[] = {{1, 0, 0, 0}, {0, 0, 0, 1}, {2.5f, -1, 0.125f, 4}, {-9, 13, 3e-3f, -0.75f}};
  for (const TVector4& v : vectors) {
    // Row r of the result reads elements r, r + 4, r + 8 and r + 12, because a column takes four
    // neighbouring elements.
    const TVector4 want(m[0] * v.x + m[4] * v.y + m[8] * v.z + m[12] * v.w, m[1] * v.x + m[5] * v.y + m[9] * v.z + m[13] * v.w,
                        m[2] * v.x + m[6] * v.y + m[10] * v.z + m[14] * v.w, m[3] * v.x + m[7] * v.y + m[11] * v.z + m[15] * v.w);
    EXPECT_TRUE(TMatrix4::Transform(m, v) == want) << v.x << " " << v.y << " " << v.z << " " << v.w;
    TVector4 out;
    EXPECT_EQ(TMatrix4::TransformTo(&out, m, v), &out);
    EXPECT_TRUE(out == want);
    // The vector itself as the destination: every row still reads the old vector.
    TVector4 same = v;
    EXPECT_EQ(TMatrix4::TransformTo(&same, m, same), &same);
    EXPECT_TRUE(same == want) << same.x << " " << same.y << " " << same.z << " " << same.w;
  }
}

TEST(VectorMath, OrthoDeviceFlags) {
  // Half-pixel offset: the point (0.5, 0.5) lands on the top-left corner.
  TMatrix4 h = MakeOrthoMatrix(0, 800, 600, 0, true, false);
  // Without the offset x would come out as 2 * 0.5 / 800 - 1 = -0.99875, far outside the
  // tolerance.
  TVector4 p = Apply(h, 0.5f, 0.5f);
  EXPECT_NEAR(p.x, -1, 1e-6);
  EXPECT_NEAR(p.y, 1, 1e-6);
  // The offset wins over flipY.
  TMatrix4 both = MakeOrthoMatrix(0, 800, 600, 0, true, true);
  EXPECT_TRUE(both == h);
  // flipY negates y after the projection.
  TMatrix4 f = MakeOrthoMatrix(0, 800, 600, 0, false, true);
  TVector4 q = Apply(f, 0, 0);
  // The plain projection sends (0, 0) to (-1, 1), so only the sign of y may differ here.
  EXPECT_FLOAT_EQ(q.x, -1);
  EXPECT_FLOAT_EQ(q.y, -1);
}

TEST(VectorMath, MultiplyAppliesTheFirstArgumentFirst) {
  TMatrix3 t, r;
  SetTranslation(t, 10, 0);
  SetRotation(r, kPi / 2);
  // The origin moves to (10, 0) and then turns by 90 degrees to (0, 10). In column-vector notation
  // Multiply(t, r) is therefore r * t.
  TVector3 p = Apply(Multiply(t, r), 0, 0);
  EXPECT_NEAR(p.x, 0, 1e-5);
  EXPECT_NEAR(p.y, 10, 1e-5);
  // The other order rotates first: the origin stays, then moves by (10, 0).
  TVector3 q = Apply(Multiply(r, t), 0, 0);
  EXPECT_NEAR(q.x, 10, 1e-5);
  EXPECT_NEAR(q.y, 0, 1e-5);
  // Compose is the in-place form: this becomes other * this.
  TMatrix3 c = t;
  c.Compose(r);
  EXPECT_TRUE(c == Multiply(t, r));
}

TEST(VectorMath, Matrix4MultiplyAndLift) {
  TMatrix3 t, s;
  SetTranslation(t, 3, 4);
  SetScale(s, 2, 5);
  // Translating before scaling gives (1 + 3) * 2 = 8 and (1 + 4) * 5 = 25. The other order would
  // give 5 and 9, so the lifted product must keep the order of the 3x3 one.
  TMatrix4 lifted = Multiply(ToMatrix4(t), ToMatrix4(s));
  TVector4 p = Apply(lifted, 1, 1);
  TVector3 q = Apply(Multiply(t, s), 1, 1);
  EXPECT_FLOAT_EQ(p.x, q.x);
  EXPECT_FLOAT_EQ(p.y, q.y);
  EXPECT_FLOAT_EQ(p.x, 8);
  EXPECT_FLOAT_EQ(p.y, 25);
  TMatrix4 tr;
  SetTranslation(tr, 1, 2, 3);
  TVector4 r = TMatrix4::Transform(tr, TVector4(1, 1, 1, 1));
  EXPECT_EQ(r, TVector4(2, 3, 4, 1));
}

TEST(VectorMath, InvertScaleAndGeneralTransform) {
  TMatrix3 s;
  SetScale(s, 2, 4);
  Invert(s);
  TMatrix3 expect;
  SetScale(expect, 0.5f, 0.25f);
  EXPECT_TRUE(s == expect);

  TMatrix3 t, r, m;
  SetTranslation(t, 7, -3);
  SetRotation(r, 0.7f);
  // This rotates first and translates second, so the inverse has to undo the translation before
  // the rotation. A round trip through both matrices shows that it does.
  m = Multiply(r, t);
  TMatrix3 inv = m;
  Invert(inv);
  TVector3 back = TMatrix3::Transform(inv, TMatrix3::Transform(m, TVector3(5, 9, 1)));
  EXPECT_NEAR(back.x, 5, 1e-4);
  EXPECT_NEAR(back.y, 9, 1e-4);
  EXPECT_NEAR(back.z, 1, 1e-5);

  TMatrix3 singular;
  SetScale(singular, 0, 1);
  Invert(singular);
  // A zero scale makes the determinant 0. The input element was 0 too, so a non-finite value shows
  // that the inversion wrote its result instead of leaving the matrix as it was.
  EXPECT_FALSE(std::isfinite(singular[0]));
}

TEST(VectorMath, ElementLayout) {
  TMatrix3 r;
  SetRotation(r, 0.5f);
  // The first column is (cos, sin, 0) and the second starts at element 3 with -sin, so a positive
  // angle turns x towards y.
  EXPECT_FLOAT_EQ(r[0], std::cos(0.5f));
  EXPECT_FLOAT_EQ(r[1], std::sin(0.5f));
  EXPECT_FLOAT_EQ(r[3], -std::sin(0.5f));
  EXPECT_FLOAT_EQ(r[8], 1);
  TMatrix3 m;
  for (int i = 0; i < 9; ++i) m[i] = static_cast<float>(i);
  TMatrix4 l = ToMatrix4(m);
  // Lifting puts an identity row and column in for z. The old third column moves to the fourth,
  // which takes the translation from elements 6 and 7 to 12 and 13.
  const float want[16] = {0, 1, 0, 2, 3, 4, 0, 5, 0, 0, 1, 0, 6, 7, 0, 8};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(l[i], want[i]) << i;
  TMatrix3 tr = m;
  tr.Transpose();
  EXPECT_EQ(tr[1], 3);
  EXPECT_EQ(tr[3], 1);
  EXPECT_EQ(tr[6], 2);
  // The right product reads rows: x' = m0 x + m1 y + m2 z.
  TVector3 v(1, 10, 100);
  TransformRight(v, m);
  // The weights 1, 10 and 100 keep the terms apart: 0 + 10 + 200, 3 + 40 + 500 and 6 + 70 + 800.
  EXPECT_EQ(v, TVector3(210, 543, 876));
}

TEST(VectorMath, VectorOperations) {
  TVector3 a(1, 2, 3), b(4, 5, 6);
  EXPECT_EQ(a.Dot(b), 32);
  EXPECT_EQ(a.Cross(b), TVector3(-3, 6, -3));
  TVector3 n(3, 0, 4);
  EXPECT_FLOAT_EQ(n.Length(), 5);
  n.Normalize();
  EXPECT_FLOAT_EQ(n.x, 0.6f);
  // The second vector is projected onto the first, whose length cancels out: 6 / 4 * 2 = 3.
  TVector3 p = Project(TVector3(2, 0, 0), TVector3(3, 7, 0));
  EXPECT_FLOAT_EQ(p.x, 3);
  EXPECT_FLOAT_EQ(p.y, 0);
  TVector3 r(1, 0, 0);
  r.RotateZ(kPi / 2);
  EXPECT_NEAR(r.x, 0, 1e-6);
  EXPECT_NEAR(r.y, 1, 1e-6);
  // RotateX turns y towards -z, the opposite sense to the usual right-handed rotation that RotateZ
  // follows.
  TVector3 s(0, 1, 0);
  s.RotateX(kPi / 2);  // y' = y cos + z sin, z' = z cos - y sin
  EXPECT_NEAR(s.y, 0, 1e-6);
  EXPECT_NEAR(s.z, -1, 1e-6);
}

TEST(VectorMath, PerspectiveAndOrientation) {
  TMatrix4 p;
  p.SetPerspective(1, 101, 2);
  EXPECT_FLOAT_EQ(p[0], 0.5f);
  EXPECT_FLOAT_EQ(p[5], 0.5f);
  // The depth terms are 101 / 100 = 1.01 and -1 * 1.01. With w taken from z, a point at z = 1 gets
  // depth 0 and one at z = 101 gets depth 1.
  EXPECT_FLOAT_EQ(p[10], 1.01f);
  EXPECT_FLOAT_EQ(p[11], 1);
  EXPECT_FLOAT_EQ(p[14], -1.01f);
  EXPECT_EQ(p[15], 0);
  TMatrix4 o;
  o.SetOrientation(TVector3(), TVector3(0, 0, 1), TVector3(0, 1, 1));
  // u' = (0, 1, 0), s = u' x f = (1, 0, 0): the identity basis.
  EXPECT_TRUE(o == TMatrix4());
}

TEST(VectorMath, LookAtPutsTheEyeAtTheOriginLookingDownMinusZ) {
  const TVector3 eye(0, 1.7f, 2), centre(0, 0.3f, 0), up(0, 1, 0);
  TMatrix4 v;
  v.SetLookAt(eye, centre, up);
  const TVector4 e = TMatrix4::Transform(v, TVector4(eye.x, eye.y, eye.z, 1));
  EXPECT_NEAR(e.x, 0, 1e-6);
  EXPECT_NEAR(e.y, 0, 1e-6);
  EXPECT_NEAR(e.z, 0, 1e-6);
  EXPECT_FLOAT_EQ(e.w, 1);
  // The centre lies straight ahead at its distance.
  const float distance = (centre - eye).Length();
  const TVector4 c = TMatrix4::Transform(v, TVector4(centre.x, centre.y, centre.z, 1));
  EXPECT_NEAR(c.x, 0, 1e-6);
  EXPECT_NEAR(c.y, 0, 1e-6);
  EXPECT_NEAR(c.z, -distance, 1e-5);
  // A point above the centre (world up) shows above it (view +y), one to
  // world +x shows to the right (view +x): no mirroring.
  const TVector4 above = TMatrix4::Transform(v, TVector4(0, 1.3f, 0, 1));
  const TVector4 right = TMatrix4::Transform(v, TVector4(1, 0.3f, 0, 1));
  // The view is pitched down, so one unit of world height shows as 2 / 2.44, about 0.82, along
  // view y.
  EXPECT_GT(above.y, 0.5f);
  EXPECT_NEAR(right.x, 1, 1e-5);
  // Straight down the z axis the view is a plain translation.
  TMatrix4 t;
  t.SetLookAt(TVector3(0, 0, 5), TVector3(0, 0, 0), up);
  TMatrix4 want;
  want[14] = -5;
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(t[i], want[i], 1e-6) << i;
}

struct ColourCase {
  uint32_t a, b, want;
};

TEST(VectorMath, MultiplyColour) {
  // Each byte is multiplied as a fraction of 255 and rounded down: 0x40 * 0x80 / 255 = 32.1
  // becomes 0x20.
  const ColourCase cases[] = {
      {0xFF80FF40u, 0x80FFFF80u, 0x8080FF20u},
      {0xFFFFFFFFu, 0x12345678u, 0x12345678u},
      {0x00000000u, 0xFFFFFFFFu, 0},
      {0x01010101u, 0xFEFEFEFEu, 0},  // 254 / 255 truncates
  };
  for (const auto& c : cases) EXPECT_EQ(MultiplyColour(c.a, c.b), c.want) << std::hex << c.a;
}

TEST(VectorMath, LerpColourDropsAlpha) {
  // A factor of 1 yields the first colour and 0 the second. Halfway, 0xC8 and 0x64 give 100 + 50 =
  // 150, which is 0x96.
  EXPECT_EQ(LerpColour(0xFF0000FFu, 0xFF00FF00u, 1.0f), 0x000000FFu);
  EXPECT_EQ(LerpColour(0xFF0000FFu, 0xFF00FF00u, 0.0f), 0x0000FF00u);
  EXPECT_EQ(LerpColour(0x000000C8u, 0x00000064u, 0.5f), 0x00000096u);
}

TEST(VectorMath, RandomGenerator) {
  // From a fixed state both the number drawn and the state left behind are known, so a changed
  // generator step shows at once.
  SetRandomState(0x12345678u);
  EXPECT_EQ(NextRandom(), 64094);
  EXPECT_EQ(GetRandomState(), 0xB3E97B5Bu);
  for (int i = 0; i < 1000; ++i) {
    EXPECT_EQ(RandomBelow(1), 0u);
    EXPECT_LT(RandomBelow(10), 10u);
    EXPECT_LT(RandomBelow(100000), 100000u);
  }
  // Large ranges use the 64-bit product: the top of the range is reachable.
  SetRandomState(1);
  uint32_t most = 0;
  for (int i = 0; i < 20000; ++i) most = std::max(most, RandomBelow(1000000));
  EXPECT_GT(most, 900000u);
}

}  // namespace

}  // namespace vector_math_test
