/*
 * Checks how a TObject turns a row of the Objects table, with its linked components, into an
 * entity and keeps the two in step. MakeObject prepares the row silently, Build constructs the
 * TObject over it, and the tests then change fields with notification or dispatch events and read
 * the entity's components. Fakes, the script host and the movie hooks write their calls into one
 * shared log, so the order of calls across them can be compared. Objects have to be destroyed
 * while the hooks and the log are still in place, because their destruction calls into them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "effects/particles/particle_binding.h"
#include "effects/particles/particle_system.h"
#include "lua/host/host_hooks.h"
#include "lua/host/lua_host.h"
#include "render/graphics_manager.h"
#include "render/recording/recording_device.h"
#include "scene/entities/entity_components.h"
#include "scene/entities/entity_hooks.h"
#include "scene/entities/entity_systems.h"
#include "scene/entities/physics_system.h"
#include "scene/scenes/component_description.h"
#include "scene/scenes/scene_object.h"
#include "scene/support/scene_fakes.h"
#include "schema/game_ids.h"
#include "schema/schema_data.h"
#include "schema/support/game_db.h"
#include "support/log_capture.h"

namespace scene_object_test {

using namespace schema::id;
using scenetest::N;

namespace {

// Points to the running test's log. The movie hooks are plain functions without a context
// argument, so they reach the log through this global; SetUp sets it and TearDown clears it.
std::vector<std::string>* hookLog = nullptr;

// The compiled-script run time as behaviours see it: one class "Mover"
// whose constructor takes (result, object, entity, speed: float, on: bool).
class RecordingScriptHost : public TCompiledScriptHost {
 public:
  bool FindConstructor(const std::string& name, TConstructor& out) override {
    if (name != "Mover") return false;
    // The order of this list is the order of the words that reach CallConstructor. The last two
    // entries are looked up by name in the component data, the first three have no name and are
    // filled by the caller.
    out.parameters = {{"", TypeKind::Void}, {"", TypeKind::Void}, {"", TypeKind::Int},
                      {"speed", TypeKind::Float}, {"on", TypeKind::Bool}};
    return true;
  }
  // A recognisable word, 0x77 = 119, which the behaviour test finds again as the second
  // constructor argument.
  TavroWord CreateScriptObject(const TKesObjRef&) override { return 0x77; }
  TavroWord CallConstructor(const TConstructor&, const std::vector<TavroWord>& arguments) override {
    std::string line = "construct";
    for (TavroWord a : arguments) line += " " + std::to_string(a);
    hookLog->push_back(line);
    // Counts up before returning, so the first instance is 101 and the second 102. A class refused
    // by FindConstructor uses up no number.
    return failConstructor ? 0 : ++next;
  }
  void CallAwake(TavroWord instance) override { hookLog->push_back("awake " + std::to_string(instance)); }
  void AddGameBehaviour(TavroWord) override {}
  void CallBehaviourHook(TavroWord instance, int32_t slot, TavroWord argument) override {
    // Looks up the watched entity at the moment of the call, which is how a test can tell that a
    // hook ran before the entity died.
    hookLog->push_back("hook " + std::to_string(slot) + " of " + std::to_string(instance) + " arg " +
                       std::to_string(argument) + (GetEntityWorld().IsAlive(watched) ? " alive" : " dead"));
  }
  TavroWord next = 100;
  bool failConstructor = false;
  // Set by the test after Build, since the entity id is not known earlier.
  TEntity watched = kNoEntity;
};

TMovie* OpenMovie(const TMovieRequest& request) {
  // Writes each part of the request into one line, so a single string comparison covers the file,
  // playback flags, subtitle place and font.
  hookLog->push_back("open " + request.file + " blend " + std::to_string(request.blend) + " loop " +
                     std::to_string(request.looping) + " subtitles " + std::to_string(request.subtitlePosition.x) + "," +
                     std::to_string(request.subtitlePosition.y) + " " +
                     request.subtitleLanguage + " font " +
                     (request.subtitleFont ? N(TKesObjRef(request.subtitleFont)) : std::string("none")));
  // Stands in for a movie as a non-null handle. CloseMovie ignores its argument, so nothing here
  // reads through this address.
  return reinterpret_cast<TMovie*>(0x10);
}
void CloseMovie(TMovie*) { hookLog->push_back("close movie"); }
// One component row for MakeObject. Values such as 'pt', 'tx', 'ft' and 'sh' in the data are
// zero-based positions in links: with links {text, font}, 'ft':1 picks the font.
struct TComponentSpec {
  int32_t type;
  const char* data;
  std::vector<TKesObjRef> links;
};

class SceneObjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetupEntityWorld();
    GetPhysicsSystem().Reset();
    hookLog = &log;
    fakes.game.game = db.GetGameObject();
  }
  void TearDown() override {
    // Comes first because destroying an object can still call closeMovie, a behaviour hook or the
    // log. With the hooks reset or hookLog null before this, those calls would have no target.
    objects.clear();
    LuaHostHooks().compiledScripts = nullptr;
    EntityMediaHooks() = TEntityMediaHooks();
    GetEntityWorld().SetCurrentParent(kNoEntity);
    hookLog = nullptr;
  }
  // Fills the row without notification, as no TObject listens to it yet. Changes a test makes
  // between this call and Build are what the constructor sees.
  TKesObjRef MakeObject(const std::vector<TComponentSpec>& specs = {}, const char16_t* name = u"Lamp") {
    TKesObjRef object = db.Make(schema::table::Objects, name);
    // Neutral values: full scroll factors, full visibility and unit scale, so that a component
    // found later comes from what the test itself has set.
    object.SetInt(ObjectScrollFactorX, 100, kSetSilent);
    object.SetInt(ObjectScrollFactorY, 100, kSetSilent);
    object.SetInt(ObjectVisibility, 100, kSetSilent);
    object.SetInt(ObjectDestVisibility, 100, kSetSilent);
    object.SetFloat(ObjectScaleX, 1, kSetSilent);
    object.SetFloat(ObjectScaleY, 1, kSetSilent);
    TKesObjRefList components;
    for (const TComponentSpec& spec : specs) {
      TKesObjRef component = db.Make(schema::table::Components, u"c");
      component.SetInt(ComponentType, spec.type, kSetSilent);
      component.SetStr(ComponentData, TString::ConstructFromUtf8(spec.data), kSetSilent);
      TKesObjRefList links;
      for (const TKesObjRef& link : spec.links) links.PushBack(link, false);
      component.SetLinks(ComponentLinks, links, false);
      // Keeps the order of specs, on which the tests of log order and of the first shader winning
      // depend.
      components.PushBack(component, false);
    }
    object.SetLinks(ObjectComponents, components, false);
    return object;
  }
  // The fixture owns the object and the caller gets a plain pointer, valid until objects is
  // cleared. A further Build may make the vector grow, but that moves only the owning pointers,
  // not the objects.
  TObject* Build(const TKesObjRef& object) {
    objects.push_back(std::make_unique<TObject>(object));
    return objects.back().get();
  }
  bool Logged(const std::string& line) const { return std::find(log.begin(), log.end(), line) != log.end(); }
  // Finds the first line that begins with prefix. Without a match it returns log.size(), so the
  // tests read equality with the size as "not logged" and a smaller result as "logged".
  size_t IndexOf(const std::string& prefix) const {
    for (size_t i = 0; i < log.size(); ++i)
      if (log[i].rfind(prefix, 0) == 0) return i;
    return log.size();
  }

  gametest::TGameDb db;
  std::vector<std::string> log;
  // Holds the address of log and is therefore declared after it. SetUp still has to give it the
  // game object from db.
  scenetest::TInstalledFakes fakes{&log};
  std::vector<std::unique_ptr<TObject>> objects;
};

TEST_F(SceneObjectTest, ConstructorFillsTheEntity) {
  TKesObjRef object = MakeObject();
  // The start lies above the limit and the target below it, so both are told apart: 150 is held at
  // alpha 1.0, while 40 becomes the target 0.4 of a running fade.
  object.SetInt(ObjectVisibility, 150, kSetSilent);
  object.SetInt(ObjectDestVisibility, 40, kSetSilent);
  object.SetInt(ObjectTimeToDestVisibility, 500, kSetSilent);
  object.SetPoint(ObjectPosition, TPoint(10, 20), kSetSilent);
  object.SetPoint(ObjectOffset, TPoint(3, 4), kSetSilent);
  object.SetInt(ObjectCenter, 77, kSetSilent);
  object.SetPoints(ObjectPolygon, TPointList{TPoint(0, 0), TPoint(10, 0), TPoint(10, 10)}, kSetSilent);
  TObject* built = Build(object);
  TEntityWorld& world = GetEntityWorld();
  const TEntity e = built->entity;
  EXPECT_EQ(world.Get<TObject*>(e), built);
  EXPECT_EQ(world.Get<TKestraluneObject*>(e), object.Get());
  EXPECT_EQ(world.Get<RSprite>(e).picture, &built->GetPicture());
  EXPECT_EQ(world.Get<RAlphaField>(e).fieldId, ObjectVisibility);
  EXPECT_FLOAT_EQ(world.Get<RColor>(e).alpha, 1.0f) << "150 % is held at 100";
  ASSERT_TRUE(world.Has<RToDestAlpha>(e));
  EXPECT_FLOAT_EQ(world.Get<RToDestAlpha>(e).to, 0.4f);
  // The walk position is position plus offset: 10 + 3 = 13 and 20 + 4 = 24.
  EXPECT_EQ(world.Get<EWalkPosition>(e).x, 13);
  EXPECT_EQ(world.Get<EWalkPosition>(e).y, 24);
  // The depth is taken from ObjectCenter, not from the position.
  EXPECT_FLOAT_EQ(world.Get<EParent>(e).Depth, 77.0f);
  EXPECT_TRUE(world.Has<EInteractable>(e));
  EXPECT_TRUE(world.Has<EInteractionArea>(e));
  EXPECT_EQ(world.Get<ESnoopField>(e).animationField, 665);
  EXPECT_EQ(world.Get<ESnoopField>(e).positionField, 666);
  EXPECT_TRUE(world.Has<EActive>(e)) << "no condition, no value: active";
  EXPECT_FALSE(world.Has<ERenderable>(e)) << "nothing to draw";
  EXPECT_FALSE(world.Has<RScrollFactor>(e)) << "both factors 100";
  EXPECT_TRUE(world.Has<RTransforms>(e)) << "the offset moves it";
}

TEST_F(SceneObjectTest, ScrollFactors) {
  struct Row {
    int32_t x, y;
    bool component;
  };
  // Factors are percentages, so 50 becomes 0.5 and 200 becomes 2.0. One axis away from 100 is
  // enough for the component, and 0 is a real factor, not a missing one.
  for (const Row& row : {Row{100, 100, false}, Row{50, 100, true}, Row{100, 200, true}, Row{0, 0, true}}) {
    TKesObjRef object = MakeObject();
    object.SetInt(ObjectScrollFactorX, row.x, kSetSilent);
    object.SetInt(ObjectScrollFactorY, row.y, kSetSilent);
    TObject* built = Build(object);
    const RScrollFactor* factor = GetEntityWorld().TryGet<RScrollFactor>(built->entity);
    ASSERT_EQ(factor != nullptr, row.component) << row.x << "," << row.y;
    if (factor) {
      EXPECT_FLOAT_EQ(factor->x, row.x / 100.0f);
      EXPECT_FLOAT_EQ(factor->y, row.y / 100.0f);
    }
    // The change goes back to none.
    object.SetInt(ObjectScrollFactorX, 100, kSetNotify);
    // Both axes have to be back at 100 before the component goes; for the row 0, 0 the first write
    // alone still leaves y at 0.
    object.SetInt(ObjectScrollFactorY, 100, kSetNotify);
    EXPECT_FALSE(GetEntityWorld().Has<RScrollFactor>(built->entity));
  }
}

TEST_F(SceneObjectTest, FieldReactions) {
  TKesObjRef object = MakeObject();
  TObject* built = Build(object);
  TEntityWorld& world = GetEntityWorld();
  const TEntity e = built->entity;

  object.SetPoint(ObjectPosition, TPoint(40, 50), kSetNotify);
  EXPECT_EQ(world.Get<EWalkPosition>(e).x, 40);
  // The offset is added to the position already set, 40 + 5 = 45 and 50 - 5 = 45, and is also kept
  // by itself in RTransforms.
  object.SetPoint(ObjectOffset, TPoint(5, -5), kSetNotify);
  EXPECT_EQ(world.Get<EWalkPosition>(e).x, 45);
  EXPECT_EQ(world.Get<EWalkPosition>(e).y, 45);
  ASSERT_TRUE(world.Has<RTransforms>(e));
  EXPECT_FLOAT_EQ(world.Get<RTransforms>(e).offsetX, 5.0f);

  object.SetInt(ObjectVisibility, 30, kSetNotify);
  EXPECT_FLOAT_EQ(world.Get<RColor>(e).alpha, 0.3f);
  EXPECT_FALSE(world.Has<RToDestAlpha>(e)) << "at once";
  // Set silently and first, so that the notified change of the target on the next line already
  // finds the duration of 1000.
  object.SetInt(ObjectTimeToDestVisibility, 1000, kSetSilent);
  object.SetInt(ObjectDestVisibility, 80, kSetNotify);
  ASSERT_TRUE(world.Has<RToDestAlpha>(e));
  EXPECT_EQ(world.Get<RToDestAlpha>(e).duration, 1000);

  // Writing ObjectScale sets both axis fields, and the reaction to those fields then updates
  // RTransforms.
  object.SetFloat(ObjectScale, 2.5f, kSetNotify);
  EXPECT_FLOAT_EQ(object.GetFloat(ObjectScaleX), 2.5f);
  EXPECT_FLOAT_EQ(object.GetFloat(ObjectScaleY), 2.5f);
  EXPECT_FLOAT_EQ(world.Get<RTransforms>(e).scaleX, 2.5f) << "the scale fields' own reaction";

  object.SetFloat(ObjectRotation, 0.25f, kSetNotify);
  EXPECT_FLOAT_EQ(world.Get<RTransforms>(e).rotation, 0.25f);

  // The sprite: a new Sprites object, then a change of its picture.
  TKesObjRef sprite = db.Make(schema::table::Sprites, u"Glow");
  TSprite picture;
  picture.SetPath(TCompactString(TString(u"a.png")));
  sprite.SetSprite(SpriteSprite, picture, kSetSilent);
  object.SetLink(ObjectSprite, sprite, true);
  EXPECT_EQ(built->GetPicture().GetPath(), TCompactString(TString(u"a.png")));
  picture.SetPath(TCompactString(TString(u"b.png")));
  sprite.SetSprite(SpriteSprite, picture, kSetNotify);
  EXPECT_EQ(built->GetPicture().GetPath(), TCompactString(TString(u"b.png"))) << "listens to the sprite object";
  // Has no picture of its own. If the object still listened to the old sprite, the change to c.png
  // would show up here instead of an empty picture.
  TKesObjRef other = db.Make(schema::table::Sprites, u"Other");
  object.SetLink(ObjectSprite, other, true);
  picture.SetPath(TCompactString(TString(u"c.png")));
  sprite.SetSprite(SpriteSprite, picture, kSetNotify);
  EXPECT_TRUE(built->GetPicture().IsEmpty()) << "the old sprite object is no longer heard";

  // Fields without a reaction change nothing.
  const size_t before = log.size();
  // This only shows that no fake or hook wrote a line; the components are not compared.
  object.SetInt(ObjectDirection, 90, kSetNotify);
  EXPECT_EQ(log.size(), before);
}

TEST_F(SceneObjectTest, ActivationFollowsConditionAndValue) {
  TKesObjRef condition = db.Make(schema::table::Conditions, u"Open");
  // The condition is a variable with its own stored value, so the test can switch it directly and
  // the notification reaches the object.
  condition.SetBool(ConditionIsVariable, true, kSetSilent);
  condition.SetBool(ConditionValue, false, kSetSilent);
  TKesObjRef value = db.Make(schema::table::Values, u"Coins");
  TKesObjRef object = MakeObject();
  TSprite picture;
  picture.SetPath(TCompactString(TString(u"lamp.png")));
  TKesObjRef sprite = db.Make(schema::table::Sprites, u"Lamp");
  sprite.SetSprite(SpriteSprite, picture, kSetSilent);
  object.SetLinkValue(ObjectSprite, sprite.GetId(), false);
  object.SetLinkValue(ObjectCondition, condition.GetId(), false);
  TObject* built = Build(object);
  TEntityWorld& world = GetEntityWorld();
  EXPECT_FALSE(world.Has<EActive>(built->entity));
  EXPECT_FALSE(world.Has<ERenderable>(built->entity));
  condition.SetBool(ConditionValue, true, kSetNotify);
  EXPECT_TRUE(world.Has<EActive>(built->entity));
  EXPECT_TRUE(world.Has<ERenderable>(built->entity)) << "it has a picture";
  EXPECT_TRUE(Logged("refresh mouse"));
  // Now a value alone: the object shows while Coins > 10 (operator 5).
  object.ClearLink(ObjectCondition, true);
  // Operator and limit are written silently before the link, so the notified link change meets a
  // complete comparison.
  object.SetInt(ObjectValueOperator, 5, kSetSilent);
  object.SetInt(ObjectValueInt, 10, kSetSilent);
  object.SetLink(ObjectValue, value, true);
  value.SetInt(ValueInt, 5, kSetNotify);
  EXPECT_FALSE(world.Has<EActive>(built->entity));
  // The limit itself is excluded from the test; 5 > 10 fails and 11 > 10 holds. Raising the limit
  // to 20 then hides the object again without a change of Coins, as 11 > 20 fails.
  value.SetInt(ValueInt, 11, kSetNotify);
  EXPECT_TRUE(world.Has<EActive>(built->entity));
  object.SetInt(ObjectValueInt, 20, kSetNotify);
  EXPECT_FALSE(world.Has<EActive>(built->entity));
}

TEST_F(SceneObjectTest, MainAndExtraAnimations) {
  TKesObjRef walk = db.Make(schema::table::Animations, u"Flicker");
  TKesObjRef other = db.Make(schema::table::Animations, u"Spark");
  TKesObjRef object = MakeObject();
  object.SetLinkValue(ObjectAnimation, walk.GetId(), false);
  {
    // Not among ObjectAnimations: no animation.
    TObject* built = Build(object);
    EXPECT_FALSE(GetEntityWorld().Has<RAnimation>(built->entity));
    EXPECT_EQ(IndexOf("add animation"), log.size());
  }
  TKesObjRefList listed;
  // Being the object's ObjectAnimation is not enough; it must also be in this list before Build
  // for the constructor to start it.
  listed.PushBack(walk, false);
  object.SetLinks(ObjectAnimations, listed, false);
  TObject* built = Build(object);
  TEntityWorld& world = GetEntityWorld();
  const TEntity e = built->entity;
  ASSERT_NE(built->GetMainAnimation(), nullptr);
  EXPECT_EQ(world.Get<RAnimation>(e).animation, built->GetMainAnimation());
  EXPECT_TRUE(world.Has<ERenderable>(e));

  // An animation made from another database row than the main one counts as an extra. It lives on
  // the stack and is stopped before the test ends, so the object holds no pointer to it when
  // TearDown destroys it.
  scenetest::FakeRunningAnimation spark(&log, other.Get());
  GetEntityWorld().Dispatch(e, EventTypeId<TAnimationStartedEvent>(), &spark);
  GetEntityWorld().Dispatch(e, EventTypeId<TAnimationStartedEvent>(), &spark);
  ASSERT_EQ(built->GetExtraAnimations().size(), 1u) << "once";
  EXPECT_TRUE(world.Has<RAnimations>(e));
  // Attached by hand to show that stopping an animation also removes an RSnoop that refers to it.
  world.Emplace<RSnoop>(e, RSnoop{1.0f, 0, 0, &spark});
  GetEntityWorld().Dispatch(e, EventTypeId<TAnimationStoppedEvent>(), &spark);
  EXPECT_TRUE(built->GetExtraAnimations().empty());
  EXPECT_FALSE(world.Has<RAnimations>(e));
  EXPECT_FALSE(world.Has<RSnoop>(e));
  EXPECT_EQ(IndexOf("release"), log.size()) << "a stopped animation is not released again";

  // A new run of the main animation replaces the old one, which is released.
  scenetest::FakeRunningAnimation again(&log, walk.Get());
  GetEntityWorld().Dispatch(e, EventTypeId<TAnimationStartedEvent>(), &again);
  EXPECT_EQ(built->GetMainAnimation(), &again);
  EXPECT_LT(IndexOf("release " + std::to_string(e)), log.size());
  GetEntityWorld().Dispatch(e, EventTypeId<TAnimationStoppedEvent>(), &again);
  EXPECT_EQ(built->GetMainAnimation(), nullptr);
  EXPECT_FALSE(world.Has<RAnimation>(e));
}

TEST_F(SceneObjectTest, DestructionReleasesAndForgetsBeforeTheEntityDies) {
  TKesObjRef flicker = db.Make(schema::table::Animations, u"Flicker");
  TKesObjRef spark = db.Make(schema::table::Animations, u"Spark");
  TKesObjRef object = MakeObject();
  object.SetLinkValue(ObjectAnimation, flicker.GetId(), false);
  TKesObjRefList listed;
  listed.PushBack(flicker, false);
  object.SetLinks(ObjectAnimations, listed, false);
  TObject* built = Build(object);
  // Declared in the test body and still running at objects.clear(), so the destructor has an extra
  // animation to release while it exists.
  scenetest::FakeRunningAnimation extra(&log, spark.Get());
  GetEntityWorld().Dispatch(built->entity, EventTypeId<TAnimationStartedEvent>(), &extra);
  const TEntity e = built->entity;
  log.clear();
  objects.clear();
  const std::string id = std::to_string(e);
  // One release comes before the forget call and one after it. The lines carry only the entity id,
  // so they do not tell which animation each release belongs to. All three must find the entity
  // alive.
  EXPECT_EQ(log, (std::vector<std::string>{"release " + id + " alive", "forget " + id + " alive",
                                           "release " + id + " alive"}));
  EXPECT_FALSE(GetEntityWorld().IsAlive(e));
}

TEST_F(SceneObjectTest, BehavioursAwakeAfterCreationAndHearOfDestructionFirst) {
  // Lives only as long as this test body, which is why the objects are cleared here and not left
  // to TearDown.
  RecordingScriptHost host;
  LuaHostHooks().compiledScripts = &host;
  // A class that is not found between two good ones shows that the refusal does not stop the
  // components after it. The third gives no speed or on, and both arrive as 0.
  TKesObjRef object = MakeObject({{kBehaviourComponent, "{'sh':'Mover','speed':2.5,'on':true}", {}},
                                  {kBehaviourComponent, "{'sh':'Missing'}", {}},
                                  {kBehaviourComponent, "{'sh':'Mover'}", {}}});
  TLogCapture refusals(kLogWarning);
  TObject* built = Build(object);
  // The missing class is named with its object and component, once.
  EXPECT_EQ(refusals.Count("Object behaviour of 'Lamp', component 'c', class 'Missing' is not started: no compiled "
                           "class of that name with a constructor"),
            1)
      << refusals.Joined();
  EXPECT_EQ(refusals.Count(" is not started: "), 1) << refusals.Joined();
  const TEntity e = built->entity;
  host.watched = e;
  const float speed = 2.5f;
  uint32_t bits = 0;
  // A float argument travels as its raw bits, not as a converted number: 2.5 is 0x40200000, which
  // the log shows as 1075838976.
  std::memcpy(&bits, &speed, sizeof bits);
  const std::string id = std::to_string(e);
  ASSERT_GE(log.size(), 4u);
  // The arguments are 0 for the result, 119 for the script object, the entity, the speed bits and
  // 1 for true. Each instance is awakened before the next one is constructed.
  EXPECT_EQ(log[0], "construct 0 119 " + id + " " + std::to_string(bits) + " 1");
  EXPECT_EQ(log[1], "awake 101");
  EXPECT_EQ(log[2], "construct 0 119 " + id + " 0 0");
  EXPECT_EQ(log[3], "awake 102");
  EXPECT_EQ(built->GetBehaviours(), (std::vector<TavroWord>{101, 102}));
  log.clear();
  GetEntityWorld().Broadcast(EventTypeId<TPhysicsStepEvent>(), nullptr);
  // A physics step reaches the behaviours as slot 2, in order of creation.
  EXPECT_EQ(log, (std::vector<std::string>{"hook 2 of 101 arg 0 alive", "hook 2 of 102 arg 0 alive"}));
  log.clear();
  objects.clear();
  ASSERT_GE(log.size(), 2u);
  // Slot 8 is the destruction hook. Being the first lines after the clear, both calls come ahead
  // of anything else logged during destruction, and the entity is still alive.
  EXPECT_EQ(log[0], "hook 8 of 101 arg 0 alive");
  EXPECT_EQ(log[1], "hook 8 of 102 arg 0 alive");
}

TEST_F(SceneObjectTest, WithoutTheScriptRunTimeBehavioursAreSkippedOnce) {
  TLogCapture capture(kLogWarning);
  TObject* built = Build(MakeObject({{kBehaviourComponent, "{'sh':'Mover'}", {}}}));
  // The second object would repeat the warning if it were given per object. The check below is an
  // upper bound, so no warning at all passes as well.
  Build(MakeObject({{kBehaviourComponent, "{'sh':'Mover'}", {}}}));
  EXPECT_TRUE(built->GetBehaviours().empty());
  EXPECT_LE(capture.Count("script behaviours are not run"), 1);
}

TEST_F(SceneObjectTest, MovieComponentOpensThroughTheHook) {
  EntityMediaHooks().openMovie = OpenMovie;
  EntityMediaHooks().closeMovie = CloseMovie;
  TKesObjRef font = db.Make(schema::table::Fonts, u"Subtitles");
  // Subtitle font and position come from the game object, not from the component data, so they
  // have to be set before Build.
  db.GetGameObject().SetLinkValue(GameActionTextFont, font.GetId(), false);
  db.GetGameObject().SetPoint(GameVideoSubtitlePosition, TPoint(2, 3), kSetSilent);
  TObject* built =
      Build(MakeObject({{kMovieComponent, "{'m':'kespath:videos/fire.ogv','a':true,'o':{'x':5,'y':6},'s':0.5}", {}},
                        {kMovieComponent, "{'m':''}", {}}}));
  // The kespath: prefix is dropped and the slash turned into a backslash before the hook sees the
  // name.
  ASSERT_TRUE(Logged("open videos\\fire.ogv blend 1 loop 1 subtitles 2,3  font Subtitles"));
  // The first line starting with "open" is also the last line of the log, so there was just one
  // open call and nothing was logged after it.
  EXPECT_EQ(IndexOf("open"), log.size() - 1) << "an empty movie name opens nothing";
  const RMovie* movie = GetEntityWorld().TryGet<RMovie>(built->entity);
  ASSERT_NE(movie, nullptr);
  EXPECT_FLOAT_EQ(movie->x, 5.0f);
  EXPECT_FLOAT_EQ(movie->y, 6.0f);
  EXPECT_FLOAT_EQ(movie->scale, 0.5f);
  EXPECT_TRUE(GetEntityWorld().Has<ERenderable>(built->entity));
  objects.clear();
  EXPECT_TRUE(Logged("close movie"));
}

TEST_F(SceneObjectTest, ParticlesTextAndUnknownTypes) {
  // The container's settings are a Lua table in text form, so the state and the particle bindings
  // must exist before Build reads them.
  InitLuaState(&db, TString(u"."), TString(u"."));
  RegisterParticleBindings(GetLuaState());
  TLogCapture particleLog(kLogError);
  TKesObjRef container = db.Make(schema::table::ParticleContainers, u"Smoke");
  // The unknown field rate is deliberate: its error message counts how often the settings are
  // read.
  container.SetStr(ParticleContainerSettings, TString(u"{maximum = 7, rate = 5}"), kSetSilent);
  TKesObjRef emptyContainer = db.Make(schema::table::ParticleContainers, u"None");
  TKesObjRef text = db.Make(schema::table::Texts, u"Sign");
  TKesObjRef font = db.Make(schema::table::Fonts, u"Big");
  // Only the first entry gives a particle system. The second container has no settings, position 3
  // lies outside a list of one link, and 55 is not a known type; had the last one been treated as
  // particles, the error about rate would appear twice.
  TObject* built = Build(MakeObject({{kParticlesComponent, "{'pt':0}", {container}},
                                     {kParticlesComponent, "{'pt':0}", {emptyContainer}},
                                     {kParticlesComponent, "{'pt':3}", {container}},
                                     {kTextComponent, "{'off':{'x':1,'y':2},'ft':1,'a':2,'tx':0}", {text, font}},
                                     {kTextComponent, "{'tx':7}", {text}},
                                     {55, "{'pt':0}", {container}}}));
  EXPECT_EQ(particleLog.Count("no field rate in particle system"), 1) << "the settings are read once";
  const RParticles* particles = GetEntityWorld().TryGet<RParticles>(built->entity);
  ASSERT_NE(particles, nullptr);
  ASSERT_NE(particles->system, nullptr);
  EXPECT_EQ(particles->system->maximum, 7);
  EXPECT_TRUE(GetEntityWorld().Has<ERenderable>(built->entity));
  EXPECT_TRUE(Logged("text Sign of Lamp align 2 font Big at 1,2"));
  EXPECT_TRUE(Logged("text  of Lamp align 0 font  at 0,0")) << "a link index outside the list is empty";
  objects.clear();  // the system goes with its object (LeakSanitizer would see it otherwise)
  CloseLuaState();
}

// Builds one record of a shader pack. Both lengths are counted in bytes, and the description may
// itself contain semicolons, so its end is known only from its length. The vertex record below
// becomes "glsl;vs;17;pos;2;4;POSITION;14;" followed by the 14 bytes of code.
std::string Record(const std::string& stage, const std::string& desc, const std::string& code) {
  return "glsl;" + stage + ";" + std::to_string(desc.size()) + ";" + desc + std::to_string(code.size()) + ";" + code;
}

TEST_F(SceneObjectTest, ShaderComponents) {
  auto* device = new TRecordingDevice();
  // Set before the objects are built, because the shaders must come from this device for the casts
  // to TRecordingShader to hold.
  GraphicsDevice = device;
  TKesObjRef shader = db.Make(schema::table::Shaders, u"Wobble");
  const std::string pack = "KSBIN\n" + Record("ps", "#time;0;glow;4;color;8;", "void main(){}\n") +
                           Record("vs", "pos;2;4;POSITION;", "void main(){}\n");
  shader.SetStr(ShaderCompiled, TString::ConstructFromUtf8(pack), kSetSilent);
  TKesObjRef broken = db.Make(schema::table::Shaders, u"Broken");
  broken.SetStr(ShaderCompiled, TString(u"nothing"), kSetSilent);
  // The good shader comes first and the broken one second, to show that a later failure leaves the
  // first in place.
  TObject* a = Build(MakeObject({{kShaderComponent, "{'sh':0,'U':{'glow':0.75,'color':3}}", {shader}},
                                 {kShaderComponent, "{'sh':0}", {broken}}}));
  TObject* b = Build(MakeObject({{kShaderComponent, "{'sh':0}", {shader}}}));
  TObject* c = Build(MakeObject({{kShaderComponent, "{'sh':0}", {broken}}}));
  TObject* d = Build(MakeObject({{kShaderComponent, "{'sh':4}", {shader}}}));
  ASSERT_NE(a->GetShader(), nullptr);
  ASSERT_NE(b->GetShader(), nullptr);
  EXPECT_NE(a->GetShader(), b->GetShader()) << "each object its own";
  auto* recorded = static_cast<TRecordingShader*>(a->GetShader());
  EXPECT_TRUE(recorded->valid) << "the second component did not replace the first";
  ASSERT_EQ(recorded->uniforms.count("glow"), 1u);
  EXPECT_FLOAT_EQ(recorded->uniforms["glow"][0], 0.75f);
  // The plain number given for color is not passed on, while the one for glow is.
  EXPECT_EQ(recorded->uniforms.count("color"), 0u);
  ASSERT_TRUE(static_cast<bool>(recorded->beforeDraw));
  // The pack lists the name as #time, but the uniform is set as time, and the callback run before
  // drawing supplies it.
  recorded->beforeDraw();
  EXPECT_EQ(recorded->uniforms.count("time"), 1u);
  EXPECT_EQ(GetEntityWorld().Get<TShader*>(a->entity), a->GetShader());
  // A pack without the records: the shader stays, without its component.
  ASSERT_NE(c->GetShader(), nullptr);
  EXPECT_FALSE(GetEntityWorld().Has<TShader*>(c->entity));
  EXPECT_EQ(d->GetShader(), nullptr) << "an empty link makes none";
  // The objects go first, then the global pointer, and the device last, so that no object or
  // global still refers to the device when it is deleted.
  objects.clear();
  GraphicsDevice = nullptr;
  delete device;
}

}  // namespace

}  // namespace scene_object_test
