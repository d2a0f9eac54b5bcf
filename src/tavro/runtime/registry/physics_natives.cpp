/*
 * Gives scripts access to Box2D: thin functions check their arguments and forward to the engine,
 * and the member functions further down publish them under script names with type codes. Checks
 * for null, for a locked world and for ownership come before the Box2D call, so that a bad script
 * call ends as a script failure. In the other direction, three adapter classes let Box2D call
 * script objects for queries, ray casts and contact filtering. The contact filter is the one
 * lasting state: one shared adapter holds the script's filter, and filteredWorld remembers where
 * it is installed. That state must be released while the world still exists.
 */
#include "tavro/runtime/registry/physics_natives.h"

#include <cstring>

#include "scene/entities/physics_system.h"
#include "tavro/compiler/interpreter.h"
#include "tavro/compiler/runtime_hooks.h"
#include "tavro/runtime/registry/record_builder.h"

using namespace record_builder;

// The script enumerations carry Box2D's values unchanged.
static_assert(e_unknownJoint == 0 && e_revoluteJoint == 1 && e_prismaticJoint == 2 && e_distanceJoint == 3 &&
              e_pulleyJoint == 4 && e_mouseJoint == 5 && e_gearJoint == 6 && e_wheelJoint == 7 && e_weldJoint == 8 &&
              e_frictionJoint == 9 && e_ropeJoint == 10 && e_motorJoint == 11);
// JType and FType return Box2D's number as it is, so a renumbering would silently give scripts the
// wrong enumeration name; these asserts turn that into a build error.
static_assert(b2Shape::e_circle == 0 && b2Shape::e_edge == 1 && b2Shape::e_polygon == 2 && b2Shape::e_chain == 3);

namespace physics_natives {

namespace {

using N2 = TavroWord (*)(TavroWord, TavroWord);
using N3 = TavroWord (*)(TavroWord, TavroWord, TavroWord);
using N5 = TavroWord (*)(TavroWord, TavroWord, TavroWord, TavroWord, TavroWord);

// Returns its argument so that a check and a call fit in one expression. Callers use the pointer
// straight away and so count on NullCheckFail not coming back.
template <class T>
T* Need(T* p) {
  if (p == nullptr) NullCheckFail();
  return p;
}

// Box2D locks the world while it steps, which includes the contact callbacks, and does not allow
// bodies, joints or fixtures to be added or removed then. The world must already be known to be
// non-null.
void NeedUnlocked(b2World* world) {
  if (world->IsLocked()) ScriptFail("world is locked");
}

TavroWord Bits(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}
// The reverse of Bits. The upper half of the word is dropped first, so it may hold anything.
float FloatOf(TavroWord w) {
  const uint32_t b = static_cast<uint32_t>(w);
  float f;
  std::memcpy(&f, &b, 4);
  return f;
}

// The callback operation of an interface with a leading destructor is
// entry 1 of its table.
TavroWord CallbackEntry(TavroWord object) { return (*reinterpret_cast<const TavroWord* const*>(object))[1]; }

// Calls a script callback with one argument. An entry is either bytecode, which has to go through
// the interpreter, or a native address that can be called with the same words in the same order.
TavroWord Call2(TavroWord object, TavroWord a) {
  const TavroWord entry = CallbackEntry(object);
  if (IsBytecodeEntry(entry)) return Interpret(entry, {object, a}).e;
  return reinterpret_cast<N2>(entry)(object, a);
}
// Two arguments, for the contact filter.
TavroWord Call3(TavroWord object, TavroWord a, TavroWord b) {
  const TavroWord entry = CallbackEntry(object);
  if (IsBytecodeEntry(entry)) return Interpret(entry, {object, a, b}).e;
  return reinterpret_cast<N3>(entry)(object, a, b);
}
// Four arguments, for the ray cast; the float among them must already be in the form that Bits
// gives.
TavroWord Call5(TavroWord object, TavroWord a, TavroWord b, TavroWord c, TavroWord d) {
  const TavroWord entry = CallbackEntry(object);
  if (IsBytecodeEntry(entry)) return Interpret(entry, {object, a, b, c, d}).e;
  return reinterpret_cast<N5>(entry)(object, a, b, c, d);
}

// Passes an address as a script word. No ownership goes with it, so what it points at must outlast
// the call.
TavroWord W(const void* p) { return reinterpret_cast<TavroWord>(p); }

// Box2D sees only these adapters; each script call is its own guarded
// entry, so a failure never unwinds through Box2D's frames.
class QueryAdapter final : public b2QueryCallback {
 public:
  // Keeps the bare word and takes no reference, which is enough because the adapter lives for a
  // single query during which the caller holds the object.
  explicit QueryAdapter(TavroWord script) : script_(script) {}
  // Box2D goes on with the query while this returns true. A failed script call returns false and
  // so ends the search early.
  bool ReportFixture(b2Fixture* fixture) override {
    TavroWord result = 0;
    if (!RunGuardedScript([&] { result = Call2(script_, W(fixture)); })) return false;
    // A script bool occupies the lowest bit of the word, so the other bits are masked off: a word
    // of 0x100 counts as false.
    return (result & 1) != 0;
  }

 private:
  TavroWord script_;
};

// The ray cast counterpart of QueryAdapter, with the same short life and the same unowned script
// word.
class RayCastAdapter final : public b2RayCastCallback {
 public:
  explicit RayCastAdapter(TavroWord script) : script_(script) {}
  // The script's result steers the cast: 0 stops it, the given fraction shortens the ray to this
  // hit, and 1 carries on at full length.
  float ReportFixture(b2Fixture* fixture, const b2Vec2& point, const b2Vec2& normal, float fraction) override {
    // The script receives plain addresses, so it gets local copies; Box2D's constant vectors stay
    // untouched whatever the callback does with them.
    b2Vec2 p = point, n = normal;
    TavroWord result = 0;
    // After a failed script call, 0 makes Box2D stop, and no further fixture is reported to a
    // script that has already failed.
    if (!RunGuardedScript([&] { result = Call5(script_, W(fixture), W(&p), W(&n), Bits(fraction)); })) return 0;
    return FloatOf(result);
  }

 private:
  TavroWord script_;
};

// Unlike the other two adapters this one outlives the call that sets it, as Box2D consults it
// during later steps. That is why it owns a reference.
class FilterAdapter final : public b2ContactFilter {
 public:
  // With no script filter, or when the script fails, the decision falls back to Box2D's own rule
  // based on the fixtures' filter data, so a step can always finish.
  bool ShouldCollide(b2Fixture* a, b2Fixture* b) override {
    TavroWord result = 0;
    if (script_ == 0 || !RunGuardedScript([&] { result = Call3(script_, W(a), W(b)); }))
      return b2ContactFilter::ShouldCollide(a, b);
    return (result & 1) != 0;
  }
  // Holds a strong reference to the script filter until it is replaced.
  void Hold(TavroWord script) {
    // The new filter is counted before the old one is released. Setting the same filter again
    // takes its count from 1 to 2 and back to 1; in the other order it would reach 0 and the
    // object would be gone.
    if (script != 0) StructIncref(CompleteObject(script));
    const TavroWord old = script_;
    // Stored before the old reference is dropped, so script_ does not name an object that is being
    // released.
    script_ = script;
    if (old != 0) StructDeref(CompleteObject(old));
  }
  bool Holding() const { return script_ != 0; }

 private:
  TavroWord script_ = 0;
};

// One adapter serves the whole program, created on first use. It can therefore answer for one
// script filter at a time.
FilterAdapter& ScriptFilter() {
  static FilterAdapter filter;
  return filter;
}
// The world that has ScriptFilter installed, or null when none has. SetContactFilter and
// ReleaseScriptContactFilter are the places that change it, together with the held filter.
b2World* filteredWorld = nullptr;

}  // namespace

// The world of the physics system, which scripts reach as b2World.Instance; it is looked up anew
// on each call and not stored here.
b2World* InstanceWorld() { return GetPhysicsSystem().GetWorld(); }

// Checks null before lock, since the lock test already reads the world.
b2Body* CreateBody(b2World* world, const b2BodyDef& def) {
  NeedUnlocked(Need(world));
  b2Body* body = world->CreateBody(&def);
  // Script bodies belong to no scene object.
  SetBodyEntity(body, kNoEntity);
  // The body now carries kNoEntity, which is the mark DestroyBody looks for before it lets a
  // script remove it.
  return body;
}

// Removes bodies that scripts made; a body tied to a scene object is refused.
void DestroyBody(b2World* world, b2Body* body) {
  NeedUnlocked(Need(world));
  Need(body);
  // The scene object's component would keep a dangling body.
  if (EntityOfBody(body) != kNoEntity) ScriptFail("the body belongs to a scene object");
  // Box2D removes the body's fixtures and the joints attached to it at the same time, so script
  // pointers to those end here too.
  world->DestroyBody(body);
}

// Builds the one joint kind scripts can define, a mouse joint, by translating the script's own
// record into Box2D's definition.
b2Joint* CreateJoint(b2World* world, const JointDefValue& def) {
  NeedUnlocked(Need(world));
  // Needed before anything else reads the bodies: the stiffness calculation below takes the mass
  // of both.
  if (def.bodyA == nullptr || def.bodyB == nullptr) NullCheckFail();
  // Both tests are needed. A script can set type on a plain b2JointDef to Mouse, but that value is
  // smaller than a mouse definition; made is set by the constructors and is not offered as a
  // field, so it tells which record really lies behind the reference.
  if (def.type == e_mouseJoint && def.made == kMadeMouseJointDef) {
    // Valid because the common part, base, sits at the start of MouseJointDefValue, so both
    // records share one address.
    const auto& m = reinterpret_cast<const MouseJointDefValue&>(def);
    b2MouseJointDef d;
    d.userData.pointer = m.base.userData;
    d.bodyA = m.base.bodyA;
    d.bodyB = m.base.bodyB;
    // Reads the script bool by its lowest bit, as the callbacks do.
    d.collideConnected = (m.base.collideConnected & 1) != 0;
    d.target = m.target;
    d.maxForce = m.maxForce;
    // Scripts give a frequency and a damping ratio, Box2D wants stiffness and damping, which
    // depend on mass. With a static bodyA, a bodyB of mass 2, 5 Hz and ratio 0.7, the angular
    // frequency is about 31.4, the stiffness about 1974 and the damping about 88. The bodies must
    // be final at this point.
    b2LinearStiffness(d.stiffness, d.damping, m.frequencyHz, m.dampingRatio, d.bodyA, d.bodyB);
    // Box2D copies what it needs from the definition, so the local d may end with this call.
    return world->CreateJoint(&d);
  }
  // Every other joint needs a definition of its own kind, which scripts
  // cannot make.
  ScriptFail("unsupported joint definition");
}

// The world is checked first, then the joint, so a null joint still ends in the null failure and
// does not reach Box2D.
void DestroyJoint(b2World* world, b2Joint* joint) {
  NeedUnlocked(Need(world));
  world->DestroyJoint(Need(joint));
}

// The new fixture's address is not returned; a script finds it at the head of the body's
// FixtureList.
void CreateFixture(b2Body* body, const b2FixtureDef& def) {
  // The lock belongs to the world, so the body has to be checked first to reach it.
  NeedUnlocked(Need(body)->GetWorld());
  // Box2D reads the shape unchecked.
  if (def.shape == nullptr) ScriptFail("the fixture definition has no shape");
  // Box2D clones the shape, so the definition and its shape remain the caller's.
  body->CreateFixture(&def);
}

// Checks that the two arguments belong together before the fixture is freed.
void DestroyFixture(b2Body* body, b2Fixture* fixture) {
  NeedUnlocked(Need(body)->GetWorld());
  // Box2D unlinks the fixture from the list of the body it is called on, so a fixture of another
  // body would not be found there.
  if (Need(fixture)->GetBody() != body) ScriptFail("the fixture belongs to another body");
  body->DestroyFixture(fixture);
}

// Takes no lock check, because a query changes nothing in the world. It runs to its end before
// returning, with one script call for each fixture reported.
void QueryAABB(b2World* world, TavroWord callback, const b2AABB& box) {
  Need(world);
  if (callback == 0) NullCheckFail();
  // Lives on the stack, which is enough as Box2D does not keep the pointer after the query.
  QueryAdapter adapter(callback);
  world->QueryAABB(&adapter, box);
}

// Works like QueryAABB: the callbacks all happen inside this call. The order in which fixtures are
// reported is not by distance, so a script that wants the nearest hit must shorten the ray by
// returning the fraction.
void RayCast(b2World* world, TavroWord callback, const b2Vec2& p1, const b2Vec2& p2) {
  Need(world);
  if (callback == 0) NullCheckFail();
  RayCastAdapter adapter(callback);
  world->RayCast(&adapter, p1, p2);
}

// Installs a script filter on a world, replacing whichever filter was held before. Null is an
// error here; taking the filter away is the job of ReleaseScriptContactFilter.
void SetContactFilter(b2World* world, TavroWord filter) {
  Need(world);
  if (filter == 0) NullCheckFail();
  // The adapter is shared, so a world that used it earlier must let go first; otherwise it would
  // be filtered by a script meant for the new world.
  if (filteredWorld != nullptr && filteredWorld != world) filteredWorld->SetContactFilter(nullptr);
  // Held before the adapter is installed, so the world does not see it without its script.
  ScriptFilter().Hold(filter);
  world->SetContactFilter(&ScriptFilter());
  filteredWorld = world;
}

// Detaches the adapter before it gives up the script object, so Box2D can no longer ask a filter
// that is gone. It calls into filteredWorld and must therefore run before that world is destroyed.
// With nothing installed it does nothing, so a repeated call does no harm.
void ReleaseScriptContactFilter() {
  if (filteredWorld != nullptr) filteredWorld->SetContactFilter(nullptr);
  filteredWorld = nullptr;
  ScriptFilter().Hold(0);
}

}  // namespace physics_natives

namespace {

using namespace physics_natives;

// Goes with M and Get, for functions that scripts call without a receiver; ME goes with Method and
// Member. The pairing decides how the script's arguments line up with the function's.
template <auto F>
NativeEntryInfo E() {
  return NativeEntry<F>();
}
// Member functions and member properties take the receiver first.
template <auto F>
NativeEntryInfo ME() {
  return MemberEntry<F>();
}

// ---- b2Body --------------------------------------------------------------

void BApplyForce(b2Body* b, const b2Vec2& f, const b2Vec2& p, bool wake) { Need(b)->ApplyForce(f, p, wake); }
// As in Box2D's other force and impulse calls, wake decides what happens to a sleeping body: with
// false the force is ignored, with true the body wakes and takes it.
void BApplyForceToCenter(b2Body* b, const b2Vec2& f, bool wake) { Need(b)->ApplyForceToCenter(f, wake); }
void BApplyTorque(b2Body* b, float t, bool wake) { Need(b)->ApplyTorque(t, wake); }
// An impulse changes the velocity at once, while a force is gathered and takes effect in the next
// step.
void BApplyLinearImpulse(b2Body* b, const b2Vec2& i, const b2Vec2& p, bool wake) {
  Need(b)->ApplyLinearImpulse(i, p, wake);
}
void BApplyLinearImpulseToCenter(b2Body* b, const b2Vec2& i, bool wake) { Need(b)->ApplyLinearImpulseToCenter(i, wake); }
void BApplyAngularImpulse(b2Body* b, float i, bool wake) { Need(b)->ApplyAngularImpulse(i, wake); }
// Moving a body also moves its fixtures in the collision tree, which is not allowed during a step.
void BSetTransform(b2Body* b, const b2Vec2& p, float angle) {
  NeedUnlocked(Need(b)->GetWorld());
  // Uses b directly, since the line before has already checked it.
  b->SetTransform(p, angle);
}
// Recomputes mass, centre and inertia from the fixtures. Scripts need it after changing a
// fixture's density, which by itself leaves the body's mass as it was.
void BResetMassData(b2Body* b) { Need(b)->ResetMassData(); }
b2Vec2 BWorldPoint(b2Body* b, const b2Vec2& p) { return Need(b)->GetWorldPoint(p); }
// A vector is rotated but not moved, a point is both. For a body at (10, 0) turned by 90 degrees,
// local (1, 0) gives the world point (10, 1) but the world vector (0, 1).
b2Vec2 BWorldVector(b2Body* b, const b2Vec2& p) { return Need(b)->GetWorldVector(p); }
b2Vec2 BLocalPoint(b2Body* b, const b2Vec2& p) { return Need(b)->GetLocalPoint(p); }
b2Vec2 BLocalVector(b2Body* b, const b2Vec2& p) { return Need(b)->GetLocalVector(p); }
// Adds the part that comes from the spin. A body at rest that turns at 2 radians per second has
// velocity (0, 6) at a point 3 to the right of its centre of mass.
b2Vec2 BVelWorld(b2Body* b, const b2Vec2& p) { return Need(b)->GetLinearVelocityFromWorldPoint(p); }
b2Vec2 BVelLocal(b2Body* b, const b2Vec2& p) { return Need(b)->GetLinearVelocityFromLocalPoint(p); }
b2Transform BTransform(b2Body* b) { return Need(b)->GetTransform(); }
b2Vec2 BPosition(b2Body* b) { return Need(b)->GetPosition(); }
// In radians and not wrapped: after one full turn it reads about 6.28 and not 0.
float BAngle(b2Body* b) { return Need(b)->GetAngle(); }
b2Vec2 BWorldCenter(b2Body* b) { return Need(b)->GetWorldCenter(); }
b2Vec2 BLocalCenter(b2Body* b) { return Need(b)->GetLocalCenter(); }
b2Vec2 BLinearVelocity(b2Body* b) { return Need(b)->GetLinearVelocity(); }
// Box2D ignores this on a static body, and a velocity other than zero wakes a sleeping one.
void BSetLinearVelocity(b2Body* b, const b2Vec2& v) { Need(b)->SetLinearVelocity(v); }
float BAngularVelocity(b2Body* b) { return Need(b)->GetAngularVelocity(); }
void BSetAngularVelocity(b2Body* b, float v) { Need(b)->SetAngularVelocity(v); }
// Zero for static and kinematic bodies, so a script that divides by it has to test first.
float BMass(b2Body* b) { return Need(b)->GetMass(); }
float BInertia(b2Body* b) { return Need(b)->GetInertia(); }
float BLinearDamping(b2Body* b) { return Need(b)->GetLinearDamping(); }
void BSetLinearDamping(b2Body* b, float v) { Need(b)->SetLinearDamping(v); }
float BAngularDamping(b2Body* b) { return Need(b)->GetAngularDamping(); }
void BSetAngularDamping(b2Body* b, float v) { Need(b)->SetAngularDamping(v); }
float BGravityScale(b2Body* b) { return Need(b)->GetGravityScale(); }
void BSetGravityScale(b2Body* b, float v) { Need(b)->SetGravityScale(v); }
int32_t BType(b2Body* b) { return Need(b)->GetType(); }
// Changes how the body is simulated, which Box2D forbids while the world is locked.
void BSetType(b2Body* b, int32_t t) {
  NeedUnlocked(Need(b)->GetWorld());
  // The script passes a plain int, and any number could arrive. Valid are 0, 1 and 2; a 3 fails
  // here before the cast makes it an enumeration value that Box2D does not know.
  if (t < b2_staticBody || t > b2_dynamicBody) ScriptFail("invalid body type");
  b->SetType(static_cast<b2BodyType>(t));
}
bool BBullet(b2Body* b) { return Need(b)->IsBullet(); }
void BSetBullet(b2Body* b, bool v) { Need(b)->SetBullet(v); }
bool BSleepingAllowed(b2Body* b) { return Need(b)->IsSleepingAllowed(); }
void BSetSleepingAllowed(b2Body* b, bool v) { Need(b)->SetSleepingAllowed(v); }
bool BAwake(b2Body* b) { return Need(b)->IsAwake(); }
void BSetAwake(b2Body* b, bool v) { Need(b)->SetAwake(v); }
// What scripts call Active is Box2D's enabled flag. A disabled body is neither simulated nor
// collided with, but it stays in the world.
bool BActive(b2Body* b) { return Need(b)->IsEnabled(); }
// Enabling creates the fixtures' entries in the collision tree and disabling removes them, hence
// the lock check that the simpler flags do without.
void BSetActive(b2Body* b, bool v) {
  NeedUnlocked(Need(b)->GetWorld());
  b->SetEnabled(v);
}
bool BFixedRotation(b2Body* b) { return Need(b)->IsFixedRotation(); }
void BSetFixedRotation(b2Body* b, bool v) { Need(b)->SetFixedRotation(v); }
// The head of a linked list, null when the body has no fixtures; a script walks it through Next.
b2Fixture* BFixtureList(b2Body* b) { return Need(b)->GetFixtureList(); }
b2JointEdge* BJointList(b2Body* b) { return Need(b)->GetJointList(); }
b2ContactEdge* BContactList(b2Body* b) { return Need(b)->GetContactList(); }
b2Body* BNext(b2Body* b) { return Need(b)->GetNext(); }
// Gives kNoEntity, narrowed to 32 bits, for a body that a script made.
int32_t BEntityID(b2Body* b) { return static_cast<int32_t>(EntityOfBody(Need(b))); }
b2World* BWorld(b2Body* b) { return Need(b)->GetWorld(); }

// ---- b2JointEdge ---------------------------------------------------------

b2Body* JEOther(b2JointEdge* e) { return Need(e)->other; }
b2Joint* JEJoint(b2JointEdge* e) { return Need(e)->joint; }
// Null at the head of the list, as next is at its tail.
b2JointEdge* JEPrev(b2JointEdge* e) { return Need(e)->prev; }
b2JointEdge* JENext(b2JointEdge* e) { return Need(e)->next; }

// ---- definitions ---------------------------------------------------------

b2Transform TransformInit() { return b2Transform(b2Vec2(0, 0), b2Rot(0)); }
b2FixtureDef FixtureDefInit() { return b2FixtureDef(); }
b2BodyDef BodyDefInit() { return b2BodyDef(); }

// Values travel by address and are never null.
void AabbInit(b2AABB& t) {
  t.lowerBound.Set(0, 0);
  t.upperBound.Set(0, 0);
}
// Stores the corners as given and does not sort them. With lower (2, 0) and upper (1, 0) the width
// is -1, and IsValid reports false.
void AabbInit2(b2AABB& t, const b2Vec2& lower, const b2Vec2& upper) {
  t.lowerBound = lower;
  t.upperBound = upper;
}
bool AabbIsValid(const b2AABB& a) { return a.IsValid(); }
b2Vec2 AabbCenter(const b2AABB& a) { return a.GetCenter(); }
// Half the width and height, not the full size: the box from (0, 0) to (4, 2) has centre (2, 1),
// extents (2, 1) and perimeter 12.
b2Vec2 AabbExtents(const b2AABB& a) { return a.GetExtents(); }
float AabbPerimeter(const b2AABB& a) { return a.GetPerimeter(); }
// Grows t until it also covers a.
void AabbCombine(b2AABB& t, const b2AABB& a) { t.Combine(a); }
// Replaces t by the box around a and b; what t held before plays no part.
void AabbCombine2(b2AABB& t, const b2AABB& a, const b2AABB& b) { t.Combine(a, b); }
// Shared edges count as inside, so a box contains itself.
bool AabbContains(const b2AABB& t, const b2AABB& a) { return t.Contains(a); }

// Fills the receiver in place and also returns it by value, as its record promises a b2JointDef
// result.
JointDefValue JointDefInit(JointDefValue& self) {
  self = JointDefValue{};
  // Set after the reset, which would clear it. CreateJoint reads this mark to tell a plain
  // definition from a mouse joint definition.
  self.made = kMadePlainJointDef;
  return self;
}
// Sets type and mark together, which are the two things CreateJoint asks for, so a script has to
// fill in the bodies and the mouse settings but not the type.
void MouseJointDefInit(MouseJointDefValue& m) {
  m = MouseJointDefValue{};
  m.base.type = e_mouseJoint;
  m.base.made = kMadeMouseJointDef;
}

// ---- b2Joint and b2MouseJoint --------------------------------------------

b2Vec2 JReactionForce(b2Joint* j, float invDt) { return Need(j)->GetReactionForce(invDt); }
// invDt is the inverse of the time step, because Box2D stores impulses: at 60 steps per second a
// script passes 60, and an angular impulse of 0.5 reads as a torque of 30.
float JReactionTorque(b2Joint* j, float invDt) { return Need(j)->GetReactionTorque(invDt); }
// True when both bodies of the joint are enabled; the joint has no such flag of its own.
bool JIsActive(b2Joint* j) { return Need(j)->IsEnabled(); }
bool JCollideConnected(b2Joint* j) { return Need(j)->GetCollideConnected(); }
int32_t JType(b2Joint* j) { return Need(j)->GetType(); }
b2Body* JBodyA(b2Joint* j) { return Need(j)->GetBodyA(); }
b2Body* JBodyB(b2Joint* j) { return Need(j)->GetBodyB(); }
b2Vec2 JAnchorA(b2Joint* j) { return Need(j)->GetAnchorA(); }
b2Vec2 JAnchorB(b2Joint* j) { return Need(j)->GetAnchorB(); }
b2Joint* JNext(b2Joint* j) { return Need(j)->GetNext(); }

// The gate for both Target accessors. GetType belongs to the common joint class and can be read on
// any joint, so a revolute joint, type 1, is turned away before its memory is used as a mouse
// joint.
b2MouseJoint* Mouse(b2MouseJoint* j) {
  // A script may hold any joint as a b2MouseJoint.
  if (Need(j)->GetType() != e_mouseJoint) ScriptFail("not a mouse joint");
  return j;
}
b2Vec2 MJTarget(b2MouseJoint* j) { return Mouse(j)->GetTarget(); }
// A changed target also wakes the body that is being dragged.
void MJSetTarget(b2MouseJoint* j, const b2Vec2& t) { Mouse(j)->SetTarget(t); }

// ---- b2World -------------------------------------------------------------

b2World* WInstance() { return InstanceWorld(); }
// This and the four create and destroy wrappers below hold no checks of their own; the functions
// they call make them.
void WSetContactFilter(b2World* w, TavroWord f) { SetContactFilter(w, f); }
b2Body* WCreateBody(b2World* w, const b2BodyDef& d) { return CreateBody(w, d); }
void WDestroyBody(b2World* w, b2Body* b) { DestroyBody(w, b); }
b2Joint* WCreateJoint(b2World* w, const JointDefValue& d) { return CreateJoint(w, d); }
void WDestroyJoint(b2World* w, b2Joint* j) { DestroyJoint(w, j); }
void WClearForces(b2World* w) { Need(w)->ClearForces(); }
// Box2D draws nothing when the world has no debug drawer set.
void WDebugDraw(b2World* w) { Need(w)->DebugDraw(); }
void WQueryAABB(b2World* w, TavroWord c, const b2AABB& a) { QueryAABB(w, c, a); }
void WRayCast(b2World* w, TavroWord c, const b2Vec2& p1, const b2Vec2& p2) { RayCast(w, c, p1, p2); }
// Shifts the world so that o becomes the new origin: with o at (10, 0), a body at (12, 3) ends up
// at (2, 3). Positions that a script stored earlier are not adjusted.
void WShiftOrigin(b2World* w, const b2Vec2& o) {
  NeedUnlocked(Need(w));
  w->ShiftOrigin(o);
}
// The newest body comes first, and the list holds scene bodies as well as those made by scripts.
b2Body* WBodyList(b2World* w) { return Need(w)->GetBodyList(); }
b2Joint* WJointList(b2World* w) { return Need(w)->GetJointList(); }
b2Contact* WContactList(b2World* w) { return Need(w)->GetContactList(); }
bool WAllowSleeping(b2World* w) { return Need(w)->GetAllowSleeping(); }
void WSetAllowSleeping(b2World* w, bool v) { Need(w)->SetAllowSleeping(v); }
bool WWarmStarting(b2World* w) { return Need(w)->GetWarmStarting(); }
void WSetWarmStarting(b2World* w, bool v) { Need(w)->SetWarmStarting(v); }
bool WContinuous(b2World* w) { return Need(w)->GetContinuousPhysics(); }
void WSetContinuous(b2World* w, bool v) { Need(w)->SetContinuousPhysics(v); }
bool WSubStepping(b2World* w) { return Need(w)->GetSubStepping(); }
void WSetSubStepping(b2World* w, bool v) { Need(w)->SetSubStepping(v); }
// Counts one proxy per shape child and not per body, so a chain shape adds several.
int32_t WProxyCount(b2World* w) { return Need(w)->GetProxyCount(); }
int32_t WBodyCount(b2World* w) { return Need(w)->GetBodyCount(); }
int32_t WJointCount(b2World* w) { return Need(w)->GetJointCount(); }
int32_t WContactCount(b2World* w) { return Need(w)->GetContactCount(); }
int32_t WTreeHeight(b2World* w) { return Need(w)->GetTreeHeight(); }
int32_t WTreeBalance(b2World* w) { return Need(w)->GetTreeBalance(); }
float WTreeQuality(b2World* w) { return Need(w)->GetTreeQuality(); }
b2Vec2 WGravity(b2World* w) { return Need(w)->GetGravity(); }
void WSetGravity(b2World* w, const b2Vec2& g) { Need(w)->SetGravity(g); }
bool WLocked(b2World* w) { return Need(w)->IsLocked(); }
// When on, the forces are cleared after each step. When off they stay and act again, until the
// script calls ClearForces.
bool WAutoClear(b2World* w) { return Need(w)->GetAutoClearForces(); }
void WSetAutoClear(b2World* w, bool v) { Need(w)->SetAutoClearForces(v); }

// ---- b2Fixture -----------------------------------------------------------

int32_t FType(b2Fixture* f) { return Need(f)->GetType(); }
// Marks the fixture's contacts so that the filter is asked again in the next step. A script filter
// that changes its answer needs this, because existing contacts are not re-examined on their own.
void FRefilter(b2Fixture* f) { Need(f)->Refilter(); }
bool FTestPoint(b2Fixture* f, const b2Vec2& p) { return Need(f)->TestPoint(p); }
// Gives the box of one child of the fixture's shape, as the collision tree stores it.
b2AABB FGetAABB(b2Fixture* f, int32_t child) {
  // Box2D indexes its proxies unchecked.
  if (child < 0 || child >= Need(f)->GetShape()->GetChildCount()) RangeCheckFail();
  return f->GetAABB(child);
}
bool FIsSensor(b2Fixture* f) { return Need(f)->IsSensor(); }
void FSetSensor(b2Fixture* f, bool v) { Need(f)->SetSensor(v); }
b2Body* FBody(b2Fixture* f) { return Need(f)->GetBody(); }
b2Fixture* FNext(b2Fixture* f) { return Need(f)->GetNext(); }
float FDensity(b2Fixture* f) { return Need(f)->GetDensity(); }
// Leaves the body's mass alone until ResetMassData is called on the body.
void FSetDensity(b2Fixture* f, float v) { Need(f)->SetDensity(v); }
float FFriction(b2Fixture* f) { return Need(f)->GetFriction(); }
// Contacts that already exist keep their mixed friction; ResetFriction on the contact takes over
// the new value.
void FSetFriction(b2Fixture* f, float v) { Need(f)->SetFriction(v); }
float FRestitution(b2Fixture* f) { return Need(f)->GetRestitution(); }
void FSetRestitution(b2Fixture* f, float v) { Need(f)->SetRestitution(v); }

// ---- b2Contact -----------------------------------------------------------

void CResetFriction(b2Contact* c) { Need(c)->ResetFriction(); }
// Mixes the value again from the two fixtures, dropping one set through CSetRestitution.
void CResetRestitution(b2Contact* c) { Need(c)->ResetRestitution(); }
bool CTouching(b2Contact* c) { return Need(c)->IsTouching(); }
bool CEnabled(b2Contact* c) { return Need(c)->IsEnabled(); }
// Holds for the current step, as Box2D enables the contact again when it next updates it. A script
// that wants to keep a contact off must repeat the call.
void CSetEnabled(b2Contact* c, bool v) { Need(c)->SetEnabled(v); }
b2Contact* CNext(b2Contact* c) { return Need(c)->GetNext(); }
b2Fixture* CFixtureA(b2Contact* c) { return Need(c)->GetFixtureA(); }
// Names the child of fixture A's shape that takes part, and so is a valid index for GetAABB on
// that fixture.
int32_t CChildA(b2Contact* c) { return Need(c)->GetChildIndexA(); }
b2Fixture* CFixtureB(b2Contact* c) { return Need(c)->GetFixtureB(); }
int32_t CChildB(b2Contact* c) { return Need(c)->GetChildIndexB(); }
float CFriction(b2Contact* c) { return Need(c)->GetFriction(); }
// Overrides the mixed value for this contact and stays until it is set or reset; the fixtures keep
// their own friction.
void CSetFriction(b2Contact* c, float v) { Need(c)->SetFriction(v); }
float CRestitution(b2Contact* c) { return Need(c)->GetRestitution(); }
void CSetRestitution(b2Contact* c, float v) { Need(c)->SetRestitution(v); }
float CTangentSpeed(b2Contact* c) { return Need(c)->GetTangentSpeed(); }
void CSetTangentSpeed(b2Contact* c, float v) { Need(c)->SetTangentSpeed(v); }

// b2Filter names no script class, so scripts cannot reach these two.
b2Filter FGetFilter(b2Fixture* f) { return Need(f)->GetFilterData(); }
// Box2D refilters the fixture itself after this, so no call to Refilter has to follow.
void FSetFilter(b2Fixture* f, const b2Filter& filter) { Need(f)->SetFilterData(filter); }

}  // namespace


BasicMembers B2TransformMembers() {
  // Declared before done, whose initialiser fills it. Both are static here and in the member
  // functions below, so the chain runs on the first call and later calls return the same finished
  // records.
  static Members m;
  static const BasicMembers done =
      m.M("Init", E<&TransformInit>(), tc::B2Transform, {}).Field("pos", tc::Vec2, 0).Field("rotation", tc::Float, 8).Done();
  return done;
}

BasicMembers B2FixtureDefMembers() {
  static Members m;
  // This Init takes no parameter and returns a new value, whereas the one of b2AABB fills a value
  // passed in; the entry and the parameter list must follow whichever form the function has.
  static const BasicMembers done = m.M("Init", E<&FixtureDefInit>(), tc::B2FixtureDef, {}).Done();
  return done;
}

BasicMembers B2BodyDefMembers() {
  static Members m;
  static const BasicMembers done = m.M("Init", E<&BodyDefInit>(), tc::B2BodyDef, {}).Done();
  return done;
}

// The parameter lists are written by hand and must match the bound functions in number, order and
// type, with the receiver first. CreateFixture and DestroyFixture bind directly to the checked
// functions of physics_natives.
BasicMembers B2BodyMembers() {
  using namespace tc;
  static Members m;
  // A Member with a single entry is read-only, such as Position or Mass; a second entry makes it
  // writable. Moving a body therefore goes through SetTransform.
  static const BasicMembers done =
      m.Method("CreateFixture", ME<&CreateFixture>(), Void, {{"this", B2Body}, {"def", B2FixtureDef}})
          .Method("DestroyFixture", ME<&DestroyFixture>(), Void, {{"this", B2Body}, {"def", B2Fixture}})
          .Method("SetTransform", ME<&BSetTransform>(), Void, {{"this", B2Body}, {"position", Vec2}, {"angle", Float}})
          .Method("ApplyForce", ME<&BApplyForce>(), Void,
                  {{"this", B2Body}, {"force", Vec2}, {"point", Vec2}, {"wake", Bool}})
          .Method("ApplyForceToCenter", ME<&BApplyForceToCenter>(), Void, {{"this", B2Body}, {"force", Vec2}, {"wake", Bool}})
          .Method("ApplyTorque", ME<&BApplyTorque>(), Void, {{"this", B2Body}, {"torque", Float}, {"wake", Bool}})
          .Method("ApplyLinearImpulse", ME<&BApplyLinearImpulse>(), Void,
                  {{"this", B2Body}, {"impulse", Vec2}, {"point", Vec2}, {"wake", Bool}})
          .Method("ApplyLinearImpulseToCenter", ME<&BApplyLinearImpulseToCenter>(), Void,
                  {{"this", B2Body}, {"impulse", Vec2}, {"wake", Bool}})
          .Method("ApplyAngularImpulse", ME<&BApplyAngularImpulse>(), Void,
                  {{"this", B2Body}, {"impulse", Float}, {"wake", Bool}})
          .Method("ResetMassData", ME<&BResetMassData>(), Void, {{"this", B2Body}})
          .Method("GetWorldPoint", ME<&BWorldPoint>(), Vec2, {{"this", B2Body}, {"localPoint", Vec2}})
          .Method("GetWorldVector", ME<&BWorldVector>(), Vec2, {{"this", B2Body}, {"localVector", Vec2}})
          .Method("GetLocalPoint", ME<&BLocalPoint>(), Vec2, {{"this", B2Body}, {"worldPoint", Vec2}})
          .Method("GetLocalVector", ME<&BLocalVector>(), Vec2, {{"this", B2Body}, {"worldVector", Vec2}})
          .Method("GetLinearVelocityFromWorldPoint", ME<&BVelWorld>(), Vec2, {{"this", B2Body}, {"worldPoint", Vec2}})
          .Method("GetLinearVelocityFromLocalPoint", ME<&BVelLocal>(), Vec2, {{"this", B2Body}, {"localPoint", Vec2}})
          .Member("Transform", ME<&BTransform>(), B2Transform)
          .Member("Position", ME<&BPosition>(), Vec2)
          .Member("Angle", ME<&BAngle>(), Float)
          .Member("WorldCenter", ME<&BWorldCenter>(), Vec2)
          .Member("LocalCenter", ME<&BLocalCenter>(), Vec2)
          .Member("LinearVelocity", ME<&BLinearVelocity>(), Vec2, ME<&BSetLinearVelocity>())
          .Member("AngularVelocity", ME<&BAngularVelocity>(), Float, ME<&BSetAngularVelocity>())
          .Member("Mass", ME<&BMass>(), Float)
          .Member("Inertia", ME<&BInertia>(), Float)
          .Member("LinearDamping", ME<&BLinearDamping>(), Float, ME<&BSetLinearDamping>())
          .Member("AngularDamping", ME<&BAngularDamping>(), Float, ME<&BSetAngularDamping>())
          .Member("GravityScale", ME<&BGravityScale>(), Float, ME<&BSetGravityScale>())
          .Member("Type", ME<&BType>(), B2BodyType, ME<&BSetType>())
          .Member("Bullet", ME<&BBullet>(), Bool, ME<&BSetBullet>())
          .Member("SleepingAllowed", ME<&BSleepingAllowed>(), Bool, ME<&BSetSleepingAllowed>())
          .Member("Awake", ME<&BAwake>(), Bool, ME<&BSetAwake>())
          .Member("Active", ME<&BActive>(), Bool, ME<&BSetActive>())
          .Member("FixedRotation", ME<&BFixedRotation>(), Bool, ME<&BSetFixedRotation>())
          .Member("FixtureList", ME<&BFixtureList>(), B2Fixture)
          .Member("JointList", ME<&BJointList>(), B2JointEdge)
          .Member("ContactList", ME<&BContactList>(), B2ContactEdge)
          .Member("Next", ME<&BNext>(), B2Body)
          .Member("EntityID", ME<&BEntityID>(), Int)
          .Member("World", ME<&BWorld>(), B2World)
          .Done();
  return done;
}

// All four are read-only, as Box2D maintains the links itself and a script that changed them would
// break its lists.
BasicMembers B2JointEdgeMembers() {
  using namespace tc;
  static Members m;
  static const BasicMembers done = m.Member("OtherBody", ME<&JEOther>(), B2Body)
                                       .Member("Joint", ME<&JEJoint>(), B2Joint)
                                       .Member("Prev", ME<&JEPrev>(), B2JointEdge)
                                       .Member("Next", ME<&JENext>(), B2JointEdge)
                                       .Done();
  return done;
}

// Init and Combine appear twice and are told apart by their parameter lists.
BasicMembers B2AABBMembers() {
  using namespace tc;
  static Members m;
  // The fields sit at 0 and 8 because each corner is a b2Vec2 of two 4-byte floats. Scripts reach
  // them in place, without an accessor.
  static const BasicMembers done =
      m.M("Init", E<&AabbInit>(), Void, {{"t", B2AABB}})
          .M("Init", E<&AabbInit2>(), Void, {{"t", B2AABB}, {"lower", Vec2}, {"upper", Vec2}})
          .Method("IsValid", ME<&AabbIsValid>(), Bool, {{"this", B2AABB}})
          .Method("GetCenter", ME<&AabbCenter>(), Vec2, {{"this", B2AABB}})
          .Method("GetExtents", ME<&AabbExtents>(), Vec2, {{"this", B2AABB}})
          .Method("GetPerimeter", ME<&AabbPerimeter>(), Float, {{"this", B2AABB}})
          .Method("Combine", ME<&AabbCombine>(), Void, {{"this", B2AABB}, {"aabb", B2AABB}})
          .Method("Combine", ME<&AabbCombine2>(), Void, {{"this", B2AABB}, {"aabb1", B2AABB}, {"aabb2", B2AABB}})
          .Method("Contains", ME<&AabbContains>(), Bool, {{"this", B2AABB}, {"aabb", B2AABB}})
          .Field("lowerBound", Vec2, 0)
          .Field("upperBound", Vec2, 8)
          .Done();
  return done;
}

// The two reaction values are methods and not properties because they need the inverse time step
// as an argument.
BasicMembers B2JointMembers() {
  using namespace tc;
  static Members m;
  static const BasicMembers done =
      m.Method("GetReactionForce", ME<&JReactionForce>(), Vec2, {{"this", B2Joint}, {"inv_dt", Float}})
          .Method("GetReactionTorque", ME<&JReactionTorque>(), Float, {{"this", B2Joint}, {"inv_dt", Float}})
          .Method("IsActive", ME<&JIsActive>(), Bool, {{"this", B2Joint}})
          .Method("GetCollideConnected", ME<&JCollideConnected>(), Bool, {{"this", B2Joint}})
          .Member("Type", ME<&JType>(), B2JointType)
          .Member("BodyA", ME<&JBodyA>(), B2Body)
          .Member("BodyB", ME<&JBodyB>(), B2Body)
          .Member("AnchorA", ME<&JAnchorA>(), Vec2)
          .Member("AnchorB", ME<&JAnchorB>(), Vec2)
          .Member("Next", ME<&JNext>(), B2Joint)
          .Done();
  return done;
}

// The offsets come from offsetof, so the script fields follow the struct when it changes. The made
// mark is deliberately absent from the list, since CreateJoint relies on it not being a script
// field.
BasicMembers B2JointDefMembers() {
  using namespace tc;
  using D = JointDefValue;
  static Members m;
  static const BasicMembers done = m.Method("Init", ME<&JointDefInit>(), B2JointDef, {{"this", B2JointDef}})
                                       .Field("type", B2JointType, offsetof(D, type))
                                       .Field("userData", UserData, offsetof(D, userData))
                                       .Field("bodyA", B2Body, offsetof(D, bodyA))
                                       .Field("bodyB", B2Body, offsetof(D, bodyB))
                                       .Field("collideConnected", Bool, offsetof(D, collideConnected))
                                       .Done();
  return done;
}

// The first five fields use the offsets of the plain definition, which hold here because that
// definition forms the start of the mouse record; the last four use the mouse record's own.
BasicMembers B2MouseJointDefMembers() {
  using namespace tc;
  using D = JointDefValue;
  using MD = MouseJointDefValue;
  static Members m;
  static const BasicMembers done = m.M("Init", E<&MouseJointDefInit>(), Void, {{"m", B2MouseJointDef}})
                                       .Field("type", B2JointType, offsetof(D, type))
                                       .Field("userData", UserData, offsetof(D, userData))
                                       .Field("bodyA", B2Body, offsetof(D, bodyA))
                                       .Field("bodyB", B2Body, offsetof(D, bodyB))
                                       .Field("collideConnected", Bool, offsetof(D, collideConnected))
                                       .Field("target", Vec2, offsetof(MD, target))
                                       .Field("maxForce", Float, offsetof(MD, maxForce))
                                       .Field("frequencyHz", Float, offsetof(MD, frequencyHz))
                                       .Field("dampingRatio", Float, offsetof(MD, dampingRatio))
                                       .Done();
  return done;
}

// Both directions of Target pass through Mouse, so reading it on another kind of joint fails just
// as writing does.
BasicMembers B2MouseJointMembers() {
  static Members m;
  static const BasicMembers done = m.Member("Target", ME<&MJTarget>(), tc::Vec2, ME<&MJSetTarget>()).Done();
  return done;
}

// The callback parameters carry interface types for the script, while the bound functions receive
// them as bare words and wrap them in an adapter.
BasicMembers B2WorldMembers() {
  using namespace tc;
  static Members m;
  // Instance is the exception in this chain: it has no receiver, so it is added with Get and an E
  // entry where the other properties use Member and ME.
  static const BasicMembers done =
      m.Method("SetContactFilter", ME<&WSetContactFilter>(), Void, {{"this", B2World}, {"filter", B2ContactFilter}})
          .Method("CreateBody", ME<&WCreateBody>(), B2Body, {{"this", B2World}, {"def", B2BodyDef}})
          .Method("DestroyBody", ME<&WDestroyBody>(), Void, {{"this", B2World}, {"body", B2Body}})
          .Method("CreateJoint", ME<&WCreateJoint>(), B2Joint, {{"this", B2World}, {"def", B2JointDef}})
          .Method("DestroyJoint", ME<&WDestroyJoint>(), Void, {{"this", B2World}, {"joint", B2Joint}})
          .Method("ClearForces", ME<&WClearForces>(), Void, {{"this", B2World}})
          .Method("DrawDebugData", ME<&WDebugDraw>(), Void, {{"this", B2World}})
          .Method("QueryAABB", ME<&WQueryAABB>(), Void, {{"this", B2World}, {"callback", B2QueryCallback}, {"aabb", B2AABB}})
          .Method("RayCast", ME<&WRayCast>(), Void,
                  {{"this", B2World}, {"callback", B2RayCastCallback}, {"point1", Vec2}, {"point2", Vec2}})
          .Method("ShiftOrigin", ME<&WShiftOrigin>(), Void, {{"this", B2World}, {"newOrigin", Vec2}})
          .Get("Instance", E<&WInstance>(), B2World, true)
          .Member("BodyList", ME<&WBodyList>(), B2Body)
          .Member("JointList", ME<&WJointList>(), B2Joint)
          .Member("ContactList", ME<&WContactList>(), B2Contact)
          .Member("AllowSleeping", ME<&WAllowSleeping>(), Bool, ME<&WSetAllowSleeping>())
          .Member("WarmStarting", ME<&WWarmStarting>(), Bool, ME<&WSetWarmStarting>())
          .Member("ContinuousPhysics", ME<&WContinuous>(), Bool, ME<&WSetContinuous>())
          .Member("SubStepping", ME<&WSubStepping>(), Bool, ME<&WSetSubStepping>())
          .Member("ProxyCount", ME<&WProxyCount>(), Int)
          .Member("BodyCount", ME<&WBodyCount>(), Int)
          .Member("JointCount", ME<&WJointCount>(), Int)
          .Member("ContactCount", ME<&WContactCount>(), Int)
          .Member("TreeHeight", ME<&WTreeHeight>(), Int)
          .Member("TreeBalance", ME<&WTreeBalance>(), Int)
          .Member("TreeQuality", ME<&WTreeQuality>(), Float)
          .Member("Gravity", ME<&WGravity>(), Vec2, ME<&WSetGravity>())
          .Member("Locked", ME<&WLocked>(), Bool)
          .Member("AutoClearForces", ME<&WAutoClear>(), Bool, ME<&WSetAutoClear>())
          .Done();
  return done;
}

// The bounds and point tests are methods because they take an argument; the values that can be set
// are properties with a second entry.
BasicMembers B2FixtureMembers() {
  using namespace tc;
  static Members m;
  static const BasicMembers done =
      m.Method("GetType", ME<&FType>(), B2ShapeType, {{"this", B2Fixture}})
          .Method("SetFilterData", ME<&FSetFilter>(), Void, {{"this", B2Fixture}, {"filter", B2Filter}})
          .Method("GetFilterData", ME<&FGetFilter>(), B2Filter, {{"this", B2Fixture}})
          .Method("Refilter", ME<&FRefilter>(), Void, {{"this", B2Fixture}})
          .Method("TestPoint", ME<&FTestPoint>(), Bool, {{"this", B2Fixture}, {"p", Vec2}})
          .Method("GetAABB", ME<&FGetAABB>(), B2AABB, {{"this", B2Fixture}, {"childIndex", Int}})
          .Member("IsSensor", ME<&FIsSensor>(), Bool, ME<&FSetSensor>())
          .Member("Body", ME<&FBody>(), B2Body)
          .Member("Next", ME<&FNext>(), B2Fixture)
          .Member("Density", ME<&FDensity>(), Float, ME<&FSetDensity>())
          .Member("Friction", ME<&FFriction>(), Float, ME<&FSetFriction>())
          .Member("Restitution", ME<&FRestitution>(), Float, ME<&FSetRestitution>())
          .Done();
  return done;
}

// Next, the fixtures, the child indices and IsTouching have no setter, as Box2D determines them;
// the mixed values and Enabled can be overridden.
BasicMembers B2ContactMembers() {
  using namespace tc;
  static Members m;
  static const BasicMembers done = m.Method("ResetFriction", ME<&CResetFriction>(), Void, {{"this", B2Contact}})
                                       .Method("ResetRestitution", ME<&CResetRestitution>(), Void, {{"this", B2Contact}})
                                       .Member("IsTouching", ME<&CTouching>(), Bool)
                                       .Member("Enabled", ME<&CEnabled>(), Bool, ME<&CSetEnabled>())
                                       .Member("Next", ME<&CNext>(), B2Contact)
                                       .Member("FixtureA", ME<&CFixtureA>(), B2Fixture)
                                       .Member("ChildIndexA", ME<&CChildA>(), Int)
                                       .Member("FixtureB", ME<&CFixtureB>(), B2Fixture)
                                       .Member("ChildIndexB", ME<&CChildB>(), Int)
                                       .Member("Friction", ME<&CFriction>(), Float, ME<&CSetFriction>())
                                       .Member("Restitution", ME<&CRestitution>(), Float, ME<&CSetRestitution>())
                                       .Member("TangentSpeed", ME<&CTangentSpeed>(), Float, ME<&CSetTangentSpeed>())
                                       .Done();
  return done;
}

namespace {

// The order must be that of the words in Call3: receiver, fixture A, fixture B. A script method
// compiled against this list reads its arguments by position.
const NativeParam kFilterParams[] = {{"this", tc::B2ContactFilter}, {"fixtureA", tc::B2Fixture}, {"fixtureB", tc::B2Fixture}, {}};
// One name per parameter and no end record, so its length must follow the list above.
const char* const kFilterNames[] = {"this", "fixtureA", "fixtureB"};
// Matches Call2: the receiver and one fixture.
const NativeParam kQueryParams[] = {{"this", tc::B2QueryCallback}, {"fixture", tc::B2Fixture}, {}};
const char* const kQueryNames[] = {"this", "fixture"};
// Matches Call5. The two vectors travel as addresses and the fraction as the bits of a float,
// which is what RayCastAdapter passes.
const NativeParam kRayParams[] = {{"this", tc::B2RayCastCallback}, {"fixture", tc::B2Fixture}, {"point", tc::Vec2},
                                  {"normal", tc::Vec2}, {"fraction", tc::Float}, {}};
const char* const kRayNames[] = {"this", "fixture", "point", "normal", "fraction"};

// Leaves native at its default, since the script supplies the operation, and plain at 0, so the
// first parameter counts as the receiver.
NativeMethod Callback(const char* name, int32_t returns, const NativeParam* params, const char* const* names) {
  NativeMethod m;
  m.name = name;
  m.returnType = returns;
  m.params = params;
  m.isVirtual = 1;
  m.paramNames = names;
  return m;
}

}  // namespace

// Adapters call entry 1 of the object's table whatever its name, so ShouldCollide has to stay the
// first operation; another one would have to follow it.
const NativeMethod* B2ContactFilterMethods() {
  // Static, because the class record keeps the address of the array; the empty record ends it.
  static const NativeMethod methods[] = {Callback("ShouldCollide", tc::Bool, kFilterParams, kFilterNames), {}};
  return methods;
}
const NativeMethod* B2QueryCallbackMethods() {
  // The Bool result agrees with QueryAdapter, which reads the lowest bit of the returned word.
  static const NativeMethod methods[] = {Callback("ReportFixture", tc::Bool, kQueryParams, kQueryNames), {}};
  return methods;
}
const NativeMethod* B2RayCastCallbackMethods() {
  // Float here, unlike the query's operation of the same name: RayCastAdapter turns the returned
  // bits back into a fraction. Changing the type would make it read a wrong number.
  static const NativeMethod methods[] = {Callback("ReportFixture", tc::Float, kRayParams, kRayNames), {}};
  return methods;
}
