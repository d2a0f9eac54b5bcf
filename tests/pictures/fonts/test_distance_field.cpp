/*
 * Tests the steps that turn a glyph's coverage image into a signed distance field: the cubic
 * filter and resampling, the sub-pixel edge estimate, the distance transform, and the function
 * that makes the finished field. Images are row-major arrays of doubles, with coverage from 0
 * outside to 1 inside. The finished field keeps that direction: about 0.5 on the edge and larger
 * towards the inside.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "pictures/fonts/distance_field.h"

namespace distance_field_test {

namespace {

// The weight depends on |x| alone, so -0.5 and 0.5 share one value, and from 2 on it is 0.
TEST(DistanceField, MitchellNetravaliWeights) {
  struct Case {
    float x, weight;
  };
  // (7|x|^3 - 12|x|^2 + 16/3) / 6 below 1, (-(7/3)|x|^3 + 12|x|^2 - 20|x| + 32/3) / 6 below 2.
  for (const Case& c : {Case{0, 16.0f / 18}, Case{0.5f, (7 * 0.125f - 3 + 16.0f / 3) / 6},
                        Case{-0.5f, (7 * 0.125f - 3 + 16.0f / 3) / 6}, Case{1, 1.0f / 18},
                        Case{1.5f, (-7.0f / 3 * 3.375f + 27 - 30 + 32.0f / 3) / 6}, Case{2, 0}, Case{3, 0}})
    EXPECT_NEAR(MitchellNetravaliWeight(c.x), c.weight, 1e-6) << c.x;
  // At t = 0 the weights add up to 1/18 + 16/18 + 1/18 + 0 = 1, so four samples of 10 give 10
  // before the clamp.
  EXPECT_EQ(CubicInterpolate(0, 10, 10, 10, 10), 1.0f) << "clamped above";
  EXPECT_EQ(CubicInterpolate(0, -10, -10, -10, -10), 0.0f) << "clamped below";
  // At t = 0 the weights are those of -1, 0, 1 and 2.
  EXPECT_NEAR(CubicInterpolate(0, 0.2f, 0.3f, 0.4f, 0.9f), 0.2f / 18 + 0.3f * 16 / 18 + 0.4f / 18, 1e-6);
}

TEST(DistanceField, ResamplingEqualSizesCopies) {
  // 2.5 and -1.0 would come back clamped if the filter touched them.
  std::vector<double> source = {0.1, 0.7, 0.123456789, 2.5, -1.0, 0.5};
  std::vector<double> destination(6, 0.0);
  EXPECT_EQ(ResampleBicubic(source.data(), 3, 2, destination.data(), 3, 2), 0);
  EXPECT_EQ(destination, source) << "values outside [0, 1] too: no filter runs";
}

TEST(DistanceField, ResamplingAFlatImageStaysFlatAndInRange) {
  // The target starts at -1, so an entry that is never written fails the range check below.
  std::vector<double> flat(4 * 4, 0.5), up(8 * 6, -1.0);
  ResampleBicubic(flat.data(), 4, 4, up.data(), 8, 6);
  // The parameter is the destination position over the destination size, so
  // the weights sum to 1 only at t = 0.
  EXPECT_NEAR(up[0], 0.5, 1e-6);
  // The four weights here are those of -0.5, 0.5, 1.5 and 2.5, and the last is 0. The others add
  // up to about 1.035, so 0.5 becomes about 0.517.
  const float half =
      0.5f * (MitchellNetravaliWeight(-0.5f) + MitchellNetravaliWeight(0.5f) + MitchellNetravaliWeight(1.5f));
  EXPECT_NEAR(up[4], half, 1e-6) << "column 4 of 8: t = 0.5";
  EXPECT_NE(up[4], up[0]);
  for (double v : up) {
    EXPECT_GE(v, 0.0);
    EXPECT_LE(v, 1.0);
  }
  std::vector<double> edge(8 * 8), down(3 * 3, -1.0);
  // Columns 0 to 3 are dark and columns 4 to 7 bright, in all eight rows.
  for (int i = 0; i < 64; ++i) edge[i] = (i % 8) >= 4 ? 1.0 : 0.0;
  ResampleBicubic(edge.data(), 8, 8, down.data(), 3, 3);
  for (double v : down) {
    EXPECT_GE(v, 0.0);
    EXPECT_LE(v, 1.0);
  }
  EXPECT_LT(down[0], down[2]) << "the bright half stays on the right";
}

TEST(DistanceField, EdgeDistanceEstimates) {
  EXPECT_DOUBLE_EQ(EdgeDistanceEstimate(0, 1, 0.25), 0.25) << "axis-aligned: 0.5 - a";
  // With half coverage the edge runs through the pixel centre, so the distance is 0.
  EXPECT_DOUBLE_EQ(EdgeDistanceEstimate(1, 0, 0.5), 0.0);
  // A diagonal edge: a1 = 0.5.
  const double g = std::sqrt(0.5);
  // Both terms by number: 0.7071 - 0.3536 = 0.3536. The next case mirrors it: coverage 0.875
  // leaves 0.125 uncovered, which gives the same size with a minus sign, and the sign of the
  // gradient's x part makes no difference.
  EXPECT_NEAR(EdgeDistanceEstimate(1, 1, 0.125), 0.5 * 2 * g - std::sqrt(2 * 0.5 * 0.125), 1e-12);
  EXPECT_NEAR(EdgeDistanceEstimate(-1, 1, 0.875), -0.5 * 2 * g + std::sqrt(2 * 0.5 * 0.125), 1e-12);
}

// A vertical edge: coverage 0 on the left, a half-covered column, 1 on the right.
std::vector<double> VerticalEdge(int w, int h, int edgeColumn) {
  std::vector<double> image(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      image[static_cast<size_t>(y) * w + x] = x < edgeColumn ? 0.0 : x == edgeColumn ? 0.5 : 1.0;
  return image;
}

TEST(DistanceField, AVerticalEdgeIsHalfAndRisesInwards) {
  const int w = 16, h = 6, edge = 8;
  std::vector<double> image = VerticalEdge(w, h, edge);
  // Works in place: the coverage is replaced by the field, which is why the transform below needs
  // a new edge image.
  MakeSignedDistanceField(image.data(), w, h);
  for (int y = 0; y < h; ++y) {
    const double* row = &image[static_cast<size_t>(y) * w];
    EXPECT_NEAR(row[edge], 0.5, 0.05) << "row " << y;
    // Equal neighbours are allowed here; the two comparisons after the loop rule out a constant
    // row.
    for (int x = 1; x < w; ++x) EXPECT_GE(row[x], row[x - 1]) << "row " << y << " column " << x;
    EXPECT_LT(row[0], row[edge]);
    EXPECT_GT(row[w - 1], row[edge]);
    for (int x = 0; x < w; ++x) {
      EXPECT_GE(row[x], 0.0);
      EXPECT_LE(row[x], 1.0);
    }
  }
  // The transform itself: distances to the inside grow leftwards by a pixel a column.
  std::vector<double> coverage = VerticalEdge(w, h, edge), gx(w * h, 0.0), gy(w * h, 0.0), dist(w * h);
  std::vector<int16_t> ox(w * h), oy(w * h);
  // Has to run first, since the transform takes the gradients as input.
  EstimateEdgeGradients(coverage.data(), w, h, gx.data(), gy.data());
  AntialiasedDistanceTransform(coverage.data(), gx.data(), gy.data(), w, h, ox.data(), oy.data(), dist.data());
  // Half coverage puts the edge at the centre of column 8, so distances are whole numbers: 8 at
  // column 0, 1 at column 7.
  for (int x = 0; x < edge; ++x) EXPECT_NEAR(dist[2 * w + x], edge - x, 1e-9) << x;
  // Pixel minus edge pixel, so it is negative to the left of the edge: 3 - 8 = -5.
  EXPECT_EQ(ox[2 * w + 3], 3 - edge) << "the offset from the edge pixel to the pixel";
  EXPECT_EQ(oy[2 * w + 3], 0);
}

TEST(DistanceField, DistancesWithinOnePixelStayFinite) {
  // Every distance lies in (-1, 1): the range would be 0.
  const int w = 3, h = 1;
  std::vector<double> image = {0.4, 0.5, 0.6};
  MakeSignedDistanceField(image.data(), w, h);
  // Scaling by a range of 0 would divide by zero and leave infinities or NaN.
  for (double v : image) {
    EXPECT_TRUE(std::isfinite(v));
    EXPECT_GE(v, 0.0);
    EXPECT_LE(v, 1.0);
  }
  // Even in so small an image the order of the coverages must survive.
  EXPECT_LT(image[0], image[2]);
}

}  // namespace

}  // namespace distance_field_test
