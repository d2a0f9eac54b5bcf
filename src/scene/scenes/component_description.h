#pragma once
// The object component description: the small JSON text of a `Components`
// object (`ComponentData`, single quotes allowed) read by key, and the
// physics bodies and fixtures it describes.
//
// Descriptions come from game data and savegames, so everything handed to
// Box2D is checked first: integers beyond int range are clamped, and a body
// or fixture with a non-finite or absurdly large number, a box or circle
// without area, an edge of equal points or a negative density is skipped
// with a warning (Box2D's own checks are compiled out).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/values/geometry.h"
#include "scene/entities/entity_world.h"

class b2Body;

enum TComponentType : int32_t {
  kTransformComponent = 0,
  kTextComponent = 1,
  kParticlesComponent = 2,
  kBodyComponent = 3,
  kShaderComponent = 7,
  kBehaviourComponent = 8,
  kMovieComponent = 9,
  kBoxShapeComponent = 100,
  kCircleShapeComponent = 101,
  kEdgeChainComponent = 102,
};

// One parsed description. Text that does not parse, is empty, has trailing
// characters or is no object reads as the empty object.
class TComponentData {
 public:
  explicit TComponentData(const std::string& text);
  ~TComponentData();
  TComponentData(const TComponentData&) = delete;
  TComponentData& operator=(const TComponentData&) = delete;

  bool IsEmpty() const;
  // A missing key or a value of another kind reads as 0, false, "" or
  // (0, 0).
  double Number(const char* key) const;
  // A JSON integer, clamped to int range; fractions read as 0.
  int32_t Integer(const char* key) const;
  bool Bool(const char* key) const;
  std::string String(const char* key) const;
  // "x" and "y", any number kind, truncated to int (clamped).
  TPoint Point(const char* key) const;
  bool Has(const char* key) const;
  // The integers "x", "y", "w", "h" of an object member.
  TRect Box(const char* key) const;
  // The integer entries of an array member; other entries read as 0.
  std::vector<int32_t> Integers(const char* key) const;
  // A member of the object member `object` that is a number.
  bool NestedNumber(const char* object, const char* key, double& out) const;
  // An integer index into a list of `count` entries; -1 outside.
  int32_t LinkIndex(const char* key, int32_t count) const;

 private:
  struct TDocument;
  std::unique_ptr<TDocument> document_;
};

// ---- physics ---------------------------------------------------------------------

struct TBodySettings {
  bool isStatic = false;
  bool fixedRotation = false;
  float x = 0;  // metres
  float y = 0;
  float angle = 0;
  float linearDamping = 0;
  float angularDamping = 0;
  float gravityScale = 0;
};

enum class TFixtureShape { Box, Circle, Edge };

struct TFixtureSettings {
  TFixtureShape shape = TFixtureShape::Box;
  // Box: half sizes and centre; circle: radius and centre; edge: the two
  // ends. Metres.
  float a = 0, b = 0, c = 0, d = 0;
  bool sensor = false;
  float friction = 0;
  float restitution = 0;
  float density = 0;
};

// Everything one object's description asks of the physics world.
struct TPhysicsRequest {
  bool hasBody = false;
  TBodySettings body;
  std::vector<TFixtureSettings> fixtures;
};

// The largest magnitude a number may have in metres, radians or factors.
constexpr double kMaxPhysicsMagnitude = 1.0e9;

// The body of a type-3 description at the remembered transform (pixels and
// radians); false when a number is unusable (`why` says which).
bool ReadBodySettings(const TComponentData& data, const TPoint& position, double rotation, TBodySettings& out,
                      std::string& why);
// The fixtures of a shape description (types 100 to 102), appended to
// `out`; each unusable one is skipped and named in `skipped`.
void ReadFixtureSettings(int32_t type, const TComponentData& data, std::vector<TFixtureSettings>& out,
                         std::vector<std::string>& skipped);

// Makes the body and its fixtures in the physics world and adds
// `EPhysicsBody` to the entity. While the world steps (a contact handler
// making an object) this happens after the step, when the entity is still
// the same and has no body yet. False when nothing was made now.
bool RealizePhysicsRequest(TEntity entity, const TPhysicsRequest& request);
