#pragma once
// What the game runtime asks of the effects subsystem's 3D models and
// skeletons. Start-up fills the hooks (the skeleton entries with the cache's
// players, runtime/animations/bones_skeleton.h); an empty hook gives no
// model or skeleton, and an animation then plays its data object's frames.
#include <cstdint>
#include <vector>

#include "foundation/text/tstring.h"
#include "foundation/values/geometry.h"
#include "render/vector_math.h"
#include "objectmodel/object_ref.h"

class TPictureIO;

// A model instance as an animation sees it.
class TAnimationModel {
 public:
  virtual ~TAnimationModel() = default;
  // The speed (`AnimationModelAnimSpeed`) in the instance's terms; written
  // back into the data object.
  virtual int32_t NormalizeSpeed(int32_t speed) = 0;
  // Whether the model already plays the instance's animation index.
  virtual bool PlaysOwnAnimation() const = 0;
  virtual void SelectOwnAnimation() = 0;
  virtual int32_t GetDurationMs(int32_t speed) const = 0;
  virtual int32_t GetFrameCount() const = 0;
  virtual int32_t GetCurrentFrame() const = 0;
  virtual int32_t GetPreviousFrame() const = 0;
  virtual void SetDrawRect(const TRect& rect) = 0;
  // Poses the model at `ms` and gives the frame reached.
  virtual int32_t Pose(int32_t ms, int32_t speed) = 0;
  // The render target the model draws into.
  virtual TPictureIO* GetPicture() = 0;
  virtual TPoint GetCentre() const = 0;
  virtual bool GetScreenRect(const TRect& frame, TRect& out) const = 0;
  // Reads the model before its first drawing; true when this call read it.
  virtual bool Load() { return false; }
  // Turns the model to the drawing direction (degrees) before it is posed.
  virtual void ApplyViewAngle(int32_t) {}
  // Clicks: a model counts as hit wherever its rectangle is.
  virtual bool IsTransparentAt(const TPoint&, const TRect&) const { return false; }
};

// A skeleton as an animation sees it. Times are in seconds.
class TAnimationSkeleton {
 public:
  virtual ~TAnimationSkeleton() = default;
  // A handle of the animation selected on the skeleton, by name or by name
  // from a file of the outfit's files.
  virtual int32_t SelectAnimation(const TString& name) = 0;
  virtual int32_t SelectAnimationFromFile(const TString& file, const TString& name) = 0;
  // 0.001 when the handle has no animation.
  virtual float GetDuration(int32_t handle) const = 0;
  virtual float GetTrackTime(int32_t handle) const = 0;
  virtual void SetTrackTime(int32_t handle, float seconds) = 0;
  // Position, scale (a negative x mirrors), colour 0x00BBGGRR and alpha.
  virtual void Draw(float x, float y, float scaleX, float scaleY, int32_t colour, float alpha) = 0;
  virtual bool GetBounds(int32_t handle, TRect& out) const = 0;
  virtual void ReleaseHandle(int32_t handle) = 0;
  // Lays another animation of the same skeleton over the pose at `seconds`.
  virtual void MixAnimation(int32_t, float) {}
  // The entity's matrix for the next Draw.
  virtual void SetTransform(const TMatrix3&) {}
  // Shows the attachment in the slot (an empty name clears it).
  virtual void SetAttachment(const TString&, const TString&) {}
};

struct TRuntimeEffectsHooks {
  // The model manager: registers the outfit's `OutfitModel` when needed and
  // creates an instance for the animation index; null when it cannot.
  TAnimationModel* (*createModelInstance)(const TKesObjRef& outfit, int32_t animationIndex) = nullptr;
  void (*releaseModelInstance)(TAnimationModel* model) = nullptr;
  // The skeleton cache: an object's `ObjectModel`, or an outfit's
  // `OutfitModelFiles` with its id; null when it cannot.
  TAnimationSkeleton* (*loadSkeleton)(const TKesObjRef& owner) = nullptr;
  void (*releaseSkeleton)(TAnimationSkeleton* skeleton) = nullptr;
};

void SetRuntimeEffectsHooks(const TRuntimeEffectsHooks& hooks);
const TRuntimeEffectsHooks& RuntimeEffectsHooks();

// Skeletons are sampled at 30 frames per second; `pauses` (ms, -1 for the
// default frame time) hold single frames longer.
// A duration lengthened by the pauses; 0.01 for a duration of 0.
double LengthenSkeletonDuration(double seconds, const std::vector<int32_t>& pauses);
// A real time as skeleton time: whole frames passed.
double ToSkeletonTime(double seconds, const std::vector<int32_t>& pauses);
