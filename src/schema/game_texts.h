#pragma once
// The Texts objects that actions, dialogs and the whole game use, in the
// order a player meets them.
#include <cstdint>

#include "objectmodel/object_ref.h"

class TKestralune;

// The linked texts of the action's parts, in part order.
void CollectActionTexts(TKesObjRefList& list, const TKesObjRef& action);
// The texts of the dialog's parts, the dialogs they lead to and their
// actions. Each dialog is entered once per call, so dialogs that lead back
// to each other end.
void CollectDialogTexts(TKesObjRefList& list, const TKesObjRef& dialog);
// Appends the text when one of its language entries is not empty.
void CollectTextIfFilled(TKesObjRefList& list, const TKesObjRef& text);

// Like TKestralune::GetTableObjects, except for Texts: the texts in the
// order of scenes, items, comment sets, characters, game actions, buttons,
// interfaces and animation frames (`sorted` is then ignored).
bool GetTableObjectsInGameOrder(const TKestralune& db, int32_t tableIndex, TKesObjRefList& list, bool sorted);
