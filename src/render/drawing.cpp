// The drawing primitives of the graphics manager: textured quads of entries,
// shapes, lines, video frames and the batching of quads and lines.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/log.h"
#include "render/graphics_manager.h"
#include "render/stroke_polyline.h"

namespace {

// Fills both alpha arguments of each SetBlendFunc call here; the drawing code picks just the
// colour factors.
constexpr TBlendFactor kNoFactor = static_cast<TBlendFactor>(0);
// Two floats of position and two of texture coordinates: 8 + 8 bytes. The coloured vertex below
// has two floats and four colour bytes: 8 + 4.
constexpr int32_t kTexturedStride = 16;
constexpr int32_t kColouredStride = 12;

// Red, green, blue and alpha in the order in which the shaders' four-component constants are set
// from it.
struct TColour4 {
  float c[4];
};

// (red, green, blue) x alpha and alpha, each byte over 255 first.
TColour4 Premultiplied(int32_t colour, float alpha) {
  // Red is the lowest byte of a colour. The top byte is not read here, so a caller that wants it
  // as alpha must extract it and pass it in.
  auto byte = [colour](int shift) { return static_cast<float>((static_cast<uint32_t>(colour) >> shift) & 0xFF); };
  // Colour 0x0000FF with alpha 0.5 gives (0.5, 0, 0, 0.5). This form suits the blend factor One
  // for the source, which the entry drawing uses.
  return {{byte(0) / 255.0f * alpha, byte(8) / 255.0f * alpha, byte(16) / 255.0f * alpha, alpha}};
}

// Copies the bits and does not convert the value, so that floats and packed colour bytes can lie
// in one array of 32-bit words: 1.0f becomes 0x3F800000. memcpy does this without breaking the
// aliasing rules.
uint32_t Word(float v) {
  uint32_t w;
  std::memcpy(&w, &v, sizeof w);
  return w;
}

// A null transform means identity. The third component of 1 lets the matrix's translation act, and
// both results are computed before x is overwritten, because y depends on the old x too. The
// result's third component is not divided out, so the matrix has to be affine.
void Transform(const TMatrix3* transform, float& x, float& y) {
  if (!transform) return;
  TVector3 p = TMatrix3::Transform(*transform, TVector3(x, y, 1.0f));
  x = p.x;
  y = p.y;
}

}  // namespace

// Weight of the two-parameter (B, C) cubic filter at distance x. It is symmetric, made of one
// cubic below 1 and another below 2, and is zero from there on. With B = 0 and C = 0.5 it gives 6
// / 6 = 1 at 0 and (-3 + 15 - 24 + 12) / 6 = 0 at 1, so a sample exactly on a texel keeps that
// texel's value.
float CubicBCWeight(float x, float B, float C) {
  x = std::fabs(x);
  if (x < 1.0f) return ((12 - 9 * B - 6 * C) * x * x * x + (-18 + 12 * B + 6 * C) * x * x + (6 - 2 * B)) / 6.0f;
  if (x < 2.0f)
    return ((-B - 6 * C) * x * x * x + (6 * B + 30 * C) * x * x + (-12 * B - 48 * C) * x + (8 * B + 24 * C)) / 6.0f;
  return 0.0f;
}

// ---------------------------------------------------------------- buffers and batches

void TGraphicsManager::BindStripIndexBuffer(int32_t triangles) {
  // Three indices for each triangle, with a negative count taken as 0. Triangle k uses vertices k,
  // k + 1 and k + 2, so two triangles need 0, 1, 2, 1, 2, 3. The winding alternates along the
  // strip, which matters as soon as culling is on.
  size_t wanted = static_cast<size_t>(std::max(triangles, 0)) * 3;
  // The list does not shrink: a shorter strip uses the front of a longer list, and no upload is
  // needed.
  if (stripIndices.size() >= wanted && stripIndexBuffer) {
    stripIndexBuffer->Bind();
    return;
  }
  if (!GraphicsDevice) return;
  // Continues after the triangles already listed, so growing from 10 to 12 adds just k = 10 and
  // 11. The upload below still sends the full list.
  for (size_t k = stripIndices.size() / 3; k < wanted / 3; ++k)
    for (uint32_t i = 0; i < 3; ++i) stripIndices.push_back(static_cast<uint32_t>(k) + i);
  if (!stripIndexBuffer) stripIndexBuffer = GraphicsDevice->CreateBuffer(true, true, kBufferBytes);
  stripIndexBuffer->Upload(static_cast<int32_t>(stripIndices.size() * sizeof(uint32_t)), stripIndices.data());
  stripIndexBuffer->Bind();
}

// Draws with the shader, blend and layout that the batch's first quad or line set up, so nothing
// may change them between that moment and this one.
void TGraphicsManager::FlushBatch() {
  if (batchIndexCount > 0 && batchVertexBuffer && GraphicsDevice) {
    int32_t bytes = static_cast<int32_t>(batchVertices.size() * sizeof(uint32_t));
    batchVertexBuffer->Upload(bytes, batchVertices.data());
    BindQuadIndexBuffer(bytes / 32);
    // Quads share their four corners through six indices, while each line brings its own two
    // vertices and needs no index buffer. For lines batchIndexCount is therefore a vertex count.
    if (batchPrimitive == 1)
      GraphicsDevice->DrawIndexedTriangles(0, batchIndexCount);
    else
      GraphicsDevice->DrawLines(0, batchIndexCount);
  }
  // Runs even when nothing was drawn, so no vertices leak into the next batch. batchIndexCount is
  // left as it is; BeginBatch and EndBatch reset it after this call.
  batchVertices.clear();
}

// An open batch is sent before the new one starts. The set-up is put off to the first primitive,
// because only that one tells whether the batch holds quads or lines.
void TGraphicsManager::BeginBatch() {
  if (batching) FlushBatch();
  batching = true;
  batchNeedsSetup = true;
  batchIndexCount = 0;
}

void TGraphicsManager::EndBatch() {
  // Must come before the resets below, since it reads batchIndexCount.
  FlushBatch();
  batching = batchNeedsSetup = false;
  batchVertices.clear();
  batchIndexCount = 0;
}

// Closes the batch into a buffer of its own instead of drawing it, so that DrawLineBatch can
// repeat the lines without rebuilding them. The buffer is made on first use and refilled later.
// Without a device the vertices are dropped and the previous contents of the batch stay.
void TGraphicsManager::FlushBatchInto(TLineBatch& batch) {
  if (GraphicsDevice) {
    if (!batch.buffer) batch.buffer = GraphicsDevice->CreateBuffer(false, true, kBufferBytes);
    int32_t bytes = static_cast<int32_t>(batchVertices.size() * sizeof(uint32_t));
    batch.buffer->Upload(bytes, batchVertices.data());
    batch.count = batchIndexCount;
    batch.quads = bytes / 32;
  }
  batchVertices.clear();
  batching = batchNeedsSetup = false;
  batchIndexCount = 0;
}

// Reads the buffer as 12-byte coloured vertices, so the batch must have been filled by DrawLine
// and not by textured quads, whose vertices take 16 bytes. Does nothing until FlushBatchInto has
// made the buffer.
void TGraphicsManager::DrawLineBatch(TLineBatch& batch) {
  if (!GraphicsDevice || !batch.buffer || !vertexColourShader) return;
  vertexColourShader->Use();
  batch.buffer->Bind();
  SetColouredLayout(vertexColourShader);
  GraphicsDevice->DrawLines(0, batch.count);
}

// Position at byte 0 and texture coordinates at byte 8, two 4-byte floats each. Locations are
// looked up by name, as shaders may differ; the YUV shader calls its coordinates "texcoord".
// Callers bind the vertex buffer before this call.
void TGraphicsManager::SetTexturedLayout(TShader* shader, const char* uvName) {
  GraphicsDevice->SetVertexLayout(VertexAttribute(shader->GetAttribLocation("position"), 0, kTexturedStride, 2, 4),
                                  VertexAttribute(shader->GetAttribLocation(uvName), 8, kTexturedStride, 2, 4));
}

// The colour at byte 8 is four components of one byte each, matching the packed words that
// DrawLine and DrawGradientRect write.
void TGraphicsManager::SetColouredLayout(TShader* shader) {
  GraphicsDevice->SetVertexLayout(VertexAttribute(shader->GetAttribLocation("position"), 0, kColouredStride, 2, 4),
                                  VertexAttribute(shader->GetAttribLocation("color"), 8, kColouredStride, 4, 1));
}

// ---------------------------------------------------------------- entries

bool TGraphicsManager::RunDrawCallback(TShader* shader, const float* vertices, float textureWidth, float textureHeight,
                                       TTexture* texture) {
  // Returns true only if the callback was run. A shader that names no callback is the ordinary
  // case and gives no warning.
  if (shader->drawCallbackName.empty()) return false;
  if (!HasShaderDrawCallback()) {
    // The flag belongs to the manager and not to the shader, so one warning is logged even if
    // several shaders name callbacks.
    if (!warnedDrawCallback)
      KES_LOG(kLogWarning, "shader draw callback %s: no script host; drawn without it",
              shader->drawCallbackName.c_str());
    warnedDrawCallback = true;
    return false;
  }
  RunShaderDrawCallback(shader->drawCallbackName, vertices, textureWidth, textureHeight, texture);
  return true;
}

void TGraphicsManager::DrawQuad(TShader* shader, const float* vertices, bool additive, float textureWidth,
                                float textureHeight, TTexture* texture) {
  TGraphicsSubSystem* device = GraphicsDevice;
  // The source factor is One because the colour is already multiplied by alpha. An additive quad
  // leaves the destination at full strength; otherwise it is reduced by the source's alpha.
  const TBlendFactor destination = additive ? BlendOne : BlendInvSrcAlpha;
  // With a script host the callback takes over the drawing: it gets the vertices and the blend set
  // here, and the quad is not drawn a second time below. The caller has already made the shader
  // current and set its constants.
  if (!shader->drawCallbackName.empty() && HasShaderDrawCallback()) {
    device->SetBlendFunc(BlendOne, destination, kNoFactor, kNoFactor);
    RunDrawCallback(shader, vertices, textureWidth, textureHeight, texture);
    return;
  }
  // Reached only without a host, where this call does no more than log the warning; the quad is
  // then drawn in the ordinary way.
  if (!shader->drawCallbackName.empty()) RunDrawCallback(shader, vertices, textureWidth, textureHeight, texture);
  TBuffer* buffer = StreamVertexBuffer();
  // Four corners of (x, y, u, v), 64 bytes, which the six fixed indices turn into two triangles.
  buffer->Upload(16 * static_cast<int32_t>(sizeof(float)), vertices);
  buffer->Bind();
  quadIndexBuffer6->Bind();
  device->SetBlendFunc(BlendOne, destination, kNoFactor, kNoFactor);
  SetTexturedLayout(shader);
  device->DrawIndexedTriangles(0, 6);
}

void TGraphicsManager::DrawTextureEntry(TTextureEntry* entry, const TMatrix3* transform, const TRect* source,
                                        const float* destination, float alpha, bool flipX, const int32_t* tint,
                                        TShader* shader, bool additive) {
  TGraphicsSubSystem* device = GraphicsDevice;
  if (!entry || !source || !destination || !device || !initialised) return;
  const float srcW = static_cast<float>(source->width), srcH = static_cast<float>(source->height);
  // A source without area maps nothing anywhere.
  if (source->width <= 0 || source->height <= 0) return;
  const float dx = destination[0], dy = destination[1], dW = destination[2], dH = destination[3];
  // A missing or invalid shader falls back to the stock textured one, so a game shader that failed
  // to load still shows the picture.
  TShader* used = shader && shader->IsValid() ? shader : texturedShader;
  const TColour4 colour = Premultiplied(tint ? *tint : 0xFFFFFF, alpha);
  // The exact comparison works because 255 / 255 * 1 is exactly 1. Such a colour changes nothing,
  // so the plain shader can replace the stock one; it is not given a "color" constant, hence the
  // tests against plainTexturedShader further down.
  const bool white = colour.c[0] == 1.0f && colour.c[1] == 1.0f && colour.c[2] == 1.0f && colour.c[3] == 1.0f;
  if (used == texturedShader && white && !used->beforeDraw && used->drawCallbackName.empty())
    if (TShader* plain = PlainTexturedShader()) used = plain;
  // Only quads of a begun frame are held: its end sends them. Callbacks may
  // draw or change state of their own between quads: those quads go out one
  // by one.
  const bool hold =
      frameBegun && !batching && device->SendsHeldDraws() && used->drawCallbackName.empty() && !used->beforeDraw;
  // Held quads skip this, since HoldQuad does the same set-up itself when their state differs from
  // that of the quads already waiting.
  if (!hold) {
    used->Use();
    used->SetMat4("mvp_mat", mvp);
    used->BindTextures();
  }
  const auto& pages = GetTexturePages();

  // An entry may be cut into several tiles. Each tile draws the part of the source that falls on
  // it, and a tile without overlap, loaded page or target is passed over without stopping the
  // others.
  for (const TTextureTile& tile : entry->tiles) {
    TRect clip;
    // Takes the source as it stands, even where it reaches past the tile, so the texture
    // coordinates may then leave the tile's area.
    if (unclippedSource) {
      clip = *source;
    } else {
      TRect tileSource(tile.srcX0, tile.srcY0, tile.srcX1 - tile.srcX0, tile.srcY1 - tile.srcY0);
      if (!ClipRect(clip, tileSource, *source)) continue;
    }
    TTexture* texture = nullptr;
    float texW, texH;
    if (tile.pageIndex >= 0) {
      if (tile.pageIndex >= static_cast<int32_t>(pages.size())) continue;
      const TTexturePage& page = *pages[static_cast<size_t>(tile.pageIndex)];
      if (!page.texture || !page.texture->texture) continue;
      texture = page.texture->texture;
      texW = page.textureWidth;
      texH = page.textureHeight;
    } else {
      if (!tile.renderTarget) continue;
      texW = static_cast<float>(tile.pageX1 - tile.pageX0);
      texH = static_cast<float>(tile.pageY1 - tile.pageY0);
    }
    if (texW <= 0 || texH <= 0) continue;
    // Border texels are left out where the clip holds them; a source that
    // ends inside the tile keeps its own last column and row.
    const bool whole = unclippedSource;
    // For a tile from 0 to 256 with a right border, a source of 0 to 256 is cut to 255 columns,
    // while a source of 0 to 100 keeps its 100.
    if ((tile.borderFlags & TileBorderRight) && (whole || clip.x + clip.width == tile.srcX1)) clip.width -= 1;
    if ((tile.borderFlags & TileBorderBottom) && (whole || clip.y + clip.height == tile.srcY1)) clip.height -= 1;
    // Moving x by one and shrinking the width by one leaves the right edge where it was; with both
    // borders the tile above draws columns 1 to 254.
    if ((tile.borderFlags & TileBorderLeft) && (whole || clip.x == tile.srcX0)) {
      clip.x += 1;
      clip.width -= 1;
    }
    if ((tile.borderFlags & TileBorderTop) && (whole || clip.y == tile.srcY0)) {
      clip.y += 1;
      clip.height -= 1;
    }
    // A clip one or two texels wide can vanish once its borders are taken off.
    if (clip.width <= 0 || clip.height <= 0) continue;
    // Offsets from the source's left edge, so that each tile lands at its share of the
    // destination. With a source 200 wide drawn at x = 10 and 400 wide, a clip from 50 to 150
    // covers 110 to 310.
    const float left = static_cast<float>(clip.x - source->x),
                right = static_cast<float>(clip.x + clip.width - source->x);
    float x0 = dx + left / srcW * dW, x1 = dx + right / srcW * dW;
    // Mirrors positions within the whole destination and leaves the texture coordinates alone, so
    // tiles swap sides as well as being reversed. In the same example x0 becomes 310 and x1 110.
    if (flipX) {
      x0 = dx + dW - left / srcW * dW;
      x1 = dx + dW - right / srcW * dW;
    }
    const float y0 = dy + static_cast<float>(clip.y - source->y) / srcH * dH;
    const float y1 = dy + static_cast<float>(clip.y + clip.height - source->y) / srcH * dH;
    // Texel offset inside the tile; adding the tile's place on its page and dividing by the page
    // size gives the coordinate. A clip starting 44 texels into a tile at page column 512 of a
    // 1024-wide page starts at 556 / 1024.
    const float cx = static_cast<float>(clip.x - tile.srcX0), cy = static_cast<float>(clip.y - tile.srcY0);
    const float uLeft = (cx + tile.pageX) / texW, uRight = (cx + clip.width + tile.pageX) / texW;
    const float vTop = (cy + tile.pageY) / texH, vBottom = (cy + clip.height + tile.pageY) / texH;
    // Clockwise from the top left with y pointing down. The transform is applied to the corners
    // here on the CPU, so quads with different transforms can still share one draw.
    float corners[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    for (auto& corner : corners) Transform(transform, corner[0], corner[1]);
    const float vertices[16] = {
        corners[0][0], corners[0][1], uLeft,  vTop,    corners[1][0], corners[1][1], uRight, vTop,
        corners[2][0], corners[2][1], uRight, vBottom, corners[3][0], corners[3][1], uLeft,  vBottom};
    if (hold) {
      HoldQuad(used, texture, tile.renderTarget, colour.c, additive, vertices);
      continue;
    }
    if (texture)
      texture->Bind(0);
    else
      tile.renderTarget->BindColour(0);
    // Outside a batch the shader and its constants are set again for each tile, because beforeDraw
    // or a draw callback of the previous tile may have changed them.
    if (!batching) {
      used->Use();
      if (used != plainTexturedShader) used->SetVec4("color", colour.c);
      used->SetInt("texel", 0);
      if (texture)
      used->SetVec2("resolution", static_cast<float>(texture->width), static_cast<float>(texture->height));
      if (used->beforeDraw) used->beforeDraw();
      DrawQuad(used, vertices, additive, texture ? static_cast<float>(texture->width) : 1.0f,
               texture ? static_cast<float>(texture->height) : 1.0f, texture);
      continue;
    }
    // The first quad fixes shader, colour and blend for the whole batch. The texture is bound as
    // each quad is added but the draw comes at the end, so quads of one batch must also share
    // their texture.
    if (batchNeedsSetup) {
      device->SetBlendFunc(BlendOne, additive ? BlendOne : BlendInvSrcAlpha, kNoFactor, kNoFactor);
      used->Use();
      if (used != plainTexturedShader) used->SetVec4("color", colour.c);
      used->SetInt("texel", 0);
      batchPrimitive = 1;
      batchVertexBuffer = StreamVertexBuffer();
      batchVertexBuffer->Bind();
      SetTexturedLayout(used);
      batchNeedsSetup = false;
    }
    // Four vertices are added but six indices counted, since the quad index buffer repeats two
    // corners.
    batchIndexCount += 6;
    for (float v : vertices) batchVertices.push_back(Word(v));
  }
  // Held quads without additive blending already have the blend this
  // restores: setting it would send them.
  if (shader && !(hold && holding && !held.additive))
    device->SetBlendFunc(BlendOne, BlendInvSrcAlpha, kNoFactor, kNoFactor);
  batchNeedsSetup = false;
}

// Collects quads that can go out in one upload. A change of shader, blend, colour or matrix sends
// what is waiting and starts afresh, while a change of picture merely opens a new run within the
// same vertices. Exactly one of texture and renderTarget is used, the texture first.
void TGraphicsManager::HoldQuad(TShader* used, TTexture* texture, TFramebuffer* renderTarget, const float* colour,
                                bool additive, const float* vertices) {
  TGraphicsSubSystem* device = GraphicsDevice;
  // One untyped address for either kind of picture, used just to tell whether the next quad shows
  // the same one.
  const void* image = texture ? static_cast<const void*>(texture) : static_cast<const void*>(renderTarget);
  // The holding test comes first because the held state is stale once the quads were sent. Colour
  // and matrix are compared byte by byte, so values that are equal but differ in their bits cost
  // an extra draw and nothing else.
  const bool sameState = holding && held.shader == used && held.additive == additive &&
                         std::memcmp(held.colour, colour, sizeof held.colour) == 0 &&
                         std::memcmp(held.mvp, mvp.m, sizeof held.mvp) == 0;
  if (!sameState) {
    // The set-up of an unbatched quad, in its order; its draw waits.
    FlushHeldDraws();
    used->Use();
    used->SetMat4("mvp_mat", mvp);
    used->BindTextures();
    if (texture)
      texture->Bind(0);
    else
      renderTarget->BindColour(0);
    if (used != plainTexturedShader) used->SetVec4("color", colour);
    used->SetInt("texel", 0);
    if (texture)
      used->SetVec2("resolution", static_cast<float>(texture->width), static_cast<float>(texture->height));
    device->SetBlendFunc(BlendOne, additive ? BlendOne : BlendInvSrcAlpha, kNoFactor, kNoFactor);
    held.shader = used;
    held.texture = image;
    held.additive = additive;
    std::memcpy(held.colour, colour, sizeof held.colour);
    std::memcpy(held.mvp, mvp.m, sizeof held.mvp);
    held.vertices.clear();
    // The first run starts at quad 0 and its picture is already bound above, which is why
    // SendHeldQuads binds nothing for run 0.
    held.runs.assign(1, THeldQuads::TRun{texture, renderTarget, 0});
    // Set after the state calls above, since changing state is what sends held quads. The lambda
    // captures nothing and gets the manager through the untyped argument.
    holding = true;
    HoldDraws([](void* manager) { static_cast<TGraphicsManager*>(manager)->SendHeldQuads(); }, this);
  } else if (held.texture != image) {
    // The new run starts at the number of quads held so far: 48 floats are 3 quads. Pictures A, B,
    // A make three runs and not two, because blending depends on the drawing order.
    held.runs.push_back({texture, renderTarget, static_cast<int32_t>(held.vertices.size() / 16)});
    held.texture = image;
  }
  held.vertices.insert(held.vertices.end(), vertices, vertices + 16);
}

void TGraphicsManager::SendHeldQuads() {
  if (!holding) return;
  // Cleared before any device call, so that a nested call from one of them returns at once and the
  // quads are not sent twice.
  holding = false;
  const int32_t quads = static_cast<int32_t>(held.vertices.size() / 16);
  if (quads == 0 || !GraphicsDevice) return;
  TBuffer* buffer = StreamVertexBuffer();
  buffer->Upload(static_cast<int32_t>(held.vertices.size() * sizeof(float)), held.vertices.data());
  buffer->Bind();
  // A single quad needs just the fixed six indices; more quads need the index buffer that repeats
  // the pattern for each group of four vertices.
  if (quads == 1)
    quadIndexBuffer6->Bind();
  else
    BindQuadIndexBuffer(quads);
  // The shader is not made current again here: it and its constants must still be as HoldQuad set
  // them.
  SetTexturedLayout(held.shader);
  for (size_t r = 0; r < held.runs.size(); ++r) {
    const THeldQuads::TRun& run = held.runs[r];
    // A run ends where the next begins, and the last one at the total.
    const int32_t end = r + 1 < held.runs.size() ? held.runs[r + 1].firstQuad : quads;
    if (r > 0) {
      // What differs from the run before: the texture and its size.
      if (run.texture) {
        run.texture->Bind(0);
        held.shader->SetVec2("resolution", static_cast<float>(run.texture->width),
                             static_cast<float>(run.texture->height));
      } else {
        run.renderTarget->BindColour(0);
      }
    }
    // Six indices a quad: with 5 quads and runs starting at 0 and 3, the draws are (0, 18) and
    // (18, 12).
    GraphicsDevice->DrawIndexedTriangles(6 * run.firstQuad, 6 * (end - run.firstQuad));
  }
  held.vertices.clear();
  held.runs.clear();
}

void TGraphicsManager::DrawTextureEntryScaled(TTextureEntry* entry, const TMatrix3* transform, float x, float y,
                                              float width, float scale, float alpha, bool flipX, const int32_t* tint,
                                              TShader* shader, bool additive) {
  TGraphicsSubSystem* device = GraphicsDevice;
  // Checked before front() below, which has no meaning for an entry without tiles.
  if (!entry || entry->tiles.empty() || !device || !initialised) return;
  // Draws the first tile alone, with its whole picture from 0 to 1, so the entry should fit in a
  // single tile that fills its texture.
  const TTextureTile& tile = entry->tiles.front();
  TTexture* texture = nullptr;
  if (tile.pageIndex >= 0) {
    const auto& pages = GetTexturePages();
    if (tile.pageIndex >= static_cast<int32_t>(pages.size())) return;
    const TTexturePage& page = *pages[static_cast<size_t>(tile.pageIndex)];
    if (!page.texture || !page.texture->texture) return;
    texture = page.texture->texture;
  } else if (!tile.renderTarget) {
    return;
  }
  TShader* used = shader && shader->IsValid() ? shader : texturedShader;
  const TColour4 colour = Premultiplied(tint ? *tint : 0xFFFFFF, alpha);
  const bool white = colour.c[0] == 1.0f && colour.c[1] == 1.0f && colour.c[2] == 1.0f && colour.c[3] == 1.0f;
  if (used == texturedShader && white && !used->beforeDraw && used->drawCallbackName.empty())
    if (TShader* plain = PlainTexturedShader()) used = plain;
  // As DrawTextureEntry's quads: held to go out with the next ones of the
  // same state (a script drawing many Sprites of one picture is one draw).
  const bool hold =
      frameBegun && !batching && device->SendsHeldDraws() && used->drawCallbackName.empty() && !used->beforeDraw;
  // beforeDraw runs here, ahead of the colour and texture set-up below; shaders that have one are
  // not held, so it is not missed.
  if (!hold) {
    used->Use();
    used->SetMat4("mvp_mat", mvp);
    used->BindTextures();
    if (used->beforeDraw) used->beforeDraw();
  }
  const float y0 = tile.srcY0 * scale + y, y1 = tile.srcY1 * scale + y;
  float x0 = tile.srcX0 * scale + x, x1 = tile.srcX1 * scale + x;
  // The mirror axis uses width in unscaled units. With width 100, a tile from 0 to 40, scale 2 and
  // x = 10, the tile covers 10 to 90 unflipped, and flipped x0 is 210 and x1 130.
  if (flipX) {
    x0 = (width - tile.srcX0) * scale + x;
    x1 = (width - tile.srcX1) * scale + x;
  }
  float corners[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  for (auto& corner : corners) Transform(transform, corner[0], corner[1]);
  float u0 = 0, v0 = 0, u1 = 1, v1 = 1;
  // A target that is transparent outside its painted texels adds nothing
  // there under the stock programs (every blend here keeps the destination
  // where the source is transparent black), so only that part is filled: a
  // 3D model's 1024-texel image on a small box would otherwise cost the fill
  // of the whole image each frame. A program of the game's own may colour
  // transparent texels, so it gets the whole quad.
  const bool stock =
      (used == texturedShader || used == plainTexturedShader) && used->drawCallbackName.empty() && !used->beforeDraw;
  const int32_t tileW = tile.srcX1 - tile.srcX0, tileH = tile.srcY1 - tile.srcY0;
  if (stock && tile.renderTarget && tile.paintedKnown && tileW > 0 && tileH > 0) {
    // Nothing has been painted into the target, so there is nothing to show and no state is
    // touched.
    if (tile.paintedX1 <= tile.paintedX0 || tile.paintedY1 <= tile.paintedY0) return;
    // Filtering reaches past the painted texels: a bilinear tap at level 0,
    // and at a minifying draw the mipmap blocks and taps of the levels it
    // blends, about 4 texels for each screen pixel.
    const float edgeX = std::hypot(corners[1][0] - corners[0][0], corners[1][1] - corners[0][1]) / float(tileW);
    const float edgeY = std::hypot(corners[3][0] - corners[0][0], corners[3][1] - corners[0][1]) / float(tileH);
    // The edge lengths above are output units for each texel after the transform; the smaller one
    // is the direction that is shrunk most and needs the widest margin.
    const float least = std::min(edgeX, edgeY);
    // At scale 1 or larger the margin is 4 + 2 = 6 texels, at scale 0.25 it is 16 + 2 = 18. A
    // collapsed or non-finite edge gives a margin so large that the clamps below keep the whole
    // quad.
    const float reach = least > 0 && std::isfinite(least) ? std::ceil(4.0f / std::min(least, 1.0f)) + 2.0f : 1e9f;
    // Held inside the target. With 1024 columns, columns 400 to 600 painted and scale 0.25, the
    // part is 382 to 618, so u runs from about 0.373 to 0.604.
    const float px0 = std::max(0.0f, float(tile.paintedX0) - reach),
                py0 = std::max(0.0f, float(tile.paintedY0) - reach);
    const float px1 = std::min(float(tileW), float(tile.paintedX1) + reach);
    const float py1 = std::min(float(tileH), float(tile.paintedY1) + reach);
    u0 = px0 / float(tileW), u1 = px1 / float(tileW), v0 = py0 / float(tileH), v1 = py1 / float(tileH);
    // The quad is affine in (u, v): its part is the same bilinear mix of its corners.
    const auto at = [&](float u, float v, float* out) {
      for (int k = 0; k < 2; ++k)
        out[k] = corners[0][k] + u * (corners[1][k] - corners[0][k]) + v * (corners[3][k] - corners[0][k]);
    };
    // A separate array, because each new corner is computed from the old corners 0, 1 and 3;
    // writing in place would spoil the later ones.
    float part[4][2];
    at(u0, v0, part[0]);
    at(u1, v0, part[1]);
    at(u1, v1, part[2]);
    at(u0, v1, part[3]);
    std::memcpy(corners, part, sizeof(part));
  }
  const float vertices[16] = {corners[0][0], corners[0][1], u0, v0, corners[1][0], corners[1][1], u1, v0,
                              corners[2][0], corners[2][1], u1, v1, corners[3][0], corners[3][1], u0, v1};
  if (hold) {
    HoldQuad(used, texture, tile.renderTarget, colour.c, additive, vertices);
    return;
  }
  if (texture)
    texture->Bind(0);
  else
    tile.renderTarget->BindColour(0);
  if (used != plainTexturedShader) used->SetVec4("color", colour.c);
  used->SetInt("texel", 0);
  // A render target has no texture object to ask, so a draw callback is told a size of 1 by 1 and
  // a null texture.
  DrawQuad(used, vertices, additive, texture ? static_cast<float>(texture->width) : 1.0f,
           texture ? static_cast<float>(texture->height) : 1.0f, texture);
}

// The texture behind the first tile. Null for an empty entry, a page that is not loaded and a tile
// drawn from a render target, whose page index is negative.
TTexture* TGraphicsManager::GetEntryTexture(TTextureEntry* entry) {
  if (!entry || entry->tiles.empty()) return nullptr;
  int32_t index = entry->tiles.front().pageIndex;
  const auto& pages = GetTexturePages();
  if (index < 0 || index >= static_cast<int32_t>(pages.size())) return nullptr;
  const TTexturePage& page = *pages[static_cast<size_t>(index)];
  return page.texture ? page.texture->texture : nullptr;
}

// ---------------------------------------------------------------- shapes

void TGraphicsManager::FillQuad(float x, float y, float width, float height, const float* colour, bool withDepth) {
  TGraphicsSubSystem* device = GraphicsDevice;
  // Each fill comes through here without touching the blend, so it uses whatever blend the last
  // drawing left.
  if (!device || !colourShader || !quadIndexBuffer6) return;
  colourShader->Use();
  colourShader->SetVec4("color", colour);
  // When no depth is asked for, the constant is not written and no default is put in its place.
  if (withDepth) colourShader->SetFloat("depth", currentDepth);
  const float vertices[8] = {x, y, x + width, y, x + width, y + height, x, y + height};
  TBuffer* buffer = StreamVertexBuffer();
  buffer->Upload(static_cast<int32_t>(sizeof vertices), vertices);
  buffer->Bind();
  quadIndexBuffer6->Bind();
  // Uses location 0 directly instead of looking up "position", so the colour shader has to keep
  // its position there.
  device->SetVertexLayout(VertexAttribute(0, 0, 8, 2, 4));
  device->DrawIndexedTriangles(0, 6);
}

// Whole-pixel rectangle at the current depth. Alpha comes from the argument, and the colour's top
// byte plays no part.
void TGraphicsManager::FillRect(const TRect* rect, int32_t colour, float alpha) {
  if (!rect) return;
  TColour4 c = Premultiplied(colour, alpha);
  FillQuad(static_cast<float>(rect->x), static_cast<float>(rect->y), static_cast<float>(rect->width),
           static_cast<float>(rect->height), c.c, true);
}

void TGraphicsManager::FillRectF(float x, float y, float width, float height, int32_t colour, float alpha) {
  TColour4 c = Premultiplied(colour, alpha);
  // The colour's top byte scales just the alpha; red, green and blue keep the factor from the
  // argument. White with a top byte of 128 and alpha 1 gives (1, 1, 1, 0.502).
  c.c[3] = static_cast<float>((static_cast<uint32_t>(colour) >> 24) & 0xFF) / 255.0f * alpha;
  FillQuad(x, y, width, height, c.c, false);
}

// Differs from FillRectF in its alpha, which is the argument alone, so colours with an empty top
// byte are still drawn opaque at alpha 1.
void TGraphicsManager::FillRectAreaF(float x, float y, float width, float height, int32_t colour, float alpha) {
  TColour4 c = Premultiplied(colour, alpha);
  FillQuad(x, y, width, height, c.c, false);
}

void TGraphicsManager::DrawGradientRect(const TRect* rect, int32_t topColour, int32_t bottomColour, float topAlpha,
                                        float bottomAlpha) {
  TGraphicsSubSystem* device = GraphicsDevice;
  if (!rect || !device || !vertexColourShader || !quadIndexBuffer6) return;
  // The colour bytes are kept as they are and not multiplied by alpha. The fraction is cut off, so
  // 0.5 becomes 127; the mask wraps values above 255, so alpha has to lie within 0 to 1.
  auto word = [](int32_t colour, float alpha) {
    return (static_cast<uint32_t>(colour) & 0xFFFFFFu) |
           (static_cast<uint32_t>(static_cast<int32_t>(alpha * 255.0f)) & 0xFFu) << 24;
  };
  const float x = static_cast<float>(rect->x), y = static_cast<float>(rect->y);
  const float r = x + static_cast<float>(rect->width), b = y + static_cast<float>(rect->height);
  const uint32_t top = word(topColour, topAlpha), bottom = word(bottomColour, bottomAlpha);
  // Both upper corners get one colour and both lower corners the other, so the interpolation runs
  // straight down.
  const uint32_t vertices[12] = {Word(x), Word(y), top,    Word(r), Word(y), top,
                                 Word(r), Word(b), bottom, Word(x), Word(b), bottom};
  vertexColourShader->Use();
  TBuffer* buffer = StreamVertexBuffer();
  buffer->Upload(static_cast<int32_t>(sizeof vertices), vertices);
  buffer->Bind();
  quadIndexBuffer6->Bind();
  SetColouredLayout(vertexColourShader);
  device->DrawIndexedTriangles(0, 6);
}

void TGraphicsManager::DrawRect(const TRect* rect, int32_t colour, float alpha) {
  TGraphicsSubSystem* device = GraphicsDevice;
  if (!rect || !device || !colourShader || !stippleShader) return;
  // Lines go through pixel centres, and the last column is width - 1, so the outline stays inside
  // the rectangle: x = 10 and width 5 give 10.5 and 14.5.
  const float l = rect->x + 0.5f, r = rect->x + rect->width - 1 + 0.5f;
  const float t = rect->y + 0.5f, b = rect->y + rect->height - 1 + 0.5f;
  // Four separate segments, each with both of its ends, since they are drawn as a line list.
  const float vertices[16] = {l, t, r, t, r, t, r, b, r, b, l, b, l, b, l, t};
  TShader* shader = stippleMode ? stippleShader : colourShader;
  shader->Use();
  if (stippleMode) {
    TColour4 c1 = Premultiplied(stippleColour1, 1.0f), c2 = Premultiplied(stippleColour2, 1.0f);
    // The colours go in at full strength and alpha is put in the fourth component alone, unlike in
    // DrawLine, where alpha also scales the colours.
    c1.c[3] = c2.c[3] = alpha;
    shader->SetVec4("color1", c1.c);
    shader->SetVec4("color2", c2.c);
  } else {
    TColour4 c = Premultiplied(colour, 1.0f);
    c.c[3] = alpha;
    shader->SetVec4("color", c.c);
    shader->SetFloat("depth", currentDepth);
  }
  TBuffer* buffer = StreamVertexBuffer();
  buffer->Upload(static_cast<int32_t>(sizeof vertices), vertices);
  buffer->Bind();
  device->SetVertexLayout(VertexAttribute(shader->GetAttribLocation("position"), 0, 8, 2, 4));
  device->DrawLines(0, 8);
}

void TGraphicsManager::DrawLine(const TPoint* a, const TPoint* b, int32_t colour, float alpha) {
  TGraphicsSubSystem* device = GraphicsDevice;
  if (!a || !b || !device || !vertexColourShader || !stippleShader) return;
  const float ax = static_cast<float>(a->x), ay = static_cast<float>(a->y);
  const float bx = static_cast<float>(b->x), by = static_cast<float>(b->y);
  // Stippled lines are drawn at once even while a batch is open, as batched lines carry their
  // colour in the vertices and the stipple needs two shader constants.
  if (stippleMode) {
    TColour4 c1 = Premultiplied(stippleColour1, alpha), c2 = Premultiplied(stippleColour2, alpha);
    stippleShader->Use();
    stippleShader->SetVec4("color1", c1.c);
    stippleShader->SetVec4("color2", c2.c);
    const float vertices[4] = {ax, ay, bx, by};
    TBuffer* buffer = StreamVertexBuffer();
    buffer->Upload(static_cast<int32_t>(sizeof vertices), vertices);
    buffer->Bind();
    device->SetVertexLayout(VertexAttribute(stippleShader->GetAttribLocation("position"), 0, 8, 2, 4));
    device->DrawLines(0, 2);
    return;
  }
  // Scales one byte by alpha and cuts off the fraction: 255 at alpha 0.5 gives 127. The mask keeps
  // a result above 255 from spilling into the next channel.
  auto channel = [&](int shift) {
    return static_cast<uint32_t>(static_cast<int32_t>(((static_cast<uint32_t>(colour) >> shift) & 0xFF) * alpha)) &
           0xFFu;
  };
  const uint32_t word = channel(0) | channel(8) << 8 | channel(16) << 16 |
                        (static_cast<uint32_t>(static_cast<int32_t>(alpha * 255.0f)) & 0xFFu) << 24;
  const uint32_t vertices[6] = {Word(ax), Word(ay), word, Word(bx), Word(by), word};
  if (batching) {
    // The first line sets shader, buffer and layout for the batch, and primitive 0 makes
    // FlushBatch draw a line list. Colours may differ from line to line because each vertex
    // carries its own.
    if (batchNeedsSetup) {
      vertexColourShader->Use();
      batchVertexBuffer = StreamVertexBuffer();
      batchVertexBuffer->Bind();
      SetColouredLayout(vertexColourShader);
      batchNeedsSetup = false;
      batchPrimitive = 0;
    }
    batchIndexCount += 2;
    batchVertices.insert(batchVertices.end(), vertices, vertices + 6);
    return;
  }
  vertexColourShader->Use();
  TBuffer* buffer = StreamVertexBuffer();
  buffer->Upload(static_cast<int32_t>(sizeof vertices), vertices);
  buffer->Bind();
  SetColouredLayout(vertexColourShader);
  device->DrawLines(0, 2);
}

// Joins neighbouring points, n points giving n - 1 segments. Starting at 1 makes an empty list or
// a single point draw nothing.
void TGraphicsManager::DrawLines(const std::vector<TPoint>& points, int32_t colour, float alpha) {
  for (size_t i = 1; i < points.size(); ++i) DrawLine(&points[i - 1], &points[i], colour, alpha);
}

// Adds the closing segment from the last point to the first. Two points therefore give the same
// line twice, which shows when alpha is below 1.
void TGraphicsManager::DrawPolygon(const std::vector<TPoint>& points, int32_t colour, float alpha) {
  if (points.size() < 2) return;
  DrawLines(points, colour, alpha);
  DrawLine(&points.back(), &points.front(), colour, alpha);
}

// Three vertices drawn without indices. The depth constant is not set, and as in FillQuad the
// position is expected at location 0.
void TGraphicsManager::FillTriangle(const TPoint* a, const TPoint* b, const TPoint* c, int32_t colour, float alpha) {
  TGraphicsSubSystem* device = GraphicsDevice;
  if (!a || !b || !c || !device || !colourShader) return;
  TColour4 premultiplied = Premultiplied(colour, alpha);
  colourShader->Use();
  colourShader->SetVec4("color", premultiplied.c);
  const float vertices[6] = {static_cast<float>(a->x), static_cast<float>(a->y), static_cast<float>(b->x),
                             static_cast<float>(b->y), static_cast<float>(c->x), static_cast<float>(c->y)};
  TBuffer* buffer = StreamVertexBuffer();
  buffer->Upload(static_cast<int32_t>(sizeof vertices), vertices);
  buffer->Bind();
  device->SetVertexLayout(VertexAttribute(0, 0, 8, 2, 4));
  device->DrawTriangles(0, 3);
}

// ---------------------------------------------------------------- video frames

void TGraphicsManager::FitVideoFrame(TVideoFrame* frame) {
  const float rw = static_cast<float>(GetRenderWidth()), rh = static_cast<float>(GetRenderHeight());
  const float w = static_cast<float>(frame->width), h = static_cast<float>(frame->height);
  // Compares the height the video would have at full render width. A 1280 by 720 video on 1920 by
  // 1200 would be 1080 high, so it gets bars of 60 and covers rows 60 to 1140. Callers make sure
  // that width and height are positive before this division.
  if (rh >= rw / w * h) {
    float margin = (rh - rw / w * h) / 2;
    frame->destX0 = 0;
    frame->destY0 = margin;
    frame->destX1 = rw;
    frame->destY1 = rh - margin;
  } else {
    // Too tall at full width, so the height is filled and the bars go to the sides: 640 by 480 on
    // 1920 by 1080 becomes 1440 wide with margins of 240.
    float margin = (rw - rh / h * w) / 2;
    frame->destX0 = margin;
    frame->destY0 = 0;
    frame->destX1 = rw - margin;
    frame->destY1 = rh;
  }
}

// Makes just the record and its place on screen; textures and the target come with the first
// upload or draw. The caller gives the frame back through DestroyVideoFrame.
TVideoFrame* TGraphicsManager::CreateVideoFrame(int32_t width, int32_t height, bool fit) {
  auto* frame = new TVideoFrame();
  frame->width = width;
  frame->height = height;
  frame->maxSide = std::min(std::max(width, height), maxTextureSize);
  // A frame without area is still returned, never null. Uploading and drawing both turn it away by
  // its size.
  if (width <= 0 || height <= 0) return frame;
  if (fit) {
    FitVideoFrame(frame);
  } else {
    // Halved as integers so the video starts on a whole pixel and is not blurred by filtering:
    // 1920 / 2 - 1279 / 2 gives 321.
    frame->destX0 = static_cast<float>(GetRenderWidth() / 2 - width / 2);
    frame->destY0 = static_cast<float>(GetRenderHeight() / 2 - height / 2);
    frame->destX1 = frame->destX0 + static_cast<float>(width);
    frame->destY1 = frame->destY0 + static_cast<float>(height);
  }
  return frame;
}

void TGraphicsManager::UploadVideoPlanes(TVideoFrame* frame, const uint8_t* planes) {
  TGraphicsSubSystem* device = GraphicsDevice;
  if (!frame || !planes || !device || !initialised || frame->width <= 0 || frame->height <= 0) return;
  const int32_t w = frame->width, h = frame->height;
  // Rounded up to whole four-byte texels. A width of 854 needs 214 texels (856 bytes) for luma,
  // and its 427-byte chroma rows need 107 texels (428 bytes).
  const int32_t yWidth = (w + 3) / 4, uvWidth = (w + 7) / 8, uvHeight = h / 2;
  // The target stands for the whole set: it and the three plane textures are made together, at
  // sizes fixed by the frame.
  if (!frame->renderTarget) {
    frame->renderTarget = device->CreateFramebuffer();
    frame->renderTarget->Create(false, false, false, w, h);
    frame->yTexture = device->CreateTexture();
    frame->yTexture->Create(true, true, false, false, 4, yWidth, h);
    frame->uTexture = device->CreateTexture();
    frame->uTexture->Create(true, true, false, false, 4, uvWidth, uvHeight);
    frame->vTexture = device->CreateTexture();
    frame->vTexture->Create(true, true, false, false, 4, uvWidth, uvHeight);
  }
  // Each texel carries four bytes of a plane row. Rows of whole texels go
  // up straight from the planes into the storage made once; other widths
  // are copied apart into the frame's scratch rows, so that the rows neither
  // shift nor read past the planes.
  auto upload = [&](TTexture* texture, const uint8_t* plane, int32_t planeWidth, int32_t rows, int32_t texels) {
    if (planeWidth == texels * 4) {
      texture->UpdateRect(0, 0, texels, rows, plane);
      return;
    }
    const size_t stride = static_cast<size_t>(texels) * 4;
    frame->paddedRows.assign(stride * rows, 0);
    for (int32_t row = 0; row < rows; ++row)
      std::memcpy(&frame->paddedRows[row * stride], plane + static_cast<size_t>(row) * planeWidth,
                  static_cast<size_t>(planeWidth));
    texture->UpdateRect(0, 0, texels, rows, frame->paddedRows.data());
  };
  // The planes lie one after the other, the chroma planes at half size in both directions. For 640
  // by 480, U starts at 307200 and V at 307200 + 76800 = 384000. Widening before the
  // multiplication keeps large frames from overflowing.
  const size_t ySize = static_cast<size_t>(w) * h;
  upload(frame->yTexture, planes, w, h, yWidth);
  upload(frame->uTexture, planes + ySize, w / 2, uvHeight, uvWidth);
  upload(frame->vTexture, planes + ySize + ySize / 4, w / 2, uvHeight, uvWidth);
  // Conversion to RGB is put off: this flag tells a later draw that the target is behind the
  // planes, so frames that are not shown cost no pass.
  frame->planesNewer = true;
}

void TGraphicsManager::ConvertVideoFrameYUV(TVideoFrame* frame, const uint8_t* planes) {
  UploadVideoPlanes(frame, planes);
  if (frame && frame->planesNewer) ConvertVideoPlanes(frame);
}

// The YUV shader over a quad of (x, y, u, v) corners from the top left.
void TGraphicsManager::DrawVideoPlanes(TVideoFrame* frame, const TMatrix4& m, const float* vertices) {
  TGraphicsSubSystem* device = GraphicsDevice;
  // Created and loaded on first use; while the shader is invalid, each call tries the load again.
  if (!yuvShader) yuvShader = device->CreateShader();
  if (!yuvShader->IsValid()) yuvShader->Load("yuv.bin");
  yuvShader->Use();
  yuvShader->SetInt("texy", 0);
  yuvShader->SetInt("texu", 1);
  yuvShader->SetInt("texv", 2);
  // Uploads go through unit 0, so the planes are bound after all of them.
  frame->yTexture->Bind(0);
  frame->uTexture->Bind(1);
  frame->vTexture->Bind(2);
  const int32_t w = frame->width, h = frame->height;
  yuvShader->SetVec2("size", static_cast<float>(w), static_cast<float>(h));
  yuvShader->SetVec2("uvSize", static_cast<float>(w / 2), static_cast<float>(h / 2));
  yuvShader->SetMat4("mvp_mat", m);
  TBuffer* buffer = StreamVertexBuffer();
  buffer->Upload(static_cast<int32_t>(16 * sizeof(float)), vertices);
  buffer->Bind();
  SetTexturedLayout(yuvShader, "texcoord");
  quadIndexBuffer6->Bind();
  device->DrawIndexedTriangles(0, 6);
  // Leaves units 0 to 2 empty, so a caller that samples a texture next has to bind it after this
  // call.
  for (int32_t unit = 0; unit < 3; ++unit) device->UnbindTexture(unit);
}

void TGraphicsManager::ConvertVideoPlanes(TVideoFrame* frame) {
  TGraphicsSubSystem* device = GraphicsDevice;
  // The target is about to match the planes, so further draws of the same frame reuse it until the
  // next upload.
  frame->planesNewer = false;
  // Remembered because a conversion can happen in the middle of drawing to another target, which
  // must be current again afterwards.
  TFramebuffer* previous = device->GetCurrentTarget();
  frame->renderTarget->BindAsTarget();
  const int32_t w = frame->width, h = frame->height;
  // Devices differ in which row of a target comes first; swapping the two v values writes the
  // picture the right way round for reading it back.
  const float top = device->upsideDown ? 0.0f : 1.0f, bottom = device->upsideDown ? 1.0f : 0.0f;
  const float fw = static_cast<float>(w), fh = static_cast<float>(h);
  // Corners in pixels of the target, matched by the projection below, so each output pixel
  // corresponds to one luma sample.
  const float vertices[16] = {0, 0, 0, top, fw, 0, 1, top, fw, fh, 1, bottom, 0, fh, 0, bottom};
  DrawVideoPlanes(frame, MakeOrthoMatrix(*device, 0, fw, fh, 0), vertices);
  if (previous)
    previous->BindAsTarget();
  else
    device->BindBackBuffer();
}

// Tells whether drawing the planes straight to the frame gives the same pixels as going through
// the target. Size, position, colour and projection must match exactly; answering false merely
// costs the extra pass.
bool TGraphicsManager::VideoFillsFrameOneToOne(const TVideoFrame* frame, float x0, float y0, float x1, float y1,
                                               int32_t colour) {
  TGraphicsSubSystem* device = GraphicsDevice;
  const int32_t w = GetRenderWidth(), h = GetRenderHeight();
  const size_t current = static_cast<size_t>(currentTarget);
  if (frame->width != w || frame->height != h || x0 != 0 || y0 != 0 || x1 != static_cast<float>(w) ||
      y1 != static_cast<float>(h) || static_cast<uint32_t>(colour) != 0xFFFFFFFFu || targetWidths[current] != w ||
      targetHeights[current] != h)
    return false;
  // Drawn into the frame, through its own projection without a scroll.
  TFramebuffer* bound = device->GetCurrentTarget();
  // The manager's idea of the target must agree with the device's: nothing bound for the back
  // buffer, or else the manager's own framebuffer.
  const bool intoFrame = drawingToBackBuffer ? bound == nullptr : bound && bound == GetCurrentFramebuffer();
  const TMatrix4 frameProjection = MakeOrthoMatrix(*device, 0, static_cast<float>(w), static_cast<float>(h), 0);
  // Any scroll, zoom or rotation in the current matrix changes its bytes and so rules out the
  // direct way.
  return intoFrame && std::memcmp(frameProjection.m, mvp.m, sizeof mvp.m) == 0;
}

void TGraphicsManager::DrawVideoFrame(TVideoFrame* frame, const uint8_t* rgbPixels, float x, float y, float width,
                                      float height, int32_t colour) {
  TGraphicsSubSystem* device = GraphicsDevice;
  if (!frame || !device || !initialised || frame->width <= 0 || frame->height <= 0) return;
  float x0 = x, y0 = y;
  // An x of -1 asks for the frame's stored place, for y as well; the y argument is then ignored.
  if (x == -1) {
    x0 = frame->destX0;
    y0 = frame->destY0;
  }
  float x1 = x0 + width, y1 = y0 + height;
  // A width of -1 means the video's own size and -2 the stored right and bottom edges. In both
  // cases the height argument is ignored.
  if (width == -1) {
    x1 = x0 + static_cast<float>(frame->width);
    y1 = y0 + static_cast<float>(frame->height);
  } else if (width == -2) {
    x1 = frame->destX1;
    y1 = frame->destY1;
  }
  if (rgbPixels) {
    // The player hands over 24-bit RGB, all rows of it.
    if (!frame->texture) {
      frame->texture = device->CreateTexture();
      frame->texture->Create(false, false, false, false, 3, frame->width, frame->height);
    }
    frame->texture->UpdateRect(0, 0, frame->width, frame->height, rgbPixels);
  }
  // Planes count only for a frame that has not received RGB pixels: once its texture exists, that
  // texture is what is shown.
  if (!frame->texture && frame->renderTarget && frame->planesNewer) {
    if (VideoFillsFrameOneToOne(frame, x0, y0, x1, y1, colour)) {
      // The target would only copy the shader's opaque pixels: they are
      // drawn where they are shown, and the target is made when a later
      // draw needs it.
      const float vertices[16] = {x0, y0, 0, 0, x1, y0, 1, 0, x1, y1, 1, 1, x0, y1, 0, 1};
      DrawVideoPlanes(frame, mvp, vertices);
      // The textured shader as the drawing through the target leaves it.
      texturedShader->Use();
      texturedShader->SetVec4("color", 1, 1, 1, 1);
      texturedShader->SetInt("texel", 0);
      return;
    }
    ConvertVideoPlanes(frame);
  }
  // With neither texture nor target nothing has been uploaded yet, and the draw ends without
  // output.
  if (frame->texture)
    frame->texture->Bind(0);
  else if (frame->renderTarget)
    frame->renderTarget->BindColour(0);
  else
    return;
  // The corners were taken above, so the refreshed fit counts from the next draw on and follows a
  // change of the render size.
  FitVideoFrame(frame);
  // Here alpha is the colour's top byte, and it scales the colours too: 0x80FFFFFF gives about
  // 0.502 in all four components.
  const float a = static_cast<float>((static_cast<uint32_t>(colour) >> 24) & 0xFF) / 255.0f;
  TColour4 c = Premultiplied(colour, a);
  texturedShader->Use();
  texturedShader->SetVec4("color", c.c);
  texturedShader->SetInt("texel", 0);
  // The far texture coordinates come from the frame, so a picture that fills just a part of its
  // texture can be shown without the rest.
  const float vertices[16] = {x0,           y0,           0,  0,  x1, y0,          frame->texU1, 0, x1, y1,
                              frame->texU1, frame->texV1, x0, y1, 0,  frame->texV1};
  TBuffer* buffer = StreamVertexBuffer();
  buffer->Upload(static_cast<int32_t>(sizeof vertices), vertices);
  buffer->Bind();
  SetTexturedLayout(texturedShader);
  quadIndexBuffer6->Bind();
  device->DrawIndexedTriangles(0, 6);
}

// Releases the frame and the device objects it owns. Those not yet created are null, which delete
// accepts, so a frame that was never drawn can be passed too.
void TGraphicsManager::DestroyVideoFrame(TVideoFrame* frame) {
  if (!frame) return;
  delete frame->texture;
  delete frame->renderTarget;
  delete frame->uTexture;
  delete frame->vTexture;
  delete frame->yTexture;
  delete frame;
}

void TGraphicsManager::DrawPolyline(const std::vector<TPoint>& points) {
  if (points.empty()) return;
  // Closed: the first point again at the end.
  std::vector<TStrokePoint> path;
  path.reserve(points.size() + 1);
  for (const TPoint& p : points) path.push_back({static_cast<double>(p.x), static_cast<double>(p.y)});
  // One more point than was given, so the closing side is stroked like the others. A single point
  // becomes a path of two equal points.
  path.push_back(path.front());
  const int32_t n = static_cast<int32_t>(path.size());
  // The stroker takes one colour and one width for each path point, so both lists have the path's
  // length, closing point included. The values are fixed: an opaque light grey, 5 wide.
  const std::vector<TStrokeColour> colours(path.size(), TStrokeColour{0.7f, 0.7f, 0.7f, 1.0f});
  const std::vector<double> widths(path.size(), 5.0);
  TStrokeVertexArray* target = TStrokeVertexArray::Create();
  if (!target) return;
  // The options point to this local output and the output to the vertex array, so all three must
  // live until the stroking is done.
  TStrokeOutput output;
  output.keep = true;
  output.target = target;
  TStrokeOptions options;
  options.output = &output;
  options.joint = eStrokeJointBevel;
  options.cap = eStrokeCapRound;
  StrokePolyline(path.data(), colours.data(), widths.data(), n, &options);
  // The generated geometry is used for this one draw and then destroyed, so a polyline shown each
  // frame is stroked anew each time.
  target->Draw();
  TStrokeVertexArray::Destroy(target);
}
