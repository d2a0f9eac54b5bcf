#pragma once
// The dialog action a choice builds: the chosen line, the owner's answer,
// the part's actions and the way on (the next dialog, the same one or the
// parent), run as the game object's one dialog action.
#include "objectmodel/object_ref.h"

class TGAction;

// A dialog with at least one part still offered.
bool DialogHasAvailablePart(const TKesObjRef& dialog);

// Rebuilds the game's dialog action for `part`, the chosen part of
// `dialog`, and starts it. `speaker` says the chosen line, `owner` (the
// character the dialog belongs to) the answer; either may be empty. A run
// of the previous dialog action is stopped first, so the new choice gets a
// run of its own. Null when nothing could be built.
TGAction* StartDialogChoice(const TKesObjRef& dialog, const TKesObjRef& part, const TKesObjRef& speaker,
                            const TKesObjRef& owner);
