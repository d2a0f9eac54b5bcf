// Emitters: the clock, the draws of one spawn of every shape against numbers
// computed from the generator's definition, where each shape places its
// particles, and image emitters over pictures of either layout.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "effects/particles/particle_system.h"
#include "effects/particles/picture_rgba.h"
#include "effects/support/particle_fixture.h"
#include "foundation/values/xorshift_random.h"
#include "pictures/picture_mem.h"
#include "pictures/support/picture_io_fixture.h"
#include "support/temp_tree.h"

namespace {

using namespace particletest;

// Advance turns elapsed seconds into a fraction of the duration: a step of 0.5 s over 2 s adds
// 0.25. At the end, an emitter with loops left goes back to 0 and drops the overshoot, so 0.6 +
// 0.6 over 1 s gives 0, not 0.2. On its last allowed loop it is clamped to 1 instead. A loops
// value of 0 means endless.
TEST_F(ParticleTest, ClockTable) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct {
    const char* what;
    float duration;
    int32_t loops;
    float step;
    // An expected NaN stands for 0 / 0 and is checked apart from the ordinary numbers.
    std::vector<float> times;  // after each step
    int32_t loopCount;         // after the last step
  } rows[] = {
      {"once over 2 s holds at its end", 2, 1, 0.5f, {0.25f, 0.5f, 0.75f, 1, 1, 1}, 1},
      {"endless over 2 s starts again after passing 2 s", 2, 0, 0.5f, {0.25f, 0.5f, 0.75f, 1, 0, 0.25f}, 0},
      {"a step landing on the duration keeps 1", 1, 0, 0.25f, {0.25f, 0.5f, 0.75f, 1, 0}, 0},
      {"twice, then held", 1, 2, 0.6f, {0.6f, 0, 0.6f, 1, 1}, 2},
      {"duration 0, endless: 0 / 0", 0, 0, 0.1f, {nan, nan}, 0},
      {"duration 0, once: held at 0 / 0", 0, 1, 0.1f, {nan, nan}, 1},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    Emitter e;
    e.duration = r.duration;
    e.loops = r.loops;
    for (size_t i = 0; i < r.times.size(); ++i) {
      e.Advance(r.step);
      // NaN equals nothing, itself included, so a float comparison would fail here even when the
      // clock is right.
      if (std::isnan(r.times[i]))
        EXPECT_TRUE(std::isnan(e.time)) << "step " << i;
      else
        EXPECT_FLOAT_EQ(e.time, r.times[i]) << "step " << i;
    }
    // An endless emitter leaves loopCount at 0. A limited one stops counting at its limit: the
    // first row runs a further step after its end and still has 1.
    EXPECT_EQ(e.loopCount, r.loopCount);
  }
}

// With a duration of 0 the clock reads NaN, and a curve sampled there has to give its last value.
// The curve used here rises from 0 at time 0 to 3 at time 1, and the maximum of 100 leaves room
// for many more, so exactly 3 live particles can only come from the curve's end.
TEST_F(ParticleTest, DurationZeroSamplesTheCurvesLastValues) {
  ParticleSystem system;
  system.emitter = StillEmitter(0, 5);
  system.emitter->duration = 0;
  system.emitter->numberOfEmitted = Curve({0, 0, 1, 3});
  system.creationRate = 100;
  system.maximum = 100;
  Step(system, 0.1f);
  EXPECT_TRUE(std::isnan(system.emitter->time));
  EXPECT_EQ(system.liveCount, 3);
}

// The draws of one spawn from Seed(1): the hue, the ten ranges, the shape's
// draws and the frame. The numbers come from scripts/particle-spawn-draws.py,
// which computes them from the generator's definition in 32-bit floats with
// the same set-up as MakeShape below.
TEST_F(ParticleTest, OneSpawnOfEveryShapeDrawsInOrder) {
  // The first eight values agree in all rows because they are drawn before the shape places the
  // particle; direction and velocity come after. As fractions of their ranges the next draws are
  // about 0.794, 0.557, 0.206 and 0.365. Basic and point use none for placement, so direction,
  // from 1 to 3, is 1 + 2 x 0.794 = 2.588. Line and image use one, giving 2.113, and box, circle
  // and square use two, giving 1.411. An added, dropped or reordered draw therefore shifts every
  // later number in its row.
  struct {
    const char* shape;
    // life, visibility, size, angularVelocity, weight, rotation, spin,
    // motionRandomness, direction, velocity, x, y
    float values[12];
    // The hue drawn first gives 255, 98, 0. The image row shows its pixel's colour instead, yet
    // its later values match the other rows, so the hue draw is still made.
    int rgb[3];
    int frame;
  } rows[] = {
      {"basic",
       {2.81632686f, 17.1505661f, 11.2690229f, 10.112339f, 10.8901863f, 17.2090206f, 10.9609346f, 12.3007116f,
        2.5877645f, 6.34020901f, 0.0f, 0.0f},
       {255, 98, 0},
       0},
      {"box",
       {2.81632686f, 17.1505661f, 11.2690229f, 10.112339f, 10.8901863f, 17.2090206f, 10.9609346f, 12.3007116f,
        1.41130018f, 5.18793392f, 111.755295f, 51.1340294f},
       {255, 98, 0},
       2},
      {"circle",
       {2.81632686f, 17.1505661f, 11.2690229f, 10.112339f, 10.8901863f, 17.2090206f, 10.9609346f, 12.3007116f,
        1.41130018f, 5.18793392f, 73.9097595f, 59.6567383f},
       {255, 98, 0},
       2},
      {"line",
       {2.81632686f, 17.1505661f, 11.2690229f, 10.112339f, 10.8901863f, 17.2090206f, 10.9609346f, 12.3007116f,
        2.11340308f, 4.23390055f, 112.895302f, 57.044735f},
       {255, 98, 0},
       1},
      {"point",
       {2.81632686f, 17.1505661f, 11.2690229f, 10.112339f, 10.8901863f, 17.2090206f, 10.9609346f, 12.3007116f,
        2.5877645f, 6.34020901f, 100.0f, 50.0f},
       {255, 98, 0},
       0},
      {"square",
       {2.81632686f, 17.1505661f, 11.2690229f, 10.112339f, 10.8901863f, 17.2090206f, 10.9609346f, 12.3007116f,
        1.41130018f, 5.18793392f, 121.755295f, 62.2680588f},
       {255, 98, 0},
       2},
      {"image",
       {2.81632686f, 17.1505661f, 11.2690229f, 10.112339f, 10.8901863f, 17.2090206f, 10.9609346f, 12.3007116f,
        2.11340308f, 4.23390055f, 103.0f, 55.0f},
       {204, 187, 170},
       1},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.shape);
    const std::string shape = r.shape;
    std::unique_ptr<Emitter> e;
    if (shape == "basic") e = std::make_unique<Emitter>();
    if (shape == "point") e = std::make_unique<PointEmitter>();
    if (shape == "box") {
      auto box = std::make_unique<BoxEmitter>();
      // The size is the full width: 0.794 of 40 less half of 40 is 11.755, hence x = 111.755.
      box->sizeX = 40, box->sizeY = 20;
      e = std::move(box);
    }
    if (shape == "circle" || shape == "square") {
      e = shape == "circle" ? std::unique_ptr<Emitter>(new CircleEmitter) : std::unique_ptr<Emitter>(new SquareEmitter);
      // For the square, the draw 0.794 is stretched to 0.588 of the way from the inner to the
      // outer radius: 10 + 0.588 x 20 = 21.755 right of the centre. The circle takes the square
      // root of the draw, which puts the particle 10 + 20 x 0.891 = 27.82 from the centre.
      e->radius = 30, e->innerRadius = 10;
    }
    if (shape == "line") {
      e = std::make_unique<LineEmitter>();
      // The draw 0.794 lands 0.588 x 25 = 14.69 along the line, and the cosine of 0.5 turns that
      // into 12.895 in x. The system's step has to advance the emitter before it spawns, or the
      // angle would not yet count.
      e->length = 25, e->angle = 0.5f;
    }
    if (shape == "image") {
      auto image = std::make_unique<ImageEmitter>();
      // One draw picks the pixel: 0.794 x 4 truncates to index 3, which is (7, 8) with colour
      // 0xFFAABBCC. Red is the lowest byte, so the spawn is 204, 187, 170.
      image->positions = {{1, 2}, {3, 4}, {5, 6}, {7, 8}};
      image->pixelColors = {0xFF112233, 0xFF445566, 0xFF778899, 0xFFAABBCC};
      // Odd sizes show that the halves are whole numbers: 9 / 2 = 4 and 7 / 2 = 3, so (7, 8) lands
      // at (100 + 7 - 4, 50 + 8 - 3) = (103, 55).
      image->imageWidth = 9, image->imageHeight = 7;
      image->imageType = ImageEmitter::kColor;
      e = std::move(image);
    }
    ASSERT_TRUE(e);
    // Every shape but the basic one adds this centre; the basic emitter leaves its particle at (0,
    // 0).
    e->center.x = 100, e->center.y = 50;
    RangeCurve* ranges[] = {
        &e->emissionDirection, &e->life,       &e->velocity, &e->size, &e->weight, &e->spin, &e->angularVelocity,
        &e->motionRandomness,  &e->visibility, &e->rotation};
    // Each range gets its own bounds, 1 to 3, 2 to 6 and so on up to 10 to 30, so a value taken
    // from the wrong range shows up. The array's order only assigns bounds and is not the order of
    // the draws.
    for (int j = 0; j < 10; ++j) *ranges[j] = Range(float(j + 1), float(3 * (j + 1)));
    e->numberOfEmitted = Constant(1);
    ParticleSystem system;
    system.emitter = std::move(e);
    // A maximum of 1 keeps a second spawn from using up draws.
    system.creationRate = system.maximum = 1;
    system.randomImage = true;
    system.imageFrames.resize(3);
    // The generator is shared, so it is seeded straight before the step; any draw in between would
    // shift all the expected numbers.
    SharedRandom().Seed(1);
    Step(system, 0.016f);
    ASSERT_EQ(system.particles.size(), 1u);
    const Particle& p = system.particles[0];
    const float got[12] = {p.life, p.visibility,       p.size,      p.angularVelocity, p.weight, p.rotation,
                           p.spin, p.motionRandomness, p.direction, p.velocity,        p.x,      p.y};
    for (int i = 0; i < 12; ++i) EXPECT_FLOAT_EQ(got[i], r.values[i]) << "value " << i;
    EXPECT_EQ(p.red, r.rgb[0]);
    EXPECT_EQ(p.green, r.rgb[1]);
    EXPECT_EQ(p.blue, r.rgb[2]);
    EXPECT_EQ(p.frame, r.frame);
    EXPECT_EQ(p.age, 0);
    EXPECT_EQ(p.alpha, 0) << "a new record shows nothing before its first update";
  }
}

// Spawns `count` particles of the emitter and hands each to `check`.
void SpawnMany(Emitter& e, int count, const std::function<void(const Particle&)>& check) {
  // The emitter's clock is not advanced here, so a shape that prepares values in Advance needs
  // that call first. A failed ASSERT inside the callback leaves only the callback, and the loop
  // goes on.
  for (int i = 0; i < count; ++i) {
    Particle p;
    e.SpawnParticle(p);
    check(p);
  }
}

TEST_F(ParticleTest, CircleShapes) {
  CircleEmitter ring;
  ring.center.x = 5, ring.center.y = -3;
  // Equal radii leave the radius draw no room, so each particle lies on the ring itself.
  ring.radius = ring.innerRadius = 10;
  SpawnMany(ring, 1000, [](const Particle& p) { ASSERT_NEAR(std::hypot(p.x - 5, p.y + 3), 10, 1e-4); });

  CircleEmitter disc;
  disc.radius = 10;
  int inside = 0;
  SpawnMany(disc, 10000, [&](const Particle& p) {
    const float d = std::hypot(p.x, p.y);
    ASSERT_LE(d, 10.0001f);
    // Drawing the radius evenly would crowd the centre and put about 7071 of the 10000 in here
    // instead of 5000.
    inside += d < 10 / std::sqrt(2.0f);
  });
  // Uniform over the disc: half the area lies inside radius / sqrt(2); 300
  // is six standard deviations of the count.
  EXPECT_NEAR(inside, 5000, 300);
}

TEST_F(ParticleTest, SquareBands) {
  SquareEmitter band;
  band.center.x = 50, band.center.y = 60;
  band.radius = 10, band.innerRadius = 4;
  SpawnMany(band, 5000, [](const Particle& p) {
    // The inner radius applies to each axis on its own, so the particles fill four corner blocks
    // rather than a whole frame: one straight above the centre, with an x offset of 0, does not
    // occur.
    for (float offset : {p.x - 50, p.y - 60}) {
      ASSERT_GE(std::fabs(offset), 4 - 1e-4f);
      ASSERT_LE(std::fabs(offset), 10 + 1e-4f);
    }
  });

  SquareEmitter whole;
  whole.radius = 10;
  float low[2] = {0, 0}, high[2] = {0, 0};
  SpawnMany(whole, 5000, [&](const Particle& p) {
    const float v[2] = {p.x, p.y};
    for (int i = 0; i < 2; ++i) {
      ASSERT_LE(std::fabs(v[i]), 10.0f);
      low[i] = std::min(low[i], v[i]);
      high[i] = std::max(high[i], v[i]);
    }
  });
  for (int i = 0; i < 2; ++i) {
    // The outermost 0.1 is 0.5 % of the 20-wide span, so about 25 of the 5000 particles should
    // fall there on each side.
    EXPECT_LT(low[i], -9.9f);
    EXPECT_GT(high[i], 9.9f);
  }
}

TEST_F(ParticleTest, LineReachesItsLengthToBothSides) {
  LineEmitter line;
  line.center.x = 20, line.center.y = 30;
  // The length is the reach to each side of the centre, so the line spans 50 in all.
  line.length = 25;
  line.angle = std::numbers::pi_v<float> / 6;
  line.Advance(0.01f);  // the clock step takes the angle's cosine and sine
  float lowest = 0, highest = 0;
  SpawnMany(line, 5000, [&](const Particle& p) {
    const float dx = p.x - 20, dy = p.y - 30;
    // Turning the offset back by the angle splits it into a part along the line, at most 25, and a
    // part across it, which must vanish apart from rounding.
    const float along = dx * std::cos(line.angle) + dy * std::sin(line.angle);
    const float across = -dx * std::sin(line.angle) + dy * std::cos(line.angle);
    ASSERT_NEAR(across, 0, 1e-4);
    ASSERT_LE(std::fabs(along), 25.0001f);
    lowest = std::min(lowest, along);
    highest = std::max(highest, along);
  });
  EXPECT_LT(lowest, -24.9f);
  EXPECT_GT(highest, 24.9f);
}

TEST_F(ParticleTest, BoxCoversItsSize) {
  BoxEmitter box;
  box.center.x = -10, box.center.y = 10;
  box.sizeX = 40, box.sizeY = 20;
  // The extremes start the wrong way round so that the first particle sets all four.
  float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
  SpawnMany(box, 5000, [&](const Particle& p) {
    // The bounds are the centre plus and minus half the size: -10 - 20 = -30 to 10 in x, and 10 -
    // 10 = 0 to 20 in y.
    ASSERT_GE(p.x, -30.0f);
    ASSERT_LE(p.x, 10.0f);
    ASSERT_GE(p.y, 0.0f);
    ASSERT_LE(p.y, 20.0f);
    minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
    minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
  });
  EXPECT_LT(minX, -29.8f);
  EXPECT_GT(maxX, 9.8f);
  EXPECT_LT(minY, 0.2f);
  EXPECT_GT(maxY, 19.8f);
}

// A picture of w x h pixels in memory: 3-byte pixels without alpha, or
// 4-byte pixels whose alpha `alpha` gives.
std::unique_ptr<TPictureMEM> MemoryPicture(int32_t w, int32_t h, bool withAlpha,
                                           const std::function<uint8_t(int32_t, int32_t)>& alpha) {
  auto picture = std::make_unique<TPictureMEM>();
  picture->SetSize(w, h);
  // The function returns a value, which rules out ASSERT here.
  EXPECT_TRUE(picture->Reserve(withAlpha));
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* p = picture->GetRow(y);
    // WritePixel returns where the next pixel starts, so one loop serves 3-byte and 4-byte pixels.
    // The alpha callback is called only for pictures with alpha; without it, null may be passed.
    // The colours fit their bytes up to x = 25 and y = 12.
    for (int32_t x = 0; x < w; ++x)
      p = picture->WritePixel(p, uint8_t(10 * x), uint8_t(20 * y), uint8_t(x + y), withAlpha ? alpha(x, y) : 0);
  }
  return picture;
}

TEST_F(ParticleTest, ImageEmitterPositionsAndColours) {
  // Alpha 128 and above counts: here the pixels with x + y odd, 200, and
  // (2, 2) with exactly 128; 127 does not.
  auto picture = MemoryPicture(4, 3, true, [](int32_t x, int32_t y) -> uint8_t {
    if (x == 2 && y == 2) return 128;
    if (x == 0 && y == 0) return 127;
    return (x + y) % 2 ? 200 : 0;
  });
  ImageEmitter colours;
  colours.imageType = ImageEmitter::kColor;
  colours.AddPixels(*picture);
  // Pixels are collected row by row from the top, left to right, and positions and pixelColors
  // share an index.
  const std::vector<std::pair<float, float>> want = {{1, 0}, {3, 0}, {0, 1}, {2, 1}, {1, 2}, {2, 2}, {3, 2}};
  ASSERT_EQ(colours.positions.size(), want.size());
  ASSERT_EQ(colours.pixelColors.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    const auto [x, y] = want[i];
    EXPECT_EQ(colours.positions[i].x, x);
    EXPECT_EQ(colours.positions[i].y, y);
    const uint32_t a = (x == 2 && y == 2) ? 128 : 200;
    // Red sits in the lowest byte and alpha in the highest: pixel (1, 2) packs 10, 40, 3 and 200.
    EXPECT_EQ(colours.pixelColors[i], uint32_t(10 * x) | uint32_t(20 * y) << 8 | uint32_t(x + y) << 16 | a << 24);
  }
  EXPECT_EQ(colours.imageWidth, 4);
  EXPECT_EQ(colours.imageHeight, 3);

  // Type 1 gives a spawn the picture's colour at its position.
  colours.numberOfEmitted = Constant(1);
  for (int i = 0; i < 50; ++i) {
    Particle p;
    colours.SpawnParticle(p);
    // Adding the halves back recovers the pixel, as the centre is at 0: pixel (3, 2) spawns at (1,
    // 1).
    const int32_t x = int32_t(p.x) + 2, y = int32_t(p.y) + 1;  // less the integer halves of 4 x 3
    EXPECT_EQ(p.red, 10 * x);
    EXPECT_EQ(p.green, 20 * y);
    EXPECT_EQ(p.blue, x + y);
  }

  ImageEmitter alphaOnly;
  alphaOnly.AddPixels(*picture);
  EXPECT_EQ(alphaOnly.positions.size(), want.size());
  EXPECT_TRUE(alphaOnly.pixelColors.empty()) << "type 0 keeps no colours";
}

TEST_F(ParticleTest, ImageEmitterOfAThreeChannelPicture) {
  // 5 x 3 pixels of 3 bytes: reading 4 bytes a pixel would run past the
  // buffer, which AddressSanitizer reports.
  auto picture = MemoryPicture(5, 3, false, nullptr);
  // Makes sure the picture really has the 3-byte layout this test is about.
  ASSERT_EQ(picture->GetBytesPerPixel(), 3);
  ImageEmitter e;
  e.imageType = ImageEmitter::kColor;
  e.AddPixels(*picture);
  ASSERT_EQ(e.positions.size(), 15u) << "without an alpha channel every pixel is opaque";
  EXPECT_EQ(e.positions.back().x, 4);
  EXPECT_EQ(e.positions.back().y, 2);
  EXPECT_EQ(e.pixelColors.back(), 40u | 40u << 8 | 6u << 16 | 255u << 24);

  std::vector<uint8_t> rgba;
  ASSERT_TRUE(CopyPictureAsRgba(*picture, rgba));
  ASSERT_EQ(rgba.size(), 5u * 3u * 4u);
  EXPECT_EQ(rgba[4 * 6 + 0], 10);  // (1, 1)
  EXPECT_EQ(rgba[4 * 6 + 1], 20);
  EXPECT_EQ(rgba[4 * 6 + 2], 2);
  EXPECT_EQ(rgba[4 * 6 + 3], 255);
  TPictureMEM empty;
  // The vector still holds the 60 bytes of the previous picture, so a failed copy has to empty it
  // as well.
  EXPECT_FALSE(CopyPictureAsRgba(empty, rgba));
  EXPECT_TRUE(rgba.empty());
}

TEST_F(ParticleTest, ImageWithoutOpaquePixelsLeavesPositions) {
  auto clear = MemoryPicture(6, 6, true, [](int32_t, int32_t) -> uint8_t { return 127; });
  ImageEmitter e;
  e.AddPixels(*clear);
  EXPECT_TRUE(e.positions.empty());
  // A reused record keeps where it was; the ranges still draw.
  Particle p;
  p.x = 33, p.y = 44;
  // There is no position to pick from, so placement is skipped and x and y stay as they were.
  e.SpawnParticle(p);
  EXPECT_EQ(p.x, 33);
  EXPECT_EQ(p.y, 44);
}

TEST_F(ParticleTest, LoadImageReadsAPictureFile) {
  InstallPictureHooks();
  TempTree tree;
  TRgbaImage image(8, 4);
  image.Set(1, 0, 9, 8, 7, 255);
  image.Set(6, 3, 1, 2, 3, 200);
  WritePictureFile(tree.At("dots.png"), image, false);
  ImageEmitter e;
  e.LoadImage(tree.At("dots.png"), ImageEmitter::kColor);
  EXPECT_EQ(e.imagePath, tree.At("dots.png"));
  // Only the two pixels set above count as opaque; the rest of the image adds no positions.
  ASSERT_EQ(e.positions.size(), 2u);
  EXPECT_EQ(e.positions[0].x, 1);
  EXPECT_EQ(e.positions[1].y, 3);
  EXPECT_EQ(e.imageWidth, 8);
  EXPECT_EQ(e.imageHeight, 4);
  EXPECT_EQ(e.pixelColors[0] & 0xFFFFFFu, 9u | 8u << 8 | 7u << 16);

  ImageEmitter missing;
  // A file that cannot be read leaves the emitter without positions, which a spawn tolerates.
  missing.LoadImage(tree.At("none.png"), ImageEmitter::kAlpha);
  EXPECT_TRUE(missing.positions.empty());
  ImageEmitter unnamed;
  unnamed.LoadImage("", ImageEmitter::kAlpha);
  EXPECT_TRUE(unnamed.positions.empty());
}

}  // namespace
