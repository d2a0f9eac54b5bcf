/*
 * Gives one game object its entity and keeps the two in step. The constructor fills the entity
 * from the object's fields, decides whether it is active, starts listening and builds the extra
 * components last. From then on OnFieldChanged routes the field ids it knows to small update
 * methods, while entity-world events arrive through the plain handler functions at the top. Some
 * entity components hold bare pointers into the TObject (its picture, its list of extra
 * animations, its shader), so the destructor takes the entity apart before those members go. Lists
 * are copied or emptied before outside calls that could come back into this object.
 */
#include "scene/scenes/scene_object.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>

#include "effects/particles/particle_description.h"
#include "effects/particles/particle_system.h"
#include "foundation/io/file_name.h"
#include "foundation/log.h"
#include "foundation/values/polygon.h"
#include "lua/bindings/behaviour_data.h"
#include "lua/host/host_hooks.h"
#include "render/graphics_manager.h"
#include "render/shader_pack.h"
#include "scene/entities/entity_components.h"
#include "scene/entities/entity_hooks.h"
#include "scene/entities/entity_systems.h"
#include "scene/entities/runtime_services.h"
#include "scene/scenes/component_description.h"
#include "scene/scenes/main_animation.h"
#include "scene/scenes/scene_game_services.h"
#include "schema/game_ids.h"
#include "tavro/compiler/runtime_hooks.h"

using namespace schema::id;

namespace {

// The flag is a static of the calling function, so a message appears once per program run and not
// once per object.
void LogOnce(bool& said, const char* what) {
  if (said) return;
  said = true;
  KES_LOG(kLogWarning, "Scene objects: %s", what);
}

// Turns a TObject method into the plain function that the entity world stores. Both casts are
// unchecked: the receiver must be a TObject, which holds because the handlers are set under the
// component type TObject*, and the argument must be the animation that the event carries.
template <void (TObject::*Handler)(TDrawableAnimation*)>
void AnimationHandler(EComponent* receiver, void* argument) {
  (static_cast<TObject*>(receiver)->*Handler)(static_cast<TDrawableAnimation*>(argument));
}

void StepHandler(EComponent* receiver, void*) { static_cast<TObject*>(receiver)->OnPhysicsStep(); }
void BeginContactHandler(EComponent* receiver, void* argument) {
  static_cast<TObject*>(receiver)->OnContactBegin(static_cast<b2Contact*>(argument));
}
void EndContactHandler(EComponent* receiver, void* argument) {
  static_cast<TObject*>(receiver)->OnContactEnd(static_cast<b2Contact*>(argument));
}

// Percent to alpha: 25 gives 0.25, while 150 is held at 1.0 and -10 at 0.
float AlphaOf(int32_t percent) { return static_cast<float>(std::clamp(percent, 0, 100)) / 100.0f; }

// The language of the uniform records read: the device this player runs is
// OpenGL, whose back end builds the "glsl" records.
constexpr const char* kDeviceLanguage = "glsl";

// Counts from the first call, not from program start, so the first caller reads 0. The clock is
// steady, so a change of the system time cannot make it jump.
int64_t MillisecondsSinceStart() {
  static const auto start = std::chrono::steady_clock::now();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

// A null object still gets an entity with an empty picture and position (0, 0), but no interaction
// area, listeners or components.
TObject::TObject(const TKesObjRef& object) : object_(object) {
  TEntityWorld& world = GetEntityWorld();
  entity = world.CreateEntity();
  const int32_t type = ComponentTypeId<TObject*>();
  // Handlers belong to the pair of component type and event type, not to one object, so every
  // TObject sets the same five functions. The receiver passed to them tells which object is meant.
  world.SetEventHandler(type, EventTypeId<TAnimationStartedEvent>(), AnimationHandler<&TObject::OnAnimationStarted>);
  world.SetEventHandler(type, EventTypeId<TAnimationStoppedEvent>(), AnimationHandler<&TObject::OnAnimationStopped>);
  world.SetEventHandler(type, EventTypeId<TPhysicsStepEvent>(), StepHandler);
  world.SetEventHandler(type, EventTypeId<TBeginContactEvent>(), BeginContactHandler);
  world.SetEventHandler(type, EventTypeId<TEndContactEvent>(), EndContactHandler);
  AddEventReceiver(type);
  world.Emplace<TObject*>(entity, this);
  world.Emplace<TKestraluneObject*>(entity, object_.Get());

  TakeSprite();
  // The component keeps the address of picture_, so TakeSprite can later change the picture
  // without touching the component. That relies on this object staying where it is, which the
  // deleted copy operations help to ensure.
  world.Emplace<RSprite>(entity, RSprite{&picture_});
  world.Emplace<RTransform>(entity);
  world.Emplace<RAlphaField>(entity, RAlphaField{ObjectVisibility});
  // Starts at the current visibility and then heads for the wanted one. With visibility 0,
  // destination 100 and time 500, the colour begins at alpha 0 and SetEntityAlpha is given 100 and
  // 500.
  world.Emplace<RColor>(entity, RColor{1, 1, 1, AlphaOf(object_.GetInt(ObjectVisibility))});
  SetEntityAlpha(entity, object_.GetInt(ObjectDestVisibility), object_.GetInt(ObjectTimeToDestVisibility));

  if (object_) {
    TPointList polygon;
    object_.GetPoints(ObjectPolygon, polygon);
    SetInteractionArea(entity, object_.Get(), std::span<const TPoint>(polygon.data(), polygon.size()));
  }
  UpdateWalkPosition();
  // Get and not Emplace: the parent component is expected to be on the entity by now.
  world.Get<EParent>(entity).Depth = static_cast<float>(object_.GetInt(ObjectCenter));
  UpdateScrollFactor();
  UpdateTransform();

  if (object_) {
    // Evaluated once by hand, because the listeners added below only report later changes.
    SetActive(EvaluateConditionAndValue(object_.Get(), ObjectCondition, ObjectConditionNegate, ObjectValue,
                                        ObjectValueInt, ObjectValueOperator));
    object_.AddListener(this);
    // The linked objects are kept in members because, once the link field has changed, the field
    // no longer names the object whose listener has to be removed.
    spriteObject_ = object_.GetLink(ObjectSprite);
    spriteObject_.AddListener(this);
    valueObject_ = object_.GetLink(ObjectValue);
    ListenToConditionAndValue(object_.Get(), this, ObjectCondition, ObjectValue, listenedObjects_);
  }
  world.Emplace<ESnoopField>(entity, ESnoopField{ObjectSnoopAnimation, ObjectSnoopAnimationPos});
  // Runs last because components write back to the object's fields, and those writes reach the
  // entity only through the listener added above.
  BuildComponents();
}

// Behaviours go first, while the entity and the object are still whole for their last hook; then
// the listeners, the animations and finally the entity.
TObject::~TObject() {
  TEntityWorld& world = GetEntityWorld();
  TCompiledScriptHost* host = LuaHostHooks().compiledScripts;
  // Taken out of the member first, so a hook that comes back into this object finds no behaviours
  // to call again.
  const std::vector<TavroWord> behaviours = std::move(behaviours_);
  behaviours_.clear();
  for (TavroWord behaviour : behaviours) {
    // The hook runs before the reference is given up, so the instance still exists during the
    // call.
    if (host) host->CallBehaviourHook(behaviour, 8, 0);
    StructDeref(behaviour);
  }
  if (object_) StopListeningToConditionAndValue(object_.Get(), this, ObjectValue, listenedObjects_);
  valueObject_.RemoveListener(this);
  object_.RemoveListener(this);
  spriteObject_.RemoveListener(this);
  // The animations and the interaction state let go of the entity while its
  // id is still ours; destroying it first would let a new entity take the
  // id in between.
  if (TDrawableAnimation* main = mainAnimation_) {
    // Cleared before the release, so that a stop event raised by it no longer matches in
    // OnAnimationStopped.
    mainAnimation_ = nullptr;
    world.Remove<RAnimation>(entity);
    GetSceneRuntimeServices().ReleaseAnimationOwner(main, entity);
  }
  GetSceneGameServices().ForgetObject(entity);
  const std::vector<TDrawableAnimation*> extra = std::move(extraAnimations_);
  extraAnimations_.clear();
  // RAnimations points at extraAnimations_, so it leaves the entity before the vector does.
  world.Remove<RAnimations>(entity);
  for (TDrawableAnimation* animation : extra) GetSceneRuntimeServices().ReleaseAnimationOwner(animation, entity);
  // The component is a bare pointer to the shader that shader_ owns; it has to go before the reset
  // below.
  world.Remove<TShader*>(entity);
  world.DestroyEntity(entity);
  shader_.reset();
}

// Without a linked sprite the picture becomes empty, which SetActive reads as having no picture to
// draw.
void TObject::TakeSprite() {
  TKesObjRef sprite = object_.GetLink(ObjectSprite);
  picture_.Assign(sprite ? sprite.GetSprite(SpriteSprite) : TSprite());
}

// The walk position includes the offset: position (200, 150) with offset (10, -5) gives (210,
// 145). Both fields therefore lead here from OnFieldChanged.
void TObject::UpdateWalkPosition() {
  const TPoint position = object_ ? object_.GetPoint(ObjectPosition) : TPoint(0, 0);
  const TPoint offset = object_ ? object_.GetPoint(ObjectOffset) : TPoint(0, 0);
  GetEntityWorld().EmplaceOrReplace<EWalkPosition>(entity, EWalkPosition{position.x + offset.x, position.y + offset.y});
}

void TObject::UpdateTransform() {
  if (!object_) return;
  UpdateEntityTransform(object_.Get(), entity, ObjectRotation, ObjectRotationCenter, ObjectScaleX, ObjectScaleY,
                        ObjectOffset, ObjectShaderSet, shader_.get());
}

void TObject::UpdateScrollFactor() {
  if (!object_) return;
  const int32_t x = object_.GetInt(ObjectScrollFactorX), y = object_.GetInt(ObjectScrollFactorY);
  TEntityWorld& world = GetEntityWorld();
  // 100 percent on both axes is the normal case and is expressed by having no component at all.
  // Scroll factors 50 and 100 give 0.5 and 1.0.
  if (x == 100 && y == 100) {
    world.Remove<RScrollFactor>(entity);
    return;
  }
  world.EmplaceOrReplace<RScrollFactor>(entity, RScrollFactor{x / 100.0f, y / 100.0f});
}

// Does nothing when the state is already right, so repeated condition changes with the same result
// do not restart the main animation.
void TObject::SetActive(bool active) {
  TEntityWorld& world = GetEntityWorld();
  if (world.Has<EActive>(entity) == active) return;
  if (!active) {
    DeactivateAnimatedEntity(entity, mainAnimation_, picture_);
    return;
  }
  // Only an entity with something to draw becomes renderable here. One that has nothing but an
  // animation is marked by OnAnimationStarted instead.
  if (!picture_.IsEmpty() || world.Has<RText>(entity) || world.Has<RMovie>(entity) || world.Has<RParticles>(entity))
    world.GetOrEmplace<ERenderable>(entity);
  world.Emplace<EActive>(entity);
  // Anything left from an earlier run is let go before the new start, so mainAnimation_ and
  // RAnimation do not keep naming the old animation.
  ReleaseMainAnimation(entity, mainAnimation_);
  world.Remove<RAnimation>(entity);
  StartMainAnimation(entity, object_, mainAnimation_);
}

// ---- the component description -----------------------------------------------------

void TObject::BuildComponents() {
  if (!object_) return;
  TKesObjRefList components;
  object_.GetLinks(ObjectComponents, components, true);
  std::vector<TKesObjRef> sorted(components.begin(), components.end());
  // Sorting by type makes the build order independent of the list order across types. Being
  // stable, it keeps list order within a type, which decides who wins where only the first counts:
  // of two usable bodies, the one listed first is taken.
  std::stable_sort(sorted.begin(), sorted.end(), [](const TKesObjRef& a, const TKesObjRef& b) {
    return a.GetInt(ComponentType) < b.GetInt(ComponentType);
  });
  // Body and shapes are gathered here over several components and turned into physics only after
  // the loop.
  TPhysicsRequest physics;
  for (const TKesObjRef& component : sorted) {
    const int32_t type = component.GetInt(ComponentType);
    const TComponentData data(Utf8FromWide(component.GetStr(ComponentData)));
    TKesObjRefList links;
    component.GetLinks(ComponentLinks, links, false);
    const int32_t linkCount = static_cast<int32_t>(links.size());
    // Component data refers to other objects by an index into the component's own links. A
    // negative index means no link and gives a null reference, so the receiving code must cope
    // with null; the upper bound rests on LinkIndex being told the count.
    auto link = [&](const char* key) {
      const int32_t index = data.LinkIndex(key, linkCount);
      return index < 0 ? TKesObjRef() : links[static_cast<size_t>(index)];
    };
    switch (type) {
      case kTransformComponent:
        AddTransform(data);
        break;
      case kTextComponent:
        GetSceneGameServices().AddObjectText(link("tx"), object_, data.Integer("a"), link("ft"), data.Point("off"));
        break;
      case kParticlesComponent:
        AddParticles(link("pt"));
        break;
      case kBodyComponent: {
        // hasBody is set only once the settings were readable, so an unusable first body does not
        // block a second one.
        if (physics.hasBody) {
          KES_LOG(kLogWarning, u"A second body component of object '%s' is ignored", object_.GetQualifiedName(3));
          break;
        }
        std::string why;
        // Takes the position and rotation left by AddTransform, or zeros when no transform
        // component was handled earlier in the sorted order.
        if (!ReadBodySettings(data, bodyPosition_, bodyRotation_, physics.body, why)) {
          KES_LOG(kLogWarning, u"Body component of object '%s' skipped: unusable %s", object_.GetQualifiedName(3),
                  TString::ConstructFromUtf8(why));
          break;
        }
        physics.hasBody = true;
        break;
      }
      case kShaderComponent: {
        TKesObjRef shader = link("sh");
        if (!shader_ && shader) AddShader(shader, data);
        break;
      }
      case kBehaviourComponent:
        AddBehaviour(component);
        break;
      case kMovieComponent:
        AddMovie(data);
        break;
      case kBoxShapeComponent:
      case kCircleShapeComponent:
      case kEdgeChainComponent: {
        // A shape counts only if a usable body came earlier in the sorted order; otherwise it is
        // dropped without a message.
        if (!physics.hasBody) break;
        std::vector<std::string> skipped;
        ReadFixtureSettings(type, data, physics.fixtures, skipped);
        for (const std::string& why : skipped) {
          KES_LOG(kLogWarning, u"Shape component of object '%s' skipped: %s", object_.GetQualifiedName(3),
                  TString::ConstructFromUtf8(why));
        }
        break;
      }
      default:
        break;
    }
    // A handler run by the writes above may have ended this object's scene.
    if (!GetEntityWorld().IsAlive(entity)) return;
  }
  RealizePhysicsRequest(entity, physics);
}

void TObject::AddTransform(const TComponentData& data) {
  const TPoint position = data.Point("pos");
  const double rotation = data.Number("rot");
  const double scale = data.Number("sc");
  // Kept as well as written to the object, because a body component handled later starts from
  // these values.
  bodyPosition_ = position;
  bodyRotation_ = rotation;
  // A float field cannot hold what a double beyond float range turns into.
  if (!std::isfinite(static_cast<float>(rotation)) || !std::isfinite(static_cast<float>(scale))) {
    KES_LOG(kLogWarning, u"Transform component of object '%s' skipped: a number out of range",
            object_.GetQualifiedName(3));
    // The rotation may be the unusable number, so a later body must not see it. The position is
    // kept. A scale of 1e39, for example, is finite as a double but not as a float, and skips the
    // whole transform.
    bodyRotation_ = 0;
    return;
  }
  // These writes do not touch the entity directly. Their notifications come back through
  // OnFieldChanged, which updates the transform and the walk position; the scale takes one more
  // step through its X and Y fields.
  object_.SetPoint(ObjectOffset, position, kSetNotifyIfChanged);
  object_.SetFloat(ObjectRotation, static_cast<float>(rotation), kSetNotifyIfChanged);
  object_.SetFloat(ObjectScale, static_cast<float>(scale), kSetNotifyIfChanged);
}

void TObject::AddParticles(const TKesObjRef& container) {
  if (!container) return;
  const TString settings = container.GetStr(ParticleContainerSettings);
  if (settings.empty()) return;
  TEntityWorld& world = GetEntityWorld();
  // An earlier particle system is dropped even if the new description turns out to be unusable,
  // whereas empty settings return above and leave it in place.
  world.Remove<RParticles>(entity);
  // The settings run in the game's Lua state as particleSystem:new(...).
  std::unique_ptr<ParticleSystem> system = ReadParticleDescription(Utf8FromWide(settings));
  if (!system) return;
  // Ownership passes from the unique_ptr to the component.
  world.Emplace<RParticles>(entity, RParticles{system.release()});
  // SetActive has already run by the time components are built, so it could not take this one into
  // account.
  world.GetOrEmplace<ERenderable>(entity);
}

void TObject::AddShader(const TKesObjRef& shaderObject, const TComponentData& data) {
  if (!GraphicsDevice) {
    static bool said = false;
    LogOnce(said, "shader components need a graphics device");
    return;
  }
  shader_.reset(GraphicsDevice->CreateShader());
  if (!shader_) return;
  const std::string compiled = Utf8FromWide(shaderObject.GetStr(ShaderCompiled));
  // An empty result means the text holds no embedded pack, and it is then used as the pack itself.
  std::string pack = UnpackEmbeddedShaderPack(compiled);
  if (pack.empty()) pack = compiled;
  const std::string name = Utf8FromWide(shaderObject.GetName().ToWide());
  shader_->CreateFromPack(pack, name.c_str());
  TShaderSource pixel, vertex;
  // Both stages have to parse before the shader is attached to the entity. The vertex source is
  // needed for this check only; the uniform values below come from the pixel stage.
  if (!ParseShaderPack(pack, name.c_str(), kDeviceLanguage, "ps", pixel) ||
      !ParseShaderPack(pack, name.c_str(), kDeviceLanguage, "vs", vertex))
    return;
  TShader* shader = shader_.get();
  for (const TShaderUniform& uniform : pixel.uniforms) {
    if (uniform.name == "time") {
      // The callback holds a bare pointer to the very shader that stores it, so it cannot outlive
      // its target. It sends seconds: 1500 ms becomes 1.5.
      shader->beforeDraw = [shader] {
        shader->SetFloat("time", static_cast<float>(MillisecondsSinceStart()) / 1000.0f);
      };
      continue;
    }
    if (uniform.name == "color") continue;
    double value = 0;
    // Values come from the component's "U" table by uniform name: an entry glow = 0.5 sets the
    // uniform glow. A uniform without an entry is not set here.
    if (data.NestedNumber("U", uniform.name.c_str(), value)) shader->SetFloat(uniform.name.c_str(), static_cast<float>(value));
  }
  GetEntityWorld().EmplaceOrReplace<TShader*>(entity, shader);
}

// The new instance gets the entity id as its argument. The callback gathers instances in
// behaviours_, which the step and contact events walk and whose references the destructor gives
// up.
void TObject::AddBehaviour(const TKesObjRef& component) {
  TCompiledScriptHost* host = LuaHostHooks().compiledScripts;
  if (!host) {
    static bool said = false;
    LogOnce(said, "script behaviours are not run: no compiled-script run time");
    return;
  }
  StartBehaviourComponent(*host, object_, component, true, {static_cast<TavroWord>(entity)},
                          [this](TavroWord instance) { behaviours_.push_back(instance); });
}

void TObject::AddMovie(const TComponentData& data) {
  std::string file = data.String("m");
  if (file.empty()) return;
  auto open = EntityMediaHooks().openMovie;
  if (!open) {
    static bool said = false;
    LogOnce(said, "movie components are not played: no movie player installed");
    return;
  }
  // rfind from position 0 is a prefix test, and the prefix is 8 characters long: "kespath:intro"
  // becomes "intro".
  if (file.rfind("kespath:", 0) == 0) file.erase(0, 8);
  TMovieRequest request;
  request.file = Utf8FromWide(TFileName(TString::ConstructFromUtf8(file)));
  TKesObjRef game = GetSceneGameServices().GetGame();
  request.subtitlePosition = game.GetPoint(GameVideoSubtitlePosition);
  request.subtitleLanguage = Utf8FromWide(game.GetStr(GameVideoSubtitleLanguage));
  request.audioLanguage = Utf8FromWide(game.GetStr(GameVideoAudioLanguage));
  TKesObjRef font = game.GetLink(GameVideoSubtitleFont);
  // Subtitles fall back to the action text font when the game names no font for them.
  if (font.IsNull()) font = game.GetLink(GameActionTextFont);
  request.subtitleFont = font.Get();
  request.blend = data.Bool("a");
  request.looping = true;
  TMovie* movie = open(request);
  if (!movie) return;
  const TPoint offset = data.Point("o");
  TEntityWorld& world = GetEntityWorld();
  // An earlier movie is removed only now that the new one is open, so a failed open leaves it
  // playing.
  world.Remove<RMovie>(entity);
  world.Emplace<RMovie>(entity, RMovie{movie, static_cast<float>(offset.x), static_cast<float>(offset.y),
                                       static_cast<float>(data.Number("s"))});
  world.GetOrEmplace<ERenderable>(entity);
}

// ---- field changes and events ---------------------------------------------------------

void TObject::OnFieldChanged(int32_t fieldId, TKestraluneObject*) {
  TEntityWorld& world = GetEntityWorld();
  // One switch serves several senders: the object itself, its sprite object, and its condition and
  // value objects. The related object is ignored, so the field id alone decides.
  switch (fieldId) {
    case ObjectCondition:
      ListenToConditionAndValue(object_.Get(), this, ObjectCondition, ObjectValue, listenedObjects_);
      break;
    case ObjectSprite:
      // The old sprite object must lose its listener before the member is overwritten, or its
      // changes would still arrive here.
      spriteObject_.RemoveListener(this);
      spriteObject_ = object_.GetLink(ObjectSprite);
      spriteObject_.AddListener(this);
      TakeSprite();
      break;
    case SpriteSprite:
      TakeSprite();
      break;
    case ConditionValue:
    case ValueInt:
    case ObjectValueOperator:
    case ObjectValueInt:
      SetActive(EvaluateConditionAndValue(object_.Get(), ObjectCondition, ObjectConditionNegate, ObjectValue,
                                          ObjectValueInt, ObjectValueOperator));
      // The object may have appeared or vanished under a resting cursor, so the mouse position is
      // refreshed without waiting for a move.
      GetSceneGameServices().RefreshMousePosition();
      break;
    case ObjectPosition:
      UpdateWalkPosition();
      break;
    case ObjectScrollFactorX:
    case ObjectScrollFactorY:
      UpdateScrollFactor();
      break;
    case ObjectVisibility:
      // Time 0 makes the change at once, unlike the timed one for ObjectDestVisibility.
      SetEntityAlpha(entity, object_.GetInt(ObjectVisibility), 0);
      break;
    case ObjectDestVisibility:
      SetEntityAlpha(entity, object_.GetInt(ObjectDestVisibility), object_.GetInt(ObjectTimeToDestVisibility));
      break;
    case ObjectOffset:
    case ObjectRotation:
    case ObjectRotationCenter:
    case ObjectShaderSet:
    case ObjectMatrixId:
    case ObjectScaleX:
    case ObjectScaleY:
      UpdateTransform();
      // The entity is checked again because it may be gone after UpdateTransform, and the walk
      // position must not be written to a dead one.
      if (world.IsAlive(entity)) UpdateWalkPosition();
      break;
    case ObjectScale: {
      const float scale = object_.GetFloat(ObjectScale);
      // Only the two axis fields feed the transform, so the common scale is copied to both. Each
      // one that changes comes back here as its own case.
      object_.SetFloat(ObjectScaleX, scale, kSetNotifyIfChanged);
      object_.SetFloat(ObjectScaleY, scale, kSetNotifyIfChanged);
      break;
    }
    case ObjectValue:
      // The condition listeners include the value object; the one listened
      // before is dropped by name here.
      valueObject_.RemoveListener(this);
      valueObject_ = object_.GetLink(ObjectValue);
      valueObject_.AddListener(this);
      break;
    default:
      break;
  }
}

// An animation counts as the main one if its data object is the one linked in ObjectAnimation; any
// other goes to the extra list, at most once.
void TObject::OnAnimationStarted(TDrawableAnimation* animation) {
  if (!animation) return;
  TEntityWorld& world = GetEntityWorld();
  TSceneRuntimeServices& services = GetSceneRuntimeServices();
  TKesObjRef main = object_.GetLink(ObjectAnimation);
  TKestraluneObject* data = services.GetAnimationObject(animation);
  if (main && data && main.EqualsObject(data)) {
    if (mainAnimation_ && mainAnimation_ != animation) {
      TDrawableAnimation* old = mainAnimation_;
      // Cleared first, so that a stop event for the old animation finds no match and leaves
      // RAnimation to be replaced below.
      mainAnimation_ = nullptr;
      services.ReleaseAnimationOwner(old, entity);
    }
    mainAnimation_ = animation;
    world.EmplaceOrReplace<RAnimation>(entity, RAnimation{animation});
  } else {
    if (std::find(extraAnimations_.begin(), extraAnimations_.end(), animation) != extraAnimations_.end()) return;
    extraAnimations_.push_back(animation);
    // The component points at the vector itself, so animations added later show up without further
    // work.
    world.EmplaceOrReplace<RAnimations>(entity, RAnimations{&extraAnimations_});
  }
  world.GetOrEmplace<ERenderable>(entity);
}

// The same animation may be held as snoop, main or extra, so all three places are checked with no
// early return. Nothing is released here; only the references to it are dropped.
void TObject::OnAnimationStopped(TDrawableAnimation* animation) {
  TEntityWorld& world = GetEntityWorld();
  if (RSnoop* snoop = world.TryGet<RSnoop>(entity); snoop && snoop->animation == animation) {
    // It has stopped already: nothing is left to release.
    snoop->animation = nullptr;
    world.Remove<RSnoop>(entity);
  }
  if (mainAnimation_ == animation) {
    mainAnimation_ = nullptr;
    world.Remove<RAnimation>(entity);
  }
  const auto found = std::find(extraAnimations_.begin(), extraAnimations_.end(), animation);
  if (found != extraAnimations_.end()) {
    extraAnimations_.erase(found);
    if (extraAnimations_.empty()) world.Remove<RAnimations>(entity);
  }
}

void TObject::OnPhysicsStep() {
  TCompiledScriptHost* host = LuaHostHooks().compiledScripts;
  if (!host) return;
  // Works on a copy, because a hook may start behaviours or otherwise change the list during the
  // loop.
  const std::vector<TavroWord> behaviours = behaviours_;
  for (TavroWord behaviour : behaviours) host->CallBehaviourHook(behaviour, 2, 0);
}

void TObject::OnContactBegin(b2Contact* contact) {
  TCompiledScriptHost* host = LuaHostHooks().compiledScripts;
  if (!host) return;
  const std::vector<TavroWord> behaviours = behaviours_;
  // The contact goes to the script as a bare address, and nothing here keeps it after the call.
  for (TavroWord behaviour : behaviours) host->CallBehaviourHook(behaviour, 6, reinterpret_cast<TavroWord>(contact));
}

void TObject::OnContactEnd(b2Contact* contact) {
  TCompiledScriptHost* host = LuaHostHooks().compiledScripts;
  if (!host) return;
  const std::vector<TavroWord> behaviours = behaviours_;
  for (TavroWord behaviour : behaviours) host->CallBehaviourHook(behaviour, 7, reinterpret_cast<TavroWord>(contact));
}

b2Body* GetObjectPhysicsBody(TEntity entityOfObject) {
  // Null covers both an entity without the component and a component without a body.
  const EPhysicsBody* body = GetEntityWorld().TryGet<EPhysicsBody>(entityOfObject);
  return body ? body->body : nullptr;
}
