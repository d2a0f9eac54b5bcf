/*
 * Exercises the store that stroke vertices are written to, with the geometry and colour helpers
 * around it. A vertex takes three 32-bit words, x and y as floats and then a packed colour, in an
 * array that is either a triangle list or a strip; the tests read them through accessors or
 * straight from the words. Cutting is tested in stages: IntersectLines, SplitTriangleByLine on one
 * TStrokeCut, CutByLine on a whole list, and ClipTrianglesByLines against up to ten lines. Summed
 * triangle areas show whether a cut lost or doubled anything.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "render/stroke_vertex_array.h"

namespace stroke_vertex_array_test {

namespace {

using P = TStrokePoint;
using C = TStrokeColour;

const C kRed{1, 0, 0, 1}, kGreen{0, 1, 0, 1}, kBlue{0, 0, 1, 1}, kWhite{1, 1, 1, 1};

// The index is widened before the multiplication, so 3 * i is not computed in 32 bits.
uint32_t ColourWord(const TStrokeVertexArray& a, int32_t i) { return a.GetWords()[3 * size_t(i) + 2]; }

// Positive or negative by the winding of the corners, so callers that add up areas take the
// absolute value first.
double SignedArea(const P& a, const P& b, const P& c) {
  return 0.5 * ((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y));
}

// Expects a triangle list and skips an incomplete triangle at the end. Overlapping triangles count
// twice, so the sum equals the covered area just when the pieces are disjoint.
double ListArea(const TStrokeVertexArray& a) {
  double sum = 0;
  for (int32_t t = 0; t + 2 < a.GetCount(); t += 3) {
    sum += std::fabs(SignedArea(a.GetPoint(t), a.GetPoint(t + 1), a.GetPoint(t + 2)));
  }
  return sum;
}

TEST(StrokeVertexArray, CreateAndDestroy) {
  TStrokeVertexArray* a = TStrokeVertexArray::Create();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->GetCount(), 0);
  EXPECT_EQ(a->GetMode(), TStrokeVertexArray::kTriangleList);
  EXPECT_FALSE(a->IsJumpPending());
  EXPECT_TRUE(a->GetWords().empty());
  TStrokeVertexArray::Destroy(a);
  // Destroying null must be accepted.
  TStrokeVertexArray::Destroy(nullptr);
}

TEST(StrokeVertexArray, PushPacksPositionsAndColours) {
  struct Case {
    const char* name;
    float channel;
    uint32_t byte;
  } const cases[] = {
      {"one", 1.0f, 255},
      {"half truncates", 0.5f, 127},
      {"zero", 0.0f, 0},
      {"just below one", 0.999f, 254},
      {"above one is held", 1.01f, 255},
      {"below zero is held", -0.01f, 0},
      {"NaN", std::numeric_limits<float>::quiet_NaN(), 0},
  };
  for (const Case& c : cases) {
    TStrokeVertexArray a;
    EXPECT_EQ(a.Push({1, 2}, C{c.channel, 0, 0, 1}, false), 0);
    // Puts the channel under test into green, blue and alpha, the three bytes the first vertex
    // leaves out.
    EXPECT_EQ(a.Push({3, 4}, C{0, c.channel, c.channel, c.channel}, false), 1);
    EXPECT_EQ(ColourWord(a, 0), c.byte | 0xff000000u) << c.name;
    EXPECT_EQ(ColourWord(a, 1), c.byte << 8 | c.byte << 16 | c.byte << 24) << c.name;
  }
  TStrokeVertexArray a;
  a.Push({0.1, -2.5e10}, kWhite, true);
  EXPECT_EQ(ColourWord(a, 0), 0x00ffffffu) << "a fade vertex has alpha 0";
  // Positions are stored as floats, so 0.1 comes back as 0.1f widened to double, not as the double
  // 0.1.
  EXPECT_EQ(a.GetPoint(0).x, static_cast<double>(0.1f));
  EXPECT_EQ(a.GetPoint(0).y, static_cast<double>(-2.5e10f));
  EXPECT_EQ(a.GetWords().size(), 3u);
  const C back = a.GetColour(0);
  EXPECT_EQ(back, (C{1, 1, 1, 0}));
  // Reads outside the array, past the end or below zero, give a default value instead of touching
  // memory.
  EXPECT_EQ(a.GetColour(5), C());
  EXPECT_EQ(a.GetPoint(-1), P());
}

TEST(StrokeVertexArray, PushShapes) {
  TStrokeVertexArray a;
  a.PushTriangle({0, 0}, {1, 0}, {0, 1}, kRed, kGreen, kBlue, false, true, false);
  EXPECT_EQ(a.GetCount(), 3);
  // The second corner's fade flag clears its alpha and leaves the green byte as it was.
  EXPECT_EQ(ColourWord(a, 1), 0x0000ff00u);
  a.PushQuad({0, 0}, {1, 0}, {0, 1}, {1, 1}, kRed, kGreen, kBlue, kWhite);
  ASSERT_EQ(a.GetCount(), 9);
  // A quad is stored as corners 1, 2, 3 and then 2, 3, 4. The corners must therefore come in
  // zigzag order; given around the outline, the two triangles would overlap.
  const P expected[] = {{0, 0}, {1, 0}, {0, 1}, {1, 0}, {0, 1}, {1, 1}};
  for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(a.GetPoint(3 + i), expected[i]) << i;
  a.PushQuad({0, 0}, {1, 0}, {0, 1}, {1, 1}, kRed, kGreen, kBlue, kWhite, true, false, false, true);
  // Corners 1 and 4 fade. They are stored once each, as the first and last of the quad's six
  // vertices, here 9 and 14.
  EXPECT_EQ(ColourWord(a, 9) >> 24, 0u);
  EXPECT_EQ(ColourWord(a, 14) >> 24, 0u);
  EXPECT_EQ(ColourWord(a, 10) >> 24, 255u);
}

// Jump breaks a strip without starting a new array. It repeats the last vertex at once, and the
// next Push stores its vertex twice, so A, B, jump, C, D becomes A B B C C D. The triangles that
// bridge the gap each have two equal corners and cover no area.
TEST(StrokeVertexArray, JumpDoublesOnStripsOnly) {
  TStrokeVertexArray strip(TStrokeVertexArray::kTriangleStrip);
  strip.RepeatLast();
  EXPECT_EQ(strip.GetCount(), 0) << "nothing to repeat";
  strip.Push({0, 0}, kRed, false);
  strip.Push({1, 0}, kGreen, true);
  strip.Jump();
  EXPECT_EQ(strip.GetCount(), 3);
  EXPECT_TRUE(strip.IsJumpPending());
  EXPECT_EQ(strip.GetPoint(2), (P{1, 0}));
  EXPECT_EQ(ColourWord(strip, 2), ColourWord(strip, 1)) << "repeated as stored, fade and all";
  // The returned index is that of the first of the two copies, 3, while the count has already gone
  // to 5.
  EXPECT_EQ(strip.Push({5, 5}, kBlue, false), 3);
  EXPECT_EQ(strip.GetCount(), 5);
  EXPECT_FALSE(strip.IsJumpPending());
  EXPECT_EQ(strip.GetPoint(4), (P{5, 5}));
  // The pending jump was used up by the push before, so this one adds a single vertex.
  strip.Push({6, 6}, kBlue, false);
  EXPECT_EQ(strip.GetCount(), 6);

  TStrokeVertexArray list;
  list.Push({0, 0}, kRed, false);
  // The triangles of a list are not connected, so there is nothing to break and the call has no
  // effect.
  list.Jump();
  EXPECT_EQ(list.GetCount(), 1);
  EXPECT_FALSE(list.IsJumpPending());
}

// Each vertex has its own index as x, which lets a test tell from x alone which vertex went where;
// y alternates between 0 and 1.
TStrokeVertexArray Strip(int32_t n) {
  TStrokeVertexArray s(TStrokeVertexArray::kTriangleStrip);
  for (int32_t i = 0; i < n; ++i) s.Push({double(i), double(i % 2)}, kRed, false);
  return s;
}

// A strip of n vertices unrolls into n - 2 triangles, so 5 become 9 list vertices and 2 become
// none. A list added to a strip is ignored, since its separate triangles would otherwise be joined
// up. Arrays of equal mode are copied vertex by vertex.
TEST(StrokeVertexArray, Append) {
  struct Case {
    const char* name;
    int32_t mode;
    int32_t otherMode, otherCount;
    int32_t count;
  } const cases[] = {
      {"strip of 5 into a list", TStrokeVertexArray::kTriangleList, TStrokeVertexArray::kTriangleStrip, 5, 9},
      {"strip of 3 into a list", TStrokeVertexArray::kTriangleList, TStrokeVertexArray::kTriangleStrip, 3, 3},
      {"strip of 2 into a list", TStrokeVertexArray::kTriangleList, TStrokeVertexArray::kTriangleStrip, 2, 0},
      {"list into a strip", TStrokeVertexArray::kTriangleStrip, TStrokeVertexArray::kTriangleList, 6, 0},
      {"strip onto a strip", TStrokeVertexArray::kTriangleStrip, TStrokeVertexArray::kTriangleStrip, 4, 4},
      {"list onto a list", TStrokeVertexArray::kTriangleList, TStrokeVertexArray::kTriangleList, 6, 6},
  };
  for (const Case& c : cases) {
    TStrokeVertexArray a(c.mode);
    TStrokeVertexArray other(c.otherMode);
    for (int32_t i = 0; i < c.otherCount; ++i) other.Push({double(i), double(i % 2)}, kRed, false);
    a.Append(other);
    EXPECT_EQ(a.GetCount(), c.count) << c.name;
    EXPECT_EQ(a.GetWords().size(), size_t(c.count) * 3) << c.name;
  }
  // The strip's triangles k, k + 1, k + 2, without turning every other one.
  TStrokeVertexArray list;
  list.Append(Strip(5));
  const double xs[] = {0, 1, 2, 1, 2, 3, 2, 3, 4};
  for (int32_t i = 0; i < 9; ++i) EXPECT_EQ(list.GetPoint(i).x, xs[i]) << i;
  // Onto itself.
  list.Append(list);
  EXPECT_EQ(list.GetCount(), 18);
  EXPECT_EQ(list.GetPoint(17).x, 4);
}

TEST(StrokeVertexArray, AccessorsAndSwap) {
  TStrokeVertexArray a;
  EXPECT_EQ(a.GetPointFromEnd(-1), P());
  a.Push({1, 1}, kRed, false);
  a.Push({2, 2}, kGreen, false);
  a.Push({3, 3}, kBlue, false);
  // Indices count back from -1, the last vertex. Going too far back stops at the first vertex, and
  // zero or a positive index gives the last one.
  struct Case {
    int32_t index;
    double x;
  } const fromEnd[] = {{-1, 3}, {-2, 2}, {-3, 1}, {-10, 1}, {0, 3}, {7, 3}};
  for (const auto& c : fromEnd) EXPECT_EQ(a.GetPointFromEnd(c.index).x, c.x) << c.index;

  // The target index comes first: vertex 0 takes over the position and colour of vertex 2.
  a.CopyVertex(0, 2);
  EXPECT_EQ(a.GetPoint(0), (P{3, 3}));
  EXPECT_EQ(a.GetColour(0), kBlue);
  a.CopyVertex(0, 9);
  a.SetVertex(1, 7.5, -1, C{0.5f, 0.5f, 0.5f, 1});
  EXPECT_EQ(a.GetPoint(1), (P{7.5, -1}));
  EXPECT_EQ(ColourWord(a, 1), 0xff7f7f7fu);
  // Index 3 equals the count. Writing there must not append a vertex.
  a.SetVertex(3, 0, 0, kRed);
  EXPECT_EQ(a.GetCount(), 3);

  // Points at vertex 1, three words in. A field outside 0..2 yields the vertex's start, the same
  // as field 0. The addresses are compared and nothing is written through them.
  uint32_t* v = const_cast<uint32_t*>(a.GetWords().data()) + 3;
  EXPECT_EQ(VertexField(v, 0), v);
  EXPECT_EQ(VertexField(v, 1), v + 1);
  EXPECT_EQ(VertexField(v, 2), v + 2);
  EXPECT_EQ(VertexField(v, 3), v);
  EXPECT_EQ(VertexField(v, -1), v);

  TStrokeVertexArray b(TStrokeVertexArray::kTriangleStrip);
  b.Push({9, 9}, kRed, false);
  b.Jump();
  // Mode, vertices and the pending jump all change places, so a list and a strip can be swapped.
  // The count of 2 includes the vertex repeated by Jump.
  a.Swap(b);
  EXPECT_EQ(a.GetMode(), TStrokeVertexArray::kTriangleStrip);
  EXPECT_EQ(a.GetCount(), 2);
  EXPECT_TRUE(a.IsJumpPending());
  EXPECT_EQ(a.GetPoint(1), (P{9, 9}));
  EXPECT_EQ(b.GetMode(), TStrokeVertexArray::kTriangleList);
  EXPECT_EQ(b.GetCount(), 3);
  EXPECT_EQ(b.GetPoint(2), (P{3, 3}));
  b.Swap(b);
  EXPECT_EQ(b.GetCount(), 3);
  EXPECT_EQ(b.GetPoint(2), (P{3, 3}));

  b.Clear();
  EXPECT_EQ(b.GetCount(), 0);
  EXPECT_TRUE(b.GetWords().empty());
}

// The code tells where the crossing lies relative to both segments, and ua and ub are its
// parameters along them. In "beyond the second" the line from y = 1 to y = 5 meets y = 0 at (0 -
// 1) / 4 = -0.25. For coincident lines the point is (5, 0), the middle of both segments.
TEST(StrokeVertexArray, IntersectLines) {
  struct Case {
    const char* name;
    P p1, p2, p3, p4;
    int32_t code;
    P point;
    double ua, ub;  // NaN: left unwritten
  } const cases[] = {
      {"within both", {0, 0}, {10, 0}, {5, -5}, {5, 5}, 1, {5, 0}, 0.5, 0.5},
      {"beyond the first", {0, 0}, {10, 0}, {15, -5}, {15, 5}, 3, {15, 0}, 1.5, 0.5},
      {"beyond the second", {0, 0}, {10, 0}, {5, 1}, {5, 5}, 4, {5, 0}, 0.5, -0.25},
      {"beyond both", {0, 0}, {10, 0}, {15, 1}, {15, 5}, 5, {15, 0}, 1.5, -0.25},
      {"parallel", {0, 0}, {10, 0}, {0, 1}, {10, 1}, 0, {0, 0}, NAN, NAN},
      {"coincident", {0, 0}, {10, 0}, {2, 0}, {8, 0}, 2, {5, 0}, NAN, NAN},
  };
  for (const Case& c : cases) {
    // Start values that no case expects: -7 shows whether the point was written, and NaN shows
    // that parallel and coincident lines leave ua and ub alone.
    P out{-7, -7};
    double ua = NAN, ub = NAN;
    EXPECT_EQ(IntersectLines(c.p1, c.p2, c.p3, c.p4, out, &ua, &ub), c.code) << c.name;
    EXPECT_EQ(out, c.point) << c.name;
    if (std::isnan(c.ua)) {
      EXPECT_TRUE(std::isnan(ua) && std::isnan(ub)) << c.name;
    } else {
      EXPECT_DOUBLE_EQ(ua, c.ua) << c.name;
      EXPECT_DOUBLE_EQ(ub, c.ub) << c.name;
    }
  }
  P out;
  EXPECT_EQ(IntersectLines({0, 0}, {10, 0}, {5, -5}, {5, 5}, out), 1);
}

// SplitTriangleByLine takes the triangle from piece 0 and writes its results over it, so each call
// needs a freshly filled cut.
TStrokeCut CutOf(const P& a, const P& b, const P& c) {
  TStrokeCut cut;
  cut.points[0][0] = a;
  cut.points[0][1] = b;
  cut.points[0][2] = c;
  cut.colours[0][0] = kRed;
  cut.colours[0][1] = kGreen;
  cut.colours[0][2] = kBlue;
  return cut;
}

// A four-cornered piece is in the same zigzag order as PushQuad, so its triangles are corners 0,
// 1, 2 and 1, 2, 3. A piece with no corners has area 0.
double PieceArea(const TStrokeCut& cut, int piece) {
  const P* p = cut.points[piece];
  double area = 0;
  if (cut.corners[piece] >= 3) area += std::fabs(SignedArea(p[0], p[1], p[2]));
  if (cut.corners[piece] == 4) area += std::fabs(SignedArea(p[1], p[2], p[3]));
  return area;
}

// The result k counts the corners on the reference point's side; piece 1 is the part on that side
// and piece 0 the rest. The line x = 5 cuts the corner (10, 0) off with (5, 0) and (5, 5), an area
// of 12.5 out of 50. Moving the reference across the line swaps the two pieces.
TEST(StrokeVertexArray, SplitTriangleByLine) {
  // The triangle (0, 0) red, (10, 0) green, (0, 10) blue against vertical lines.
  struct Case {
    const char* name;
    double lineX, referenceX;
    int32_t k, corners0, corners1;
    double area0, area1;
  } const cases[] = {
      {"one corner on the reference side", 5, 20, 1, 4, 3, 37.5, 12.5},
      {"two corners on the reference side", 5, -20, 2, 3, 4, 12.5, 37.5},
      {"none", -5, -20, 0, 3, 0, 50, 0},
      {"all", -5, 20, 3, 0, 3, 0, 50},
  };
  for (const Case& c : cases) {
    TStrokeCut cut = CutOf({0, 0}, {10, 0}, {0, 10});
    EXPECT_EQ(SplitTriangleByLine({c.lineX, -10}, {c.lineX, 20}, {c.referenceX, 0}, nullptr, nullptr, cut), c.k)
        << c.name;
    EXPECT_EQ(cut.corners[0], c.corners0) << c.name;
    EXPECT_EQ(cut.corners[1], c.corners1) << c.name;
    EXPECT_NEAR(PieceArea(cut, 0), c.area0, 1e-9) << c.name;
    EXPECT_NEAR(PieceArea(cut, 1), c.area1, 1e-9) << c.name;
  }
  TStrokeCut cut = CutOf({0, 0}, {10, 0}, {0, 10});
  ASSERT_EQ(SplitTriangleByLine({5, -10}, {5, 20}, {20, 0}, nullptr, nullptr, cut), 1);
  // The lone corner (10, 0); M and N follow it in the triangle's order.
  const P quad[] = {{0, 10}, {0, 0}, {5, 5}, {5, 0}};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(cut.points[0][i], quad[i]) << i;
  EXPECT_EQ(cut.points[1][0], (P{10, 0}));
  // Cut points without line colours: along the edge, half blue, half green.
  EXPECT_EQ(cut.colours[0][2], (C{0, 0.5f, 0.5f, 1}));
  EXPECT_EQ(cut.colours[0][3], (C{0.5f, 0.5f, 0, 1}));
  // With the line's end colours: along the line (5, -10) .. (5, 20).
  const C white = kWhite, black{0, 0, 0, 1};
  cut = CutOf({0, 0}, {10, 0}, {0, 10});
  SplitTriangleByLine({5, -10}, {5, 20}, {20, 0}, &white, &black, cut);
  // Corners 1 and 2 of the cut-off triangle are the points (5, 5) and (5, 0). On the line from y =
  // -10 to y = 20 they lie at 15/30 and 10/30, hence the parameters 0.5 and 1/3.
  EXPECT_EQ(cut.colours[1][1], LerpColour(white, black, 0.5f));
  EXPECT_EQ(cut.colours[1][2], LerpColour(white, black, 1.0f / 3));
  // Only one end colour: along the edge again.
  cut = CutOf({0, 0}, {10, 0}, {0, 10});
  SplitTriangleByLine({5, -10}, {5, 20}, {20, 0}, &white, nullptr, cut);
  EXPECT_EQ(cut.colours[1][1], (C{0, 0.5f, 0.5f, 1}));
}

TEST(StrokeVertexArray, CutByLine) {
  auto two = [] {
    TStrokeVertexArray a;
    a.PushTriangle({0, 0}, {10, 0}, {0, 10}, kRed, kGreen, kBlue, false, false, false);
    a.PushTriangle({0, 20}, {10, 20}, {0, 30}, kRed, kGreen, kBlue, false, false, false);
    return a;
  };
  // A cut through both: each keeps its part away from C, the quads as two
  // triangles; only the triangles present at the call are cut.
  TStrokeVertexArray a = two();
  a.CutByLine({5, -10}, {5, 40}, {20, 0});
  // Each triangle of area 50 loses 12.5 and leaves a quad of 37.5, stored as two triangles: 2 x 6
  // vertices and 75 in all.
  EXPECT_EQ(a.GetCount(), 12);
  EXPECT_NEAR(ListArea(a), 75, 1e-4);
  for (int32_t i = 0; i < a.GetCount(); ++i) EXPECT_LE(a.GetPoint(i).x, 5) << i;

  // Everything on C's side: each triangle collapses onto its first corner.
  a = two();
  a.CutByLine({-5, -10}, {-5, 40}, {20, 0});
  // Triangles that are cut away entirely keep their three vertices, so the count does not shrink
  // and other indices stay valid.
  EXPECT_EQ(a.GetCount(), 6);
  EXPECT_EQ(ListArea(a), 0);
  EXPECT_EQ(a.GetPoint(2), (P{0, 0}));
  EXPECT_EQ(a.GetColour(1), kRed);

  // Nothing on C's side: unchanged.
  a = two();
  const std::vector<uint32_t> before = a.GetWords();
  a.CutByLine({-5, -10}, {-5, 40}, {-20, 0});
  EXPECT_EQ(a.GetWords(), before);

  // Two corners on C's side: the lone far corner's triangle stays.
  a = two();
  a.CutByLine({5, -10}, {5, 40}, {-20, 0});
  EXPECT_EQ(a.GetCount(), 6);
  // Each triangle keeps its far corner piece of 12.5.
  EXPECT_NEAR(ListArea(a), 25, 1e-4);
  for (int32_t i = 0; i < a.GetCount(); ++i) EXPECT_GE(a.GetPoint(i).x, 5) << i;
}

// The sides of a regular polygon around (cx, cy), each with the centre as
// its reference point.
void PolygonLines(int n, double cx, double cy, double r, std::vector<P>& from, std::vector<P>& to,
                  std::vector<P>& reference) {
  // Appends to the three vectors, with entry i of each describing side i. The end of one side is
  // the start of the next, so the outline closes.
  for (int i = 0; i < n; ++i) {
    const double a0 = 2 * std::numbers::pi * i / n, a1 = 2 * std::numbers::pi * (i + 1) / n;
    from.push_back({cx + r * std::cos(a0), cy + r * std::sin(a0)});
    to.push_back({cx + r * std::cos(a1), cy + r * std::sin(a1)});
    reference.push_back({cx, cy});
  }
}

TEST(StrokeVertexArray, ClipTrianglesByLinesKeepsWhatLiesOutside) {
  TStrokeVertexArray source;
  source.PushTriangle({0, 0}, {100, 0}, {0, 100}, kRed, kGreen, kBlue, false, false, false);
  std::vector<P> from, to, reference;
  PolygonLines(10, 25, 25, 10, from, to, reference);
  TStrokeVertexArray clipped;
  ClipTrianglesByLines(source, clipped, from.data(), to.data(), reference.data(), nullptr, nullptr, 10);
  // A regular polygon with n corners at radius r has the area n / 2 * r * r * sin(2 pi / n), here
  // about 293.9. The decagon lies wholly inside the triangle, so all of it must be missing from
  // the 5000.
  const double decagon = 0.5 * 10 * 100 * std::sin(2 * std::numbers::pi / 10);
  EXPECT_EQ(clipped.GetCount() % 3, 0);
  EXPECT_NEAR(ListArea(clipped), 5000 - decagon, 0.05);
  // No kept triangle has its centre inside the decagon.
  for (int32_t t = 0; t < clipped.GetCount(); t += 3) {
    const P a = clipped.GetPoint(t), b = clipped.GetPoint(t + 1), c = clipped.GetPoint(t + 2);
    // Slivers left by rounding have no meaningful centre to test.
    if (std::fabs(SignedArea(a, b, c)) < 1e-3) continue;
    const double mx = (a.x + b.x + c.x) / 3 - 25, my = (a.y + b.y + c.y) / 3 - 25;
    // The radius times cos(pi / 10), about 9.51, is the distance from the centre to a side. A
    // centre closer than that would surely be inside the decagon.
    EXPECT_GT(std::hypot(mx, my), 10 * std::cos(std::numbers::pi / 10) - 1e-3) << t;
  }
  // Lines beyond the tenth are not used.
  std::vector<P> f2 = from, t2 = to, r2 = reference;
  // This eleventh line runs through the decagon's centre, so taking it into account would change
  // the kept area by about half the decagon, 147.
  f2.push_back({0, 50});
  t2.push_back({50, 0});
  r2.push_back({0, 0});
  TStrokeVertexArray eleven;
  ClipTrianglesByLines(source, eleven, f2.data(), t2.data(), r2.data(), nullptr, nullptr, 11);
  EXPECT_NEAR(ListArea(eleven), ListArea(clipped), 1e-6);
  // Colours given: the cut points on the lines take them.
  std::vector<C> white(10, kWhite), black(10, C{0, 0, 0, 1});
  TStrokeVertexArray coloured;
  ClipTrianglesByLines(source, coloured, from.data(), to.data(), reference.data(), white.data(), black.data(), 10);
  // Line colours alter the vertices' colours, not where the cuts fall.
  EXPECT_EQ(coloured.GetCount(), clipped.GetCount());
  // Nothing to clip with: nothing kept.
  TStrokeVertexArray none;
  ClipTrianglesByLines(source, none, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
  EXPECT_EQ(none.GetCount(), 0);
}

// The channels lie between v * (1 - s) and v: hue 180 with s = 0.5 and v = 0.8 gives red 0.4 and
// the others 0.8. With s = 0 the hue has no influence. The table's alpha is not compared, as
// HsvToRgb has no alpha output.
TEST(StrokeColours, HsvAndRgb) {
  struct Case {
    float h, s, v;
    C rgb;
  } const cases[] = {
      {0, 1, 1, {1, 0, 0, 0}},
      {120, 1, 1, {0, 1, 0, 0}},
      {240, 1, 1, {0, 0, 1, 0}},
      {60, 1, 1, {1, 1, 0, 0}},
      {300, 1, 1, {1, 0, 1, 0}},
      {180, 0.5f, 0.8f, {0.4f, 0.8f, 0.8f, 0}},
      {90, 0, 0.25f, {0.25f, 0.25f, 0.25f, 0}},
  };
  for (const Case& c : cases) {
    C out;
    HsvToRgb(c.h, c.s, c.v, out.r, out.g, out.b);
    EXPECT_NEAR(out.r, c.rgb.r, 1e-6) << c.h;
    EXPECT_NEAR(out.g, c.rgb.g, 1e-6) << c.h;
    EXPECT_NEAR(out.b, c.rgb.b, 1e-6) << c.h;
  }
  float h, s, v;
  RgbToHsv(1, 0, 1, h, s, v);
  EXPECT_FLOAT_EQ(h, 300);
  EXPECT_FLOAT_EQ(s, 1);
  RgbToHsv(0, 0, 0, h, s, v);
  // Black has neither hue nor saturation, and its hue is reported as -1, unlike the 0 of other
  // greys.
  EXPECT_EQ(h, -1);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(v, 0);
  RgbToHsv(0.5f, 0.5f, 0.5f, h, s, v);
  EXPECT_EQ(h, 0) << "a grey's hue";
  EXPECT_EQ(s, 0);
  EXPECT_EQ(v, 0.5f);
  // A fixed seed keeps the 500 colours the same on every run with a given library, so a failing
  // index can be reproduced.
  std::mt19937 rng(9);
  std::uniform_real_distribution<float> unit(0, 1);
  for (int i = 0; i < 500; ++i) {
    const float r = unit(rng), g = unit(rng), b = unit(rng);
    RgbToHsv(r, g, b, h, s, v);
    C back;
    HsvToRgb(h, s, v, back.r, back.g, back.b);
    ASSERT_NEAR(back.r, r, 1e-4) << i;
    ASSERT_NEAR(back.g, g, 1e-4) << i;
    ASSERT_NEAR(back.b, b, 1e-4) << i;
  }
  EXPECT_EQ(Max3(1, 3, 2), 3);
  EXPECT_EQ(Min3(1, 3, -2), -2);
}

TEST(StrokeColours, SmallHelpers) {
  const C a{0, 0, 0, 0}, b{1, 0.5f, 0.25f, 1};
  // A parameter outside 0..1 is held to the nearer end, so the result does not run past either
  // colour.
  EXPECT_EQ(LerpColour(a, b, 2), b);
  EXPECT_EQ(LerpColour(a, b, -1), a);
  EXPECT_EQ(LerpColour(a, b, 0.5f), (C{0.5f, 0.25f, 0.125f, 0.5f}));
  EXPECT_EQ(PackRgba(1, 2, 3, 4), 0x04030201u);
  EXPECT_TRUE(InUnitRange(0));
  EXPECT_TRUE(InUnitRange(1));
  EXPECT_FALSE(InUnitRange(-0.0001f));
  EXPECT_FALSE(InUnitRange(1.0001f));
  // NaN fails every ordered comparison, so it must count as outside.
  EXPECT_FALSE(InUnitRange(std::numeric_limits<float>::quiet_NaN()));
  EXPECT_DOUBLE_EQ(DistanceSquared({1, 2}, {4, 6}), 25);
  // The ratio is the third argument over the fourth: 10 + 10 * 1 / 4 = 12.5.
  EXPECT_DOUBLE_EQ(LerpByRatio(10, 20, 1, 4), 12.5);
  EXPECT_DOUBLE_EQ(LerpByRatio(10, 20, 4, 4), 20);

  // Without srgb the curve is a plain power, 0.5 to the 1 / 2.2. With it the sRGB curve applies,
  // whose straight part near black turns 0.002 into 0.002 * 12.92 = 0.02584.
  struct Gamma {
    float linear;
    bool srgb;
    float encoded;
  } const gammas[] = {
      {0.5f, false, 0.72974005f}, {0.002f, true, 0.02584f}, {0.5f, true, 0.73535698f}, {1, true, 1}, {0, false, 0},
  };
  for (const Gamma& g : gammas) {
    C c{g.linear, g.linear, g.linear, 0.3f};
    LinearToGamma(c, g.srgb);
    EXPECT_NEAR(c.r, g.encoded, 1e-5) << g.linear << " " << g.srgb;
    EXPECT_NEAR(c.b, g.encoded, 1e-5);
    EXPECT_EQ(c.a, 0.3f) << "alpha untouched";
    // Converts the encoded colour back in place, so the check below covers the round trip and
    // needs the same srgb flag as the first step.
    GammaToLinear(c, g.srgb);
    EXPECT_NEAR(c.g, g.linear, 1e-5) << g.linear << " " << g.srgb;
  }
}

}  // namespace

}  // namespace stroke_vertex_array_test
