#include "gui/draw_list.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/log.h"
#include "gui/skin_model.h"
#include "pictures/fonts/freetype_font.h"
#include "render/graphics_device.h"
#include "render/graphics_manager.h"
#include "render/script_render_state.h"

namespace {

const char kVertexStage[] =
    "uniform mat4 mvp_mat;\n"
    "attribute vec2 position;\n"
    "attribute vec2 uv;\n"
    "attribute vec4 color;\n"
    "varying vec2 v_uv;\n"
    "varying vec4 v_color;\n"
    "void main() {\n"
    "  v_uv = uv;\n"
    "  v_color = color;\n"
    "  gl_Position = mvp_mat * vec4(position, 0.0, 1.0);\n"
    "}\n";
const char kPixelStage[] =
    "uniform sampler2D texel;\n"
    "varying vec2 v_uv;\n"
    "varying vec4 v_color;\n"
    "void main() {\n"
    "  gl_FragColor = texture2D(texel, v_uv) * v_color;\n"
    "}\n";

// x, y, u, v, then the colour as four floats: the renderer's colours are
// floats (premultiplied fills and texts) or bytes over 255, and floats keep
// both exactly.
constexpr size_t kVertexFloats = 8;
constexpr size_t kQuadFloats = 4 * kVertexFloats;
constexpr int32_t kStride = int32_t(kVertexFloats * sizeof(float));

// Larger fills go out on their own: llvmpipe fills faster through the plain
// colour program than through the textured one (a 1280 x 800 fill: 1.5 to 6
// ms less a frame, with one rasterizer thread), and leaving the list costs
// about two draws, 20 us.
constexpr int64_t kListedFillArea = 4096;

struct Colour {
  float c[4];
};

// As the renderer computes them: premultiplied fills and texts...
Colour Premultiplied(int32_t colour, float alpha) {
  auto byte = [colour](int shift) { return float((uint32_t(colour) >> shift) & 0xFF); };
  return {{byte(0) / 255.0f * alpha, byte(8) / 255.0f * alpha, byte(16) / 255.0f * alpha, alpha}};
}

// ...and the bytes of coloured vertices, which its shader divides by 255.
Colour FromBytes(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  return {{float(r) / 255.0f, float(g) / 255.0f, float(b) / 255.0f, float(a) / 255.0f}};
}

uint32_t AlphaByte(float alpha) { return uint32_t(int32_t(alpha * 255.0f)) & 0xFFu; }

struct DrawList {
  bool enabled = true;
  int32_t scopes = 0;
  // The program belongs to this manager's device; its release callback
  // deletes it.
  TGraphicsManager* owner = nullptr;
  TShader* program = nullptr;
  bool tried = false;
  int32_t position = -1, uv = -1, colour = -1;

  // The held quads and the state they share.
  bool holding = false;
  TTexture* texture = nullptr;
  TSpritePartTexture* atlas = nullptr;
  float mvp[16] = {};
  std::vector<float> vertices;
};

DrawList& List() {
  static auto* list = new DrawList();  // outlives every root
  return *list;
}

void Forget(DrawList& list) {
  DropHeldDraws(&list);
  list.holding = false;
  list.vertices.clear();
  list.texture = nullptr;
  list.atlas = nullptr;
}

void Send(void* holder) {
  DrawList& list = *static_cast<DrawList*>(holder);
  list.holding = false;
  TGraphicsSubSystem* device = GraphicsDevice;
  TGraphicsManager* manager = GraphicsManager;
  const int32_t quads = int32_t(list.vertices.size() / kQuadFloats);
  if (quads > 0 && device && manager && list.program && list.texture) {
    list.program->Use();
    list.program->SetMat4("mvp_mat", list.mvp);
    list.program->SetInt("texel", 0);
    list.texture->Bind(0);
    device->SetBlendFunc(BlendOne, BlendInvSrcAlpha, TBlendFactor(0), TBlendFactor(0));
    TBuffer* buffer = manager->StreamVertexBuffer();
    buffer->Upload(int32_t(list.vertices.size() * sizeof(float)), list.vertices.data());
    buffer->Bind();
    manager->BindQuadIndexBuffer(quads);
    device->SetVertexLayout(VertexAttribute(list.position, 0, kStride, 2), VertexAttribute(list.uv, 8, kStride, 2),
                            VertexAttribute(list.colour, 16, kStride, 4));
    device->DrawIndexedTriangles(0, 6 * quads);
  }
  list.vertices.clear();
}

// The program exists for the current device, which sends held draws.
bool Ready(DrawList& list) {
  TGraphicsManager* manager = GraphicsManager;
  TGraphicsSubSystem* device = GraphicsDevice;
  if (!manager || !device || !manager->initialised || !device->SendsHeldDraws()) return false;
  if (list.owner != manager) {
    Forget(list);
    list.owner = manager;
    list.program = nullptr;
    list.tried = false;
    manager->AddReleaseCallback([] {
      DrawList& l = List();
      Forget(l);
      delete l.program;
      l.program = nullptr;
      l.owner = nullptr;
      l.tried = false;
    });
  }
  if (!list.program && !list.tried) {
    list.tried = true;
    TShader* shader = device->CreateShader();
    if (shader->CompileSource(kPixelStage, kVertexStage, nullptr, nullptr)) {
      list.program = shader;
      list.position = shader->GetAttribLocation("position");
      list.uv = shader->GetAttribLocation("uv");
      list.colour = shader->GetAttribLocation("color");
    } else {
      delete shader;
      KES_LOG(kLogWarning, "GUI draw list: its program does not compile; faces and texts are drawn one by one");
    }
  }
  return list.program != nullptr;
}

bool Collecting() {
  DrawList& list = List();
  if (!list.enabled || list.scopes == 0 || !Ready(list)) return false;
  // A caller's batch collects shapes of its own; a depth other than 0 puts
  // fills where the list's quads are not.
  const TGraphicsManager& manager = *GraphicsManager;
  return !manager.batching && manager.currentDepth == 0;
}

// Appends one quad (corners from the top left, clockwise) under the state.
void AddQuad(TTexture* texture, TSpritePartTexture* atlas, const float* mvp, const float (&corners)[4][4],
             const Colour& top, const Colour& bottom) {
  DrawList& list = List();
  if (!list.holding || list.texture != texture || std::memcmp(list.mvp, mvp, sizeof list.mvp) != 0) {
    // Whatever is held, ours or another holder's, goes first.
    FlushHeldDraws();
    list.texture = texture;
    list.atlas = atlas;
    std::memcpy(list.mvp, mvp, sizeof list.mvp);
    list.vertices.clear();
    list.holding = true;
    HoldDraws(Send, &list);
  }
  for (int k = 0; k < 4; ++k) {
    const Colour& c = k < 2 ? top : bottom;
    list.vertices.insert(list.vertices.end(), corners[k], corners[k] + 4);
    list.vertices.insert(list.vertices.end(), c.c, c.c + 4);
  }
}

// An untextured quad on the white patch of the held atlas, or of the
// default GUI font's; false when there is none.
bool AddSolid(float x, float y, float w, float h, const Colour& top, const Colour& bottom) {
  DrawList& list = List();
  TSpritePartTexture* atlas = list.holding ? list.atlas : nullptr;
  if (!atlas) {
    TFreetypeFont* font = GetGuiDefaultFont();
    if (!font || !font->loaded) return false;
    atlas = &font->atlas;
  }
  if (!atlas->texture || !atlas->texture->IsValid() || atlas->width <= 0 || atlas->height <= 0) return false;
  const TAtlasRect white = atlas->WhitePatch();
  if (white.width <= 0) return false;
  const float u = (white.x + white.width / 2) / float(atlas->width);
  const float v = (white.y + white.height / 2) / float(atlas->height);
  const float corners[4][4] = {{x, y, u, v}, {x + w, y, u, v}, {x + w, y + h, u, v}, {x, y + h, u, v}};
  AddQuad(atlas->texture, atlas, GraphicsManager->mvp.m, corners, top, bottom);
  return true;
}

// Lines along an axis are quads only where one unit of the projection is
// one pixel of the target and whole units fall on whole pixels; elsewhere a
// line stays one pixel wide and a quad would not.
bool PixelAligned() {
  TGraphicsSubSystem& device = *GraphicsDevice;
  const float* m = GraphicsManager->mvp.m;
  const TFramebuffer* target = device.GetCurrentTarget();
  const float w = float(target ? target->width : device.width) / 2;
  const float h = float(target ? target->height : device.height) / 2;
  auto whole = [](float v) { return std::fabs(v - std::round(v)) < 1e-3f; };
  // Rows run top-down, as the lines were measured.
  return w > 0 && h > 0 && std::fabs(m[0] * w - 1) < 1e-5f && std::fabs(m[5] * h + 1) < 1e-5f && m[1] == 0 &&
         m[4] == 0 && m[3] == 0 && m[7] == 0 && m[15] == 1 && whole((m[12] + 1) * w) && whole((m[13] + 1) * h);
}

}  // namespace

GuiPaintScope::GuiPaintScope() { ++List().scopes; }

GuiPaintScope::~GuiPaintScope() {
  DrawList& list = List();
  if (--list.scopes == 0 && list.holding) FlushHeldDraws();
}

void SetGuiDrawListEnabled(bool on) {
  DrawList& list = List();
  if (!on && list.holding) FlushHeldDraws();
  list.enabled = on;
}

bool GuiCollectsLines() { return Collecting() && !GraphicsManager->stippleMode && PixelAligned(); }

void GuiFillRect(const TRect& box, int32_t colour, float alpha) {
  TGraphicsManager* manager = GraphicsManager;
  if (!manager) return;
  const int64_t area = std::abs(int64_t(box.width) * int64_t(box.height));
  if (area <= kListedFillArea && Collecting()) {
    const Colour c = Premultiplied(colour, alpha);
    if (AddSolid(float(box.x), float(box.y), float(box.width), float(box.height), c, c)) return;
  }
  manager->FillRect(&box, colour, alpha);
}

void GuiDrawLine(const TPoint& a, const TPoint& b, int32_t colour, float alpha) {
  TGraphicsManager* manager = GraphicsManager;
  if (!manager) return;
  if ((a.x == b.x || a.y == b.y) && GuiCollectsLines()) {
    // The pixels the device's one-pixel line lights: a row's from the left
    // end up to the right one, a column's on the pixels left of the line.
    // A line without length lights none.
    if (a.x == b.x && a.y == b.y) return;
    auto channel = [&](int shift) {
      return uint32_t(int32_t(float((uint32_t(colour) >> shift) & 0xFF) * alpha)) & 0xFFu;
    };
    const Colour c = FromBytes(channel(0), channel(8), channel(16), AlphaByte(alpha));
    const bool horizontal = a.y == b.y;
    const float x = horizontal ? float(std::min(a.x, b.x)) : float(a.x - 1);
    const float y = horizontal ? float(a.y) : float(std::min(a.y, b.y));
    const float w = horizontal ? float(std::abs(b.x - a.x)) : 1.0f;
    const float h = horizontal ? 1.0f : float(std::abs(b.y - a.y));
    if (AddSolid(x, y, w, h, c, c)) return;
  }
  manager->DrawLine(&a, &b, colour, alpha);
}

bool GuiCollectsText(const TFreetypeFont& font) {
  if (!font.loaded || font.lcd || font.border || font.shadow) return false;
  if (fontShader >= 1 && size_t(fontShader) <= scriptShaders.size() && scriptShaders[size_t(fontShader) - 1])
    return false;
  if (!font.atlas.texture || !font.atlas.texture->IsValid()) return false;
  return Collecting();
}

void GuiAddGlyphs(TFreetypeFont& font, float x, float y, const std::vector<float>& quads) {
  TGraphicsManager* manager = GraphicsManager;
  if (!manager || quads.empty()) return;
  if (font.pixelSnap) {
    x = std::floor(x);
    y = std::floor(y);
  }
  const float baseline = y + float(font.ascent);
  const int32_t colour = font.colour;
  const float alpha = font.alpha;
  const Colour c = {{float(colour & 0xFF) / 255 * alpha, float((colour >> 8) & 0xFF) / 255 * alpha,
                     float((colour >> 16) & 0xFF) / 255 * alpha, alpha}};
  // Text is drawn through the render size's projection moved to its origin,
  // whatever projection is set; a different one is set back to that one
  // afterwards.
  const TMatrix4 projection = manager->ProjectionAt(0, 0);
  const bool shifted = std::memcmp(projection.m, manager->mvp.m, sizeof projection.m) != 0;
  for (size_t q = 0; q + 16 <= quads.size(); q += 16) {
    const float* v = &quads[q];
    const float corners[4][4] = {{v[0] + x, v[1] + baseline, v[2], v[3]},
                                 {v[4] + x, v[5] + baseline, v[6], v[7]},
                                 {v[8] + x, v[9] + baseline, v[10], v[11]},
                                 {v[12] + x, v[13] + baseline, v[14], v[15]}};
    AddQuad(font.atlas.texture, &font.atlas, projection.m, corners, c, c);
  }
  if (shifted) manager->SetProjection(0, 0);
}
