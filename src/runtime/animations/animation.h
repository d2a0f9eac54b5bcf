#pragma once
// A playing animation: one runtime object over the animation's data object
// (table Animations) and its active-animation object (table ActiveAnimations),
// whose fields hold the run-time state so that scripts see it and savegames
// keep it.
//
// TSAnimation   the two handles (the base handle is the active object)
// TCAnimation   frames, current picture, elapsed time, stepping and drawing
// TGAnimation   owner entities, frame events, the owning object
// THAnimation   reacts to field changes of its active object
//
// 3D-model and skeleton animations reach the effects subsystem's model
// manager and skeleton cache through runtime/effects_hooks.h; without a model
// instance or a skeleton such an animation plays as a picture animation over
// its data object's frames (one log line per kind).
#include <cstdint>
#include <vector>

#include "foundation/values/geometry.h"
#include "objectmodel/object_ref.h"
#include "scene/entities/entity_drawables.h"
#include "scene/entities/entity_world.h"

class TAnimationModel;
class TAnimationSkeleton;
class TPictureIO;
struct TPictureDrawParams;

class TSAnimation : public TKesObjRef {
 public:
  TSAnimation(const TKesObjRef& active, const TKesObjRef& data);
  virtual ~TSAnimation() = default;
  TSAnimation(const TSAnimation&) = delete;
  TSAnimation& operator=(const TSAnimation&) = delete;

  const TKesObjRef& GetActiveObject() const { return *this; }
  // A copy of the data object handle.
  TKesObjRef GetAnimationData() const { return data_; }
  const TKesObjRef& AnimationData() const { return data_; }

 protected:
  TKesObjRef data_;
};

class TCAnimation : public TSAnimation, public TDrawableAnimation {
 public:
  TCAnimation(const TKesObjRef& active, const TKesObjRef& data);
  // Deletes the frames and the active-animation object.
  ~TCAnimation() override;

  virtual void Start(bool reverse, float size);
  // Whether a frame's texture may be let go once it was shown.
  virtual bool ReleasesShownFrames() const;
  virtual void OnFrameChanged() {}
  virtual int32_t GetLoopsLeft() const;
  virtual bool MayWaitBeforeLoop() const { return true; }

  // Advances by the elapsed time; `force` steps one frame regardless.
  void StepFrames(bool force);
  void ResetToFirstFrame();
  // The next step shows frame `index`; -1 (or any index that is not a
  // frame) starts at the first frame of the range.
  void SetFrame(int32_t index);
  int32_t GetFrameCount() const;
  int32_t GetCurrentFrameIndex() const;
  void SetModelFrame(int32_t index);
  int32_t GetFramePause() const;
  // Elapsed time over the frame pause, at most 1; 0 for a pause of 0.
  float GetPauseProgress() const;

  // Null when nothing is to be drawn.
  TPictureIO* GetPicture() const { return picture_; }
  const std::vector<TPictureIO*>& GetFrames() const { return frames_; }
  bool IsModelAnimation() const { return model_ != nullptr; }
  bool IsSkeletonAnimation() const { return skeleton_ != nullptr; }
  bool IsPictureAnimation() const { return !model_ && !skeleton_; }
  TAnimationModel* GetModel() const { return model_; }
  TAnimationSkeleton* GetSkeleton() const { return skeleton_; }
  int32_t GetSkeletonHandle() const { return skeletonHandle_; }
  // Skeleton animations laid over this one's pose when it draws (a
  // character's overlays, owned by the character); null for none. The owner
  // clears it before this animation stops being its current one.
  void SetMixedAnimations(const std::vector<TCAnimation*>* mixed) { mixed_ = mixed; }
  // The skeleton's duration on this animation's track lengthened by
  // `AnimationPauses`, in seconds.
  double GetSkeletonDuration() const;
  bool HasValidSpriteIndex() const;
  int32_t GetCurrentSpriteIndex() const;
  int32_t GetModelFrameIndex() const { return modelFrame_; }
  bool IsOutfitAnimation() const { return outfit_; }

  void SetPaused(bool on) { paused_ = on; }
  bool IsPaused() const { return paused_; }
  // Set while a menu scene suspends the animation.
  void SetStopped(bool on) { stopped_ = on; }
  bool IsStopped() const { return stopped_; }

  int32_t GetElapsed() const { return elapsed_; }
  void SetElapsed(int32_t ms) { elapsed_ = ms; }
  void AddElapsed(int32_t ms);
  void SetElapsedSeconds(float seconds);

  bool IsEndless() const;
  bool IsInactive() const;
  bool IsActive() const { return !IsInactive(); }
  bool IsPreloaded() const;
  bool IsWaiting() const;
  bool IsRandomOrder() const;
  bool IsLoopRandom() const;
  bool IsMoving() const;
  void SetStartedByUser(bool on);

  // Size -1 keeps `AnimationSize`.
  void SetPositionAndSize(const TPoint& position, float size);
  // Where the current picture is drawn; (0, 0) without one.
  TPoint GetFramePosition() const;
  void Draw(const TPictureDrawParams& params);

  void WaitForCurrentFrame();
  void WaitForFrames();
  void ReleaseFrames();
  // Priority 999 for every frame when `keep`, else each frame's position.
  void QueueFramesForPreload(bool keep);
  // Bytes of the frames' textures.
  int64_t GetTextureMemorySize() const;

  // ---- the entity passes' view
  void Draw(const TMatrix3& matrix, float alpha, int32_t tint, int32_t direction, TShader* shader) override;
  void SetPosition(const TPoint& position) override;
  bool GetCurrentPicture(TPoint& position, TPoint& size) const override;
  int32_t GetSizePercent() const override;
  bool GetModelScreenRect(const TRect& frame, TRect& out) const override;
  bool GetSkeletonBounds(TRect& out) const override;

 protected:
  // The played range, 1-based: first = min(first, last).
  void GetRange(int32_t& first, int32_t& last) const;
  bool LoopEnded(int32_t index) const;
  void EndOfLoop(int32_t loops);
  void AdvanceFrame();
  void StartRandomWait();
  // Cancels background decoding of the frames; the queue deletes those a
  // worker still holds, and the rest are deleted here.
  void DeleteFrames();
  std::vector<int32_t> SkeletonPauses() const;
  void DrawSkeleton(const TMatrix3& matrix, int32_t colour, float alpha);

  std::vector<TPictureIO*> frames_;
  TPictureIO* picture_ = nullptr;
  TAnimationModel* model_ = nullptr;
  TPictureIO* modelPicture_ = nullptr;
  TAnimationSkeleton* skeleton_ = nullptr;
  int32_t skeletonHandle_ = -1;
  const std::vector<TCAnimation*>* mixed_ = nullptr;
  int32_t modelFrame_ = 0;
  // The direction of the entity's last draw pass (degrees); a model turns to it.
  int32_t direction_ = 0;
  bool outfit_ = false;
  int32_t elapsed_ = 0;
  bool paused_ = false;
  bool stopped_ = true;
};

// An entity that shows the animation, with the generation it had when it
// became an owner: one destroyed or reused since gets no event.
struct TAnimationOwner {
  TEntity entity = kNoEntity;
  uint32_t generation = 0;
};

class TGAnimation : public TCAnimation {
 public:
  TGAnimation(const TKesObjRef& active, const TKesObjRef& data);
  // Cancels decoding, tells the remaining owners the animation stopped.
  ~TGAnimation() override;

  // The base start, then the started handler.
  void Start(bool reverse, float size) override;
  bool ReleasesShownFrames() const override;
  // The frame events: sound and action of each property frame of the frame.
  void OnFrameChanged() override;

  const std::vector<TAnimationOwner>& GetOwners() const { return owners_; }
  bool HasOwner(TEntity entity) const;
  // Appended with the entity's current generation.
  void AddOwner(TEntity entity);
  // The first occurrence.
  void RemoveOwner(TEntity entity);
  // The animation-started event on one owner.
  void NotifyOwnerStarted(TEntity entity);
  // The animation-stopped event on every owner, then no owners.
  void NotifyOwnersStopped();
  // The data object's parent, or the outfit's character.
  const TKesObjRef& GetOwningObject() const { return owningObject_; }
  const TKesObjRefList& GetPropertyFrames() const { return propertyFrames_; }

  // After a savegame was read: state from the active object's fields, which
  // are outside data and are held to what the frames allow.
  void RestoreState();

 private:
  void FireEvent(TEntity entity, uint32_t generation, int32_t eventTypeId);
  bool OwnerIsOnCurrentScene() const;

  std::vector<TAnimationOwner> owners_;
  TKesObjRefList propertyFrames_;
  TKesObjRef owningObject_;
};

class THAnimation : public TGAnimation, public TEventHandlerInterface {
 public:
  THAnimation(const TKesObjRef& active, const TKesObjRef& data);
  ~THAnimation() override;
  void OnFieldChanged(int32_t fieldId, TKestraluneObject* related) override;
};
