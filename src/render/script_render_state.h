#pragma once
// What scripts set of the renderer's state: the script commands (a later
// subsystem) write these, the graphics manager reads them. The shader draw
// callback runs a script function and is installed by the script host;
// until then shaders that name a callback are drawn as any other.
#include <cstdint>
#include <string>
#include <vector>

#include "render/vector_math.h"

class TShader;
class TTexture;

// One render pass of "shaderSetOptions", composed at the end of a frame.
struct TRenderPass {
  // 0 the current framebuffer, 1..8 a pass target.
  uint32_t source = 0;
  // 0 the window's back buffer, 1..8 a pass target.
  uint32_t target = 0;
  // 1-based script shader; 0 or one that is missing or invalid: textured.
  uint32_t shader = 0;
  // Kept with the pass; the composition does not use it.
  float downsize = 1.0f;
  // Blend factors (TBlendFactor).
  int16_t comp_src = 5;
  int16_t comp_dst = 6;
  // 1: the target is cleared first.
  int16_t clear = 1;
};

// Only the first list is composed.
extern std::vector<std::vector<TRenderPass>> renderPassLists;

// Shaders compiled by "shaderCompile", in creation order, addressed 1-based;
// owned, the graphics manager deletes them at shutdown.
extern std::vector<TShader*> scriptShaders;
// Render-pass targets in use, 0..8; set through SetPassTargetsInUse.
extern int32_t passTargetsInUse;
// The 1-based script shader of the transition effect 11; -1 at start.
extern int32_t transitionShader;
// The matrices of the script matrix functions.
extern std::vector<TMatrix3> ScriptTransforms;
// The 1-based script shader TrueType text is drawn with; 0 for none.
extern int32_t fontShader;
// The "vertexId" of the glyphs of text drawn with fontShader.
extern std::vector<int32_t> fontShaderIndizes;

// Scripts ask for a count; what lies outside 0..8 is clamped with a warning.
void SetPassTargetsInUse(int32_t count);

// Runs the script function `functionName` with a quad's 16 vertex floats
// (x, y, u, v per corner), the texture's size and its device texture (null
// for a render target); true when the script drew the quad.
using TShaderDrawCallback = bool (*)(const std::string& functionName, const float* vertices, float textureWidth,
                                     float textureHeight, TTexture* texture);
void SetShaderDrawCallback(TShaderDrawCallback callback);
// False without an installed callback.
bool RunShaderDrawCallback(const std::string& functionName, const float* vertices, float textureWidth,
                           float textureHeight, TTexture* texture);
bool HasShaderDrawCallback();
