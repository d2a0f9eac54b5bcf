// Where frames are drawn: mirrored and sized frame positions over real
// pictures on the recording device, and the drawing keeping the sprite's own
// position.
#include <gtest/gtest.h>

#include "pictures/support/picture_io_fixture.h"
#include "runtime/animations/running_animations.h"
#include "runtime/trace_flags.h"
#include "schema/game_ids.h"
#include "schema/schema_data.h"
#include "schema/support/game_db.h"

namespace {

using namespace schema::id;
namespace table = schema::table;

// Checks where a running animation places its frame, for plain and mirrored sprites at full and
// half size, without reading pixels. Data gives the sprite, the centre and the position distinct
// values, so each one shows in the result. For every case the test starts an animation, compares
// its computed position, draws it and checks that the sprite is unchanged. Animations are deleted
// before the picture fixture is torn down.
class AnimationDrawingTest : public PictureTest {
 public:
  void SetUp() override {
    PictureTest::SetUp();
    Make();
    WritePictureFile(tree.At("a.png"), PatternImage(10, 6, true, 2), false);
    object = db.Make(table::Objects, u"door", db.Make(table::Scenes, u"hall"), SceneObjects);
  }
  void TearDown() override {
    DeleteAllAnimations();
    PictureTest::TearDown();
  }
  TKesObjRef Data(bool mirrored) {
    TKesObjRef a = db.Make(table::Animations, u"swing", object, ObjectAnimations);
    TSprite sprite = Sprite("a.png");
    sprite.SetPosition(TPoint(3, 4));
    sprite.SetMirrored(mirrored);
    TSpriteList sprites;
    sprites.push_back(sprite);
    a.SetSprites(AnimationSprites, sprites, kSetSilent);
    a.SetInt(AnimationPause, 100, kSetSilent);
    a.SetInt(AnimationNumberOfLoops, 0, kSetSilent);
    a.SetPoint(AnimationCenter, TPoint(20, 10), kSetSilent);
    a.SetPoint(AnimationPosition, TPoint(100, 200), kSetSilent);
    return a;
  }

  gametest::TGameDb db;
  TKesObjRef object;
};

TEST_F(AnimationDrawingTest, MirroredAndSizedFramePositions) {
  // At full size x is 100 + (3 - 20) = 83 and y is 200 + (4 - 10) = 194. At half size the offset
  // is scaled as a whole and then rounded: -17 / 2 = -8.5 becomes -9, giving 91. Mirrored, 20 - 3
  // - 10 = 7 gives 107, and its half, 3.5, becomes 4, giving 104. Mirroring leaves y alone.
  const struct {
    bool mirrored;
    float size;
    TPoint expected;
  } cases[] = {
      {false, 100.0f, {83, 194}},
      // -8.5 rounds away from zero.
      {false, 50.0f, {91, 197}},
      // Mirrored: centre.x - sprite.x - width.
      {true, 100.0f, {107, 194}},
      {true, 50.0f, {104, 197}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.mirrored) + " " + std::to_string(c.size));
    TKesObjRef data = Data(c.mirrored);
    TGAnimation* a = AddAnimation(data, kNoEntity, false, c.size, -1);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(a->GetPicture(), nullptr);
    const TPoint at = a->GetFramePosition();
    EXPECT_EQ(at.x, c.expected.x);
    EXPECT_EQ(at.y, c.expected.y);
    TPoint position, size;
    ASSERT_TRUE(a->GetCurrentPicture(position, size));
    // The reported size is that of the picture file, 10 x 6, in the half-size cases too.
    EXPECT_EQ(size.x, 10);
    EXPECT_EQ(size.y, 6);
    EXPECT_EQ(a->GetSizePercent(), static_cast<int32_t>(c.size));
    TMatrix3 identity;
    SetIdentity(identity);
    a->Draw(identity, 1.0f, -1, -1, nullptr);
    // The sprite's own offset is back after the draw.
    EXPECT_EQ(a->GetPicture()->GetPosition().x, 3);
    EXPECT_EQ(a->GetPicture()->GetPosition().y, 4);
    EXPECT_GT(a->GetTextureMemorySize(), 0);
    // The total equals this one animation's share only because each pass deletes its animation
    // before the next starts.
    EXPECT_EQ(GetRunningAnimationTextureMemory(), a->GetTextureMemorySize());
    DeleteAllAnimations();
  }
}

}  // namespace
