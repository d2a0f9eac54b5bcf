/*
 * Plays an animation as a list of pictures, a 3D model clip or a skeleton track, on a millisecond
 * clock held in elapsed_. Start writes the play state into fields of the active object, while the
 * settings are read from data_. StepFrames then compares the clock with the frame pause or clip
 * length, moves on, handles the end of a loop and calls OnFrameChanged, which in TGAnimation plays
 * sounds and queues actions. Draw shows whatever StepFrames left current. The first and last frame
 * fields count from 1, whereas the sprite index counts from 0 and holds -1 before a first frame.
 */
#include "runtime/animations/animation.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "foundation/log.h"
#include "objectmodel/database.h"
#include "objectmodel/field_value.h"
#include "pictures/picture_io.h"
#include "render/graphics_manager.h"
#include "runtime/animations/running_animations.h"
#include "runtime/effects_hooks.h"
#include "runtime/runtime_sound.h"
#include "runtime/trace_flags.h"
#include "scene/entities/entity_components.h"
#include "scene/entities/runtime_services.h"
#include "schema/game_ids.h"
#include "schema/schema_data.h"
#include "schema/typed_handles.h"

using namespace schema::id;
namespace table = schema::table;

namespace {

TPreloadQueue* PreloadQueue() { return GraphicsManager ? GraphicsManager->GetPreloadQueue() : nullptr; }

// An empty reference gives -100 without asking for an id, so callers can compare the result
// without testing for empty first.
int32_t TableOf(const TKesObjRef& object) { return object.IsEmpty() ? -100 : object.GetId().GetTableIndex(); }

// Once per kind: without a model instance or a skeleton from the effects
// subsystem these animations show their data object's frames.
void ReportMissingEffects(bool model, const TKesObjRef& data) {
  // The flags are static, so just the first animation that lacks a model and the first that lacks
  // a skeleton are named in the log.
  static bool modelSaid = false;
  static bool skeletonSaid = false;
  bool& said = model ? modelSaid : skeletonSaid;
  if (said) return;
  said = true;
  KES_LOG(kLogWarning, "Animation \"%s\" (data id: %d): no %s; it plays as a picture animation",
          data.GetName().c_str(), data.GetId().GetObjectId(), model ? "3D model instance" : "skeleton");
}

}  // namespace

// ---- TSAnimation ----------------------------------------------------------------

TSAnimation::TSAnimation(const TKesObjRef& active, const TKesObjRef& data) : TKesObjRef(active), data_(data) {}

// ---- TCAnimation ----------------------------------------------------------------

TCAnimation::TCAnimation(const TKesObjRef& active, const TKesObjRef& data) : TSAnimation(active, data) {
  SetName(data_.GetName());
  // Set before anything else is loaded: the model branch, the choice of skeleton lookup and the
  // picture frames below depend on it.
  outfit_ = TableOf(data_.GetParent()) == table::Outfits;
  const TRuntimeEffectsHooks& effects = RuntimeEffectsHooks();
  if (outfit_ && AnimationOwnerHasModel3D(data_)) {
    if (effects.createModelInstance)
      model_ = effects.createModelInstance(data_.GetParent(), data_.GetInt(AnimationModelAnimIndex));
    if (model_) {
      // The normalized speed is written back to the data object because StepFrames and Draw read
      // it from there again for the duration and the pose.
      data_.SetInt(AnimationModelAnimSpeed, model_->NormalizeSpeed(data_.GetInt(AnimationModelAnimSpeed)),
                   kSetNotifyIfChanged);
      modelFrame_ = 0;
      modelPicture_ = model_->GetPicture();
    } else {
      // The skeleton branch is not tried after this; the sprites loaded below take over.
      ReportMissingEffects(true, data_);
    }
  } else if (AnimationOwnerHasBonesModel(data_)) {
    const TKesObjRef owner = data_.GetParent();
    if (effects.loadSkeleton) skeleton_ = effects.loadSkeleton(owner);
    if (skeleton_) {
      const TString name = data_.GetStr(AnimationModelName);
      skeletonHandle_ = outfit_ ? skeleton_->SelectAnimationFromFile(data_.GetPath(AnimationModelFile), name)
                                : skeleton_->SelectAnimation(name);
    } else {
      ReportMissingEffects(false, data_);
    }
  }
  // The sprites are read whether or not a model or skeleton was obtained, which is what makes the
  // picture fallback work.
  TSpriteList sprites;
  data_.GetSprites(AnimationSprites, sprites);
  frames_.reserve(sprites.size());
  for (size_t i = 0; i < sprites.size(); ++i) frames_.push_back(new TPictureIO(sprites[i], outfit_));
}

// Releases in order of dependence: frames leave the preload queue before they are deleted, and the
// skeleton handle goes back while its skeleton is still held.
TCAnimation::~TCAnimation() {
  DeleteFrames();
  const TRuntimeEffectsHooks& effects = RuntimeEffectsHooks();
  if (model_ && effects.releaseModelInstance) effects.releaseModelInstance(model_);
  model_ = nullptr;
  if (skeleton_) {
    skeleton_->ReleaseHandle(skeletonHandle_);
    if (effects.releaseSkeleton) effects.releaseSkeleton(skeleton_);
    skeleton_ = nullptr;
  }
  DeleteObject();
  data_.Release();
}

// picture_ only borrows a pointer from frames_, so it is cleared first. The queue was given the
// same raw pointers and has to drop them before the deletes. A second call, as when the
// TGAnimation destructor is followed by this class's own, finds an empty list.
void TCAnimation::DeleteFrames() {
  picture_ = nullptr;
  if (TPreloadQueue* queue = PreloadQueue()) queue->CancelPictures(frames_);
  for (TPictureIO* frame : frames_) delete frame;
  frames_.clear();
}

void TCAnimation::Start(bool reverse, float size) {
  int32_t loops = data_.GetInt(AnimationNumberOfLoops);
  if (loops < 0) {
    KES_LOG(kLogWarning, "Animation \"%s\" (data id: %d) has an invalid number of loops (%d).",
            data_.GetName().c_str(), data_.GetId().GetObjectId(), loops);
    // Zero means endless, so a negative count plays without end rather than not at all.
    loops = 0;
  }
  SetInt(AnimationLoops, loops, kSetSilent);
  // The two settings cancel out: replay 1 started with reverse gives the normal direction, and
  // either one alone gives the opposite direction.
  SetBool(PlayOppositeDirection, reverse != (data_.GetInt(AnimationReplay) == 1), kSetSilent);
  SetPoint(AnimationCurrentPosition, data_.GetPoint(AnimationPosition), kSetSilent);
  SetFloat(AnimationSize, size, kSetSilent);
  // With -1 the next StepFrames goes to ResetToFirstFrame at once instead of waiting for a frame
  // pause.
  SetInt(AnimationCurrentSpriteIndex, -1, kSetSilent);
  picture_ = nullptr;
  stopped_ = false;
  SetBool(AnimationActive, true, kSetSilent);
  if (IsLoopRandom()) {
    // A wait of 5000 to 19999 ms: a draw of 20000 leaves 5000 after the remainder and gives 10000
    // ms.
    SetInt(AnimationWaitingTime, NextRandom15() % 15000 + 5000, kSetSilent);
    SetBool(AnimationWaiting, true, kSetSilent);
  } else {
    SetBool(AnimationWaiting, false, kSetSilent);
  }
  SetInt(FrameCount, 0, kSetSilent);
  // The range is counted from 1 and includes both ends; with no frames it becomes 1 to 0, which
  // GetRange turns into 0 to 0.
  SetInt(AnimationFirstFrame, 1, kSetSilent);
  SetInt(AnimationLastFrame, static_cast<int32_t>(frames_.size()), kSetSilent);
  // A model that already plays its own animation keeps its clock, so a new start does not make the
  // pose jump back.
  if (model_ && model_->PlaysOwnAnimation()) return;
  elapsed_ = 0;
  if (model_) model_->SelectOwnAnimation();
}

// Asked by StepFrames before it leaves a frame. The texture may go only in the last loop, when the
// frame will not come round again; random order can return to a frame within a loop and so keeps
// its textures.
bool TCAnimation::ReleasesShownFrames() const {
  return picture_ && GetInt(AnimationLoops) == 1 && GetCurrentSpriteIndex() != -1 &&
         data_.GetInt(AnimationReplay) != 2;
}

int32_t TCAnimation::GetLoopsLeft() const { return GetInt(AnimationLoops); }

// Both limits count from 1. A first frame beyond the last is pulled down to it, so fields of 5 and
// 3 give the range 3 to 3.
void TCAnimation::GetRange(int32_t& first, int32_t& last) const {
  last = GetInt(AnimationLastFrame);
  first = std::min(GetInt(AnimationFirstFrame), last);
}

// Tells whether the index has stepped past the range. For frames 2 to 4 the valid indexes are 1 to
// 3, so 4 ends a forward loop and 0 a backward one. Random order has no such edge and counts
// advances instead: three frames end at the third advance, after the starting picture and two more
// were shown.
bool TCAnimation::LoopEnded(int32_t index) const {
  int32_t first, last;
  GetRange(first, last);
  if (IsRandomOrder()) return static_cast<int64_t>(GetInt(FrameCount)) == int64_t{last} - first + 1;
  return index >= last || int64_t{index} < int64_t{first} - 1;
}

// The index goes back to -1 so that StepFrames begins a fresh loop once the wait is over.
// StepFrames has zeroed the clock beforehand, so the wait runs from the end of the loop.
void TCAnimation::StartRandomWait() {
  SetInt(AnimationCurrentSpriteIndex, -1, kSetSilent);
  SetInt(AnimationWaitingTime, NextRandom15() % 15000 + 5000, kSetSilent);
  SetBool(AnimationWaiting, true, kSetSilent);
}

// Takes the number of loops still to play, including the one just ended. A count of 3 goes to 2,
// then 1, then inactive, which makes three passes; 0 is left as it is and repeats without end.
void TCAnimation::EndOfLoop(int32_t loops) {
  if (loops == 1) {
    SetBool(AnimationActive, false, kSetSilent);
    return;
  }
  if (loops > 1) SetInt(AnimationLoops, loops - 1, kSetSilent);
  if (IsLoopRandom())
    StartRandomWait();
  else
    ResetToFirstFrame();
}

// Begins a loop: sets the index to the starting frame and reports it. Models and skeletons have no
// sprite to choose, so for them only the report is made.
void TCAnimation::ResetToFirstFrame() {
  if (!IsPictureAnimation()) {
    OnFrameChanged();
    return;
  }
  int32_t first, last;
  GetRange(first, last);
  int64_t index = int64_t{first} - 1;
  if (IsRandomOrder()) {
    if (frames_.empty()) {
      index = -1;
    } else {
      if (last != first) index += NextRandom15() % (int64_t{last} - first);
      // LoopEnded compares this count with the range size, so it has to restart with the loop.
      SetInt(FrameCount, 0, kSetSilent);
    }
  } else if (GetBool(PlayOppositeDirection)) {
    // The last frame counts from 1 and the index from 0: a range ending at 8 starts backwards at
    // index 7.
    index = int64_t{last} - 1;
  }
  // An empty range works out at -1 or lower, and -1 is the one value the other methods read as no
  // frame.
  if (index < 0) index = -1;
  SetInt(AnimationCurrentSpriteIndex, static_cast<int32_t>(index), kSetSilent);
  OnFrameChanged();
}

// Moves one frame on without regard to the range: in sequential order the index may land one past
// either end, and StepFrames relies on LoopEnded to notice that.
void TCAnimation::AdvanceFrame() {
  int32_t first, last;
  GetRange(first, last);
  const int64_t current = GetCurrentSpriteIndex();
  int64_t index;
  if (IsRandomOrder()) {
    const int64_t count = int64_t{last} - first + 1;
    // A single frame must not reach the loop below, which would draw the same index forever.
    if (count <= 1) {
      index = int64_t{first} - 1;
    } else {
      // Draws again until the frame differs from the current one, so no picture follows itself.
      // Frames 2 to 4 give a count of 3 and indexes 1 to 3.
      do {
        index = int64_t{first} - 1 + NextRandom15() % count;
      } while (index == current);
    }
    SetInt(FrameCount, GetInt(FrameCount) + 1, kSetSilent);
  } else {
    index = GetBool(PlayOppositeDirection) ? current - 1 : current + 1;
  }
  SetInt(AnimationCurrentSpriteIndex, static_cast<int32_t>(std::clamp<int64_t>(index, INT32_MIN, INT32_MAX)),
         kSetSilent);
  OnFrameChanged();
}

// Moves the animation by at most one frame per call; the time itself comes in through AddElapsed
// or SetElapsedSeconds. The clock restarts at 0 after a move, so with a pause of 100 ms an elapsed
// time of 250 shows one new frame and the remaining 150 ms are dropped.
void TCAnimation::StepFrames(bool force) {
  if (IsInactive()) return;
  if (IsLoopRandom() && MayWaitBeforeLoop() && IsWaiting()) {
    if (elapsed_ < GetInt(AnimationWaitingTime)) {
      // Without a current picture a picture animation draws nothing during the wait.
      picture_ = nullptr;
      return;
    }
    SetBool(AnimationWaiting, false, kSetSilent);
    elapsed_ = 0;
  }
  if (!IsPictureAnimation()) {
    const int32_t loops = GetLoopsLeft();
    const bool ended =
        model_ ? elapsed_ > model_->GetDurationMs(data_.GetInt(AnimationModelAnimSpeed))
               : ToSkeletonTime(elapsed_ / 1000.0, SkeletonPauses()) > GetSkeletonDuration();
    if (ended) {
      elapsed_ = 0;
      EndOfLoop(loops);
    }
    // Reached on each step of a running model or skeleton, not just on a change, so the override
    // has to find out for itself whether a model's frame moved.
    OnFrameChanged();
    return;
  }
  const int32_t index = GetCurrentSpriteIndex();
  int32_t first, last;
  GetRange(first, last);
  const int32_t pause = GetFramePause();
  // True when the limits were narrowed during play: index 5 with a range of 1 to 4 lies beyond 3,
  // so the step happens at once and does not wait for the pause.
  const bool outside = int64_t{index} < int64_t{first} - 1 || index > int64_t{last} - 1;
  // A negative pause holds the frame until the step is forced or the frame falls outside the
  // range.
  if (!(index == -1 || (pause >= 0 && elapsed_ >= pause) || force || outside)) return;
  const int32_t loops = GetLoopsLeft();
  // Has to come before the index moves, while picture_ is still the frame being left.
  if (ReleasesShownFrames() && picture_) picture_->ReleaseTexture();
  elapsed_ = 0;
  if (index == -1)
    ResetToFirstFrame();
  else
    AdvanceFrame();
  if (frames_.empty()) {
    // Nothing to show: the loop is over at once and never starts again.
    SetBool(AnimationActive, false, kSetSilent);
  } else if (LoopEnded(GetCurrentSpriteIndex())) {
    EndOfLoop(loops);
  }
  // Looked up last because EndOfLoop may have stopped the animation, begun a wait with index -1 or
  // gone back to the starting frame.
  picture_ = IsActive() && HasValidSpriteIndex() ? frames_[static_cast<size_t>(GetCurrentSpriteIndex())] : nullptr;
}

// In sequential order, stores the neighbour before the wanted frame and lets the forced step move
// onto it: forwards, index 4 stores 3, and in the opposite direction 5. Index 0 forwards stores
// -1, which StepFrames takes as the start of a loop. An index out of range stores nothing but
// still steps.
void TCAnimation::SetFrame(int32_t index) {
  if (index >= 0 && index < GetFrameCount() && model_)
    SetModelFrame(index);
  else if (index >= 0 && index < GetFrameCount())
    SetInt(AnimationCurrentSpriteIndex, GetBool(PlayOppositeDirection) ? index + 1 : index - 1,
           kSetNotifyIfChanged);
  StepFrames(true);
}

int32_t TCAnimation::GetFrameCount() const {
  if (skeleton_) {
    const double frames = static_cast<double>(skeleton_->GetDuration(skeletonHandle_)) * 30.0;
    return std::isfinite(frames) ? static_cast<int32_t>(std::clamp(frames, 0.0, 2147483647.0)) : 0;
  }
  if (model_) return model_->GetFrameCount();
  return static_cast<int32_t>(frames_.size());
}

int32_t TCAnimation::GetCurrentFrameIndex() const { return model_ ? modelFrame_ : GetCurrentSpriteIndex(); }

// An index out of range falls back to frame 0, not to the nearest valid one.
void TCAnimation::SetModelFrame(int32_t index) {
  modelFrame_ = index < 0 || !model_ || index >= model_->GetFrameCount() ? 0 : index;
}

std::vector<int32_t> TCAnimation::SkeletonPauses() const {
  TIntList pauses;
  data_.GetInts(AnimationPauses, pauses);
  return std::vector<int32_t>(pauses.begin(), pauses.end());
}

// The length includes the configured pauses, so it is play time and not the skeleton's own track
// time.
double TCAnimation::GetSkeletonDuration() const {
  if (!skeleton_) return 0.0;
  return LengthenSkeletonDuration(skeleton_->GetDuration(skeletonHandle_), SkeletonPauses());
}

int32_t TCAnimation::GetCurrentSpriteIndex() const { return GetInt(AnimationCurrentSpriteIndex); }

// Guards the direct indexing of frames_ in this class and in RestoreState; false for -1 and for an
// index that has run past the list.
bool TCAnimation::HasValidSpriteIndex() const {
  if (!IsPictureAnimation()) return false;
  const int32_t index = GetCurrentSpriteIndex();
  return index >= 0 && static_cast<size_t>(index) < frames_.size();
}

// A frame's own pause counts only if individual pauses are switched on, and -1 there means to use
// the common one. An own pause of 0 is a real value and lets the next step move on.
int32_t TCAnimation::GetFramePause() const {
  if (data_.GetBool(AnimationUseIndividualPause) && HasValidSpriteIndex()) {
    const int32_t own = frames_[static_cast<size_t>(GetCurrentSpriteIndex())]->GetPause();
    if (own != -1) return own;
  }
  return data_.GetInt(AnimationPause);
}

float TCAnimation::GetPauseProgress() const {
  const int32_t pause = GetFramePause();
  // A negative pause freezes the frame: no progress either.
  if (pause <= 0) return 0.0f;
  // 50 ms into a pause of 200 gives 0.25; a late step cannot push the result above 1.
  return std::min(1.0f, static_cast<float>(elapsed_) / static_cast<float>(pause));
}

// Adds in 64 bits and clamps, since a signed overflow would be undefined.
void TCAnimation::AddElapsed(int32_t ms) {
  elapsed_ = static_cast<int32_t>(std::clamp<int64_t>(int64_t{elapsed_} + ms, INT32_MIN, INT32_MAX));
}

// Replaces the clock rather than adding to it: 1.5 seconds become 1500 ms, and infinity or NaN
// becomes 0.
void TCAnimation::SetElapsedSeconds(float seconds) {
  const double ms = static_cast<double>(seconds) * 1000.0;
  elapsed_ = std::isfinite(ms) ? static_cast<int32_t>(std::clamp(ms, -2147483648.0, 2147483647.0)) : 0;
}

bool TCAnimation::IsEndless() const { return GetInt(AnimationLoops) == 0; }
bool TCAnimation::IsInactive() const { return !GetBool(AnimationActive); }
bool TCAnimation::IsPreloaded() const { return GetBool(AnimationPreloaded); }
bool TCAnimation::IsWaiting() const { return GetBool(AnimationWaiting); }
bool TCAnimation::IsRandomOrder() const { return data_.GetInt(AnimationReplay) == 2; }
bool TCAnimation::IsLoopRandom() const { return data_.GetBool(AnimationLoopRandom); }
bool TCAnimation::IsMoving() const { return data_.GetBool(AnimationMove); }
void TCAnimation::SetStartedByUser(bool on) { SetBool(AnimationStartedByUser, on, kSetSilent); }

// A size of exactly -1 leaves the size unchanged; SetPosition uses this to move without scaling.
void TCAnimation::SetPositionAndSize(const TPoint& position, float size) {
  SetPoint(AnimationCurrentPosition, position, kSetSilent);
  if (size != -1.0f) SetFloat(AnimationSize, size, kSetSilent);
}

// Gives the picture's corner after centring, scaling and moving. With centre (50, 80), sprite
// position (10, 20), size 50 and current position (300, 400), the offset (-40, -60) shrinks to
// (-20, -30) and the result is (280, 370). Mirrored with a width of 60, x starts from 50 - 10 - 60
// = -20 and ends at 290.
TPoint TCAnimation::GetFramePosition() const {
  if (!picture_) return TPoint(0, 0);
  picture_->WaitForTexture(0);
  const TPoint& centre = data_.GetPoint(AnimationCenter);
  const TPoint& sprite = picture_->GetPosition();
  int64_t x, y;
  if (picture_->IsMirrored()) {
    x = int64_t{centre.x} - sprite.x - picture_->GetWidth();
    y = int64_t{sprite.y} - centre.y;
  } else {
    // A model brings its own centre, which takes the place of the configured one.
    const TPoint own = model_ ? model_->GetCentre() : centre;
    x = int64_t{sprite.x} - own.x;
    y = int64_t{sprite.y} - own.y;
  }
  const float size = GetFloat(AnimationSize);
  if (size != 100.0f) {
    x = std::llround(static_cast<double>(x) * size / 100.0);
    y = std::llround(static_cast<double>(y) * size / 100.0);
  }
  const TPoint& at = GetPoint(AnimationCurrentPosition);
  x += at.x;
  y += at.y;
  return TPoint(static_cast<int32_t>(std::clamp<int64_t>(x, INT32_MIN, INT32_MAX)),
                static_cast<int32_t>(std::clamp<int64_t>(y, INT32_MIN, INT32_MAX)));
}

void TCAnimation::Draw(const TPictureDrawParams& params) {
  if (skeleton_) {
    TMatrix3 identity;
    SetIdentity(identity);
    DrawSkeleton(params.transform ? *params.transform : identity, params.tint, params.alpha);
    return;
  }
  if (model_) {
    // The direction is the one last passed to the matrix overload of Draw.
    model_->ApplyViewAngle(direction_);
    const int32_t speed = data_.GetInt(AnimationModelAnimSpeed);
    const int32_t duration = model_->GetDurationMs(speed);
    int32_t time = elapsed_;
    // Replay 1 runs the clip from its end: with a duration of 1000 and 2300 ms elapsed the pose is
    // taken at 700. The duration test also keeps the remainder from dividing by zero.
    if (data_.GetInt(AnimationReplay) == 1 && duration > 0) time = duration - elapsed_ % duration;
    SetModelFrame(model_->Pose(time, speed));
    // Asked again each time: a model removed meanwhile has no picture to show.
    modelPicture_ = model_->GetPicture();
    picture_ = modelPicture_;
  }
  if (!picture_) return;
  const int32_t index = GetCurrentSpriteIndex();
  if (index >= 0) {
    const size_t next = static_cast<size_t>(index) + 1;
    // Once the next frame has left the idle state, it gets priority 0 and the one after it 1. At
    // index 4 these are frames 5 and 6; the checks cover the end of the list.
    if (next < frames_.size() && frames_[next]->GetLoadState() != TLoadState::Idle) {
      frames_[next]->SetPriority(0);
      if (next + 1 < frames_.size()) frames_[next + 1]->SetPriority(1);
    }
  }
  // GetFramePosition starts from the picture's own position, so that has to be put back after
  // drawing, or the offsets would add up from one draw to the next.
  const TPoint saved = picture_->GetPosition();
  picture_->SetPosition(GetFramePosition());
  TPictureDrawParams own = params;
  own.scale = GetFloat(AnimationSize) / 100.0f;
  picture_->Draw(own);
  picture_->SetPosition(saved);
}

void TCAnimation::WaitForCurrentFrame() {
  if (picture_) picture_->WaitForTexture(0);
}

void TCAnimation::WaitForFrames() {
  for (TPictureIO* frame : frames_) frame->WaitForTexture(0);
}

void TCAnimation::ReleaseFrames() {
  for (TPictureIO* frame : frames_) frame->ReleaseTexture();
}

void TCAnimation::QueueFramesForPreload(bool keep) {
  TPreloadQueue* queue = PreloadQueue();
  for (size_t i = 0; i < frames_.size(); ++i) {
    // Frames to be kept share priority 999; the others are ranked by their place in the list. The
    // priority is set before the frame is queued, and also when there is no queue.
    frames_[i]->SetPriority(keep ? 999 : static_cast<int32_t>(i));
    if (queue) queue->Enqueue(frames_[i]);
  }
}

int64_t TCAnimation::GetTextureMemorySize() const {
  int64_t sum = 0;
  for (const TPictureIO* frame : frames_) sum += frame->GetTextureMemorySize();
  return sum;
}

// Remembers the direction for the model's view angle, then draws through the common path. The
// parameters point at the caller's matrix, so they must not outlive this call.
void TCAnimation::Draw(const TMatrix3& matrix, float alpha, int32_t tint, int32_t direction, TShader* shader) {
  direction_ = direction;
  TPictureDrawParams params;
  params.transform = &matrix;
  params.alpha = alpha;
  params.tint = tint;
  params.shader = shader;
  Draw(params);
}

void TCAnimation::SetPosition(const TPoint& position) { SetPositionAndSize(position, -1.0f); }

// The position is already scaled, but the size is the picture's own, unscaled. Without a current
// picture both outputs stay untouched.
bool TCAnimation::GetCurrentPicture(TPoint& position, TPoint& size) const {
  if (!picture_) return false;
  position = GetFramePosition();
  size = TPoint(picture_->GetWidth(), picture_->GetHeight());
  return true;
}

int32_t TCAnimation::GetSizePercent() const {
  const float size = GetFloat(AnimationSize);
  return std::isfinite(size) ? static_cast<int32_t>(std::clamp(std::lround(size), -2147483647L, 2147483647L)) : 100;
}

bool TCAnimation::GetModelScreenRect(const TRect& frame, TRect& out) const {
  return model_ && model_->GetScreenRect(frame, out);
}

bool TCAnimation::GetSkeletonBounds(TRect& out) const {
  return skeleton_ && skeleton_->GetBounds(skeletonHandle_, out);
}

// Needs a skeleton; Draw checks for one before calling. Sets the track time, mixes in the overlays
// and then draws with the placement worked out here.
void TCAnimation::DrawSkeleton(const TMatrix3& matrix, int32_t colour, float alpha) {
  const int32_t replay = data_.GetInt(AnimationReplay);
  const bool opposite = GetBool(PlayOppositeDirection);
  const bool backwards = (replay == 1 && !opposite) || (replay == 0 && opposite);
  const std::vector<int32_t> pauses = SkeletonPauses();
  double play = elapsed_ / 1000.0;
  // Counted back from the length with pauses, and turned into track time only afterwards: 1 second
  // into a length of 4 plays at 3.
  if (backwards) play = GetSkeletonDuration() - play;
  skeleton_->SetTrackTime(skeletonHandle_, static_cast<float>(ToSkeletonTime(play, pauses)));
  // Overlays pose only what they key, on top of this pose, on this
  // animation's clock.
  if (mixed_) {
    for (TCAnimation* overlay : *mixed_) {
      // The animation itself may be in the list and must not be mixed onto its own pose.
      if (!overlay || overlay == this || !overlay->skeleton_) continue;
      overlay->skeleton_->MixAnimation(
          overlay->skeletonHandle_, static_cast<float>(ToSkeletonTime(elapsed_ / 1000.0, overlay->SkeletonPauses())));
    }
  }
  const float scale = GetFloat(AnimationSize) / 100.0f;
  const TPoint& at = GetPoint(AnimationCurrentPosition);
  const TPoint& centre = data_.GetPoint(AnimationCenter);
  // The entity's own offset is in the matrix already.
  const TVector3 offset = TMatrix3::Transform(matrix, TVector3(0.0f, 0.0f, 1.0f));
  // With position 300, centre 50, scale 0.5 and a matrix offset of 100, x becomes 300 - 25 - 100 =
  // 175. The matrix set below brings the 100 back.
  const float x = static_cast<float>(at.x) - static_cast<float>(centre.x) * scale - offset.x;
  const float y = static_cast<float>(at.y) - static_cast<float>(centre.y) * scale - offset.y;
  // Any mirror link flips the skeleton through a negative horizontal scale.
  const float scaleX = data_.GetLink(AnimationMirror).IsEmpty() ? scale : -scale;
  skeleton_->SetTransform(matrix);
  skeleton_->Draw(x, y, scaleX, scale, colour == -1 ? 0xFFFFFF : colour & 0xFFFFFF, alpha);
}

// ---- TGAnimation ----------------------------------------------------------------

TGAnimation::TGAnimation(const TKesObjRef& active, const TKesObjRef& data) : TCAnimation(active, data) {
  data_.GetLinks(AnimationPropertyFrames, propertyFrames_, false);
  owningObject_ = data_.GetParent();
  // An outfit belongs to something else, so the owner is taken one level further up; the scene
  // check needs that object.
  if (TableOf(owningObject_) == table::Outfits) owningObject_ = owningObject_.GetParent();
  // Read now, once the instance is held: a read that fails leaves the
  // instance drawing nothing instead of freeing it under this animation.
  if (model_) model_->Load();
}

// The stop event is sent while this part of the object still exists and before the base class
// releases its data. The frames are gone by then, so a handler that asks for the current picture
// gets none.
TGAnimation::~TGAnimation() {
  DeleteFrames();
  NotifyOwnersStopped();
  owningObject_.Release();
  propertyFrames_.Clear();
}

void TGAnimation::Start(bool reverse, float size) {
  TRunningAnimationsGuard guard;
  TCAnimation::Start(reverse, size);
  // Runs after the base class has set the play state, also when the base returned early for a
  // model that plays its own animation.
  CallAnimationStartedHandler(*this);
}

// Replaces the base rule: preloaded animations and those with random loops keep their textures. It
// does not test picture_, so StepFrames has to.
bool TGAnimation::ReleasesShownFrames() const {
  return !IsPreloaded() && GetInt(AnimationLoops) == 1 && GetCurrentSpriteIndex() != -1 && !IsLoopRandom();
}

// Only a character in another scene, or an object placed directly in one, gives false. Other
// owners, and a missing database, count as present.
bool TGAnimation::OwnerIsOnCurrentScene() const {
  TKestralune* db = GetOwner();
  if (!db) return true;
  const TKesObjRef scene = db->GetGameObject().GetLink(GameCurrentScene);
  const int32_t ownerTable = TableOf(owningObject_);
  if (ownerTable == table::Characters) return owningObject_.GetLink(CharacterScene).Equals(scene);
  if (ownerTable == table::Objects) {
    const TKesObjRef parent = owningObject_.GetParent();
    if (TableOf(parent) == table::Scenes) return parent.Equals(scene);
  }
  return true;
}

// Finds the frame now showing and runs the property frames set for it, so a frame may carry
// several. Models fire only when their frame has changed, and a picture animation without a frame
// does nothing.
void TGAnimation::OnFrameChanged() {
  int32_t index = GetCurrentSpriteIndex();
  bool fires = true;
  if (GetModel()) {
    index = GetModel()->GetCurrentFrame();
    fires = index != GetModel()->GetPreviousFrame();
  } else if (GetSkeleton()) {
    // Matches the 30 frames a second of GetFrameCount: a track time of 1.5 seconds is frame 45.
    const double frame = static_cast<double>(GetSkeleton()->GetTrackTime(GetSkeletonHandle())) * 30.0;
    index = std::isfinite(frame) ? static_cast<int32_t>(std::clamp(frame, -1.0, 2147483647.0)) : -1;
  } else if (index == -1) {
    return;
  }
  if (!fires) return;
  TRunningAnimationsGuard guard;
  // A copy: an action started here may change the data object's lists.
  const TKesObjRefList frames = propertyFrames_;
  for (const TKesObjRef& frame : frames) {
    if (frame.GetInt(AnimationFrameIndex) != index) continue;
    const TString sound = frame.GetPath(AnimationFrameSound);
    // The scene check silences the sound only; the action below is started wherever the owner is.
    if (!sound.empty() && OwnerIsOnCurrentScene())
      PlayRuntimeSound(sound, TKesObjRef(), frame.GetInt(AnimationFrameSoundVolume),
                       frame.GetInt(AnimationFrameSoundBalance), false, 1, 0);
    TKesObjRef action = frame.GetLink(AnimationFrameAction);
    if (!action.IsEmpty()) {
      // Shown counting from 1, so index 4 reads as Frame #5. The 64-bit sum covers the largest
      // index the clamp above allows.
      const std::string name = std::string(GetName().c_str()) + ": Frame #" + std::to_string(int64_t{index} + 1);
      action.SetName(TString::ConstructFromUtf8(name));
      GetSceneRuntimeServices().AddAction(action);
    }
  }
}

bool TGAnimation::HasOwner(TEntity entity) const {
  return std::any_of(owners_.begin(), owners_.end(), [&](const TAnimationOwner& o) { return o.entity == entity; });
}

// The generation is stored with the entity so that a later event can tell it from another one that
// reuses the id. Duplicates are not filtered, and RemoveOwner takes out one entry per call.
void TGAnimation::AddOwner(TEntity entity) { owners_.push_back({entity, GetEntityWorld().GetGeneration(entity)}); }

void TGAnimation::RemoveOwner(TEntity entity) {
  const auto found =
      std::find_if(owners_.begin(), owners_.end(), [&](const TAnimationOwner& o) { return o.entity == entity; });
  if (found != owners_.end()) owners_.erase(found);
}

void TGAnimation::FireEvent(TEntity entity, uint32_t generation, int32_t eventTypeId) {
  TEntityWorld& world = GetEntityWorld();
  // An entity that has been replaced since it was added gets no event.
  if (!world.IsSame(entity, generation)) return;
  world.Dispatch(entity, eventTypeId, static_cast<TDrawableAnimation*>(this));
}

void TGAnimation::NotifyOwnerStarted(TEntity entity) {
  for (const TAnimationOwner& owner : owners_)
    if (owner.entity == entity) {
      // Returning straight after the event means a handler may change the owner list without
      // upsetting the loop.
      FireEvent(owner.entity, owner.generation, EventTypeId<TAnimationStartedEvent>());
      return;
    }
}

// The list is emptied before the events go out, so handlers can add or remove owners during the
// loop, and a second call does not notify the same owners again.
void TGAnimation::NotifyOwnersStopped() {
  std::vector<TAnimationOwner> owners;
  owners.swap(owners_);
  for (const TAnimationOwner& owner : owners)
    FireEvent(owner.entity, owner.generation, EventTypeId<TAnimationStoppedEvent>());
}

// Rebuilds the play state from the stored fields and holds them to what the animation has now: a
// stored last frame of 12 with 8 frames left becomes 8.
void TGAnimation::RestoreState() {
  elapsed_ = std::max(0, GetInt(AnimationCalledTime));
  const int32_t count = GetFrameCount();
  if (count > 0) {
    for (int32_t field : {int32_t{AnimationFirstFrame}, int32_t{AnimationLastFrame}}) {
      const int32_t value = GetInt(field);
      const int32_t held = std::clamp(value, 1, count);
      if (held != value) SetInt(field, held, kSetSilent);
    }
  } else {
    // The same empty range that Start sets when there are no frames.
    SetInt(AnimationFirstFrame, 1, kSetSilent);
    SetInt(AnimationLastFrame, 0, kSetSilent);
  }
  if (GetInt(AnimationLoops) < 0) SetInt(AnimationLoops, 0, kSetSilent);
  int32_t index = GetCurrentSpriteIndex();
  if (index == -1) {
    index = 0;
    SetInt(AnimationCurrentSpriteIndex, 0, kSetNotifyIfChanged);
  }
  if (HasValidSpriteIndex()) {
    picture_ = frames_[static_cast<size_t>(index)];
  } else {
    picture_ = nullptr;
    // Also reached by models and skeletons, which have no valid sprite index. For pictures, -1
    // makes the next step begin at the starting frame.
    SetInt(AnimationCurrentSpriteIndex, -1, kSetNotifyIfChanged);
  }
  if (TableOf(owningObject_) == table::Cursors) SetBool(AnimationActive, false, kSetSilent);
  stopped_ = false;
}

// ---- THAnimation ----------------------------------------------------------------

THAnimation::THAnimation(const TKesObjRef& active, const TKesObjRef& data) : TGAnimation(active, data) {
  // The object listens to its own fields, so setting them from elsewhere can control playback.
  AddListener(this);
}

// Stops listening first, so that changes made while the base classes are destroyed do not reach a
// part that is already gone.
THAnimation::~THAnimation() { RemoveListener(this); }

// Switching the animation on starts it; changing a limit corrects the value and steps at once.
// Values corrected here are written with kSetSilent so that the handler does not call itself.
void THAnimation::OnFieldChanged(int32_t fieldId, TKestraluneObject*) {
  if (fieldId == AnimationActive) {
    // Switching off needs no work here, since StepFrames returns for an inactive animation.
    if (!GetBool(AnimationActive)) return;
    TRunningAnimationsGuard guard;
    if (IsTraceOn(kTraceAnimations, kLogInfo))
      KES_LOG(kLogInfo, "Activating preloaded animation: \"%s\" (Id: %d)", data_.GetName().c_str(),
              GetId().GetObjectId());
    Start(false, 100.0f);
    // Start leaves the index at -1, so this step picks the first picture without delay unless a
    // random wait comes first.
    StepFrames(false);
  } else if (fieldId == AnimationFirstFrame || fieldId == AnimationLastFrame) {
    TRunningAnimationsGuard guard;
    const int32_t count = GetFrameCount();
    // An empty range has nothing to hold the value to.
    if (count > 0) {
      const int32_t value = GetInt(fieldId);
      // Each limit is held to the frame count by itself; a first frame above the last is left for
      // GetRange to settle.
      const int32_t held = std::clamp(value, 1, count);
      if (held != value) SetInt(fieldId, held, kSetSilent);
    }
    StepFrames(false);
  }
}
