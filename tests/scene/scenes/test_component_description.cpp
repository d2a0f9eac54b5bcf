/*
 * Checks the path from the quoted text of a component to a Box2D body. The first tests read the
 * text through TComponentData alone. The others write type and text rows into the test database,
 * construct a TObject from them and inspect the body, fixtures and object fields that result. The
 * entity world and the physics system are global, so the fixture resets physics before each test
 * and destroys its objects after it. Pixels become metres at 50 to 1 throughout.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <box2d/box2d.h>

#include "scene/entities/entity_components.h"
#include "scene/entities/entity_systems.h"
#include "scene/entities/physics_system.h"
#include "scene/scenes/component_description.h"
#include "scene/scenes/scene_object.h"
#include "scene/support/scene_fakes.h"
#include "schema/game_ids.h"
#include "schema/schema_data.h"
#include "schema/support/game_db.h"
#include "support/log_capture.h"

namespace component_description_test {

using namespace schema::id;

namespace {

// The getters do not convert between kinds, apart from an integer read as a number. A fraction
// asked for as an integer, or an integer asked for as text, gives the empty value of the kind
// wanted. Point coordinates are the exception: they accept fractions and cut them towards zero,
// 3.9 to 3 and -2.1 to -2.
TEST(ComponentData, ReadsKeysByKind) {
  const TComponentData data("{'a':5,'b':2.5,'c':true,'s':'hi','p':{'x':3.9,'y':-2.1},'f':false,'z':null}");
  ASSERT_FALSE(data.IsEmpty());
  EXPECT_EQ(data.Integer("a"), 5);
  EXPECT_EQ(data.Integer("b"), 0) << "a fraction is no integer";
  EXPECT_DOUBLE_EQ(data.Number("b"), 2.5);
  EXPECT_DOUBLE_EQ(data.Number("a"), 5.0);
  EXPECT_TRUE(data.Bool("c"));
  EXPECT_FALSE(data.Bool("a")) << "only the literal true";
  EXPECT_FALSE(data.Bool("f"));
  EXPECT_EQ(data.String("s"), "hi");
  EXPECT_EQ(data.String("a"), "");
  EXPECT_EQ(data.Point("p"), TPoint(3, -2));
  EXPECT_EQ(data.Point("a"), TPoint(0, 0));
  // Missing keys and nulls read as nothing.
  EXPECT_EQ(data.Integer("missing"), 0);
  EXPECT_DOUBLE_EQ(data.Number("z"), 0.0);
  EXPECT_EQ(data.String("s2"), "");
  EXPECT_EQ(data.Point("nowhere"), TPoint(0, 0));
}

// Whole numbers outside the int range are held at its ends. 1e300 is written as a fraction, so
// Integer gives 0 for it, while Point, which accepts fractions, holds it at INT_MAX. In a list,
// entries that are no integers become 0 and keep their place, so later values do not move up.
TEST(ComponentData, ClampsNumbersBeyondIntRange) {
  const TComponentData data(
      "{'i':99999999999,'n':-99999999999,'u':18446744073709551615,'d':1e300,"
      "'p':{'x':1e300,'y':-1e300},'b':{'x':99999999999,'y':-99999999999,'w':5,'h':7},"
      "'l':[1,99999999999,2.5,'x',-99999999999]}");
  EXPECT_EQ(data.Integer("i"), INT_MAX);
  EXPECT_EQ(data.Integer("n"), INT_MIN);
  EXPECT_EQ(data.Integer("u"), INT_MAX);
  EXPECT_EQ(data.Integer("d"), 0);
  EXPECT_EQ(data.Point("p"), TPoint(INT_MAX, INT_MIN));
  EXPECT_EQ(data.Box("b"), TRect(INT_MAX, INT_MIN, 5, 7));
  EXPECT_EQ(data.Integers("l"), (std::vector<int32_t>{1, INT_MAX, 0, 0, INT_MIN}));
}

// One flaw anywhere rejects the whole text, so a correct 'a' before trailing characters is not
// read either. A top-level array or string counts as damaged too, because only an object can hold
// keys.
TEST(ComponentData, DamagedTextReadsAsTheEmptyObject) {
  const std::string deep = "{'a':" + std::string(100000, '[') + std::string(100000, ']') + "}";
  const std::string deepObjects = [] {
    std::string text;
    for (int i = 0; i < 100000; ++i) text += "{'a':";
    text += "1";
    text += std::string(100000, '}');
    return text;
  }();
  // The last text contains a zero byte. Its length of 8 is given explicitly because a plain
  // literal would end at that byte. 1e400 is beyond the range of a double.
  const std::string texts[] = {
      "", "not json", "{'a':1} trailing", "{'a':1}}", "[1,2]", "'a'", "{'a':", "{'a':1e400}", "{'a':1,}",
      deep + "x", std::string("{'a':1\0}", 8),
  };
  for (const std::string& text : texts) {
    const TComponentData data(text);
    // The message is cut to 40 characters because the nested text is about 200,000 long.
    EXPECT_TRUE(data.IsEmpty()) << text.substr(0, 40);
    EXPECT_EQ(data.Integer("a"), 0) << text.substr(0, 40);
    EXPECT_FALSE(data.Has("a")) << text.substr(0, 40);
  }
  // Deep nesting parses without exhausting the stack; the keys read as
  // nothing of their kind.
  for (const std::string& text : {deep, deepObjects}) {
    const TComponentData data(text);
    EXPECT_TRUE(data.Has("a"));
    EXPECT_EQ(data.Integer("a"), 0);
    EXPECT_EQ(data.Point("a"), TPoint(0, 0));
    // One of the two texts holds an array with a single element and the other an object, so a list
    // of one entry and an empty list are both accepted.
    EXPECT_TRUE(data.Integers("a").size() <= 1);
  }
  // Whitespace around one value is allowed; double quotes work as well.
  EXPECT_EQ(TComponentData(" \n{\"a\": 3}\t ").Integer("a"), 3);
}

// An index counts only as an integer from 0 to count - 1: 1 is good for two links and gives -1 for
// one. A missing key also gives -1 rather than 0, otherwise it would select the first link.
TEST(ComponentData, LinkIndicesOutsideTheListAreEmpty) {
  struct Row {
    const char* text;
    int32_t count;
    int32_t expected;
  };
  const Row rows[] = {
      {"{'l':1}", 2, 1},   {"{'l':1}", 1, -1},     {"{'l':-1}", 3, -1},
      {"{'l':'0'}", 3, -1}, {"{'l':0.0}", 3, -1},  {"{'l':99999999999}", 3, -1},
      {"{}", 3, -1},        {"{'l':0}", 0, -1},
  };
  for (const Row& row : rows) EXPECT_EQ(TComponentData(row.text).LinkIndex("l", row.count), row.expected) << row.text;
}

// ---- on objects ------------------------------------------------------------------------------

struct TComponentSpec {
  int32_t type;
  const char* data;
};

// Builds objects from component rows and keeps them until TearDown. Declaration order counts,
// since the installed fakes hold a pointer to log and so log has to be declared first and die
// last.
class ObjectComponentsTest : public ::testing::Test {
 public:
  void SetUp() override {
    SetupEntityWorld();
    GetPhysicsSystem().Reset();
    fakes.game.game = db.GetGameObject();
  }
  // The objects go while the database and the fakes still exist. The current parent is global and
  // is put back so that the next test's entities do not hang on an old one.
  void TearDown() override {
    objects.clear();
    GetEntityWorld().SetCurrentParent(kNoEntity);
  }
  // The components are linked in the order of the specs, so a test can place a shape before its
  // body or list two bodies.
  TKesObjRef MakeObject(const std::vector<TComponentSpec>& specs, const char16_t* name = u"Crate") {
    TKesObjRef object = db.Make(schema::table::Objects, name);
    object.SetInt(ObjectScrollFactorX, 100, kSetSilent);
    object.SetInt(ObjectScrollFactorY, 100, kSetSilent);
    TKesObjRefList components;
    for (const TComponentSpec& spec : specs) {
      TKesObjRef component = db.Make(schema::table::Components, u"c");
      component.SetInt(ComponentType, spec.type, kSetSilent);
      component.SetStr(ComponentData, TString::ConstructFromUtf8(spec.data), kSetSilent);
      components.PushBack(component, false);
    }
    object.SetLinks(ObjectComponents, components, false);
    return object;
  }
  // The list owns the object through a pointer, so the returned address stays valid when later
  // builds make the list grow.
  TObject* Build(const std::vector<TComponentSpec>& specs) {
    objects.push_back(std::make_unique<TObject>(MakeObject(specs)));
    return objects.back().get();
  }
  b2Body* BodyOf(TObject* object) { return GetObjectPhysicsBody(object->entity); }
  static int FixtureCount(b2Body* body) {
    int n = 0;
    for (b2Fixture* f = body->GetFixtureList(); f; f = f->GetNext()) ++n;
    return n;
  }

  gametest::TGameDb db;
  std::vector<std::string> log;
  scenetest::TInstalledFakes fakes{&log};
  std::vector<std::unique_ptr<TObject>> objects;
};

// The body row stands before the transform row and still ends up at the transform's place: 100 /
// 50 = 2 metres and 50 / 50 = 1 metre.
TEST_F(ObjectComponentsTest, TransformPlacesTheBody) {
  TObject* object = Build({{kBodyComponent, "{}"}, {kTransformComponent, "{'pos':{'x':100,'y':50},'rot':0.5,'sc':1}"}});
  b2Body* body = BodyOf(object);
  ASSERT_NE(body, nullptr);
  EXPECT_FLOAT_EQ(body->GetPosition().x, 2.0f);
  EXPECT_FLOAT_EQ(body->GetPosition().y, 1.0f);
  EXPECT_FLOAT_EQ(body->GetAngle(), 0.5f);
  EXPECT_EQ(body->GetType(), b2_dynamicBody);
  EXPECT_TRUE(body->IsAwake());
  EXPECT_TRUE(body->IsSleepingAllowed());
  EXPECT_EQ(EntityOfBody(body), object->entity);
  // The transform is written into the object's own fields.
  EXPECT_EQ(object->GetObject().GetPoint(ObjectOffset), TPoint(100, 50));
  EXPECT_FLOAT_EQ(object->GetObject().GetFloat(ObjectRotation), 0.5f);
  EXPECT_FLOAT_EQ(object->GetObject().GetFloat(ObjectScaleX), 1.0f);
}

// A negative damping is held at 0, while the other settings reach the body as written.
TEST_F(ObjectComponentsTest, BodySettings) {
  b2Body* body = BodyOf(Build({{kBodyComponent, "{'st':true,'fr':true,'ld':-2,'ad':3,'gs':0.5}"}}));
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(body->GetType(), b2_staticBody);
  EXPECT_TRUE(body->IsFixedRotation());
  EXPECT_FLOAT_EQ(body->GetLinearDamping(), 0.0f);
  EXPECT_FLOAT_EQ(body->GetAngularDamping(), 3.0f);
  EXPECT_FLOAT_EQ(body->GetGravityScale(), 0.5f);
  EXPECT_FLOAT_EQ(body->GetPosition().x, 0.0f) << "no transform: at the origin";
}

// The box row comes before the body row, which shows that shapes wait for the body whatever the
// order. Four fixtures are expected: one box, one circle and two edges.
TEST_F(ObjectComponentsTest, Shapes) {
  b2Body* body = BodyOf(Build({{kBoxShapeComponent, "{'b':{'x':0,'y':0,'w':101,'h':51}}"},
                               {kBodyComponent, "{}"},
                               {kCircleShapeComponent, "{'rd':25,'p':{'x':50,'y':0},'fr':0.3,'r':0.2,'d':2,'s':true}"},
                               {kEdgeChainComponent, "{'p':[0,0,100,0,100,100,7]}"}}));
  ASSERT_NE(body, nullptr);
  ASSERT_EQ(FixtureCount(body), 4);
  int boxes = 0, circles = 0, edges = 0;
  // Box2D puts new fixtures at the front of its list, so the loop goes by shape type and not by
  // position.
  for (b2Fixture* f = body->GetFixtureList(); f; f = f->GetNext()) {
    switch (f->GetType()) {
      case b2Shape::e_polygon: {
        ++boxes;
        const auto* box = static_cast<const b2PolygonShape*>(f->GetShape());
        // Integer halves: 50 x 25 pixels, 1.0 x 0.5 metres, centred at (1.0, 0.5).
        ASSERT_EQ(box->m_count, 4);
        for (int i = 0; i < 4; ++i) {
          EXPECT_NEAR(std::fabs(box->m_vertices[i].x - box->m_centroid.x), 1.0f, 1e-5);
          EXPECT_NEAR(std::fabs(box->m_vertices[i].y - box->m_centroid.y), 0.5f, 1e-5);
        }
        EXPECT_NEAR(box->m_centroid.x, 1.0f, 1e-5);
        EXPECT_NEAR(box->m_centroid.y, 0.5f, 1e-5);
        EXPECT_FLOAT_EQ(f->GetFriction(), 0.0f) << "a missing 'fr' is 0, not Box2D's 0.2";
        EXPECT_FALSE(f->IsSensor());
        break;
      }
      case b2Shape::e_circle: {
        ++circles;
        const auto* circle = static_cast<const b2CircleShape*>(f->GetShape());
        EXPECT_FLOAT_EQ(circle->m_radius, 0.5f);
        EXPECT_FLOAT_EQ(circle->m_p.x, 1.0f);
        EXPECT_FLOAT_EQ(f->GetFriction(), 0.3f);
        EXPECT_FLOAT_EQ(f->GetRestitution(), 0.2f);
        EXPECT_FLOAT_EQ(f->GetDensity(), 2.0f);
        EXPECT_TRUE(f->IsSensor());
        break;
      }
      case b2Shape::e_edge: {
        ++edges;
        // The chain sets no filter of its own; category 1 and mask 0xFFFF are the defaults of
        // Box2D.
        EXPECT_EQ(f->GetFilterData().categoryBits, 1);
        EXPECT_EQ(f->GetFilterData().maskBits, 0xFFFF);
        break;
      }
      default:
        ADD_FAILURE() << "unexpected shape";
    }
  }
  EXPECT_EQ(boxes, 1);
  EXPECT_EQ(circles, 1);
  EXPECT_EQ(edges, 2) << "three points make two edges; the odd 7 is no point";
}

// A shape alone does not bring a body into being, and the entity gets no physics component either.
TEST_F(ObjectComponentsTest, ShapesWithoutABodyMakeNothing) {
  TObject* object = Build({{kBoxShapeComponent, "{'b':{'x':0,'y':0,'w':10,'h':10}}"},
                           {kEdgeChainComponent, "{'p':[0,0,10,0]}"}});
  EXPECT_EQ(BodyOf(object), nullptr);
  EXPECT_FALSE(GetEntityWorld().Has<EPhysicsBody>(object->entity));
}

// Each row fails in its own way. A width of 1 halves to 0 as an integer. The points 2000000000 and
// 2000000001 become the same float once divided by 50, so that edge has no length. A negative
// density, or a value beyond float range, rejects the shape as well. The body itself is kept each
// time.
TEST_F(ObjectComponentsTest, DegenerateShapesAreSkippedWithAWarning) {
  struct Row {
    int32_t type;
    const char* data;
  };
  const Row rows[] = {
      {kBoxShapeComponent, "{'b':{'x':0,'y':0,'w':0,'h':10}}"},
      {kBoxShapeComponent, "{'b':{'x':0,'y':0,'w':1,'h':10}}"},
      {kBoxShapeComponent, "{'b':{'x':0,'y':0,'w':-40,'h':10}}"},
      {kBoxShapeComponent, "{}"},
      {kCircleShapeComponent, "{'rd':0}"},
      {kCircleShapeComponent, "{'rd':-5}"},
      {kCircleShapeComponent, "{'rd':1e300}"},
      {kEdgeChainComponent, "{'p':[5,5,5,5]}"},
      {kEdgeChainComponent, "{'p':[2000000000,0,2000000001,0]}"},
      {kBoxShapeComponent, "{'b':{'x':0,'y':0,'w':10,'h':10},'d':-1}"},
      {kBoxShapeComponent, "{'b':{'x':0,'y':0,'w':10,'h':10},'fr':1e300}"},
      {kCircleShapeComponent, "{'rd':5,'r':-1e200}"},
  };
  for (const Row& row : rows) {
    TLogCapture capture(kLogWarning);
    b2Body* body = BodyOf(Build({{kBodyComponent, "{}"}, {row.type, row.data}}));
    ASSERT_NE(body, nullptr) << row.data;
    EXPECT_EQ(FixtureCount(body), 0) << row.data;
    // Exactly one warning for each bad shape, so the log shows how many were dropped.
    EXPECT_EQ(capture.Count("skipped"), 1) << row.data;
  }
  // A good edge beside a degenerate one stays.
  b2Body* body = BodyOf(Build({{kBodyComponent, "{}"}, {kEdgeChainComponent, "{'p':[0,0,0,0,10,0]}"}}));
  EXPECT_EQ(FixtureCount(body), 1);
}

// 1e300 does not fit a float. -1e20 does, but is refused as too large, whereas the 1e9 in
// HugeDescriptionsKeepTheWorldFinite is accepted. When the body is refused, the sound box beside
// it has nothing to attach to and is dropped too.
TEST_F(ObjectComponentsTest, UnusableBodiesAreSkipped) {
  const char* const rows[] = {"{'gs':1e300}", "{'ld':1e300}", "{'gs':-1e20}"};
  for (const char* row : rows) {
    TLogCapture capture(kLogWarning);
    TObject* object = Build({{kBodyComponent, row}, {kBoxShapeComponent, "{'b':{'x':0,'y':0,'w':10,'h':10}}"}});
    EXPECT_EQ(BodyOf(object), nullptr) << row;
    EXPECT_TRUE(capture.Has("Body component")) << row;
  }
  // A rotation beyond float range leaves the transform alone.
  TLogCapture capture(kLogWarning);
  TObject* object = Build({{kTransformComponent, "{'pos':{'x':1,'y':1},'rot':1e300}"}, {kBodyComponent, "{}"}});
  EXPECT_TRUE(capture.Has("Transform component"));
  ASSERT_NE(BodyOf(object), nullptr);
  EXPECT_TRUE(std::isfinite(BodyOf(object)->GetAngle()));
  EXPECT_TRUE(std::isfinite(object->GetObject().GetFloat(ObjectRotation)));
}

// The first body row wins: the body stays static although the second row asks for a dynamic one.
TEST_F(ObjectComponentsTest, ASecondBodyComponentIsIgnored) {
  TLogCapture capture(kLogWarning);
  TObject* object = Build({{kBodyComponent, "{'st':true}"}, {kBodyComponent, "{}"}});
  ASSERT_NE(BodyOf(object), nullptr);
  EXPECT_EQ(BodyOf(object)->GetType(), b2_staticBody);
  EXPECT_TRUE(capture.Has("second body component"));
}

// Uses the largest coordinates an int can hold, about 43 million metres after scaling, with very
// large mass and damping. One infinite or undefined position could spread to other bodies through
// contacts, so every body in the world is checked after ten steps.
TEST_F(ObjectComponentsTest, HugeDescriptionsKeepTheWorldFinite) {
  Build({{kBodyComponent, "{'gs':1e9,'ld':1e9}"},
         {kTransformComponent, "{'pos':{'x':2147483647,'y':-2147483648},'rot':1e9}"},
         {kBoxShapeComponent, "{'b':{'x':2147483647,'y':2147483647,'w':2147483647,'h':2147483647},'d':1e9,'r':1e9}"},
         {kCircleShapeComponent, "{'rd':1e9,'p':{'x':2147483647,'y':0},'d':1e9}"}});
  Build({{kBodyComponent, "{'st':true}"}, {kEdgeChainComponent, "{'p':[-2147483648,0,2147483647,0]}"}});
  for (int i = 0; i < 10; ++i) GetPhysicsSystem().Step(kPhysicsStep);
  for (b2Body* body = GetPhysicsSystem().GetWorld()->GetBodyList(); body; body = body->GetNext()) {
    EXPECT_TRUE(std::isfinite(body->GetPosition().x) && std::isfinite(body->GetPosition().y));
    EXPECT_TRUE(std::isfinite(body->GetAngle()));
  }
}

// A receiver that makes a new object with a body when its entity's body
// starts touching another: Box2D's world is locked then.
class ContactSpawner : public EComponent {
 public:
  // Runs inside the physics step, where Box2D forbids making bodies. It records whether the world
  // was locked and whether the new object had a body yet. The guard on made keeps a second contact
  // from replacing the object.
  static void OnContact(EComponent* receiver, void*) {
    auto* self = static_cast<ContactSpawner*>(receiver);
    if (self->made) return;
    self->lockedAtCreation = GetPhysicsSystem().GetWorld()->IsLocked();
    self->made = std::make_unique<TObject>(self->test->MakeObject({{kBodyComponent, "{}"}}, u"Spawned"));
    self->bodyAtCreation = GetEntityWorld().Has<EPhysicsBody>(self->made->entity);
  }
  ObjectComponentsTest* test = nullptr;
  std::unique_ptr<TObject> made;
  bool lockedAtCreation = false;
  // Starts as true, so a false afterwards can only come from the callback itself.
  bool bodyAtCreation = true;
};
// An empty type that serves only to obtain a component id of its own for the handler.
struct TSpawnerKey {};

// Floor and crate both have their corner at the origin and overlap from the start, so the very
// first step reports a contact. The body requested in it is held back as a task and made when the
// world is unlocked, which leaves no task pending.
TEST_F(ObjectComponentsTest, ABodyAskedForDuringTheStepIsMadeAfterIt) {
  TObject* floor = Build({{kBodyComponent, "{'st':true}"}, {kBoxShapeComponent, "{'b':{'x':0,'y':0,'w':200,'h':20}}"}});
  TObject* crate = Build({{kBodyComponent, "{}"}, {kBoxShapeComponent, "{'b':{'x':0,'y':0,'w':20,'h':20},'d':1}"}});
  ASSERT_NE(BodyOf(floor), nullptr);
  ContactSpawner spawner;
  spawner.test = this;
  spawner.entity = crate->entity;
  const int32_t key = ComponentTypeId<TSpawnerKey>();
  GetEntityWorld().SetEventHandler(key, EventTypeId<TBeginContactEvent>(), ContactSpawner::OnContact);
  spawner.AddEventReceiver(key);
  GetPhysicsSystem().Step(kPhysicsStep);
  ASSERT_TRUE(spawner.made);
  EXPECT_TRUE(spawner.lockedAtCreation);
  EXPECT_FALSE(spawner.bodyAtCreation);
  EXPECT_NE(BodyOf(spawner.made.get()), nullptr) << "made after the step";
  EXPECT_EQ(GetPhysicsSystem().PendingTaskCount(), 0u);
  // Gone before the step ends: nothing is made for a dead entity.
  spawner.made.reset();
  objects.clear();
}

// The return value says whether a body was made. It is false when the entity already has one, when
// the request asks for none and when the entity is dead; the last case must not add a component to
// it either.
TEST_F(ObjectComponentsTest, OneBodyPerLiveEntity) {
  TPhysicsRequest request;
  request.hasBody = true;
  const TEntity e = GetEntityWorld().CreateEntity();
  // Not locked: made at once.
  EXPECT_TRUE(RealizePhysicsRequest(e, request));
  EXPECT_FALSE(RealizePhysicsRequest(e, request)) << "one body per entity";
  EXPECT_FALSE(RealizePhysicsRequest(GetEntityWorld().CreateEntity(), TPhysicsRequest())) << "no body asked for";
  GetEntityWorld().DestroyEntity(e);
  EXPECT_FALSE(RealizePhysicsRequest(e, request)) << "a dead entity gets none";
  EXPECT_FALSE(GetEntityWorld().Has<EPhysicsBody>(e));
}

}  // namespace

}  // namespace component_description_test
