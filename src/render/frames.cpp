// Frames: the sequence of BeginFrame, drawing and EndFrame, the composition
// of the render passes onto the back buffer, transitions and projections.
#include <algorithm>

#include "foundation/platform/process_statistics.h"
#include "foundation/log.h"
#include "render/easing.h"
#include "render/graphics_manager.h"

namespace {

// A zero source-alpha factor makes the GL device's SetBlendFunc use the colour factors for alpha
// as well, so passing this twice blends the four channels alike.
constexpr TBlendFactor kNoFactor = static_cast<TBlendFactor>(0);
constexpr int32_t kFrameLane = 3;

// Script indices start at 1, so 1 reads scriptShaders[0], while 0, a negative index or one past
// the end gives null. A shader that is not valid gives null too, and callers treat null as no
// script shader. On GL the IsValid call loads a shader whose pack is still pending.
TShader* ScriptShader(int64_t index) {
  if (index < 1 || index > static_cast<int64_t>(scriptShaders.size())) return nullptr;
  TShader* shader = scriptShaders[static_cast<size_t>(index - 1)];
  return shader && shader->IsValid() ? shader : nullptr;
}

}  // namespace

// Pass targets take the size of the current target. One that is still valid is left alone whatever
// its size, and an empty slot is skipped, so this remakes storage but never allocates the target
// objects themselves.
void TGraphicsManager::CreateMissingPassTargets() {
  const size_t current = static_cast<size_t>(currentTarget);
  int32_t inUse = std::clamp(passTargetsInUse, 0, 8);
  for (int32_t i = 0; i < inUse; ++i)
    if (passTargets[i] && !passTargets[i]->IsValid())
      passTargets[i]->Create(nearestNeighbour, false, false, targetWidths[current], targetHeights[current]);
}

// True when the target, framebuffer, surface and device share the render size and the viewport
// covers it from the origin. Then one framebuffer texel falls on one back buffer pixel, which
// drawing the frame directly there depends on. A 1280 x 720 render on a 1920 x 1080 surface gives
// false.
bool TGraphicsManager::FrameFitsBackBuffer() const {
  const TGraphicsSubSystem* device = GraphicsDevice;
  const size_t current = static_cast<size_t>(currentTarget);
  TFramebuffer* framebuffer = framebuffers[current];
  if (!device || !framebuffer || !framebuffer->IsValid()) return false;
  const int32_t w = renderWidths[current], h = renderHeights[current];
  const TRect& v = viewports[current];
  return targetWidths[current] == w && targetHeights[current] == h && framebuffer->width == w &&
         framebuffer->height == h && surfaceSizes[current].x == w && surfaceSizes[current].y == h &&
         device->width == w && device->height == h && v.x == 0 && v.y == 0 && v.width == w && v.height == h;
}

// An empty list counts as default because EndFrame and EndBackBufferFrame put one TRenderPass()
// into it. A lone pass qualifies when it names no pass target in use, has no usable script shader
// and blends with straight alpha. Its clear flag is not tested, since EndBackBufferFrame deals
// with that itself.
bool TGraphicsManager::PassesAreDefault() const {
  if (renderPassLists.empty() || renderPassLists.front().empty()) return true;
  if (renderPassLists.front().size() != 1) return false;
  const TRenderPass& pass = renderPassLists.front().front();
  const uint32_t inUse = static_cast<uint32_t>(std::clamp(passTargetsInUse, 0, 8));
  return !(pass.source >= 1 && pass.source <= inUse) && !(pass.target >= 1 && pass.target <= inUse) &&
         !ScriptShader(pass.shader) && NormalizeBlendFactor(pass.comp_src) == BlendSrcAlpha &&
         NormalizeBlendFactor(pass.comp_dst) == BlendInvSrcAlpha;
}

// Callers must have checked GraphicsDevice. The flag drops before the copy, so later drawing
// belongs to the framebuffer even if the copy fails; a failure is logged and the frame goes on
// without the pixels drawn so far.
void TGraphicsManager::MoveFrameToFramebuffer() {
  drawingToBackBuffer = false;
  TFramebuffer* framebuffer = GetCurrentFramebuffer();
  if (!framebuffer || !GraphicsDevice->CopyBackBufferTo(framebuffer))
    KES_LOG(kLogWarning, "the frame could not be copied from the back buffer");
}

// A framebuffer that is missing or not valid falls back to the back buffer, so drawing still has
// somewhere to go.
void TGraphicsManager::BindFrameTarget() {
  if (drawingToBackBuffer) {
    if (GraphicsDevice) GraphicsDevice->BindBackBuffer();
  } else if (TFramebuffer* framebuffer = GetCurrentFramebuffer(); framebuffer && framebuffer->IsValid()) {
    framebuffer->BindAsTarget();
  } else if (GraphicsDevice) {
    GraphicsDevice->BindBackBuffer();
  }
}

// May run several times between two presents: frameBegun, reset by Present, limits the device's
// own BeginFrame to the first call. Index 0 draws into the framebuffer or straight into the back
// buffer; 1 to 8 draw into passTargets[passIndex - 1].
void TGraphicsManager::BeginFrame(bool clearWithBackground, int32_t passIndex) {
  TGraphicsSubSystem* device = GraphicsDevice;
  if (!device || !initialised) return;
  if (passIndex < 0 || passIndex > 8) {
    KES_LOG(kLogWarning, "render pass %d does not exist; the frame is drawn into the framebuffer", passIndex);
    passIndex = 0;
  }
  // Read before frameBegun is set below. Only the first call of a frame may choose the back buffer
  // directly.
  const bool firstOfFrame = !frameBegun;
  if (!frameBegun) device->BeginFrame();
  // What has been drawn straight into the back buffer goes on in the
  // framebuffer, where the rest of this frame expects it.
  if (drawingToBackBuffer) MoveFrameToFramebuffer();
  screenProjection = false;
  // Must be raised before CreateMissingPassTargets, which looks no further than this count, so
  // that the target bound below has been made.
  passTargetsInUse = std::max(passTargetsInUse, passIndex);
  currentDepth = 0;
  CreateMissingPassTargets();
  frameBegun = true;
  StopFrameTimer(kFrameLane);
  StartFrameTimer(kFrameLane);
  if (passIndex != 0) {
    // Stays set until EndFrame, which reads it to decide whether pass targets have to be mixed.
    drawingToPassTarget = true;
    passTargets[passIndex - 1]->BindAsTarget();
  } else if (firstOfFrame && framesToBackBuffer && FrameFitsBackBuffer() && device->BackBufferActsAsFramebuffer()) {
    // The default composition would draw the framebuffer one to one over
    // the whole back buffer: the frame is drawn there straight away, which
    // saves a full screen of texturing and blending. EndFrame gives the
    // composed pixels wherever they are defined: where the frame is
    // translucent and the composition does not clear, it would show the
    // back buffer's old content, which is undefined after a present.
    drawingToBackBuffer = true;
    device->BindBackBuffer();
  } else if (TFramebuffer* framebuffer = GetCurrentFramebuffer()) {
    framebuffer->BindAsTarget();
  }
  // Alpha is 0 in both cases, so pixels the frame leaves untouched add nothing when they are
  // composed with source alpha.
  if (clearWithBackground)
    device->SetClearColor(clearRed, clearGreen, clearBlue, 0);
  else
    device->SetClearColor(0, 0, 0, 0);
  device->Clear(false);
  // Colour blends as premultiplied alpha, while alpha simply adds up: 0.5 drawn over 0.5 gives 1.
  device->SetBlendFunc(BlendOne, BlendInvSrcAlpha, BlendOne, BlendOne);
  // Relies on screenProjection having been cleared above; otherwise the matrix would span the
  // surface instead of the target.
  SetProjection(0, 0);
  ProcessSupersampledUploads();
}

// Four vertices of x, y, u, v run round the rectangle from (x0, y0), and six indices make two
// triangles of them. vTop belongs to the y0 edge; devices with upsideDown set get the two v values
// swapped here, so callers need not care. The caller sets the shader's matrix, textures and
// blending beforehand.
void TGraphicsManager::DrawFrameQuad(TShader* shader, float x0, float y0, float x1, float y1, float u1, float vTop,
                                     float vBottom) {
  TGraphicsSubSystem* device = GraphicsDevice;
  if (device->upsideDown) std::swap(vTop, vBottom);
  const float vertices[16] = {x0, y0, 0, vTop, x1, y0, u1, vTop, x1, y1, u1, vBottom, x0, y1, 0, vBottom};
  TBuffer* buffer = StreamVertexBuffer();
  buffer->Upload(static_cast<int32_t>(sizeof vertices), vertices);
  buffer->Bind();
  quadIndexBuffer6->Bind();
  SetTexturedLayout(shader);
  device->DrawIndexedTriangles(0, 6);
}

// Works in two stages: pass targets are mixed according to effectKind, then the render passes are
// drawn in list order. Without compose a single default pass replaces the list. A frame that went
// straight to the back buffer skips both stages if nothing but the default composition is wanted.
void TGraphicsManager::EndFrame(bool present, bool compose) {
  TGraphicsSubSystem* device = GraphicsDevice;
  if (!device || !initialised) return;
  FlushHeldDraws();
  const size_t current = static_cast<size_t>(currentTarget);
  const float W0 = static_cast<float>(targetWidths[current]), H0 = static_cast<float>(targetHeights[current]);
  const float RW = static_cast<float>(renderWidths[current]), RH = static_cast<float>(renderHeights[current]);
  const float SW = static_cast<float>(surfaceSizes[current].x), SH = static_cast<float>(surfaceSizes[current].y);
  const TRect& V = viewports[current];
  const float vx0 = static_cast<float>(V.x), vy0 = static_cast<float>(V.y);
  const float vx1 = static_cast<float>(V.x + V.width), vy1 = static_cast<float>(V.y + V.height);
  // A framebuffer never made has no size to take a part of.
  const float uRange = W0 > 0 ? RW / W0 : 1.0f, vRange = H0 > 0 ? RH / H0 : 1.0f;
  TFramebuffer* framebuffer = GetCurrentFramebuffer();

  screenProjection = false;
  if (drawingToBackBuffer) {
    drawingToBackBuffer = false;
    if (!compose || PassesAreDefault()) {
      EndBackBufferFrame(compose);
      if (present) Present();
      return;
    }
    // Script passes read the framebuffer.
    MoveFrameToFramebuffer();
  }
  texturedShader->Use();
  texturedShader->SetFloat("depth", 0.0f);
  quadIndexBuffer6->Bind();

  if (drawingToPassTarget) {
    if (!compose)
      device->BindBackBuffer();
    else if (framebuffer)
      framebuffer->BindColour(0);
    const TMatrix4 m = compose ? MakeOrthoMatrix(*device, 0, RW, RH, 0) : MakeOrthoMatrix(*device, 0, SW, SH, 0);
    const float x0 = compose ? 0 : vx0, y0 = compose ? 0 : vy0;
    const float x1 = compose ? RW : vx1, y1 = compose ? RH : vy1;
    if (effectKind == 11) {
      passTargets[0]->BindColour(0);
      passTargets[1]->BindColour(1);
      if (TShader* shader = ScriptShader(transitionShader)) {
        shader->Use();
        shader->SetInt("composite", 0);
        shader->SetInt("tex2", 1);
        shader->SetFloat("progress", effectValue);
        shader->SetMat4("mvp_mat", m);
        shader->BindTextures();
        DrawFrameQuad(shader, x0, y0, x1, y1, uRange, vRange, 0);
      }
    } else if (effectKind == 4) {
      texturedShader->SetMat4("mvp_mat", m);
      passTargets[0]->BindColour(0);
      texturedShader->SetVec4("color", 1, 1, 1, 1);
      DrawFrameQuad(texturedShader, x0, y0, x1, y1, uRange, vRange, 0);
      // Alpha as "over" too: two opaque scenes blend to an opaque frame,
      // which the straight-alpha composition shows undimmed.
      device->SetBlendFunc(BlendSrcAlpha, BlendInvSrcAlpha, BlendOne, BlendInvSrcAlpha);
      // The second scene goes over the first with effectValue as its alpha: at 0.25, opaque scenes
      // mix to three quarters of passTargets[0] and one quarter of passTargets[1].
      passTargets[1]->BindColour(0);
      texturedShader->SetVec4("color", 1, 1, 1, effectValue);
      DrawFrameQuad(texturedShader, x0, y0, x1, y1, uRange, vRange, 0);
    } else if (effectKind == 5 || effectKind == 6) {
      if (!commitShiftShader->IsValid()) commitShiftShader->Load("commitShift.bin");
      commitShiftShader->Use();
      commitShiftShader->SetMat4("mvp_mat", m);
      commitShiftShader->SetInt("texel", 0);
      commitShiftShader->SetInt("texel2", 1);
      commitShiftShader->SetVec4("color", 1, 1, 1, 1);
      // Kind 6 is kind 5 run backwards, with the two inputs swapped and the progress reversed: a
      // value of 0.25 is passed as 0.75.
      commitShiftShader->SetFloat("progress", effectKind == 5 ? effectValue : 1 - effectValue);
      passTargets[effectKind == 5 ? 0 : 1]->BindColour(0);
      passTargets[effectKind == 5 ? 1 : 0]->BindColour(1);
      DrawFrameQuad(commitShiftShader, x0, y0, x1, y1, uRange, vRange, 0);
    }
  }
  if (compose) passesComposed = true;

  // Without compose the mix above went onto the back buffer already, and a further pass would
  // paint over it.
  if (!drawingToPassTarget || compose) {
    texturedShader->Use();
    texturedShader->SetMat4("mvp_mat", MakeOrthoMatrix(*device, 0, SW, SH, 0));
    texturedShader->SetVec4("color", 1, 1, 1, 1);
    texturedShader->SetInt("texel", 0);
    CreateMissingPassTargets();
    if (renderPassLists.empty()) renderPassLists.emplace_back();
    if (renderPassLists.front().empty()) renderPassLists.front().push_back(TRenderPass());
    const std::vector<TRenderPass> defaultPasses(1);
    const std::vector<TRenderPass>& passes = compose ? renderPassLists.front() : defaultPasses;
    const uint32_t inUse = static_cast<uint32_t>(std::clamp(passTargetsInUse, 0, 8));
    for (size_t i = 0; i < passes.size(); ++i) {
      const TRenderPass& pass = passes[i];
      const TMatrix4 m =
          pass.target == 0 ? MakeOrthoMatrix(*device, 0, SW, SH, 0) : MakeOrthoMatrix(*device, 0, RW, RH, 0);
      TShader* shader = texturedShader;
      if (TShader* script = ScriptShader(pass.shader)) {
        shader = script;
        shader->Use();
        shader->SetInt("composite", 0);
        shader->SetInt("renderpass", static_cast<int32_t>(i));
        shader->BindTextures();
      }
      shader->Use();
      shader->SetMat4("mvp_mat", m);
      // Numbers outside 1 to inUse mean the back buffer here, and the framebuffer when used as a
      // source.
      const bool toPass = pass.target >= 1 && pass.target <= inUse;
      if (toPass)
        passTargets[pass.target - 1]->BindAsTarget();
      else
        device->BindBackBuffer();
      // The plain textured shader drawing the framebuffer at its own size
      // samples texel centres only; a script shader may sample anywhere.
      const bool oneToOne = shader == texturedShader && uRange == 1 && vRange == 1 &&
                            (toPass || (vx1 - vx0 == RW && vy1 - vy0 == RH));
      if (pass.source >= 1 && pass.source <= inUse)
        passTargets[pass.source - 1]->BindColour(0);
      else if (framebuffer && oneToOne)
        framebuffer->BindColourUnfiltered(0);
      else if (framebuffer)
        framebuffer->BindColour(0);
      if (pass.clear == 1 && compose) {
        if (pass.target == 0)
          device->SetClearColor(clearRed, clearGreen, clearBlue, 0);
        else
          device->SetClearColor(0, 0, 0, 0);
        device->Clear(false);
      }
      device->SetBlendFunc(NormalizeBlendFactor(pass.comp_src), NormalizeBlendFactor(pass.comp_dst), kNoFactor,
                           kNoFactor);
      if (toPass)
        DrawFrameQuad(shader, 0, 0, RW, RH, uRange, 1, 1 - vRange);
      else
        DrawFrameQuad(shader, vx0, vy0, vx1, vy1, uRange, 1, 1 - vRange);
    }
  }
  drawingToPassTarget = false;
  device->SetBlendFunc(BlendOne, BlendInvSrcAlpha, kNoFactor, kNoFactor);
  if (present) Present();
}

// Finishes a frame whose pixels are already in the back buffer. No textured quad is drawn; only
// the background may have to be added. Shader, matrix and blending are left as EndFrame would
// leave them, because later draws may build on that state.
void TGraphicsManager::EndBackBufferFrame(bool compose) {
  TGraphicsSubSystem* device = GraphicsDevice;
  const size_t current = static_cast<size_t>(currentTarget);
  const float w = static_cast<float>(surfaceSizes[current].x), h = static_cast<float>(surfaceSizes[current].y);
  // The state a composition leaves behind.
  CreateMissingPassTargets();
  if (renderPassLists.empty()) renderPassLists.emplace_back();
  if (renderPassLists.front().empty()) renderPassLists.front().push_back(TRenderPass());
  const bool clears = renderPassLists.front().front().clear == 1;
  device->BindBackBuffer();
  if (compose) {
    passesComposed = true;
    // The composition would clear the back buffer to the background and
    // draw the frame (F) over it with straight alpha: F.rgb * F.a +
    // background * (1 - F.a), alpha F.a * F.a. The back buffer holds F,
    // so the background is blended under it by F's own alpha.
    if (clears && colourShader && quadIndexBuffer6) {
      colourShader->Use();
      colourShader->SetMat4("mvp_mat", MakeOrthoMatrix(*device, 0, w, h, 0));
      colourShader->SetFloat("depth", 0.0f);
      device->SetBlendFunc(BlendInvDestAlpha, BlendDestAlpha, BlendZero, BlendDestAlpha);
      const float background[4] = {clearRed, clearGreen, clearBlue, 0};
      FillQuad(0, 0, w, h, background, false);
      // The fill borrowed the shader with a surface-sized matrix and depth 0, so both go back to
      // the frame's values.
      colourShader->SetMat4("mvp_mat", mvp);
      colourShader->SetFloat("depth", currentDepth);
    }
  }
  texturedShader->Use();
  texturedShader->SetFloat("depth", 0.0f);
  texturedShader->SetMat4("mvp_mat", MakeOrthoMatrix(*device, 0, w, h, 0));
  texturedShader->SetVec4("color", 1, 1, 1, 1);
  texturedShader->SetInt("texel", 0);
  quadIndexBuffer6->Bind();
  drawingToPassTarget = false;
  device->SetBlendFunc(BlendOne, BlendInvSrcAlpha, kNoFactor, kNoFactor);
}

// Resetting both flags is what opens a new frame: the next BeginFrame may use the back buffer
// again, and the next DrawTransition composes again.
void TGraphicsManager::Present() {
  passesComposed = false;
  if (GraphicsDevice) GraphicsDevice->Present();
  frameBegun = false;
}

// The matrix is pushed to the shaders at once and kept in mvp for code that needs it later. A
// shader not yet loaded on GL keeps the value until its first use.
void TGraphicsManager::SetProjection(float scrollX, float scrollY) {
  if (!GraphicsDevice) return;
  mvp = ProjectionAt(scrollX, scrollY);
  for (TShader* shader : {texturedShader, colourShader, vertexColourShader, stippleShader, textShader, outlineShader})
    if (shader) shader->SetMat4("mvp_mat", mvp);
  if (particleShader) particleShader->SetMat4("p_mat", mvp);
}

TMatrix4 TGraphicsManager::ProjectionAt(float scrollX, float scrollY) const {
  TGraphicsSubSystem* device = GraphicsDevice;
  if (!device) return mvp;
  const size_t current = static_cast<size_t>(currentTarget);
  const float tw = static_cast<float>(targetWidths[current]), th = static_cast<float>(targetHeights[current]);
  float w = tw, h = th;
  if (screenProjection) {
    w = static_cast<float>(surfaceSizes[current].x);
    h = static_cast<float>(surfaceSizes[current].y);
  }
  TMatrix4 m = MakeOrthoMatrix(*device, 0, w, h, 0);
  // Clip space is two units wide, so scrolling by 64 on a 1280 wide target adds 0.1. The vertical
  // sign depends on flipY, and an empty target skips the division by zero.
  if (tw > 0) m.m[12] += 2 * scrollX / tw;
  if (th > 0) m.m[13] += (device->flipY ? 2 : -2) * scrollY / th;
  return m;
}

// Spans the surface instead of the target. The flag makes ProjectionAt use the surface size too,
// until BeginFrame or EndFrame clears it.
void TGraphicsManager::SetScreenProjection() {
  TGraphicsSubSystem* device = GraphicsDevice;
  if (!device) return;
  const size_t current = static_cast<size_t>(currentTarget);
  mvp = MakeOrthoMatrix(*device, 0, static_cast<float>(surfaceSizes[current].x),
                        static_cast<float>(surfaceSizes[current].y), 0);
  for (TShader* shader : {texturedShader, colourShader, vertexColourShader, textShader, outlineShader})
    if (shader) shader->SetMat4("mvp_mat", mvp);
  screenProjection = true;
}

// Kinds 1 and 2 fill the render area, with 0.75 and 0.25 at a value of 0.25. The others store the
// effect for EndFrame to mix from the pass targets. An unknown kind returns without ending the
// frame.
void TGraphicsManager::DrawTransition(int32_t kind, float value) {
  const TRect all(0, 0, GetRenderWidth(), GetRenderHeight());
  switch (kind) {
    case 1:
      FillRect(&all, 0, std::max(0.0f, 1 - value));
      break;
    case 2:
      FillRect(&all, 0, std::min(value, 1.0f));
      break;
    case 4:
    case 11:
      effectKind = kind;
      effectValue = std::max(0.0f, value);
      effectTime = 0;
      break;
    case 5:
    case 6:
      effectValue = EaseInOutQuad(value);
      effectKind = kind;
      effectTime = 0;
      break;
    default:
      return;
  }
  // Nothing is presented here, and the passes are composed only if they have not been since the
  // last Present.
  EndFrame(false, !passesComposed);
}

// Red sits in the low byte: 0x0080FF gives red 1, green about 0.502 and blue 0. The top byte is
// ignored.
void TGraphicsManager::SetClearColour(int32_t colour) {
  const uint32_t c = static_cast<uint32_t>(colour);
  clearRed = static_cast<float>(c & 0xFF) / 255.0f;
  clearGreen = static_cast<float>((c >> 8) & 0xFF) / 255.0f;
  clearBlue = static_cast<float>((c >> 16) & 0xFF) / 255.0f;
}

// A single script transform is multiplied into the projection; with none or several, mvp is used
// as it is.
void TGraphicsManager::SetColourShaderMatrix() {
  if (!colourShader) return;
  TMatrix4 m = mvp;
  if (ScriptTransforms.size() == 1) m = Multiply(ToMatrix4(ScriptTransforms.front()), mvp);
  colourShader->SetMat4("mvp_mat", m);
}
