#pragma once
// The engine feature natives of scripts: fonts, the graphics settings and
// noise, script shaders, movies, tweens, the fixed results of Action,
// Animation and Character, and the natives of Object, ObjectBehaviour and
// MouseEvent; and the member arrays of these classes in record order.
#include <cstdint>
#include <string>

#include "foundation/values/geometry.h"
#include "tavro/compiler/tavro_word.h"
#include "tavro/containers/struct_header.h"
#include "tavro/runtime/bridge/kes_obj.h"
#include "tavro/runtime/registry/basic_natives.h"

class TMovie;
class b2Body;

namespace engine_features {

// ---- Font: the receiver's engine font is the font manager's for its
// object; without one the natives measure (0, 0), draw nothing, give 0.
TPoint FontDimension(KesObj* font, const std::string& text);
void FontDraw(KesObj* font, const std::string& text, const TPoint& position, float alpha);
int32_t FontLineHeight(KesObj* font);
KesObj* FontCurrent();

// ---- Graphics
int32_t GraphicsFontShader();
void GraphicsSetFontShader(int32_t shader);
// A new int[] with a copy of the font index list.
TavroWord GraphicsFontIndizes();
// The list takes the array's elements; null empties it.
void GraphicsSetFontIndizes(TavroWord array);
float GraphicsNoise(float x);
float GraphicsNoise2(float x, float y);
// Numbers up to 1 select the first program; one past the list, or any
// number with an empty list, touches nothing.
void GraphicsShaderUniform(int32_t shader, const std::string& name, float v1, float v2, float v3, float v4);

// ---- Shader.Compile: the new program's number. An embedded pack that
// does not unpack fails the script; the program stays in the list.
int32_t ShaderCompile(const std::string& text);

// ---- Movie: owns its movie, closed and freed with the object.
struct TvMovie : ScriptObject<TvMovie> {
  Struct header{Vtable(), 1, 0};
  TMovie* movie = nullptr;

  TvMovie() = default;
  TvMovie(const TvMovie&) = delete;
  TvMovie& operator=(const TvMovie&) = delete;
  ~TvMovie();
};

TvMovie* MovieOpen(const std::string& file);
bool MovieDraw(TvMovie* m);
bool MovieDrawAt(TvMovie* m, float x, float y, float width, float height);
void MoviePause(TvMovie* m);
void MovieResume(TvMovie* m);
void MovieFinish(TvMovie* m);
float MovieTime(TvMovie* m);
void MovieSetTime(TvMovie* m, float seconds);
float MovieDuration(TvMovie* m);

// ---- Tween.Eval: t clamped to 0..1 (NaN counts as 1); an ease outside
// 0..32 is LinearInOut.
float TweenEval(float min, float max, float t, int32_t ease);

// ---- physics bodies
b2Body* ObjectGetBody(KesObj* object);
// The body of the entity the behaviour's scene object gave its constructor.
b2Body* ObjectBehaviourBody(TavroWord behaviour);

}  // namespace engine_features

// The member arrays, in record order.
BasicMembers ShaderMembers();
BasicMembers GraphicsMembers();
BasicMembers TweenMembers();
BasicMembers ActionMembers();
BasicMembers AnimationMembers();
BasicMembers CharacterMembers();
BasicMembers FontMembers();
BasicMembers ObjectMembers();
BasicMembers MovieMembers();
BasicMembers MouseEventMembers();
// The Body property of ObjectBehaviour; its methods are the hooks.
BasicMembers ObjectBehaviourMembers();
