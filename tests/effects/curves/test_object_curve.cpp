/*
 * Checks the Catmull-Rom spline functions, the TObjectCurve built on them and the cache behind
 * GetObjectCurve. The first tests build curves straight from point lists, where type 0 is open, 1
 * closed and 2 a chain of pieces, and look at end points, clamping, sampling and direction. The
 * later ones go through database objects: a curve is stored as points and a type, fetched with
 * GetObjectCurve and compared by address and by value. The last test does the same with a curve
 * loaded from the game fixture.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <vector>

#include "effects/curves/object_curve.h"
#include "objectmodel/field_value.h"
#include "schema/game_database.h"
#include "schema/game_ids.h"
#include "schema/schema_data.h"
#include "schema/support/game_db.h"
#include "support/test_paths.h"

namespace {

namespace id = schema::id;

// Stores a curve object whose type is 0 for open, 1 for closed or 2 for a chain. Points and type
// must both be set before the first GetObjectCurve on the object, because the curve built then is
// kept and a later SetPoints does not reach it.
TKesObjRef MakeCurve(gametest::TGameDb& db, int32_t type, const std::vector<TPoint>& points) {
  TKesObjRef c = db.Make(schema::table::Curves, u"curve", TKesObjRef(), id::Curves);
  TPointList list(points.begin(), points.end());
  c.SetPoints(id::CurvePoints, list, kSetSilent);
  c.SetInt(id::CurveType, type, kSetSilent);
  return c;
}

// For the unrounded results of the spline functions, hence the tolerance. At() returns
// whole-number points, which the tests compare exactly.
void ExpectPoint(TVector2 v, TPoint p, const char* what) {
  EXPECT_NEAR(v.x, p.x, 1e-3) << what;
  EXPECT_NEAR(v.y, p.y, 1e-3) << what;
}

TEST(CatmullRom, SplinesPassThroughTheirPoints) {
  const std::vector<TPoint> square = {{0, 0}, {100, 0}, {100, 100}, {0, 100}};
  const TObjectCurve closed(square, 1);
  EXPECT_EQ(closed.Spline().segments, 4);
  for (int32_t i = 0; i < 4; ++i) {
    ExpectPoint(CatmullRomPoint(closed.Spline(), i, 0, true), square[i], "closed, u = 0");
    // The modulo closes the loop: segment 3 runs from point 3 back to point 0.
    ExpectPoint(CatmullRomPoint(closed.Spline(), i, 1, true), square[(i + 1) % 4], "closed, u = 1");
  }
  const TObjectCurve open(square, 0);
  // Four open points give a single segment, since the first and last only shape the tangents at
  // its ends.
  EXPECT_EQ(open.Spline().segments, 1);
  EXPECT_EQ(open.At(0), TPoint(100, 0));    // open: from the second point
  EXPECT_EQ(open.At(1), TPoint(100, 100));  // to the second-last
  EXPECT_EQ(closed.At(0), TPoint(0, 0));
  EXPECT_EQ(closed.At(1), TPoint(0, 0));
  EXPECT_EQ(closed.ParameterAt(0), 0);
  EXPECT_EQ(closed.ParameterAt(1), 1);
}

TEST(CatmullRom, OpenSplineLeavesOutMissingPoints) {
  CatmullRomSpline s;
  s.points = {{0, 0}, {10, 0}, {20, 0}};
  // Index 2 has no point after it: only its own and the one before count.
  ExpectPoint(CatmullRomPoint(s, 2, 0, false), TPoint(20, 0), "last point");
  const TVector2 d = CatmullRomDerivative(s, 1, 0, false);  // P0 x -0.5 + P2 x 0.5
  EXPECT_NEAR(d.x, 10, 1e-4);
  EXPECT_NEAR(d.y, 0, 1e-4);
}

TEST(ObjectCurve, ChainJoinsItsPieces) {
  const std::vector<TPoint> p = {{0, 0}, {10, 0}, {20, 10}, {30, 0}, {40, -10}, {50, 0}, {60, 10}};
  const TObjectCurve chain(p, 2);
  ASSERT_TRUE(chain.IsChain());
  ASSERT_EQ(chain.Spline().pieces.size(), 2u);
  const auto& pieces = chain.Spline().pieces;
  // Index 1 is the stretch between the second and third of a piece's points; the ones around them
  // are controls. Piece 0 ends on p[2], where piece 1 starts, so the chain has no gap.
  ExpectPoint(CatmullRomPoint(pieces[0], 1, 0, false), p[1], "piece 0 start");
  ExpectPoint(CatmullRomPoint(pieces[0], 1, 1, false), p[2], "piece 0 end");
  ExpectPoint(CatmullRomPoint(pieces[1], 1, 0, false), p[2], "piece 1 start");
  ExpectPoint(CatmullRomPoint(pieces[1], 1, 1, false), p[5], "piece 1 end");
  // The outer control points are pushed ten times their distance away.
  ExpectPoint(pieces[0].points[0], {-100, 0}, "piece 0 first control");
  ExpectPoint(pieces[1].points[0], {240, -210}, "piece 1 first control");  // P4 - (P2 - P4) x 10
  EXPECT_EQ(chain.At(0), TPoint(10, 0));
  EXPECT_EQ(chain.At(1), TPoint(50, 0));
}

TEST(ObjectCurve, TooFewPoints) {
  // NaN compares false with everything, so a clamp made of plain comparisons could let it through
  // to the sample lookup.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct {
    const char* what;
    std::vector<TPoint> points;
    int32_t type;
    TPoint at;
  } rows[] = {
      {"no points", {}, 1, {0, 0}},
      {"open of three", {{5, 6}, {7, 8}, {9, 10}}, 0, {5, 6}},
      {"chain of three", {{5, 6}, {7, 8}, {9, 10}}, 2, {5, 6}},
      {"open of none", {}, 0, {0, 0}},
  };
  for (const auto& r : rows) {
    const TObjectCurve c(r.points, r.type);
    for (float x : {0.0f, 0.5f, 1.0f, nan}) {
      EXPECT_EQ(c.At(x), r.at) << r.what;
      EXPECT_EQ(c.Derivative(x).x, 0) << r.what;
      EXPECT_EQ(c.Direction(x), 0) << r.what;
    }
  }
  // A closed spline of one point stays on it.
  const TObjectCurve one({{3, 4}}, 1);
  EXPECT_EQ(one.At(0.5f), TPoint(3, 4));
}

TEST(ObjectCurve, FractionsAreClamped) {
  const TObjectCurve c({{0, 0}, {100, 0}, {100, 100}, {0, 100}}, 1);
  EXPECT_EQ(c.At(-1), c.At(0));
  EXPECT_EQ(c.At(2), c.At(1));
  EXPECT_EQ(c.At(std::numeric_limits<float>::quiet_NaN()), c.At(0));
  EXPECT_EQ(c.ParameterAt(-5), 0);
}

TEST(ObjectCurve, SamplesAreTenUnitsApart) {
  const TObjectCurve c({{0, 0}, {300, 0}, {300, 200}, {0, 200}}, 1);
  const auto& samples = c.Samples();
  // Must stop the test when it fails: front(), back() and size() - 1 below need a filled list.
  ASSERT_GT(samples.size(), 50u);
  EXPECT_EQ(samples.front(), 0);
  EXPECT_EQ(samples.back(), 1);
  EXPECT_EQ(c.Length(), 10.0f * static_cast<float>(samples.size() - 1));
  // The last interval is left out, because it ends at the fixed parameter 1 and so need not be ten
  // units long. The wide bounds allow for At() rounding to whole units and for the chord being
  // shorter than the arc.
  for (size_t j = 1; j + 1 < samples.size(); ++j) {
    const TPoint a = c.At(static_cast<float>(j - 1) * 10 / c.Length());
    const TPoint b = c.At(static_cast<float>(j) * 10 / c.Length());
    const double d = std::hypot(b.x - a.x, b.y - a.y);
    ASSERT_GT(d, 7) << j;
    ASSERT_LT(d, 13) << j;
  }
}

TEST(ObjectCurve, Directions) {
  const TObjectCurve right({{0, 0}, {10, 0}, {20, 0}, {30, 0}}, 0);
  EXPECT_EQ(right.Direction(0.5f), 0);
  const TObjectCurve down({{0, 0}, {0, 10}, {0, 20}, {0, 30}}, 0);
  // This is pi / 2 plus a full turn (1.5707963 + 6.2831853), so callers cannot count on directions
  // staying below 2 pi.
  EXPECT_NEAR(down.Direction(0.5f), 7.8539819f, 1e-6);  // the steep branch
  const TObjectCurve left({{30, 0}, {20, 0}, {10, 0}, {0, 0}}, 0);
  EXPECT_NEAR(left.Direction(0.5f), 3.1415927f, 1e-6);
}

TEST(ObjectCurve, HugeCoordinatesStayUnderTheSampleCap) {
  // The sides are 4,000,000,000 units long, more than an int32_t holds, and at ten units a sample
  // the loop would need over a billion samples.
  const TObjectCurve c(
      {{-2000000000, -2000000000}, {2000000000, -2000000000}, {2000000000, 2000000000}, {-2000000000, 2000000000}}, 1);
  EXPECT_LE(c.Samples().size(), TObjectCurve::kMaxSamples);
  EXPECT_GT(c.Samples().size(), 1000u);
  EXPECT_EQ(c.Samples().back(), 1);
  EXPECT_EQ(c.At(0), TPoint(-2000000000, -2000000000));
  // Corners just inside the int range: the curve bulges past it between
  // them, and the points saturate.
  const int32_t e = 2147483000;
  const TObjectCurve edge({{-e, -e}, {e, -e}, {e, e}, {-e, e}}, 1);
  int32_t low = 0, high = 0;
  // Halfway along a side the spline weights are -1/16, 9/16, 9/16 and -1/16, which puts the bottom
  // side at y = -1.25 e and the right side at x = 1.25 e, both outside the int range.
  for (int j = 0; j <= 1000; ++j) {
    const TPoint p = edge.At(static_cast<float>(j) / 1000);
    low = std::min(low, p.y);
    high = std::max(high, p.x);
  }
  EXPECT_EQ(low, INT32_MIN);
  EXPECT_EQ(high, INT32_MAX);
}

class ObjectCurveCache : public ::testing::Test {
 protected:
  gametest::TGameDb db;
};

TEST_F(ObjectCurveCache, KeepsTheCurveOfALiveObject) {
  TKesObjRef c = MakeCurve(db, 0, {{0, 0}, {10, 0}, {20, 0}, {30, 0}});
  const TObjectCurve& first = GetObjectCurve(c);
  EXPECT_EQ(first.At(0), TPoint(10, 0));
  EXPECT_EQ(&GetObjectCurve(c), &first);
  TPointList moved;
  moved.push_back(TPoint(0, 50));
  moved.push_back(TPoint(10, 50));
  moved.push_back(TPoint(20, 50));
  moved.push_back(TPoint(30, 50));
  c.SetPoints(id::CurvePoints, moved, kSetSilent);
  // The same address would also fit a curve rebuilt in place, so the next check looks at the
  // value: a rebuilt curve would start at (10, 50).
  EXPECT_EQ(&GetObjectCurve(c), &first);
  EXPECT_EQ(GetObjectCurve(c).At(0), TPoint(10, 0));  // the cached curve
  EXPECT_EQ(GetObjectCurve(TKesObjRef()).At(0.5f), TPoint(0, 0));
}

TEST_F(ObjectCurveCache, RebuildsForANewObjectOfTheSameId) {
  TKesObjRef a = MakeCurve(db, 0, {{0, 0}, {10, 0}, {20, 0}, {30, 0}});
  const int32_t object_id = a.GetId().GetObjectId();
  // Puts the id in the cache first; otherwise the lookups below would have nothing stale to
  // replace.
  EXPECT_EQ(GetObjectCurve(a).At(0), TPoint(10, 0));
  // The data reloaded: another database whose curve has the same id.
  gametest::TGameDb reloaded;
  TKesObjRef b = MakeCurve(reloaded, 1, {{5, 5}, {50, 5}, {50, 50}});
  // Without equal ids the next lookup would prove nothing about telling two objects apart.
  ASSERT_EQ(b.GetId().GetObjectId(), object_id);
  EXPECT_EQ(GetObjectCurve(b).At(0), TPoint(5, 5));
  // And a deleted object: its id taken again.
  b.DeleteObject();
  TKesObjRef c = MakeCurve(reloaded, 0, {{0, 9}, {1, 9}, {2, 9}, {3, 9}});
  // (2, 9) is the second-last point of the new open curve; the closed curve of the deleted object
  // would give (5, 5) here.
  EXPECT_EQ(GetObjectCurve(c).At(1), TPoint(2, 9));
}

TEST(ObjectCurveFixture, GullFlight) {
  const auto before = std::filesystem::current_path();
  std::filesystem::current_path(KES_TEST_DATA_DIR);
  TKestraluneGame game;
  int32_t version = -1;
  const bool loaded = game.Load(u"game_fixture.xml", TString(), false, 2, &version, nullptr, nullptr);
  // Restored before the assertion, so that a failed load does not leave later tests in the data
  // directory.
  std::filesystem::current_path(before);
  ASSERT_TRUE(loaded);
  TKesObjRef gull(game.FindObject(TObjectId(0, schema::table::Curves)));
  ASSERT_FALSE(gull.IsEmpty());
  EXPECT_STREQ(gull.GetName().c_str(), "Gull flight");
  const TObjectCurve& curve = GetObjectCurve(gull);
  EXPECT_FALSE(curve.IsChain());
  EXPECT_EQ(curve.Spline().segments, 3);
  EXPECT_EQ(curve.At(0), TPoint(0, 100));
  EXPECT_EQ(curve.At(1), TPoint(0, 100));
  ExpectPoint(CatmullRomPoint(curve.Spline(), 1, 0, true), {320, 40}, "second point");
  ExpectPoint(CatmullRomPoint(curve.Spline(), 2, 0, true), {640, 90}, "third point");
  // The loop is about 1,400 units long: some 140 samples.
  EXPECT_GT(curve.Samples().size(), 100u);
  EXPECT_LT(curve.Samples().size(), 250u);
}

}  // namespace
