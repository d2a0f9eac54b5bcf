/*
 * Covers a model's ownership and its lists: the constructor makes the quad buffers that need no
 * model file, and the destructor frees what the model holds. ReleaseReadState drops the targets
 * and meshes on their own, so it serves the destructor as one step among several. The remaining
 * methods derive texture paths and animation names from the imported scene and pass the chosen
 * animation to the animator. Without a scene those lists come out empty.
 */
#include "effects/models/model.h"

#include "effects/models/assimp_library.h"

#include "effects/models/model_manager.h"
#include "foundation/io/file_name.h"
#include "foundation/io/paths.h"
#include "pictures/picture_io.h"
#include "render/graphics_manager.h"

namespace {

// Indexed directly by TModelShader, so the rows must follow the enum's order. The assertion below
// checks only their number: two swapped rows would still compile.
constexpr TModelShaderInfo kShaderTable[] = {
    {"m_pDiffuseShader", "3d_diffuse.bin"},         {"m_pToonShader", "3d_toon.bin"},
    {"m_pBlobShadowShader", "3d_blobshadow.bin"},   {"m_pProjectionShadowShader", "3d_shadowproj.bin"},
    {"m_pGeometryOnlyShader", "3d_geomonly.bin"},   {"m_pNormalShader", "3d_normal.bin"},
    {"m_pEdgeDetectionShader", "3d_edge.bin"},      {"m_pBlurShader", "3d_blur.bin"},
    {"m_pHorizontalBlurShader", "3d_blurhori.bin"}, {"m_pVerticalBlurShader", "3d_blurvert.bin"},
    {"m_pDilationShader", "3d_dilation.bin"},       {"m_pAmbientOcclusionShader", "3d_ao.bin"},
};
static_assert(std::size(kShaderTable) == static_cast<size_t>(TModelShader::Count));

// Each entry owns both its objects, and either may be null. Clearing the list afterwards leaves no
// dangling pointers behind.
void FreeTextures(std::vector<TModelTexture>& list) {
  for (TModelTexture& entry : list) {
    delete entry.texture;
    delete entry.picture;
  }
  list.clear();
}

}  // namespace

const TModelShaderInfo& GetModelShaderInfo(TModelShader shader) { return kShaderTable[static_cast<size_t>(shader)]; }

TModel::TModel() {
  TGraphicsSubSystem* device = GraphicsDevice;
  if (!device) return;
  // x, y, z, w, u, v per corner; a device that stores targets upside down
  // samples them with v turned over.
  const float v0 = device->upsideDown ? 1.0f : 0.0f, v1 = 1.0f - v0;
  // Corners run counterclockwise from the lower left of clip space. Each takes six floats, 24
  // bytes, which is kModelQuadVertexBytes, so the upload is 96 bytes.
  const float screen[24] = {-1, -1, 0, 1, 0, v0, 1, -1, 0, 1, 1, v0, 1, 1, 0, 1, 1, v1, -1, 1, 0, 1, 0, v1};
  // Two triangles sharing the diagonal between corners 0 and 2, both wound counterclockwise like
  // the corners.
  static const uint32_t kQuadIndices[6] = {1, 2, 0, 2, 3, 0};
  // Only allocated here; unlike the screen quad, it gets no corners in the constructor.
  shadowQuad_ = device->CreateBuffer(false, true, 4 * kModelQuadVertexBytes);
  screenQuad_ = device->CreateBuffer(false, false, 4 * kModelQuadVertexBytes);
  if (screenQuad_) screenQuad_->Upload(4 * kModelQuadVertexBytes, screen);
  quadIndices_ = device->CreateBuffer(true, false, static_cast<int32_t>(sizeof kQuadIndices));
  if (quadIndices_) quadIndices_->Upload(static_cast<int32_t>(sizeof kQuadIndices), kQuadIndices);
}

TModel::~TModel() {
  ReleaseScene();
  if (properties_)
    if (const TAssimpApi* ai = AssimpApi()) ai->releasePropertyStore(properties_);
  properties_ = nullptr;
  delete animator_;
  animator_ = nullptr;
  for (TModelInstance* instance : instances_) delete instance;
  instances_.clear();
  delete shadowQuad_;
  delete screenQuad_;
  delete quadIndices_;
  delete light_;
  delete camera_;
  for (TShader*& shader : shaders_) {
    delete shader;
    shader = nullptr;
  }
  delete picture_;
  // Cleared because ReleaseReadState, called below, would otherwise call ReleaseTexture on the
  // deleted picture.
  picture_ = nullptr;
  delete noisePicture_;
  delete noiseTexture_;
  ReleaseReadState();
  FreeTextures(textures_);
  FreeTextures(secondTextures_);
  delete toonRamp_;
}

void TModel::ReleaseReadState() {
  // A kept picture lives in the main target deleted below, so the next draw must not reuse it.
  ForgetPicture();
  // The image shows the main target: it lets go first.
  if (picture_ && mainTarget_) picture_->ReleaseTexture();
  delete mainTarget_;
  delete multisampleTarget_;
  delete effectTargetA_;
  delete effectTargetB_;
  delete normalTarget_;
  // With the pointers null and the mesh list empty, a second call finds nothing left to delete.
  mainTarget_ = multisampleTarget_ = effectTargetA_ = effectTargetB_ = normalTarget_ = nullptr;
  for (TModelMesh* mesh : meshes_) {
    if (!mesh) continue;
    delete mesh->indexBuffer;
    delete mesh->vertexBuffer;
    delete mesh;
  }
  meshes_.clear();
  meshCount_ = 0;
}

float TModel::GetBoneSlot(const float* vertex, int32_t slot) const {
  // The four bone-index floats start 40 bytes into the vertex.
  const float* indices = vertex + 10;
  // Slots outside 0 to 3 read slot 0: slot 2 gives float 12 of the vertex, slot 5 gives float 10.
  return indices[(slot >= 1 && slot <= 3) ? slot : 0];
}

TString MakeMaterialTexturePath(const TString& modelPath, const char* textureName) {
  const TFileName normalised(modelPath);
  return GetPath(normalised) + WideFromUtf8(textureName ? textureName : "");
}

TString FormatPathList(const std::vector<TCompactString>& paths) {
  TString out;
  for (size_t i = 0; i < paths.size(); ++i) {
    if (i) out += u",";
    out += u"'" + paths[i].GetWide() + u"'";
  }
  out.Replace(u"\\\\", u"\\", true);
  return out;
}

// The first list gets an entry for every material, even a null or untextured one, so its index
// stays the material's. The second gets one only where a normals texture is found: with normals on
// materials 0 and 2, its entries are 0 and 1.
std::vector<TCompactString> TModel::CollectMaterialTextures(std::vector<TCompactString>& out) {
  textureFiles_.clear();
  secondTextureFiles_.clear();
  // The library is asked for only when there is a scene, so a model without one does not trigger
  // loading it.
  const TAssimpApi* ai = scene_ ? AssimpApi() : nullptr;
  if (ai && scene_->mMaterials) {
    for (uint32_t i = 0; i < scene_->mNumMaterials; ++i) {
      const aiMaterial* material = scene_->mMaterials[i];
      aiString name;
      // The result goes unchecked because the name simply stays empty when there is no diffuse
      // texture, and the path is then built from the empty name.
      if (material) ai->getMaterialTexture(material, aiTextureType_DIFFUSE, 0, &name, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
      TFileName path(MakeMaterialTexturePath(name_, name.C_Str()));
      path.Normalize();
      textureFiles_.emplace_back(path);
      aiString normals;
      if (material && ai->getMaterialTexture(material, aiTextureType_NORMALS, 0, &normals, nullptr, nullptr, nullptr,
                                             nullptr, nullptr, nullptr) == aiReturn_SUCCESS) {
        TFileName second(MakeMaterialTexturePath(name_, normals.C_Str()));
        second.Normalize();
        secondTextureFiles_.emplace_back(second);
      }
    }
  }
  out = textureFiles_;
  return textureFiles_;
}

void TModel::SetAnimation(int32_t index) {
  if (index == selectedAnimation_) return;
  selectedAnimation_ = index;
  const uint32_t count = scene_ && scene_->mAnimations ? scene_->mNumAnimations : 0;
  // The selection is stored even when the animator cannot take it: with 3 animations, index 5 is
  // remembered but not passed on. The signed 64-bit comparison keeps -1 below the count, so it
  // does reach the animator; compared as unsigned it would be 4294967295.
  if (animator_ && index < static_cast<int64_t>(count)) animator_->SetAnimIndex(index);
}

std::vector<TString> TModel::GetAnimationNames() const {
  std::vector<TString> names;
  if (!scene_ || !scene_->mAnimations) return names;
  for (uint32_t i = 0; i < scene_->mNumAnimations; ++i) {
    const aiAnimation* animation = scene_->mAnimations[i];
    // A null animation still adds an empty name, so positions in the list match the indices
    // SetAnimation takes.
    names.push_back(animation ? WideFromUtf8(animation->mName.C_Str()) : TString());
  }
  return names;
}
