#include "runtime/texts/dialog_action.h"

#include "objectmodel/database.h"
#include "runtime/actions/running_actions.h"
#include "schema/game_ids.h"
#include "schema/schema_data.h"
#include "schema/texts.h"

namespace id = schema::id;
namespace tb = schema::table;

namespace {

constexpr int32_t kDisplayTextCommand = 23;
constexpr int32_t kStartDialogCommand = 13;

TKesObjRef AppendPart(TKestralune& db, const TKesObjRef& action, int32_t command, const TKesObjRef& link) {
  TKesObjRef part = db.CreateObject(tb::ActionParts, action, id::ActionActionParts, true);
  part.SetInt(id::ActionPartCommand, command, kSetSilent);
  part.SetLink(id::ActionPartLink, link, false);
  return part;
}

// A spoken line goes first when it has a speaker, else last.
void AppendLine(TKestralune& db, const TKesObjRef& action, const TKesObjRef& text, const TKesObjRef& speaker) {
  TKesObjRef part = AppendPart(db, action, kDisplayTextCommand, text);
  if (speaker.IsNull()) return;
  part.SetLink(id::ActionPartAltLink, speaker, false);
  part.Move(TKestraluneObject::kMoveToFirst);
}

// A new dialog part has its three Texts children from the start, so a
// handle alone says nothing: a line is spoken only when it holds a string
// or a speech file in the current languages. An empty one would still show
// a text that ends at once and cut off the speaker's background text.
bool HasLine(const TKesObjRef& text) {
  if (text.IsEmpty()) return false;
  TString line, speech;
  TTextRef(text).GetTextAndSpeech(line, speech);
  return !line.empty() || !speech.empty();
}

void CopyParts(TKestralune& db, const TKesObjRef& from, const TKesObjRef& to) {
  if (from.IsNull()) return;
  TKesObjRefList parts;
  from.GetLinks(id::ActionActionParts, parts, true);
  for (const TKesObjRef& part : parts) db.CopyObject(part, to, id::ActionActionParts);
}

}  // namespace

bool DialogHasAvailablePart(const TKesObjRef& dialog) {
  TKesObjRefList parts;
  dialog.GetLinks(id::DialogDialogParts, parts, true);
  for (const TKesObjRef& part : parts)
    if (part.GetBool(id::DialogPartAvailable)) return true;
  return false;
}

TGAction* StartDialogChoice(const TKesObjRef& dialog, const TKesObjRef& part, const TKesObjRef& speaker,
                            const TKesObjRef& owner) {
  TKestralune* db = part.GetOwner();
  if (!db || part.IsNull()) return nullptr;
  if (part.GetBool(id::DialogPartRemove)) TKesObjRef(part).SetBool(id::DialogPartAvailable, false, kSetSilent);

  TKesObjRef game = db->GetGameObject();
  TKesObjRef action = game.GetLink(id::GameDialogAction);
  if (action.IsNull()) {
    action = db->CreateObject(tb::Actions, game, id::GameDialogAction, true);
  } else {
    // Rewriting the parts under a running choice would lose this one, and
    // parts left behind would pile up in every savegame.
    if (FindRunningAction(action)) StopAction(action, true);
    TKesObjRefList old;
    action.GetLinks(id::ActionActionParts, old, true);
    for (TKesObjRef& p : old) p.DeleteObject();
  }
  if (action.IsNull()) return nullptr;
  CopyParts(*db, part.GetLink(id::DialogPartAction), action);
  CopyParts(*db, part.GetLink(id::DialogPartLinkedAction), action);

  TKesObjRefList parts;
  action.GetLinks(id::ActionActionParts, parts, true);
  const bool endsWithThisPart = !parts.empty() && parts[parts.size() - 1].GetLink(id::ActionPartLink).Equals(part);
  if (!endsWithThisPart) {
    const TKesObjRef answer = part.GetLink(id::DialogPartAnswerText);
    if (HasLine(answer)) AppendLine(*db, action, answer, owner);
    const TKesObjRef line =
        part.GetLink(part.GetBool(id::DialogPartUseAltText) ? id::DialogPartAltText : id::DialogPartText);
    if (HasLine(line)) AppendLine(*db, action, line, speaker);

    const TKesObjRef next = part.GetLink(id::DialogPartNextDialog);
    if (!next.IsEmpty() && DialogHasAvailablePart(next)) {
      AppendPart(*db, action, kStartDialogCommand, next).Move(TKestraluneObject::kMoveToLast);
    } else {
      const int32_t way = part.GetInt(id::DialogPartReturn);
      bool back = way == 1;
      if (way == 0) {
        if (DialogHasAvailablePart(dialog))
          AppendPart(*db, action, kStartDialogCommand, dialog);
        else
          back = true;
      }
      if (back) {
        const TKesObjRef parent = dialog.GetParent().GetParent();
        if (!parent.IsNull() && parent.GetId().GetTableIndex() == tb::Dialogs && DialogHasAvailablePart(parent))
          AppendPart(*db, action, kStartDialogCommand, parent);
      }
    }
  }
  return AddAction(action);
}
