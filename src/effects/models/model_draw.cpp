// Drawing a read model into its off-screen image: the geometry passes per
// mesh, the shadow, occlusion and outline passes over the screen quad, and
// the resolve into the main target that the model image shows.
#include <assimp/scene.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "effects/models/model.h"
#include "effects/models/model_math.h"
#include "foundation/log.h"
#include "pictures/picture_io.h"
#include "render/graphics_manager.h"
#include "render/texture_pages.h"

namespace {

constexpr TBlendFactor kNoFactor = static_cast<TBlendFactor>(0);
// Shared by GrowDrawRegion and DrawNode, so the measured region and the drawn meshes stop at the
// same depth.
constexpr int kMaxDrawDepth = 512;

// Weighs the new colour by what the destination's alpha leaves open: a cleared pixel with alpha 0
// takes the source unchanged, an opaque one keeps its colour.
void BlendUnder(TGraphicsSubSystem* d) { d->SetBlendFunc(BlendInvDestAlpha, BlendDestAlpha, kNoFactor, kNoFactor); }
// For colour already multiplied by its alpha: the source is added whole and the destination is
// scaled by 1 - source alpha.
void BlendPremultiplied(TGraphicsSubSystem* d) { d->SetBlendFunc(BlendOne, BlendInvSrcAlpha, kNoFactor, kNoFactor); }
// The special passes return to this mode when they are done, so what is drawn next can count on
// it.
void BlendNormal(TGraphicsSubSystem* d) { d->SetBlendFunc(BlendSrcAlpha, BlendInvSrcAlpha, kNoFactor, kNoFactor); }

void Bind(TFramebuffer* target) {
  if (target) target->BindAsTarget();
}

// Sets one float attribute when the program has it.
void Attribute(TGraphicsSubSystem* device, TShader* shader, const char* name, int32_t components, int32_t stride,
               int32_t offset, int32_t componentSize = 4) {
  const int32_t location = shader->GetAttribLocation(name);
  if (location != -1) device->SetVertexAttribute(location, components, stride, offset, componentSize);
}

// Pixels of slack around the projected bounds for the rounding of the
// device's transforms against ours.
constexpr int32_t kRegionMargin = 2;
// How far the screen passes carry colour beyond the geometry: the occlusion
// blurs reach 4 texels plus a filtered one each way; the outline's edge one
// texel, each dilation one more and its blur two.
constexpr int32_t kOcclusionReach = 12;
constexpr int32_t kOutlineReach = 6;

// Turns the row-major bone matrix into column-major order: the element in row r and column c goes
// to c * 4 + r, which puts the translation at 12 to 14. DrawNode fills its shader block by the
// same rule.
TMatrix4 BoneMatrix(const TBoneMatrix& bone) {
  TMatrix4 m;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) m[c * 4 + r] = bone.m[r][c];
  return m;
}

}  // namespace

// Projected pixel bounds of points and boxes. A point on or behind the
// camera's plane has no place on screen, and then the whole image counts.
struct TModelPixelBounds {
  // The bounds start inside out, so the first point sets all four sides and Region can tell that
  // no point was added.
  float x0 = std::numeric_limits<float>::infinity(), y0 = x0;
  float x1 = -x0, y1 = -x0;
  bool whole = false;

  void Add(const TMatrix4& m, float x, float y, float z) {
    const TVector4 c = TMatrix4::Transform(m, TVector4(x, y, z, 1));
    const float px = (c.x / c.w + 1) * 0.5f * kModelTargetSize, py = (c.y / c.w + 1) * 0.5f * kModelTargetSize;
    // Written as a negation so that a NaN w is caught too. Dividing before the test does no harm,
    // since the result is dropped here. With an image of 1024 pixels, x = 1 and w = 2 give (0.5 +
    // 1) * 0.5 * 1024 = 768.
    if (!(c.w > 1e-5f) || !std::isfinite(px) || !std::isfinite(py)) {
      whole = true;
      return;
    }
    x0 = std::min(x0, px);
    x1 = std::max(x1, px);
    y0 = std::min(y0, py);
    y1 = std::max(y1, py);
  }
  void AddBox(const TMatrix4& m, const std::array<float, 6>& box) {
    // Each bit of the corner number picks the low or the high side of one axis: corner 5, binary
    // 101, takes high x, low y and high z. With all corners in front of the camera, the projected
    // box lies within their bounds.
    for (int corner = 0; corner < 8; ++corner)
      Add(m, box[corner & 1 ? 3 : 0], box[corner & 2 ? 4 : 1], box[corner & 4 ? 5 : 2]);
  }
  TModelImageRegion Region() const {
    if (whole) return TModelImageRegion::Whole();
    // No point was added, so nothing is drawn and the region is empty.
    if (!(x0 <= x1) || !(y0 <= y1)) return TModelImageRegion();
    // The clamp comes before the cast because converting a float outside the range of int32_t is
    // undefined. The limits lie well outside the image, and Grown cuts the result to it.
    auto pixel = [](float v) { return static_cast<int32_t>(std::clamp(v, -4096.0f, 4096.0f)); };
    TModelImageRegion r{pixel(std::floor(x0)), pixel(std::floor(y0)), pixel(std::ceil(x1)), pixel(std::ceil(y1))};
    return r.Grown(kRegionMargin);
  }
};

TModelImageRegion TModelImageRegion::Union(const TModelImageRegion& other) const {
  // An empty region adds nothing; without these two tests its coordinates would stretch the
  // result.
  if (IsEmpty()) return other;
  if (other.IsEmpty()) return *this;
  return {std::min(x0, other.x0), std::min(y0, other.y0), std::max(x1, other.x1), std::max(y1, other.y1)};
}

TModelImageRegion TModelImageRegion::Grown(int32_t pixels) const {
  // Growing nothing must stay nothing, or a draw without visible geometry would gain a region of
  // its own.
  if (IsEmpty()) return *this;
  const int32_t size = kModelTargetSize;
  TModelImageRegion r{std::clamp(x0 - pixels, 0, size), std::clamp(y0 - pixels, 0, size),
                      std::clamp(x1 + pixels, 0, size), std::clamp(y1 + pixels, 0, size)};
  // Every empty result becomes the same default value, so that comparing regions does not depend
  // on how they became empty.
  return r.IsEmpty() ? TModelImageRegion() : r;
}

TModelImageRegion TModelImageRegion::Intersection(const TModelImageRegion& other) const {
  const TModelImageRegion r{std::max(x0, other.x0), std::max(y0, other.y0), std::min(x1, other.x1),
                            std::min(y1, other.y1)};
  return r.IsEmpty() ? TModelImageRegion() : r;
}

TModelImageRegion TModelImageRegion::Snapped(int32_t step) const {
  if (IsEmpty() || step <= 0) return *this;
  // The remainder is made non-negative first, as % follows the sign of v. At step 64, 70 goes down
  // to 64, while -10 goes to -64 and is clamped to 0; up turns 130 into down(193) = 192.
  const auto down = [step](int32_t v) { return std::clamp(v - ((v % step) + step) % step, 0, kModelTargetSize); };
  const auto up = [&](int32_t v) { return std::clamp(down(v + step - 1), 0, kModelTargetSize); };
  const TModelImageRegion r{down(x0), down(y0), up(x1), up(y1)};
  return r.IsEmpty() ? TModelImageRegion() : r;
}

void TModel::ShowPaintedRegion(const TModelImageRegion& drawn) {
  TTextureEntry* entry = picture_ ? picture_->GetTextureEntry() : nullptr;
  // Only a picture made of one tile that shows the main target can be described by a single box;
  // others are left alone.
  if (!entry || entry->tiles.size() != 1 || entry->tiles.front().renderTarget != mainTarget_) return;
  TTextureTile& tile = entry->tiles.front();
  // The region counts rows from the bottom as the scissor does; a device
  // whose textures start at the top row reads them the other way up.
  const bool flip = GraphicsDevice && GraphicsDevice->upsideDown;
  const TModelImageRegion& box = targetBox_;
  // The tile is the box's part of the picture, its texels the target's.
  tile.srcX0 = box.x0;
  tile.srcX1 = box.x1;
  // With 1024 rows, a box over rows 100 to 300 becomes 724 to 924 when flipped; the two ends swap
  // so that the first stays the smaller.
  tile.srcY0 = flip ? kModelTargetSize - box.y1 : box.y0;
  tile.srcY1 = flip ? kModelTargetSize - box.y0 : box.y1;
  tile.pageX = tile.pageY = 0;
  tile.pageX0 = tile.pageY0 = 0;
  tile.pageX1 = box.x1 - box.x0;
  tile.pageY1 = box.y1 - box.y0;
  const TModelImageRegion painted = drawn.Intersection(box);
  // A box painted all over needs no painted rectangle, and the painted fields are then left unset.
  tile.paintedKnown = !(painted == box);
  if (!tile.paintedKnown) return;
  tile.paintedX0 = painted.x0 - box.x0;
  tile.paintedX1 = painted.x1 - box.x0;
  // Painted rows count from the box's edge: rows 150 to 200 in a box over 100 to 300 are 50 to
  // 100, or 100 to 150 when flipped.
  tile.paintedY0 = flip ? box.y1 - painted.y1 : painted.y0 - box.y0;
  tile.paintedY1 = flip ? box.y1 - painted.y0 : painted.y1 - box.y0;
}

TModelImageRegion TModel::ChooseTargetBox(const TModelImageRegion& drawn, bool screenPasses) const {
  // The screen passes draw their quads over the whole image.
  if (!sizeTargets_ || screenPasses || drawn == TModelImageRegion::Whole()) return TModelImageRegion::Whole();
  // Nothing to draw: the box as it is holds it.
  if (drawn.IsEmpty())
    return targetBox_.IsEmpty() ? TModelImageRegion{0, 0, kModelTargetStep, kModelTargetStep} : targetBox_;
  const TModelImageRegion needed = drawn.Snapped(kModelTargetStep);
  // A box that holds the model and is not much larger stays: a model that
  // moves a little or shrinks a little makes no new targets.
  const TModelImageRegion roomy = drawn.Grown(kModelTargetStep / 2).Snapped(kModelTargetStep);
  // The test uses the tight box, not the roomy one, so the model may use up the slack of half a
  // step before new targets are made. The area limit lets go of a box more than twice the size
  // that would be chosen now.
  if (targetBox_.Contains(needed) && targetBox_.Area() <= 2 * roomy.Area()) return targetBox_;
  return roomy;
}

bool TModel::SizeTargets(const TModelImageRegion& box) {
  // Having nothing to do counts as success; false is kept for targets that could not be made.
  if (box == targetBox_ || box.IsEmpty() || !mainTarget_ || !multisampleTarget_) return true;
  // Stored before ShowPaintedRegion is called, because that reads the box to place the tile.
  targetBox_ = box;
  const int32_t w = box.x1 - box.x0, h = box.y1 - box.y0;
  mainTarget_->Create(false, false, false, w, h);
  multisampleTarget_->samples = sampleCount_;
  multisampleTarget_->CreateMultisampled(false, true, w, h);
  // New targets hold anything until a draw has cleared them.
  dirtyRegion_ = TModelImageRegion::Whole();
  // The picture counts as unpainted until Draw has finished and reports its region.
  ShowPaintedRegion(TModelImageRegion());
  if (!mainTarget_->IsValid() || !multisampleTarget_->IsValid() ||
      (GraphicsManager && GraphicsManager->HasGraphicsError(0))) {
    KES_LOG(kLogWarning, u"Error setting up rendering targets for model \"%s\".", name_);
    return false;
  }
  return true;
}

void TModel::SetSampleCount(int32_t samples) {
  samples = std::max(samples, 1);
  if (samples == sampleCount_) return;
  sampleCount_ = samples;
  // No box is held: the next draw makes both targets again.
  targetBox_ = TModelImageRegion();
  // The sample count is not among the inputs that Draw compares, so without this an unchanged
  // model would keep its old picture.
  ForgetPicture();
}

TMatrix4 TModel::TargetBoxCrop() const {
  // Image pixel p lies at NDC p * 2 / 1024 - 1, box pixel p - x0 at
  // (p - x0) * 2 / w - 1: a scale and a shift of x and y, the shift taken
  // times w so that it holds before the division.
  const float size = float(kModelTargetSize);
  // The box must not be empty, as both sizes are divisors; Draw sizes the targets before it asks
  // for the crop.
  const float w = float(targetBox_.x1 - targetBox_.x0), h = float(targetBox_.y1 - targetBox_.y0);
  TMatrix4 crop;
  crop.SetIdentity();
  // For a box over 0 to 512 of 1024 the scale is 2 and the shift 1024 / 512 - 1 = 1: the image's
  // NDC -1 stays at -1, and its middle, 0, moves to the right edge at 1.
  crop[0] = size / w;
  crop[5] = size / h;
  crop[12] = (size - 2 * float(targetBox_.x0)) / w - 1;
  crop[13] = (size - 2 * float(targetBox_.y0)) / h - 1;
  return crop;
}

TMatrix4 TModel::ProjectedShadowMatrix() const {
  // Turns the quad back by the model's rotation about y, and scales it only along x and z so that
  // it stays flat. ComputeDrawRegion and Draw both use this matrix, so the measured shadow is the
  // drawn one.
  TMatrix4 flat = RotateMatrix(modelMatrix_, -rotationAngle_, TVector3(0, 1, 0));
  flat = ScaleMatrix(flat, GetShadowScale(), 1, GetShadowScale());
  return MatrixProduct(MatrixProduct(camera_->GetProjection(), camera_->GetView()), flat);
}

// The meshes as DrawNode poses them: the same slots drawn and skipped.
void TModel::GrowDrawRegion(const aiNode* node, int depth, const TMatrix4& mvp, TModelPixelBounds& bounds) {
  // Once the whole image counts, no further mesh can change the result.
  if (!node || depth > kMaxDrawDepth || bounds.whole) return;
  for (uint32_t slot = 0; node->mMeshes && slot < node->mNumMeshes; ++slot) {
    const uint32_t index = node->mMeshes[slot];
    if (!scene_->mMeshes || index >= scene_->mNumMeshes || !scene_->mMeshes[index]) continue;
    if (index >= meshes_.size() || !meshes_[index]) continue;
    const aiMesh* mesh = scene_->mMeshes[index];
    const TModelMesh* record = meshes_[index];
    const std::vector<TBoneMatrix>* bones = nullptr;
    if (mesh->mNumBones > 0 && mesh->mBones && animator_) {
      // The list belongs to the animator and is overwritten by the next request, so its boxes are
      // added before the loop moves on.
      bones = &animator_->GetBoneMatrices(node, slot);
      if (bones->size() != mesh->mNumBones) continue;
    }
    // When the boxes cannot be relied on to bound the mesh, the whole image is the only region
    // sure to hold it.
    if (!record->slotBoxesHold) {
      bounds.whole = true;
      return;
    }
    for (const auto& [boneSlot, box] : record->slotBoxes) {
      // Slots no bone fills stay the identity.
      const bool posed = bones && size_t(boneSlot) < bones->size();
      bounds.AddBox(posed ? MatrixProduct(mvp, BoneMatrix((*bones)[size_t(boneSlot)])) : mvp, box);
    }
  }
  for (uint32_t i = 0; node->mChildren && i < node->mNumChildren; ++i)
    GrowDrawRegion(node->mChildren[i], depth + 1, mvp, bounds);
}

TModelImageRegion TModel::ComputeDrawRegion() {
  // Without everything needed to measure, the answer is the largest region, which can cost time
  // but cuts nothing off.
  if (!imported_ || !read_ || !camera_ || !scene_) return TModelImageRegion::Whole();
  const TMatrix4 mvp = ModelViewProjection();
  TModelPixelBounds bounds;
  if (scene_->mRootNode) GrowDrawRegion(scene_->mRootNode, 0, mvp, bounds);
  // The shadow quad: its corners at (+-d, 0, +-d) through the matrix its
  // program gets.
  TShader* geometry = GetShader(TModelShader::GeometryOnly);
  // These conditions must match the choice of shadow in Draw: a shadow drawn but not measured here
  // would be cut by the scissor.
  const bool blob = shadowMode_ == 1 && GetShader(TModelShader::BlobShadow);
  const bool projected = shadowMode_ == 2 && geometry && effectTargetA_ && GetShader(TModelShader::ProjectionShadow);
  if (blob || projected) {
    const float d = shadowHalfSize_;
    const TMatrix4 shadow = blob ? mvp : ProjectedShadowMatrix();
    // A box of no height, whose eight corners fall together on the quad's four.
    bounds.AddBox(shadow, {-d, 0, -d, d, 0, d});
  }
  TModelImageRegion region = bounds.Region();
  const bool screenPasses = (showOutline_ || ambientOcclusion_) && GetShader(TModelShader::Normal) && normalTarget_;
  // The reaches add up. With both effects and 8 outline passes the region grows by 12 and then by
  // 6 + 3 pixels.
  if (screenPasses && ambientOcclusion_) region = region.Grown(kOcclusionReach);
  if (screenPasses && showOutline_) region = region.Grown(kOutlineReach + std::max(outlinePasses_ - 5, 0));
  return region;
}

// Lists what the picture depends on, so that Draw can compare it with the last draw. A new setting
// that changes the image has to be added here, or changing it leaves the old picture on show.
void TModel::CollectDrawInputs(std::vector<float>& numbers, std::vector<const void*>& objects) const {
  numbers.clear();
  objects.clear();
  const auto matrix = [&numbers](const TMatrix4& m) { numbers.insert(numbers.end(), m.m, m.m + 16); };
  const auto vector4 = [&numbers](const TVector4& v) { numbers.insert(numbers.end(), {v.x, v.y, v.z, v.w}); };
  matrix(modelMatrix_);
  matrix(camera_->GetProjection());
  matrix(camera_->GetView());
  const TVector3 light = light_->GetPosition();
  numbers.insert(numbers.end(), {camera_->GetHeight(), light.x, light.y, light.z});
  vector4(light_->GetAmbientColor());
  vector4(light_->GetDiffuseColor());
  vector4(outlineColor_);
  numbers.insert(numbers.end(),
                 {rotationAngle_, scaleFactor_, shadowHalfSize_, shadowVisibility_, float(shadowMode_),
                  float(toonShading_), float(toonNuances_), float(showOutline_), float(outlinePasses_),
                  outlineThreshold_, float(ambientOcclusion_), ambientOcclusionStrength_, float(mipmaps_)});
  if (animator_) {
    numbers.push_back(float(animator_->GetCurrentIndex()));
    // These are still the channel poses of the evaluation just made; the bone matrices requested
    // later in the draw overwrite them.
    for (const TBoneMatrix& pose : animator_->GetPoses())
      for (const auto& row : pose.m) numbers.insert(numbers.end(), row, row + 4);
  }
  // Objects count by address alone, so a change inside one that keeps its address has to clear
  // pictureKept_ by other means.
  objects.insert(objects.end(), shaders_.begin(), shaders_.end());
  objects.insert(objects.end(), {mainTarget_, multisampleTarget_, effectTargetA_, effectTargetB_, normalTarget_,
                                 toonRamp_, noiseTexture_, shadowQuad_, screenQuad_, quadIndices_, animator_, scene_});
  for (const TModelTexture& t : textures_) objects.push_back(t.texture);
  for (const TModelTexture& t : secondTextures_) objects.push_back(t.texture);
  for (const TModelMesh* mesh : meshes_) objects.push_back(mesh);
}

TShader* TModel::MainShader() const {
  // Falls back to the diffuse program when there is no toon program. Draw, DrawNode and DrawMesh
  // all ask here, so the uniforms set in one reach the program used in the others.
  TShader* toon = GetShader(TModelShader::Toon);
  return toonShading_ && toon ? toon : GetShader(TModelShader::Diffuse);
}

// Poses the model, compares its inputs with the last draw, sizes the targets and then draws in a
// fixed order: geometry, shadow, occlusion, outline. The multisampled result is resolved into the
// main target last, and mipmaps are built from that. Later passes read and reuse the targets of
// earlier ones, so the order matters.
void TModel::Draw(int32_t elapsedMs, double ticksPerSecond, int32_t* frame) {
  if (!imported_) return;
  if (!read_) {
    KES_LOG(kLogInfo, u"Draw error: The model \"%s\" has not yet been read.", name_);
    return;
  }
  TGraphicsSubSystem* device = GraphicsDevice;
  if (!device || !camera_ || !light_) return;
  if (animator_) {
    // Runs even when the picture is kept: the caller still gets its frame, and the new poses are
    // what the comparison needs.
    const int32_t f = animator_->Evaluate(elapsedMs, ticksPerSecond);
    if (frame) *frame = f;
  }
  // A still model keeps its picture: the targets are drawn only when
  // something the picture depends on has changed since the last draw. (A
  // value that is not a number compares unequal and draws.)
  std::vector<float> numbers;
  std::vector<const void*> objects;
  CollectDrawInputs(numbers, objects);
  if (pictureKept_ && numbers == drawnNumbers_ && objects == drawnObjects_) return;
  // Stays false through the early returns below, so a draw that stops part way is tried again by
  // the next call.
  pictureKept_ = false;
  device->SetCulling(true);
  device->SetDepthTest(true);
  TShader* main = MainShader();
  if (!main) return;
  const TMatrix4& m = modelMatrix_;
  const TMatrix4 p = camera_->GetProjection(), v = camera_->GetView();
  const TMatrix4 mvp = MatrixProduct(MatrixProduct(p, v), m);
  TShader* geometry = GetShader(TModelShader::GeometryOnly);
  TShader* normal = GetShader(TModelShader::Normal);
  const bool mode2 = shadowMode_ == 2 && geometry && effectTargetA_;
  const bool screenPasses = (showOutline_ || ambientOcclusion_) && normal && normalTarget_;
  if (mode2) {
    TMatrix4 light;
    // Looks along the y axis towards the origin, so z has to serve as the up direction.
    light.SetLookAt(TVector3(0, -camera_->GetHeight() - 2, 0), TVector3(0, 0, 0), TVector3(0, 0, 1));
    geometry->SetMat4("modelMatrix", m);
    // Without the crop, because effect target A holds the whole image whatever box was chosen.
    geometry->SetMat4("modelViewProjectionMatrix", MatrixProduct(MatrixProduct(p, light), m));
  }
  if (screenPasses) {
    normal->SetMat4("modelMatrix", m);
    normal->SetMat4("modelViewProjectionMatrix", mvp);
  }
  // Outside the pixels that this draw and the last can have touched, every
  // target already holds its clear value, and so does every mipmap texel
  // built from them: clearing, resolving and mipmapping that rectangle gives
  // the image that doing it all would.
  const TModelImageRegion touched = ComputeDrawRegion();
  if (!SizeTargets(ChooseTargetBox(touched, screenPasses))) return;
  const TModelImageRegion drawn = drawWholeImage_ ? targetBox_ : touched;
  // What is drawn into the box's targets goes through the crop; the effect
  // targets hold the whole image.
  const TMatrix4 crop = TargetBoxCrop();
  // The crop stands leftmost, so it acts on clip coordinates after the projection.
  const TMatrix4 boxMvp = MatrixProduct(crop, mvp);
  main->Use();
  main->SetMat4("modelMatrix", m);
  main->SetMat4("modelViewProjectionMatrix", boxMvp);
  const TVector3 position = light_->GetPosition();
  main->SetVec3("lightPosition", position.x, position.y, position.z);
  const TVector4 ambient = light_->GetAmbientColor(), diffuse = light_->GetDiffuseColor();
  main->SetVec4("lightAmbientColor", ambient.x, ambient.y, ambient.z, ambient.w);
  main->SetVec4("lightDiffuseColor", diffuse.x, diffuse.y, diffuse.z, diffuse.w);

  // In the box's pixels.
  const TModelImageRegion box = targetBox_;
  // The last draw's pixels must be cleared as well. If that covered x 100 to 300 and this one
  // covers 200 to 400, the region runs from 100 to 400.
  const TModelImageRegion region = drawn.Union(dirtyRegion_).Intersection(box);
  const bool whole = region == box;
  // The scissor and the partial resolve count from the box's corner, not from the image's.
  const int32_t rx = region.x0 - box.x0, ry = region.y0 - box.y0, rw = region.x1 - region.x0,
                rh = region.y1 - region.y0;
  auto scissor = [&](bool on) {
    if (whole) return;
    if (on)
      device->EnableScissor(rx, ry, rw, rh);
    else
      device->DisableScissor();
  };

  // Remembered so that drawing can go on there afterwards; null stands for the back buffer.
  TFramebuffer* previous = device->GetCurrentTarget();
  // Transparent where the model does not cover the image.
  device->SetClearColor(0, 0, 0, 0);
  scissor(true);
  Bind(mainTarget_);
  device->Clear(false);
  Bind(multisampleTarget_);
  device->Clear(true);
  if (mode2) {
    // The light's view of the model falls anywhere in this target, and the
    // projected shadow samples all of it.
    scissor(false);
    Bind(effectTargetA_);
    device->Clear(true);
    scissor(true);
  }
  if (screenPasses) {
    Bind(normalTarget_);
    device->Clear(true);
  }
  scissor(false);
  // The geometry is drawn without a scissor: the light's view may fall anywhere in effect target
  // A, and the region already bounds what reaches the other targets.
  if (scene_->mRootNode) DrawNode(scene_->mRootNode, 0);
  // The screen passes change nothing outside the rectangle.
  scissor(true);

  TShader* blob = GetShader(TModelShader::BlobShadow);
  TShader* projected = GetShader(TModelShader::ProjectionShadow);
  TShader* shadow = shadowMode_ == 1 ? blob : (mode2 ? projected : nullptr);
  if (shadow) {
    Bind(multisampleTarget_);
    device->SetCulling(false);
    shadow->Use();
    if (shadowMode_ == 1) {
      shadow->SetMat4("modelViewProjectionMatrix", boxMvp);
    } else {
      // The shadow is sampled from effect target A, so this pass has to come before occlusion and
      // outline, which clear that target and draw over it.
      effectTargetA_->BindColour(0);
      shadow->SetInt("_texture", 0);
      shadow->SetMat4("modelViewProjectionMatrix", MatrixProduct(crop, ProjectedShadowMatrix()));
    }
    shadow->SetFloat("shadowVisibility", shadowVisibility_);
    shadow->SetFloat("shadowDistance", shadowHalfSize_);
    if (shadowQuad_) shadowQuad_->Bind();
    Attribute(device, shadow, "inPosition", 4, kModelQuadVertexBytes, 0);
    Attribute(device, shadow, "inTexCoord", 2, kModelQuadVertexBytes, 16);
    if (quadIndices_) quadIndices_->Bind();
    device->DrawIndexedTriangles(0, 6);
    device->SetCulling(true);
  }

  TShader* occlusion = GetShader(TModelShader::AmbientOcclusion);
  TShader* horizontal = GetShader(TModelShader::HorizontalBlur);
  TShader* vertical = GetShader(TModelShader::VerticalBlur);
  // Occlusion is computed from the normal target's depth into A, blurred horizontally into B and
  // vertically onto the model. Splitting the blur by direction is why it needs two targets.
  if (ambientOcclusion_ && screenPasses && occlusion && horizontal && vertical && effectTargetA_ && effectTargetB_ &&
      noiseTexture_) {
    Bind(effectTargetA_);
    device->SetClearColor(0, 0, 0, 0);
    // What the shadow geometry left outside the rectangle goes too.
    if (mode2) scissor(false);
    device->Clear(false);
    if (mode2) scissor(true);
    occlusion->Use();
    // Unit 0 is left for the depth texture that DrawQuadWithDepth binds.
    noiseTexture_->Bind(1);
    occlusion->SetInt("randomNormalTexture", 1);
    occlusion->SetFloat("strength", ambientOcclusionStrength_);
    // This mode also holds for the horizontal blur; both passes draw into freshly cleared targets,
    // where it writes the source unchanged.
    BlendUnder(device);
    DrawQuadWithDepth(occlusion, normalTarget_);
    Bind(effectTargetB_);
    device->Clear(false);
    DrawQuadWithColor(horizontal, effectTargetA_);
    BlendPremultiplied(device);
    Bind(multisampleTarget_);
    DrawQuadWithColor(vertical, effectTargetB_);
    BlendNormal(device);
  }

  TShader* edge = GetShader(TModelShader::EdgeDetection);
  TShader* dilation = GetShader(TModelShader::Dilation);
  TShader* blur = GetShader(TModelShader::Blur);
  const int32_t passes = outlinePasses_;
  // Target B is only needed when there is a dilation, that is, above 5 passes.
  if (showOutline_ && screenPasses && edge && dilation && blur && effectTargetA_ && (passes <= 5 || effectTargetB_)) {
    Bind(effectTargetA_);
    if (mode2) scissor(false);
    device->Clear(false);
    if (mode2) scissor(true);
    if (passes > 5) {
      Bind(effectTargetB_);
      device->Clear(false);
    }
    // Clearing B may have left it bound, and the edges belong in A.
    Bind(effectTargetA_);
    edge->SetFloat("size", 1024.0f);
    // The offset is 1 / 1024, the reciprocal of the size, and so one texel of the image.
    edge->SetFloat("offset", 0.0009765625f);
    edge->SetFloat("threshold", outlineThreshold_);
    edge->SetVec4("contourColor", outlineColor_.x, outlineColor_.y, outlineColor_.z, outlineColor_.w);
    BlendUnder(device);
    DrawQuadWithDepth(edge, normalTarget_);
    BlendNormal(device);
    TFramebuffer* last = effectTargetA_;
    // The two targets take turns. With 8 passes there are three dilations, A to B, B to A and A to
    // B, and the blur reads B; with 5 or fewer it reads the edges in A directly.
    for (int32_t i = 0; i < passes - 5; ++i) {
      TFramebuffer* next = last == effectTargetA_ ? effectTargetB_ : effectTargetA_;
      Bind(next);
      dilation->SetFloat("size", 1024.0f);
      dilation->SetFloat("offset", 0.0009765625f);
      // Keeps the line already in the target and fills in around it, so no clear is needed between
      // dilations.
      BlendUnder(device);
      DrawQuadWithColor(dilation, last);
      BlendNormal(device);
      last = next;
    }
    Bind(multisampleTarget_);
    BlendPremultiplied(device);
    DrawQuadWithColor(blur, last);
    BlendNormal(device);
  }

  // The scissor must not outlive the passes it was set for: the resolve gets its rectangle
  // explicitly, and the caller's target has other dimensions.
  scissor(false);

  if (multisampleTarget_ && mainTarget_) {
    if (whole)
      multisampleTarget_->BlitTo(mainTarget_);
    else
      multisampleTarget_->BlitRegionTo(mainTarget_, rx, ry, rw, rh);
  }
  if (previous)
    previous->BindAsTarget();
  else
    device->BindBackBuffer();
  // Has to follow the resolve, which fills the level that the mipmaps are built from.
  if (mipmaps_ && mainTarget_) {
    if (whole)
      mainTarget_->GenerateMipmaps();
    else
      mainTarget_->GenerateMipmapsRegion(rx, ry, rw, rh);
  }
  // The drawn region is kept, not the cleared one: in the example above 100 to 400 was cleared,
  // but only 200 to 400 can hold colour for the next draw to remove.
  dirtyRegion_ = drawn;
  ShowPaintedRegion(drawn);
  // Recorded only once the image is complete, so a kept picture matches the inputs stored with it.
  drawnNumbers_ = std::move(numbers);
  drawnObjects_ = std::move(objects);
  pictureKept_ = true;
  device->SetCulling(false);
  device->SetDepthTest(false);
  if (GraphicsManager) GraphicsManager->SetProjection(0, 0);
}

// Draws the node's meshes, then its children. Each mesh goes into up to three targets with the
// same bone matrices: the light's view, the normal target and the multisampled image.
void TModel::DrawNode(const aiNode* node, int depth) {
  if (!imported_ || !node || depth > kMaxDrawDepth) return;
  TShader* main = MainShader();
  TShader* geometry = GetShader(TModelShader::GeometryOnly);
  TShader* normal = GetShader(TModelShader::Normal);
  // The same conditions as in Draw, which has set the matrices of these programs and cleared their
  // targets.
  const bool mode2 = shadowMode_ == 2 && geometry && effectTargetA_;
  const bool screenPasses = (showOutline_ || ambientOcclusion_) && normal && normalTarget_;
  for (uint32_t slot = 0; node->mMeshes && slot < node->mNumMeshes; ++slot) {
    const uint32_t index = node->mMeshes[slot];
    if (!scene_->mMeshes || index >= scene_->mNumMeshes || !scene_->mMeshes[index]) continue;
    const aiMesh* mesh = scene_->mMeshes[index];
    // Entries no bone fills stay the identity, so a vertex without weights
    // (which the packs give weight 1 on its first entry) stays in place.
    float block[kModelMaxBones * 16];
    // The multiples of 5, that is 0, 5, 10 and 15, are the diagonal of a 4 by 4 matrix.
    for (int b = 0; b < kModelMaxBones; ++b)
      for (int k = 0; k < 16; ++k) block[b * 16 + k] = (k % 5 == 0) ? 1.0f : 0.0f;
    if (mesh->mNumBones > 0 && mesh->mBones && animator_) {
      const std::vector<TBoneMatrix>& bones = animator_->GetBoneMatrices(node, slot);
      // The animator returns its list unchanged when it cannot serve a request; the differing size
      // shows that, and GrowDrawRegion skips the same slot.
      if (bones.size() != mesh->mNumBones) continue;
      // Bones beyond the shader's array are left out, as the block has no room for them.
      for (size_t b = 0; b < bones.size() && b < size_t(kModelMaxBones); ++b)
        for (int r = 0; r < 4; ++r)
          for (int c = 0; c < 4; ++c) block[b * 16 + c * 4 + r] = bones[b].m[r][c];
    }
    // Uniforms belong to a program, so the bone block is uploaded again for each one.
    if (mode2) {
      geometry->Use();
      geometry->SetMat4Array("boneMatrices", kModelMaxBones, block);
      Bind(effectTargetA_);
      DrawMesh(index, 2);
    }
    if (screenPasses) {
      normal->Use();
      normal->SetMat4Array("boneMatrices", kModelMaxBones, block);
      Bind(normalTarget_);
      DrawMesh(index, 1);
    }
    if (main) {
      main->Use();
      main->SetMat4Array("boneMatrices", kModelMaxBones, block);
      Bind(multisampleTarget_);
      DrawMesh(index, 3);
    }
  }
  for (uint32_t i = 0; node->mChildren && i < node->mNumChildren; ++i) DrawNode(node->mChildren[i], depth + 1);
}

// Kind 1 draws with the normal program, 2 with the geometry program and 3 with the main one. Only
// kind 3 sets textures or vertex colours; the caller has bound the target and uploaded the bones.
void TModel::DrawMesh(uint32_t index, int32_t kind) {
  if (!imported_ || index >= meshes_.size() || !meshes_[index]) return;
  TGraphicsSubSystem* device = GraphicsDevice;
  const TModelMesh* mesh = meshes_[index];
  TShader* shader = kind == 3   ? MainShader()
                    : kind == 1 ? GetShader(TModelShader::Normal)
                                : GetShader(TModelShader::GeometryOnly);
  if (!device || !shader || !mesh->indexBuffer || !mesh->vertexBuffer) return;
  if (kind == 3 && toonShading_ && toonRamp_ && shader == GetShader(TModelShader::Toon)) {
    toonRamp_->Bind(1);
    shader->SetInt("toonTexture", 1);
  }
  // The byte offsets follow one another: position 0 to 16, normal to 28, colour to 32, texture
  // coordinates to 40, bone indices to 56 and weights to 72. They must agree with the way the
  // vertices were packed.
  Attribute(device, shader, "inPosition", 4, kModelVertexBytes, 0);
  Attribute(device, shader, "inNormal", 3, kModelVertexBytes, 16);
  Attribute(device, shader, "inBoneWeights", 4, kModelVertexBytes, 56);
  Attribute(device, shader, "inBoneIndices", 4, kModelVertexBytes, 40);
  if (kind == 3) {
    // The cast would turn a negative index into a huge one, which fails the range test and draws
    // the mesh untextured.
    const size_t material = static_cast<size_t>(mesh->materialIndex);
    TTexture* texture = material < textures_.size() ? textures_[material].texture : nullptr;
    if (texture) {
      Attribute(device, shader, "inTexCoord", 2, kModelVertexBytes, 32);
      TTexture* second = material < secondTextures_.size() ? secondTextures_[material].texture : nullptr;
      if (mesh->hasSecondTexture && second) {
        second->Bind(1);
        shader->SetInt("texture2", 1);
        shader->SetInt("useTexture2", 1);
      } else {
        // The uniform keeps its value between draws, so the last mesh's second texture has to be
        // switched off explicitly.
        shader->SetInt("useTexture2", 0);
      }
      texture->Bind(0);
      shader->SetInt("_texture", 0);
      shader->SetInt("useTexture", 1);
    } else {
      // The colour is four single bytes, unlike the float attributes, hence the component size of
      // 1.
      Attribute(device, shader, "inColor", 4, kModelVertexBytes, 28, 1);
      shader->SetInt("useTexture", 0);
    }
  }
  mesh->indexBuffer->Bind();
  mesh->vertexBuffer->Bind();
  device->DrawIndexedTriangles(0, mesh->faceCount * 3);
}

// Draws the screen quad with the given program. The caller must already have bound the target, the
// source texture on unit 0 and the blend mode.
void TModel::DrawQuad(TShader* shader) {
  TGraphicsSubSystem* device = GraphicsDevice;
  if (!imported_ || !device || !shader) return;
  // The quad has to cover the image whatever its winding and whatever depth the target holds. Both
  // states are switched on again below, as the rest of Draw expects them.
  device->SetCulling(false);
  device->SetDepthTest(false);
  shader->Use();
  shader->SetInt("_texture", 0);
  if (screenQuad_) screenQuad_->Bind();
  Attribute(device, shader, "inPosition", 4, kModelQuadVertexBytes, 0);
  Attribute(device, shader, "inTexCoord", 2, kModelQuadVertexBytes, 16);
  if (quadIndices_) quadIndices_->Bind();
  device->DrawIndexedTriangles(0, 6);
  device->SetCulling(true);
  device->SetDepthTest(true);
}

void TModel::DrawQuadWithColor(TShader* shader, TFramebuffer* target) {
  if (target) target->BindColour(0);
  DrawQuad(shader);
}

// Gives the program the target's depth in place of its colour; occlusion and edge detection both
// read the model's shape this way.
void TModel::DrawQuadWithDepth(TShader* shader, TFramebuffer* target) {
  if (target) target->BindDepth(0);
  DrawQuad(shader);
}
