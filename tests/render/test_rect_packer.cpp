#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>
#include <utility>
#include <vector>

#include "render/rect_packer.h"

namespace rect_packer_test {

namespace {

const TPackRule kAllRules[] = {BestShortSideFit, BestLongSideFit, BestAreaFit, BottomLeft, ContactPoint};

// No used rectangle overlaps another or a free one; no free rectangle lies
// inside another; everything stays in the bin.
void ExpectConsistent(const TRectPacker& p) {
  for (size_t i = 0; i < p.freeRects.size(); ++i) {
    const TRect& f = p.freeRects[i];
    EXPECT_GE(f.x, 0);
    EXPECT_GE(f.y, 0);
    EXPECT_LE(f.x + f.width, p.binWidth);
    EXPECT_LE(f.y + f.height, p.binHeight);
    for (size_t j = 0; j < p.freeRects.size(); ++j)
      if (i != j) {
        EXPECT_FALSE(TRectPacker::IsContainedIn(f, p.freeRects[j])) << i << " in " << j;
      }
    for (const TRect& u : p.usedRects) EXPECT_FALSE(f.Intersects(u));
  }
  for (size_t i = 0; i < p.usedRects.size(); ++i)
    for (size_t j = i + 1; j < p.usedRects.size(); ++j) EXPECT_FALSE(p.usedRects[i].Intersects(p.usedRects[j]));
}

TEST(RectPacker, FirstBottomLeftInsertSplitsTheBin) {
  TRectPacker p(512, 4096, false);
  EXPECT_EQ(p.Insert(100, 20, BottomLeft), TRect(0, 0, 100, 20));
  ASSERT_EQ(p.freeRects.size(), 2u);
  EXPECT_EQ(p.freeRects[0], TRect(0, 20, 512, 4076));
  EXPECT_EQ(p.freeRects[1], TRect(100, 0, 412, 4096));
  ASSERT_EQ(p.usedRects.size(), 1u);
}

TEST(RectPacker, TooLargeRequestFailsUnderEveryRule) {
  for (TPackRule rule : kAllRules) {
    TRectPacker p(64, 64, true);
    EXPECT_EQ(p.Insert(65, 10, rule), TRect()) << rule;
    EXPECT_TRUE(p.usedRects.empty());
    int32_t s1 = 0, s2 = 0;
    EXPECT_EQ(p.ScoreRect(10, 65 * 2, rule, s1, s2), TRect());
    EXPECT_EQ(s1, INT_MAX);
    EXPECT_EQ(s2, INT_MAX);
  }
}

TEST(RectPacker, RotationSwapsWhenOnlyTheTurnedRequestFits) {
  for (TPackRule rule : kAllRules) {
    TRectPacker p(10, 40, true);
    EXPECT_EQ(p.Insert(30, 10, rule), TRect(0, 0, 10, 30)) << rule;
    TRectPacker q(10, 40, false);
    EXPECT_EQ(q.Insert(30, 10, rule), TRect()) << rule;
  }
  // When both orientations score the same the upright one wins.
  TRectPacker square(20, 20, true);
  EXPECT_EQ(square.Insert(5, 5, BestShortSideFit), TRect(0, 0, 5, 5));
}

TEST(RectPacker, InvalidRuleAndEmptyRequests) {
  TRectPacker p(64, 64, false);
  int32_t s1, s2;
  EXPECT_EQ(p.ScoreRect(8, 8, static_cast<TPackRule>(5), s1, s2), TRect());
  EXPECT_EQ(p.Insert(8, 8, static_cast<TPackRule>(-1)), TRect());
  EXPECT_EQ(p.Insert(0, 8, BottomLeft), TRect());
  EXPECT_EQ(p.Insert(8, -3, BestAreaFit), TRect());
  EXPECT_TRUE(p.usedRects.empty());
  ASSERT_EQ(p.freeRects.size(), 1u);
}

// Each rule picks a different one of three free rectangles for the same request.
struct RuleCase {
  TPackRule rule;
  TRect want;
  int32_t score1, score2;
};

TEST(RectPacker, EachRuleChoosesByItsScores) {
  // Free space of a 100 x 100 bin after placing hand-picked blockers:
  // A = (0, 0, 30, 12) leftover (10, 2); B = (40, 0, 24, 40) leftover (4, 30);
  // C = (70, 50, 30, 50) leftover (10, 40).
  auto make = [] {
    TRectPacker p(100, 100, false);
    p.freeRects = {TRect(0, 0, 30, 12), TRect(40, 0, 24, 40), TRect(70, 50, 30, 50)};
    return p;
  };
  const RuleCase cases[] = {
      {BestShortSideFit, TRect(0, 0, 20, 10), 2, 10},     {BestLongSideFit, TRect(0, 0, 20, 10), 10, 2},
      {BestAreaFit, TRect(0, 0, 20, 10), 360 - 200, 2},   {BottomLeft, TRect(0, 0, 20, 10), 10, 0},
      {ContactPoint, TRect(0, 0, 20, 10), -(10 + 20), 0},
  };
  for (const auto& c : cases) {
    TRectPacker p = make();
    int32_t s1 = -7, s2 = -7;
    EXPECT_EQ(p.ScoreRect(20, 10, c.rule, s1, s2), c.want) << c.rule;
    EXPECT_EQ(s1, c.score1) << c.rule;
    if (c.rule != ContactPoint) {
      EXPECT_EQ(s2, c.score2) << c.rule;
    }
  }
  // Requests where the rules disagree.
  {
    TRectPacker p = make();
    p.freeRects = {TRect(0, 60, 23, 40), TRect(50, 0, 50, 22)};
    // Short side: (3, 20) vs (30, 2): 2 wins -> second. Long side: 20 vs 30
    // -> first. Area: 920 vs 1100 -> first.
    // BottomLeft: y + h 80 vs 20 -> second. Contact: second touches the top
    // and right edges (20 + 20) against the first's left and bottom (20 + 20)
    // -> tie, the earlier one.
    EXPECT_EQ(p.Insert(20, 20, BestShortSideFit), TRect(50, 0, 20, 20));
    p = make();
    p.freeRects = {TRect(0, 60, 23, 40), TRect(50, 0, 50, 22)};
    EXPECT_EQ(p.Insert(20, 20, BestLongSideFit), TRect(0, 60, 20, 20));
    p = make();
    p.freeRects = {TRect(0, 60, 23, 40), TRect(50, 0, 50, 22)};
    EXPECT_EQ(p.Insert(20, 20, BestAreaFit), TRect(0, 60, 20, 20));
    p = make();
    p.freeRects = {TRect(0, 60, 23, 40), TRect(50, 0, 50, 22)};
    EXPECT_EQ(p.Insert(20, 20, BottomLeft), TRect(50, 0, 20, 20));
    p = make();
    p.freeRects = {TRect(0, 60, 23, 40), TRect(50, 0, 50, 22)};
    EXPECT_EQ(p.Insert(20, 20, ContactPoint), TRect(0, 60, 20, 20));
  }
}

TEST(RectPacker, FullTieGoesToTheEarlierFreeRectangle) {
  for (TPackRule rule : kAllRules) {
    TRectPacker p(100, 100, false);
    p.freeRects = {TRect(60, 60, 20, 20), TRect(10, 10, 20, 20)};
    if (rule == BottomLeft) p.freeRects = {TRect(10, 10, 40, 20), TRect(10, 10, 20, 40)};
    TRect want = p.freeRects[0];
    EXPECT_EQ(p.Insert(20, 20, rule).GetPosition(), want.GetPosition()) << rule;
  }
}

// Equal contact scores are common (equal requests in a regular pocket, a
// request and its turned twin): the earliest free entry wins, and within one
// entry the upright request, also when only the turned one fills a side of
// the entry. Each row's placements were recorded from the straightforward
// scan of the list and change when either tie rule changes (later entry
// first, turned first, all upright before all turned).
TEST(RectPacker, ContactPointTiesGoToTheEarlierEntryThenTheUprightRequest) {
  using R = TRect;
  struct Case {
    const char* name;
    int32_t width, height;
    bool rotate;
    std::vector<std::pair<int32_t, int32_t>> requests;
    std::vector<TRect> want;
  };
  auto repeat = [](std::initializer_list<std::pair<int32_t, int32_t>> cycle, size_t n) {
    std::vector<std::pair<int32_t, int32_t>> out;
    while (out.size() < n) out.push_back(cycle.begin()[out.size() % cycle.size()]);
    return out;
  };
  const Case cases[] = {
      {"squares", 40, 40, false, repeat({{10, 10}}, 16),
       {R(0, 0, 10, 10), R(0, 10, 10, 10), R(10, 0, 10, 10), R(0, 20, 10, 10), R(0, 30, 10, 10), R(10, 10, 10, 10),
        R(20, 0, 10, 10), R(30, 0, 10, 10), R(10, 20, 10, 10), R(10, 30, 10, 10), R(20, 10, 10, 10),
        R(30, 10, 10, 10), R(20, 20, 10, 10), R(20, 30, 10, 10), R(30, 20, 10, 10), R(30, 30, 10, 10)}},
      {"strips turned", 48, 32, true, repeat({{16, 8}}, 14),
       {R(0, 0, 16, 8), R(0, 8, 16, 8), R(0, 16, 8, 16), R(8, 16, 8, 16), R(16, 0, 16, 8), R(32, 0, 16, 8),
        R(16, 8, 16, 8), R(16, 16, 8, 16), R(32, 8, 16, 8), R(24, 16, 8, 16), R(32, 16, 16, 8), R(32, 24, 16, 8),
        R(), R()}},
      {"mixed turned", 64, 48, true,
       {{12, 6}, {6, 12}, {12, 12}, {6, 6}, {12, 6}, {18, 6}, {6, 18}, {12, 6},
        {6, 6}, {12, 12}, {6, 12}, {18, 12}, {12, 6}, {6, 6}, {12, 18}, {6, 12}},
       {R(0, 0, 12, 6), R(0, 6, 6, 12), R(12, 0, 12, 12), R(6, 6, 6, 6), R(0, 18, 6, 12), R(0, 30, 6, 18),
        R(24, 0, 18, 6), R(6, 12, 12, 6), R(24, 6, 6, 6), R(6, 18, 12, 12), R(42, 0, 12, 6), R(6, 30, 12, 18),
        R(18, 12, 12, 6), R(30, 6, 6, 6), R(18, 18, 12, 18), R(18, 36, 6, 12)}},
      // The turned request fills the bin's width and scores as much as the
      // upright one beside it.
      {"narrow bin turned", 10, 20, true, {{5, 10}, {5, 10}, {4, 10}, {5, 4}, {3, 6}},
       {R(0, 0, 5, 10), R(5, 0, 5, 10), R(0, 10, 4, 10), R(4, 10, 5, 4), R(4, 14, 3, 6)}},
      {"dominoes", 36, 36, true, repeat({{12, 6}, {12, 6}, {6, 6}}, 12),
       {R(0, 0, 12, 6), R(0, 6, 12, 6), R(12, 0, 6, 6), R(0, 12, 12, 6), R(12, 6, 6, 12), R(18, 0, 6, 6),
        R(24, 0, 12, 6), R(0, 18, 12, 6), R(18, 6, 6, 6), R(0, 24, 6, 12), R(24, 6, 12, 6), R(12, 18, 6, 6)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.requests.size(), c.want.size());
    TRectPacker p(c.width, c.height, c.rotate);
    int ties = 0;
    for (size_t i = 0; i < c.requests.size(); ++i) {
      const auto [w, h] = c.requests[i];
      // The row must exercise the tie rules: count the steps where more than
      // one (entry, orientation) reaches the best score.
      int32_t best = -1, reach = 0;
      for (const TRect& f : p.freeRects)
        for (int turn = 0; turn < (c.rotate ? 2 : 1); ++turn) {
          const int32_t a = turn ? h : w, b = turn ? w : h;
          if (f.width < a || f.height < b) continue;
          const int32_t s = p.ContactScore(f.x, f.y, a, b);
          reach = s > best ? 1 : reach + (s == best);
          best = std::max(best, s);
        }
      ties += reach > 1;
      EXPECT_EQ(p.Insert(w, h, ContactPoint), c.want[i]) << "insert " << i;
    }
    EXPECT_GE(ties, 2);
  }
}

TEST(RectPacker, ContactScoreCountsEdgesAndNeighbours) {
  TRectPacker p(100, 100, false);
  p.PlaceRect(TRect(0, 0, 10, 50));
  // A candidate right of the placed one, on the top edge: top edge 20,
  // shared vertical edge over y 0..30 = 30.
  EXPECT_EQ(p.ContactScore(10, 0, 20, 30), 50);
  // Touching only at a corner adds nothing.
  EXPECT_EQ(p.ContactScore(10, 50, 5, 5), 0);
  EXPECT_EQ(TRectPacker::CommonIntervalLength(0, 10, 10, 20), 0);
  EXPECT_EQ(TRectPacker::CommonIntervalLength(0, 10, 11, 20), 0);
  EXPECT_EQ(TRectPacker::CommonIntervalLength(0, 10, 4, 20), 6);
}

TEST(RectPacker, ClearLeavesNoFreeSpaceUntilInit) {
  TRectPacker p(64, 64, false);
  p.Insert(10, 10, BottomLeft);
  p.Clear();
  for (TPackRule rule : kAllRules) EXPECT_EQ(p.Insert(1, 1, rule), TRect());
  p.PlaceRect(TRect(0, 0, 4, 4));  // still recorded
  EXPECT_EQ(p.usedRects.size(), 1u);
  p.Init(64, 64, false);
  EXPECT_TRUE(p.usedRects.empty());
  EXPECT_EQ(p.Insert(1, 1, BottomLeft), TRect(0, 0, 1, 1));
}

TEST(RectPacker, FreeingTheOnlyRectangleRestoresTheBin) {
  const TRect places[] = {TRect(0, 0, 10, 10),  TRect(90, 90, 10, 10), TRect(0, 40, 10, 20),
                          TRect(40, 0, 20, 10), TRect(30, 30, 15, 25), TRect(0, 0, 100, 100)};
  for (const TRect& r : places) {
    TRectPacker p(100, 100, false);
    p.PlaceRect(r);
    p.FreeRect(r);
    EXPECT_TRUE(p.usedRects.empty());
    ASSERT_EQ(p.freeRects.size(), 1u) << r.x << "," << r.y;
    EXPECT_EQ(p.freeRects[0], TRect(0, 0, 100, 100));
  }
}

TEST(RectPacker, FreeingWhatWasNeverPlacedChangesNothing) {
  TRectPacker empty(100, 100, false);
  empty.freeRects = {TRect(0, 0, 50, 100)};
  empty.FreeRect(TRect(60, 0, 10, 10));
  ASSERT_EQ(empty.freeRects.size(), 1u);
  EXPECT_EQ(empty.freeRects[0], TRect(0, 0, 50, 100));

  TRectPacker p(100, 100, false);
  TRect a = p.Insert(40, 40, BottomLeft);
  TRect b = p.Insert(40, 40, BottomLeft);
  auto freeBefore = p.freeRects;
  auto usedBefore = p.usedRects;
  p.FreeRect(TRect(a.x, a.y, 40, 39));  // not a placed rectangle
  p.FreeRect(TRect(5, 5, 10, 10));      // inside a placed one
  EXPECT_EQ(p.freeRects, freeBefore);
  EXPECT_EQ(p.usedRects, usedBefore);
  // Nothing handed out can overlap what is still placed.
  TRect c = p.Insert(20, 20, BottomLeft);
  EXPECT_FALSE(c.Intersects(a));
  EXPECT_FALSE(c.Intersects(b));
}

TEST(RectPacker, PlaceOutsideTheBinOnlyRecords) {
  TRectPacker p(64, 64, false);
  p.PlaceRect(TRect(100, 100, 10, 10));
  ASSERT_EQ(p.freeRects.size(), 1u);
  EXPECT_EQ(p.usedRects.size(), 1u);
}

TEST(RectPacker, OccupancyAfterInsertsAndFrees) {
  TRectPacker p(100, 100, false);
  TRect a = p.Insert(50, 50, BottomLeft);
  TRect b = p.Insert(50, 50, BottomLeft);
  TRect c = p.Insert(100, 50, BottomLeft);
  EXPECT_EQ(b, TRect(50, 0, 50, 50));
  EXPECT_EQ(c, TRect(0, 50, 100, 50));
  EXPECT_FLOAT_EQ(p.Occupancy(), 1.0f);
  EXPECT_EQ(p.Insert(1, 1, BestShortSideFit), TRect());
  ExpectConsistent(p);
  p.FreeRect(b);
  EXPECT_FLOAT_EQ(p.Occupancy(), 0.75f);
  ExpectConsistent(p);
  // The freed square is found again.
  EXPECT_EQ(p.Insert(50, 50, BestAreaFit), b);
  p.FreeRect(a);
  p.FreeRect(c);
  EXPECT_FLOAT_EQ(p.Occupancy(), 0.25f);
  p.FreeRect(b);
  EXPECT_FLOAT_EQ(p.Occupancy(), 0.0f);
  ASSERT_EQ(p.freeRects.size(), 1u);
  EXPECT_EQ(p.freeRects[0], TRect(0, 0, 100, 100));
  TRectPacker none(0, 0, false);
  EXPECT_EQ(none.Occupancy(), 0.0f);
}

TEST(RectPacker, RandomInsertsAndFreesKeepTheInvariants) {
  std::mt19937 rng(12345);
  for (TPackRule rule : kAllRules) {
    TRectPacker p(256, 256, rule % 2 == 0);
    std::vector<TRect> placed;
    for (int step = 0; step < 400; ++step) {
      if (!placed.empty() && rng() % 3 == 0) {
        size_t k = rng() % placed.size();
        p.FreeRect(placed[k]);
        placed.erase(placed.begin() + static_cast<ptrdiff_t>(k));
      } else {
        TRect r = p.Insert(1 + static_cast<int32_t>(rng() % 40), 1 + static_cast<int32_t>(rng() % 40), rule);
        if (r.height) placed.push_back(r);
      }
      // Used rectangles never overlap each other or the free space.
      for (const TRect& f : p.freeRects)
        for (const TRect& u : p.usedRects) ASSERT_FALSE(f.Intersects(u)) << rule << " " << step;
      for (size_t i = 0; i < p.usedRects.size(); ++i)
        for (size_t j = i + 1; j < p.usedRects.size(); ++j) ASSERT_FALSE(p.usedRects[i].Intersects(p.usedRects[j]));
    }
    EXPECT_GT(p.Occupancy(), 0.2f) << rule;
    // Freeing all but one leaves the space around it usable again.
    TRect keep = placed.back();
    placed.pop_back();
    for (const TRect& r : placed) p.FreeRect(r);
    ExpectConsistent(p);
    EXPECT_EQ(p.usedRects.size(), 1u);
    p.FreeRect(keep);
    EXPECT_EQ(p.Occupancy(), 0.0f);
    EXPECT_TRUE(p.usedRects.empty());
    ASSERT_EQ(p.freeRects.size(), 1u) << rule;
    EXPECT_EQ(p.freeRects[0], TRect(0, 0, 256, 256));
  }
}

// Placements are part of what a game shows (which texture page a picture
// lands on, where its glyphs go), so a faster packer must place exactly as
// before. Each row drives one packer through inserts, explicit placements
// and frees drawn from a fixed generator and folds every returned rectangle
// and the final free and used lists, in order, into a digest; the digests
// were taken from the straightforward all-pairs implementation.
uint64_t Fold(uint64_t h, int64_t v) {
  h ^= static_cast<uint64_t>(v) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
  return h;
}
uint64_t Fold(uint64_t h, const TRect& r) { return Fold(Fold(Fold(Fold(h, r.x), r.y), r.width), r.height); }

uint64_t PlacementDigest(TPackRule rule, int32_t side, bool rotate, int steps, int maxSide, unsigned seed) {
  std::mt19937 rng(seed);
  TRectPacker p(side, side, rotate);
  std::vector<TRect> placed;
  uint64_t h = 0;
  for (int step = 0; step < steps; ++step) {
    unsigned pick = rng() % 10;
    if (pick == 0 && !placed.empty()) {
      size_t k = rng() % placed.size();
      p.FreeRect(placed[k]);
      placed.erase(placed.begin() + static_cast<ptrdiff_t>(k));
    } else if (pick == 1) {
      // A placement that need not come from a search, as texture pages make.
      int32_t bestY = 0, bestX = 0;
      int32_t w = 1 + static_cast<int32_t>(rng() % maxSide), hgt = 1 + static_cast<int32_t>(rng() % maxSide);
      TRect r = p.FindPositionBottomLeft(w, hgt, bestY, bestX);
      h = Fold(h, r);
      if (r.height) {
        p.PlaceRect(r);
        placed.push_back(r);
      }
    } else {
      int32_t w = 1 + static_cast<int32_t>(rng() % maxSide), hgt = 1 + static_cast<int32_t>(rng() % maxSide);
      int32_t s1 = 0, s2 = 0;
      TRect scored = p.ScoreRect(w, hgt, rule, s1, s2);
      h = Fold(Fold(Fold(h, scored), s1), s2);
      TRect r = p.Insert(w, hgt, rule);
      h = Fold(h, r);
      if (r.height) placed.push_back(r);
    }
  }
  for (const TRect& f : p.freeRects) h = Fold(h, f);
  for (const TRect& u : p.usedRects) h = Fold(h, u);
  return Fold(h, static_cast<int64_t>(p.freeRects.size()));
}

TEST(RectPacker, PlacementsMatchTheReferenceDigests) {
  struct Row {
    TPackRule rule;
    int32_t side;
    bool rotate;
    int steps, maxSide;
    unsigned seed;
    uint64_t digest;
  };
  const Row rows[] = {
      {BestShortSideFit, 512, false, 3000, 48, 1, 0x58894605ce172178ull},
      {BestLongSideFit, 512, false, 3000, 48, 2, 0xca1aa5a760790ed8ull},
      {BestAreaFit, 512, false, 3000, 48, 3, 0xb47fe555cc824baeull},
      {BottomLeft, 512, false, 3000, 48, 4, 0x866e8812c34a47c7ull},
      {ContactPoint, 512, false, 3000, 48, 5, 0x2f257cc3bdcd6c3full},
      {BestShortSideFit, 256, true, 2000, 40, 6, 0x526316bc21a0c003ull},
      {BestLongSideFit, 256, true, 2000, 40, 7, 0x3431567d87a280e6ull},
      {BestAreaFit, 256, true, 2000, 40, 8, 0x4eb3a01f25c72f98ull},
      {BottomLeft, 256, true, 2000, 40, 9, 0x130bbb5f13b9db06ull},
      {ContactPoint, 256, true, 2000, 40, 10, 0xd72d252220e17d36ull},
      {BestShortSideFit, 1024, false, 1500, 128, 11, 0xfb115e20e49eb0fbull},
      {ContactPoint, 1024, true, 1500, 128, 12, 0x4e48e1b9956dae4dull},
      {BottomLeft, 64, false, 500, 9, 13, 0xf63a8943d878580full},
  };
  for (const Row& r : rows)
    EXPECT_EQ(PlacementDigest(r.rule, r.side, r.rotate, r.steps, r.maxSide, r.seed), r.digest)
        << "rule " << r.rule << " side " << r.side << " rotate " << r.rotate << " seed " << r.seed;
}

// A plain scan of the free list in order, as the packer's searches must
// behave whatever they index; lower scores win and the first best stays.
TRect ScanFor(const TRectPacker& p, const std::vector<TRect>& list, TPackRule rule, int32_t w, int32_t h, int32_t& s1,
              int32_t& s2) {
  TRect best;
  s1 = rule == ContactPoint ? -1 : INT_MAX;
  s2 = INT_MAX;
  if (w <= 0 || h <= 0) return best;
  for (const TRect& f : list)
    for (int turn = 0; turn < (p.allowRotation ? 2 : 1); ++turn) {
      const int32_t a = turn ? h : w, b = turn ? w : h;
      if (f.width < a || f.height < b) continue;
      const int64_t lw = f.width - a, lh = f.height - b;
      int64_t c1 = 0, c2 = 0;
      switch (rule) {
        case BestShortSideFit:
          c1 = std::min(lw, lh), c2 = std::max(lw, lh);
          break;
        case BestLongSideFit:
          c1 = std::max(lw, lh), c2 = std::min(lw, lh);
          break;
        case BestAreaFit:
          c1 = int64_t{f.width} * f.height - int64_t{w} * h, c2 = std::min(lw, lh);
          break;
        case BottomLeft:
          c1 = int64_t{f.y} + b, c2 = f.x;
          break;
        default:
          c1 = p.ContactScore(f.x, f.y, a, b);
          break;
      }
      c1 = std::min<int64_t>(c1, INT_MAX);
      const bool better = rule == ContactPoint ? c1 > s1 : (c1 < s1 || (c1 == s1 && c2 < s2));
      if (!better) continue;
      best = TRect(f.x, f.y, a, b);
      s1 = static_cast<int32_t>(c1);
      s2 = static_cast<int32_t>(c2);
    }
  return best;
}

TRect ScanFor(const TRectPacker& p, TPackRule rule, int32_t w, int32_t h, int32_t& s1, int32_t& s2) {
  return ScanFor(p, p.freeRects, rule, w, h, s1, s2);
}

// The free list after placing `r`, by splitting every entry it overlaps and
// pruning all pairs: an entry goes when it lies strictly inside another or
// equals a later one.
std::vector<TRect> SplitAndPrune(const std::vector<TRect>& list, const TRect& r) {
  std::vector<TRect> kept, pieces;
  for (const TRect& f : list) {
    if (!f.Intersects(r)) {
      kept.push_back(f);
      continue;
    }
    if (r.y > f.y) pieces.emplace_back(f.x, f.y, f.width, r.y - f.y);
    if (r.y + r.height < f.y + f.height)
      pieces.emplace_back(f.x, r.y + r.height, f.width, f.y + f.height - r.y - r.height);
    if (r.x > f.x) pieces.emplace_back(f.x, f.y, r.x - f.x, f.height);
    if (r.x + r.width < f.x + f.width) pieces.emplace_back(r.x + r.width, f.y, f.x + f.width - r.x - r.width, f.height);
  }
  kept.insert(kept.end(), pieces.begin(), pieces.end());
  std::vector<TRect> out;
  for (size_t i = 0; i < kept.size(); ++i) {
    bool gone = false;
    for (size_t j = 0; j < kept.size() && !gone; ++j)
      if (j != i && TRectPacker::IsContainedIn(kept[i], kept[j]) && (kept[i] != kept[j] || j > i)) gone = true;
    if (!gone) out.push_back(kept[i]);
  }
  return out;
}

// The packer finds free rectangles through indexes of the list (by place, by
// width and height, by rows); on bins and lists the digests do not reach -
// huge bins, long thin bins, lists a caller set with entries outside the bin,
// copies of a packer - every search and every placement must still agree
// with a scan of the list.
TEST(RectPacker, SearchesAndPlacementsAgreeWithAScanOfTheList) {
  struct Case {
    const char* name;
    int32_t width, height;
    bool rotate;
    int32_t maxSide;
    std::vector<TRect> freeList;  // empty: the packer's own
  };
  const Case cases[] = {
      {"huge bin", 40000, 40000, false, 30000, {}},
      {"huge bin turned", 40000, 40000, true, 30000, {}},
      {"thin bin", 96, 3000, true, 60, {}},
      {"filling page", 320, 320, false, 40, {}},
      {"filling page turned", 320, 320, true, 40, {}},
      {"set list",
       200,
       200,
       false,
       50,
       {TRect(-40, 10, 60, 30), TRect(150, 150, 90, 90), TRect(0, 100, 200, 20), TRect(100, 0, 0, 50),
        TRect(-500, -500, -3, 5), TRect(20, 20, 20, 20)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::mt19937 rng(77);
    TRectPacker p(c.width, c.height, c.rotate);
    if (!c.freeList.empty()) p.freeRects = c.freeList;
    for (int step = 0; step < 150; ++step) {
      const int32_t w = 1 + static_cast<int32_t>(rng() % static_cast<unsigned>(c.maxSide));
      const int32_t h = 1 + static_cast<int32_t>(rng() % static_cast<unsigned>(c.maxSide));
      for (TPackRule rule : kAllRules) {
        int32_t want1, want2, got1 = 0, got2 = 0;
        const TRect want = ScanFor(p, rule, w, h, want1, want2);
        const TRect got = p.ScoreRect(w, h, rule, got1, got2);
        ASSERT_EQ(got, want) << "rule " << rule << " step " << step << " " << w << "x" << h;
        if (want.height) {
          EXPECT_EQ(got1, rule == ContactPoint ? -want1 : want1) << rule;
          if (rule != ContactPoint) {
            EXPECT_EQ(got2, want2) << rule;
          }
        }
      }
      int32_t s1, s2;
      const TPackRule rule = kAllRules[step % 5];
      const TRect place = ScanFor(p, rule, w, h, s1, s2);
      if (!place.height) continue;
      const std::vector<TRect> before = p.freeRects;
      if (step % 3 == 0) {
        // A copy of the packer carries on in its place.
        TRectPacker copy = p;
        p = copy;
      }
      p.PlaceRect(place);
      ASSERT_EQ(static_cast<const std::vector<TRect>&>(p.freeRects), SplitAndPrune(before, place)) << "step " << step;
    }
    EXPECT_GT(p.usedRects.size(), 5u);
  }
}

// A placement only marks the free entries it drops; the gaps are closed now
// and then, or when the list is read. Long runs of inserts without a read,
// with one rule or all of them in turn, must find what a scan of the split
// and pruned list finds, leave that list, in order, for a read, and a copy
// taken between two closings must go on placing as the original does.
TEST(RectPacker, TheFreeListReadAfterRunsOfPlacementsIsTheSplitAndPrunedOne) {
  struct Case {
    const char* name;
    int rule;  // -1: each rule in turn
    bool rotate;
    int readEvery;
  };
  const Case cases[] = {
      {"contact, few reads", ContactPoint, false, 97},
      {"contact turned, no reads", ContactPoint, true, 0},
      {"short side, reads", BestShortSideFit, false, 29},
      {"all rules turned, no reads", -1, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::mt19937 rng(4242);
    const int32_t side = 384;
    TRectPacker p(side, side, c.rotate);
    std::vector<TRect> ref{TRect(0, 0, side, side)};
    std::vector<TRectPacker> copy;
    int placed = 0;
    for (int step = 0; step < 320; ++step) {
      const TPackRule rule = c.rule < 0 ? kAllRules[step % 5] : static_cast<TPackRule>(c.rule);
      const int32_t w = 4 + static_cast<int32_t>(rng() % 37), h = 4 + static_cast<int32_t>(rng() % 37);
      int32_t s1, s2;
      const TRect want = ScanFor(p, ref, rule, w, h, s1, s2);
      ASSERT_EQ(p.Insert(w, h, rule), want) << "step " << step;
      if (!copy.empty()) {
        ASSERT_EQ(copy[0].Insert(w, h, rule), want) << "copy, step " << step;
      }
      if (!want.height) continue;
      ++placed;
      ref = SplitAndPrune(ref, want);
      // The size needs no closing of the gaps.
      ASSERT_EQ(p.freeRects.size(), ref.size()) << "step " << step;
      if (placed == 80) copy.push_back(p);
      if (placed == 140) {
        // Assigned from a copy, which takes its list as a read would.
        const TRectPacker again = p;
        p = again;
      }
      if (c.readEvery && step % c.readEvery == 0) {
        ASSERT_EQ(static_cast<const std::vector<TRect>&>(p.freeRects), ref) << "step " << step;
      }
    }
    EXPECT_GT(placed, 200);
    EXPECT_EQ(static_cast<const std::vector<TRect>&>(p.freeRects), ref);
    ASSERT_EQ(copy.size(), 1u);
    EXPECT_EQ(copy[0].freeRects, p.freeRects);
    EXPECT_EQ(p.freeRects.front(), ref.front());
    EXPECT_EQ(p.freeRects.back(), ref.back());
  }
}

// The contact-point search bounds scores by the contact along two edges of
// each free rectangle, which holds only while placed rectangles lie in the
// bin apart from each other and from the free ones. Callers may place
// rectangles that overlap, that leave the bin or that have no area, and
// free them again; every search must still find what a scan finds.
TEST(RectPacker, ContactPointAgreesWithAScanAfterPlacementsThatBreakTheBounds) {
  struct Case {
    const char* name;
    bool rotate;
    std::vector<TRect> place, free;  // placed in order, then freed in order
  };
  const Case cases[] = {
      // The same rectangle twice: its right and bottom edges count twice.
      {"placed twice", false, {TRect(0, 0, 20, 20), TRect(0, 0, 20, 20), TRect(40, 0, 10, 10)}, {}},
      {"overlapping", true, {TRect(0, 0, 30, 30), TRect(10, 10, 30, 30), TRect(60, 60, 20, 20)}, {}},
      {"leaves the bin", false, {TRect(90, 20, 30, 10), TRect(-10, 50, 30, 10), TRect(30, 0, 10, 40)}, {}},
      {"no area", true, {TRect(20, 0, 0, 50), TRect(0, 30, 50, 0), TRect(50, 50, 10, 10)}, {}},
      // Freeing one of two overlapping rectangles hands out space the other
      // still covers.
      {"freed under another", false, {TRect(0, 0, 30, 30), TRect(20, 0, 30, 30)}, {TRect(0, 0, 30, 30)}},
      // Freeing everything makes the bin whole and the bounds sound again.
      {"all freed", true, {TRect(0, 0, 30, 30), TRect(0, 0, 30, 30)}, {TRect(0, 0, 30, 30), TRect(0, 0, 30, 30)}},
  };
  std::mt19937 rng(31);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TRectPacker p(100, 100, c.rotate);
    for (const TRect& r : c.place) p.PlaceRect(r);
    for (const TRect& r : c.free) p.FreeRect(r);
    for (int step = 0; step < 40; ++step) {
      const int32_t w = 1 + static_cast<int32_t>(rng() % 30), h = 1 + static_cast<int32_t>(rng() % 30);
      int32_t want1, want2, got1 = 0, got2 = 0;
      const TRect want = ScanFor(p, ContactPoint, w, h, want1, want2);
      ASSERT_EQ(p.ScoreRect(w, h, ContactPoint, got1, got2), want) << "step " << step << " " << w << "x" << h;
      if (want.height) {
        EXPECT_EQ(got1, -want1);
      }
      if (step % 2 == 0 && want.height) p.PlaceRect(want);
    }
  }
}

// A caller may set the free list to another of the same length after
// placements; the next search and placement use the new one.
TEST(RectPacker, ASetFreeListReplacesTheIndexedOne) {
  TRectPacker p(100, 100, false);
  p.Insert(10, 10, BottomLeft);
  ASSERT_EQ(p.freeRects.size(), 2u);
  p.freeRects = {TRect(50, 50, 30, 30), TRect(0, 90, 100, 10)};
  for (TPackRule rule : {BestShortSideFit, BestLongSideFit, BestAreaFit, BottomLeft}) {
    int32_t s1, s2;
    EXPECT_EQ(p.ScoreRect(20, 20, rule, s1, s2), TRect(50, 50, 20, 20)) << rule;
  }
  p.PlaceRect(TRect(50, 50, 30, 30));
  EXPECT_EQ(p.freeRects, std::vector<TRect>{TRect(0, 90, 100, 10)});
  EXPECT_EQ(p.Insert(20, 20, BestShortSideFit).height, 0);
}

// Texture pages are placed into and freed from but seldom searched, so a
// search makes the parts of the index it uses (by size, by rows, the edges
// of the used rectangles) only when first asked, from the lists as they are
// then: with entries that placements dropped but did not yet close up, after
// frees, after an Init. Such a packer must then find, place and free what
// one searched with every rule at every step finds, and what a scan finds.
TEST(RectPacker, APackerSearchedOnlyLateFindsWhatOneSearchedAllAlongFinds) {
  struct Case {
    const char* name;
    int32_t side;
    bool rotate;
    int firstRule;     // the late packer's one search in the middle; -1: none
    int initAt;        // both packers start over at this step; -1: never
    bool freeToEmpty;  // every placed rectangle is freed at the end of the run
  };
  const Case cases[] = {
      {"never searched", 256, false, -1, -1, false},
      {"bottom-left first, turned", 256, true, BottomLeft, -1, false},
      {"area fit first", 300, false, BestAreaFit, -1, false},
      {"contact first, turned", 256, true, ContactPoint, -1, false},
      {"started over", 256, false, ContactPoint, 150, false},
      {"freed to empty", 200, true, BestShortSideFit, -1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::mt19937 rng(1234);
    TRectPacker along(c.side, c.side, c.rotate), late(c.side, c.side, c.rotate);
    std::vector<TRect> placed;
    const int steps = 300;
    for (int step = 0; step < steps; ++step) {
      if (step == c.initAt) {
        along.Init(c.side, c.side, c.rotate);
        late.Init(c.side, c.side, c.rotate);
        placed.clear();
      }
      const int32_t w = 3 + static_cast<int32_t>(rng() % 30), h = 3 + static_cast<int32_t>(rng() % 30);
      TRect place;
      for (TPackRule rule : kAllRules) {
        int32_t s1, s2;
        const TRect r = along.ScoreRect(w, h, rule, s1, s2);
        if (rule == kAllRules[step % 5]) place = r;
      }
      if (step == steps / 2 && c.firstRule >= 0) {
        int32_t s1, s2, t1, t2;
        const auto rule = static_cast<TPackRule>(c.firstRule);
        ASSERT_EQ(late.ScoreRect(w, h, rule, s1, s2), along.ScoreRect(w, h, rule, t1, t2));
        EXPECT_EQ(s1, t1);
        EXPECT_EQ(s2, t2);
      }
      if (rng() % 8 == 0 && !placed.empty()) {
        const size_t k = rng() % placed.size();
        along.FreeRect(placed[k]);
        late.FreeRect(placed[k]);
        placed.erase(placed.begin() + static_cast<ptrdiff_t>(k));
      } else if (place.height) {
        along.PlaceRect(place);
        late.PlaceRect(place);
        placed.push_back(place);
      }
    }
    if (c.freeToEmpty) {
      for (const TRect& r : placed) {
        along.FreeRect(r);
        late.FreeRect(r);
      }
      ASSERT_TRUE(late.usedRects.empty());
    }
    EXPECT_EQ(late.usedRects, along.usedRects);
    // Small enough that most inserts succeed and drop entries the late
    // packer's parts were made with.
    for (int i = 0; i < 80; ++i) {
      const int32_t w = 1 + static_cast<int32_t>(rng() % 24), h = 1 + static_cast<int32_t>(rng() % 24);
      for (TPackRule rule : kAllRules) {
        int32_t s1, s2, t1, t2, u1, u2;
        const TRect got = late.ScoreRect(w, h, rule, s1, s2);
        ASSERT_EQ(got, along.ScoreRect(w, h, rule, t1, t2)) << "rule " << rule << " " << w << "x" << h;
        EXPECT_EQ(s1, t1);
        EXPECT_EQ(s2, t2);
        ASSERT_EQ(got, ScanFor(late, rule, w, h, u1, u2)) << "rule " << rule << " " << w << "x" << h;
      }
      const TRect& f = late.freeRects[static_cast<size_t>(i) % late.freeRects.size()];
      EXPECT_EQ(late.ContactScore(f.x, f.y, w, h), along.ContactScore(f.x, f.y, w, h));
      const TPackRule rule = kAllRules[i % 5];
      ASSERT_EQ(late.Insert(w, h, rule), along.Insert(w, h, rule)) << "rule " << rule;
    }
    EXPECT_EQ(late.freeRects, along.freeRects);
    EXPECT_EQ(late.usedRects, along.usedRects);
    if (!c.freeToEmpty) {
      EXPECT_GT(late.usedRects.size(), 40u);
    }
  }
}

}  // namespace

// Edges are indexed in a table for ordinary bins and in a map for very large
// ones or for coordinates outside the bin; a neighbour counts the same either
// way.
TEST(RectPacker, ContactScoreFindsNeighboursOutsideTheBinAndOnHugeBins) {
  for (int32_t side : {64, 40000}) {
    SCOPED_TRACE(side);
    TRectPacker p(side, side, false);
    p.PlaceRect(TRect(side - 4, 10, 10, 10));  // overhangs the right side
    p.PlaceRect(TRect(20, -8, 10, 8));         // above the top
    // Right of the overhang, past the bin: touches its right edge for 6 rows.
    EXPECT_EQ(p.ContactScore(side + 6, 14, 5, 6), 6);
    // Below the one above the bin, at the top: the bin edge (5) and 5 columns.
    EXPECT_EQ(p.ContactScore(25, 0, 5, 5), 10);
    p.FreeRect(TRect(side - 4, 10, 10, 10));
    EXPECT_EQ(p.ContactScore(side + 6, 14, 5, 6), 0);
  }
}

}  // namespace rect_packer_test
