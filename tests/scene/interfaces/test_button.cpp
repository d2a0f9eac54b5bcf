// Buttons over the test database with the recording stand-ins of the game
// runtime: construction, activation by condition, selection, field
// reactions, animation events and the order of destruction.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "pictures/support/picture_io_fixture.h"
#include "render/graphics_manager.h"
#include "render/recording/recording_device.h"
#include "scene/entities/entity_components.h"
#include "scene/entities/entity_systems.h"
#include "scene/interfaces/button.h"
#include "scene/interfaces/interface.h"
#include "scene/support/scene_fakes.h"
#include "schema/game_ids.h"
#include "schema/schema_data.h"
#include "schema/support/game_db.h"
#include "scene/support/recording_manager.h"

namespace button_test {

using namespace schema::id;

namespace {

// Takes the place of the owning interface. The override only notes the refreshMouse flag of each
// request and re-evaluates no button, so a test sees how often a button asked its owner and with
// which argument.
class RecordingInterface : public TGInterface {
 public:
  RecordingInterface() : TGInterface(TKesObjRef()) {}
  void UpdateButtons(bool refreshMouse) override { updates.push_back(refreshMouse); }
  std::vector<bool> updates;
};

class ButtonTest : public ::testing::Test {
 protected:
  // The graphics manager starts before the owner or a button is built. A failed ASSERT_TRUE leaves
  // SetUp at once and the test body is skipped, so no button is made without a running manager.
  void SetUp() override {
    device = new TRecordingDevice();
    ASSERT_TRUE(scenetest::StartRecordingManager(device, manager));
    ownerHolder = std::make_unique<RecordingInterface>();
    button = db.Make(schema::table::Buttons, u"Look");
    // Silent writes fill in the row before a button exists that could react. 100 percent gives
    // alpha 1, and tests that need another value write it themselves before or after construction.
    button.SetInt(ButtonVisibility, 100, kSetSilent);
    button.SetFloat(ButtonScaleX, 1, kSetSilent);
    button.SetFloat(ButtonScaleY, 1, kSetSilent);
    active = Sprite(u"LookOn", "on.png");
    inactive = Sprite(u"LookOff", "off.png");
    // The constructor takes its two pictures through these links, so they are set before a test
    // builds its button. The last argument false keeps the change quiet; true, as in
    // FieldReactions, makes a living button react.
    button.SetLinkValue(ButtonActiveSprite, active.GetId(), false);
    button.SetLinkValue(ButtonInactiveSprite, inactive.GetId(), false);
  }
  void TearDown() override {
    // The owner is released by hand because the fixture's members are destroyed only after
    // TearDown, when the manager has already been stopped.
    ownerHolder.reset();
    scenetest::StopRecordingManager(manager);
  }
  TKesObjRef Sprite(const char16_t* name, const char* file) {
    TSprite picture;
    picture.SetPath(TCompactString(file));
    TKesObjRef sprite = db.Make(schema::table::Sprites, name);
    sprite.SetSprite(SpriteSprite, picture, kSetSilent);
    return sprite;
  }
  // The result is a string of its own, built while the temporaries of the expression still live,
  // so callers may keep it.
  static std::string Path(const TPictureIO& picture) { return picture.GetPath().ToStdString().c_str(); }

  TRecordingDevice* device = nullptr;
  std::unique_ptr<TGraphicsManager> manager;
  gametest::TGameDb db;
  std::vector<std::string> log;
  // Members are initialised in the order they are declared, so log must stand above fakes, which
  // take its address. On destruction the fakes go first and never outlive the log.
  scenetest::TInstalledFakes fakes{&log};
  TKesObjRef button, active, inactive;
  std::unique_ptr<RecordingInterface> ownerHolder;
};

// The alpha is the percentage divided by 100 and held between 0 and 1: 40 gives 0.4, while 150
// ends at 1 and -20 at 0. The rule is checked on both routes, the constructor and the reaction to
// a changed field.
TEST_F(ButtonTest, VisibilityIsClampedToAnAlpha) {
  const struct {
    int32_t percent;
    float alpha;
  } cases[] = {{150, 1.0f}, {-20, 0.0f}, {40, 0.4f}, {100, 1.0f}, {0, 0.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.percent);
    button.SetInt(ButtonVisibility, c.percent, kSetSilent);
    // A new button for each case, after a silent write, so the alpha can only come from the
    // constructor.
    TButton built(button, ownerHolder.get());
    EXPECT_FLOAT_EQ(GetEntityWorld().Get<RColor>(built.entity).alpha, c.alpha);
    EXPECT_EQ(GetEntityWorld().Get<RAlphaField>(built.entity).fieldId, ButtonVisibility);
  }
  // This button lives through all cases. The loop above left the field at 0, so it starts at alpha
  // 0 and the first notified value, 150, has to raise it to 1.
  TButton built(button, ownerHolder.get());
  for (const auto& c : cases) {
    button.SetInt(ButtonVisibility, c.percent, kSetNotify);
    EXPECT_FLOAT_EQ(GetEntityWorld().Get<RColor>(built.entity).alpha, c.alpha) << c.percent;
  }
}

TEST_F(ButtonTest, ConstructionGivesTheComponentsAndThePictures) {
  TButton built(button, ownerHolder.get());
  TEntityWorld& world = GetEntityWorld();
  EXPECT_EQ(world.Get<TButton*>(built.entity), &built);
  // The entity leads both to the button and to the database object behind it; the object is
  // compared by address, so it must be the very one the test made.
  EXPECT_EQ(world.Get<TKestraluneObject*>(built.entity), button.Get());
  EXPECT_TRUE(world.Has<RTransform>(built.entity));
  // No condition is linked here, and a button without one starts out active.
  EXPECT_TRUE(world.Has<EActive>(built.entity));
  EXPECT_TRUE(world.Has<ERenderable>(built.entity));
  EXPECT_EQ(Path(built.ActivePicture), "on.png");
  EXPECT_EQ(Path(built.InactivePicture), "off.png");
  // A button that has not been selected begins with its inactive picture. The component holds the
  // address of the button's own member, not a copy, so it is good only while the button lives at
  // the same place.
  EXPECT_EQ(world.Get<RSprite>(built.entity).picture, &built.InactivePicture);
}

TEST_F(ButtonTest, SelectionChoosesThePicture) {
  TButton built(button, ownerHolder.get());
  // The last step selects a button that is already selected: SetSelected sets the state and must
  // not toggle it.
  const struct {
    bool selected;
    bool activePicture;
  } steps[] = {{true, true}, {false, false}, {true, true}, {true, true}};
  for (const auto& s : steps) {
    built.SetSelected(s.selected);
    EXPECT_EQ(GetEntityWorld().Get<RSprite>(built.entity).picture,
              s.activePicture ? &built.ActivePicture : &built.InactivePicture);
  }
}

TEST_F(ButtonTest, ActivationFollowsTheCondition) {
  TKesObjRef condition = db.Make(schema::table::Conditions, u"Lit");
  condition.SetBool(ConditionIsVariable, true, kSetSilent);
  condition.SetBool(ConditionValue, false, kSetSilent);
  // The link is in place before construction because the constructor evaluates the condition: the
  // checks right below it already find the entity without EActive and ERenderable.
  button.SetLinkValue(ButtonCondition, condition.GetId(), false);
  TButton built(button, ownerHolder.get());
  TEntityWorld& world = GetEntityWorld();
  EXPECT_FALSE(built.IsConditionTrue());
  EXPECT_FALSE(world.Has<EActive>(built.entity));
  EXPECT_FALSE(world.Has<ERenderable>(built.entity));
  // The interface re-evaluates all its buttons, so the button itself waits.
  condition.SetBool(ConditionValue, true, kSetNotify);
  EXPECT_EQ(ownerHolder->updates, std::vector<bool>{true});
  EXPECT_TRUE(built.IsConditionTrue());
  // The recording owner does not act on the request, so the test does the owner's part: it reads
  // the condition and hands the result to SetActive, which puts both components on the entity.
  built.SetActive(built.IsConditionTrue());
  EXPECT_TRUE(world.Has<EActive>(built.entity));
  EXPECT_TRUE(world.Has<ERenderable>(built.entity));
}

TEST_F(ButtonTest, FieldReactions) {
  TButton built(button, ownerHolder.get());
  // A null owner is a valid argument. Both buttons sit on the same row, so each notified change
  // below has to pass through this one as well without a call on the missing owner.
  TButton orphan(button, nullptr);
  TEntityWorld& world = GetEntityWorld();
  // The value fields ask the owner; an orphan asks nobody.
  for (int32_t field : {ButtonValueOperator, ButtonValueInt}) {
    // Cleared for each field so that the comparison means exactly one request. The second button
    // on the row must not add another.
    ownerHolder->updates.clear();
    button.SetInt(field, 3, kSetNotify);
    EXPECT_EQ(ownerHolder->updates, std::vector<bool>{true}) << field;
    // Put back silently, which leaves the row as it was for the next field without a further
    // request.
    button.SetInt(field, 0, kSetSilent);
  }
  // A new active sprite object: its picture is taken, and changes of the
  // object before no longer reach the button.
  TKesObjRef other = Sprite(u"LookBright", "bright.png");
  // Keeps hold of the sprite object that is about to be replaced, so that it can still be changed
  // afterwards.
  TKesObjRef before = active;
  button.SetLinkValue(ButtonActiveSprite, other.GetId(), true);
  EXPECT_EQ(Path(built.ActivePicture), "bright.png");
  TSprite changed;
  changed.SetPath(TCompactString("bright2.png"));
  other.SetSprite(SpriteSprite, changed, kSetNotify);
  EXPECT_EQ(Path(built.ActivePicture), "bright2.png");
  TSprite stale;
  stale.SetPath(TCompactString("stale.png"));
  // The replaced object announces a change after the new one has been linked. If the button still
  // listened to it, ActivePicture would turn to stale.png.
  before.SetSprite(SpriteSprite, stale, kSetNotify);
  EXPECT_EQ(Path(built.ActivePicture), "bright2.png");
  EXPECT_EQ(Path(built.InactivePicture), "off.png");
  // The scale sets both axes.
  button.SetFloat(ButtonScale, 2.5f, kSetNotify);
  EXPECT_FLOAT_EQ(button.GetFloat(ButtonScaleX), 2.5f);
  EXPECT_FLOAT_EQ(button.GetFloat(ButtonScaleY), 2.5f);
  // The polygon becomes the click area.
  EXPECT_FALSE(world.Has<EInteractionArea>(built.entity));
  // The corners run from 0 to 10 on both axes, which makes eleven pixels and so the 11 in the
  // expected rectangle.
  TPointList square{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  button.SetPoints(ButtonPolygon, square, kSetNotify);
  ASSERT_TRUE(world.Has<EInteractionArea>(built.entity));
  // Bounds count both edge pixels.
  EXPECT_EQ(world.Get<EInteractionArea>(built.entity).bounds, TRect(0, 0, 11, 11));
}

TEST_F(ButtonTest, AnimationEventsSortMainFromExtra) {
  TKesObjRef glow = db.Make(schema::table::Animations, u"Glow");
  TKesObjRef spark = db.Make(schema::table::Animations, u"Spark");
  // Linked before construction, since the constructor is what starts the main animation checked
  // below.
  button.SetLinkValue(ButtonAnimation, glow.GetId(), false);
  TButton built(button, ownerHolder.get());
  TEntityWorld& world = GetEntityWorld();
  ASSERT_NE(built.MainAnimation, nullptr);
  EXPECT_EQ(world.Get<RAnimation>(built.entity).animation, built.MainAnimation);
  // This animation belongs to Spark while the button links Glow, so its events concern
  // ExtraAnimations.
  scenetest::FakeRunningAnimation extra(&log, spark.Get());
  const int32_t started = EventTypeId<TAnimationStartedEvent>(), stopped = EventTypeId<TAnimationStoppedEvent>();
  world.Dispatch(built.entity, started, &extra);
  // The start is announced twice on purpose. The list may hold the animation once only, or the
  // single stop event below would leave an entry behind.
  world.Dispatch(built.entity, started, &extra);
  EXPECT_EQ(built.ExtraAnimations, std::vector<TDrawableAnimation*>{&extra});
  // The component points at the button's own vector. Once the last extra animation stops and the
  // vector is empty, the component is taken off the entity.
  EXPECT_EQ(world.Get<RAnimations>(built.entity).animations, &built.ExtraAnimations);
  world.Dispatch(built.entity, stopped, &extra);
  EXPECT_TRUE(built.ExtraAnimations.empty());
  EXPECT_FALSE(world.Has<RAnimations>(built.entity));
  // The pointer is kept aside because the stop event sets MainAnimation to null.
  TDrawableAnimation* main = built.MainAnimation;
  world.Dispatch(built.entity, stopped, main);
  EXPECT_EQ(built.MainAnimation, nullptr);
  EXPECT_FALSE(world.Has<RAnimation>(built.entity));
  // Restarting brings the button's animation back.
  built.RestartAnimation();
  EXPECT_NE(built.MainAnimation, nullptr);
  built.StopAnimations();
  EXPECT_EQ(built.MainAnimation, nullptr);
  EXPECT_FALSE(world.Has<RAnimation>(built.entity));
}

TEST_F(ButtonTest, DestructionReleasesAndForgetsBeforeTheEntityGoes) {
  TKesObjRef glow = db.Make(schema::table::Animations, u"Glow");
  TKesObjRef spark = db.Make(schema::table::Animations, u"Spark");
  button.SetLinkValue(ButtonAnimation, glow.GetId(), false);
  auto built = std::make_unique<TButton>(button, ownerHolder.get());
  scenetest::FakeRunningAnimation extra(&log, spark.Get());
  GetEntityWorld().Dispatch(built->entity, EventTypeId<TAnimationStartedEvent>(), &extra);
  // The id is noted first, as the button can no longer be asked for it after the reset.
  const std::string id = std::to_string(built->entity);
  const TEntity entity = built->entity;
  // Construction and the start event may have written to the log; only what the destructor causes
  // is to be compared.
  log.clear();
  built.reset();
  // The whole log is compared, so the order counts: a release, the forget, then another release.
  // Each entry ends in "alive", which means the entity still existed at that call; only afterwards
  // is it destroyed.
  EXPECT_EQ(log, (std::vector<std::string>{"release " + id + " alive", "forget " + id + " alive",
                                           "release " + id + " alive"}));
  EXPECT_FALSE(GetEntityWorld().IsAlive(entity));
}

}  // namespace

}  // namespace button_test
