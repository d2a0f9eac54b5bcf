/*
 * Checks how a TItem carries a row of the Objects table into the entity world. The fixture starts
 * a recording graphics manager, writes a picture into a temporary tree and links it to the row. A
 * test then builds a TItem over that row, changes fields or dispatches animation events, and reads
 * the components back through the item's entity. The installed fakes write release and forget
 * calls into the fixture's log, which the destruction test compares line by line.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "pictures/support/picture_fixtures.h"
#include "pictures/support/picture_io_fixture.h"
#include "render/graphics_manager.h"
#include "render/recording/recording_device.h"
#include "scene/entities/entity_components.h"
#include "scene/entities/entity_systems.h"
#include "scene/scenes/scene_item.h"
#include "scene/support/scene_fakes.h"
#include "schema/game_ids.h"
#include "schema/schema_data.h"
#include "schema/support/game_db.h"
#include "support/temp_tree.h"
#include "scene/support/recording_manager.h"

namespace scene_item_test {

using namespace schema::id;

namespace {

// Counts the notifications of one object.
class Listener : public TEventHandlerInterface {
 public:
  // Keeps the field ids in order of arrival, so an empty list proves that no notification came.
  void OnFieldChanged(int32_t fieldId, TKestraluneObject*) override { fields.push_back(fieldId); }
  std::vector<int32_t> fields;
};

class SceneItemTest : public ::testing::Test {
 protected:
  // If the manager does not start, ASSERT_TRUE leaves SetUp at once; GoogleTest then skips the
  // test body but still runs TearDown.
  void SetUp() override {
    device = new TRecordingDevice();
    ASSERT_TRUE(scenetest::StartRecordingManager(device, manager));
    item = db.Make(schema::table::Objects, u"Key");
    item.SetInt(ObjectVisibility, 100, kSetSilent);
    item.SetInt(ObjectDestVisibility, 100, kSetSilent);
    item.SetFloat(ObjectScaleX, 1, kSetSilent);
    item.SetFloat(ObjectScaleY, 1, kSetSilent);
    // The odd size shows how halving rounds: 31 / 2 = 15 and 21 / 2 = 10 in integers.
    TRgbaImage image(31, 21);
    WritePictureFile(tree.At("key.png"), image, false);
    TSprite picture;
    picture.SetPath(TCompactString(tree.Wide("key.png")));
    TKesObjRef sprite = db.Make(schema::table::Sprites, u"KeySprite");
    sprite.SetSprite(SpriteSprite, picture, kSetSilent);
    item.SetLinkValue(ObjectSprite, sprite.GetId(), false);
  }
  void TearDown() override {
    scenetest::StopRecordingManager(manager);
  }

  TempTree tree;
  TRecordingDevice* device = nullptr;
  std::unique_ptr<TGraphicsManager> manager;
  gametest::TGameDb db;
  // Must stand before fakes, which takes its address: members are destroyed in reverse order, so
  // the log outlives the fakes.
  std::vector<std::string> log;
  scenetest::TInstalledFakes fakes{&log};
  TKesObjRef item;
};

TEST_F(SceneItemTest, PictureIsCentredOnThePosition) {
  TItem shown(item, true);
  shown.SetPosition(TPoint(100, 100));
  // The position is the picture's centre: 100 - 15 = 85 and 100 - 10 = 90. The anchor lies half a
  // width to the right at the same height: 100 + 15 = 115.
  EXPECT_EQ(shown.GetPicture().GetPosition(), TPoint(85, 90));
  EXPECT_EQ(shown.GetAnchor(), TPoint(115, 100));
  TEntityWorld& world = GetEntityWorld();
  EXPECT_TRUE(world.Has<ERenderable>(shown.entity));
  EXPECT_TRUE(world.Has<EActive>(shown.entity));
  EXPECT_EQ(world.Get<RAlphaField>(shown.entity).fieldId, ObjectVisibility);
  // A visibility below zero is held at 0. The write has to notify, since the item already exists
  // and must hear of the change.
  item.SetInt(ObjectVisibility, -20, kSetNotify);
  EXPECT_FLOAT_EQ(world.Get<RColor>(shown.entity).alpha, 0.0f);
  item.SetFloat(ObjectScale, 2.0f, kSetNotify);
  EXPECT_FLOAT_EQ(item.GetFloat(ObjectScaleY), 2.0f);
  ASSERT_TRUE(world.Has<RTransforms>(shown.entity));
  EXPECT_FLOAT_EQ(world.Get<RTransforms>(shown.entity).scaleX, 2.0f);
  shown.SetActive(false, false);
  EXPECT_FALSE(world.Has<ERenderable>(shown.entity));
  EXPECT_FALSE(world.Has<EActive>(shown.entity));
}

TEST_F(SceneItemTest, AnimationOnlyWhenListed) {
  TKesObjRef spin = db.Make(schema::table::Animations, u"Spin");
  item.SetLinkValue(ObjectAnimation, spin.GetId(), false);
  {
    // The inner scope ends this item before the list is filled, so the later one is built from the
    // new links.
    TItem shown(item, true);
    EXPECT_EQ(shown.GetMainAnimation(), nullptr) << "not among ObjectAnimations";
    EXPECT_FALSE(GetEntityWorld().Has<RAnimation>(shown.entity));
    EXPECT_TRUE(GetEntityWorld().Has<ERenderable>(shown.entity)) << "the picture shows";
  }
  TKesObjRefList listed;
  listed.PushBack(spin, false);
  item.SetLinks(ObjectAnimations, listed, false);
  TItem shown(item, true);
  ASSERT_NE(shown.GetMainAnimation(), nullptr);
  // The cast is unchecked and relies on the fakes having supplied this animation. Size and picture
  // flag are set before SetPosition so that the centring uses them: 100 - 40 / 2 = 80 and 100 - 10
  // / 2 = 95.
  auto* running = static_cast<scenetest::FakeRunningAnimation*>(shown.GetMainAnimation());
  running->hasPicture = true;
  running->size = TPoint(40, 10);
  shown.SetPosition(TPoint(100, 100));
  EXPECT_EQ(running->position, TPoint(80, 95)) << "the animation's picture is centred instead";
  EXPECT_EQ(shown.GetAnchor(), TPoint(120, 100));
  // Not started: no animation until restarted.
  TItem quiet(item, false);
  EXPECT_EQ(quiet.GetMainAnimation(), nullptr);
  quiet.RestartAnimation();
  EXPECT_NE(quiet.GetMainAnimation(), nullptr);
  // Stopping has to clear both the item's pointer and the RAnimation component.
  GetEntityWorld().Dispatch(quiet.entity, EventTypeId<TAnimationStoppedEvent>(), quiet.GetMainAnimation());
  EXPECT_EQ(quiet.GetMainAnimation(), nullptr);
  EXPECT_FALSE(GetEntityWorld().Has<RAnimation>(quiet.entity));
}

TEST_F(SceneItemTest, CreationResetsTheLoopsSilently) {
  TKesObjRef spin = db.Make(schema::table::Animations, u"Spin");
  spin.SetInt(AnimationNumberOfLoops, 3, kSetSilent);
  item.SetLinkValue(ObjectAnimation, spin.GetId(), false);
  Listener listener;
  // Added after the silent set-up, so only the item could cause a notification. The animation is
  // not in ObjectAnimations, yet its loop count still goes from 3 to 0.
  spin.AddListener(&listener);
  {
    TItem shown(item, true);
    EXPECT_EQ(spin.GetInt(AnimationNumberOfLoops), 0);
  }
  EXPECT_TRUE(listener.fields.empty());
  spin.RemoveListener(&listener);
}

TEST_F(SceneItemTest, DestructionReleasesAndForgetsFirst) {
  TKesObjRef spin = db.Make(schema::table::Animations, u"Spin");
  item.SetLinkValue(ObjectAnimation, spin.GetId(), false);
  TKesObjRefList listed;
  listed.PushBack(spin, false);
  item.SetLinks(ObjectAnimations, listed, false);
  auto shown = std::make_unique<TItem>(item, true);
  // The id is read now because the item is gone after reset.
  const std::string id = std::to_string(shown->entity);
  log.clear();
  shown.reset();
  EXPECT_EQ(log, (std::vector<std::string>{"release " + id + " alive", "forget " + id + " alive"}));
}

}  // namespace

}  // namespace scene_item_test
