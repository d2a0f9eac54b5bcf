#pragma once
// The animation helpers that action parts and scripts share: starting an
// animation from its data object, whether an animation or a character
// animation plays, and hiding one wherever it plays.
#include "objectmodel/object_ref.h"

class TCAnimation;

// The running animation, or null: when the animation already runs, and for
// an outfit's animation until runtime characters exist (an error line).
// Characters answer no character animation until then.
TCAnimation* StartAnimation(const TKesObjRef& animation, bool reverse);
bool IsAnimationOrCharacterPlaying(const TKesObjRef& handle);
void HideAnimationOrCharacterAnimation(const TKesObjRef& animation);
