/*
 * Runs the frame's passes over the entity world and installs the callbacks that release what
 * components hold. RunEntitySystems sorts the pools by EParent and carries matrices from a root
 * down to its children; RenderEntities then draws a root and its direct children with those
 * matrices. Both rely on the order made by SortEntityDrawOrder and walk the pools from the last
 * index down. The helpers at the end serve the owners of entities: they start fades, copy
 * transform, shader and interaction-area data into components, and evaluate or listen to
 * conditions. SetupEntityWorld must run before components that own something are removed.
 */
#include "scene/entities/entity_systems.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "effects/particles/particle_system.h"
#include "foundation/log.h"
#include "foundation/text/format.h"
#include "foundation/values/polygon.h"
#include "lua/host/hook_calls.h"
#include "lua/host/lua_host.h"
#include "objectmodel/database.h"
#include "objectmodel/kes_object.h"
#include "pictures/picture_io.h"
#include "render/graphics_device.h"
#include "render/script_render_state.h"
#include "render/vector_math.h"
#include "scene/entities/entity_components.h"
#include "scene/entities/entity_hooks.h"
#include "scene/entities/physics_system.h"
#include "scene/entities/runtime_services.h"
#include "scene/interfaces/text_scroll_pane.h"
#include "scene/polygon_tools.h"
#include "scene/way_system.h"
#include "schema/game_ids.h"
#include "schema/typed_handles.h"

namespace {

constexpr int32_t kCharactersTable = 0;
constexpr int32_t kSceneObjectsTable = 6;

// The caller keeps `said` in a static, so a hook that stays missing frame after frame costs one
// log line.
void LogMissingHookOnce(bool& said, const char* what) {
  if (said) return;
  said = true;
  KES_LOG(kLogError, "Scene runtime: %s is not available", what);
}

TMatrix3 Translation(float x, float y) {
  TMatrix3 m;
  SetTranslation(m, x, y);
  return m;
}

TMatrix3 Inverse(const TMatrix3& m) {
  TMatrix3 inverse = m;
  Invert(inverse);
  return inverse;
}

// Byte 0 red, as the graphics manager takes colours.
int32_t ChannelByte(float component, float brightness) {
  const float v = component * 255.0f * brightness;
  // The negated test also catches NaN, whose conversion to an integer is undefined, as is that of
  // a float out of range. A component of 1.0 at brightness 0.5 gives 127.5, cut to 127.
  if (!(v > 0.0f)) return 0;
  if (v >= 255.0f) return 255;
  return static_cast<int32_t>(v);
}

}  // namespace

// Packs 0x00BBGGRR: red 1.0, green 0.5 and blue 0 at brightness 1 give 0xFF, 0x7F and 0, so
// 0x00007FFF. Byte 3 stays 0 because the channels are held to 0..255 before they are shifted.
int32_t ComputeTint(float red, float green, float blue, float brightness) {
  return ChannelByte(red, brightness) | ChannelByte(green, brightness) << 8 | ChannelByte(blue, brightness) << 16;
}

// ---- the update pass ---------------------------------------------------------------

void SortEntityDrawOrder() {
  TEntityWorld& world = GetEntityWorld();
  TComponentPool<EParent>& parents = world.Assure<EParent>();
  // Entities of one level lie together, within it the children of one parent, and among those
  // Depth decides: under the same parent, Depth 5 sorts ahead of Depth 8.
  parents.Sort([](const EParent& a, const EParent& b) {
    if (a.Level != b.Level) return a.Level < b.Level;
    if (a.Parent != b.Parent) return a.Parent < b.Parent;
    return a.Depth < b.Depth;
  });
  // RenderEntities walks ERenderable and not EParent, so the sorted order has to be carried over;
  // without this a changed Depth would not change what is drawn on top.
  world.Assure<ERenderable>().Respect(parents);
  world.Assure<EInteractionArea>().Respect(parents);
  world.Assure<RTransform>().Respect(parents);
  world.Assure<EActive>().Respect(parents);
}

namespace {

void UpdateTexts(TEntityWorld& world, int32_t milliseconds) {
  TComponentPool<RText>* texts = world.FindPool<RText>();
  if (!texts) return;
  for (size_t i = texts->Size(); i-- > 0;) {
    // The size is read again because an Update that removes RText components shrinks the pool
    // under the loop.
    if (i >= texts->Size()) continue;
    const TEntity e = texts->At(i);
    RText& text = texts->ValueAt(i);
    // An entity without EActive keeps its text, but the text gets no time and stands still.
    if (text.text && world.Has<EActive>(e)) text.text->Update(milliseconds);
  }
}

// The game's current scene is the character's.
bool IsOnCurrentScene(TKestraluneObject* character) {
  using namespace schema::id;
  TKestralune* database = character->GetOwner();
  if (!database) return false;
  TKesObjRef game = database->GetGameObject();
  TKestraluneObject* current = game ? game->GetLink(GameCurrentScene) : nullptr;
  TKestraluneObject* scene = character->GetLink(CharacterScene);
  // The null test keeps a character without a scene from matching a game without a current scene.
  return scene && scene == current;
}

void UpdateCharacterSizes(TEntityWorld& world) {
  using namespace schema::id;
  TComponentPool<ECharacterOnScene>* characters = world.FindPool<ECharacterOnScene>();
  if (!characters) return;
  for (size_t i = characters->Size(); i-- > 0;) {
    if (i >= characters->Size()) continue;
    const TEntity e = characters->At(i);
    TKestraluneObject** data = world.TryGet<TKestraluneObject*>(e);
    if (!data || !*data) continue;
    TKestraluneObject* character = *data;
    // The way system gives a percent for the spot where the character stands, 100 without a way
    // system, and the character's own factor is a percent of that: 80 with factor 50 stores 40.
    // Without CharacterScale the stored size is left as it is.
    if (character->GetBool(CharacterScale)) {
      float size = 100.0f;
      TGWaySystem** way = world.TryGet<TGWaySystem*>(e);
      const EWalkPosition* walk = world.TryGet<EWalkPosition>(e);
      if (way && *way) size = (*way)->GetScaleAt(walk ? TPoint(walk->x, walk->y) : TPoint(0, 0));
      const int32_t factor = character->GetInt(CharacterScaleFactor);
      if (factor != 100) size = static_cast<float>(factor) * size / 100.0f;
      character->SetFloat(CharacterSize, size, kSetSilent);
    }
    // Comes after the size is stored, so that the placement can use this frame's value.
    if (IsOnCurrentScene(character)) GetSceneRuntimeServices().UpdateAnimationPlacement(e);
  }
}

// The way systems of the current scene's characters test the corner walks
// they do not keep yet, so that the first click after the scene's start
// finds them tested: on a filler thread, one way system at a time, whose
// finished rows each frame takes in. Without a thread, one frame's share of
// tests goes to them in turn until it is spent.
void FillWaySystems(TEntityWorld& world) {
  TComponentPool<ECharacterOnScene>* characters = world.FindPool<ECharacterOnScene>();
  if (!characters) return;
  // Calls f(way system) for each character on the current scene until f
  // returns true.
  auto onScene = [&](auto&& f) {
    for (size_t i = 0; i < characters->Size(); ++i) {
      const TEntity e = characters->At(i);
      TKestraluneObject** data = world.TryGet<TKestraluneObject*>(e);
      TGWaySystem** way = world.TryGet<TGWaySystem*>(e);
      if (data && *data && way && *way && IsOnCurrentScene(*data) && f(**way)) return;
    }
  };
  bool filling = false;
  onScene([&](TGWaySystem& way) {
    // The call must stand left of ||. With `filling` first, short-circuiting would skip
    // TakeFilledWalks for the way systems after the first busy one, and their finished rows would
    // not be taken in this frame.
    filling = way.TakeFilledWalks() || filling;
    return false;
  });
  // While one way system reports that it is filling, no other is started.
  if (filling) return;
  int64_t left = TGWaySystem::kKeptWalksPerFrame;
  onScene([&](TGWaySystem& way) {
    // A true answer from StartFillingKeptWalks ends the round, since the thread now has the work.
    // Otherwise the tests run here and are charged to `left`, which is shared by the characters,
    // so a frame's budget does not grow with their number.
    if (left <= 0 || way.StartFillingKeptWalks()) return true;
    left -= way.FillKeptWalks(left);
    return false;
  });
}

void UpdateSceneScroll(TEntityWorld& world, const TPoint& offset) {
  TComponentPool<RSceneScroll>* scrolls = world.FindPool<RSceneScroll>();
  if (!scrolls) return;
  for (size_t i = scrolls->Size(); i-- > 0;) {
    const TEntity e = scrolls->At(i);
    RTransform* transform = world.TryGet<RTransform>(e);
    if (!transform) continue;
    RSceneScroll& scroll = scrolls->ValueAt(i);
    // std::max keeps the upper bound at 0 for a picture smaller than the screen, as std::clamp is
    // undefined when the upper bound is below the lower. A picture 2000 wide on a screen of 1280
    // scrolls from 0 to 720, and the clamped value is written back to the component.
    const float maxX = static_cast<float>(std::max(0, scroll.pictureWidth - scroll.screenWidth));
    const float maxY = static_cast<float>(std::max(0, scroll.pictureHeight - scroll.screenHeight));
    scroll.scrollX = std::clamp(scroll.scrollX, 0.0f, maxX);
    scroll.scrollY = std::clamp(scroll.scrollY, 0.0f, maxY);
    // The scene moves against the scroll: scrollX 300 with an offset of 10 shifts it by -310.
    TMatrix3 m = Translation(-(static_cast<float>(offset.x) + scroll.scrollX),
                             -(static_cast<float>(offset.y) + scroll.scrollY));
    // A script transform counts when exactly one is on the list; with none or several the matrix
    // stays as it is.
    if (ScriptTransforms.size() == 1) m = Multiply(m, ScriptTransforms.front());
    transform->matrix = m;
    transform->inverse = Inverse(m);
  }
}

void UpdateAlphaFades(TEntityWorld& world, int32_t milliseconds) {
  TComponentPool<RToDestAlpha>* fades = world.FindPool<RToDestAlpha>();
  if (!fades) return;
  for (size_t i = fades->Size(); i-- > 0;) {
    if (i >= fades->Size()) continue;
    const TEntity e = fades->At(i);
    RToDestAlpha& fade = fades->ValueAt(i);
    fade.elapsed += milliseconds;
    float alpha;
    // The comparison is strict: a fade that lands exactly on its duration reaches `to` through the
    // formula and is removed an update later. A step past the end takes `to` itself, so alpha does
    // not overshoot.
    if (fade.elapsed > fade.duration) {
      // Read before Remove, after which `fade` no longer refers to this fade.
      alpha = fade.to;
      world.Remove<RToDestAlpha>(e);
    } else {
      // From 1.0 to 0.5 over 200 ms, 50 ms in: 0.25 * -0.5 + 1.0 = 0.875.
      alpha = (static_cast<float>(fade.elapsed) / static_cast<float>(fade.duration)) * (fade.to - fade.from) +
              fade.from;
    }
    if (RColor* colour = world.TryGet<RColor>(e)) colour->alpha = alpha;
    const RAlphaField* field = world.TryGet<RAlphaField>(e);
    TKestraluneObject** data = world.TryGet<TKestraluneObject*>(e);
    if (field && data && *data) (*data)->SetInt(field->fieldId, static_cast<int32_t>(alpha * 100.0f), kSetSilent);
  }
}

void UpdateParticles(TEntityWorld& world, int32_t milliseconds) {
  TComponentPool<RParticles>* particles = world.FindPool<RParticles>();
  if (!particles || particles->Empty()) return;
  const float origin[2] = {0, 0};
  for (size_t i = particles->Size(); i-- > 0;) {
    if (i >= particles->Size()) continue;
    RParticles& p = particles->ValueAt(i);
    // An inactive system gets no time and later goes on from where it stood.
    if (!p.system || !world.Has<EActive>(particles->At(i))) continue;
    p.system->Update(false, origin, static_cast<float>(milliseconds) / 1000.0f, true);
  }
}

}  // namespace

// The order matters. PropagateEntityTransforms needs the pools sorted with parents ahead of
// children, and needs the root matrices that UpdateSceneScroll writes, so both come before it.
// Physics, texts and character sizes run ahead of the sort, so that what they add or move is
// sorted and placed in the same frame. Physics and particles are stepped in seconds, texts and
// fades in milliseconds.
void RunEntitySystems(int32_t milliseconds, const TPoint& screenOffset) {
  TEntityWorld& world = GetEntityWorld();
  GetPhysicsSystem().Step(static_cast<float>(milliseconds) / 1000.0f);
  UpdateTexts(world, milliseconds);
  UpdateCharacterSizes(world);
  FillWaySystems(world);
  SortEntityDrawOrder();
  UpdateSceneScroll(world, screenOffset);
  PropagateEntityTransforms();
  UpdateAlphaFades(world, milliseconds);
  UpdateParticles(world, milliseconds);
}

namespace {

// The automatic rotation centre from the entity's picture or animation.
bool AutomaticCentre(TEntityWorld& world, TEntity e, float& cx, float& cy) {
  // A sprite with a filled picture goes before an animation; a picture at (100, 40) of 50 x 20
  // gives the centre (125, 50). When false is returned, cx and cy keep the caller's values, which
  // LocalMatrix sets to 0.
  if (const RSprite* sprite = world.TryGet<RSprite>(e); sprite && sprite->picture && !sprite->picture->IsEmpty()) {
    const TPoint& p = sprite->picture->GetPosition();
    cx = static_cast<float>(p.x) + static_cast<float>(sprite->picture->GetWidth()) / 2.0f;
    cy = static_cast<float>(p.y) + static_cast<float>(sprite->picture->GetHeight()) / 2.0f;
    return true;
  }
  if (const RAnimation* animation = world.TryGet<RAnimation>(e); animation && animation->animation) {
    TPoint position, size;
    if (!animation->animation->GetCurrentPicture(position, size)) return false;
    cx = static_cast<float>(position.x) + static_cast<float>(size.x) / 2.0f;
    cy = static_cast<float>(position.y) + static_cast<float>(size.y) / 2.0f;
    return true;
  }
  return false;
}

TMatrix3 LocalMatrix(TEntityWorld& world, TEntity e, const RTransforms& t) {
  float cx = 0, cy = 0;
  // The coordinates are settled one by one: -1 takes the picture's value and anything else
  // replaces it, so centreX can be fixed while centreY follows the picture.
  if (t.centreX == -1 || t.centreY == -1) AutomaticCentre(world, e, cx, cy);
  if (t.centreX != -1) cx = static_cast<float>(t.centreX);
  if (t.centreY != -1) cy = static_cast<float>(t.centreY);
  // Scaling and rotation work about the origin, so the centre is moved there first and back
  // afterwards: with cx 125 and scaleX 2, x = 100 becomes -25, then -50, then 75. The offset comes
  // last and is therefore neither scaled nor rotated by this entity.
  TMatrix3 local = Translation(-cx, -cy);
  if (t.scaleX != 1.0f || t.scaleY != 1.0f) {
    TMatrix3 scale;
    SetScale(scale, t.scaleX, t.scaleY);
    local = Multiply(local, scale);
  }
  if (t.rotation != 0.0f) {
    TMatrix3 rotation;
    SetRotation(rotation, t.rotation);
    local = Multiply(local, rotation);
  }
  local = Multiply(local, Translation(cx, cy));
  return Multiply(local, Translation(t.offsetX, t.offsetY));
}

}  // namespace

void PropagateEntityTransforms() {
  TEntityWorld& world = GetEntityWorld();
  TComponentPool<EParent>& parents = world.Assure<EParent>();
  TComponentPool<RTransform>* transforms = world.FindPool<RTransform>();
  if (!transforms || transforms->Empty()) return;
  // A parent has to come up before its children, because a child is built from the matrix its
  // parent got in this same pass. In the other order children would trail their parent by a frame
  // for each level.
  for (size_t i = parents.Size(); i-- > 0;) {
    const EParent& parent = parents.ValueAt(i);
    // A root keeps the matrix it has, such as the one UpdateSceneScroll has just written.
    if (parent.Parent < 0) continue;
    const TEntity e = parents.At(i);
    if (!transforms->Has(e)) continue;
    const TEntity p = static_cast<TEntity>(parent.Parent);
    RTransform& own = transforms->Get(e);
    if (!transforms->Has(p)) continue;
    const RTransform& above = transforms->Get(p);
    TMatrix3 matrix = above.matrix;
    bool changed = false;
    // Elements 6 and 7 are the translation. The factor is applied before the entity's own
    // placement goes in, so it slows the inherited scroll alone: under an unscaled parent at -200,
    // factor 0.5 gives -100, while an own offset of 30 stays 30.
    if (const RScrollFactor* factor = world.TryGet<RScrollFactor>(e)) {
      matrix[6] *= factor->x;
      matrix[7] *= factor->y;
      changed = true;
    }
    if (const RTransforms* local = world.TryGet<RTransforms>(e)) {
      matrix = Multiply(LocalMatrix(world, e, *local), matrix);
      changed = true;
    }
    own.matrix = matrix;
    // With neither component the matrix equals the parent's, so the parent's inverse is copied and
    // an inversion saved.
    own.inverse = changed ? Inverse(matrix) : above.inverse;
  }
}

// ---- drawing -------------------------------------------------------------------------

namespace {

int32_t DirectionOf(TEntityWorld& world, TEntity e, TKestraluneObject* object) {
  if (!object) return 0;
  const int32_t table = object->GetId().GetTableIndex();
  // Characters take their direction from the runtime services, scene objects from their data
  // field; other tables get 0.
  if (table == kCharactersTable) return GetSceneRuntimeServices().GetCharacterDirection(e);
  if (table == kSceneObjectsTable) return object->GetInt(schema::id::ObjectDirection);
  (void)world;
  return 0;
}

void DrawEntity(TEntityWorld& world, TEntity e, float brightness, TSceneDrawing* scene) {
  TShader* shader = nullptr;
  TKestraluneObject** data = world.TryGet<TKestraluneObject*>(e);
  TKestraluneObject* object = data ? *data : nullptr;
  if (TShader** own = world.TryGet<TShader*>(e); own && *own) {
    shader = *own;
    // The callback runs before the EActive test and before colour and matrix are read, so what the
    // script changes there shows in this very draw. It also runs for an entity that turns out to
    // be inactive.
    if (!shader->callbackName.empty() && object && shader->IsValid()) {
      // Taken before the script runs and compared afterwards: an entity number can be used again,
      // so finding the number alive would not prove that it is still the same entity.
      const uint32_t generation = world.GetGeneration(e);
      SetCurrentScriptContext("ShaderCallback");
      CallHookWithObject(shader->callbackName.c_str(), TKesObjRef(object));
      // The script may have destroyed what it was shown.
      if (!world.IsSame(e, generation)) return;
    }
  }
  if (!world.Has<EActive>(e)) return;
  const RColor* colour = world.TryGet<RColor>(e);
  const float alpha = colour ? colour->alpha : 1.0f;
  // Without RColor the entity counts as opaque white, darkened by the root's brightness.
  int32_t tint = colour ? ComputeTint(colour->red, colour->green, colour->blue, brightness)
                        : ComputeTint(1.0f, 1.0f, 1.0f, brightness);
  const int32_t direction = DirectionOf(world, e, object);
  if (world.Has<RLightmapAffected>(e)) {
    // The high byte chooses the source. The starting value asks for the scene's light, while a
    // CharacterTint with a high byte of 0 is itself the tint: 0x000000FF draws in pure red. Both
    // replace the tint computed above, brightness included; with no scene to ask, that tint stays.
    uint32_t light = 0xFFFFFFFFu;
    if (object && object->GetId().GetTableIndex() == kCharactersTable) {
      light = static_cast<uint32_t>(object->GetInt(schema::id::CharacterTint));
    }
    if ((light >> 24) == 0) {
      tint = static_cast<int32_t>(light);
    } else if (scene) {
      const EWalkPosition* walk = world.TryGet<EWalkPosition>(e);
      tint = scene->GetLightColor(object, walk ? TPoint(walk->x, walk->y) : TPoint(0, 0));
    }
  }
  // A copy, so the drawing calls below, one of which gets a pointer to it, do not depend on where
  // the component lies in its pool.
  const TMatrix3 matrix = world.Get<RTransform>(e).matrix;
  // The picture is drawn only when there is no running animation. What follows does not exclude
  // each other and goes on top in the order written here.
  if (const RAnimation* animation = world.TryGet<RAnimation>(e); animation && animation->animation) {
    animation->animation->Draw(matrix, alpha, tint, direction, shader);
  } else if (const RSprite* sprite = world.TryGet<RSprite>(e); sprite && sprite->picture) {
    TPictureDrawParams params;
    params.transform = &matrix;
    params.alpha = alpha;
    params.tint = tint;
    params.scale = 1.0f;
    params.shader = shader;
    sprite->picture->Draw(params);
  }
  if (const RAnimations* more = world.TryGet<RAnimations>(e); more && more->animations) {
    for (TDrawableAnimation* animation : *more->animations) {
      if (animation) animation->Draw(matrix, alpha, tint, -1, shader);
    }
  }
  if (const RText* text = world.TryGet<RText>(e); text && text->text) text->text->Draw(matrix, alpha);
  if (const RParticles* particles = world.TryGet<RParticles>(e); particles && particles->system)
    particles->system->Draw(matrix, alpha);
  if (const RMovie* movie = world.TryGet<RMovie>(e); movie && movie->movie) {
    static bool said = false;
    const TEntityMediaHooks& hooks = EntityMediaHooks();
    if (hooks.drawMovie && hooks.movieWidth && hooks.movieHeight) {
      // The hook takes a position and a size, so of the matrix only the moved corner and the
      // diagonal elements 0 and 4 have an effect. A movie 320 wide under a matrix scale of 1.5
      // with its own scale 2 is drawn 960 wide.
      const TVector3 at = TMatrix3::Transform(matrix, TVector3(movie->x, movie->y, 1.0f));
      const float width = static_cast<float>(hooks.movieWidth(movie->movie)) * matrix[0] * movie->scale;
      const float height = static_cast<float>(hooks.movieHeight(movie->movie)) * matrix[4] * movie->scale;
      hooks.drawMovie(movie->movie, at.x, at.y, width, height);
    } else {
      LogMissingHookOnce(said, "movie drawing");
    }
  }
  if (TextScrollPane** pane = world.TryGet<TextScrollPane*>(e); pane && *pane) (*pane)->Draw();
}

}  // namespace

void RenderEntities(TEntity root) {
  TEntityWorld& world = GetEntityWorld();
  const RBrightness* rootBrightness = world.TryGet<RBrightness>(root);
  const float brightness = rootBrightness ? rootBrightness->brightness : 1.0f;
  TSceneDrawing** sceneSlot = world.TryGet<TSceneDrawing*>(root);
  TSceneDrawing* scene = sceneSlot ? *sceneSlot : nullptr;
  const uint32_t rootGeneration = world.GetGeneration(root);
  TComponentPool<ERenderable>& renderables = world.Assure<ERenderable>();
  TComponentPool<EParent>& parents = world.Assure<EParent>();
  for (size_t i = renderables.Size(); i-- > 0;) {
    // Scripts run by shader callbacks may have removed entities.
    if (i >= renderables.Size()) continue;
    const TEntity e = renderables.At(i);
    if (!parents.Has(e) || !world.Has<RTransform>(e)) continue;
    // Deeper descendants are left out; they are drawn by a call that gets their own parent as
    // root.
    if (e != root && parents.Get(e).Parent != static_cast<int32_t>(root)) continue;
    DrawEntity(world, e, brightness, scene);
    // The root is met ahead of its children in this walk, which puts the screenshots between the
    // background and the children.
    if (e == root && scene) scene->DrawSavegameScreenshots();
  }
  // `scene` was read before the callbacks ran, so it is used here only if the root is still the
  // same entity.
  if (scene && world.IsSame(root, rootGeneration)) scene->DrawSavegameNames();
}

void DrawSnoopAnimations() {
  TEntityWorld& world = GetEntityWorld();
  TComponentPool<RSnoop>* snoops = world.FindPool<RSnoop>();
  if (!snoops) return;
  for (size_t i = snoops->Size(); i-- > 0;) {
    if (i >= snoops->Size()) continue;
    const TEntity e = snoops->At(i);
    const RSnoop& snoop = snoops->ValueAt(i);
    if (!snoop.animation || !world.Has<EActive>(e)) continue;
    const RTransform* transform = world.TryGet<RTransform>(e);
    // The component's x and y decide the place; they are handed to the animation before each draw,
    // so changing the component is enough to move it.
    snoop.animation->SetPosition(TPoint(snoop.x, snoop.y));
    snoop.animation->Draw(transform ? transform->matrix : TMatrix3(), snoop.alpha, 0xFFFFFF, -1, nullptr);
  }
}

// ---- start-up ------------------------------------------------------------------------

namespace {

void DestroyPhysicsBody(TEntity e) {
  EPhysicsBody& body = GetEntityWorld().Get<EPhysicsBody>(e);
  GetPhysicsSystem().DestroyBody(body.body);
  body.body = nullptr;
}

// The component does not own the text. The text is told to forget the entity, so that it does not
// go on using a number that is no longer its own.
void DestroyText(TEntity e) {
  RText& text = GetEntityWorld().Get<RText>(e);
  if (text.text) text.text->DetachEntity(e);
}

void DestroyParticles(TEntity e) {
  RParticles& particles = GetEntityWorld().Get<RParticles>(e);
  if (!particles.system) return;
  ParticleSystem* system = particles.system;
  // Cleared before the system is torn down, so that anything looking at the component meanwhile
  // finds it empty.
  particles.system = nullptr;
  system->Destroy();
  delete system;
}

void DestroySnoop(TEntity e) {
  RSnoop& snoop = GetEntityWorld().Get<RSnoop>(e);
  if (!snoop.animation) return;
  TDrawableAnimation* animation = snoop.animation;
  snoop.animation = nullptr;
  // Not deleted here: the runtime services are told that this entity gives the animation up.
  GetSceneRuntimeServices().ReleaseAnimationOwner(animation, e);
}

void DestroyMovie(TEntity e) {
  RMovie& movie = GetEntityWorld().Get<RMovie>(e);
  if (!movie.movie) return;
  if (auto close = EntityMediaHooks().closeMovie) {
    close(movie.movie);
  } else {
    static bool said = false;
    LogMissingHookOnce(said, "movie release (the movie is leaked)");
  }
  movie.movie = nullptr;
}

void DestroyParticlesLuaIndex(TEntity e) {
  RParticlesLuaIndex& index = GetEntityWorld().Get<RParticlesLuaIndex>(e);
  if (index.reference == -1) return;
  const int32_t reference = index.reference;
  // Cleared first, so the reference is released once. A second luaL_unref of the same number would
  // let the registry hand out one slot twice.
  index.reference = -1;
  lua_State* L = GetLuaState();
  if (!L) return;
  // An entity may go inside a script's call (a scene change it asked for):
  // the release must not meet a full ceiling.
  TLuaCeilingLift lift;
  // A script may still hold this userdata after the entity is gone, so the pointer inside it is
  // set to null before the reference is dropped. The pop below balances this push and leaves the
  // stack as it was.
  lua_rawgeti(L, LUA_REGISTRYINDEX, reference);
  // A reference to anything else is left alone rather than raising an
  // error outside any protected call.
  if (void* userdata = luaL_testudata(L, -1, "Kestralune.TParticles")) *static_cast<void**>(userdata) = nullptr;
  lua_pop(L, 1);
  luaL_unref(L, LUA_REGISTRYINDEX, reference);
}

void DestroyInteractionArea(TEntity e) {
  EInteractionArea& area = GetEntityWorld().Get<EInteractionArea>(e);
  delete area.polygons;
  area.polygons = nullptr;
}

void ConstructDataObject(TEntity) {}

}  // namespace

b2DrawKes* GetPhysicsDebugDrawer() {
  // A static, because the physics world keeps just the raw pointer and the drawer must outlive its
  // use there.
  static b2DrawKes drawer;
  return &drawer;
}

void SetupEntityWorld() {
  b2DrawKes* drawer = GetPhysicsDebugDrawer();
  drawer->SetFlags(kPhysicsDebugFlags);
  GetPhysicsSystem().GetWorld()->SetDebugDraw(drawer);
  TEntityWorld& world = GetEntityWorld();
  world.SetConstructCallback<TKestraluneObject*>(ConstructDataObject);
  // A component type that comes to own something needs an entry of its own here; otherwise
  // removing it drops the pointer and leaks what it pointed to.
  world.SetDestroyCallback<EPhysicsBody>(DestroyPhysicsBody);
  world.SetDestroyCallback<RText>(DestroyText);
  world.SetDestroyCallback<RParticles>(DestroyParticles);
  world.SetDestroyCallback<RSnoop>(DestroySnoop);
  world.SetDestroyCallback<RMovie>(DestroyMovie);
  world.SetDestroyCallback<RParticlesLuaIndex>(DestroyParticlesLuaIndex);
  world.SetDestroyCallback<EInteractionArea>(DestroyInteractionArea);
}

// ---- diagnostics -------------------------------------------------------------------------

std::string DescribeEntityComponents(TEntity entity) {
  TEntityWorld& world = GetEntityWorld();
  std::string text = std::to_string(static_cast<int32_t>(entity)) + ",";
  for (size_t i = 0; i < world.PoolCount(); ++i) {
    const TComponentPoolBase* pool = world.PoolAt(i);
    if (!pool || !pool->Has(entity)) continue;
    const std::string& name = world.PoolName(i);
    if (name.size() >= 31) {
      text += "EComponents";
    } else {
      // Cuts the leading struct or class word. Entity 7 with EActive and TButton* gives
      // 7,EActive,TButton *, and a line break, with the names in pool order.
      const size_t blank = name.find(' ');
      text += blank == std::string::npos ? name : name.substr(blank + 1);
    }
    text += ",";
  }
  text += "\n";
  return text;
}

void LogEntityComponents(TEntity entity) {
  // Tested before the text is built, as walking the pools would be wasted on a line that is not
  // written.
  if (LogLevel < kLogInfo) return;
  LogChecked(kLogInfo, "%s", DescribeEntityComponents(entity));
}

// ---- owners' helpers ------------------------------------------------------------------------

void SetEntityAlpha(TEntity entity, int32_t percent, int32_t milliseconds) {
  TEntityWorld& world = GetEntityWorld();
  RColor* colour = world.TryGet<RColor>(entity);
  if (!colour) return;
  const float target = static_cast<float>(std::clamp(percent, 0, 100)) / 100.0f;
  // Setting alpha at once must also remove a running fade, which would overwrite the value in the
  // next update.
  if (milliseconds <= 0) {
    world.Remove<RToDestAlpha>(entity);
    colour->alpha = target;
    return;
  }
  // The fade starts from the alpha shown now, so replacing one midway makes no jump: caught at
  // 0.875, a fade to 100 percent runs from 0.875 to 1.0.
  world.EmplaceOrReplace<RToDestAlpha>(entity, RToDestAlpha{colour->alpha, target, milliseconds, 0});
}

void UpdateEntityTransform(TKestraluneObject* object, TEntity entity, int32_t rotationField, int32_t centreField,
                           int32_t scaleXField, int32_t scaleYField, int32_t offsetField, int32_t shaderSetField,
                           TShader* defaultShader) {
  TEntityWorld& world = GetEntityWorld();
  // With a rotationField of -1 the transform is left alone and just the shader is brought up to
  // date; the other transform fields are then not read.
  if (rotationField != -1) {
    const float rotation = object->GetFloat(rotationField);
    const TPoint centre = object->GetPoint(centreField);
    const float scaleX = object->GetFloat(scaleXField);
    const float scaleY = object->GetFloat(scaleYField);
    const TPoint offset = offsetField != -1 ? object->GetPoint(offsetField) : TPoint(0, 0);
    // The centre is left out of this test, because without rotation or scale the moves to the
    // centre and back cancel out. Removing the component spares PropagateEntityTransforms a matrix
    // and an inversion.
    if (offset.x == 0 && offset.y == 0 && rotation == 0.0f && scaleX == 1.0f && scaleY == 1.0f) {
      world.Remove<RTransforms>(entity);
    } else {
      world.EmplaceOrReplace<RTransforms>(entity, RTransforms{static_cast<float>(offset.x),
                                                              static_cast<float>(offset.y), scaleX, scaleY,
                                                              rotation, centre.x, centre.y});
    }
  }
  // The field counts from 1: a value of 3 takes scriptShaders[2], and a value below 1 falls back
  // to the default shader or to none. A number past the end, or a shader that is not valid, leaves
  // the entity's present shader in place.
  const int32_t n = object->GetInt(shaderSetField);
  if (n < 1) {
    if (defaultShader) world.EmplaceOrReplace<TShader*>(entity, defaultShader);
    else world.Remove<TShader*>(entity);
    return;
  }
  if (static_cast<size_t>(n) > scriptShaders.size()) return;
  TShader* shader = scriptShaders[static_cast<size_t>(n) - 1];
  if (shader && shader->IsValid()) world.EmplaceOrReplace<TShader*>(entity, shader);
}

void SetInteractionArea(TEntity entity, TKestraluneObject* object, std::span<const TPoint> points) {
  // No points means no change: an area the entity already has stays.
  if (points.empty()) return;
  TEntityWorld& world = GetEntityWorld();
  world.GetOrEmplace<EInteractable>(entity);
  EInteractionArea* area = world.TryGet<EInteractionArea>(entity);
  // The new list belongs to the component from here on, and DestroyInteractionArea deletes it.
  if (!area) area = world.Emplace<EInteractionArea>(entity, EInteractionArea{new TPolygonList(), TRect()});
  if (!area->polygons) area->polygons = new TPolygonList();
  // A border that cannot be split properly is only logged; the bounds below are taken from
  // whatever polygons the list then holds.
  if (!SplitPolygons(points, *area->polygons) && LogLevel >= kLogWarning && object) {
    LogChecked(kLogWarning, u"Illegal polygon border for object '%s' (id: %d)", object->GetQualifiedName(3),
               object->GetId().GetObjectId());
  }
  area->bounds = GetPolygonListBounds(*area->polygons);
}

TRect GetAnimationBounds(TEntity entity) {
  const RAnimation* component = GetEntityWorld().TryGet<RAnimation>(entity);
  if (!component || !component->animation) return TRect(0, 0, 0, 0);
  const TDrawableAnimation& animation = *component->animation;
  TPoint position, size;
  if (animation.GetCurrentPicture(position, size)) {
    // 64 bits wide, so that size times percent cannot overflow before the division: 33 at 50
    // percent is 1650 / 100, cut to 16. The position is not scaled, so the frame grows from its
    // top left corner.
    const int64_t percent = animation.GetSizePercent();
    TRect frame(position.x, position.y, static_cast<int32_t>(size.x * percent / 100),
                static_cast<int32_t>(size.y * percent / 100));
    TRect model;
    // The plain frame is the answer for animations without a model, and the skeleton is asked only
    // when there is no current picture.
    if (animation.GetModelScreenRect(frame, model)) return model;
    return frame;
  }
  TRect skeleton;
  if (animation.GetSkeletonBounds(skeleton)) return skeleton;
  return TRect(0, 0, 0, 0);
}

// ---- conditions and values -------------------------------------------------------------------

bool EvaluateConditionAndValue(TKestraluneObject* object, int32_t conditionField, int32_t negateField,
                               int32_t valueField, int32_t compareField, int32_t operatorField) {
  TKestraluneObject* value = object->GetLink(valueField);
  TKestraluneObject* condition = object->GetLink(conditionField);
  const bool hasValue = value && value->IsUsable();
  const bool hasCondition = condition && condition->IsUsable();
  bool result = false;
  // The condition counts when there is one, and also when there is no usable value; then an empty
  // reference is asked instead. With a value alone this part is skipped and the value decides.
  // Comparing the two booleans with != flips the truth when the negate field is set.
  if (hasCondition || !hasValue) {
    const bool truth = TConditionRef(hasCondition ? condition : nullptr).IsTrue();
    result = object->GetBool(negateField) != truth;
  }
  if (hasValue) {
    const int32_t v = value->GetInt(schema::id::ValueInt);
    const int32_t c = object->GetInt(compareField);
    // The comparison is or-ed in, so it can turn false into true but not the reverse. Operator 3
    // with v = 3 and c = 5 tests 3 < 5 and gives true; a number outside 0..5 leaves the
    // condition's result.
    switch (object->GetInt(operatorField)) {
      case 0: result = result || v == c; break;
      case 1: result = result || v != c; break;
      case 2: result = result || v <= c; break;
      case 3: result = result || v < c; break;
      case 4: result = result || v >= c; break;
      case 5: result = result || v > c; break;
      default: break;
    }
  }
  return result;
}

namespace {

void ListenToConditionTree(TKestraluneObject* condition, TEventHandlerInterface* handler,
                           std::vector<TKestraluneObject*>& path, TKesObjRefList& listened) {
  using namespace schema::id;
  // Variables are the leaves of the tree. They alone get the handler, and they are entered in
  // `listened` so that it can be taken off again; a group is just walked through.
  if (condition->GetBool(ConditionIsVariable)) {
    condition->AddListener(handler);
    listened.PushBackObject(condition);
    return;
  }
  // `path` holds the chain from the top down to here, not all conditions seen so far. One reached
  // through two branches is walked twice without a warning, while a chain A, B, A is reported and
  // ends there instead of recursing for ever.
  if (std::find(path.begin(), path.end(), condition) != path.end()) {
    if (LogLevel >= kLogWarning) {
      TString chain;
      for (TKestraluneObject* on : path) {
        chain += FormatNameAndId(u"'%s' (id: %d) - ", on->GetName().ToWide(), on->GetId().GetObjectId());
      }
      chain += FormatNameAndId(u"'%s' (id: %d)", condition->GetName().ToWide(), condition->GetId().GetObjectId());
      LogChecked(kLogWarning, u"Condition '%s' (id: %d) has a cyclic reference: %s", path.front()->GetName().ToWide(),
                 path.front()->GetId().GetObjectId(), chain);
    }
    return;
  }
  path.push_back(condition);
  TKesObjRefList members;
  condition->GetLinks(ConditionConditions, members, false);
  for (size_t i = 0; i < members.size(); ++i) {
    TKestraluneObject* member = members.GetObject(i);
    if (member && member->IsUsable()) ListenToConditionTree(member, handler, path, listened);
  }
  // Undoes the push, as otherwise a sibling branch that leads to the same condition would look
  // like a cycle.
  path.pop_back();
}

}  // namespace

void ListenToConditionAndValue(TKestraluneObject* object, TEventHandlerInterface* handler, int32_t conditionField,
                               int32_t valueField, TKesObjRefList& listened) {
  // The handler comes off the old conditions first, since `listened` is the record of them and
  // Clear empties it.
  for (size_t i = 0; i < listened.size(); ++i) {
    if (TKestraluneObject* was = listened.GetObject(i)) was->RemoveListener(handler);
  }
  listened.Clear();
  if (TKestraluneObject* value = object->GetLink(valueField); value && value->IsUsable()) value->AddListener(handler);
  TKestraluneObject* condition = object->GetLink(conditionField);
  if (!condition || !condition->IsUsable()) return;
  std::vector<TKestraluneObject*> path;
  ListenToConditionTree(condition, handler, path, listened);
}

void StopListeningToConditionAndValue(TKestraluneObject* object, TEventHandlerInterface* handler,
                                      int32_t valueField, TKesObjRefList& listened) {
  // The value object is not entered in `listened`, so it is reached through its link.
  if (TKestraluneObject* value = object->GetLink(valueField); value && value->IsUsable()) {
    value->RemoveListener(handler);
  }
  for (size_t i = 0; i < listened.size(); ++i) {
    if (TKestraluneObject* was = listened.GetObject(i)) was->RemoveListener(handler);
  }
  listened.Clear();
}

// The format must take the name first and the number second, as those in ListenToConditionTree do.
TString FormatNameAndId(const char16_t* format, const TString& name, int32_t id) {
  return FormatWide(format, name.c_str(), id);
}
