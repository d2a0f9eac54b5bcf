#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "objectmodel/field_value.h"
#include "scene/entities/entity_components.h"
#include "scene/entities/entity_systems.h"
#include "scene/entities/physics_system.h"
#include "schema/game_ids.h"
#include "schema/schema_data.h"
#include "schema/support/game_db.h"

namespace physics_system_test {

using namespace schema::id;

namespace {

class PhysicsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetupEntityWorld();
    GetPhysicsSystem().Reset();
  }
  void TearDown() override {
    for (TEntity e : entities) GetEntityWorld().DestroyEntity(e);
    b2World* world = GetPhysicsSystem().GetWorld();
    // Bodies the test made without an entity.
    while (b2Body* body = world->GetBodyList()) world->DestroyBody(body);
  }
  // An object entity with a box body of 1 m at (x, y) metres.
  TEntity MakeBody(float x, float y, b2BodyType type, TKestraluneObject* object = nullptr) {
    TEntityWorld& world = GetEntityWorld();
    const TEntity e = world.CreateEntity();
    entities.push_back(e);
    b2BodyDef def;
    def.type = type;
    def.position.Set(x, y);
    b2Body* body = GetPhysicsSystem().GetWorld()->CreateBody(&def);
    b2PolygonShape box;
    box.SetAsBox(0.5f, 0.5f);
    body->CreateFixture(&box, 1.0f);
    SetBodyEntity(body, e);
    world.Emplace<EPhysicsBody>(e, EPhysicsBody{body, x, y, x, y, 0, 0});
    if (object) world.Emplace<TKestraluneObject*>(e, object);
    return e;
  }
  std::vector<TEntity> entities;
};

TEST(PhysicsSteps, CountsAndRemainders) {
  struct Row {
    float seconds;
    int32_t steps;  // before the cap of five
    float remainder;
    float alpha;
  };
  const Row rows[] = {
      {0.01f, 0, 0.01f, 0.5f}, {0.02f, 1, 0.0f, 0.0f},  {0.04f, 2, 0.0f, 0.0f},
      {0.05f, 2, 0.01f, 0.5f}, {0.5f, 25, 0.0f, 0.0f}, {0.06f, 3, 0.0f, 0.0f},
  };
  for (const Row& row : rows) {
    float accumulator = row.seconds, alpha = -1;
    EXPECT_EQ(EPhysicsSystem::CountSteps(accumulator, alpha), row.steps) << row.seconds;
    EXPECT_NEAR(accumulator, row.remainder, 1e-6f) << row.seconds;
    EXPECT_NEAR(alpha, row.alpha, 1e-4f) << row.seconds;
    EXPECT_GE(alpha, 0.0f) << row.seconds;
    EXPECT_LT(alpha, 1.0f) << row.seconds;
  }
  // Many uneven frames never leave alpha outside [0, 1).
  float accumulator = 0, alpha = 0;
  for (int i = 0; i < 10000; ++i) {
    accumulator += 0.001f * static_cast<float>(i % 37);
    EPhysicsSystem::CountSteps(accumulator, alpha);
    ASSERT_GE(alpha, 0.0f);
    ASSERT_LT(alpha, 1.0f);
  }
}

struct StepCounter : EComponent {
  int steps = 0;
};

TEST_F(PhysicsTest, StepEventsPerFrameWithTheCapOfFive) {
  TEntityWorld& world = GetEntityWorld();
  const int32_t type = ComponentTypeId<StepCounter>();
  world.SetEventHandler(type, EventTypeId<TPhysicsStepEvent>(),
                        [](EComponent* r, void*) { ++static_cast<StepCounter*>(r)->steps; });
  StepCounter counter;
  counter.entity = world.CreateEntity();
  entities.push_back(counter.entity);
  counter.AddEventReceiver(type);
  struct Row {
    int32_t ms;
    int steps;
    float accumulator;
  };
  // Each row starts from an empty accumulator.
  for (const Row& row : {Row{10, 0, 0.01f}, Row{40, 2, 0.0f}, Row{50, 2, 0.01f}, Row{500, 5, 0.0f}}) {
    GetPhysicsSystem().Reset();
    counter.steps = 0;
    RunEntitySystems(row.ms, TPoint(0, 0));
    EXPECT_EQ(counter.steps, row.steps) << row.ms;
    EXPECT_NEAR(GetPhysicsSystem().GetAccumulator(), row.accumulator, 1e-6f) << row.ms;
  }
}

TEST_F(PhysicsTest, FallingBoxMovesItsObject) {
  gametest::TGameDb db;
  TKesObjRef object = db.Make(schema::table::Objects, u"Crate");
  TKesObjRef wall = db.Make(schema::table::Objects, u"Wall");
  wall.SetPoint(ObjectOffset, TPoint(7, 7), kSetSilent);
  const TEntity e = MakeBody(2.0f, 1.5f, b2_dynamicBody, object.Get());
  MakeBody(0.0f, 0.0f, b2_staticBody, wall.Get());
  // Alpha 0 and a previous pose equal to the current one: the pose as it is.
  GetPhysicsSystem().InterpolateTransforms();
  EXPECT_EQ(object.GetPoint(ObjectOffset), TPoint(100, 75));
  int32_t lastY = 75;
  for (int frame = 0; frame < 30; ++frame) {
    RunEntitySystems(16, TPoint(0, 0));
    const TPoint offset = object.GetPoint(ObjectOffset);
    EXPECT_EQ(offset.x, 100);
    EXPECT_GE(offset.y, lastY);
    lastY = offset.y;
  }
  EXPECT_GT(lastY, 75 + 10);
  // The drawn pose lies between the previous and the current step.
  const EPhysicsBody& pose = GetEntityWorld().Get<EPhysicsBody>(e);
  EXPECT_GE(pose.y, pose.previousY);
  EXPECT_LE(pose.y, pose.body->GetPosition().y);
  // A spinning body turns its object.
  pose.body->SetAngularVelocity(3.0f);
  RunEntitySystems(100, TPoint(0, 0));
  EXPECT_GT(object.GetFloat(ObjectRotation), 0.1f);
  EXPECT_NEAR(object.GetFloat(ObjectRotation), GetEntityWorld().Get<EPhysicsBody>(e).angle, 1e-6f);
  // Static bodies never touch their objects.
  EXPECT_EQ(wall.GetPoint(ObjectOffset), TPoint(7, 7));
}

TEST_F(PhysicsTest, AShortFrameInterpolatesHalfway) {
  const TEntity e = MakeBody(0.0f, 0.0f, b2_dynamicBody);
  RunEntitySystems(20, TPoint(0, 0));  // one step, alpha 0
  const float before = GetEntityWorld().Get<EPhysicsBody>(e).y;
  b2Body* body = GetEntityWorld().Get<EPhysicsBody>(e).body;
  RunEntitySystems(30, TPoint(0, 0));  // one step, 0.01 s left
  const EPhysicsBody& pose = GetEntityWorld().Get<EPhysicsBody>(e);
  EXPECT_NEAR(GetPhysicsSystem().GetAlpha(), 0.5f, 1e-4f);
  EXPECT_GT(pose.previousY, before);
  EXPECT_NEAR(pose.y, (pose.previousY + body->GetPosition().y) / 2.0f, 1e-6f);
}

// ---- contacts ------------------------------------------------------------------

struct ContactReceiver : EComponent {
  std::vector<std::string>* log = nullptr;
  std::string name;
  std::vector<TEntity> destroyOnBegin;
};

void OnBegin(EComponent* r, void* contact) {
  auto* receiver = static_cast<ContactReceiver*>(r);
  EXPECT_NE(contact, nullptr);
  receiver->log->push_back("begin " + receiver->name);
  for (TEntity e : receiver->destroyOnBegin) GetEntityWorld().DestroyEntity(e);
}

void OnEnd(EComponent* r, void*) {
  auto* receiver = static_cast<ContactReceiver*>(r);
  receiver->log->push_back("end " + receiver->name);
}

class ContactTest : public PhysicsTest {
 protected:
  void SetUp() override {
    PhysicsTest::SetUp();
    TEntityWorld& world = GetEntityWorld();
    const int32_t type = ComponentTypeId<ContactReceiver>();
    world.SetEventHandler(type, EventTypeId<TBeginContactEvent>(), OnBegin);
    world.SetEventHandler(type, EventTypeId<TEndContactEvent>(), OnEnd);
  }
  ContactReceiver& Receive(TEntity e, const char* name) {
    receivers.push_back(std::make_unique<ContactReceiver>());
    ContactReceiver& r = *receivers.back();
    r.entity = e;
    r.name = name;
    r.log = &log;
    r.AddEventReceiver(ComponentTypeId<ContactReceiver>());
    return r;
  }
  std::vector<std::unique_ptr<ContactReceiver>> receivers;
  std::vector<std::string> log;
};

TEST_F(ContactTest, FixtureAReceivesFirstAndBothSidesAlways) {
  TEntityWorld& world = GetEntityWorld();
  const TEntity a = MakeBody(0.0f, 0.0f, b2_dynamicBody);
  const TEntity b = MakeBody(0.0f, 0.0f, b2_dynamicBody);
  Receive(a, "a");
  Receive(b, "b");
  b2ContactEdge* edge = world.Get<EPhysicsBody>(a).body->GetContactList();
  RunEntitySystems(20, TPoint(0, 0));
  edge = world.Get<EPhysicsBody>(a).body->GetContactList();
  ASSERT_NE(edge, nullptr);
  const TEntity first = EntityOfBody(edge->contact->GetFixtureA()->GetBody());
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log[0], first == a ? "begin a" : "begin b");
  EXPECT_EQ(log[1], first == a ? "begin b" : "begin a");
}

TEST_F(ContactTest, HandlerDestroyingBothBodiesWhileTheWorldIsLocked) {
  TEntityWorld& world = GetEntityWorld();
  const TEntity a = MakeBody(0.0f, 0.0f, b2_dynamicBody);
  const TEntity b = MakeBody(0.2f, 0.0f, b2_dynamicBody);
  ContactReceiver& ra = Receive(a, "a");
  ContactReceiver& rb = Receive(b, "b");
  ra.destroyOnBegin = {a, b};
  rb.destroyOnBegin = {a, b};
  RunEntitySystems(20, TPoint(0, 0));
  // One side ran and destroyed both; the other side was not called with a
  // dead receiver. The bodies are gone once the step is over.
  ASSERT_GE(log.size(), 1u);
  EXPECT_EQ(log[0].rfind("begin", 0), 0u);
  EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& s) { return s.rfind("begin", 0) == 0; }),
            1);
  EXPECT_FALSE(world.IsAlive(a));
  EXPECT_FALSE(world.IsAlive(b));
  EXPECT_EQ(GetPhysicsSystem().PendingDestroyCount(), 0u);
  EXPECT_EQ(GetPhysicsSystem().GetWorld()->GetBodyCount(), 0);
  // The indices come back for new entities; nothing of the old bodies
  // reaches them.
  log.clear();
  const TEntity c = MakeBody(5.0f, 5.0f, b2_dynamicBody);
  Receive(c, "c");
  RunEntitySystems(100, TPoint(0, 0));
  EXPECT_TRUE(log.empty());
}

TEST_F(ContactTest, DestroyedBodyLeavesItsEntityAtOnce) {
  TEntityWorld& world = GetEntityWorld();
  const TEntity a = MakeBody(0.0f, 0.0f, b2_dynamicBody);
  b2Body* body = world.Get<EPhysicsBody>(a).body;
  EXPECT_EQ(EntityOfBody(body), a);
  world.Remove<EPhysicsBody>(a);
  EXPECT_EQ(GetPhysicsSystem().GetWorld()->GetBodyCount(), 0);
}

// ---- debug drawing -------------------------------------------------------------

struct RecordedLine {
  TPoint from, to;
  int32_t colour;
};

class LineRecorder : public TDebugLineSink {
 public:
  void DrawLine(const TPoint& from, const TPoint& to, int32_t colour) override { lines.push_back({from, to, colour}); }
  std::vector<RecordedLine> lines;
};

TEST(PhysicsDebugDraw, LinesThroughTheSink) {
  LineRecorder sink;
  b2DrawKes drawer(&sink);
  SetDebugDrawOffset(0.0f, 0.0f);
  const b2Color colour(1.0f, 0.5f, 0.0f);
  const int32_t bytes = 0xFF | 0x7F << 8;

  // A circle of 1 m at (2, 2): 16 segments around (100, 100), radius 50.
  drawer.DrawCircle(b2Vec2(2.0f, 2.0f), 1.0f, colour);
  ASSERT_EQ(sink.lines.size(), 16u);
  EXPECT_EQ(sink.lines[0].from, TPoint(150, 100));
  EXPECT_EQ(sink.lines[15].to.y, 100);
  EXPECT_NEAR(sink.lines[15].to.x, 150, 1);
  EXPECT_EQ(sink.lines[1].to, TPoint(135, 135));  // 45 degrees
  EXPECT_EQ(sink.lines[3].to.y, 150);             // 90 degrees
  for (size_t i = 1; i < 16; ++i) EXPECT_EQ(sink.lines[i].from, sink.lines[i - 1].to);
  for (const RecordedLine& line : sink.lines) EXPECT_EQ(line.colour, bytes);

  // The solid circle adds its axis.
  sink.lines.clear();
  drawer.DrawSolidCircle(b2Vec2(2.0f, 2.0f), 1.0f, b2Vec2(0.0f, 1.0f), colour);
  ASSERT_EQ(sink.lines.size(), 17u);
  EXPECT_EQ(sink.lines[16].from, TPoint(100, 100));
  EXPECT_EQ(sink.lines[16].to, TPoint(100, 150));

  // The transform: two red 0.4 m axes.
  sink.lines.clear();
  b2Transform xf(b2Vec2(1.0f, 1.0f), b2Rot(0.0f));
  drawer.DrawTransform(xf);
  ASSERT_EQ(sink.lines.size(), 2u);
  EXPECT_EQ(sink.lines[0].from, TPoint(50, 50));
  EXPECT_EQ(sink.lines[0].to, TPoint(70, 50));
  EXPECT_EQ(sink.lines[1].to, TPoint(50, 70));
  EXPECT_EQ(sink.lines[0].colour, 0x0000FF);
  EXPECT_EQ(sink.lines[1].colour, 0x0000FF);

  // A polygon closes on its first vertex; points draw nothing; the offset
  // shifts everything.
  sink.lines.clear();
  SetDebugDrawOffset(1.0f, -1.0f);
  const b2Vec2 triangle[3] = {b2Vec2(0, 1), b2Vec2(1, 1), b2Vec2(1, 2)};
  drawer.DrawSolidPolygon(triangle, 3, colour);
  drawer.DrawPoint(b2Vec2(0, 0), 3.0f, colour);
  ASSERT_EQ(sink.lines.size(), 3u);
  EXPECT_EQ(sink.lines[0].from, TPoint(100, 50));
  EXPECT_EQ(sink.lines[0].to, TPoint(50, 0));
  EXPECT_EQ(sink.lines[2].to, TPoint(100, 50));
  drawer.DrawSegment(b2Vec2(0, 1), b2Vec2(1, 1), colour);
  EXPECT_EQ(sink.lines.back().from, TPoint(50, 0));
  EXPECT_EQ(sink.lines.back().to, TPoint(100, 0));
  EXPECT_EQ(DebugWorldToScreen(0.5f, 0.5f), TPoint(75, -25));
  SetDebugDrawOffset(0.0f, 0.0f);
}

TEST_F(PhysicsTest, WorldDebugDrawingReachesTheDrawer) {
  MakeBody(1.0f, 1.0f, b2_dynamicBody);
  b2World* world = GetPhysicsSystem().GetWorld();
  LineRecorder sink;
  b2DrawKes drawer(&sink);
  drawer.SetFlags(kPhysicsDebugFlags);
  world->SetDebugDraw(&drawer);
  world->DebugDraw();
  world->SetDebugDraw(GetPhysicsDebugDrawer());
  // A box outline (4), its bounding box (4) and the centre-of-mass axes (2).
  EXPECT_EQ(sink.lines.size(), 10u);
}

}  // namespace

}  // namespace physics_system_test
