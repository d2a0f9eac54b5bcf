/*
 * Checks the order in which the texts of a game are listed, for the whole game through
 * GetTableObjectsInGameOrder and for one dialog through CollectDialogTexts. The cases build a
 * small object tree in a fresh TGameDb and hang texts on it whose internal names serve as labels.
 * Helpers turn the listed objects into these names for comparison with a hand-written sequence, so
 * a wrong order, a gap or a repeat shows up directly. Links and order numbers have to be set
 * before the list is taken.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/text/text_convert.h"
#include "schema/game_ids.h"
#include "schema/game_texts.h"
#include "schema/schema_data.h"
#include "schema/support/game_db.h"

namespace game_texts_test {

using namespace schema::id;
namespace tb = schema::table;
using gametest::MakeText;
using gametest::TGameDb;

namespace {

// Widens byte by byte without decoding, so the names used here must be ASCII.
TString Wide(const std::string& s) { return TString(s.begin(), s.end()); }

// A text whose internal name is `name`; `content` is its one entry.
TKesObjRef NamedText(TGameDb& db, const TKesObjRef& parent, int32_t field, const std::string& name,
                     const char* content) {
  // The label is set apart from the content, so that a text with an empty entry can still be
  // recognised in a result.
  TKesObjRef t = MakeText(db, parent, field, content);
  t.SetName(Wide(name));
  return t;
}

// An action under owner's field with one part that links a filled text.
TKesObjRef ActionWithText(TGameDb& db, const TKesObjRef& owner, int32_t field, const std::string& text) {
  // The text reaches the owner through three links: owner to action, action to part, part to text.
  // The string serves as both name and content, so such a text is not empty.
  TKesObjRef action = db.Make(tb::Actions, u"action", owner, field);
  TKesObjRef part = db.Make(tb::ActionParts, u"part", action, ActionActionParts);
  NamedText(db, part, ActionPartLink, text, text.c_str());
  return action;
}

std::vector<std::string> Names(const TKesObjRefList& list) {
  std::vector<std::string> out;
  for (const TKesObjRef& o : list) out.push_back(WideToUtf8(o.GetName().ToWide()));
  return out;
}

std::vector<std::string> GameOrderTexts(const TGameDb& db) {
  TKesObjRefList list;
  EXPECT_TRUE(GetTableObjectsInGameOrder(db, tb::Texts, list, true));
  return Names(list);
}

}  // namespace

TEST(TextsInGameOrder, WholeGameInPlayerOrder) {
  TGameDb db;
  TKesObjRef game = db.GetGameObject();
  // Created second, ordered first: the walk follows order numbers.
  TKesObjRef s2 = db.Make(tb::Scenes, u"S2", game, GameSceneLinks);
  TKesObjRef s1 = db.Make(tb::Scenes, u"S1", game, GameSceneLinks);
  s1.Get()->SetOrder(0);
  s2.Get()->SetOrder(5);

  TKesObjRef o1 = db.Make(tb::Objects, u"O1", s1, SceneObjects);
  NamedText(db, o1, ObjectName, "o1 name", "o1 name");
  ActionWithText(db, o1, ObjectActions, "o1 act");
  TKesObjRef o2 = db.Make(tb::Objects, u"O2", s1, SceneObjects);
  NamedText(db, o2, ObjectName, "o2 name", "");  // only empty entries: no name, actions still follow
  ActionWithText(db, o2, ObjectActions, "o2 act");
  ActionWithText(db, s1, SceneActions, "s1 act");
  TKesObjRef area = db.Make(tb::ActionAreas, u"area", s1, SceneActionAreas);
  TKesObjRef areaAction = db.Make(tb::AreaActions, u"area action", area, ActionAreaActions);
  ActionWithText(db, areaAction, AreaActionAction, "area act");
  ActionWithText(db, s2, SceneActions, "s2 act");

  TKesObjRef item = db.Make(tb::Objects, u"item", game, GameItems);
  NamedText(db, item, ObjectName, "item name", "item name");
  ActionWithText(db, item, ObjectActions, "item act");

  TKesObjRef hero = db.Make(tb::Characters, u"hero", game, GameCharacterLinks);
  TKesObjRef comments = db.Make(tb::CommentSets, u"comments", hero, CharacterCommentSets);
  TKesObjRef entry = db.Make(tb::CommentSetEntries, u"entry", comments, CommentSetEntries);
  NamedText(db, entry, CommentSetEntryText, "comment", "");  // taken even when empty
  NamedText(db, hero, CharacterName, "hero name", "hero name");
  ActionWithText(db, hero, CharacterActions, "hero act");
  TKesObjRef dialog = db.Make(tb::Dialogs, u"dialog", hero, CharacterDialogs);
  TKesObjRef dialogPart = db.Make(tb::DialogParts, u"dialog part", dialog, DialogDialogParts);
  NamedText(db, dialogPart, DialogPartText, "dialog text", "dialog text");
  NamedText(db, dialogPart, DialogPartAnswerText, "dialog answer", "dialog answer");
  ActionWithText(db, dialogPart, DialogPartAction, "dialog act");

  ActionWithText(db, game, GameActions, "game act");
  // Created before the start action yet expected after it: within the game object the fields are
  // walked in a fixed order, not in order of creation.
  ActionWithText(db, game, GameLeftHoldingAction, "holding act");
  ActionWithText(db, game, GameStartAction, "start act");

  TKesObjRef ui = db.Make(tb::Interfaces, u"ui", game, GameInterfaces);
  TKesObjRef button = db.Make(tb::Buttons, u"button", ui, InterfaceButtons);
  NamedText(db, button, ButtonName, "button name", "button name");
  ActionWithText(db, button, ButtonActions, "button act");
  ActionWithText(db, ui, InterfaceLeaveAction, "leave act");

  // The animation belongs to the item, but its text is expected after the interfaces, at the very
  // end, and not among the item's own texts.
  TKesObjRef animation = db.Make(tb::Animations, u"animation", item, ObjectAnimations);
  TKesObjRef frame = db.Make(tb::AnimationFrames, u"frame", animation, AnimationPropertyFrames);
  ActionWithText(db, frame, AnimationFrameAction, "frame act");

  // Texts that no walked place uses.
  NamedText(db, db.GetGameObject(), -1, "loose", "loose");
  TKesObjRef hidden = db.Make(tb::Scenes, u"not in the game", game, -1);
  ActionWithText(db, hidden, SceneActions, "hidden act");

  // A scene gives its objects first, name before actions, then its own actions and its action
  // areas. Next come items, characters with comments before name, actions and dialogs, then the
  // game's own actions, the interfaces and last the animation frames. The empty name of O2 is left
  // out, the empty comment is kept.
  const std::vector<std::string> expected = {
      "o1 name",  "o1 act",    "o2 act",      "s1 act",      "area act",    "s2 act",        "item name",
      "item act", "comment",   "hero name",   "hero act",    "dialog text", "dialog answer", "dialog act",
      "game act", "start act", "holding act", "button name", "button act",  "leave act",     "frame act"};
  EXPECT_EQ(GameOrderTexts(db), expected);

  // A text used in two places is listed twice.
  TKesObjRefList o1Actions;
  o1.GetLinks(ObjectActions, o1Actions, true);
  ASSERT_EQ(o1Actions.Size(), 1u);
  TKesObjRef extra = db.Make(tb::ActionParts, u"again", o1Actions[0], ActionActionParts);
  // The item's name text now also hangs on a second part of O1's action. It is expected right
  // behind "o1 act", at index 2, and again at its old place under the item, which makes 22 entries
  // instead of 21.
  extra.SetLink(ActionPartLink, TKesObjRef(item.GetLink(ObjectName)), false);
  std::vector<std::string> twice = expected;
  twice.insert(twice.begin() + 2, "item name");
  EXPECT_EQ(GameOrderTexts(db), twice);
}

TEST(TextsInGameOrder, TextsOnlyGameListsTheTextsOfItsSceneList) {
  TGameDb db;
  TKesObjRef game = db.GetGameObject();
  TKesObjRef scene = db.Make(tb::Scenes, u"S", game, GameSceneLinks);
  TKesObjRef object = db.Make(tb::Objects, u"O", scene, SceneObjects);
  NamedText(db, object, ObjectName, "object name", "object name");
  ActionWithText(db, scene, SceneActions, "scene act");
  ASSERT_EQ(GameOrderTexts(db), (std::vector<std::string>{"object name", "scene act"}));

  // This name turns the game into one whose scene list is read as a plain list of texts; the texts
  // under the scene, listed a moment ago, no longer count.
  game.SetName(TString(u"##TEXTS"));
  EXPECT_TRUE(GameOrderTexts(db).empty());  // the list holds a scene, not a text
  TKesObjRef text = NamedText(db, game, -1, "listed", "listed");
  TKesObjRefList links;
  game.GetLinks(GameSceneLinks, links, false);
  links.PushBack(text, false);
  ASSERT_TRUE(game.SetLinks(GameSceneLinks, links, false));
  EXPECT_EQ(GameOrderTexts(db), std::vector<std::string>{"listed"});
}

TEST(TextsInGameOrder, OtherTablesListLikeGetTableObjects) {
  TGameDb db;
  TKesObjRef game = db.GetGameObject();
  TKesObjRef b = db.Make(tb::Scenes, u"b", game, GameSceneLinks);
  TKesObjRef a = db.Make(tb::Scenes, u"a", game, GameSceneLinks);
  a.Get()->SetOrder(0);
  b.Get()->SetOrder(3);
  db.Make(tb::Values, u"v1");
  db.Make(tb::Values, u"v2");
  // The three tables cover scenes with order numbers, values without a parent, and dialogs, of
  // which there are none. The casts give the braces one element type.
  for (int32_t table : {int32_t(tb::Scenes), int32_t(tb::Values), int32_t(tb::Dialogs)}) {
    for (bool sorted : {false, true}) {
      SCOPED_TRACE(testing::Message() << "table " << table << " sorted " << sorted);
      TKesObjRefList expected, actual;
      const bool ok = db.GetTableObjects(table, expected, sorted);
      EXPECT_EQ(GetTableObjectsInGameOrder(db, table, actual, sorted), ok);
      EXPECT_EQ(Names(actual), Names(expected));
    }
  }
  TKesObjRefList sortedScenes;
  GetTableObjectsInGameOrder(db, tb::Scenes, sortedScenes, true);
  EXPECT_EQ(Names(sortedScenes), (std::vector<std::string>{"a", "b"}));
  TKesObjRefList none;
  EXPECT_FALSE(GetTableObjectsInGameOrder(db, 77, none, false));
}

TEST(DialogTexts, PartOrderNextDialogsAndCyclesEnd) {
  TGameDb db;
  TKesObjRef d1 = db.Make(tb::Dialogs, u"D1");
  TKesObjRef d2 = db.Make(tb::Dialogs, u"D2");
  TKesObjRef p2 = db.Make(tb::DialogParts, u"p2", d1, DialogDialogParts);
  TKesObjRef p1 = db.Make(tb::DialogParts, u"p1", d1, DialogDialogParts);
  p1.Get()->SetOrder(0);
  p2.Get()->SetOrder(1);
  // Set out of field order: the output order is text, alternative, answer.
  NamedText(db, p1, DialogPartAnswerText, "a1 answer", "x");
  NamedText(db, p1, DialogPartAltText, "a1 alt", "");
  NamedText(db, p1, DialogPartText, "a1", "x");
  ActionWithText(db, p1, DialogPartAction, "a1 act");
  p1.SetLink(DialogPartNextDialog, d2, false);
  NamedText(db, p2, DialogPartText, "a2", "x");
  TKesObjRef q1 = db.Make(tb::DialogParts, u"q1", d2, DialogDialogParts);
  NamedText(db, q1, DialogPartText, "b1", "x");
  ActionWithText(db, q1, DialogPartAction, "b1 act");
  q1.SetLink(DialogPartNextDialog, d1, false);  // back to the dialog being walked

  struct Case {
    const char* what;
    TKesObjRef dialog;
    std::vector<std::string> expected;
  };
  // From D1, part p1 gives its three texts, then its next dialog D2 is walked, and p1's action
  // comes after that: b1, b1 act, a1 act. q1 leads back to D1, which is already being walked and
  // is therefore skipped, and p2 closes with a2. From D2 the same rule nests the whole of D1
  // between b1 and b1 act.
  const Case cases[] = {
      {"from D1", d1, {"a1", "a1 alt", "a1 answer", "b1", "b1 act", "a1 act", "a2"}},
      {"from D2", d2, {"b1", "a1", "a1 alt", "a1 answer", "a1 act", "a2", "b1 act"}},
      {"null dialog", TKesObjRef(), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TKesObjRefList list;
    CollectDialogTexts(list, c.dialog);
    EXPECT_EQ(Names(list), c.expected);
  }

  // Each collection starts afresh: collecting twice lists everything twice.
  TKesObjRefList list;
  // Both calls append their 7 texts. Dialogs met in the first walk must not count as visited in
  // the second, or the total would stay below 14.
  CollectDialogTexts(list, d2);
  CollectDialogTexts(list, d2);
  EXPECT_EQ(list.Size(), 14u);
}

TEST(DialogTexts, LongNextDialogChainDoesNotExhaustTheStack) {
  TGameDb db;
  // A walk that called itself for each next dialog would nest 30000 deep here.
  constexpr int kDialogs = 30000;
  TKesObjRef first = db.Make(tb::Dialogs, u"first");
  TKesObjRef last = first;
  TKesObjRef text = NamedText(db, first, -1, "line", "x");
  for (int i = 0; i < kDialogs; ++i) {
    TKesObjRef part = db.Make(tb::DialogParts, nullptr, last, DialogDialogParts);
    part.SetLink(DialogPartText, text, false);
    TKesObjRef next = db.Make(tb::Dialogs, nullptr);
    part.SetLink(DialogPartNextDialog, next, false);
    last = next;
  }
  // The last dialog has a part without a text that leads back to the first. It adds nothing and
  // closes the ring, so the count is one text for each of the 30000 parts made in the loop, though
  // they all link the same text object.
  TKesObjRef end = db.Make(tb::DialogParts, nullptr, last, DialogDialogParts);
  end.SetLink(DialogPartNextDialog, first, false);
  TKesObjRefList list;
  CollectDialogTexts(list, first);
  EXPECT_EQ(list.Size(), static_cast<size_t>(kDialogs));
}

}  // namespace game_texts_test
