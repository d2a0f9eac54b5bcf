#pragma once
// The effects' model manager behind the runtime's model seam: an outfit's
// model is registered under its file name with its texture list, and each
// animation index of it gets one shared instance.
#include <cstdint>

#include "runtime/effects_hooks.h"

class TModelInstance;

// Start-up installs these as the model entries of the effects hooks.
TAnimationModel* CreateManagedModelInstance(const TKesObjRef& outfit, int32_t animationIndex);
void ReleaseManagedModelInstance(TAnimationModel* model);
// The instance behind a seam made by CreateManagedModelInstance; null for
// any other.
TModelInstance* ManagedModelInstance(TAnimationModel* model);
