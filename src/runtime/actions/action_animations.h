#pragma once
// The animation helpers that action parts and scripts share: starting an
// animation from its data object, whether an animation or a character
// animation plays, and hiding one wherever it plays.
#include "objectmodel/object_ref.h"

class TCAnimation;

// The running animation, or null when the animation already runs. An
// outfit's animation plays as a character animation on the outfit's runtime
// character (null when there is none).
TCAnimation* StartAnimation(const TKesObjRef& animation, bool reverse);
bool IsAnimationOrCharacterPlaying(const TKesObjRef& handle);
void HideAnimationOrCharacterAnimation(const TKesObjRef& animation);
