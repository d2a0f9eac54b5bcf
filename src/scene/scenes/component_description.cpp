/*
 * Reads component descriptions written as JSON and turns the physics ones into Box2D bodies.
 * TComponentData parses the text once and answers typed lookups, with a default for a missing key
 * or one of the wrong type. ReadBodySettings and ReadFixtureSettings turn those answers into plain
 * settings in metres and turn down numbers that are out of range. RealizePhysicsRequest takes such
 * settings and creates the body at once or, while the physics world is locked, leaves it to a
 * callback that runs after the unlock.
 */
#include "scene/scenes/component_description.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <box2d/box2d.h>

#include "foundation/log.h"
#include "foundation/text/json_document.h"
#include "scene/entities/entity_components.h"
#include "scene/entities/physics_system.h"
#include "scene/polygon_tools.h"

namespace {

// 50 pixels make one metre.
constexpr double kPixelsToMetres = 0.02;

// Casting a double outside the int32 range is undefined, so the ends are tested first. NaN, the
// one value unequal to itself, gives 0.
int32_t ClampToInt(double v) {
  if (!(v == v)) return 0;
  if (v >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  if (v <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

// The order matters: small integers also pass IsInt64, so IsInt must come first, and what reaches
// the later tests lies beyond int32 and is held at its end. A real such as 2.5 is none of these
// and gives 0.
int32_t IntegerOf(const rapidjson::Value& v) {
  if (v.IsInt()) return v.GetInt();
  if (v.IsInt64()) return v.GetInt64() < 0 ? std::numeric_limits<int32_t>::min() : std::numeric_limits<int32_t>::max();
  if (v.IsUint64()) return std::numeric_limits<int32_t>::max();
  return 0;
}

// Null for a value that is no object, so lookups can be chained. The test for the key comes first
// because operator[] must not be used on a missing one.
const rapidjson::Value* FindMember(const rapidjson::Value& object, const char* key) {
  // HasMember keeps rapidjson's iterator comparisons inside its own header.
  if (!object.IsObject() || !object.HasMember(key)) return nullptr;
  return &object[key];
}

}  // namespace

struct TComponentData::TDocument {
  TJsonDocument json;
  // Set only when the text parsed and its root is an object; the readers test it before they touch
  // the tree.
  bool usable = false;
};

TComponentData::TComponentData(const std::string& text) : document_(std::make_unique<TDocument>()) {
  std::string quoted = text;
  // Descriptions may use apostrophes as quotes, which JSON does not accept: {'st':true} becomes
  // {"st":true}.
  std::replace(quoted.begin(), quoted.end(), '\'', '"');
  // Iterative parsing keeps deep nesting off the machine stack; the pool
  // allocator frees the tree without walking it.
  document_->json.Parse<rapidjson::kParseIterativeFlag>(quoted.data(), quoted.size());
  document_->usable = !document_->json.HasParseError() && document_->json.IsObject();
}

// Defaulted here, where TDocument is complete, because deleting it needs the full type.
TComponentData::~TComponentData() = default;

bool TComponentData::IsEmpty() const { return !document_->usable || document_->json.MemberCount() == 0; }

bool TComponentData::Has(const char* key) const {
  return document_->usable && FindMember(document_->json, key) != nullptr;
}

// A missing key and a stored 0 look the same; Has tells them apart.
double TComponentData::Number(const char* key) const {
  if (!document_->usable) return 0;
  const rapidjson::Value* v = FindMember(document_->json, key);
  return v && v->IsNumber() ? v->GetDouble() : 0;
}

int32_t TComponentData::Integer(const char* key) const {
  if (!document_->usable) return 0;
  const rapidjson::Value* v = FindMember(document_->json, key);
  return v ? IntegerOf(*v) : 0;
}

bool TComponentData::Bool(const char* key) const {
  if (!document_->usable) return false;
  const rapidjson::Value* v = FindMember(document_->json, key);
  // Only the JSON literal true counts; 1 or "true" read as false.
  return v && v->IsTrue();
}

std::string TComponentData::String(const char* key) const {
  if (!document_->usable) return std::string();
  const rapidjson::Value* v = FindMember(document_->json, key);
  return v && v->IsString() ? std::string(v->GetString(), v->GetStringLength()) : std::string();
}

TPoint TComponentData::Point(const char* key) const {
  if (!document_->usable) return TPoint(0, 0);
  const rapidjson::Value* v = FindMember(document_->json, key);
  if (!v) return TPoint(0, 0);
  const rapidjson::Value* y = FindMember(*v, "y");
  const rapidjson::Value* x = FindMember(*v, "x");
  // Reals are accepted here and truncated, 3.7 to 3, whereas Box reads its members through
  // IntegerOf and takes a real as 0.
  return TPoint(x && x->IsNumber() ? ClampToInt(x->GetDouble()) : 0, y && y->IsNumber() ? ClampToInt(y->GetDouble()) : 0);
}

TRect TComponentData::Box(const char* key) const {
  if (!document_->usable) return TRect(0, 0, 0, 0);
  const rapidjson::Value* v = FindMember(document_->json, key);
  if (!v) return TRect(0, 0, 0, 0);
  auto read = [&](const char* name) {
    const rapidjson::Value* m = FindMember(*v, name);
    return m ? IntegerOf(*m) : 0;
  };
  return TRect(read("x"), read("y"), read("w"), read("h"));
}

std::vector<int32_t> TComponentData::Integers(const char* key) const {
  std::vector<int32_t> out;
  if (!document_->usable) return out;
  const rapidjson::Value* v = FindMember(document_->json, key);
  if (!v || !v->IsArray()) return out;
  out.reserve(v->Size());
  // An entry that is no integer becomes 0 instead of being dropped, so the later ones keep their
  // places in the coordinate pairs.
  for (const rapidjson::Value& entry : v->GetArray()) out.push_back(IntegerOf(entry));
  return out;
}

// On failure `out` is left untouched, so a default set by the caller survives.
bool TComponentData::NestedNumber(const char* object, const char* key, double& out) const {
  if (!document_->usable) return false;
  const rapidjson::Value* v = FindMember(document_->json, object);
  const rapidjson::Value* m = v ? FindMember(*v, key) : nullptr;
  if (!m || !m->IsNumber()) return false;
  out = m->GetDouble();
  return true;
}

int32_t TComponentData::LinkIndex(const char* key, int32_t count) const {
  if (!document_->usable) return -1;
  const rapidjson::Value* v = FindMember(document_->json, key);
  if (!v || !v->IsInt()) return -1;
  const int32_t index = v->GetInt();
  // With a count of 3, 0 to 2 pass and 3 gives -1.
  return index >= 0 && index < count ? index : -1;
}

// ---- physics ---------------------------------------------------------------------

namespace {

bool Usable(double v) { return std::isfinite(v) && std::fabs(v) <= kMaxPhysicsMagnitude; }

// Leaves `out` unchanged when the value is turned down.
bool ToFloat(double v, float& out) {
  if (!Usable(v)) return false;
  out = static_cast<float>(v);
  return true;
}

// The first bad number names the reason. The result is taken from `why`, which must therefore be
// empty on entry.
bool ReadFixtureKeys(const TComponentData& data, TFixtureSettings& f, std::string& why) {
  f.sensor = data.Bool("s");
  if (!ToFloat(data.Number("fr"), f.friction)) why = "friction";
  else if (!ToFloat(data.Number("r"), f.restitution)) why = "restitution";
  else if (!ToFloat(data.Number("d"), f.density)) why = "density";
  else if (f.density < 0) why = "negative density";
  return why.empty();
}

// Mass and inertia must come out finite, or the solver turns them into NaN.
bool MassIsFinite(const b2Shape& shape, float density) {
  b2MassData mass;
  shape.ComputeMass(&mass, density);
  return std::isfinite(mass.mass) && std::isfinite(mass.I) && std::isfinite(mass.center.x) &&
         std::isfinite(mass.center.y);
}

}  // namespace

bool ReadBodySettings(const TComponentData& data, const TPoint& position, double rotation, TBodySettings& out,
                      std::string& why) {
  out.isStatic = data.Bool("st");
  // In a body description this key is a flag; ReadFixtureKeys reads the same key as friction.
  out.fixedRotation = data.Bool("fr");
  // Checked in this order, so `why` names the first bad number and the targets before it are
  // already written. Negative damping is raised to 0, while the gravity scale may be negative. The
  // rotation passes through unscaled to Box2D, which takes radians.
  const struct {
    double value;
    float* target;
    const char* name;
  } numbers[] = {
      {position.x * kPixelsToMetres, &out.x, "position"},
      {position.y * kPixelsToMetres, &out.y, "position"},
      {rotation, &out.angle, "rotation"},
      {std::max(0.0, data.Number("ld")), &out.linearDamping, "linear damping"},
      {std::max(0.0, data.Number("ad")), &out.angularDamping, "angular damping"},
      {data.Number("gs"), &out.gravityScale, "gravity scale"},
  };
  for (const auto& n : numbers) {
    if (!ToFloat(n.value, *n.target)) {
      why = n.name;
      return false;
    }
  }
  return true;
}

// Appends one fixture for a box or circle and one for each usable edge of a chain. What cannot be
// used adds a reason to `skipped` instead, and other types add neither once the common keys are
// read.
void ReadFixtureSettings(int32_t type, const TComponentData& data, std::vector<TFixtureSettings>& out,
                         std::vector<std::string>& skipped) {
  TFixtureSettings f;
  std::string why;
  if (!ReadFixtureKeys(data, f, why)) {
    skipped.push_back(why);
    return;
  }
  switch (type) {
    case kBoxShapeComponent: {
      const TRect box = data.Box("b");
      // Integer halves towards 0, as the description means them.
      const int64_t halfW = box.width / 2, halfH = box.height / 2;
      f.shape = TFixtureShape::Box;
      // A width of 1 halves to 0, so it is skipped like an empty or negative one.
      if (halfW <= 0 || halfH <= 0) {
        skipped.push_back("box without area");
        return;
      }
      // Half extents go to a and b, the centre to c and d. With x 10 and width 100, a is 50 * 0.02
      // = 1 and c is 60 * 0.02 = 1.2. The sums are made in 64 bits, as x plus half the width can
      // pass the int32 range.
      if (!ToFloat(static_cast<double>(halfW) * kPixelsToMetres, f.a) ||
          !ToFloat(static_cast<double>(halfH) * kPixelsToMetres, f.b) ||
          !ToFloat(static_cast<double>(int64_t(box.x) + halfW) * kPixelsToMetres, f.c) ||
          !ToFloat(static_cast<double>(int64_t(box.y) + halfH) * kPixelsToMetres, f.d)) {
        skipped.push_back("box size");
        return;
      }
      out.push_back(f);
      return;
    }
    case kCircleShapeComponent: {
      const TPoint p = data.Point("p");
      f.shape = TFixtureShape::Circle;
      if (!ToFloat(data.Number("rd") * kPixelsToMetres, f.a) || !ToFloat(p.x * kPixelsToMetres, f.c) ||
          !ToFloat(p.y * kPixelsToMetres, f.d)) {
        skipped.push_back("circle size");
        return;
      }
      // Tested after the narrowing, so a radius that rounds to 0 as a float is caught too.
      if (!(f.a > 0)) {
        skipped.push_back("circle without area");
        return;
      }
      out.push_back(f);
      return;
    }
    case kEdgeChainComponent: {
      const std::vector<int32_t> p = data.Integers("p");
      f.shape = TFixtureShape::Edge;
      // A trailing odd number is no point.
      const size_t points = p.size() / 2;
      // Six numbers are 3 points and make 2 edges. Written as i + 1 < points because points - 1
      // would wrap around for an empty list.
      for (size_t i = 0; i + 1 < points; ++i) {
        TFixtureSettings edge = f;
        edge.a = static_cast<float>(p[2 * i] * kPixelsToMetres);
        edge.b = static_cast<float>(p[2 * i + 1] * kPixelsToMetres);
        edge.c = static_cast<float>(p[2 * i + 2] * kPixelsToMetres);
        edge.d = static_cast<float>(p[2 * i + 3] * kPixelsToMetres);
        // Compared as Box2D will see them: far out, neighbouring pixels
        // round to one float.
        if (edge.a == edge.c && edge.b == edge.d) {
          skipped.push_back("edge of equal points");
          // Only this edge is dropped; the next one starts from the same place, so the chain keeps
          // its form.
          continue;
        }
        out.push_back(edge);
      }
      return;
    }
    default:
      return;
  }
}

namespace {

// Needs an unlocked physics world and a live entity without a body; RealizePhysicsRequest checks
// this on both of its paths.
void CreateNow(TEntity entity, const TPhysicsRequest& request) {
  TEntityWorld& world = GetEntityWorld();
  b2BodyDef def;
  def.type = request.body.isStatic ? b2_staticBody : b2_dynamicBody;
  def.position.Set(request.body.x, request.body.y);
  def.angle = request.body.angle;
  def.linearDamping = request.body.linearDamping;
  def.angularDamping = request.body.angularDamping;
  def.gravityScale = request.body.gravityScale;
  def.fixedRotation = request.body.fixedRotation;
  def.allowSleep = true;
  def.awake = true;
  def.enabled = true;
  b2Body* body = GetPhysicsSystem().GetWorld()->CreateBody(&def);
  if (!body) return;
  SetBodyEntity(body, entity);
  for (const TFixtureSettings& f : request.fixtures) {
    // Declared outside the switch so that `shape` still points to a live object at CreateFixture,
    // which makes its own copy.
    b2PolygonShape box;
    b2CircleShape circle;
    b2EdgeShape edge;
    b2Shape* shape = nullptr;
    switch (f.shape) {
      case TFixtureShape::Box:
        // SetAsBox takes half extents, which is what ReadFixtureSettings stores in a and b.
        box.SetAsBox(f.a, f.b, b2Vec2(f.c, f.d), 0.0f);
        shape = &box;
        break;
      case TFixtureShape::Circle:
        circle.m_radius = f.a;
        circle.m_p.Set(f.c, f.d);
        shape = &circle;
        break;
      case TFixtureShape::Edge:
        edge.SetTwoSided(b2Vec2(f.a, f.b), b2Vec2(f.c, f.d));
        shape = &edge;
        break;
    }
    if (!MassIsFinite(*shape, f.density)) {
      KES_LOG(kLogWarning, "Physics shape of entity %d skipped: its mass is out of range", int32_t(entity));
      // The body and its other fixtures are kept.
      continue;
    }
    b2FixtureDef fixture;
    fixture.shape = shape;
    fixture.isSensor = f.sensor;
    fixture.friction = f.friction;
    fixture.restitution = f.restitution;
    fixture.density = f.density;
    body->CreateFixture(&fixture);
  }
  // The sum of several fixtures can still overflow.
  if (!std::isfinite(body->GetMass()) || !std::isfinite(body->GetInertia()) ||
      !std::isfinite(body->GetLocalCenter().x) || !std::isfinite(body->GetLocalCenter().y)) {
    KES_LOG(kLogWarning, "Physics body of entity %d skipped: its mass is out of range", int32_t(entity));
    // Takes the fixtures along. The entity has no EPhysicsBody yet, so nothing is left pointing to
    // the destroyed body.
    GetPhysicsSystem().GetWorld()->DestroyBody(body);
    return;
  }
  world.Emplace<EPhysicsBody>(entity, EPhysicsBody{body, 0, 0, 0, 0, 0, 0});
}

}  // namespace

// True only when this call itself created the body. A postponed request returns false, as does one
// for an entity that already has a body.
bool RealizePhysicsRequest(TEntity entity, const TPhysicsRequest& request) {
  if (!request.hasBody || !GetEntityWorld().IsAlive(entity)) return false;
  EPhysicsSystem& physics = GetPhysicsSystem();
  if (!physics.GetWorld()->IsLocked()) {
    if (GetEntityWorld().Has<EPhysicsBody>(entity)) return false;
    CreateNow(entity, request);
    return GetEntityWorld().Has<EPhysicsBody>(entity);
  }
  const uint32_t generation = GetEntityWorld().GetGeneration(entity);
  // Entity, generation and request are captured by value, since the callback can run after the
  // caller's request is gone.
  physics.RunWhenUnlocked([entity, generation, request] {
    TEntityWorld& world = GetEntityWorld();
    // Checked again because the entity may have died, or gained a body from an earlier postponed
    // request, in the meantime.
    if (world.IsSame(entity, generation) && !world.Has<EPhysicsBody>(entity)) CreateNow(entity, request);
  });
  return false;
}
