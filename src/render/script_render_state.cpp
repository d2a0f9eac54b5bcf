/*
 * Defines the render state as plain globals, and keeps the draw callback private to this unit
 * behind its set, test and run functions.
 */
#include "render/script_render_state.h"

#include <algorithm>

#include "foundation/log.h"

std::vector<TShader*> scriptShaders;
int32_t passTargetsInUse = 0;
int32_t transitionShader = -1;
std::vector<std::vector<TRenderPass>> renderPassLists;
std::vector<TMatrix3> ScriptTransforms;
int32_t fontShader = 0;
std::vector<int32_t> fontShaderIndizes;

namespace {
TShaderDrawCallback drawCallback = nullptr;
}  // namespace

void SetPassTargetsInUse(int32_t count) {
  // Asking for 12 keeps 8 and -1 keeps 0, each with a warning.
  int32_t kept = std::clamp(count, 0, 8);
  if (kept != count) KES_LOG(kLogWarning, "render pass targets: %d asked for, %d used (0 to 8)", count, kept);
  passTargetsInUse = kept;
}

void SetShaderDrawCallback(TShaderDrawCallback callback) { drawCallback = callback; }

bool HasShaderDrawCallback() { return drawCallback != nullptr; }

bool RunShaderDrawCallback(const std::string& functionName, const float* vertices, float textureWidth,
                           float textureHeight, TTexture* texture) {
  // The null test comes first, so an empty pointer is never called; otherwise the callback's own
  // answer is returned.
  return drawCallback && drawCallback(functionName, vertices, textureWidth, textureHeight, texture);
}
