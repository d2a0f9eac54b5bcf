#pragma once
// The program-wide list of running animations: every animation that plays or
// is preloaded, whoever shows it (objects, items, buttons, the cursor,
// characters, action parts, scripts). The list owns its animations.
//
// Handlers and actions started from here may start, hide or stop animations
// at any time. Entries are therefore known by pointer after every call out,
// and an entry asked to go while the list is being walked (an update, a
// handler) is only marked; the removal pass deletes it, once.
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/text/tstring.h"
#include "foundation/values/geometry.h"
#include "objectmodel/object_ref.h"
#include "runtime/animations/animation.h"
#include "scene/entities/entity_world.h"

class TKestralune;

// Held by every operation that calls out (handlers, owner events, actions):
// while one is alive, removals are only marked, and the outermost one to end
// deletes the marked entries.
class TRunningAnimationsGuard {
 public:
  TRunningAnimationsGuard();
  ~TRunningAnimationsGuard();
  TRunningAnimationsGuard(const TRunningAnimationsGuard&) = delete;
  TRunningAnimationsGuard& operator=(const TRunningAnimationsGuard&) = delete;
};

// Owner -1 (kNoEntity) adds none; start frame -1 starts at the first frame.
TGAnimation* AddAnimation(const TKesObjRef& data, TEntity owner, bool reverse, float size, int32_t startFrame);
// The scripts' direct start: always a new instance.
TGAnimation* StartAnimationInstance(const TKesObjRef& data, bool reverse, float size);
void PreloadAnimation(const TKesObjRef& data);
void UnloadAnimation(const TKesObjRef& data);
void HideAnimation(const TKesObjRef& data);
// `position` names the entry of `data` in the list as it is now.
void StopRunningAnimation(int32_t position, const TKesObjRef& data);
void ReleaseAnimationOwner(TGAnimation* animation, TEntity owner);
// The entity passes' form; an animation that is not a running one is logged.
void ReleaseAnimationOwner(TDrawableAnimation* animation, TEntity owner);
void UpdateAnimations(int32_t ms);

bool IsAnimationRunning(const TKesObjRef& data);
TGAnimation* FindRunningAnimation(const TKesObjRef& data);
TGAnimation* FindRunningAnimationByActiveObject(const TKesObjRef& active);
// By the data object's packed identity (TKestraluneObject::PackIdentity).
TKesObjRef FindActiveAnimationOfObject(int32_t identity);
TKesObjRef FindActiveAnimationByName(const TString& name);
// Entries marked for removal are still listed until the removal pass.
const std::vector<TGAnimation*>& GetRunningAnimations();
// Marked to be deleted by the removal pass.
bool IsAnimationBeingRemoved(const TGAnimation* animation);
int32_t GetRunningAnimationCount();
int64_t GetRunningAnimationTextureMemory();
void AttachRunningAnimations(TEntity entity);

void SetAnimationStartedHandler(const TString& name);
void SetAnimationStoppedHandler(const TString& name);
TString GetAnimationStartedHandler();
TString GetAnimationStoppedHandler();
// Calls the started handler with the active object, when one is set.
void CallAnimationStartedHandler(const TKesObjRef& active);

void DeleteAllAnimations();
void SuspendAnimationsForMenu();
void ResumeAnimationsAfterMenu();
void PrepareAnimationsForSave();
// The game state has been read into `game`.
void LoadRunningAnimations(TKestralune& game);
void CollectRunningAnimationObjects(TKesObjRefList& out);

// ---- the developer console's services (lines in UTF-8)
void PrintRunningAnimations(std::vector<std::string>& lines, bool preloadedOnly);
void DescribeRunningAnimation(int32_t position, std::vector<std::string>& lines);
void GetAnimationDebugFrame(int32_t n, const TPoint& point, int32_t colour, float alpha,
                            std::vector<std::string>& lines, bool useFirstFrame);
TKesObjRef FindLinkedObjectByName(const TKesObjRef& character, const TString& name);
TKesObjRef FindLinkedObjectByNames(const TKesObjRef& scene, const TString& objectName,
                                   const TString& animationName);
TKesObjRef FindSceneAnimationByName(const TKesObjRef& scene, const TString& name);
// "%d bytes", "%d KB" or "%d MB".
std::string FormatAnimationMemorySize(int64_t bytes);
