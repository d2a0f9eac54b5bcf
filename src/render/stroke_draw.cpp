// Drawing of the stroker's vertex arrays through the graphics manager, and
// the triangle-outline overlay.
#include "render/graphics_manager.h"
#include "render/stroke_polyline.h"
#include "render/stroke_vertex_array.h"

void TStrokeVertexArray::Draw() const {
  TGraphicsSubSystem* device = GraphicsDevice;
  TGraphicsManager* manager = GraphicsManager;
  if (count_ < 1 || !device || !manager) return;
  TShader* shader = manager->GetVertexColourShader();
  if (!shader) return;
  const bool strip = mode_ == kTriangleStrip;
  // A strip of fewer than 3 vertices has no triangle.
  if (strip && count_ < 3) return;
  device->SetBlendFunc(BlendSrcAlpha, BlendInvSrcAlpha, static_cast<TBlendFactor>(0), static_cast<TBlendFactor>(0));
  shader->Use();
  device->UnbindTexture(0);
  if (strip) manager->BindStripIndexBuffer(count_ - 2);
  TBuffer* buffer = manager->StreamVertexBuffer();
  if (!buffer) return;
  // A vertex takes 12 bytes, with the position at offset 0 and the colour in the last 4 bytes from
  // offset 8, so the upload size, the stride and both offsets have to change together.
  buffer->Upload(count_ * 12, words_.data());
  buffer->Bind();
  device->SetVertexLayout(VertexAttribute(shader->GetAttribLocation("position"), 0, 12, 2),
                          VertexAttribute(shader->GetAttribLocation("color"), 8, 12, 4, 1));
  if (strip) {
    // A strip of count_ vertices holds count_ - 2 triangles of three indices: 5 vertices give 3
    // triangles and 9 indices.
    device->DrawIndexedTriangles(0, (count_ - 2) * 3);
  } else {
    device->DrawTriangles(0, count_);
  }
}

void TStrokeVertexArray::DrawTriangleOutlines() const {
  // The outlines are stroked with null options, which carry no output request, so an outline is
  // not outlined in turn.
  const TStrokeColour red{1, 0, 0, 0.5f};
  if (mode_ == kTriangleList) {
    for (int32_t i = 0; i + 2 < count_; i += 3) {
      const TStrokePoint outline[4] = {GetPoint(i), GetPoint(i + 1), GetPoint(i + 2), GetPoint(i)};
      StrokePolylineOneColourOneWidth(outline, red, 1.0, 4, nullptr);
    }
  } else if (mode_ == kTriangleStrip && count_ > 2) {
    for (int32_t j = 2; j < count_; ++j) {
      // Two edges are enough: once j is above 2, the edge between j - 2 and j - 1 is the last one
      // drawn for the previous triangle.
      const TStrokePoint outline[3] = {GetPoint(j - 2), GetPoint(j), GetPoint(j - 1)};
      StrokePolylineOneColourOneWidth(outline, red, 1.0, 3, nullptr);
    }
  }
}
