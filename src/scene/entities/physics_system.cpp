/*
 * Advances one Box2D world in fixed steps cut from uneven frame times, then writes each moving
 * body's blended pose into its scene object. Step counts the steps due, and after each one
 * destroys queued bodies, runs queued tasks and broadcasts the step event, in that order. Contacts
 * come back from Box2D through DispatchContact, which finds the entities in the bodies' user data.
 * Handlers may destroy entities or bodies, so destruction waits while the world is locked or the
 * interpolation walk runs. The debug drawer turns Box2D shapes into lines for a sink.
 */
#include "scene/entities/physics_system.h"

#include <cmath>

#include "objectmodel/kes_object.h"
#include "render/graphics_manager.h"
#include "scene/entities/entity_components.h"
#include "scene/polygon_tools.h"
#include "schema/game_ids.h"

TEntity EntityOfBody(const b2Body* body) {
  // Box2D 2.4.1 offers the user data only through a non-const body.
  const uintptr_t value = const_cast<b2Body*>(body)->GetUserData().pointer;
  // Zero is a valid entity, so "none" is all bits set. Where pointers are 64 bits wide that
  // exceeds kNoEntity and must be mapped back before narrowing.
  return value > kNoEntity ? kNoEntity : static_cast<TEntity>(value);
}

void SetBodyEntity(b2Body* body, TEntity entity) {
  body->GetUserData().pointer = entity == kNoEntity ? UINTPTR_MAX : static_cast<uintptr_t>(entity);
}

EPhysicsSystem::EPhysicsSystem(TEntityWorld* world)
    : world_(world), physicsWorld_(std::make_unique<b2World>(b2Vec2(0.0f, 9.81f))) {
  // Forces applied before a frame act in each of its steps; Step clears them after the loop.
  physicsWorld_->SetAutoClearForces(false);
  physicsWorld_->SetContactListener(this);
}

EPhysicsSystem::~EPhysicsSystem() {
  physicsWorld_->SetContactListener(nullptr);
  physicsWorld_->SetDebugDraw(nullptr);
}

EPhysicsSystem& GetPhysicsSystem() {
  static EPhysicsSystem system(&GetEntityWorld());
  return system;
}

int32_t EPhysicsSystem::CountSteps(float& accumulator, float& alpha) {
  // With 0.05 s carried, two steps are due, 0.01 s stays and alpha is 0.5.
  int32_t n = static_cast<int32_t>(std::floor(accumulator / kPhysicsStep));
  if (n > 0) accumulator -= static_cast<float>(n) * kPhysicsStep;
  // Float rounding can leave the remainder a hair outside [0, step): a
  // quotient rounded up to a whole number leaves it below 0, one rounded
  // down leaves a full step. Either way the step count absorbs it.
  if (accumulator < 0) {
    if (n > 0) {
      --n;
      accumulator += kPhysicsStep;
    }
    if (accumulator < 0) accumulator = 0;
  }
  alpha = accumulator / kPhysicsStep;
  // Adding the step back above may round to exactly one full step, which would make alpha 1; it is
  // counted as a step here instead.
  while (alpha >= 1.0f) {
    ++n;
    accumulator -= kPhysicsStep;
    if (accumulator < 0) accumulator = 0;
    alpha = accumulator / kPhysicsStep;
  }
  return n;
}

void EPhysicsSystem::Step(float seconds) {
  // Negative or non-finite frame times carry nothing.
  if (std::isfinite(seconds) && seconds > 0) accumulator_ += seconds;
  int32_t n = CountSteps(accumulator_, alpha_);
  // CountSteps has already taken the surplus out of the accumulator. At 0.21 s ten steps are due:
  // five run, 0.1 s is lost and 0.01 s is carried.
  if (n > kMaxPhysicsStepsPerFrame) n = kMaxPhysicsStepsPerFrame;
  const int32_t stepEvent = EventTypeId<TPhysicsStepEvent>();
  for (int32_t i = 0; i < n; ++i) {
    for (b2Body* body = physicsWorld_->GetBodyList(); body; body = body->GetNext()) {
      if (body->GetType() == b2_staticBody) continue;
      EPhysicsBody* pose = world_->TryGet<EPhysicsBody>(EntityOfBody(body));
      if (!pose) continue;
      const b2Vec2& p = body->GetPosition();
      // Overwrites the blended pose of the last frame with the body's real one. After the loop,
      // previousX, previousY and previousAngle hold the pose before the last step, where the blend
      // starts.
      pose->x = pose->previousX = p.x;
      pose->y = pose->previousY = p.y;
      pose->angle = pose->previousAngle = body->GetAngle();
    }
    physicsWorld_->Step(kPhysicsStep, 8, 3);
    DestroyPendingBodies();
    RunPendingTasks();
    world_->Broadcast(stepEvent, nullptr);
  }
  physicsWorld_->ClearForces();
  InterpolateTransforms();
}

void EPhysicsSystem::RunWhenUnlocked(std::function<void()> task) {
  // A task run during the interpolation walk may still create bodies at once, as Box2D puts new
  // ones at the head of its list, behind the walk.
  if (!physicsWorld_->IsLocked()) {
    task();
    return;
  }
  pendingTasks_.push_back(std::move(task));
}

void EPhysicsSystem::RunPendingTasks() {
  // A task may queue others; those run in the same pass.
  for (size_t i = 0; i < pendingTasks_.size(); ++i) {
    // Moved out first, because a task that queues another may reallocate the vector.
    std::function<void()> task = std::move(pendingTasks_[i]);
    task();
  }
  pendingTasks_.clear();
}

void EPhysicsSystem::InterpolateTransforms() {
  using namespace schema::id;
  const float a = alpha_;
  // Field-change handlers run inside the loop and may destroy bodies; those
  // wait until the walk is over.
  deferring_ = true;
  for (b2Body* body = physicsWorld_->GetBodyList(); body; body = body->GetNext()) {
    if (body->GetType() == b2_staticBody) continue;
    const TEntity e = EntityOfBody(body);
    EPhysicsBody* pose = world_->TryGet<EPhysicsBody>(e);
    if (!pose) continue;
    const b2Vec2& p = body->GetPosition();
    // At alpha 0.25, going from 1 to 2 gives 1.25, so the shown pose trails the simulated one by
    // up to a step.
    pose->x = p.x * a + pose->previousX * (1.0f - a);
    pose->y = p.y * a + pose->previousY * (1.0f - a);
    pose->angle = pose->previousAngle * (1.0f - a) + body->GetAngle() * a;
    // Copied because handlers run by SetPoint may remove components, after which `pose` may be
    // stale or hold another entity's value.
    const float x = pose->x, y = pose->y, angle = pose->angle;
    TKestraluneObject** object = world_->TryGet<TKestraluneObject*>(e);
    if (!object || !*object) continue;
    TKestraluneObject* target = *object;
    const uint32_t generation = world_->GetGeneration(e);
    // Dividing by 0.02 equals multiplying by 50 pixels per metre: 1.5 m becomes 75. A change to
    // kPhysicsStep would therefore change this scale too.
    target->SetPoint(ObjectOffset, TPoint(TruncateToInt(x / kPhysicsStep), TruncateToInt(y / kPhysicsStep)),
                     kSetNotifyIfChanged);
    if (world_->IsSame(e, generation)) target->SetFloat(ObjectRotation, angle, kSetNotifyIfChanged);
  }
  // Must be cleared first, or DestroyPendingBodies returns at once.
  deferring_ = false;
  DestroyPendingBodies();
}

void EPhysicsSystem::BeginContact(b2Contact* contact) { DispatchContact(contact, EventTypeId<TBeginContactEvent>()); }

void EPhysicsSystem::EndContact(b2Contact* contact) { DispatchContact(contact, EventTypeId<TEndContactEvent>()); }

void EPhysicsSystem::DispatchContact(b2Contact* contact, int32_t eventTypeId) {
  const TEntity a = EntityOfBody(contact->GetFixtureA()->GetBody());
  const TEntity b = EntityOfBody(contact->GetFixtureB()->GetBody());
  const uint32_t generationB = world_->GetGeneration(b);
  if (world_->IsAlive(a)) world_->Dispatch(a, eventTypeId, contact);
  // The first side's receivers may have destroyed the second entity.
  if (world_->IsSame(b, generationB)) world_->Dispatch(b, eventTypeId, contact);
}

void EPhysicsSystem::DestroyBody(b2Body* body) {
  if (!body) return;
  // Cleared before destruction, so the end-contact events it causes reach only the other body's
  // entity. A queued body stays in Box2D's list but matches no pose, so both walks skip it. Pass
  // each body once; the queue keeps duplicates.
  SetBodyEntity(body, kNoEntity);
  if (physicsWorld_->IsLocked() || deferring_) {
    pendingDestroy_.push_back(body);
    return;
  }
  physicsWorld_->DestroyBody(body);
}

void EPhysicsSystem::DestroyPendingBodies() {
  if (physicsWorld_->IsLocked() || deferring_) return;
  // Destroying a body ends its contacts, whose receivers may queue more.
  while (!pendingDestroy_.empty()) {
    b2Body* body = pendingDestroy_.back();
    // Popped before the destruction, whose receivers may change the queue.
    pendingDestroy_.pop_back();
    physicsWorld_->DestroyBody(body);
  }
}

// ---- debug drawing ---------------------------------------------------------------

namespace {

// In metres, added before scaling to pixels.
float debugOffsetX = 0;
float debugOffsetY = 0;

class TGraphicsLineSink final : public TDebugLineSink {
 public:
  void DrawLine(const TPoint& from, const TPoint& to, int32_t colour) override {
    if (GraphicsManager) GraphicsManager->DrawLine(&from, &to, colour, 1.0f);
  }
};

int32_t ColourBytes(const b2Color& c) {
  // Expects components from 0 to 1, as only the low byte is kept. Red 1, green 0.5, blue 0 gives
  // 0x007FFF.
  auto byte = [](float v) { return static_cast<uint32_t>(static_cast<int32_t>(v * 255.0f)) & 0xFFu; };
  return static_cast<int32_t>(byte(c.r) | byte(c.g) << 8 | byte(c.b) << 16);
}

constexpr int32_t kRed = 0x0000FF;

}  // namespace

TDebugLineSink& GraphicsLineSink() {
  static TGraphicsLineSink sink;
  return sink;
}

void SetDebugDrawOffset(float x, float y) {
  debugOffsetX = x;
  debugOffsetY = y;
}

TPoint DebugWorldToScreen(float x, float y) {
  return TPoint(TruncateToInt((debugOffsetX + x) * kPixelsPerMetre), TruncateToInt((debugOffsetY + y) * kPixelsPerMetre));
}

void b2DrawKes::Line(const b2Vec2& a, const b2Vec2& b, int32_t colour) {
  Sink().DrawLine(DebugWorldToScreen(a.x, a.y), DebugWorldToScreen(b.x, b.y), colour);
}

void b2DrawKes::DrawPolygon(const b2Vec2* vertices, int32 vertexCount, const b2Color& color) {
  const int32_t colour = ColourBytes(color);
  // The first line joins the last vertex to vertex 0, closing the outline.
  for (int32 i = 0; i < vertexCount; ++i) Line(vertices[i == 0 ? vertexCount - 1 : i - 1], vertices[i], colour);
}

void b2DrawKes::DrawSolidPolygon(const b2Vec2* vertices, int32 vertexCount, const b2Color& color) {
  DrawPolygon(vertices, vertexCount, color);
}

void b2DrawKes::DrawCircle(const b2Vec2& center, float radius, const b2Color& color) {
  const int32_t colour = ColourBytes(color);
  const float step = b2_pi / 8.0f;
  const float c = std::cos(step), s = std::sin(step);
  b2Vec2 unit(1.0f, 0.0f);
  b2Vec2 previous = center + radius * unit;
  for (int32_t i = 0; i < 16; ++i) {
    // Turns the unit vector by pi/8 each time, so 16 chords close the circle with one sine and
    // cosine.
    unit = b2Vec2(unit.x * c - unit.y * s, unit.x * s + unit.y * c);
    const b2Vec2 rim = center + radius * unit;
    Line(previous, rim, colour);
    previous = rim;
  }
}

void b2DrawKes::DrawSolidCircle(const b2Vec2& center, float radius, const b2Vec2& axis, const b2Color& color) {
  DrawCircle(center, radius, color);
  // The radius along the axis makes the body's rotation visible.
  Line(center, center + radius * axis, ColourBytes(color));
}

void b2DrawKes::DrawSegment(const b2Vec2& p1, const b2Vec2& p2, const b2Color& color) {
  Line(p1, p2, ColourBytes(color));
}

void b2DrawKes::DrawTransform(const b2Transform& xf) {
  const float length = 0.4f;
  // Draws the local x axis, then the y axis, each 0.4 m or about 20 pixels long.
  Line(xf.p, xf.p + length * b2Vec2(xf.q.c, xf.q.s), kRed);
  Line(xf.p, xf.p + length * b2Vec2(-xf.q.s, xf.q.c), kRed);
}

void b2DrawKes::DrawPoint(const b2Vec2&, float, const b2Color&) {}
