// The physics natives over the physics system's world: forces, entity ids,
// definitions, contacts, mouse joints, script callbacks through their
// adapters, and the refusals (null receivers, a locked world, a scene
// object's body, a dropped contact filter).
#include <box2d/box2d.h>

#include <cmath>
#include <string>
#include <vector>

#include "native_calls.h"
#include "scene/entities/physics_system.h"
#include "tavro/compiler/class_records.h"
#include "tavro/containers/struct_header.h"
#include "tavro/runtime/core/object_counts.h"
#include "tavro/runtime/core/unloading.h"
#include "tavro/runtime/registry/physics_natives.h"
#include "tavro_runtime_fixture.h"

namespace tavro_runtime_test {
namespace physics_natives_test {

using namespace native_calls;
namespace pn = physics_natives;

// A counted object standing for a script callback: its table has the
// destructor first and the callback operation second, as the callback
// interfaces lay theirs out. The operation counts its calls and answers
// as told, or fails.
struct FakeCallback {
  // Must stay the first member: the same word is read as a Struct by the reference counts and as a
  // FakeCallback by Of.
  Struct header;
  int32_t calls = 0;
  bool answer = true;
  bool fail = false;
  // When set, points at a flag of the test that Destroy raises. The flag has to outlive the
  // object, so a test with a local flag must see the last reference dropped before it returns.
  bool* destroyed = nullptr;
  std::vector<b2Fixture*> seen;

  static FakeCallback& Of(TavroWord w) { return *reinterpret_cast<FakeCallback*>(w); }
  // Stands in the destructor slot, so it runs when the last strong reference goes. It ends the
  // vector by hand because Make built it by placement new; the block itself is not freed here.
  static TavroWord Destroy(TavroWord object, TavroWord) {
    if (Of(object).destroyed != nullptr) *Of(object).destroyed = true;
    Of(object).seen.~vector();
    return 0;
  }
  // The call is counted and the fixture recorded before the failure is raised, so a failing
  // callback still shows one call.
  static TavroWord Report(TavroWord object, TavroWord fixture) {
    FakeCallback& self = Of(object);
    ++self.calls;
    self.seen.push_back(reinterpret_cast<b2Fixture*>(fixture));
    if (self.fail) ScriptFail("callback broke");
    return self.answer ? 1 : 0;
  }
  static TavroWord Filter(TavroWord object, TavroWord, TavroWord) {
    FakeCallback& self = Of(object);
    ++self.calls;
    if (self.fail) ScriptFail("filter broke");
    return self.answer ? 1 : 0;
  }
  // Report's answer is dropped here, so the answer field has no effect on a ray; calls, seen and
  // fail work as they do for Report. The fraction goes back as the same word it came in.
  static TavroWord Ray(TavroWord object, TavroWord fixture, TavroWord, TavroWord, TavroWord fraction) {
    Report(object, fixture);
    return fraction;  // clip to the hit: the nearest one wins
  }
  // Builds the table in a static row, since objects keep a pointer to it. The returned pointer is
  // one past the locator: index -1 is the locator, 0 is Destroy and 1 is the operation.
  static const TavroWord* Table(TavroWord operation) {
    static TavroObjectLocator locator;
    static TavroWord tables[3][3];
    // Report has row 0, Filter row 1, and any other operation row 2, which is rewritten on each
    // call. Two objects with different operations of that last kind, such as Ray and a test's own
    // filter, must therefore not be alive together.
    const int k = operation == W(&Report) ? 0 : operation == W(&Filter) ? 1 : 2;
    tables[k][0] = W(&locator);
    tables[k][1] = W(&Destroy);
    tables[k][2] = operation;
    return tables[k] + 1;
  }
  // A function pointer does not convert to const void*, so the template overload below is needed
  // for the operations.
  static TavroWord W(const void* p) { return reinterpret_cast<TavroWord>(p); }
  template <class F>
  static TavroWord W(F* f) {
    return reinterpret_cast<TavroWord>(f);
  }
  // Returns an object with one strong reference that belongs to the caller, who gives it up with
  // StructDeref. The block comes from AllocateObjectMemory and no constructor runs, so the member
  // initializers above do not apply and each field is set here.
  static TavroWord Make(TavroWord operation) {
    auto* self = static_cast<FakeCallback*>(AllocateObjectMemory(sizeof(FakeCallback)));
    new (&self->seen) std::vector<b2Fixture*>();
    self->calls = 0;
    self->answer = true;
    self->fail = false;
    self->destroyed = nullptr;
    self->header.vtable = Table(operation);
    self->header.refWord = 1;
    return reinterpret_cast<TavroWord>(self);
  }
};

TavroWord Word(const void* p) { return reinterpret_cast<TavroWord>(p); }

class PhysicsNatives : public RuntimeTest {
 protected:
  b2World* world = nullptr;
  // Bodies that TearDown destroys. A body that a test destroys itself must be taken out with
  // Forget, or it would be destroyed twice.
  std::vector<b2Body*> made;

  void SetUp() override {
    RuntimeTest::SetUp();
    world = pn::InstanceWorld();
    ASSERT_NE(world, nullptr);
    // Without gravity a body moves only by what the test does to it.
    world->SetGravity(b2Vec2(0, 0));
  }
  void TearDown() override {
    // The world is not made by this fixture, so the filter, the bodies and the gravity are put
    // back for whoever uses it next, and all of it before the base class tears down.
    pn::ReleaseScriptContactFilter();
    for (b2Body* b : made) world->DestroyBody(b);
    world->SetGravity(b2Vec2(0, 9.81f));
    RuntimeTest::TearDown();
  }
  // A dynamic body with a circle, made through the CreateBody native.
  b2Body* Ball(float x, float y, float radius = 0.5f, b2BodyType type = b2_dynamicBody) {
    // With density 1 the mass is the circle's area: the default radius of 0.5 gives about 0.785.
    b2BodyDef def;
    def.type = type;
    def.position.Set(x, y);
    b2Body* b = pn::CreateBody(world, def);
    b2CircleShape circle;
    circle.m_radius = radius;
    b2FixtureDef fd;
    fd.shape = &circle;
    fd.density = 1;
    // Box2D clones the shape, so the local circle may go out of scope afterwards.
    b->CreateFixture(&fd);
    made.push_back(b);
    return b;
  }
  void Forget(b2Body* b) { std::erase(made, b); }
  static void StepOnce(b2World* w) { w->Step(0.02f, 8, 3); }
};

// The getter of a member property, called with one receiver word.
TavroWord GetProperty(const std::string& cls, const std::string& name, TavroWord receiver, TavroWord result = 0) {
  // The property list ends at a null name. A getter with a wide result takes the address of result
  // storage as a second word, so callers must pass one for such a property; the others get the
  // receiver alone.
  for (const NativeProperty* p = ClassRecord(cls).properties; p->name != nullptr; ++p)
    if (name == p->name)
      return p->getter.wideResult ? CallEntry(p->getter.entry, {receiver, result}) : CallEntry(p->getter.entry, {receiver});
  ADD_FAILURE() << "no property " << cls << "." << name;
  return 0;
}
void SetProperty(const std::string& cls, const std::string& name, TavroWord receiver, TavroWord value) {
  for (const NativeProperty* p = ClassRecord(cls).properties; p->name != nullptr; ++p)
    if (name == p->name) {
      // A property without a setter has entry 0, which must not be called. The assertion leaves
      // this helper only, so the calling test carries on.
      ASSERT_NE(p->setter.entry, 0u) << name;
      CallEntry(p->setter.entry, {receiver, value});
      return;
    }
  ADD_FAILURE() << "no property " << cls << "." << name;
}

TEST_F(PhysicsNatives, EveryMemberOfAPointerClassRefusesANullReceiver) {
  // Stands in for every argument and result but the receiver, so that a refusal can only come from
  // the null receiver.
  alignas(16) unsigned char scratch[128] = {};
  int32_t checked = 0;
  for (const char* cls : {"b2Body", "b2World", "b2Fixture", "b2Contact", "b2Joint", "b2JointEdge", "b2MouseJoint"}) {
    const NativeClass& c = ClassRecord(cls);
    for (const NativeMethod* m = c.methods; m->name != nullptr; ++m) {
      // Receiver 0, the result storage and every other argument valid.
      std::vector<TavroWord> words(size_t(m->native.words), Word(scratch));
      words[0] = 0;
      EXPECT_FALSE(RunGuardedScript([&] { CallEntry(m->native.entry, words); })) << cls << "." << m->name;
      ++checked;
    }
    for (const NativeProperty* p = c.properties; p->name != nullptr; ++p) {
      // A static property has no receiver to refuse.
      if (p->isStatic) continue;
      EXPECT_FALSE(RunGuardedScript([&] { GetProperty(cls, p->name, 0, Word(scratch)); })) << cls << "." << p->name;
      if (p->setter.entry != 0) {
        EXPECT_FALSE(RunGuardedScript([&] { CallEntry(p->setter.entry, {0, Word(scratch)}); }))
            << cls << "." << p->name << " setter";
      }
      // A property counts once, whether or not it has a setter.
      ++checked;
    }
  }
  // Methods, then the properties but Instance.
  EXPECT_EQ(checked, (16 + 10 + 6 + 2 + 4) + (24 + 17 + 6 + 10 + 6 + 4 + 1));
  // Null arguments where Box2D would follow them.
  b2Body* body = Ball(0, 0);
  // Here the receiver is valid and an argument is null; RunGuardedScript answers false when the
  // native refuses.
  EXPECT_FALSE(RunGuardedScript([&] { pn::DestroyBody(world, nullptr); }));
  EXPECT_FALSE(RunGuardedScript([&] { pn::QueryAABB(world, 0, b2AABB{}); }));
  EXPECT_FALSE(RunGuardedScript([&] { pn::RayCast(world, 0, b2Vec2(0, 0), b2Vec2(1, 0)); }));
  EXPECT_FALSE(RunGuardedScript([&] { pn::SetContactFilter(world, 0); }));
  EXPECT_FALSE(RunGuardedScript([&] { pn::DestroyFixture(body, nullptr); }));
  pn::JointDefValue plain;
  EXPECT_FALSE(RunGuardedScript([&] { pn::CreateJoint(world, plain); }));
}

TEST_F(PhysicsNatives, ForcesFollowBox2DsRulesForStaticAndSleepingBodies) {
  const b2Vec2 push(100, 0), none(0, 0);
  b2Body* wall = Ball(0, 0, 0.5f, b2_staticBody);
  b2Body* sleeper = Ball(5, 0);
  b2Body* mover = Ball(10, 0);
  sleeper->SetAwake(false);
  const std::vector<int32_t> types = {tc::B2Body, tc::Vec2, tc::Vec2, tc::Bool};
  // The last word is the wake flag. With 0 a sleeping body stays asleep and the force is dropped,
  // not stored for later; a static body ignores forces in any case.
  for (b2Body* b : {wall, sleeper}) Call("b2Body", "ApplyForce", types, {Word(b), A(push), A(b->GetWorldCenter()), 0});
  Call("b2Body", "ApplyForce", types, {Word(mover), A(push), A(mover->GetWorldCenter()), 0});
  EXPECT_FALSE(sleeper->IsAwake());
  StepOnce(world);
  EXPECT_EQ(wall->GetLinearVelocity(), none);
  EXPECT_EQ(sleeper->GetLinearVelocity(), none);
  // A force of 100 on a mass of about 0.785 for 0.02 s gives a speed of about 2.5.
  EXPECT_GT(mover->GetLinearVelocity().x, 0);
  // Waking applies it.
  Call("b2Body", "ApplyForceToCenter", {tc::B2Body, tc::Vec2, tc::Bool}, {Word(sleeper), A(push), 1});
  EXPECT_TRUE(sleeper->IsAwake());
  StepOnce(world);
  EXPECT_GT(sleeper->GetLinearVelocity().x, 0);
  world->ClearForces();
}

TEST_F(PhysicsNatives, PropertiesReadAndWriteTheBody) {
  b2Body* b = Ball(1, 2);
  Result<b2Vec2> pos;
  EXPECT_EQ(pos.Get(GetProperty("b2Body", "Position", Word(b), pos.Place())), b2Vec2(1, 2));
  SetProperty("b2Body", "LinearDamping", Word(b), F(0.25f));
  EXPECT_FLOAT_EQ(b->GetLinearDamping(), 0.25f);
  SetProperty("b2Body", "Active", Word(b), 0);
  EXPECT_FALSE(b->IsEnabled());
  EXPECT_EQ(GetProperty("b2Body", "Active", Word(b)), 0u);
  SetProperty("b2Body", "Active", Word(b), 1);
  EXPECT_EQ(reinterpret_cast<b2World*>(GetProperty("b2Body", "World", Word(b))), world);
  EXPECT_EQ(reinterpret_cast<b2Fixture*>(GetProperty("b2Body", "FixtureList", Word(b))), b->GetFixtureList());
  // 7 is no b2BodyType, so the setter refuses it and the type stays as it was.
  EXPECT_FALSE(RunGuardedScript([&] { SetProperty("b2Body", "Type", Word(b), I(7)); }));
  EXPECT_EQ(b->GetType(), b2_dynamicBody);
  Result<b2Vec2> world2;
  const b2Vec2 local(1, 0);
  // The body stands unrotated at (1, 2), so the local point (1, 0) lands on (2, 2).
  EXPECT_EQ(world2.Get(Call("b2Body", "GetWorldPoint", {tc::B2Body, tc::Vec2}, {Word(b), world2.Place(), A(local)})),
            b2Vec2(2, 2));
}

TEST_F(PhysicsNatives, EntityIdIsTheSceneObjectsAndItsBodyCannotBeDestroyed) {
  b2Body* own = Ball(0, 0);
  EXPECT_EQ(Int32(GetProperty("b2Body", "EntityID", Word(own))), -1);  // a script body has none
  b2Body* object = Ball(3, 0);
  // Giving the body an entity id is what makes the native refuse to destroy it. TearDown still
  // can, because it calls the world directly.
  SetBodyEntity(object, 42);
  EXPECT_EQ(Int32(GetProperty("b2Body", "EntityID", Word(object))), 42);
  const int32_t before = world->GetBodyCount();
  EXPECT_FALSE(RunGuardedScript([&] { pn::DestroyBody(world, object); }));
  EXPECT_EQ(world->GetBodyCount(), before);
  EXPECT_TRUE(RunGuardedScript([&] { pn::DestroyBody(world, own); }));
  Forget(own);
  EXPECT_EQ(world->GetBodyCount(), before - 1);
}

TEST_F(PhysicsNatives, DefinitionsStartAsBox2DsAndBoxesMeasure) {
  Result<b2FixtureDef> fd;
  const b2FixtureDef& f = fd.Get(Call("b2FixtureDef", "Init", {}, {fd.Place()}));
  EXPECT_FLOAT_EQ(f.friction, 0.2f);
  EXPECT_FLOAT_EQ(f.restitution, 0);
  EXPECT_EQ(f.filter.categoryBits, 1);
  EXPECT_EQ(f.filter.maskBits, 0xFFFF);
  EXPECT_EQ(f.shape, nullptr);
  // Box2D would read the missing shape.
  b2Body* b = Ball(0, 0);
  EXPECT_FALSE(RunGuardedScript([&] { pn::CreateFixture(b, f); }));
  Result<b2BodyDef> bd;
  const b2BodyDef& d = bd.Get(Call("b2BodyDef", "Init", {}, {bd.Place()}));
  EXPECT_EQ(d.type, b2_staticBody);
  EXPECT_TRUE(d.awake && d.allowSleep && d.enabled);
  EXPECT_FLOAT_EQ(d.gravityScale, 1);

  b2AABB box;
  const b2Vec2 lower(0, 0), upper(4, 2);
  Call("b2AABB", "Init", {tc::B2AABB, tc::Vec2, tc::Vec2}, {A(box), A(lower), A(upper)});
  Result<b2Vec2> c, e;
  // From (0, 0) to (4, 2) the center is (2, 1). The extents are half the sides, so also (2, 1),
  // and the perimeter is 2 * (4 + 2) = 12.
  EXPECT_EQ(c.Get(Call("b2AABB", "GetCenter", {tc::B2AABB}, {A(box), c.Place()})), b2Vec2(2, 1));
  EXPECT_EQ(e.Get(Call("b2AABB", "GetExtents", {tc::B2AABB}, {A(box), e.Place()})), b2Vec2(2, 1));
  EXPECT_FLOAT_EQ(AsFloat(Call("b2AABB", "GetPerimeter", {tc::B2AABB}, {A(box)})), 12);

  pn::MouseJointDefValue m;
  m.base.made = 0;
  Call("b2MouseJointDef", "Init", {tc::B2MouseJointDef}, {A(m)});
  EXPECT_EQ(m.base.type, e_mouseJoint);
  EXPECT_FLOAT_EQ(m.frequencyHz, 5);
  EXPECT_FLOAT_EQ(m.dampingRatio, 0.7f);
  pn::JointDefValue j;
  // A wrong type set beforehand shows that Init resets the receiver itself as well as returning a
  // value.
  j.type = 99;
  Result<pn::JointDefValue> back;
  EXPECT_EQ(back.Get(Call("b2JointDef", "Init", {tc::B2JointDef}, {A(j), back.Place()})).type, e_unknownJoint);
  EXPECT_EQ(j.type, e_unknownJoint);
}

TEST_F(PhysicsNatives, ContactsResetFrictionAndRestitutionFromTheirFixtures) {
  b2Body* a = Ball(0, 0);
  // The centers are 0.9 apart and the radii add up to 1, so the circles overlap and the step makes
  // a contact.
  b2Body* b = Ball(0.9f, 0);
  a->GetFixtureList()->SetFriction(0.25f);
  b->GetFixtureList()->SetFriction(1);
  a->GetFixtureList()->SetRestitution(0.2f);
  b->GetFixtureList()->SetRestitution(0.1f);
  StepOnce(world);
  b2Contact* contact = world->GetContactList();
  ASSERT_NE(contact, nullptr);
  // The contact keeps the restitution mixed when it was made, the larger of 0.2 and 0.1, until it
  // is reset. After that it is the larger of 0.2 and 0.7.
  SetProperty("b2Fixture", "Restitution", Word(b->GetFixtureList()), F(0.7f));
  Call("b2Contact", "ResetRestitution", {tc::B2Contact}, {Word(contact)});
  Call("b2Contact", "ResetFriction", {tc::B2Contact}, {Word(contact)});
  EXPECT_FLOAT_EQ(AsFloat(GetProperty("b2Contact", "Restitution", Word(contact))), 0.7f);
  // Box2D mixes friction as the square root of the product: sqrt(0.25 * 1) = 0.5.
  EXPECT_FLOAT_EQ(AsFloat(GetProperty("b2Contact", "Friction", Word(contact))), 0.5f);
}

TEST_F(PhysicsNatives, AMouseJointPullsItsBodyToTheTarget) {
  b2Body* ground = Ball(0, -10, 0.5f, b2_staticBody);
  b2Body* ball = Ball(0, 0);
  pn::MouseJointDefValue m;
  Call("b2MouseJointDef", "Init", {tc::B2MouseJointDef}, {A(m)});
  m.base.bodyA = ground;
  m.base.bodyB = ball;
  // The joint grips the body at the first target, so this has to be the ball's own position; the
  // real target is set later through the property.
  m.target.Set(0, 0);
  m.maxForce = 1000 * ball->GetMass();
  b2Joint* joint = pn::CreateJoint(world, m.base);
  ASSERT_NE(joint, nullptr);
  // The definition gives a frequency and a damping ratio while Box2D's joint holds a stiffness, so
  // a value above 0 shows that the conversion took place.
  EXPECT_GT(static_cast<b2MouseJoint*>(joint)->GetStiffness(), 0);
  const b2Vec2 target(3, 1);
  SetProperty("b2MouseJoint", "Target", Word(joint), A(target));
  // 200 steps of 0.02 s are 4 s, enough for the ball to settle at the target.
  for (int i = 0; i < 200; ++i) StepOnce(world);
  EXPECT_NEAR(ball->GetPosition().x, 3, 0.05);
  EXPECT_NEAR(ball->GetPosition().y, 1, 0.05);
  // A plain definition whose type a script set is never read as a mouse one.
  pn::JointDefValue plain;
  // The same storage serves as receiver and as result.
  Call("b2JointDef", "Init", {tc::B2JointDef}, {A(plain), A(plain)});
  plain.type = e_mouseJoint;
  plain.bodyA = ground;
  plain.bodyB = ball;
  EXPECT_FALSE(RunGuardedScript([&] { pn::CreateJoint(world, plain); }));
  // Any other joint is refused as a mouse joint.
  world->DestroyJoint(joint);
}

TEST_F(PhysicsNatives, AQueryStopsWhenItsCallbackSaysSoOrFails) {
  for (float x : {0.f, 0.1f, 0.2f}) Ball(x, 0, 0.05f);
  b2AABB box;
  box.lowerBound.Set(-1, -1);
  box.upperBound.Set(1, 1);
  struct Case {
    bool answer, fail;
    int32_t calls;
  };
  // All three balls lie in the box: a callback that goes on is called 3 times, and one that says
  // stop or fails is called once.
  for (const Case& c : {Case{true, false, 3}, Case{false, false, 1}, Case{true, true, 1}}) {
    const TavroWord cb = FakeCallback::Make(FakeCallback::W(&FakeCallback::Report));
    FakeCallback::Of(cb).answer = c.answer;
    FakeCallback::Of(cb).fail = c.fail;
    // True even for the failing callback: its failure ends the query but does not come out of the
    // native.
    EXPECT_TRUE(RunGuardedScript([&] { pn::QueryAABB(world, cb, box); }));
    EXPECT_EQ(FakeCallback::Of(cb).calls, c.calls) << c.answer << c.fail;
    StructDeref(cb);
  }
  // A ray cast reports through its own adapter; a failure ends it.
  const TavroWord ray = FakeCallback::Make(FakeCallback::W(&FakeCallback::Ray));
  // The order in which Box2D reports the fixtures is not fixed, and each answer clips the ray, so
  // one to three calls are possible.
  pn::RayCast(world, ray, b2Vec2(-1, 0), b2Vec2(1, 0));
  EXPECT_GE(FakeCallback::Of(ray).calls, 1);
  FakeCallback::Of(ray).calls = 0;
  FakeCallback::Of(ray).fail = true;
  pn::RayCast(world, ray, b2Vec2(-1, 0), b2Vec2(1, 0));
  EXPECT_EQ(FakeCallback::Of(ray).calls, 1);
  StructDeref(ray);
}

TEST_F(PhysicsNatives, TheContactFilterIsHeldAndAFailingOneGivesTheDefault) {
  bool gone = false;
  const TavroWord filter = FakeCallback::Make(FakeCallback::W(&FakeCallback::Filter));
  FakeCallback::Of(filter).destroyed = &gone;
  FakeCallback::Of(filter).answer = false;
  // The world takes its own reference, which is what keeps the uses of the filter after the next
  // line valid.
  pn::SetContactFilter(world, filter);
  StructDeref(filter);  // the script drops it; the world still calls it
  EXPECT_FALSE(gone);
  b2Body* a = Ball(0, 0);
  b2Body* b = Ball(0.5f, 0);
  StepOnce(world);
  EXPECT_GT(FakeCallback::Of(filter).calls, 0);
  // The balls overlap, so it is the filter's refusal alone that prevents a contact.
  EXPECT_EQ(world->GetContactCount(), 0);
  // A failure inside Step (the refiltered pair comes back there): Box2D's
  // answer, and the world unlocks.
  FakeCallback::Of(filter).fail = true;
  a->GetFixtureList()->Refilter();
  StepOnce(world);
  EXPECT_FALSE(world->IsLocked());
  // The default filter lets the two collide, so the pair refused before now has its contact.
  EXPECT_EQ(world->GetContactCount(), 1);
  // Releasing it drops it and restores the default filter.
  pn::ReleaseScriptContactFilter();
  EXPECT_TRUE(gone);
  Ball(10, 0);
  Ball(10.5f, 0);
  StepOnce(world);
  // The contact from before plus the one of the new pair at x = 10, which the dropped filter no
  // longer refuses.
  EXPECT_EQ(world->GetContactCount(), 2);
  (void)b;
}

TEST(PhysicsUnloading, UnloadingTheScriptsDropsTheirContactFilter) {
  // Installs and removes the runtime by itself instead of using the fixture, whose TearDown would
  // release the filter too. The flag is checked before the runtime goes, so the release is the
  // work of UnloadScripts.
  InstallTavroRuntime();
  bool gone = false;
  const TavroWord filter = FakeCallback::Make(FakeCallback::W(&FakeCallback::Filter));
  FakeCallback::Of(filter).destroyed = &gone;
  pn::SetContactFilter(pn::InstanceWorld(), filter);
  StructDeref(filter);
  EXPECT_FALSE(gone);
  UnloadScripts();
  EXPECT_TRUE(gone);
  UninstallTavroRuntime();
}

TEST_F(PhysicsNatives, CreationAndDestructionRefuseALockedWorld) {
  b2Body* a = Ball(0, 0);
  b2Body* b = Ball(0.5f, 0);
  // Run the natives from inside Box2D's step: the contact filter of a
  // contact flagged for filtering is asked while the world is locked.
  static std::vector<bool> outcomes;
  // Static because the filter is a plain function and the guarded lambdas capture nothing. They
  // outlive the test, so they are reset below for a repeated run.
  static bool armed;
  static b2World* lockedWorld;
  static b2Body* victim;
  outcomes.clear();
  armed = false;
  lockedWorld = world;
  victim = a;
  struct Inside {
    static TavroWord Filter(TavroWord, TavroWord, TavroWord) {
      // Allows the contact until armed, and runs the attempts once only, however often the step
      // asks.
      if (!armed || !outcomes.empty()) return 1;
      outcomes.push_back(RunGuardedScript([] { pn::CreateBody(lockedWorld, b2BodyDef()); }));
      outcomes.push_back(RunGuardedScript([] { pn::DestroyBody(lockedWorld, victim); }));
      outcomes.push_back(RunGuardedScript([] {
        b2CircleShape circle;
        b2FixtureDef fd;
        fd.shape = &circle;
        pn::CreateFixture(victim, fd);
      }));
      outcomes.push_back(RunGuardedScript([] { pn::DestroyFixture(victim, victim->GetFixtureList()); }));
      // Shows that the four refusals came while the world was locked.
      outcomes.push_back(lockedWorld->IsLocked());
      return 1;
    }
  };
  const TavroWord filter = FakeCallback::Make(FakeCallback::W(&Inside::Filter));
  pn::SetContactFilter(world, filter);
  StructDeref(filter);
  // The first step, still unarmed, just makes the contact that is refiltered afterwards.
  StepOnce(world);
  ASSERT_EQ(world->GetContactCount(), 1);
  const int32_t bodies = world->GetBodyCount();
  armed = true;
  b->GetFixtureList()->Refilter();
  StepOnce(world);
  EXPECT_EQ(outcomes, (std::vector<bool>{false, false, false, false, true}));
  // An unchanged count and a single fixture left on the victim show that the refused calls changed
  // nothing.
  EXPECT_EQ(world->GetBodyCount(), bodies);
  EXPECT_NE(a->GetFixtureList(), nullptr);
  EXPECT_EQ(a->GetFixtureList()->GetNext(), nullptr);
}

}  // namespace physics_natives_test
}  // namespace tavro_runtime_test
