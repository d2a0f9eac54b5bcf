/*
 * Gathers text references by following links outward from the game object and from a few whole
 * tables, and appends them to a list the caller owns. GetTableObjectsInGameOrder drives the walk;
 * the smaller collectors each follow one kind of link and only append, so the order of the calls
 * is the order of the result. Actions are the common end point: objects, areas, characters,
 * buttons, frames and dialog parts all reach their texts through CollectActionTexts. Moving a call
 * therefore changes the order callers see.
 */
#include "schema/game_texts.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

#include "objectmodel/database.h"
#include "objectmodel/field_value.h"
#include "objectmodel/kes_object.h"
#include "schema/game_ids.h"
#include "schema/schema_data.h"

using namespace schema::id;

namespace {

// The empty test comes first so that an id is asked only of a set reference.
bool IsText(const TKesObjRef& o) { return !o.IsEmpty() && o.GetId().GetTableIndex() == schema::table::Texts; }

// Unlike CollectTextIfFilled, this keeps a text whose language entries are all empty.
void AppendIfSet(TKesObjRefList& list, const TKesObjRef& o) {
  if (!o.IsEmpty()) list.PushBack(o, false);
}

void ActionsOf(TKesObjRefList& list, const TKesObjRef& owner, int32_t field, bool sorted) {
  TKesObjRefList actions;
  owner.GetLinks(field, actions, sorted);
  for (const TKesObjRef& action : actions) CollectActionTexts(list, action);
}

// The name goes before the texts of the actions; scene objects and items share this order.
void ObjectOwnTexts(TKesObjRefList& list, const TKesObjRef& object) {
  CollectTextIfFilled(list, object.GetLink(ObjectName));
  ActionsOf(list, object, ObjectActions, true);
}

// Objects of a table in id order.
TKesObjRefList ById(const TKestralune& db, int32_t table) {
  TKesObjRefList list;
  db.GetTableObjects(table, list, false);
  // Sorting here makes the result independent of the order the table hands out, and the stable
  // sort keeps that order for equal object ids.
  std::stable_sort(list.begin(), list.end(), [](const TKesObjRef& a, const TKesObjRef& b) {
    return a.GetId().GetObjectId() < b.GetId().GetObjectId();
  });
  return list;
}

}  // namespace

void CollectActionTexts(TKesObjRefList& list, const TKesObjRef& action) {
  if (action.IsEmpty()) return;
  TKesObjRefList parts;
  action.GetLinks(ActionActionParts, parts, true);
  for (const TKesObjRef& part : parts) {
    const TKesObjRef linked = part.GetLink(ActionPartLink);
    // A part's link may point to an object of another table, so anything that is not a text is
    // passed over.
    if (IsText(linked)) list.PushBack(linked, false);
  }
}

// Walks depth first and holds back a part's action until the dialog it leads to is finished. For a
// part with text T, next dialog D and action A, the list receives T, then everything under D, then
// the texts of A.
void CollectDialogTexts(TKesObjRefList& list, const TKesObjRef& dialog) {
  // An explicit stack instead of recursion: a chain of next-dialog links in
  // game data can be as long as the Dialogs table, and each dialog is
  // entered once, so links leading back end the walk.
  struct Frame {
    TKesObjRefList parts;
    size_t next = 0;
    TKesObjRef actionAfter;  // the action of the part that led here
  };
  std::unordered_set<int32_t> entered;
  std::vector<Frame> stack;
  // Returns false for an empty link or a dialog already entered. The identity is recorded before
  // any part is visited, so a dialog that links to itself is not entered again.
  auto enter = [&](const TKesObjRef& d, const TKesObjRef& actionAfter) {
    if (d.IsEmpty() || !entered.insert(TKestraluneObject::PackIdentity(d.GetId())).second) return false;
    Frame frame;
    d.GetLinks(DialogDialogParts, frame.parts, true);
    frame.actionAfter = actionAfter;
    stack.push_back(std::move(frame));
    return true;
  };
  enter(dialog, TKesObjRef());
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next >= top.parts.Size()) {
      // The action is moved out first because pop_back destroys the frame that holds it.
      const TKesObjRef action = std::move(top.actionAfter);
      stack.pop_back();
      CollectActionTexts(list, action);
      continue;
    }
    // The part is copied and the index advanced before enter() can grow the vector, so this frame
    // later resumes at its next part.
    const TKesObjRef part = top.parts[top.next++];
    AppendIfSet(list, part.GetLink(DialogPartText));
    AppendIfSet(list, part.GetLink(DialogPartAltText));
    AppendIfSet(list, part.GetLink(DialogPartAnswerText));
    const TKesObjRef action = part.GetLink(DialogPartAction);
    // `top` is invalid once enter() has pushed.
    if (!enter(part.GetLink(DialogPartNextDialog), action)) CollectActionTexts(list, action);
  }
}

// The first filled entry settles it, so a text filled in several languages is appended once per
// call. A null entry array counts as no text.
void CollectTextIfFilled(TKesObjRefList& list, const TKesObjRef& text) {
  if (text.IsEmpty()) return;
  int32_t count = 0;
  const TLanguageText* entries = text.GetTextsRef(TextTextLanguages, count);
  for (int32_t i = 0; entries && i < count; ++i) {
    if (entries[i].text.Length() > 0) {
      list.PushBack(text, false);
      return;
    }
  }
}

// For Texts the return value is always true, even when nothing was found; other tables pass on the
// database's own result.
bool GetTableObjectsInGameOrder(const TKestralune& db, int32_t tableIndex, TKesObjRefList& list, bool sorted) {
  if (tableIndex != schema::table::Texts) return db.GetTableObjects(tableIndex, list, sorted);
  const TKesObjRef game = db.GetGameObject();
  TKesObjRefList scenes;
  game.GetLinks(GameSceneLinks, scenes, true);
  // In a game with this name the scene links are themselves read for texts, and the walk through
  // scenes, items and characters is skipped.
  if (game.GetName().ToWide() == TString(u"##TEXTS")) {
    for (const TKesObjRef& s : scenes) {
      if (IsText(s)) list.PushBack(s, false);
    }
    return true;
  }
  for (const TKesObjRef& scene : scenes) {
    TKesObjRefList objects;
    scene.GetLinks(SceneObjects, objects, true);
    for (const TKesObjRef& object : objects) ObjectOwnTexts(list, object);
    ActionsOf(list, scene, SceneActions, true);
    TKesObjRefList areas;
    scene.GetLinks(SceneActionAreas, areas, true);
    for (const TKesObjRef& area : areas) {
      TKesObjRefList areaActions;
      area.GetLinks(ActionAreaActions, areaActions, true);
      // An area links to intermediate objects, and each of those links to the real action, hence
      // the extra step compared with ActionsOf.
      for (const TKesObjRef& a : areaActions) CollectActionTexts(list, a.GetLink(AreaActionAction));
    }
  }
  TKesObjRefList items;
  game.GetLinks(GameItems, items, true);
  for (const TKesObjRef& item : items) ObjectOwnTexts(list, item);
  // Comment sets are read from their whole table rather than through links of the game, so id
  // order stands in for a link order. The same holds for buttons, interfaces and animation frames
  // below.
  for (const TKesObjRef& set : ById(db, schema::table::CommentSets)) {
    TKesObjRefList entries;
    set.GetLinks(CommentSetEntries, entries, true);
    for (const TKesObjRef& e : entries) AppendIfSet(list, e.GetLink(CommentSetEntryText));
  }
  TKesObjRefList characters;
  game.GetLinks(GameCharacterLinks, characters, true);
  for (const TKesObjRef& c : characters) {
    CollectTextIfFilled(list, c.GetLink(CharacterName));
    ActionsOf(list, c, CharacterActions, true);
    TKesObjRefList dialogs;
    c.GetLinks(CharacterDialogs, dialogs, true);
    for (const TKesObjRef& d : dialogs) CollectDialogTexts(list, d);
  }
  ActionsOf(list, game, GameActions, true);
  // The order of this list is the order in which the texts of these actions appear.
  for (int32_t f :
       {GameStartAction, GameRightClickAction, GameLeftDblClickAction, GameLeftHoldAction, GameLeftHoldingAction}) {
    CollectActionTexts(list, game.GetLink(f));
  }
  for (const TKesObjRef& b : ById(db, schema::table::Buttons)) {
    CollectTextIfFilled(list, b.GetLink(ButtonName));
    ActionsOf(list, b, ButtonActions, false);
  }
  for (const TKesObjRef& i : ById(db, schema::table::Interfaces))
    CollectActionTexts(list, i.GetLink(InterfaceLeaveAction));
  for (const TKesObjRef& f : ById(db, schema::table::AnimationFrames)) {
    CollectActionTexts(list, f.GetLink(AnimationFrameAction));
  }
  return true;
}
