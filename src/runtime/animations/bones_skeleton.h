#pragma once
// The skeleton cache's players as the animations see them: one seam per
// running animation over a shared player, holding that animation's handle.
#include "objectmodel/object_ref.h"
#include "runtime/effects_hooks.h"

// An object's ObjectModel file or an outfit's OutfitModelFiles (by the
// outfit's id) from the cache; null when it gives none.
TAnimationSkeleton* LoadBonesSkeleton(const TKesObjRef& owner);
void ReleaseBonesSkeleton(TAnimationSkeleton* skeleton);
// Fills the skeleton entries of the effects hooks with the two above.
void InstallBonesSkeletons();
