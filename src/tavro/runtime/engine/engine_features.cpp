/*
 * Implements the natives behind the script classes for fonts, graphics settings, shaders, movies,
 * tweens and physics bodies, and the tables that publish them. The natives are thin: they check
 * the receiver, look up the engine object behind it through a service or a stored pointer, and
 * pass the call on. A null receiver fails the script, whereas a missing engine object mostly gives
 * an empty result. The second half wraps each native as an entry and lists it with its script
 * name, result and parameter types; classes without engine behaviour get natives with fixed
 * results there.
 */
#include "tavro/runtime/engine/engine_features.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "audio/movie/movie.h"
#include "foundation/io/file_name.h"
#include "foundation/log.h"
#include "effects/curves/noise.h"
#include "effects/tweens/easing.h"
#include "effects/tweens/tween.h"
#include "lua/host/lua_host.h"
#include "lua/modules/graphics_module.h"
#include "lua/modules/script_shaders.h"
#include "objectmodel/database.h"
#include "pictures/fonts/font_manager.h"
#include "pictures/fonts/game_font.h"
#include "render/graphics_device.h"
#include "render/graphics_manager.h"
#include "render/script_render_state.h"
#include "render/shader_pack.h"
#include "runtime/actions/game_services.h"
#include "runtime/texts/text_presentation.h"
#include "scene/entities/entity_world.h"
#include "scene/scenes/scene_object.h"
#include "schema/game_ids.h"
#include "tavro/compiler/runtime_hooks.h"
#include "tavro/containers/script_array.h"
#include "tavro/runtime/registry/record_builder.h"

namespace engine_features {

namespace {

// Separates two cases for the font natives: a null script font fails the script, while a missing
// font manager or an unknown font comes back as null, which each caller must test.
TCFont* EngineFont(KesObj* font) {
  if (font == nullptr) NullCheckFail();
  TFontManager* manager = GetTextServices().GetFontManager();
  return manager != nullptr ? manager->FindFont(font->handle) : nullptr;
}

// The movie natives below go through this check, so none of them reaches the engine with a null
// object or an object that has no movie.
TMovie* Need(TvMovie* m) {
  if (m == nullptr || m->movie == nullptr) NullCheckFail();
  return m->movie;
}

}  // namespace

// ---- Font -----------------------------------------------------------------

TPoint FontDimension(KesObj* font, const std::string& text) {
  TPoint size{0, 0};
  if (TCFont* f = EngineFont(font)) f->MeasureText(TString::ConstructFromUtf8(text.c_str()), size.x, size.y);
  return size;
}

// Drawn with an identity transform, so position is used as given and no transform of the
// surrounding scene is applied here.
void FontDraw(KesObj* font, const std::string& text, const TPoint& position, float alpha) {
  TCFont* f = EngineFont(font);
  if (f == nullptr) return;
  TMatrix3 identity;
  SetIdentity(identity);
  f->DrawText(identity, TString::ConstructFromUtf8(text.c_str()), 0, position, alpha, -1);
}

int32_t FontLineHeight(KesObj* font) {
  TCFont* f = EngineFont(font);
  return f != nullptr ? f->GetLineHeight() : 0;
}

// Gives null when there is no font manager or no current font; otherwise the font is wrapped as a
// script object.
KesObj* FontCurrent() {
  TFontManager* manager = GetTextServices().GetFontManager();
  TCFont* f = manager != nullptr ? manager->GetCurrentFont() : nullptr;
  return f != nullptr ? CreateKesObj(*f) : nullptr;
}

// ---- Graphics -------------------------------------------------------------

int32_t GraphicsFontShader() { return fontShader; }
void GraphicsSetFontShader(int32_t shader) { fontShader = shader; }

// The script gets a copy, so changing its elements leaves the engine's list alone until the array
// is assigned back through the setter.
TavroWord GraphicsFontIndizes() { return NewIntArray(fontShaderIndizes); }

void GraphicsSetFontIndizes(TavroWord array) {
  if (array == 0) {
    fontShaderIndizes.clear();
    return;
  }
  const std::vector<int32_t>& source = reinterpret_cast<IntArray*>(array)->storage;
  // The array the getter made is a copy, so this is never the list itself.
  fontShaderIndizes.assign(source.begin(), source.end());
}

float GraphicsNoise(float x) { return SimplexNoise1D(x); }
float GraphicsNoise2(float x, float y) { return SimplexNoise2D(x, y); }

void GraphicsShaderUniform(int32_t shader, const std::string& name, float v1, float v2, float v3, float v4) {
  // Program numbers start at 1, as ShaderCompile hands them out, so -3, 0 and 1 all address
  // program 1 while 4 stays 4.
  SetShaderVec4ByNumber(shader <= 1 ? 1 : shader, name.c_str(), v1, v2, v3, v4);
}

// ---- Shader ---------------------------------------------------------------

int32_t ShaderCompile(const std::string& text) {
  if (GraphicsDevice == nullptr) ScriptFail("no graphics device");
  TShader* shader = GraphicsDevice->CreateShader();
  if (shader == nullptr) ScriptFail("no shader program");
  // The program joins the list before its text is compiled, and its number is the list's new size:
  // the first one is 1. A pack that fails to unpack therefore still uses up its number; if that
  // was 3, the next program gets 4.
  scriptShaders.push_back(shader);
  const int32_t number = static_cast<int32_t>(scriptShaders.size());
  // The marker decides between the two forms and may stand anywhere in the text. Without it the
  // text is compiled as shader source; with it the text is unpacked first.
  if (text.find("KSCBIN") == std::string::npos) {
    shader->CompileSource(text.c_str(), nullptr, nullptr, nullptr);
    return number;
  }
  const std::string pack = UnpackEmbeddedShaderPack(text);
  if (pack.empty()) ScriptFail("decompressing shader failed");
  shader->CreateFromPack(pack, "memory-file");
  return number;
}

// ---- Movie ----------------------------------------------------------------

TvMovie::~TvMovie() { CloseAndFreeMovie(movie); }

// Builds the movie object, fills the options from the game object's settings, and opens and starts
// the movie at once. The object is returned even when initialising fails, so the caller gets a
// non-null movie either way.
TvMovie* MovieOpen(const std::string& file) {
  using namespace schema::id;
  TvMovie* m = TvMovie::Create();
  m->movie = new TMovie();
  TKestralune* database = GetScriptDatabase();
  // Without a database the settings are read from an empty reference instead of failing the
  // script.
  TKesObjRef game = database != nullptr ? database->GetGameObject() : TKesObjRef();
  TKesObjRef subtitleFont = game.GetLink(GameVideoSubtitleFont);
  // The subtitle font falls back to the action text font; if both links are empty, the font id
  // below is 0.
  if (subtitleFont.IsEmpty()) subtitleFont = game.GetLink(GameActionTextFont);
  TString name = TString::ConstructFromUtf8(file.c_str());
  static const TString kPrefix(u"kespath:");
  // Only a leading prefix is removed: "kespath:intro.ogv" becomes "intro.ogv", and a name without
  // it is left as it is.
  if (name.StartsWith(kPrefix)) name.erase(0, kPrefix.size());
  TMovieOptions options;
  options.fileName = TString(TFileName(name));
  options.fontManager = GetTextServices().GetFontManager();
  const TPoint subtitle = game.GetPoint(GameVideoSubtitlePosition);
  options.subtitleX = subtitle.x;
  options.subtitleY = subtitle.y;
  options.subtitleLanguage = game.GetStr(GameVideoSubtitleLanguage);
  options.audioLanguage = game.GetStr(GameVideoAudioLanguage);
  options.subtitleFontId = subtitleFont.IsEmpty() ? 0 : subtitleFont.GetId().GetObjectId();
  // Open and Play depend on a successful Init, so a movie that could not be initialised is neither
  // opened nor started.
  if (m->movie->Init(false)) {
    m->movie->Open(options);
    m->movie->Play();
  }
  return m;
}

bool MovieDraw(TvMovie* m) { return Need(m)->Draw(0, 0, -1.0f, -1.0f); }
bool MovieDrawAt(TvMovie* m, float x, float y, float width, float height) { return Need(m)->Draw(x, y, width, height); }
void MoviePause(TvMovie* m) { Need(m)->Pause(); }
void MovieResume(TvMovie* m) { Need(m)->Resume(); }
// Closes the movie but keeps the pointer, so later calls on the same object still pass the check
// in Need. The memory is freed when the script object is destroyed.
void MovieFinish(TvMovie* m) { Need(m)->Close(); }
float MovieTime(TvMovie* m) { return Need(m)->GetTime(); }
void MovieSetTime(TvMovie* m, float seconds) { Need(m)->Seek(seconds); }
float MovieDuration(TvMovie* m) { return Need(m)->GetDuration(); }

// ---- Tween ----------------------------------------------------------------

float TweenEval(float min, float max, float t, int32_t ease) {
  // Starting from 1 covers two cases without a test of their own: values of 1 and above, and NaN,
  // for which both comparisons are false. So -0.5 gives 0, 0.25 stays 0.25, and 3 and NaN give 1.
  float at = 1.0f;
  if (t > 0.0f && t < 1.0f) {
    at = t;
  } else if (t <= 0.0f) {
    at = 0.0f;
  }
  // The duration is 1, so the clamped value serves directly as the elapsed time. The tween lives
  // for this one evaluation, and nothing is kept between calls.
  TTween tween(min, max, 1.0, EasingFunction(ease), false, false);
  tween.Update(at);
  return static_cast<float>(tween.Value());
}

// ---- bodies ---------------------------------------------------------------

b2Body* ObjectGetBody(KesObj* object) {
  // The body is found in two steps, from object handle to entity and from entity to body. An
  // object without an entity has no body and gives null, not a script failure.
  if (object == nullptr) NullCheckFail();
  const TEntity entity = GetActionGameServices().GetEntityOfObject(object->handle);
  return entity == kNoEntity ? nullptr : GetObjectPhysicsBody(entity);
}

b2Body* ObjectBehaviourBody(TavroWord behaviour) {
  if (behaviour == 0) NullCheckFail();
  // The constructor keeps the entity in the word after the object's handle.
  const TavroWord slot = behaviour + sizeof(Struct) + sizeof(TavroWord);
  // The behaviour is known here only by its address, so the entity is read at a fixed distance:
  // past the Struct header and the one word of the handle. Just 32 bits are read there. The offset
  // must follow any change to that layout.
  const auto entity = static_cast<TEntity>(*reinterpret_cast<const int32_t*>(slot));
  return GetObjectPhysicsBody(entity);
}

}  // namespace engine_features

// ---- the member arrays ----------------------------------------------------

namespace {

using namespace engine_features;
using namespace record_builder;

// Shorthand for the tables below: E wraps natives that take no receiver, such as Movie.Open.
template <auto F>
NativeEntryInfo E() {
  return NativeEntry<F>();
}
// The counterpart for natives whose first parameter is the receiver. Choosing the wrong wrapper
// would misstate how the native is called.
template <auto F>
NativeEntryInfo ME() {
  return MemberEntry<F>();
}

// The fixed results of the engine classes without engine behaviour; one
// native per record (the tag), as each record names its own.
template <int>
void Nothing(KesObj*) {}
// Tags are counted per template, not per class: Action uses Nothing 0 and 1, Animation 2 and 3. A
// further record needs the next unused tag to get a function of its own.
template <int>
void NothingMirrored(KesObj*, bool) {}
template <int>
KesObj* NoObject(KesObj*) {
  return nullptr;
}
// Needs no tag, because a single record uses it.
bool NotRunning(KesObj*) { return false; }
template <int>
TRect EmptyRect(KesObj*) {
  return TRect{0, 0, 0, 0};
}
TSprite DefaultSprite(KesObj*) { return TSprite(); }

// The event records' methods take the record by address and do nothing.
template <int>
void EventNothing(TavroWord) {}

}  // namespace

// The builder and the finished list are function-local statics, as in all the member functions
// below: the list is built on the first call, and later calls return the same one.
BasicMembers ShaderMembers() {
  static Members m;
  static const BasicMembers done = m.M("Compile", E<&ShaderCompile>(), tc::Int, {{"s", tc::String}}).Done();
  return done;
}

BasicMembers GraphicsMembers() {
  using namespace tc;
  static Members m;
  // The two Noise records share a name and differ in their parameters, each with a native of its
  // own. FontShader and FontIndizes are properties, so their setters follow the getters in the
  // same record.
  static const BasicMembers done =
      m.M("ShaderUniform", E<&GraphicsShaderUniform>(), Void,
          {{"shader", Int}, {"name", String}, {"v1", Float}, {"v2", Float}, {"v3", Float}, {"v4", Float}})
          .M("Noise", E<&GraphicsNoise>(), Float, {{"x", Float}})
          .M("Noise", E<&GraphicsNoise2>(), Float, {{"x", Float}, {"y", Float}})
          .Static("FontShader", E<&GraphicsFontShader>(), Int, E<&GraphicsSetFontShader>())
          .Static("FontIndizes", E<&GraphicsFontIndizes>(), tc::IntArray, E<&GraphicsSetFontIndizes>())
          .Done();
  return done;
}

BasicMembers TweenMembers() {
  using namespace tc;
  static Members m;
  // The ease parameter has the script type Ease, but the native receives it as a plain int32_t.
  static const BasicMembers done =
      m.M("Eval", E<&TweenEval>(), Float, {{"min", Float}, {"max", Float}, {"t", Float}, {"ease", Ease}}).Done();
  return done;
}

BasicMembers ActionMembers() {
  using namespace tc;
  static Members m;
  // IsRunning is a property without a setter. It and the methods give the same result for every
  // action.
  static const BasicMembers done = m.Method("Start", ME<&Nothing<0>>(), Void, {{"this", Action}})
                                       .Method("Stop", ME<&Nothing<1>>(), Void, {{"this", Action}})
                                       .Method("GetActiveAction", ME<&NoObject<0>>(), ActiveAction, {{"this", Action}})
                                       .Member("IsRunning", ME<&NotRunning>(), Bool)
                                       .Done();
  return done;
}

BasicMembers AnimationMembers() {
  using namespace tc;
  static Members m;
  // The two Start overloads need different natives although both do nothing, since the second also
  // takes the mirrored flag and the native's signature has to match its record.
  static const BasicMembers done =
      m.Method("Start", ME<&Nothing<2>>(), Void, {{"this", Animation}})
          .Method("Start", ME<&NothingMirrored<0>>(), Void, {{"this", Animation}, {"mirrored", Bool}})
          .Method("Stop", ME<&Nothing<3>>(), Void, {{"this", Animation}})
          .Method("GetSize", ME<&EmptyRect<0>>(), Rect, {{"this", Animation}})
          .Method("GetInnerSize", ME<&EmptyRect<1>>(), Rect, {{"this", Animation}})
          .Method("GetCurrentSprite", ME<&DefaultSprite>(), Sprite, {{"this", Animation}})
          .Done();
  return done;
}

BasicMembers CharacterMembers() {
  using namespace tc;
  static Members m;
  static const BasicMembers done =
      m.Method("GetTextPosition", ME<&EmptyRect<2>>(), Rect, {{"this", Character}})
          .Method("GetCurrentAnimation", ME<&NoObject<1>>(), Animation, {{"this", Character}})
          .Done();
  return done;
}

BasicMembers FontMembers() {
  using namespace tc;
  static Members m;
  // Current is read without a font and so uses the plain wrapper, while the other records take the
  // font as receiver.
  static const BasicMembers done =
      m.Method("Dimension", ME<&FontDimension>(), Point, {{"this", Font}, {"s", String}})
          .Method("Draw", ME<&FontDraw>(), Void, {{"this", Font}, {"text", String}, {"pos", Point}, {"alpha", Float}})
          .Get("Current", E<&FontCurrent>(), Font, true)
          .Member("LineHeight", ME<&FontLineHeight>(), Int)
          .Done();
  return done;
}

BasicMembers ObjectMembers() {
  static Members m;
  static const BasicMembers done = m.Method("GetBody", ME<&ObjectGetBody>(), tc::B2Body, {{"this", tc::Object}}).Done();
  return done;
}

BasicMembers MovieMembers() {
  using namespace tc;
  static Members m;
  // Open takes no receiver, as it creates the movie. Draw has two natives, chosen by whether a
  // position and size are given. Time can be set, which seeks; Duration is read-only.
  static const BasicMembers done =
      m.M("Open", E<&MovieOpen>(), Movie, {{"file", String}})
          .Method("Draw", ME<&MovieDraw>(), Bool, {{"this", Movie}})
          .Method("Draw", ME<&MovieDrawAt>(), Bool,
                  {{"this", Movie}, {"x", Float}, {"y", Float}, {"w", Float}, {"h", Float}})
          .Method("Pause", ME<&MoviePause>(), Void, {{"this", Movie}})
          .Method("Resume", ME<&MovieResume>(), Void, {{"this", Movie}})
          .Method("Finish", ME<&MovieFinish>(), Void, {{"this", Movie}})
          .Member("Time", ME<&MovieTime>(), Float, ME<&MovieSetTime>())
          .Member("Duration", ME<&MovieDuration>(), Float)
          .Done();
  return done;
}

BasicMembers MouseEventMembers() {
  using namespace tc;
  static Members m;
  static const BasicMembers done = m.Method("Capture", ME<&EventNothing<0>>(), Void, {{"this", MouseEvent}})
                                       .Method("Skip", ME<&EventNothing<1>>(), Void, {{"this", MouseEvent}})
                                       .Done();
  return done;
}

BasicMembers ObjectBehaviourMembers() {
  static Members m;
  static const BasicMembers done = m.Member("Body", ME<&ObjectBehaviourBody>(), tc::B2Body).Done();
  return done;
}
