// TrueType text as textured quads over the font's glyph atlas.
#include <cmath>
#include <cstring>
#include <vector>

#include "pictures/fonts/freetype_font.h"
#include "render/graphics_device.h"
#include "render/graphics_manager.h"
#include "render/script_render_state.h"

namespace {

constexpr int32_t kSharedBufferCount = 10;
constexpr int32_t kSharedBufferBytes = 200000;
// 225000 floats, enough for 14062 quads of 16 floats; only a reservation, not a limit.
constexpr size_t kInitialStagingFloats = 900000 / sizeof(float);

// Shared by every font. Device buffers take whatever size an upload has, and
// the staging area grows with the text, so long texts need no limit.
std::vector<float> g_quads;
// Holds the shifted shadow first and then the vertices with ids, so the shadow must be uploaded or
// copied before WithIds overwrites it.
std::vector<float> g_staging;
TBuffer* g_buffers[kSharedBufferCount] = {};
int32_t g_bufferIndex = 0;
bool g_buffersMade = false;

TBuffer* TakeSharedBuffer() {
  TBuffer* buffer = g_buffers[g_bufferIndex];
  g_bufferIndex = (g_bufferIndex + 1) % kSharedBufferCount;
  return buffer;
}

// The laid-out quads (x, y, u, v per vertex) moved by (dx, dy).
void Shifted(std::vector<float>& out, const std::vector<float>& quads, float dx, float dy) {
  out.resize(quads.size());
  for (size_t i = 0; i < quads.size(); i += 4) {
    out[i] = quads[i] + dx;
    out[i + 1] = quads[i + 1] + dy;
    out[i + 2] = quads[i + 2];
    out[i + 3] = quads[i + 3];
  }
}

// The laid-out quads with the glyph's vertex id after each vertex's uv.
void WithIds(std::vector<float>& out, const std::vector<float>& quads, const std::vector<int32_t>& ids) {
  // A quad is 4 vertices of 4 floats and grows to 4 of 5. Quads beyond the id list repeat its last
  // id: ids 3, 5 over three quads give 3, 5, 5; an empty list gives 0.
  const size_t count = quads.size() / 16;
  out.resize(count * 20);
  for (size_t q = 0; q < count; ++q) {
    const float id = ids.empty() ? 0.0f : static_cast<float>(ids[std::min(q, ids.size() - 1)]);
    for (size_t v = 0; v < 4; ++v) {
      const float* from = &quads[q * 16 + v * 4];
      float* to = &out[q * 20 + v * 5];
      for (int k = 0; k < 4; ++k) to[k] = from[k];
      to[4] = id;
    }
  }
}

// The low byte of the colour goes to the first component. Each component is multiplied by alpha
// because the blend adds the source unscaled: 0x0000FF at alpha 0.5 becomes (0.5, 0, 0, 0.5).
void SetColour(TShader* shader, int32_t colour, float alpha) {
  shader->SetVec4("color", static_cast<float>(colour & 0xFF) / 255 * alpha,
                  static_cast<float>((colour >> 8) & 0xFF) / 255 * alpha,
                  static_cast<float>((colour >> 16) & 0xFF) / 255 * alpha, alpha);
}

}  // namespace

void ReleaseSharedTextBuffers() {
  for (TBuffer*& buffer : g_buffers) {
    delete buffer;
    buffer = nullptr;
  }
  g_buffersMade = false;
  g_bufferIndex = 0;
  // The swap frees the memory, which clear() would keep. With g_buffersMade false, the next draw
  // makes the buffers and the reservation again.
  std::vector<float>().swap(g_staging);
}

bool SharedTextBuffersExist() { return g_buffersMade; }

TTextVertexCache::~TTextVertexCache() { delete buffer; }

// Lays the text out with the pen starting at (0, 0) on the first baseline and y growing downwards.
// The drawing position is not part of the vertices, so cached quads can be drawn elsewhere by
// moving the projection or offset. Quads are appended to out and their number is returned.
int32_t TFreetypeFont::AppendGlyphQuads(const uint8_t* begin, const uint8_t* end, float scale, bool ignoreLineBreaks,
                                        std::vector<float>& out) {
  const float atlasW = static_cast<float>(atlas.width), atlasH = static_cast<float>(atlas.height);
  float penX = 0, penY = 0;
  int32_t quads = 0;
  for (const uint8_t* p = begin; p < end;) {
    // Either byte starts a new line; with ignoreLineBreaks it is dropped and the pen stays put.
    if (*p == 10 || *p == 13) {
      ++p;
      if (!ignoreLineBreaks) {
        penX = 0;
        penY += static_cast<float>(lineHeight) * scale;
      }
      continue;
    }
    const uint32_t c = NextUtf8CodePoint(p, end);
    const TGlyphRecord g = GetGlyph(static_cast<int32_t>(c));
    // Spaces and tabs only advance the pen. The colour range walk in DrawTextRange counts quads by
    // the same rule, so both must change together.
    if (c != 32 && c != 9) {
      float left = penX + static_cast<float>(g.bearingX) * scale;
      float top = penY - static_cast<float>(g.bearingY) * scale;
      // Only the corner is snapped; the pen keeps its fraction, so rounding does not add up along
      // the line.
      if (pixelSnap) {
        left = std::floor(left);
        top = std::floor(top);
      }
      const float right = left + static_cast<float>(g.x1 - g.x0) * scale;
      const float bottom = top + static_cast<float>(g.y1 - g.y0) * scale;
      const float uLeft = static_cast<float>(g.x0) / atlasW;
      const float uRight = uLeft + static_cast<float>(g.x1 - g.x0) / atlasW;
      const float vBottom = static_cast<float>(g.y0) / atlasH;
      // The quad's top edge samples y1 and its bottom edge y0. In an atlas 512 high, y0 = 64 and
      // y1 = 96 give vBottom 0.125 and vTop 0.1875.
      const float vTop = vBottom + static_cast<float>(g.y1 - g.y0) / atlasH;
      const float quad[16] = {left,  top,    uLeft,  vTop,    right, top,    uRight, vTop,
                              right, bottom, uRight, vBottom, left,  bottom, uLeft,  vBottom};
      out.insert(out.end(), quad, quad + 16);
      ++quads;
    }
    penX += static_cast<float>(g.advance) * scale + static_cast<float>(letterSpacing) * scale;
  }
  return quads;
}

void TFreetypeFont::DrawText(float x, float y, const std::string& text, float scale, int32_t, int32_t,
                             TTextVertexCache* cache, bool ignoreLineBreaks) {
  if (!loaded) return;
  const auto* begin = reinterpret_cast<const uint8_t*>(text.data());
  DrawTextRange(x, y, begin, begin + text.size(), scale, nullptr, 0, cache, ignoreLineBreaks);
}

// Lays out the text or takes the quads from the cache, moves the origin to the baseline, draws the
// shadow and then the text over it, and sets the projection back. A filled cache is used without
// comparing text, scale or font, so the caller must pass one that belongs to this text.
void TFreetypeFont::DrawTextRange(float x, float y, const uint8_t* begin, const uint8_t* end, float scale,
                                  const std::vector<TTextColourRange>* ranges, int32_t rangeBase,
                                  TTextVertexCache* cache, bool ignoreLineBreaks) {
  TGraphicsSubSystem* device = GraphicsDevice;
  TGraphicsManager* manager = GraphicsManager;
  if (!device || !manager || end < begin) return;
  if (!atlas.texture || !atlas.texture->IsValid()) {
    atlas.Create(atlasWidth, atlasHeight);
    // The glyph records point into the old texture, so they must go with it; GetGlyph is then
    // asked anew during layout.
    glyphs.RemoveAll();
    // The fallback's glyphs lay in the lost texture too.
    if (fallback) fallback->glyphs.RemoveAll();
  }
  if (lcd || pixelSnap) {
    x = std::floor(x);
    y = std::floor(y);
  }
  device->SetBlendFunc(BlendOne, BlendInvSrcAlpha, static_cast<TBlendFactor>(0), static_cast<TBlendFactor>(0));
  if (atlas.texture) atlas.texture->Bind(0);
  // Moves from the top of the text to the baseline of the layout: y 100, ascent 20 and scale 1.5
  // give 130.
  const float baseline = y + static_cast<float>(ascent) * scale;

  const bool building = !cache || cache->vertexFloats == 0;
  int32_t quads = 0;
  if (building) {
    g_quads.clear();
    quads = AppendGlyphQuads(begin, end, scale, ignoreLineBreaks, g_quads);
  } else {
    // vertexFloats stores 8 per quad, whatever the real vertex size, so 40 means 5 quads. The
    // place that fills the cache uses the same factor.
    quads = cache->vertexFloats / 8;
  }
  // Blank text leaves before any buffer or projection is touched, and its cache stays empty.
  if (quads == 0) return;

  if (!g_buffersMade) {
    for (TBuffer*& buffer : g_buffers) buffer = device->CreateBuffer(false, true, kSharedBufferBytes);
    g_staging.reserve(kInitialStagingFloats);
    g_buffersMade = true;
    g_bufferIndex = 0;
    g_buffers[0]->Bind();
  }
  manager->BindQuadIndexBuffer(6 * quads);

  TShader* shader = nullptr;
  bool scriptShader = false;
  // The text's origin shifts the projection of the shaders it draws with
  // only: SetProjection would switch to each of the manager's shaders and
  // upload its matrix, twice per text.
  const TMatrix4 unshifted = manager->ProjectionAt(0, 0);
  // Decides how the origin is moved and also how it is put back at the end, so it is taken before
  // mvp changes.
  const bool wasUnshifted = std::memcmp(manager->mvp.m, unshifted.m, sizeof unshifted.m) == 0;
  if (lcd) {
    shader = manager->textShader;
    shader->SetVec4("bg", static_cast<float>(lcdBackground & 0xFF) / 255 * alpha,
                    static_cast<float>((lcdBackground >> 8) & 0xFF) / 255 * alpha,
                    static_cast<float>((lcdBackground >> 16) & 0xFF) / 255 * alpha, alpha);
    // This shader takes the origin as an offset, so the projection stays untouched on this path.
    shader->SetVec2("offset", std::floor(x), std::floor(baseline));
  } else {
    if (wasUnshifted) {
      manager->mvp = manager->ProjectionAt(x, baseline);
      // Needed even when another shader draws the text, because the shadow is drawn with this one.
      manager->texturedShader->SetMat4("mvp_mat", manager->mvp);
    } else {
      manager->SetProjection(x, baseline);
    }
    manager->texturedShader->Use();
    // fontShader counts from 1: 1 picks scriptShaders[0]. Zero, a number past the list or a null
    // entry falls through to the outline or plain shader.
    if (fontShader >= 1 && static_cast<size_t>(fontShader) <= scriptShaders.size() &&
        scriptShaders[static_cast<size_t>(fontShader) - 1]) {
      shader = scriptShaders[static_cast<size_t>(fontShader) - 1];
      scriptShader = true;
      shader->SetMat4("mvp_mat", manager->mvp);
    } else if (border) {
      shader = manager->outlineShader;
      if (wasUnshifted) shader->SetMat4("mvp_mat", manager->mvp);
    } else {
      shader = manager->texturedShader;
    }
    if (border && shader != manager->texturedShader) {
      shader->SetVec4("borderColor", static_cast<float>(borderColour & 0xFF) / 255 * alpha,
                      static_cast<float>((borderColour >> 8) & 0xFF) / 255 * alpha,
                      static_cast<float>((borderColour >> 16) & 0xFF) / 255 * alpha, alpha);
    }
  }
  // One step per text on top of those in TakeSharedBuffer: from index 0, an uncached text with a
  // shadow uses buffers 1 and 2 and leaves the index at 3.
  g_bufferIndex = (g_bufferIndex + 1) % kSharedBufferCount;

  if (shadow) {
    TShader* textured = manager->texturedShader;
    textured->Use();
    textured->SetInt("texel", 0);
    textured->SetVec4("color", 0, 0, 0, alpha);
    TBuffer* buffer = TakeSharedBuffer();
    buffer->Bind();
    // A cache keeps the shadow of its own text; the shared arrays hold that of
    // whatever text was built last.
    const std::vector<float>* shadowData = &g_staging;
    if (building) {
      Shifted(g_staging, g_quads, static_cast<float>(shadowOffset.x) * scale,
              static_cast<float>(shadowOffset.y) * scale);
      if (cache) cache->shadowVertices = g_staging;
    } else {
      shadowData = &cache->shadowVertices;
    }
    // Uploaded on every draw, cached or not, since the shared buffers pass from text to text.
    buffer->Upload(static_cast<int32_t>(shadowData->size() * sizeof(float)), shadowData->data());
    device->SetVertexLayout(VertexAttribute(textured->GetAttribLocation("position"), 0, 16, 2),
                            VertexAttribute(textured->GetAttribLocation("uv"), 8, 16, 2));
    device->DrawIndexedTriangles(0, 6 * quads);
  }

  // The shadow pass may have switched to the textured shader, so the text's own is selected again
  // before its uniforms are set.
  shader->Use();
  shader->SetInt("texel", 0);
  SetColour(shader, colour, alpha);
  shader->BindTextures();
  if (building) {
    const std::vector<float>* data = &g_quads;
    // Script shaders read 20-byte vertices, the others 16. The cache does not record which it
    // holds, so it must be drawn with the same kind of shader that it was built for.
    if (scriptShader) {
      WithIds(g_staging, g_quads, fontShaderIndizes);
      data = &g_staging;
    }
    const int32_t bytes = static_cast<int32_t>(data->size() * sizeof(float));
    if (cache) {
      if (!cache->buffer) cache->buffer = device->CreateBuffer(false, true, 20000);
      cache->vertexFloats = 8 * quads;
      cache->buffer->Upload(bytes, data->data());
      cache->buffer->Bind();
    } else {
      TBuffer* buffer = TakeSharedBuffer();
      buffer->Bind();
      buffer->Upload(bytes, data->data());
    }
  } else {
    cache->buffer->Bind();
  }
  if (scriptShader) {
    device->SetVertexLayout(VertexAttribute(shader->GetAttribLocation("position"), 0, 20, 2),
                            VertexAttribute(shader->GetAttribLocation("uv"), 8, 20, 2),
                            VertexAttribute(shader->GetAttribLocation("vertexId"), 16, 20, 1));
  } else {
    device->SetVertexLayout(VertexAttribute(shader->GetAttribLocation("position"), 0, 16, 2),
                            VertexAttribute(shader->GetAttribLocation("uv"), 8, 16, 2));
  }

  // Draws the quads from first up to but not including last, six indices each: 2 to 5 is 18
  // indices from index 12. Empty runs are skipped.
  auto drawQuads = [&](int32_t first, int32_t last) {
    if (last > first) device->DrawIndexedTriangles(6 * first, 6 * (last - first));
  };
  if (!ranges || ranges->empty()) {
    drawQuads(0, quads);
  } else {
    const std::vector<TTextColourRange>& list = *ranges;
    // Ranges count code points from a start that lies rangeBase before this text. The walk only
    // moves forward, so they must be in ascending order.
    size_t current = 0;
    while (current < list.size() && list[current].end - rangeBase < 0) ++current;
    // i counts code points, q the quads passed so far, and f is the first quad not yet drawn.
    int32_t i = 0, q = 0, f = 0;
    bool pending = current < list.size() && list[current].start - rangeBase > 0;
    // Quads are drawn in runs of one colour. For "ab cd" with a range from 1 to 3, quad 0 is drawn
    // plain at i = 1, quad 1 in the range's colour at i = 3, and quads 2 and 3 plain after the
    // loop.
    for (const uint8_t* p = begin; p < end;) {
      if (current < list.size()) {
        const TTextColourRange& range = list[current];
        if (range.start - rangeBase <= i && pending) {
          SetColour(shader, colour, alpha);
          drawQuads(f, q);
          f = q;
          pending = false;
        }
        if (range.end - rangeBase <= i) {
          SetColour(shader, range.colour, alpha);
          drawQuads(f, q);
          f = q;
          ++current;
          // A range that starts right here has no plain run before it, so nothing is pending.
          if (current < list.size()) pending = list[current].start - rangeBase > i;
        }
      }
      const uint32_t c = (*p == 10 || *p == 13) ? *p++ : NextUtf8CodePoint(p, end);
      if (c != 32 && c != 9 && c != 13 && c != 10) ++q;
      ++i;
    }
    // The last run takes the range's colour if that range has begun and was not closed inside the
    // loop.
    if (current < list.size() && list[current].start - rangeBase <= i && i <= list[current].end - rangeBase) {
      SetColour(shader, list[current].colour, alpha);
    } else {
      SetColour(shader, colour, alpha);
    }
    // With a cache, the walk's count may differ from the stored one; the cap keeps the draw within
    // the built quads.
    drawQuads(f, std::min(q, quads));
  }
  device->SetBlendFunc(BlendOne, BlendInvSrcAlpha, static_cast<TBlendFactor>(0), static_cast<TBlendFactor>(0));
  if (lcd) return;
  if (!wasUnshifted) {
    manager->SetProjection(0, 0);
    return;
  }
  manager->mvp = unshifted;
  manager->texturedShader->SetMat4("mvp_mat", unshifted);
  // A script shader is not reset, as it gets its matrix anew on each draw.
  if (shader == manager->outlineShader) shader->SetMat4("mvp_mat", unshifted);
}
