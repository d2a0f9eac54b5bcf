// Drawing skeletons with the manager's textured shader: regions as one quad
// on the rotating vertex buffers, meshes through their render object's own
// buffers; and the bounding box of what a skeleton shows.
#include <cmath>
#include <cstdint>
#include <limits>

#include "effects/skeletons/bones_system.h"
#include "effects/spine/atlas.h"
#include "effects/spine/skeleton.h"
#include "pictures/picture_io.h"
#include "render/graphics_device.h"
#include "render/graphics_manager.h"
#include "render/texture_pages.h"

namespace {

// Turns a posed skeleton into textured triangles or into a bounding box. Both paths pick the
// skeleton by handle, update its bone transforms and then walk the slots in draw order, writing
// world positions into the player's shared scratch array, which each attachment overwrites.
// Drawing also loads pictures on first need, fills in texture coordinates for skeletons without
// atlas, and uploads vertices and indices. Meshes above this limit of floats are skipped in both
// paths, since they would run past the scratch array.
constexpr size_t kMeshLimit = BonesSystem_Spine::kScratchFloats;
// The mesh limit of 3000 floats is 1500 vertices; at 16 bytes each they take 24000 bytes, which
// fits.
constexpr int32_t kVertexBufferBytes = 48000;
constexpr int32_t kIndexBufferBytes = 12000;

// Program-wide mesh assembly arrays; they only grow.
std::vector<float>& SharedVertices() {
  static std::vector<float> vertices;
  return vertices;
}
std::vector<uint32_t>& SharedIndices() {
  static std::vector<uint32_t> indices;
  return indices;
}

void SetLayout(TGraphicsSubSystem& device, TShader& shader) {
  // A vertex is 16 bytes: two position floats at offset 0 and two texture coordinate floats at
  // offset 8. The arrays filled in DrawSkeleton must keep this order.
  device.SetVertexLayout(VertexAttribute(shader.GetAttribLocation("position"), 0, 16, 2),
                         VertexAttribute(shader.GetAttribLocation("uv"), 8, 16, 2));
}

// With an atlas the attachment points to an atlas region, and the drawing record hangs on that
// region's page; without one the attachment points to the record itself. The flag must match the
// skeleton, because the void pointer is cast on its word alone.
TSpineRenderObject* RenderObjectOf(spine::Attachment& attachment, bool atlas) {
  void* object = nullptr;
  if (attachment.getType() == spine::AttachmentType::Region)
    object = static_cast<spine::RegionAttachment&>(attachment).getRendererObject();
  else if (attachment.getType() == spine::AttachmentType::Mesh)
    object = static_cast<spine::MeshAttachment&>(attachment).getRendererObject();
  if (!object) return nullptr;
  if (atlas) {
    spine::AtlasPage* page = static_cast<spine::AtlasRegion*>(object)->page;
    return page ? static_cast<TSpineRenderObject*>(page->getRendererObject()) : nullptr;
  }
  return static_cast<TSpineRenderObject*>(object);
}

// Truncation toward zero, saturated to int.
int32_t ToInt(float v) {
  // Converting a float outside the int range is undefined, so the limits are tested before the
  // cast. NaN passes both tests, so callers must filter it out first.
  if (v >= 2147483647.0f) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

int32_t Saturate(int64_t v) {
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

template <class T>
void SetTrim(T& attachment, const TTextureTile& tile, float pictureWidth, float pictureHeight) {
  const float left = float(tile.srcX0), top = float(tile.srcY0), right = float(tile.srcX1), bottom = float(tile.srcY1);
  attachment.setRegionOffsetX(left);
  // The offset is counted from the bottom edge, while the tile's rows count from the top. For a
  // picture 100 high with source rows 10 to 70, it is 100 - 60 - 10 = 30, the empty rows below the
  // trimmed part.
  attachment.setRegionOffsetY(pictureHeight - (bottom - top) - top);
  attachment.setRegionWidth(right - left);
  attachment.setRegionHeight(bottom - top);
  attachment.setRegionOriginalWidth(pictureWidth);
  attachment.setRegionOriginalHeight(pictureHeight);
}

}  // namespace

void SetRegionFromTile(spine::RegionAttachment& region, const TTextureTile& tile, float pageWidth, float pageHeight,
                       float pictureWidth, float pictureHeight) {
  region.setUVs(float(tile.pageX0) / pageWidth, float(tile.pageY0) / pageHeight, float(tile.pageX1) / pageWidth,
                float(tile.pageY1) / pageHeight, false);
  SetTrim(region, tile, pictureWidth, pictureHeight);
  // The corner offsets are computed from the trim values, so this must follow SetTrim.
  region.updateOffset();
}

void SetRegionFromTile(spine::MeshAttachment& mesh, const TTextureTile& tile, float pageWidth, float pageHeight,
                       float pictureWidth, float pictureHeight) {
  // The start is moved back by the trimmed margin: with pageX0 200, srcX0 10 and a page 1000 wide
  // it is 190 / 1000 = 0.19. The region version uses the tile's own edge instead.
  mesh.setRegionU(float(tile.pageX0 - tile.srcX0) / pageWidth);
  mesh.setRegionV(float(tile.pageY0 - tile.srcY0) / pageHeight);
  mesh.setRegionU2(float(tile.pageX1) / pageWidth);
  mesh.setRegionV2(float(tile.pageY1) / pageHeight);
  mesh.setRegionRotate(false);
  SetTrim(mesh, tile, pictureWidth, pictureHeight);
  // Derives the mesh's final texture coordinates from the values set above, so it has to come
  // last.
  mesh.updateUVs();
}

spine::Skeleton* BonesSystem_Spine::SkeletonOfHandle(int32_t handle) {
  if (handle < 0) return nullptr;
  // A valid handle also makes its skeleton the current one, which outlasts this call. A
  // non-negative handle that was never issued falls back to the current skeleton, which may be
  // null.
  if (IsHandle(handle)) current = skeletons[handleSkeletons[size_t(handle)]].get();
  return current;
}

void BonesSystem_Spine::Draw(int32_t handle, const TMatrix3& transform, float r, float g, float b, float a) {
  spine::Skeleton* skeleton = SkeletonOfHandle(handle);
  TGraphicsManager* manager = GraphicsManager;
  // DrawSkeleton dereferences the manager, device and shader without testing them, so they are
  // checked here. The current skeleton has already changed even when nothing is drawn.
  if (!skeleton || !manager || !GraphicsDevice || !manager->texturedShader) return;
  // World vertices are computed from the bones' world transforms, so these must be up to date
  // before any slot is drawn.
  skeleton->updateWorldTransform();
  DrawSkeleton(*skeleton, transform, r, g, b, a);
}

void BonesSystem_Spine::DrawSkeleton(spine::Skeleton& skeleton, const TMatrix3& transform, float r, float g, float b,
                                     float a) {
  TGraphicsManager& manager = *GraphicsManager;
  TGraphicsSubSystem& device = *GraphicsDevice;
  TShader& shader = *manager.texturedShader;
  const bool atlas = IsAtlasSkeleton(&skeleton);
  // The source colour is added unscaled because it is already multiplied by its alpha; the picture
  // behind is dimmed by one minus that alpha.
  device.SetBlendFunc(BlendOne, BlendInvSrcAlpha, BlendOne, BlendOne);
  shader.Use();
  shader.SetInt("texel", 0);
  shader.SetMat4("mvp_mat", Multiply(ToMatrix4(transform), manager.mvp));
  const spine::Color& sc = skeleton.getColor();
  // Slots come back to front, so later ones cover earlier ones and the order must be kept.
  for (spine::Slot* slot : skeleton.getDrawOrder()) {
    spine::Attachment* attachment = slot->getAttachment();
    if (!attachment) continue;
    const auto type = attachment->getType();
    if (type != spine::AttachmentType::Region && type != spine::AttachmentType::Mesh) continue;
    if (type == spine::AttachmentType::Mesh &&
        static_cast<spine::MeshAttachment*>(attachment)->getWorldVerticesLength() > kMeshLimit)
      continue;
    TSpineRenderObject* object = RenderObjectOf(*attachment, atlas);
    if (!object || !object->picture) continue;
    TPictureIO& picture = *object->picture;
    picture.SetKeepFullSize(true);
    if (!picture.GetTextureEntry()) {
      // A picture whose texture is not ready skips its slot for this draw; as the entry is still
      // missing, the next draw tries again.
      if (!picture.WaitForTexture(0) || !picture.GetTextureEntry()) continue;
      TTextureEntry* entry = picture.GetTextureEntry();
      const auto& pages = GetTexturePages();
      // Where a picture lies on its page is known only once its texture exists, so coordinates are
      // filled in here, when the entry first appears. Attachments with an atlas keep the
      // coordinates they already have.
      if (!atlas && !entry->tiles.empty() && entry->tiles[0].pageIndex >= 0 &&
          size_t(entry->tiles[0].pageIndex) < pages.size()) {
        const TTexturePage& page = *pages[size_t(entry->tiles[0].pageIndex)];
        const float w = float(picture.GetWidth()), h = float(picture.GetHeight());
        if (type == spine::AttachmentType::Region)
          SetRegionFromTile(*static_cast<spine::RegionAttachment*>(attachment), entry->tiles[0], page.textureWidth,
                            page.textureHeight, w, h);
        else
          SetRegionFromTile(*static_cast<spine::MeshAttachment*>(attachment), entry->tiles[0], page.textureWidth,
                            page.textureHeight, w, h);
      }
    }
    TTexture* texture = manager.GetEntryTexture(picture.GetTextureEntry());
    if (!texture) continue;
    texture->Bind(0);
    // The blending takes premultiplied colour: without it a faded slot
    // would still add its colour.
    const spine::Color& lc = slot->getColor();
    // Skeleton, slot and caller alpha multiply: 0.5, 1 and 0.5 give 0.25, and a full red channel
    // is then sent as 0.25.
    const float alpha = sc.a * lc.a * a;
    shader.SetVec4("color", sc.r * lc.r * r * alpha, sc.g * lc.g * g * alpha, sc.b * lc.b * b * alpha, alpha);

    float* world = scratch.data();
    if (type == spine::AttachmentType::Region) {
      auto& region = *static_cast<spine::RegionAttachment*>(attachment);
      // Writes four corners as x, y pairs, eight floats from the start of the scratch array.
      region.computeWorldVertices(slot->getBone(), world, 0, 2);
      const float* uvs = region.getUVs();
      float quad[16];
      for (int i = 0; i < 4; ++i) {
        quad[i * 4 + 0] = world[i * 2];
        quad[i * 4 + 1] = world[i * 2 + 1];
        quad[i * 4 + 2] = uvs[i * 2];
        quad[i * 4 + 3] = uvs[i * 2 + 1];
      }
      TBuffer* buffer = manager.StreamVertexBuffer();
      if (!buffer) continue;
      buffer->Upload(int32_t(sizeof quad), quad);
      // One quad is enough, as each region is drawn by itself with six indices for its two
      // triangles.
      manager.BindQuadIndexBuffer(1);
      SetLayout(device, shader);
      device.DrawIndexedTriangles(0, 6);
      continue;
    }

    auto& mesh = *static_cast<spine::MeshAttachment*>(attachment);
    const size_t length = mesh.getWorldVerticesLength();
    mesh.computeWorldVertices(*slot, world);
    // Made at the first draw and kept with the render object. Meshes on the same atlas page share
    // that object, so each mesh uploads its data again right before its own draw.
    if (!object->vertexBuffer) object->vertexBuffer.reset(device.CreateBuffer(false, true, kVertexBufferBytes));
    if (!object->indexBuffer) object->indexBuffer.reset(device.CreateBuffer(true, true, kIndexBufferBytes));
    if (!object->vertexBuffer || !object->indexBuffer) continue;
    const size_t vertexCount = length / 2;
    const auto& triangles = mesh.getTriangles();
    std::vector<float>& vertices = SharedVertices();
    std::vector<uint32_t>& indices = SharedIndices();
    // The shared arrays may still be larger from an earlier mesh, so the code below goes by
    // vertexCount and count, not by their sizes.
    if (vertices.size() < vertexCount * 4) vertices.resize(vertexCount * 4);
    if (indices.size() < triangles.size()) indices.resize(std::max(triangles.size(), indices.size()));
    const auto& uvs = mesh.getUVs();
    for (size_t i = 0; i < vertexCount; ++i) {
      vertices[i * 4 + 0] = world[i * 2];
      vertices[i * 4 + 1] = world[i * 2 + 1];
      // A vertex without a coordinate pair gets 0, 0 instead of a read past the end of the list.
      vertices[i * 4 + 2] = i * 2 + 1 < uvs.size() ? uvs[i * 2] : 0.0f;
      vertices[i * 4 + 3] = i * 2 + 1 < uvs.size() ? uvs[i * 2 + 1] : 0.0f;
    }
    // Indices past the vertices would read beyond the upload.
    size_t count = 0;
    for (uint16_t index : triangles)
      if (index < vertexCount) indices[count++] = index;
    // Only whole triangles are drawn: 8 kept indices become 6.
    count -= count % 3;
    if (vertexCount == 0 || count == 0) continue;
    object->vertexBuffer->Upload(int32_t(vertexCount * 16), vertices.data());
    object->indexBuffer->Upload(int32_t(count * 4), indices.data());
    SetLayout(device, shader);
    device.DrawIndexedTriangles(0, int32_t(count));
  }
  // Puts back the plain matrix, so that later drawing with this shader is not moved by the
  // skeleton's transform.
  shader.SetMat4("mvp_mat", manager.mvp);
}

// The box is in the skeleton's own coordinates, without the transform that Draw takes. It needs no
// graphics device, and it changes the current skeleton just as Draw does.
TRect BonesSystem_Spine::GetBounds(int32_t handle) {
  TRect out;
  spine::Skeleton* skeleton = SkeletonOfHandle(handle);
  if (!skeleton) return out;
  skeleton->updateWorldTransform();
  bool started = false;
  int32_t minX = 0, minY = 0, maxX = 0, maxY = 0;
  float* world = scratch.data();
  for (spine::Slot* slot : skeleton->getDrawOrder()) {
    spine::Attachment* attachment = slot->getAttachment();
    if (!attachment) continue;
    size_t floats = 0;
    if (attachment->getType() == spine::AttachmentType::Region) {
      static_cast<spine::RegionAttachment*>(attachment)->computeWorldVertices(slot->getBone(), world, 0, 2);
      floats = 8;
    } else if (attachment->getType() == spine::AttachmentType::Mesh) {
      auto* mesh = static_cast<spine::MeshAttachment*>(attachment);
      floats = mesh->getWorldVerticesLength();
      if (floats > kMeshLimit) continue;
      mesh->computeWorldVertices(*slot, world);
    }
    // Attachments that are neither region nor mesh leave floats at 0 and add nothing to the box.
    for (size_t i = 0; i + 1 < floats; i += 2) {
      // A NaN has no integer value, so the point is left out before ToInt sees it.
      if (std::isnan(world[i]) || std::isnan(world[i + 1])) continue;
      const int32_t x = ToInt(world[i]), y = ToInt(world[i + 1]);
      // The first point sets both corners; starting from the zeros would pull the origin into
      // every box.
      if (!started) {
        minX = maxX = x;
        minY = maxY = y;
        started = true;
        continue;
      }
      minX = std::min(minX, x), maxX = std::max(maxX, x);
      minY = std::min(minY, y), maxY = std::max(maxY, y);
    }
  }
  // With no visible points the zeros give an empty box at the origin.
  out.x = minX;
  out.y = minY;
  // Corners are truncated toward zero first: x from -3.7 to 10.9 becomes -3 to 10, a width of 13.
  // The 64-bit difference keeps far apart corners from overflowing; -2000000000 to 2000000000
  // saturates at 2147483647.
  out.width = Saturate(int64_t(maxX) - minX);
  out.height = Saturate(int64_t(maxY) - minY);
  return out;
}
