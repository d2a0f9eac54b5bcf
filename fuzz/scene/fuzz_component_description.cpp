// Object component descriptions from arbitrary bytes: the first byte picks
// the types of up to three components, the rest split at 0x01 bytes gives
// their descriptions. The object stands on a static floor; its world then
// steps ten times. A non-finite body pose traps.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <box2d/box2d.h>

#include "foundation/log.h"
#include "scene/entities/entity_components.h"
#include "scene/entities/entity_systems.h"
#include "scene/entities/physics_system.h"
#include "scene/scenes/component_description.h"
#include "scene/scenes/scene_object.h"
#include "schema/game_ids.h"
#include "schema/schema_data.h"
#include "schema/support/game_db.h"

using namespace schema::id;

namespace {

// Builds two objects from component descriptions and checks that their physics stays finite. The
// entry point splits the input into type and text pairs, MakeObject turns such pairs into database
// objects, and a TObject brings each one into the shared physics world. CheckFinite runs after
// each step and looks at every body there. Database, entity world and physics system last for the
// whole process, so each input starts with a physics reset and ends by deleting what the list made
// has collected.
constexpr int32_t kTypes[] = {kBodyComponent,        kTransformComponent, kBoxShapeComponent,
                              kCircleShapeComponent, kEdgeChainComponent, kBodyComponent,
                              kBoxShapeComponent,    kTransformComponent};

// Everything made for one input, deleted after it so the database stays small.
std::vector<TKesObjRef> made;

gametest::TGameDb& Database() {
  static gametest::TGameDb db;
  return db;
}

// Everything created is put into made right away, so the caller need not track it. Components keep
// the order of specs, so that order is part of what the input decides.
TKesObjRef MakeObject(gametest::TGameDb& db, const std::vector<std::pair<int32_t, std::string>>& specs) {
  TKesObjRef object = db.Make(schema::table::Objects, u"Fuzzed");
  made.push_back(object);
  object.SetInt(ObjectScrollFactorX, 100, kSetSilent);
  object.SetInt(ObjectScrollFactorY, 100, kSetSilent);
  TKesObjRefList components;
  for (const auto& [type, text] : specs) {
    TKesObjRef component = db.Make(schema::table::Components, u"c");
    made.push_back(component);
    component.SetInt(ComponentType, type, kSetSilent);
    component.SetStr(ComponentData, TString::ConstructFromUtf8(text), kSetSilent);
    components.PushBack(component, false);
  }
  object.SetLinks(ObjectComponents, components, false);
  return object;
}

// Looks at the pose twice: in Box2D's own body and in the copy kept on the entity, where a bad
// conversion could show up alone. A body whose entity has no such copy passes on the first test.
void CheckFinite() {
  for (b2Body* body = GetPhysicsSystem().GetWorld()->GetBodyList(); body; body = body->GetNext()) {
    const b2Vec2& p = body->GetPosition();
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(body->GetAngle())) __builtin_trap();
    const EPhysicsBody* pose = GetEntityWorld().TryGet<EPhysicsBody>(EntityOfBody(body));
    if (pose && (!std::isfinite(pose->x) || !std::isfinite(pose->y) || !std::isfinite(pose->angle))) __builtin_trap();
  }
}

}  // namespace

// libFuzzer calls this once before the first input, so the entity world is set up before any
// object is made.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SetLogLevel(kLogError);
  SetupEntityWorld();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t pick = data[0];
  // Starts with one empty text, so an input of a single byte still makes one component with an
  // empty description.
  std::vector<std::string> texts(1);
  // The third separator opens a fourth text, which ends the loop; the resize below drops it again.
  for (size_t i = 1; i < size && texts.size() <= 3; ++i) {
    if (data[i] == 0x01) {
      texts.emplace_back();
      continue;
    }
    texts.back().push_back(static_cast<char>(data[i]));
  }
  if (texts.size() > 3) texts.resize(3);
  std::vector<std::pair<int32_t, std::string>> specs;
  // Three bits of the first byte choose each type. 0x2A gives 2, 5 and 0: a box shape and two
  // bodies. Only two bits are left for the third component, so it can be just one of the first
  // four types.
  for (size_t i = 0; i < texts.size(); ++i) specs.emplace_back(kTypes[(pick >> (3 * i)) & 7], texts[i]);

  gametest::TGameDb& db = Database();
  GetPhysicsSystem().Reset();
  {
    // The floor spans x from -500 to 500 and y from 100 to 120. Both objects live in this block so
    // that they are destroyed before their database objects are deleted.
    auto floor = std::make_unique<TObject>(
        MakeObject(db, {{kBodyComponent, "{'st':true}"}, {kBoxShapeComponent, "{'b':{'x':-500,'y':100,'w':1000,'h':20}}"}}));
    auto fuzzed = std::make_unique<TObject>(MakeObject(db, specs));
    for (int i = 0; i < 10; ++i) {
      GetPhysicsSystem().Step(kPhysicsStep);
      CheckFinite();
    }
  }
  GetEntityWorld().SetCurrentParent(kNoEntity);
  for (TKesObjRef& object : made) object.DeleteObject();
  made.clear();
  return 0;
}
