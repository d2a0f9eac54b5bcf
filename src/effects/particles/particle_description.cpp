/*
 * Fills a particle system from a Lua table, from single field writes or from a description given
 * as text. ReadParticleTable walks the table and passes numbers and strings to SetParticleField,
 * the picture list to ReadImages and the emitter table to ReadEmitter, which creates the emitter
 * before its fields are written. The text form runs a Lua chunk that calls particleSystem:new,
 * which comes back to ReadParticleTable, and then takes the finished system out of the userdata.
 * Keys come in whatever order lua_next gives, so what other keys depend on is looked up by name
 * first.
 */
#include "effects/particles/particle_description.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "effects/particles/emitter.h"
#include "effects/particles/particle_binding.h"
#include "effects/particles/particle_system.h"
#include "effects/particles/picture_rgba.h"
#include "foundation/log.h"
#include "foundation/text/tstring.h"
#include "lua/host/lua_entry.h"
#include "lua/host/lua_host.h"
#include "pictures/picture_io.h"
#include "render/graphics_manager.h"
#include "render/rect_packer.h"

namespace {

// Lists longer than this are cut: a description is a few curves.
constexpr lua_Integer kMaxListLength = lua_Integer(1) << 20;

// The value of the string key `name` of the table at `table`, pushed, and
// its type (nil when there is none). Walks the table rather than pushing the
// name, so nothing is allocated in the state.
int RawFind(lua_State* L, int table, const char* name) {
  // Exactly one value is left on the stack, found or not, and the caller pops it. `table` has to
  // be an absolute index, since the pushes here move relative ones.
  lua_pushnil(L);
  while (lua_next(L, table)) {
    // The type test comes first because lua_tostring would turn a number key into a string in
    // place, which upsets lua_next.
    if (lua_type(L, -2) == LUA_TSTRING && std::strcmp(lua_tostring(L, -2), name) == 0) {
      lua_remove(L, -2);
      return lua_type(L, -1);
    }
    lua_pop(L, 1);
  }
  lua_pushnil(L);
  return LUA_TNIL;
}

const char* const kPrefix = "kespath:";

// "kespath:a.png" gives "a.png"; a path without the prefix comes back unchanged.
std::string WithoutPrefix(const char* path) {
  return std::strncmp(path, kPrefix, std::strlen(kPrefix)) == 0 ? path + std::strlen(kPrefix) : path;
}

// t[1], t[2], ... up to the first element that is not a number.
void ReadFloats(lua_State* L, int index, std::vector<float>& out) {
  // The list may be the shared scratch one, so old values go first. {1, 2, "3", 4} then gives 1
  // and 2, since a string ends the list even when it looks like a number.
  out.clear();
  for (lua_Integer i = 1; i <= kMaxListLength; ++i) {
    const int type = lua_rawgeti(L, index, i);
    if (type != LUA_TNUMBER) {
      lua_pop(L, 1);
      return;
    }
    out.push_back(static_cast<float>(lua_tonumber(L, -1)));
    lua_pop(L, 1);
  }
}

// One list shared by the readers here to reuse its memory. Its contents last until the next
// ReadFloats into it, so a caller uses them up before reading another list.
std::vector<float>& Scratch() {
  static std::vector<float> list;
  return list;
}

// An integral number held to int32; a fraction reads as 0.
int32_t IntegerValue(lua_State* L, int index) {
  if (lua_isinteger(L, index)) {
    const lua_Integer v = lua_tointeger(L, index);
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
  }
  const double v = lua_tonumber(L, index);
  // 3.0 passes as 3 and 2.5 gives 0; infinities pass this test and are left to LuaNumberToInt.
  if (std::isnan(v) || std::trunc(v) != v) return 0;
  return LuaNumberToInt(v);
}

// A key as the traversal gives it: strings as they are, numbers formatted as
// Lua prints them (on a copy, so that lua_next is undisturbed); false for
// other kinds.
bool KeyText(lua_State* L, int index, std::string& key) {
  const int type = lua_type(L, index);
  if (type == LUA_TSTRING) {
    size_t length = 0;
    const char* text = lua_tolstring(L, index, &length);
    key.assign(text, length);
    return true;
  }
  if (type != LUA_TNUMBER) return false;
  char text[64];
  if (lua_isinteger(L, index))
    std::snprintf(text, sizeof text, "%lld", static_cast<long long>(lua_tointeger(L, index)));
  else
    std::snprintf(text, sizeof text, "%.14g", static_cast<double>(lua_tonumber(L, index)));
  key = text;
  return true;
}

void NoField(const char* key) { KES_LOG(kLogError, "no field %s in particle system", key); }

std::unique_ptr<Emitter> MakeEmitter(const std::string& type) {
  if (type == "line") return std::make_unique<LineEmitter>();
  if (type == "basic") return std::make_unique<Emitter>();
  if (type == "circle") return std::make_unique<CircleEmitter>();
  if (type == "square") return std::make_unique<SquareEmitter>();
  if (type == "box") return std::make_unique<BoxEmitter>();
  if (type == "point") return std::make_unique<PointEmitter>();
  if (type == "image") return std::make_unique<ImageEmitter>();
  return nullptr;
}

void ReadEmitter(lua_State* L, int table, ParticleSystem& system) {
  std::string type;
  // Looked up ahead of the walk, since the fields below are written into the emitter this type
  // creates.
  const int typeKind = RawFind(L, table, "emitterType");
  if (typeKind == LUA_TSTRING) type = lua_tostring(L, -1);
  lua_pop(L, 1);
  std::unique_ptr<Emitter> emitter = MakeEmitter(type);
  // An unknown type leaves the system's present emitter in place, and the walk below then writes
  // its fields into that one.
  if (!emitter) {
    KES_LOG(kLogError, "no emittertype %s", typeKind == LUA_TSTRING ? type.c_str() : lua_typename(L, typeKind));
  } else {
    if (emitter->Shape() == TEmitterShape::Image) {
      // Settled before LoadImage, which collects pixel colours just for kColor. Colour is the
      // choice unless the table says "alpha".
      int32_t imageType = ImageEmitter::kColor;
      if (RawFind(L, table, "imageType") == LUA_TSTRING && std::strcmp(lua_tostring(L, -1), "alpha") == 0)
        imageType = ImageEmitter::kAlpha;
      lua_pop(L, 1);
      if (RawFind(L, table, "image") == LUA_TSTRING)
        static_cast<ImageEmitter&>(*emitter).LoadImage(WithoutPrefix(lua_tostring(L, -1)), imageType);
      else
        static_cast<ImageEmitter&>(*emitter).imageType = imageType;
      lua_pop(L, 1);
    }
    system.emitter = std::move(emitter);
  }
  std::string key;
  lua_pushnil(L);
  while (lua_next(L, table)) {
    if (KeyText(L, -2, key) && key != "emitterType" && key != "image" && key != "imageType")
      SetParticleField(L, system, key.c_str(), lua_gettop(L));
    lua_pop(L, 1);
  }
}

// A decoded picture, four bytes per pixel, kept in memory so that trying several atlas sizes loads
// it once.
struct TLoadedImage {
  std::string path;
  std::vector<uint8_t> rgba;
  int32_t width = 0, height = 0;
};

void ReadAtlas(ParticleSystem& system, const std::vector<std::string>& paths) {
  std::vector<TLoadedImage> images;
  for (const std::string& path : paths) {
    TPictureIO picture;
    TLoadedImage image;
    // Pictures that do not load are left out, so frames count the loaded ones: of a, b and c
    // without b, c gets the second frame.
    if (picture.Load(TString::ConstructFromUtf8(path), 2) && CopyPictureAsRgba(picture, image.rgba)) {
      image.path = path;
      image.width = picture.GetPixelWidth();
      image.height = picture.GetPixelHeight();
      images.push_back(std::move(image));
    }
    picture.Unload();
  }
  if (images.empty()) return;
  TGraphicsSubSystem* device = GraphicsDevice;
  if (!device) {
    KES_LOG(kLogError, "particle images need a graphics device");
    return;
  }
  // The atlas doubles from 128 until every image fits, at most to the
  // device's largest texture.
  const int32_t largest = std::max(1, device->GetMaxTextureSize());
  int32_t size = std::min(128, largest);
  for (;;) {
    TRectPacker packer(size, size, false);
    bool all = true;
    // The extra pixel each way leaves a gap beside the picture, so that filtering at its edge does
    // not pick up a neighbour. A 128 by 128 picture thus needs 129 and moves the atlas on to 256.
    for (const TLoadedImage& image : images)
      if (packer.Insert(image.width + 1, image.height + 1, BottomLeft).height == 0) {
        all = false;
        break;
      }
    if (all || size >= largest) break;
    // Compares with half the limit so that doubling cannot pass it: with a limit of 3000 the sizes
    // run 128, 256, 512, 1024, 2048, 3000.
    size = size > largest / 2 ? largest : size * 2;
  }
  system.atlasTexture.reset(device->CreateTexture());
  const TGraphicsManager* manager = GraphicsManager;
  system.atlasTexture->Create(manager && manager->minFilterNearest, manager && manager->magFilterNearest, false, false,
                              4, size, size);
  // Same size, order and heuristic as the last trial, so the placements come out the same. Where
  // that trial failed, a picture without room is skipped and later, smaller ones may still fit.
  TRectPacker packer(size, size, false);
  std::string left;
  const float s = static_cast<float>(size);
  for (const TLoadedImage& image : images) {
    const TRect place = packer.Insert(image.width + 1, image.height + 1, BottomLeft);
    if (place.height == 0) {
      left += left.empty() ? image.path : ", " + image.path;
      continue;
    }
    system.atlasTexture->UpdateRect(place.x, place.y, image.width, image.height, image.rgba.data());
    ImageFrame frame;
    // A 64 by 32 picture in a 256 atlas gets du 0.25, dv 0.125 and aspect 0.5; the gap pixel stays
    // outside the frame.
    frame.u = static_cast<float>(place.x) / s;
    frame.v = static_cast<float>(place.y) / s;
    frame.du = static_cast<float>(image.width) / s;
    frame.dv = static_cast<float>(image.height) / s;
    frame.aspect = static_cast<float>(image.height) / static_cast<float>(image.width);
    system.imageFrames.push_back(frame);
  }
  if (!left.empty())
    KES_LOG(kLogError, "particle images do not fit into a texture of %d pixels: %s", size, left.c_str());
}

void ReadImages(lua_State* L, int description, int list, ParticleSystem& system) {
  std::vector<std::string> paths;
  for (lua_Integer i = 1; i <= kMaxListLength; ++i) {
    if (lua_rawgeti(L, list, i) != LUA_TSTRING) {
      lua_pop(L, 1);
      break;
    }
    paths.push_back(WithoutPrefix(lua_tostring(L, -1)));
    lua_pop(L, 1);
  }
  system.imagePaths.insert(system.imagePaths.end(), paths.begin(), paths.end());
  if (paths.size() == 1) {
    // The whole picture, transparent margins included, is the texture.
    system.picture->SetKeepFullSize(true);
    system.picture->Load(TString::ConstructFromUtf8(paths[0]), 0);
    ImageFrame frame{0, 0, 1, 1, 0.5f, 0.5f, 1};
    frame.aspect = static_cast<float>(system.picture->GetHeight()) / static_cast<float>(system.picture->GetWidth());
    system.imageFrames.push_back(frame);
  } else {
    ReadAtlas(system, paths);
  }
  // Read here and not in the walk of the description, because the frames must exist before centres
  // can be stored in them.
  if (RawFind(L, description, "imageCenter") == LUA_TTABLE) {
    const int centres = lua_gettop(L);
    size_t frame = 0;
    std::vector<float>& pair = Scratch();
    lua_pushnil(L);
    while (lua_next(L, centres)) {
      if (lua_type(L, -1) == LUA_TTABLE) {
        ReadFloats(L, lua_gettop(L), pair);
        if (pair.size() == 2 && frame < system.imageFrames.size()) {
          system.imageFrames[frame].centerX = pair[0];
          system.imageFrames[frame].centerY = pair[1];
        }
        // Counted even when the pair was unusable, so {{0, 0}, {1}, {0.5, 1}} sets frames 0 and 2
        // and leaves frame 1 at its default centre.
        ++frame;
      }
      lua_pop(L, 1);
    }
  }
  lua_pop(L, 1);
}

}  // namespace

// Chooses first by the Lua type of the value and then by the name, so one key can mean two things.
// It serves both table walks and plain assignments from scripts; "images" and "emitter" are not
// known here, so assigning a table to them ends in the log.
void SetParticleField(lua_State* L, ParticleSystem& system, const char* key, int valueIndex) {
  const std::string k = key;
  Emitter* e = system.emitter.get();
  switch (lua_type(L, valueIndex)) {
    case LUA_TBOOLEAN:
      if (k == "directionToRotation" && e)
        e->directionToRotation = lua_toboolean(L, valueIndex) != 0;
      else
        NoField(key);
      return;
    case LUA_TNUMBER: {
      const double value = lua_tonumber(L, valueIndex);
      const float f = static_cast<float>(value);
      // A number is the interval and turns random choice off; a string, whatever it says, turns it
      // on and clears the interval.
      if (k == "imageChoice") {
        system.imageChangeInterval = value;
        system.randomImage = false;
      } else if (k == "creationRate") {
        system.creationRate = IntegerValue(L, valueIndex);
      } else if (k == "maximum" || k == "warmup") {
        // The limit holds large values down; a negative one is stored as it is, and a negative
        // warmup then runs no steps.
        int32_t v = IntegerValue(L, valueIndex);
        const int32_t limit = k == "maximum" ? kMaxParticleMaximum : kMaxParticleWarmup;
        if (v > limit) {
          KES_LOG(kLogWarning, "particle system %s %d held to %d", key, v, limit);
          v = limit;
        }
        (k == "maximum" ? system.maximum : system.warmup) = v;
      } else if (!e) {
        // The keys tested above belong to the system and need no emitter; the ones tested below
        // do.
        NoField(key);
      } else if (k == "length") {
        e->length = f;
      } else if (k == "angle") {
        e->angle = f;
      } else if (k == "radius") {
        e->radius = f;
      } else if (k == "innerRadius") {
        e->innerRadius = f;
      } else if (k == "sizeX") {
        e->sizeX = f;
      } else if (k == "sizeY") {
        e->sizeY = f;
      } else if (k == "duration") {
        e->duration = f;
      } else if (k == "directionToRotationOffset") {
        e->directionToRotationOffset = f;
      } else if (k == "loops") {
        e->loops = LuaNumberToInt(value);
      } else {
        NoField(key);
      }
      return;
    }
    case LUA_TSTRING:
      if (k == "imageChoice") {
        system.randomImage = true;
        system.imageChangeInterval = 0;
      } else if (k == "transferMode") {
        // Any text other than "add" switches additive off.
        system.additive = std::strcmp(lua_tostring(L, valueIndex), "add") == 0;
      } else {
        NoField(key);
      }
      return;
    case LUA_TTABLE: {
      RangeCurve* range = nullptr;
      FloatCurve* curve = nullptr;
      // These tables point into the present emitter, so they are built for each call. No name
      // stands in both, so at most one of the two pointers is set.
      if (e) {
        const struct {
          const char* name;
          RangeCurve* range;
        } ranges[] = {{"emissionDirection", &e->emissionDirection},
                      {"visibility", &e->visibility},
                      {"velocity", &e->velocity},
                      {"weight", &e->weight},
                      {"life", &e->life},
                      {"size", &e->size},
                      {"rotation", &e->rotation},
                      {"angularVelocity", &e->angularVelocity},
                      {"motionRandomness", &e->motionRandomness},
                      {"spin", &e->spin}};
        for (const auto& r : ranges)
          if (k == r.name) range = r.range;
        const struct {
          const char* name;
          FloatCurve* curve;
        } curves[] = {{"velocityOverLife", &e->velocityOverLife},
                      {"angularVelocityOverLife", &e->angularVelocityOverLife},
                      {"motionRandomnessOverLife", &e->motionRandomnessOverLife},
                      {"sizeOverLife", &e->sizeOverLife},
                      {"spinOverLife", &e->spinOverLife},
                      {"weightOverLife", &e->weightOverLife},
                      {"numberOfEmitted", &e->numberOfEmitted},
                      {"visibilityOverLife", &e->visibilityOverLife}};
        for (const auto& c : curves)
          if (k == c.name) curve = c.curve;
      } else if (k == "emissionDirection" || k == "visibility" || k == "velocity" || k == "weight" || k == "life" ||
                 k == "size" || k == "rotation" || k == "angularVelocity" || k == "motionRandomness" || k == "spin") {
        return;  // ranges without an emitter are passed over silently
      }
      std::vector<float>& list = Scratch();
      ReadFloats(L, lua_absindex(L, valueIndex), list);
      if (range) {
        range->Read(list);
      } else if (curve) {
        curve->Read(list);
      } else if (e && k == "colorOverLife") {
        e->colorOverLife.Read(list);
      } else if (e && k == "center" && list.size() == 2) {
        // A centre with more or fewer than two numbers falls through to the log.
        e->center.x = list[0];
        e->center.y = list[1];
      } else {
        NoField(key);
      }
      return;
    }
    default:
      return;
  }
}

void ReadParticleTable(lua_State* L, int index, ParticleSystem& system) {
  const int table = lua_absindex(L, index);
  if (!lua_istable(L, table)) return;
  system.liveCount = 0;
  std::string key;
  lua_pushnil(L);
  while (lua_next(L, table)) {
    const int value = lua_gettop(L);
    if (KeyText(L, -2, key)) {
      // Booleans and other tables pass without a log entry here; imageCenter is one of them and is
      // read by ReadImages.
      const int type = lua_type(L, value);
      if (type == LUA_TNUMBER || type == LUA_TSTRING)
        SetParticleField(L, system, key.c_str(), value);
      else if (type == LUA_TTABLE && key == "images")
        ReadImages(L, table, value, system);
      else if (type == LUA_TTABLE && key == "emitter")
        ReadEmitter(L, value, system);
    }
    lua_pop(L, 1);
  }
}

void WarmUpParticleSystem(ParticleSystem& system) {
  const float origin[2] = {0, 0};
  for (int32_t i = 0; i < system.warmup; ++i) system.Update(false, origin, ParticleSystem::kWarmupStep, true);
}

std::unique_ptr<ParticleSystem> ReadParticleDescription(const std::string& text) {
  lua_State* L = GetLuaState();
  if (!L) {
    KES_LOG(kLogError, "Failed to run string in Lua: %s", "there is no Lua state");
    return nullptr;
  }
  const int top = lua_gettop(L);
  // The text {maximum = 5} becomes return particleSystem:new({maximum = 5}), so it takes the same
  // path as a script's own call.
  const std::string chunk = "return particleSystem:new(" + text + ")";
  std::unique_ptr<ParticleSystem> system;
  // The runner logs what fails; new has read the table and warmed it up.
  if (RunLuaString(chunk.c_str())) {
    // The result sits just above the old top. Taking it empties the userdata, so its collection
    // after lua_settop does not free the system returned here.
    if (lua_gettop(L) > top) system.reset(TakeParticleSystem(L, top + 1));
    if (!system) KES_LOG(kLogError, "Failed to run string in Lua: %s", "the description gives no particle system");
  }
  lua_settop(L, top);
  return system;
}
