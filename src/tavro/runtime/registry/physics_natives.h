#pragma once
// The physics natives: script classes over the Box2D world of the physics
// system, its bodies, fixtures, contacts and joints, the definition values,
// and the adapters that hand script callback objects to Box2D.
#include <cstdint>

#include <box2d/box2d.h>

#include "tavro/compiler/tavro_word.h"
#include "tavro/runtime/registry/basic_natives.h"

BasicMembers B2TransformMembers();
BasicMembers B2FixtureDefMembers();
BasicMembers B2BodyMembers();
BasicMembers B2JointEdgeMembers();
BasicMembers B2BodyDefMembers();
BasicMembers B2AABBMembers();
BasicMembers B2JointMembers();
BasicMembers B2JointDefMembers();
BasicMembers B2MouseJointDefMembers();
BasicMembers B2MouseJointMembers();
BasicMembers B2WorldMembers();
BasicMembers B2FixtureMembers();
BasicMembers B2ContactMembers();

// The callback interfaces' operations (virtual, slot 1 after the leading
// destructor).
const NativeMethod* B2ContactFilterMethods();
const NativeMethod* B2QueryCallbackMethods();
const NativeMethod* B2RayCastCallbackMethods();

namespace physics_natives {

// The joint definitions that scripts fill. Pointers are words here, so the
// layout is ours; CreateJoint converts to Box2D's structures. `made` tells
// which Init filled the value, so a plain definition whose type a script
// changed is never read as a larger one.
struct JointDefValue {
  int32_t type = e_unknownJoint;
  int32_t made = 0;
  TavroWord userData = 0;
  b2Body* bodyA = nullptr;
  b2Body* bodyB = nullptr;
  uint32_t collideConnected = 0;
};
struct MouseJointDefValue {
  JointDefValue base;
  b2Vec2 target{0, 0};
  float maxForce = 0;
  float frequencyHz = 5;
  float dampingRatio = 0.7f;
};
constexpr int32_t kMadePlainJointDef = 1;
constexpr int32_t kMadeMouseJointDef = 2;

// Box2D's structures, kept as they are.
static_assert(sizeof(b2Transform) == 16 && sizeof(b2AABB) == 16);

// The world scripts see: the physics system's, null without one.
b2World* InstanceWorld();

// Natives used directly by the tests and the benchmark.
b2Body* CreateBody(b2World* world, const b2BodyDef& def);
void DestroyBody(b2World* world, b2Body* body);
b2Joint* CreateJoint(b2World* world, const JointDefValue& def);
void QueryAABB(b2World* world, TavroWord callback, const b2AABB& box);
void RayCast(b2World* world, TavroWord callback, const b2Vec2& p1, const b2Vec2& p2);
void SetContactFilter(b2World* world, TavroWord filter);
void CreateFixture(b2Body* body, const b2FixtureDef& def);
void DestroyFixture(b2Body* body, b2Fixture* fixture);

// Drops the contact filter that scripts set and restores Box2D's default;
// unloading the scripts calls it.
void ReleaseScriptContactFilter();

}  // namespace physics_natives
