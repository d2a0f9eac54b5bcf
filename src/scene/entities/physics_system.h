#pragma once
// The one Box2D world of scene objects' rigid bodies: fixed 0.02 s steps from
// the frame update, the bodies' poses interpolated between steps and written
// into their objects' `ObjectOffset` and `ObjectRotation`, contacts and steps
// forwarded to the entities' receivers as events, and a debug drawer that
// draws the bodies' shapes as lines. One metre is 50 pixels; y points down.
//
// Each body's user data (`b2BodyUserData::pointer`) is its entity, all bits
// set for none.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <box2d/box2d.h>

#include "foundation/values/geometry.h"
#include "scene/entities/entity_world.h"

constexpr float kPhysicsStep = 0.02f;
constexpr float kPixelsPerMetre = 50.0f;
constexpr int32_t kMaxPhysicsStepsPerFrame = 5;

TEntity EntityOfBody(const b2Body* body);
void SetBodyEntity(b2Body* body, TEntity entity);

class EPhysicsSystem : public b2ContactListener {
 public:
  explicit EPhysicsSystem(TEntityWorld* world);
  ~EPhysicsSystem() override;
  EPhysicsSystem(const EPhysicsSystem&) = delete;
  EPhysicsSystem& operator=(const EPhysicsSystem&) = delete;

  // Runs the fixed steps that `seconds` and the carried time allow (at most
  // five; the time of surplus steps is dropped), clears the forces and
  // interpolates the poses.
  void Step(float seconds);
  void InterpolateTransforms();
  // The number of fixed steps that Step(seconds) runs and the remainder it
  // keeps, from the carried `accumulator`. 0 <= alpha < 1 afterwards.
  static int32_t CountSteps(float& accumulator, float& alpha);

  void BeginContact(b2Contact* contact) override;
  void EndContact(b2Contact* contact) override;
  void PreSolve(b2Contact*, const b2Manifold*) override {}
  void PostSolve(b2Contact*, const b2ContactImpulse*) override {}

  b2World* GetWorld() const { return physicsWorld_.get(); }
  float GetAccumulator() const { return accumulator_; }
  float GetAlpha() const { return alpha_; }
  void Reset() {
    accumulator_ = 0;
    alpha_ = 0;
  }

  // The body leaves its entity at once; while the world steps it is
  // destroyed after the step (Box2D keeps bodies destroyed while locked).
  void DestroyBody(b2Body* body);
  size_t PendingDestroyCount() const { return pendingDestroy_.size(); }
  // Runs the task now, or after the current world step when the world is
  // locked (Box2D makes no bodies then).
  void RunWhenUnlocked(std::function<void()> task);
  size_t PendingTaskCount() const { return pendingTasks_.size(); }

 private:
  void DispatchContact(b2Contact* contact, int32_t eventTypeId);
  void DestroyPendingBodies();
  void RunPendingTasks();

  TEntityWorld* world_;
  std::unique_ptr<b2World> physicsWorld_;
  float accumulator_ = 0;
  float alpha_ = 0;
  std::vector<b2Body*> pendingDestroy_;
  std::vector<std::function<void()>> pendingTasks_;
  bool deferring_ = false;
};

// The one physics system, over GetEntityWorld().
EPhysicsSystem& GetPhysicsSystem();

// Where the debug drawer's lines go; colours are 0x00BBGGRR.
class TDebugLineSink {
 public:
  virtual ~TDebugLineSink() = default;
  virtual void DrawLine(const TPoint& from, const TPoint& to, int32_t colour) = 0;
};

// Lines through TGraphicsManager::DrawLine at alpha 1.
TDebugLineSink& GraphicsLineSink();

class b2DrawKes : public b2Draw {
 public:
  // Null sends the lines to the graphics manager.
  explicit b2DrawKes(TDebugLineSink* sink = nullptr) : sink_(sink) {}

  void DrawPolygon(const b2Vec2* vertices, int32 vertexCount, const b2Color& color) override;
  void DrawSolidPolygon(const b2Vec2* vertices, int32 vertexCount, const b2Color& color) override;
  void DrawCircle(const b2Vec2& center, float radius, const b2Color& color) override;
  void DrawSolidCircle(const b2Vec2& center, float radius, const b2Vec2& axis, const b2Color& color) override;
  void DrawSegment(const b2Vec2& p1, const b2Vec2& p2, const b2Color& color) override;
  void DrawTransform(const b2Transform& xf) override;
  void DrawPoint(const b2Vec2& p, float size, const b2Color& color) override;

 private:
  void Line(const b2Vec2& a, const b2Vec2& b, int32_t colour);
  TDebugLineSink& Sink() { return sink_ ? *sink_ : GraphicsLineSink(); }
  TDebugLineSink* sink_;
};

// Shapes, joints, bounding boxes and centres of mass.
constexpr uint32_t kPhysicsDebugFlags = 23;

void SetDebugDrawOffset(float x, float y);
// ((offset x + x) * 50, (offset y + y) * 50), each truncated.
TPoint DebugWorldToScreen(float x, float y);
