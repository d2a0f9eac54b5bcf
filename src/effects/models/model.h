#pragma once
// TModel: one 3D model file made ready for off-screen drawing. Import runs
// Assimp over the file and keeps the scene; Read turns the scene's meshes
// into device buffers, loads the textures, makes the render targets and the
// diffuse program and applies the outfit's view settings (Update). Assimp's
// headers stay in the .cpp files: the scene types are only declared here.
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "effects/models/model_animator.h"
#include "effects/models/model_camera.h"
#include "foundation/text/compact_string.h"
#include "foundation/text/tstring.h"
#include "foundation/values/geometry.h"
#include "objectmodel/object_ref.h"
#include "render/graphics_device.h"
#include "render/vector_math.h"

struct aiNode;
struct aiPropertyStore;
struct aiScene;
class TPictureIO;
class TModelInstance;
struct TModelPixelBounds;

// The import's post-processing: JoinIdenticalVertices, Triangulate,
// GenSmoothNormals, SplitLargeMeshes, LimitBoneWeights, ValidateDataStructure,
// ImproveCacheLocality, RemoveRedundantMaterials, SortByPType,
// FindDegenerates, FindInvalidData, GenUVCoords, TransformUVCoords,
// FindInstances and OptimizeMeshes.
constexpr uint32_t kModelImportFlags = 0x3F9ECA;

// The model's image is this many pixels square. The main and the multisampled
// target hold only the part of it around the model (its target box).
constexpr int32_t kModelTargetSize = 1024;
// Target boxes start and end on multiples of this: the box's mipmap levels up
// to 64 texels per texel are then those of the whole image.
constexpr int32_t kModelTargetStep = 64;
// Samples per pixel of the multisampled target.
constexpr int32_t kModelSamples = 4;
// Bones from this number on within a mesh are drawn as bone 0.
constexpr int32_t kModelMaxBones = 60;
// Bytes of one model vertex; see the layout in model_import.cpp.
constexpr int32_t kModelVertexBytes = 72;
constexpr int32_t kModelQuadVertexBytes = 24;
constexpr int32_t kModelToonRampSize = 128;

// The model's programs, in the order of the table of their files and names.
enum class TModelShader : int32_t {
  Diffuse,
  Toon,
  BlobShadow,
  ProjectionShadow,
  GeometryOnly,
  Normal,
  EdgeDetection,
  Blur,
  HorizontalBlur,
  VerticalBlur,
  Dilation,
  AmbientOcclusion,
  Count
};

struct TModelShaderInfo {
  const char* member;  // the name messages give it
  const char* file;
};
const TModelShaderInfo& GetModelShaderInfo(TModelShader shader);

struct TModelMesh {
  // x, y, z, 1 per vertex, kept for the screen projections.
  std::vector<float> positions;
  // For each bone slot that moves vertices: the box (least x, y, z, then
  // greatest) around them. A posed vertex is a weighted mean of its slots'
  // matrices applied to it, so it lies in the hull of those boxes moved.
  // False `slotBoxesHold` when some weight lies outside 0..1 and the mean
  // can leave the hull.
  std::vector<std::pair<int32_t, std::array<float, 6>>> slotBoxes;
  bool slotBoxesHold = true;
  int32_t materialIndex = 0;
  int32_t faceCount = 0;
  int32_t vertexCount = 0;
  int32_t boneCount = 0;
  TBuffer* indexBuffer = nullptr;
  TBuffer* vertexBuffer = nullptr;
  bool hasSecondTexture = false;
};

// A rectangle of the model's image in pixels, x0 <= x < x1 and y0 <= y < y1,
// y counted from the image's first stored row as the scissor counts it.
struct TModelImageRegion {
  int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool IsEmpty() const { return x1 <= x0 || y1 <= y0; }
  bool operator==(const TModelImageRegion&) const = default;
  static TModelImageRegion Whole() { return {0, 0, kModelTargetSize, kModelTargetSize}; }
  // The least rectangle around both.
  TModelImageRegion Union(const TModelImageRegion& other) const;
  // Widened by `pixels` on every side, within the image.
  TModelImageRegion Grown(int32_t pixels) const;
  // The common part; empty when there is none.
  TModelImageRegion Intersection(const TModelImageRegion& other) const;
  // Widened to multiples of `step` on every side, within the image.
  TModelImageRegion Snapped(int32_t step) const;
  bool Contains(const TModelImageRegion& other) const {
    return other.IsEmpty() || (x0 <= other.x0 && y0 <= other.y0 && other.x1 <= x1 && other.y1 <= y1);
  }
  int64_t Area() const { return IsEmpty() ? 0 : int64_t(x1 - x0) * (y1 - y0); }
};

// A device texture loaded for a material, with the picture that read it.
struct TModelTexture {
  TPictureIO* picture = nullptr;
  TTexture* texture = nullptr;
};

class TModel {
 public:
  TModel();
  ~TModel();
  TModel(const TModel&) = delete;
  TModel& operator=(const TModel&) = delete;

  // Runs the importer over the file (read through the game's containers);
  // the outfit configures the view. False when nothing could be imported.
  bool Import(const TString& path, const TKesObjRef& outfit);
  // The same for a scene made elsewhere (a test, a tool); the model owns it
  // and frees it with aiReleaseImport. False for a null scene.
  bool ImportScene(const TString& path, const TKesObjRef& outfit, aiScene* scene);
  bool Read();
  bool IsRead() const { return read_; }
  bool IsImported() const { return imported_; }
  void MarkImported() { imported_ = true; }

  // Diffuse texture paths, entry i for material i.
  void SetTextureFiles(const std::vector<TCompactString>& files) { textureFiles_ = files; }
  const std::vector<TCompactString>& GetTextureFiles() const { return textureFiles_; }
  const std::vector<TCompactString>& GetSecondTextureFiles() const { return secondTextureFiles_; }
  // Rebuilds both lists from the scene's materials; a copy of the first.
  std::vector<TCompactString> CollectMaterialTextures(std::vector<TCompactString>& out);
  void LoadTextures();
  const std::vector<TModelTexture>& GetTextures() const { return textures_; }
  const std::vector<TModelTexture>& GetSecondTextures() const { return secondTextures_; }

  // ---- view settings (model_view.cpp)
  // Reads the outfit's fields into the view state; `angle` in degrees.
  void Update(int32_t angle);
  void ComputeScreenBounds();
  TRect GetScreenRect(const TRect& rect);
  TPoint GetOriginPoint();
  void CreateNoiseTexture();
  void SetScaleFactor(float factor);
  void SetAmbientOcclusion(int32_t percent);
  int32_t SetOutlineWidth(int32_t width);
  void SetToonNuances(int32_t nuances);
  float GetNormalisationFactor() const;

  // ---- drawing (model_draw.cpp)
  // Poses the model at elapsed milliseconds (the key index reached goes to
  // `frame` when there is an animator) and draws it into its image.
  void Draw(int32_t elapsedMs, double ticksPerSecond, int32_t* frame);
  void DrawNode(const aiNode* node, int depth = 0);
  // Kinds: 1 normals, 2 shadow geometry, 3 colour.
  void DrawMesh(uint32_t index, int32_t kind);
  void DrawQuad(TShader* shader);
  void DrawQuadWithColor(TShader* shader, TFramebuffer* target);
  void DrawQuadWithDepth(TShader* shader, TFramebuffer* target);
  // A draw clears, resolves and mipmaps only the pixels that it and the draw
  // before can have touched; with this set, always the whole of its targets.
  // Both give the same image.
  void SetDrawWholeImage(bool on) { drawWholeImage_ = on; }
  // Off: the targets hold the whole image whatever the model's size.
  void SetSizeTargetsToModel(bool on) { sizeTargets_ = on; }
  // Samples per pixel of the multisampled target; the next draw makes new
  // targets when it changes.
  void SetSampleCount(int32_t samples);
  int32_t GetSampleCount() const { return sampleCount_; }
  // The pixels that the passes of the next draw can touch, with the pose and
  // view settings as they are now.
  TModelImageRegion ComputeDrawRegion();
  // Outside this rectangle every target holds what its clear gives; the
  // whole image until a draw has run on the targets as they are.
  const TModelImageRegion& GetDirtyRegion() const { return dirtyRegion_; }
  // The part of the image that the main and the multisampled target hold,
  // their size. A draw fits it to the pixels it touches; screen passes take
  // the whole image.
  const TModelImageRegion& GetTargetBox() const { return targetBox_; }
  // A draw whose pose, light, view, passes and device objects are those of
  // the last one keeps the picture that one made and draws nothing.
  bool IsPictureKept() const { return pictureKept_; }
  // The next draw draws, whatever it finds.
  void ForgetPicture() { pictureKept_ = false; }

  // ---- animations
  void SetAnimation(int32_t index);
  bool IsAnimationSelected(int32_t index) const { return index == selectedAnimation_; }
  std::vector<TString> GetAnimationNames() const;
  int32_t GetSelectedAnimation() const { return selectedAnimation_; }
  TModelAnimator* GetAnimator() const { return animator_; }

  // ---- what drawing and the manager read
  const TString& GetName() const { return name_; }
  const aiScene* GetScene() const { return scene_; }
  const std::vector<TModelMesh*>& GetMeshes() const { return meshes_; }
  int32_t GetMeshCount() const { return meshCount_; }
  const float* GetBoundsMin() const { return boundsMin_; }
  const float* GetBoundsMax() const { return boundsMax_; }
  float GetBoneSlot(const float* vertex, int32_t slot) const;
  TShader* GetShader(TModelShader shader) const { return shaders_[static_cast<size_t>(shader)]; }
  TFramebuffer* GetMainTarget() const { return mainTarget_; }
  TFramebuffer* GetMultisampleTarget() const { return multisampleTarget_; }
  TFramebuffer* GetEffectTargetA() const { return effectTargetA_; }
  TFramebuffer* GetEffectTargetB() const { return effectTargetB_; }
  TFramebuffer* GetNormalTarget() const { return normalTarget_; }
  TPictureIO* GetPicture() const { return picture_; }
  TTexture* GetNoiseTexture() const { return noiseTexture_; }
  TTexture* GetToonRamp() const { return toonRamp_; }
  TBuffer* GetShadowQuad() const { return shadowQuad_; }
  TBuffer* GetScreenQuad() const { return screenQuad_; }
  TBuffer* GetQuadIndices() const { return quadIndices_; }
  const TModelLight* GetLight() const { return light_; }
  const TModelCamera* GetCamera() const { return camera_; }
  const TMatrix4& GetModelMatrix() const { return modelMatrix_; }
  float GetScaleFactor() const { return scaleFactor_; }
  float GetRotationAngle() const { return rotationAngle_; }
  float GetShadowHalfSize() const { return shadowHalfSize_; }
  // The shadow's stretch against the model's scale: 0 for a model of scale 0,
  // which shows nothing.
  float GetShadowScale() const { return scaleFactor_ > 0 ? 2 / scaleFactor_ : 0; }
  int32_t GetShadowMode() const { return shadowMode_; }
  float GetShadowVisibility() const { return shadowVisibility_; }
  bool GetToonShading() const { return toonShading_; }
  int32_t GetToonNuances() const { return toonNuances_; }
  const std::array<float, kModelToonRampSize>& GetToonRampValues() const { return toonRampValues_; }
  bool GetShowOutline() const { return showOutline_; }
  const TVector4& GetOutlineColor() const { return outlineColor_; }
  int32_t GetOutlinePasses() const { return outlinePasses_; }
  float GetOutlineThreshold() const { return outlineThreshold_; }
  bool GetAmbientOcclusionOn() const { return ambientOcclusion_; }
  float GetAmbientOcclusionStrength() const { return ambientOcclusionStrength_; }
  // Least u, greatest v, greatest u, least v.
  const float* GetScreenBounds() const { return screenBounds_; }
  bool GetMipmaps() const { return mipmaps_; }

  // ---- instances (model_manager.cpp)
  // The instance of that animation index, made when there is none; its
  // reference count and the use count go up by one.
  TModelInstance* CreateInstance(int32_t animationIndex);
  // The use count after the release; the instance goes with its last
  // reference.
  int32_t ReleaseInstance(TModelInstance* instance);
  void AddUse() { ++useCount_; }
  int32_t ReleaseUse() { return --useCount_; }
  int32_t GetUseCount() const { return useCount_; }
  // Every point of an imported model's rectangle counts as hit.
  bool IsTransparentAt(const TPoint&, const TRect&) const { return !imported_; }
  const std::vector<TModelInstance*>& Instances() const { return instances_; }
  // Out of the manager's map while instances are still held; draws nothing.
  void Retire() { retired_ = true; }
  bool IsRetired() const { return retired_; }

 private:
  bool FinishImport(const TString& path);
  // Hands the scene back to Assimp and forgets it.
  void ReleaseScene();
  void ComputeBounds(const aiNode* node, float* minimum, float* maximum, int depth);
  bool ConvertMesh(uint32_t index, bool& badWeights);
  bool CreateMultisampleTarget();
  void ReleaseReadState();
  // Makes the program from its file when missing; false (and logged) when it
  // does not build.
  bool EnsureShader(TModelShader shader);
  void ReleaseShader(TModelShader shader);
  void BuildToonRamp(int32_t nuances);
  TFramebuffer* EnsureTarget(TFramebuffer*& target, bool pointFilter, bool withDepth);
  TMatrix4 ModelViewProjection() const;
  // Makes the main and the multisampled target hold `box`; false when the
  // device reported an error.
  bool SizeTargets(const TModelImageRegion& box);
  // The box the next draw needs for the pixels it touches.
  TModelImageRegion ChooseTargetBox(const TModelImageRegion& drawn, bool screenPasses) const;
  // Maps the image's clip space onto the target box's: P x V x M for the
  // box is this times the one for the image.
  TMatrix4 TargetBoxCrop() const;
  void GrowDrawRegion(const aiNode* node, int depth, const TMatrix4& mvp, TModelPixelBounds& bounds);
  // The projected shadow's matrix: P x V x (M turned back and flattened).
  TMatrix4 ProjectedShadowMatrix() const;
  // Tells the shown picture which texels of the main target the last draw
  // left other than transparent, so showing it fills no more than them.
  void ShowPaintedRegion(const TModelImageRegion& drawn);
  // The toon program when toon shading is on (and it built), else diffuse.
  TShader* MainShader() const;
  // Everything the picture of a draw depends on, as it is now.
  void CollectDrawInputs(std::vector<float>& numbers, std::vector<const void*>& objects) const;

  bool imported_ = false;
  bool read_ = false;
  bool retired_ = false;
  int32_t useCount_ = 0;
  TFramebuffer* mainTarget_ = nullptr;
  TFramebuffer* multisampleTarget_ = nullptr;
  TFramebuffer* effectTargetA_ = nullptr;
  TFramebuffer* effectTargetB_ = nullptr;
  TFramebuffer* normalTarget_ = nullptr;
  TPictureIO* picture_ = nullptr;
  TPictureIO* noisePicture_ = nullptr;
  TTexture* noiseTexture_ = nullptr;
  TTexture* toonRamp_ = nullptr;
  std::vector<TCompactString> textureFiles_;
  std::vector<TModelTexture> textures_;
  std::vector<TCompactString> secondTextureFiles_;
  std::vector<TModelTexture> secondTextures_;
  bool mipmaps_ = true;
  bool drawWholeImage_ = false;
  bool sizeTargets_ = true;
  int32_t sampleCount_ = kModelSamples;
  TModelImageRegion dirtyRegion_ = TModelImageRegion::Whole();
  TModelImageRegion targetBox_ = TModelImageRegion::Whole();
  bool pictureKept_ = false;
  std::vector<float> drawnNumbers_;
  std::vector<const void*> drawnObjects_;
  std::array<TShader*, static_cast<size_t>(TModelShader::Count)> shaders_{};
  TBuffer* shadowQuad_ = nullptr;
  TBuffer* screenQuad_ = nullptr;
  TBuffer* quadIndices_ = nullptr;
  TModelLight* light_ = nullptr;
  TModelCamera* camera_ = nullptr;
  int32_t selectedAnimation_ = 0;
  TModelAnimator* animator_ = nullptr;
  std::vector<TModelInstance*> instances_;
  aiScene* scene_ = nullptr;
  aiPropertyStore* properties_ = nullptr;
  float boundsMin_[3] = {0, 0, 0};
  float boundsMax_[3] = {0, 0, 0};
  TKesObjRef outfit_;
  TString name_;
  float scaleFactor_ = 0;
  float rotationAngle_ = 0;
  TMatrix4 modelMatrix_;
  int32_t meshCount_ = 0;
  std::vector<TModelMesh*> meshes_;
  float shadowHalfSize_ = 0;
  float screenBounds_[4] = {1, 0, 0, 1};
  int32_t shadowMode_ = 0;
  float shadowVisibility_ = 0;
  bool toonShading_ = false;
  int32_t toonNuances_ = 0;
  std::array<float, kModelToonRampSize> toonRampValues_{};
  bool showOutline_ = false;
  TVector4 outlineColor_;
  int32_t outlinePasses_ = 0;
  float outlineThreshold_ = 0;
  bool ambientOcclusion_ = false;
  float ambientOcclusionStrength_ = 0;
};

// The model's folder (of the normalised path) followed by the material's
// texture name.
TString MakeMaterialTexturePath(const TString& modelPath, const char* textureName);
// 'a','b' with doubled backslashes made single.
TString FormatPathList(const std::vector<TCompactString>& paths);
// Whether a texture path from game data may be opened: relative, and not
// leaving the game's folder once its ".." steps are resolved.
bool IsModelTexturePathAllowed(const TString& path);

// Every file the importer asks for while a model imports, with whether it
// was served; lets a test see everything a model tried to open.
using TModelFileObserver = void (*)(const char* requested, bool served, void* context);
void SetModelFileObserver(TModelFileObserver observer, void* context);

// The occlusion noise draws from a generator of its own; a test seeds it to
// get the same texture twice. Seeded from the clock until then.
void SeedModelNoise(uint32_t seed);
