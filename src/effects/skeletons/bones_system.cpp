// The skeletal animation player: play handles over one animation state
// each, seeking, mixing and the queries; loading from files, containers and
// memory through the atlas or the program's own attachment loader.
#include "effects/skeletons/bones_system.h"

#include <cstdio>
#include <cstring>

#include "effects/spine/animation_state.h"
#include "effects/spine/atlas.h"
#include "effects/spine/skeleton.h"
#include "effects/spine/skeleton_data.h"
#include "effects/spine/skeleton_json.h"
#include "foundation/container/game_files.h"
#include "foundation/io/file_name.h"
#include "foundation/io/memory_buffer.h"
#include "foundation/io/paths.h"
#include "foundation/log.h"
#include "pictures/picture_io.h"
#include "render/graphics_device.h"

namespace {

// "hero.json#2" becomes "hero.json"; a name without a hash comes back unchanged.
TString CutAtHash(const TString& name) {
  const size_t hash = name.find(u'#');
  return hash == TString::npos ? name : TString(name.substr(0, hash));
}

// The folder of a skeleton file followed by "/"; a file without a folder
// keeps its pictures relative rather than under the root.
TString FolderOf(const TString& name) {
  TString folder = GetPath(TFileName(name));
  if (!folder.empty()) folder.Append(u'/');
  return folder;
}

}  // namespace

// ---- base

BonesSystem::~BonesSystem() = default;
// The base ignores skins and attachments; a player that has them overrides both methods.
void BonesSystem::SetSkin(const std::string&) {}
void BonesSystem::SetAttachment(const std::string&, const std::string&) {}

float BonesSystem::GetPlayTime(int32_t handle) const { return IsHandle(handle) ? handleTimes[size_t(handle)] : 0.0f; }

// Only marks the number as free. The animation state and time stay until StartAnimation hands the
// handle out again, and a number out of range is ignored.
void BonesSystem::ReleaseHandle(int32_t handle) {
  if (handle >= 0 && size_t(handle) < freeHandles.size()) freeHandles[size_t(handle)] = true;
}

// ---- render objects and the attachment loader

TSpineRenderObject::TSpineRenderObject() = default;
TSpineRenderObject::~TSpineRenderObject() = default;

// The cast from void* is unchecked, so this may be registered only for objects from
// MakeSpineRenderObject.
void DisposeSpineRenderObject(void* object) { delete static_cast<TSpineRenderObject*>(object); }

// The caller owns the result; here it always goes to setRendererObject together with
// DisposeSpineRenderObject.
TSpineRenderObject* MakeSpineRenderObject(const TString& path) {
  TSprite sprite;
  sprite.SetPath(TCompactString(path));
  auto* object = new TSpineRenderObject;
  object->picture = std::make_unique<TPictureIO>(sprite, false);
  object->picture->SetKeepFullSize(true);
  return object;
}

bool IsSkeletonPathInside(const std::string& path) { return IsPathInsideFolder(TString::ConstructFromUtf8(path)); }

// Makes the render object for one attachment picture, or null when the path leads out of the
// folder. With the folder "hero/" the path "arms/hand" becomes "hero/arms/hand.png", so skeleton
// files name pictures without an extension.
TSpineRenderObject* KAttachmentLoader::Picture(const std::string& path) {
  if (!IsSkeletonPathInside(path)) {
    KES_LOG(kLogError, "spine: the picture %s lies outside the skeleton's folder; its attachment is not drawn",
            path.c_str());
    return nullptr;
  }
  // The folder ends with its separator (or is empty).
  TString full = folder;
  full += TString::ConstructFromUtf8(path);
  full.Append(u".png");
  return MakeSpineRenderObject(full);
}

// The attachment is returned even when its picture is refused. It then has no render object, but
// the rest of the skeleton still loads. The loader keeps no pointer to it, so ownership passes to
// the caller.
spine::RegionAttachment* KAttachmentLoader::newRegionAttachment(spine::Skin&, const std::string& name,
                                                                const std::string& path) {
  auto* attachment = new spine::RegionAttachment(name);
  if (TSpineRenderObject* object = Picture(path)) attachment->setRendererObject(object, DisposeSpineRenderObject);
  attachment->setPath(path);
  return attachment;
}

// Treats pictures as newRegionAttachment does: a refused path still gives a mesh, without a render
// object.
spine::MeshAttachment* KAttachmentLoader::newMeshAttachment(spine::Skin&, const std::string& name,
                                                            const std::string& path) {
  auto* attachment = new spine::MeshAttachment(name);
  if (TSpineRenderObject* object = Picture(path)) attachment->setRendererObject(object, DisposeSpineRenderObject);
  attachment->setPath(path);
  return attachment;
}

// This kind and the three below have no picture, so the path check and the render object do not
// apply to them.
spine::BoundingBoxAttachment* KAttachmentLoader::newBoundingBoxAttachment(spine::Skin&, const std::string& name) {
  return new spine::BoundingBoxAttachment(name);
}
spine::PathAttachment* KAttachmentLoader::newPathAttachment(spine::Skin&, const std::string& name) {
  return new spine::PathAttachment(name);
}
spine::PointAttachment* KAttachmentLoader::newPointAttachment(spine::Skin&, const std::string& name) {
  return new spine::PointAttachment(name);
}
spine::ClippingAttachment* KAttachmentLoader::newClippingAttachment(spine::Skin&, const std::string& name) {
  return new spine::ClippingAttachment(name);
}

// ---- the player

BonesSystem_Spine::BonesSystem_Spine() : loader(std::make_unique<KAttachmentLoader>()) {}

BonesSystem_Spine::~BonesSystem_Spine() {
  // States before their data, skeletons before theirs, attachments (in the
  // data) before the atlas whose regions they point at.
  states.clear();
  stateData.clear();
  skeletons.clear();
  for (TLoadedFile& file : loaded) {
    file.data.reset();
    file.atlas.reset();
  }
}

// Parses one skeleton, with its atlas if there is one. Success appends one entry each to `loaded`
// and `skeletons`, which therefore share their indices; failure appends to neither, and callers
// detect that by comparing the skeleton count. loader->folder must be set beforehand, since both
// picture paths and atlas pages are resolved against it.
void BonesSystem_Spine::AddSkeleton(const uint8_t* json, int32_t jsonSize, const uint8_t* atlas, int32_t atlasSize) {
  if (!json || jsonSize < 0) return;
  std::unique_ptr<spine::Atlas> ownAtlas;
  std::unique_ptr<spine::SkeletonJson> reader;
  if (atlas) {
    const std::string dir = Utf8FromWide(loader->folder);
    ownAtlas = std::make_unique<spine::Atlas>(reinterpret_cast<const char*>(atlas),
                                              size_t(atlasSize > 0 ? atlasSize : 0), dir.c_str());
    reader = std::make_unique<spine::SkeletonJson>(ownAtlas.get());
    // Describes the latest call only; IsAtlasSkeleton uses it just for a skeleton it does not find
    // in the list.
    atlasMode = true;
    for (const auto& page : ownAtlas->getPages()) {
      if (!IsSkeletonPathInside(page->name)) {
        KES_LOG(kLogError, "spine: the atlas page %s lies outside the skeleton's folder; it is not drawn",
                page->name.c_str());
        // Only this page goes without a render object; the other pages and the skeleton still
        // load.
        continue;
      }
      TString path = loader->folder;
      path += TString::ConstructFromUtf8(page->name);
      page->setRendererObject(MakeSpineRenderObject(path), DisposeSpineRenderObject);
    }
  } else {
    // Without an atlas the reader asks the loader for attachments, and each picture is then a file
    // of its own.
    reader = std::make_unique<spine::SkeletonJson>(loader.get());
    atlasMode = false;
  }
  reader->setScale(1.0f);
  std::unique_ptr<spine::SkeletonData> data(
      reader->readSkeletonData(reinterpret_cast<const char*>(json), size_t(jsonSize)));
  if (!data) {
    std::printf("Error: %s\n", reader->getError().c_str());
    std::fflush(stdout);
    return;
  }
  reader.reset();
  // The skeleton keeps a plain pointer to the data. Moving the unique_ptr into `loaded` leaves the
  // data at the same address, so the pointer stays valid even when that vector grows.
  auto skeleton = std::make_unique<spine::Skeleton>(data.get());
  skeleton->setToSetupPose();
  skeleton->setX(0);
  skeleton->setY(0);
  // Computes the bones' world positions from the setup pose, so they are valid before any
  // animation is applied.
  skeleton->updateWorldTransform();
  loaded.push_back(TLoadedFile{std::move(ownAtlas), std::move(data)});
  skeletons.push_back(std::move(skeleton));
}

// Loads each file in turn and records in fileSkeletons which skeleton it became. A file that fails
// keeps -1 and does not stop the others: if the second of three fails, the list is 0, -1, 1.
void BonesSystem_Spine::LoadFiles(const std::vector<TString>& files) {
  fileNames = files;
  fileSkeletons.assign(files.size(), -1);
  for (size_t i = 0; i < fileNames.size(); ++i) {
    TString& name = fileNames[i];
    // Names are stored with forward slashes, the form PlayFileAnimation compares against.
    for (char16_t& c : name)
      if (c == u'\\') c = u'/';
    // Set anew for each file before AddSkeleton runs, as files may come from different folders.
    loader->folder = FolderOf(name);
    TMemoryFile file;
    if (!LoadMemoryFile(file, name) || !file.GetBuffer()) {
      KES_LOG(kLogError, u"spine: missing file %s", ShownPath(name));
      continue;
    }
    const uint8_t* bytes = file.GetBuffer();
    const int32_t size = file.GetSize();
    const size_t before = skeletons.size();
    if (IsGameFileComposed()) {
      // A composed file is the JSON, one byte of value 1, then the atlas. Valid JSON has no raw
      // control byte of that value, so the first one found is the separator. In a file of 801
      // bytes with the separator at 500, the JSON takes 500 bytes and the atlas the last 300.
      const void* one = std::memchr(bytes, 1, size_t(size));
      if (one) {
        const int32_t jsonSize = int32_t(static_cast<const uint8_t*>(one) - bytes);
        AddSkeleton(bytes, jsonSize, bytes + jsonSize + 1, size - jsonSize - 1);
      } else {
        AddSkeleton(bytes, size, nullptr, 0);
      }
    } else {
      // Otherwise the atlas is a separate file beside the skeleton, with the same name and the
      // extension "atlas". If it cannot be loaded, the skeleton is read with single pictures.
      TString atlasPath = name;
      SetExt(atlasPath, u"atlas");
      TMemoryFile atlas;
      if (LoadMemoryFile(atlas, atlasPath) && atlas.GetBuffer())
        AddSkeleton(bytes, size, atlas.GetBuffer(), atlas.GetSize());
      else
        AddSkeleton(bytes, size, nullptr, 0);
    }
    // The count before the call is the index the new skeleton received.
    if (skeletons.size() > before) fileSkeletons[i] = int32_t(before);
  }
  FinishLoading();
}

// Adds one skeleton to those already loaded, where LoadFiles replaces the list of names. `folder`
// comes without its final slash, which is appended here unless the folder is empty.
void BonesSystem_Spine::LoadFromMemory(const TString& name, const TString& folder, const uint8_t* json,
                                       int32_t jsonSize, const uint8_t* atlas, int32_t atlasSize) {
  loader->folder = folder;
  if (!loader->folder.empty()) loader->folder.Append(u'/');
  fileNames.push_back(name);
  const size_t before = skeletons.size();
  AddSkeleton(json, jsonSize, atlas, atlasSize);
  fileSkeletons.push_back(skeletons.size() > before ? int32_t(before) : -1);
  FinishLoading();
}

void BonesSystem_Spine::FinishLoading() {
  // Cut only now, because loading needs the full name, while PlayFileAnimation looks files up
  // without the part from the hash on.
  for (TString& name : fileNames) name = CutAtHash(name);
  if (!skeletons.empty()) {
    // Each load makes the first skeleton current again, whichever one was in use before.
    current = skeletons.front().get();
    currentData = loaded.front().data.get();
  }
  // A static setting, shared by every skeleton in the program and not held per player.
  spine::Bone::setYDown(true);
  scratch.assign(kScratchFloats, 0.0f);
}

bool BonesSystem_Spine::IsAtlasSkeleton(const spine::Skeleton* skeleton) const {
  for (size_t i = 0; i < skeletons.size(); ++i)
    if (skeletons[i].get() == skeleton) return loaded[i].atlas != nullptr;
  return atlasMode;
}

// Starts an animation on track 0 and returns its handle, or -1 after logging a bad index. A
// released handle is reused before a new one is made, so the handle arrays grow only when none is
// free.
int32_t BonesSystem_Spine::StartAnimation(int32_t skeletonIndex, int32_t animationIndex, bool loop) {
  if (skeletonIndex < 0 || skeletonIndex >= GetSkeletonCount()) {
    KES_LOG(kLogError, "Id %d is not in container", skeletonIndex);
    return -1;
  }
  // Changed before the animation index is checked, so a bad animation index still leaves this
  // skeleton current.
  current = skeletons[size_t(skeletonIndex)].get();
  auto& animations = current->getData()->getAnimations();
  if (animationIndex < 0 || size_t(animationIndex) >= animations.size()) {
    KES_LOG(kLogError, "Animation %d is not in spine file", animationIndex);
    return -1;
  }
  int32_t handle = -1;
  for (size_t i = 0; i < freeHandles.size(); ++i)
    if (freeHandles[i]) {
      handle = int32_t(i);
      break;
    }
  if (handle < 0) {
    // These five arrays are indexed by handle and must grow together. The state points at its
    // state data, which stays in place because the vector holds it by unique_ptr.
    handle = GetHandleCount();
    stateData.push_back(std::make_unique<spine::AnimationStateData>(currentData));
    states.push_back(std::make_unique<spine::AnimationState>(stateData.back().get()));
    handleTimes.push_back(0.0f);
    freeHandles.push_back(false);
    handleSkeletons.push_back(uint32_t(skeletonIndex));
  }
  // Clears what an earlier animation left on the skeleton, since an animation changes only the
  // bones and slots it has keys for.
  current->setToSetupPose();
  states[size_t(handle)]->setAnimation(0, animations[size_t(animationIndex)].get(), loop);
  handleTimes[size_t(handle)] = 0.0f;
  handleSkeletons[size_t(handle)] = uint32_t(skeletonIndex);
  freeHandles[size_t(handle)] = false;
  return handle;
}

// Starts the first animation with this name, or returns -1 without logging when there is none.
int32_t BonesSystem_Spine::PlayAnimation(const std::string& name, bool loop) {
  if (!current || skeletons.empty()) return -1;
  // The animation starts on skeleton 0, so that is where its name is looked up.
  const auto& animations = skeletons.front()->getData()->getAnimations();
  for (size_t i = 0; i < animations.size(); ++i)
    if (animations[i]->getName() == name) return StartAnimation(0, int32_t(i), loop);
  return -1;
}

int32_t BonesSystem_Spine::PlayFileAnimation(const std::string& fileName, const std::string& animationName, bool loop) {
  const size_t hash = fileName.find('#');
  // Cut at the hash like the stored names, so "hero.json#2" finds "hero.json".
  const TString wanted = TString::ConstructFromUtf8(hash == std::string::npos ? fileName : fileName.substr(0, hash));
  int32_t skeletonIndex = -1;
  for (size_t i = 0; i < fileNames.size(); ++i)
    if (fileNames[i] == wanted) {
      // The first file with the name decides; if it failed to load, its -1 ends in the error
      // below.
      skeletonIndex = i < fileSkeletons.size() ? fileSkeletons[i] : -1;
      break;
    }
  if (skeletonIndex < 0 || skeletonIndex >= GetSkeletonCount()) {
    KES_LOG(kLogError, u"File %s is not in container", ShownPath(TString::ConstructFromUtf8(fileName)));
    return -1;
  }
  const auto& animations = skeletons[size_t(skeletonIndex)]->getData()->getAnimations();
  for (size_t i = 0; i < animations.size(); ++i)
    if (animations[i]->getName() == animationName) return StartAnimation(skeletonIndex, int32_t(i), loop);
  KES_LOG(kLogError, "Animation %s is not in spine file", animationName.c_str());
  return -1;
}

// Moves a handle to an absolute time and poses its skeleton, which becomes the current one.
void BonesSystem_Spine::SeekAnimation(int32_t handle, float time, bool resetPose) {
  if (!IsHandle(handle)) return;
  current = skeletons[handleSkeletons[size_t(handle)]].get();
  // Another handle applied last may have moved parts this animation does not touch, so the pose
  // starts over. The same handle keeps its pose unless the caller asks for a reset.
  if (handle != lastAppliedHandle || resetPose) {
    current->setToSetupPose();
    lastAppliedHandle = handle;
  }
  const float old = handleTimes[size_t(handle)];
  handleTimes[size_t(handle)] = time;
  current->setTime(time);
  // The state takes a step, not a time, so it gets the difference scaled by the speed: from 1.0 to
  // 1.5 at speed 2 it advances by 1.0. Seeking backwards gives a negative step.
  states[size_t(handle)]->update(speed * (time - old));
  states[size_t(handle)]->apply(*current);
}

// Applies a second animation over the pose the skeleton already has. It resets nothing, so the
// base animation has to be applied first, by SeekAnimation or SetAnimationTime, which also makes
// the skeleton current.
void BonesSystem_Spine::MixAnimation(int32_t handle, float time) {
  if (!IsHandle(handle)) return;
  if (current != skeletons[handleSkeletons[size_t(handle)]].get()) {
    KES_LOG(kLogError, "Cannot mix in spine animation because it's not the same skeleton");
    return;
  }
  const float old = handleTimes[size_t(handle)];
  handleTimes[size_t(handle)] = time;
  states[size_t(handle)]->update(speed * (time - old));
  states[size_t(handle)]->apply(*current);
}

void BonesSystem_Spine::SetAnimationTime(int32_t handle, float time) {
  if (!IsHandle(handle)) return;
  const float old = handleTimes[size_t(handle)];
  current = skeletons[handleSkeletons[size_t(handle)]].get();
  float step;
  // The handle applied last continues from its pose by the difference alone: from 0.5 to 0.75 the
  // step is 0.25 before the speed is applied.
  if (handle == lastAppliedHandle) {
    current->setTime(old);
    step = time - old;
  } else {
    current->setToSetupPose();
    lastAppliedHandle = handle;
    current->setTime(0);
    step = time;
  }
  handleTimes[size_t(handle)] = time;
  states[size_t(handle)]->update(speed * step);
  states[size_t(handle)]->apply(*current);
}

// The length of the animation on the handle's first track. An unknown handle or an empty track
// gives 0.001 rather than 0, so dividing by the result stays finite.
float BonesSystem_Spine::GetPlayingDuration(int32_t handle) {
  if (IsHandle(handle)) {
    const auto& tracks = states[size_t(handle)]->getTracks();
    if (!tracks.empty() && tracks.front() && tracks.front()->getAnimation())
      return tracks.front()->getAnimation()->getDuration();
  }
  return 0.001f;
}

// Looks the index up in the current skeleton, so the answer depends on which handle was last
// started or moved.
float BonesSystem_Spine::GetAnimationLength(int32_t animationIndex) {
  if (!current) return 0;
  const auto& animations = current->getData()->getAnimations();
  if (animationIndex < 0 || size_t(animationIndex) >= animations.size()) return 0;
  return animations[size_t(animationIndex)]->getDuration();
}

std::vector<TSkeletonAnimationInfo> BonesSystem_Spine::GetAnimations() {
  std::vector<TSkeletonAnimationInfo> out;
  if (!current) return out;
  for (size_t f = 0; f < skeletons.size(); ++f) {
    const auto& animations = skeletons[f]->getData()->getAnimations();
    // The id is the skeleton's index times 1000 plus the animation's: animation 5 of skeleton 2 is
    // 2005. Ids stay unique only while a skeleton has at most 1000 animations.
    for (size_t j = 0; j < animations.size(); ++j)
      out.push_back(TSkeletonAnimationInfo{int32_t(f * 1000 + j), animations[j]->getName()});
  }
  return out;
}

// An index for which GetSkeleton gives null returns an empty list.
std::vector<std::string> BonesSystem_Spine::GetAnimationNames(int32_t skeletonIndex) {
  std::vector<std::string> out;
  if (spine::Skeleton* skeleton = GetSkeleton(skeletonIndex))
    for (const auto& animation : skeleton->getData()->getAnimations()) out.push_back(animation->getName());
  return out;
}

// Acts on the current skeleton, not on a handle, so start or seek the wanted animation first;
// before any load it does nothing.
void BonesSystem_Spine::SetSkin(const std::string& skinName) {
  if (current) current->setSkin(skinName);
}

void BonesSystem_Spine::SetAttachment(const std::string& slotName, const std::string& attachmentName) {
  if (current) current->setAttachment(slotName, attachmentName);
}

// The position belongs to the skeleton, so handles playing on the same skeleton share it.
void BonesSystem_Spine::SetPosition(int32_t handle, float x, float y) {
  if (!IsHandle(handle)) return;
  spine::Skeleton& skeleton = *skeletons[handleSkeletons[size_t(handle)]];
  skeleton.setX(x);
  skeleton.setY(y);
}

void BonesSystem_Spine::SetScale(int32_t handle, float scaleX, float scaleY) {
  if (!IsHandle(handle)) return;
  // The scale is set on the root bone, from which the other bones inherit it. Returning to the
  // setup pose puts the root's own scale back, so it has to be set again after a start or a pose
  // reset.
  if (spine::Bone* root = skeletons[handleSkeletons[size_t(handle)]]->getRootBone()) {
    root->setScaleX(scaleX);
    root->setScaleY(scaleY);
  }
}
