#pragma once
// Skeletal animation players: one or more skeleton files with the
// animations that play on them, each named by a play handle (a small
// non-negative number; any negative handle means none). Players are shared
// through the skeleton cache; the animation runtime positions, mixes, draws
// and measures them.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "effects/spine/attachment_loader.h"
#include "foundation/text/tstring.h"
#include "foundation/values/geometry.h"
#include "render/vector_math.h"

class TBuffer;
class TPictureIO;
struct TTextureTile;

namespace spine {
class Atlas;
class AnimationState;
class AnimationStateData;
class Skeleton;
class SkeletonData;
class SpineExtension;
}  // namespace spine

struct TSkeletonAnimationInfo {
  int32_t number = 0;  // skeleton index x 1000 + animation index
  std::string name;
};

class BonesSystem {
 public:
  virtual ~BonesSystem();
  virtual void LoadFromMemory(const TString& name, const TString& folder, const uint8_t* json, int32_t jsonSize,
                              const uint8_t* atlas, int32_t atlasSize) = 0;
  virtual void LoadFiles(const std::vector<TString>& files) = 0;
  virtual std::vector<TSkeletonAnimationInfo> GetAnimations() = 0;
  virtual std::vector<std::string> GetAnimationNames(int32_t skeletonIndex) = 0;
  virtual TRect GetBounds(int32_t handle) = 0;
  virtual float GetAnimationLength(int32_t animationIndex) = 0;
  virtual float GetPlayingDuration(int32_t handle) = 0;
  virtual int32_t PlayAnimation(const std::string& name, bool loop) = 0;
  virtual int32_t PlayFileAnimation(const std::string& fileName, const std::string& animationName, bool loop) = 0;
  virtual void SeekAnimation(int32_t handle, float time, bool resetPose) = 0;
  virtual void MixAnimation(int32_t handle, float time) = 0;
  virtual void SetAnimationTime(int32_t handle, float time) = 0;
  virtual void Draw(int32_t handle, const TMatrix3& transform, float r, float g, float b, float a) = 0;
  virtual void SetSkin(const std::string& skinName);
  virtual void SetAttachment(const std::string& slotName, const std::string& attachmentName);
  virtual void SetPosition(int32_t handle, float x, float y) = 0;
  virtual void SetScale(int32_t handle, float scaleX, float scaleY) = 0;
  virtual void AddSkeleton(const uint8_t* json, int32_t jsonSize, const uint8_t* atlas, int32_t atlasSize) = 0;

  float GetPlayTime(int32_t handle) const;
  void ReleaseHandle(int32_t handle);
  int32_t GetHandleCount() const { return static_cast<int32_t>(handleTimes.size()); }
  bool IsHandle(int32_t handle) const { return handle >= 0 && handle < GetHandleCount(); }

  // One per skeleton file in load order, cut at "#"; those of LoadFiles use "/".
  std::vector<TString> fileNames;
  // The skeleton each name plays on; -1 for a file that did not load, so
  // that later names keep their own skeletons.
  std::vector<int32_t> fileSkeletons;
  // Users beyond the first; kept by the cache.
  int32_t referenceCount = 0;
  std::vector<bool> freeHandles;
  std::vector<float> handleTimes;
  float speed = 1.0f;
  int32_t lastAppliedHandle = 0;
  std::vector<uint32_t> handleSkeletons;
};

// The drawing record hung on attachments and atlas pages.
struct TSpineRenderObject {
  TSpineRenderObject();
  ~TSpineRenderObject();
  std::unique_ptr<TPictureIO> picture;
  std::unique_ptr<TBuffer> vertexBuffer;
  std::unique_ptr<TBuffer> indexBuffer;
};
void DisposeSpineRenderObject(void* object);
// A render object over the picture at `path`, not loaded yet.
TSpineRenderObject* MakeSpineRenderObject(const TString& path);

// Whether a path from skeleton data stays inside the skeleton's folder.
bool IsSkeletonPathInside(const std::string& path);

// Regions and meshes of skeletons without atlas: one PNG each, named by the
// attachment's path, beside the skeleton file.
class KAttachmentLoader : public spine::AttachmentLoader {
 public:
  spine::RegionAttachment* newRegionAttachment(spine::Skin& skin, const std::string& name,
                                               const std::string& path) override;
  spine::MeshAttachment* newMeshAttachment(spine::Skin& skin, const std::string& name,
                                           const std::string& path) override;
  spine::BoundingBoxAttachment* newBoundingBoxAttachment(spine::Skin& skin, const std::string& name) override;
  spine::PathAttachment* newPathAttachment(spine::Skin& skin, const std::string& name) override;
  spine::PointAttachment* newPointAttachment(spine::Skin& skin, const std::string& name) override;
  spine::ClippingAttachment* newClippingAttachment(spine::Skin& skin, const std::string& name) override;
  void configureAttachment(spine::Attachment*) override {}

  // The skeleton file's folder followed by "/" (empty for the working folder).
  TString folder;

 private:
  TSpineRenderObject* Picture(const std::string& path);
};

class BonesSystem_Spine : public BonesSystem {
 public:
  static constexpr size_t kScratchFloats = 3000;

  BonesSystem_Spine();
  ~BonesSystem_Spine() override;

  void LoadFromMemory(const TString& name, const TString& folder, const uint8_t* json, int32_t jsonSize,
                      const uint8_t* atlas, int32_t atlasSize) override;
  void LoadFiles(const std::vector<TString>& files) override;
  std::vector<TSkeletonAnimationInfo> GetAnimations() override;
  std::vector<std::string> GetAnimationNames(int32_t skeletonIndex) override;
  TRect GetBounds(int32_t handle) override;
  float GetAnimationLength(int32_t animationIndex) override;
  float GetPlayingDuration(int32_t handle) override;
  int32_t PlayAnimation(const std::string& name, bool loop) override;
  int32_t PlayFileAnimation(const std::string& fileName, const std::string& animationName, bool loop) override;
  void SeekAnimation(int32_t handle, float time, bool resetPose) override;
  void MixAnimation(int32_t handle, float time) override;
  void SetAnimationTime(int32_t handle, float time) override;
  void Draw(int32_t handle, const TMatrix3& transform, float r, float g, float b, float a) override;
  void SetSkin(const std::string& skinName) override;
  void SetAttachment(const std::string& slotName, const std::string& attachmentName) override;
  void SetPosition(int32_t handle, float x, float y) override;
  void SetScale(int32_t handle, float scaleX, float scaleY) override;
  void AddSkeleton(const uint8_t* json, int32_t jsonSize, const uint8_t* atlas, int32_t atlasSize) override;

  int32_t StartAnimation(int32_t skeletonIndex, int32_t animationIndex, bool loop);

  int32_t GetSkeletonCount() const { return static_cast<int32_t>(skeletons.size()); }
  spine::Skeleton* GetSkeleton(int32_t index) const {
    return index >= 0 && index < GetSkeletonCount() ? skeletons[size_t(index)].get() : nullptr;
  }
  spine::Skeleton* GetCurrentSkeleton() const { return current; }
  spine::AnimationState* GetState(int32_t handle) const {
    return IsHandle(handle) ? states[size_t(handle)].get() : nullptr;
  }
  bool IsAtlasMode() const { return atlasMode; }

 private:
  struct TLoadedFile {
    std::unique_ptr<spine::Atlas> atlas;
    std::unique_ptr<spine::SkeletonData> data;
  };
  // Steps shared by both loads once every file has been read.
  void FinishLoading();
  bool IsAtlasSkeleton(const spine::Skeleton* skeleton) const;
  // The skeleton a draw or bounds query of `handle` works on, or null.
  spine::Skeleton* SkeletonOfHandle(int32_t handle);
  void DrawSkeleton(spine::Skeleton& skeleton, const TMatrix3& transform, float r, float g, float b, float a);

  std::vector<TLoadedFile> loaded;
  std::vector<std::unique_ptr<spine::Skeleton>> skeletons;
  spine::Skeleton* current = nullptr;
  spine::SkeletonData* currentData = nullptr;
  std::unique_ptr<KAttachmentLoader> loader;
  std::vector<std::unique_ptr<spine::AnimationStateData>> stateData;
  std::vector<std::unique_ptr<spine::AnimationState>> states;
  bool atlasMode = false;
  std::vector<float> scratch;
};

// Fills a region's picture rectangle from the first tile of its picture's
// texture entry (page width and height, picture width and height).
void SetRegionFromTile(spine::RegionAttachment& region, const TTextureTile& tile, float pageWidth, float pageHeight,
                       float pictureWidth, float pictureHeight);
void SetRegionFromTile(spine::MeshAttachment& mesh, const TTextureTile& tile, float pageWidth, float pageHeight,
                       float pictureWidth, float pictureHeight);

// A new, empty player when the text is a skeleton export, else null.
BonesSystem* CreateBonesSystem(const char* text, size_t size);

class TSpineCache {
 public:
  ~TSpineCache();
  BonesSystem* Load(const TString& path);
  BonesSystem* LoadFiles(int32_t id, const std::vector<TString>& files);
  void Release(BonesSystem* player);
  // Deletes every player, before the graphics device goes.
  void Clear();

  size_t GetRetiredCount() const { return retired.size(); }

 private:
  std::map<int32_t, BonesSystem*> byId;
  std::map<TString, BonesSystem*> byPath;
  // Players that LoadFiles replaced while others still held them.
  std::vector<BonesSystem*> retired;
};

TSpineCache& GetSpineCache();
spine::SpineExtension* GetDefaultSpineExtension();
