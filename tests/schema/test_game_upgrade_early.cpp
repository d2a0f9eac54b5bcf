// Upgrade steps for data older than 114, on databases laid out for the
// version just before each step.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "foundation/values/sprite.h"
#include "objectmodel/object_ref.h"
#include "schema/game_ids.h"
#include "schema/game_upgrade.h"
#include "schema/game_upgrade_steps.h"
#include "schema/schema_data.h"
#include "schema/support/versioned_db.h"
#include "schema/texts.h"
#include "schema/typed_handles.h"

namespace game_upgrade_early_test {

using namespace schema::id;
using upgradetest::TGameDb;
namespace table = schema::table;
namespace step = schema::upgrade;

namespace {

using StepFn = void (*)(TKestralune&);

// Gives the game a scene and a character linked as its first character. The tests that run the
// whole chain through UpgradeGameData call this first; tests that call a single step build just
// the objects that step reads. The returned character can be ignored, since the game already holds
// the link.
TKesObjRef Playable(TGameDb& db) {
  TKesObjRef game = db.GetGameObject();
  db.New(table::Scenes, game, GameSceneLinks);
  TKesObjRef hero = db.New(table::Characters, game, GameCharacterLinks);
  game.SetLink(GameFirstCharacter, hero, false);
  return hero;
}

// The part has no owner and no parent field, so a step can reach it through the ActionParts table
// but not by walking down from an action. p1, p2 and p3 land in ActionPartInt, ActionPartAltInt
// and ActionPartAltInt2 in that order, which is the order the expectations below use.
TKesObjRef Part(TGameDb& db, int32_t command, int32_t p1 = 0, int32_t p2 = 0, int32_t p3 = 0) {
  TKesObjRef part = db.New(table::ActionParts, TKesObjRef(), -1);
  part.SetInt(ActionPartCommand, command, kSetNotify);
  part.SetInt(ActionPartInt, p1, kSetNotify);
  part.SetInt(ActionPartAltInt, p2, kSetNotify);
  part.SetInt(ActionPartAltInt2, p3, kSetNotify);
  return part;
}

// The position matters as much as the path: the last-frame test expects the last sprite's x and y
// to turn up as parameters of an action part.
TSprite SpriteAt(const char* path, int32_t x, int32_t y) {
  TSprite s{TCompactString(path)};
  s.SetPosition(TPoint{x, y});
  return s;
}

std::u16string Name(const TKesObjRef& o) { return o.GetName().ToWide(); }
// Takes the text up to the terminating zero, so an embedded zero character would cut it short.
TString W(const char16_t* s) { return TString(std::u16string(s)); }

// Returns the links as a fresh list, so a caller must ask again after a step has added or deleted
// objects. Pass sorted where the order numbers decide the result, as for the parts of an action.
TKesObjRefList Links(const TKesObjRef& o, int32_t field, bool sorted = false) {
  TKesObjRefList list;
  o.GetLinks(field, list, sorted);
  return list;
}

}  // namespace

// Runs one renumbering step on one part per row. The usual parameters 7, 8 and 9 differ from each
// other, so a moved, dropped or overwritten value is visible: command 19 with 7, 8, 9 becomes 19
// with 0, 7, 8 below 106, where a new first value pushes the others along and the 9 is lost.
TEST(EarlyUpgradeSteps, CommandRenumbering) {
  // A row gives the part before the step and the four values wanted after it. Rows with the same
  // resulting command show old pairs merged into one command plus a selector: 41 and 42 both
  // become 141, with 1 and 0 in p1. Some steps place the selector elsewhere, as 120 does with p3.
  struct Row {
    const char* step;
    StepFn fn;
    // One less than the step's threshold, so the database has the field layout the step expects to
    // read.
    int32_t version;
    int32_t command, p1, p2, p3;
    // Flips are not uniform between steps. Below 106, command 142 with 5 becomes 0, so a nonzero
    // value counts as set. Below 107, command 56 exchanges 0 and 1 while moving p1 to p2, but a 4
    // is carried over unchanged.
    int32_t wantCommand, want1, want2, want3;
  } const rows[] = {
      {"100: 11 becomes 59", step::Below100Commands, 99, 11, 1, 2, 3, 59, 1, 2, 3},
      {"102: 31 loses p1", step::Below102, 101, 31, 7, 8, 9, 31, 0, 8, 9},
      {"102: 97 becomes 31", step::Below102, 101, 97, 7, 8, 9, 31, 0, 8, 9},
      {"102: 47 loses p3", step::Below102, 101, 47, 7, 8, 9, 47, 7, 8, 0},
      {"102: 96 becomes 47", step::Below102, 101, 96, 7, 8, 9, 47, 7, 8, 0},
      {"102: others untouched", step::Below102, 101, 48, 7, 8, 9, 48, 7, 8, 9},
      {"105: 119", step::Below105, 104, 119, 7, 8, 9, 31, 1, 8, 9},
      {"105: 120", step::Below105, 104, 120, 7, 8, 9, 47, 7, 8, 1},
      {"105: 118", step::Below105, 104, 118, 7, 8, 9, 19, 7, 1, 9},
      {"105: 104", step::Below105, 104, 104, 7, 8, 9, 30, 7, 8, 9},
      {"105: 41", step::Below105, 104, 41, 7, 8, 9, 141, 1, 8, 9},
      {"105: 42", step::Below105, 104, 42, 7, 8, 9, 141, 0, 8, 9},
      {"105: 43", step::Below105, 104, 43, 7, 8, 9, 142, 1, 8, 9},
      {"105: 44", step::Below105, 104, 44, 7, 8, 9, 142, 0, 8, 9},
      {"106: 108 shifts", step::Below106, 105, 108, 7, 8, 9, 143, 0, 7, 8},
      {"106: 109 shifts", step::Below106, 105, 109, 7, 8, 9, 143, 1, 7, 8},
      {"106: 67", step::Below106, 105, 67, 7, 8, 9, 144, 0, 8, 9},
      {"106: 68", step::Below106, 105, 68, 7, 8, 9, 144, 1, 8, 9},
      {"106: 64 shifts", step::Below106, 105, 64, 7, 8, 9, 145, 1, 7, 8},
      {"106: 65 shifts", step::Below106, 105, 65, 7, 8, 9, 145, 0, 7, 8},
      {"106: 35 moves p1", step::Below106, 105, 35, 7, 8, 9, 146, 1, 7, 9},
      {"106: 36 moves p1", step::Below106, 105, 36, 7, 8, 9, 146, 0, 7, 9},
      {"106: 74 shifts", step::Below106, 105, 74, 7, 8, 9, 147, 0, 7, 8},
      {"106: 75 shifts", step::Below106, 105, 75, 7, 8, 9, 147, 1, 7, 8},
      {"106: 76 shifts", step::Below106, 105, 76, 7, 8, 9, 147, 2, 7, 8},
      {"106: 15", step::Below106, 105, 15, 7, 8, 9, 148, 0, 8, 9},
      {"106: 93", step::Below106, 105, 93, 7, 8, 9, 148, 1, 8, 9},
      {"106: 128", step::Below106, 105, 128, 7, 8, 9, 149, 0, 8, 9},
      {"106: 129", step::Below106, 105, 129, 7, 8, 9, 149, 1, 8, 9},
      {"106: 17 moves p1", step::Below106, 105, 17, 7, 8, 9, 150, 0, 7, 9},
      {"106: 18 moves p1", step::Below106, 105, 18, 7, 8, 9, 150, 1, 7, 9},
      {"106: 62", step::Below106, 105, 62, 7, 8, 9, 151, 0, 8, 9},
      {"106: 63", step::Below106, 105, 63, 7, 8, 9, 151, 1, 8, 9},
      {"106: 23", step::Below106, 105, 23, 7, 8, 9, 23, 0, 8, 9},
      {"106: 101", step::Below106, 105, 101, 7, 8, 9, 23, 1, 8, 9},
      {"106: 19 shifts", step::Below106, 105, 19, 7, 8, 9, 19, 0, 7, 8},
      {"106: 20", step::Below106, 105, 20, 7, 8, 9, 19, 1, 0, 0},
      {"106: 21", step::Below106, 105, 21, 7, 8, 9, 19, 1, 0, 0},
      {"106: 71", step::Below106, 105, 71, 7, 8, 9, 71, 7, 8, 0},
      {"106: 102", step::Below106, 105, 102, 7, 8, 9, 71, 7, 8, 1},
      {"106: 141 with 0 flips", step::Below106, 105, 141, 0, 8, 9, 141, 1, 8, 9},
      {"106: 142 with 5 flips", step::Below106, 105, 142, 5, 8, 9, 142, 0, 8, 9},
      {"106: others untouched", step::Below106, 105, 22, 7, 8, 9, 22, 7, 8, 9},
      {"107: 56 with p1 0", step::Below107, 106, 56, 0, 8, 9, 56, 8, 1, 9},
      {"107: 56 with p1 1", step::Below107, 106, 56, 1, 8, 9, 56, 8, 0, 9},
      {"107: 56 with p1 4", step::Below107, 106, 56, 4, 8, 9, 56, 8, 4, 9},
      {"107: 112 rotates", step::Below107, 106, 112, 7, 8, 9, 112, 9, 7, 8},
      {"109: 24 exchanges", step::Below109, 108, 24, 7, 8, 9, 24, 8, 7, 9},
      {"109: 59 exchanges", step::Below109, 108, 59, 7, 8, 9, 59, 8, 7, 9},
      {"109: 72 exchanges", step::Below109, 108, 72, 7, 8, 9, 72, 8, 7, 9},
      {"109: 77 exchanges", step::Below109, 108, 77, 7, 8, 9, 77, 8, 7, 9},
      {"109: 139 with 0", step::Below109, 108, 139, 0, 8, 9, 139, 1, 8, 9},
      {"109: 140 with 1", step::Below109, 108, 140, 1, 8, 9, 140, 0, 8, 9},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.step);
    // A new database per row keeps the part of one row out of reach of the step of the next.
    TGameDb db(r.version);
    TKesObjRef part = Part(db, r.command, r.p1, r.p2, r.p3);
    // The step is called directly rather than through the chain, because a later step may change
    // the same command again: 141 with 1, the result for 41 below 105, would be flipped to 0 below
    // 106.
    r.fn(db);
    // The handle was taken before the step ran, so these checks also require that the step edits
    // the part in place instead of replacing it with a new one.
    EXPECT_EQ(part.GetInt(ActionPartCommand), r.wantCommand);
    EXPECT_EQ(part.GetInt(ActionPartInt), r.want1);
    EXPECT_EQ(part.GetInt(ActionPartAltInt), r.want2);
    EXPECT_EQ(part.GetInt(ActionPartAltInt2), r.want3);
  }
}

// Covers the two link fields, which the numeric table above leaves out. For most of these commands
// the targets trade places even when one is missing: 119 with just the first link ends with that
// target in the second field and the first field empty. Command 80 takes over the second target
// and drops the first, and 32 is the control that stays as it was.
TEST(EarlyUpgradeSteps, OldestCommandsExchangeTheirLinks) {
  struct Row {
    int32_t command;
    bool link, alt;  // which link the part has before the step
    // What each field holds afterwards: 'a' the first target, 'b' the second, '-' nothing.
    char wantLink, wantAlt;
  } const rows[] = {
      {31, true, true, 'b', 'a'}, {50, true, true, 'b', 'a'},   {81, true, true, 'b', 'a'},
      {97, true, true, 'b', 'a'}, {119, true, false, '-', 'a'}, {119, false, true, 'b', '-'},
      {80, true, true, 'b', '-'}, {80, true, false, '-', '-'},  {32, true, true, 'a', 'b'},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.command);
    TGameDb db(99);
    // The two targets come from different tables, so neither can be mistaken for the other when
    // the links are compared.
    TKesObjRef a = db.New(table::Scenes, db.GetGameObject(), GameSceneLinks);
    TKesObjRef b = db.New(table::Characters, db.GetGameObject(), GameCharacterLinks);
    TKesObjRef part = Part(db, r.command);
    // A link that the row leaves out is not written at all, so the step meets a null link and has
    // to carry that null across.
    if (r.link) part.SetLink(ActionPartLink, a, false);
    if (r.alt) part.SetLink(ActionPartAltLink, b, false);
    step::Below100Commands(db);
    // Translates a row's letter into a check on one field. The dash is handled first because it
    // asks for a null link, not for equality with a target.
    auto holds = [&](int32_t field, char want) {
      const TKesObjRef got = part.GetLink(field);
      if (want == '-') return got.IsNull();
      return got.Equals(want == 'a' ? a : b);
    };
    EXPECT_TRUE(holds(ActionPartLink, r.wantLink));
    EXPECT_TRUE(holds(ActionPartAltLink, r.wantAlt));
  }
}

// The space takes the width of the rectangle at the index of 'a' in the alphabet. In "xyzab" that
// index is 3, so widths 1 to 5 give 4. Without an 'a' the first rectangle counts, even for an
// empty alphabet, which gives 9 here. When the wanted rectangle does not exist the result is 10,
// as for "bcda" with two rectangles.
TEST(EarlyUpgradeSteps, FontSpaceWidthFromTheLetterA) {
  struct Row {
    const char16_t* alphabet;
    std::vector<int32_t> widths;
    int32_t space;
  } const rows[] = {
      {u"xyzab", {1, 2, 3, 4, 5}, 4},  // 'a' at index 3
      {u"XYZ", {6, 2, 3}, 6},          // no 'a': the first letter
      {u"abc", {}, 10},                // no letter rectangles
      {u"bcda", {1, 2}, 10},           // 'a' beyond the rectangles
      {u"", {9}, 9},
  };
  for (const Row& r : rows) {
    // Narrows the alphabet character by character for the trace message, which is enough because
    // the rows hold plain ASCII.
    SCOPED_TRACE(std::string(r.alphabet, r.alphabet + std::u16string(r.alphabet).size()));
    TGameDb db(99);
    TKesObjRef font = db.New(table::Fonts, db.GetGameObject(), GameFontLinks);
    font.SetStr(FontAlphabet, W(r.alphabet), kSetNotify);
    TRectList letters;
    // The rectangles start at x 0, so the right edge equals the width. The height is the same
    // throughout and plays no part in the expected values.
    for (int32_t w : r.widths) letters.push_back(TRect{0, 0, w, 12});
    font.SetRects(FontLetters, letters, kSetNotify);
    // No row expects -7, so a step that skipped a font would be noticed, including in the rows
    // where it falls back to 10.
    font.SetInt(FontSpaceWidth, -7, kSetNotify);
    step::Below100FontSpaces(db);
    EXPECT_EQ(font.GetInt(FontSpaceWidth), r.space);
  }
}

// Two effects are checked apart: the tag replacement by itself, and the whole step, which also
// cuts trailing spaces and line breaks from text-language texts. The cut stops at the first
// character, so three spaces leave one and a lone line break survives. Blanks inside the text
// stay, and the tag match is exact, leaving "<BR>" and an unclosed "<br" alone.
TEST(EarlyUpgradeSteps, BreakTagsAndTrailingBlanks) {
  struct Row {
    const char16_t* before;
    const char16_t* replaced;  // ReplaceAllText alone
    const char16_t* text;      // a text-language text after the step
  } const rows[] = {
      {u"a<br>b", u"a<br/>b", u"a<br/>b"},
      {u"<br><br>", u"<br/><br/>", u"<br/><br/>"},
      {u"x  \n", u"x  \n", u"x"},
      {u"   ", u"   ", u" "},
      {u"\n", u"\n", u"\n"},
      {u"line<br> \n \n", u"line<br/> \n \n", u"line<br/>"},
      {u"a \nb ", u"a \nb ", u"a \nb"},
      {u"<br", u"<br", u"<br"},
      {u"<BR>", u"<BR>", u"<BR>"},
  };
  TGameDb db(99);
  TKesObjRef game = db.GetGameObject();
  // Kept parallel to rows: entry i was made from row i, and the check after the step relies on
  // that index.
  std::vector<TKesObjRef> entries;
  for (const Row& r : rows) {
    // Tests the helper without the step, so a wrong result can be traced to either the replacement
    // or the trimming.
    EXPECT_EQ(step::ReplaceAllText(W(r.before), W(u"<br>"), W(u"<br/>")), W(r.replaced));
    TKesObjRef entry = db.New(table::TextLanguages, TKesObjRef(), -1);
    entry.SetStr(TextLanguageText, W(r.before), kSetNotify);
    entries.push_back(entry);
  }
  // This entry never gets a text. Trimming that keeps the first character must cope with there
  // being none, and the result has to remain empty.
  TKesObjRef empty = db.New(table::TextLanguages, TKesObjRef(), -1);
  game.SetStr(GameAbout, W(u"About<br>us  <br>"), kSetNotify);
  // One call handles the entries and the game's about text together, so everything has to be in
  // the database before this line.
  step::Below100Texts(db);
  for (size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(entries[i].GetStr(TextLanguageText), W(rows[i].text)) << i;
  EXPECT_TRUE(empty.GetStr(TextLanguageText).empty());
  // The about text keeps its blanks; only the tags change.
  EXPECT_EQ(game.GetStr(GameAbout), W(u"About<br/>us  <br/>"));
}

// Cursor animations are told apart from others by their owner. The step below 100 copies the
// cursor's hotspot into the animation's centre and resets its loops to 0; the step below 107 turns
// on individual pauses. The unowned animation must come through both untouched.
TEST(EarlyUpgradeSteps, CursorAnimations) {
  TGameDb db(99);
  TKesObjRef cursor = db.New(table::Cursors, db.GetGameObject(), GameCursors);
  cursor.SetPoint(CursorHotspot, TPoint{3, 4}, kSetNotify);
  TKesObjRef active = db.New(table::Animations, cursor, CursorActiveAnimation);
  active.SetInt(AnimationNumberOfLoops, 5, kSetNotify);
  // A cursor with a hotspot but no animation, so the step has to accept a null link in this place.
  TKesObjRef bare = db.New(table::Cursors, db.GetGameObject(), GameCursors);
  bare.SetPoint(CursorHotspot, TPoint{8, 8}, kSetNotify);
  TKesObjRef loose = db.New(table::Animations, TKesObjRef(), -1);
  loose.SetInt(AnimationNumberOfLoops, 5, kSetNotify);
  // Creating an object under an owner and a field must also set that field's link on the owner.
  // The rest of the test depends on it, hence the assert before any step runs.
  ASSERT_TRUE(cursor.GetLink(CursorActiveAnimation).Equals(active));

  step::Below100Cursors(db);
  EXPECT_EQ(active.GetPoint(AnimationCenter).x, 3);
  EXPECT_EQ(active.GetPoint(AnimationCenter).y, 4);
  EXPECT_EQ(active.GetInt(AnimationNumberOfLoops), 0);
  EXPECT_EQ(loose.GetInt(AnimationNumberOfLoops), 5);
  // The pause flag belongs to the later step, so it must still be off here; otherwise the check
  // after that step would prove nothing.
  EXPECT_FALSE(active.GetBool(AnimationUseIndividualPause));
  // Runs on the same database straight after the first step, without the steps that lie between
  // them in the chain.
  step::Below107(db);
  EXPECT_TRUE(active.GetBool(AnimationUseIndividualPause));
  EXPECT_FALSE(loose.GetBool(AnimationUseIndividualPause));
}

// Two steps with a database each. The first renumbers execution types on an item's actions; the
// second moves a dialog part's action from DialogPartAction to DialogPartLinkedAction.
TEST(EarlyUpgradeSteps, ItemActionsAndDialogPartActions) {
  TGameDb db(102);
  TKesObjRef game = db.GetGameObject();
  TKesObjRef item = db.New(table::Objects, game, GameItems);
  item.SetBool(ObjectIsItem, true, kSetNotify);
  // The counterpart to the item: it has neither the item flag nor a place among the game's items,
  // so its actions must keep their types.
  TKesObjRef thing = db.New(table::Objects, TKesObjRef(), -1);
  std::vector<TKesObjRef> itemActions, thingActions;
  // The order 6, 3, 4 matches the expected arrays below: for the item 6 becomes 17, 3 becomes 20
  // and 4 stays.
  for (int32_t type : {6, 3, 4}) {
    itemActions.push_back(db.New(table::Actions, item, ObjectActions));
    itemActions.back().SetInt(ActionExecutionType, type, kSetNotify);
    thingActions.push_back(db.New(table::Actions, thing, ObjectActions));
    thingActions.back().SetInt(ActionExecutionType, type, kSetNotify);
  }
  step::Below103(db);
  const int32_t itemTypes[] = {17, 20, 4}, thingTypes[] = {6, 3, 4};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(itemActions[i].GetInt(ActionExecutionType), itemTypes[i]) << i;
    EXPECT_EQ(thingActions[i].GetInt(ActionExecutionType), thingTypes[i]) << i;
  }

  TGameDb old(103);
  TKesObjRef withAction = old.New(table::DialogParts, TKesObjRef(), -1);
  withAction.SetName(W(u"Ask about the key"));
  TKesObjRef action = old.New(table::Actions, withAction, DialogPartAction);
  // The step is expected to overwrite this 1 with 5 and to give the action the name of its dialog
  // part.
  action.SetInt(ActionExecutionType, 1, kSetNotify);
  TKesObjRef plain = old.New(table::DialogParts, TKesObjRef(), -1);
  plain.SetName(W(u"Leave"));
  // A part that refers to an action it does not own.
  TKesObjRef referring = old.New(table::DialogParts, TKesObjRef(), -1);
  TKesObjRef shared = old.New(table::Actions, old.GetGameObject(), GameActions);
  // Sets just the link, so the game remains the parent of this action. The step must move the
  // reference without taking over ownership.
  referring.SetLink(DialogPartAction, shared, false);
  step::Below104(old);
  // The owned action survives, now owned through the new field.
  EXPECT_FALSE(action.IsEmpty());
  // Parent and parent field are checked separately from the link, because an action still owned
  // through the old field could vanish when that field is cleared.
  EXPECT_TRUE(action.GetParent().Equals(withAction));
  EXPECT_EQ(action.GetParentField(), DialogPartLinkedAction);
  // The owned action and the shared one: the step may neither copy an action nor leave a deleted
  // one out of the count.
  EXPECT_EQ(old.GetObjectCount(table::Actions), 2);
  EXPECT_TRUE(referring.GetLink(DialogPartLinkedAction).Equals(shared));
  EXPECT_TRUE(referring.GetLink(DialogPartAction).IsNull());
  EXPECT_TRUE(shared.GetParent().Equals(old.GetGameObject()));
  EXPECT_EQ(Name(action), u"Ask about the key");
  EXPECT_EQ(action.GetInt(ActionExecutionType), 5);
  EXPECT_TRUE(withAction.GetLink(DialogPartLinkedAction).Equals(action));
  EXPECT_TRUE(withAction.GetLink(DialogPartAction).IsNull());
  EXPECT_TRUE(plain.GetLink(DialogPartLinkedAction).IsNull());
  EXPECT_EQ(Name(plain), u"Leave");
}

// The action text font comes from the interface with the lowest order number of the game's first
// character. An interface without a font clears the game's font, while a missing first character
// leaves it as it was; those two cases are easy to confuse.
TEST(EarlyUpgradeSteps, ActionTextFontFromTheFirstCharactersFirstInterface) {
  struct Row {
    const char* what;
    bool firstCharacter;
    bool firstHasFont;  // the interface with the lower order number
  } const rows[] = {
      {"first interface's font", true, true},
      {"first interface without font clears", true, false},
      {"no first character keeps the font", false, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    TGameDb db(106);
    TKesObjRef game = db.GetGameObject();
    TKesObjRef hero = db.New(table::Characters, game, GameCharacterLinks);
    // The character exists either way. Without this link the step must not pick it merely because
    // it is the one character in the game.
    if (r.firstCharacter) game.SetLink(GameFirstCharacter, hero, false);
    TKesObjRef oldFont = db.New(table::Fonts, game, GameFontLinks);
    TKesObjRef fontA = db.New(table::Fonts, game, GameFontLinks);
    TKesObjRef fontB = db.New(table::Fonts, game, GameFontLinks);
    // A font that neither interface has, so keeping the old font can be distinguished from taking
    // one of theirs.
    game.SetLink(GameActionTextFont, oldFont, false);
    // Made second but ordered first.
    TKesObjRef later = db.New(table::Interfaces, hero, CharacterInterfaces);
    TKesObjRef first = db.New(table::Interfaces, hero, CharacterInterfaces);
    // The order numbers contradict the order of creation: the interface made first gets 5 and the
    // other gets 1. A step that went by creation would pick fontB and fail the first two rows.
    later->SetOrder(5);
    first->SetOrder(1);
    later.SetLink(InterfaceActionTextFont, fontB, false);
    if (r.firstHasFont) first.SetLink(InterfaceActionTextFont, fontA, false);
    step::Below107(db);
    const TKesObjRef font = game.GetLink(GameActionTextFont);
    if (!r.firstCharacter)
      EXPECT_TRUE(font.Equals(oldFont));
    else if (r.firstHasFont)
      EXPECT_TRUE(font.Equals(fontA));
    else
      EXPECT_TRUE(font.IsNull());
  }
}

namespace {

// A Texts object with one entry in the current language (data of 167 on).
TKesObjRef NewText(TGameDb& db, const TKesObjRef& owner, int32_t field, const std::u16string& text) {
  TKesObjRef t = db.New(table::Texts, owner, field);
  TLanguageText entry;
  entry.text = TCompactString(TString(text));
  // Stored under the current language, so that a label built for that language finds this text.
  entry.language = GetCurrentLanguage();
  t.SetTexts(TextTextLanguages, TTextList{entry}, kSetNotify);
  return t;
}

}  // namespace

// A label is the part's number within its dialog, preceded by the numbers of the parts above it,
// then the text. A part without text still gets its number, as "2.1. " shows, and a null handle
// gives an empty label.
TEST(DialogPartLabel, NumbersAndText) {
  TGameDb db(198);
  TKesObjRef dialog = db.New(table::Dialogs, db.GetGameObject(), -1);
  TKesObjRef one = db.New(table::DialogParts, dialog, DialogDialogParts);
  TKesObjRef two = db.New(table::DialogParts, dialog, DialogDialogParts);
  NewText(db, one, DialogPartText, u"Hello");
  // Exactly 80 characters, the longest text used whole. The text with 81 is cut to 77 plus three
  // dots, which makes 80 again; the number in front is not counted.
  NewText(db, two, DialogPartText, std::u16string(80, u'x'));
  // The nested dialog belongs to part two, not to the outer dialog. That ownership is where the
  // leading "2." of its parts comes from.
  TKesObjRef sub = db.New(table::Dialogs, two, -1);
  TKesObjRef subOne = db.New(table::DialogParts, sub, DialogDialogParts);
  TKesObjRef subTwo = db.New(table::DialogParts, sub, DialogDialogParts);
  NewText(db, subTwo, DialogPartText, std::u16string(81, u'y'));
  // Owned by the dialog but not in its list of parts.
  TKesObjRef stray = db.New(table::DialogParts, sub, -1);
  NewText(db, stray, DialogPartText, u"Stray");

  struct Row {
    TKesObjRef part;
    std::u16string label;
  } const rows[] = {
      {one, u"1. Hello"},   {two, u"2. " + std::u16string(80, u'x')},
      {subOne, u"2.1. "},   {subTwo, u"2.2. " + std::u16string(77, u'y') + u"..."},
      {stray, u"2. Stray"}, {TKesObjRef(), u""},
  };
  // The stray part has no position in its dialog's list, so it gets no number of its own and shows
  // just the prefix of part two.
  for (const Row& r : rows) EXPECT_EQ(TDialogPartRef(r.part).GetLabel(), TString(r.label));
}

// The step below 108 renames a dialog part to its label, and a dialog owned by a part to the label
// of that part. A dialog owned by the game has no such part and keeps its name.
TEST(EarlyUpgradeSteps, DialogPartsTakeTheirLabels) {
  // Data of 107 keeps a text's languages as TextLanguages objects.
  TGameDb db(107);
  TKesObjRef game = db.GetGameObject();
  TKesObjRef language = db.New(table::Languages, game, -1);
  TKesObjRef dialog = db.New(table::Dialogs, game, -1);
  TKesObjRef part = db.New(table::DialogParts, dialog, DialogDialogParts);
  part.SetName(W(u"old"));
  TKesObjRef text = db.New(table::Texts, part, DialogPartText);
  TKesObjRef other = db.New(table::TextLanguages, text, TextAll);
  // Listed before the wanted text and tied to a language, so a step that simply took the first
  // entry would name the part "1. Bonjour".
  other.SetStr(TextLanguageText, W(u"Bonjour"), kSetNotify);
  other.SetLink(TextLanguageLanguage, language, false);
  TKesObjRef current = db.New(table::TextLanguages, text, TextAll);
  current.SetStr(TextLanguageText, W(u"Hello"), kSetNotify);  // no language: the current one while none is chosen
  TKesObjRef sub = db.New(table::Dialogs, part, -1);
  sub.SetName(W(u"sub"));
  TKesObjRef loose = db.New(table::Dialogs, game, -1);
  loose.SetName(W(u"loose"));
  // The test depends on no language being chosen. The current language is not held by the test's
  // database, so a test that sets it and does not restore it would break this one.
  ASSERT_EQ(GetCurrentLanguage(), -1);

  step::Below108(db);
  EXPECT_EQ(Name(part), u"1. Hello");
  EXPECT_EQ(Name(sub), u"1. Hello");
  EXPECT_EQ(Name(loose), u"loose");
}

// Walk animations give rise to standing animations, one per direction. One with a standing sprite
// yields an animation showing that sprite; one that mirrors another yields a mirror of the
// matching standing animation. A direction already present is skipped. Walks with neither sprites
// nor a mirror are deleted at the end.
TEST(EarlyUpgradeSteps, StandingAnimationsFromWalkAnimations) {
  TGameDb db(110);
  TKesObjRef outfit = db.New(table::Outfits, TKesObjRef(), -1);
  // Builds a walk animation under the outfit. The flags choose between own frames and a standing
  // sprite independently, since having one without the other leads to different results.
  auto walk = [&](const char16_t* name, int32_t direction, bool sprites, bool standing) {
    TKesObjRef w = db.New(table::Animations, outfit, OutfitWalkAnimations);
    w.SetName(W(name));
    w.SetInt(AnimationDirection, direction, kSetNotify);
    if (sprites) w.SetSprites(AnimationSprites, TSpriteList{SpriteAt("walk.png", 0, 0)}, kSetNotify);
    if (standing) w.SetSprite(AnimationStandingSprite, SpriteAt("stand.png", 1, 2), kSetNotify);
    w.SetPoint(AnimationCenter, TPoint{10, 20}, kSetNotify);
    return w;
  };
  // Takes direction 3 before the step runs, so 'up' adds nothing. It has no name of its own and
  // appears as "Unnamed" in the expected list.
  TKesObjRef existing = db.New(table::Animations, outfit, OutfitStandingAnimations);
  existing.SetInt(AnimationDirection, 3, kSetNotify);
  TKesObjRef left = walk(u"left", 2, true, true);      // gets a standing animation
  TKesObjRef up = walk(u"up", 3, true, true);          // direction 3 is there already
  TKesObjRef right = walk(u"right", 4, false, false);  // mirrors left
  right.SetLink(AnimationMirror, left, false);
  TKesObjRef down = walk(u"down", 6, false, false);  // mirrors up: direction 6 from 3
  down.SetLink(AnimationMirror, up, false);
  TKesObjRef plain = walk(u"plain", 7, true, false);  // no standing sprite
  TKesObjRef empty = walk(u"empty", 8, false, true);  // no sprites, no mirror: deleted
  walk(u"empty2", 9, false, false);                   // deleted too

  step::Below111(db);

  TKesObjRefList standing = Links(outfit, OutfitStandingAnimations);
  std::vector<std::u16string> names;
  for (const TKesObjRef& s : standing) names.push_back(Name(s));
  // 'empty' makes direction 8 before it is deleted: the walks are visited in
  // three rounds and the first one adds standing animations.
  ASSERT_EQ(standing.size(), 5u);
  // The order shows the rounds: 'left' and 'empty' come from standing sprites, then 'right' and
  // 'down' follow as mirrors. Mirrors must come later because they link to standing animations
  // that have to exist by then.
  EXPECT_EQ(names, (std::vector<std::u16string>{u"Unnamed", u"left", u"empty", u"right", u"down"}));
  const TKesObjRef& fromLeft = standing[1];
  TSpriteList sprites;
  fromLeft.GetSprites(AnimationSprites, sprites);
  ASSERT_EQ(sprites.size(), 1u);
  // The frame comes from the standing sprite, not from the walk's own sprite list, whereas centre
  // and direction are taken over from the walk.
  EXPECT_EQ(sprites[0].GetPath().ToWide(), u"stand.png");
  EXPECT_EQ(fromLeft.GetPoint(AnimationCenter).x, 10);
  EXPECT_EQ(fromLeft.GetInt(AnimationDirection), 2);
  EXPECT_EQ(fromLeft.GetInt(AnimationNumberOfLoops), 0);
  EXPECT_EQ(fromLeft.GetOrder(), 2);
  const TKesObjRef& mirrorRight = standing[3];
  EXPECT_EQ(mirrorRight.GetInt(AnimationDirection), 4);
  EXPECT_EQ(mirrorRight.GetOrder(), 4);
  // The mirror link leads to the new standing animation, not back to the walk that 'right'
  // mirrored. It carries no sprites of its own.
  EXPECT_TRUE(mirrorRight.GetLink(AnimationMirror).Equals(fromLeft));
  EXPECT_EQ(mirrorRight.GetListCount(AnimationSprites), 0);
  // 'down' mirrors 'up', whose direction 3 was already covered, so its link goes to the standing
  // animation that was there before the step.
  EXPECT_TRUE(standing[4].GetLink(AnimationMirror).Equals(existing));

  TKesObjRefList walks = Links(outfit, OutfitWalkAnimations);
  names.clear();
  for (const TKesObjRef& w : walks) names.push_back(Name(w));
  // 'plain' has no standing sprite but does have frames, so it stays; the mirrors stay because of
  // their links.
  EXPECT_EQ(names, (std::vector<std::u16string>{u"left", u"up", u"right", u"down", u"plain"}));
  EXPECT_EQ(db.GetObjectCount(table::Animations), 10);  // 8 made, 4 added, 2 deleted
}

// When an animation ends away from the origin, the step puts an action part with command 152 on
// its last frame, carrying that sprite's position. This applies to a scene object or a button, and
// not if the animation resets its position or plays exactly once. Loops of 0 and 2 both qualify.
TEST(EarlyUpgradeSteps, PositionActionPartsOnTheLastFrame) {
  struct Row {
    const char* what;
    enum Owner { kSceneObject, kButton, kItem } owner;
    // Position of the third and last sprite. One nonzero coordinate is enough, and it may be
    // negative, as {0, -3} shows.
    TPoint last;
    bool resetPosition;
    int32_t loops;
    bool existingFrame;
    bool added;
  } const rows[] = {
      {"scene object", Row::kSceneObject, {5, 6}, false, 0, false, true},
      {"button, frame exists", Row::kButton, {0, -3}, false, 2, true, true},
      {"last sprite at the origin", Row::kSceneObject, {0, 0}, false, 0, false, false},
      {"resets its position", Row::kSceneObject, {5, 6}, true, 0, false, false},
      {"plays once", Row::kSceneObject, {5, 6}, false, 1, false, false},
      {"item, not in a scene", Row::kItem, {5, 6}, false, 0, false, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    TGameDb db(110);
    TKesObjRef game = db.GetGameObject();
    TKesObjRef owner;
    int32_t field = -1;
    if (r.owner == Row::kSceneObject) {
      TKesObjRef scene = db.New(table::Scenes, game, GameSceneLinks);
      owner = db.New(table::Objects, scene, SceneObjects);
      field = ObjectAnimation;
    } else if (r.owner == Row::kButton) {
      owner = db.New(table::Buttons, TKesObjRef(), -1);
      field = ButtonAnimation;
    } else {
      // Uses the same animation field as the scene object but sits among the game's items, so the
      // difference in outcome comes from the owner alone.
      owner = db.New(table::Objects, game, GameItems);
      field = ObjectAnimation;
    }
    TKesObjRef animation = db.New(table::Animations, owner, field);
    // The first two sprites lie away from the origin on purpose. A step looking at the wrong
    // sprite would add a part in the origin row, or write 9 or 1 where the last position belongs.
    animation.SetSprites(
        AnimationSprites,
        TSpriteList{SpriteAt("a.png", 9, 9), SpriteAt("b.png", 1, 1), SpriteAt("c.png", r.last.x, r.last.y)},
        kSetNotify);
    animation.SetBool(AnimationResetPosition, r.resetPosition, kSetNotify);
    animation.SetInt(AnimationNumberOfLoops, r.loops, kSetNotify);
    TKesObjRef oldPart;
    if (r.existingFrame) {
      // A frame for another index comes first, so the step must look for index 2 rather than use
      // whatever frame it finds.
      TKesObjRef other = db.New(table::AnimationFrames, animation, AnimationPropertyFrames);
      other.SetInt(AnimationFrameIndex, 0, kSetNotify);
      TKesObjRef frame = db.New(table::AnimationFrames, animation, AnimationPropertyFrames);
      frame.SetInt(AnimationFrameIndex, 2, kSetNotify);
      TKesObjRef action = db.New(table::Actions, frame, AnimationFrameAction);
      oldPart = db.New(table::ActionParts, action, ActionActionParts);
      oldPart.SetInt(ActionPartCommand, 7, kSetNotify);
    }
    step::Below111(db);
    TKesObjRefList frames = Links(animation, AnimationPropertyFrames);
    // Rows that expect nothing start without frames, so an empty list proves that the step did not
    // create one.
    if (!r.added) {
      EXPECT_TRUE(frames.empty());
      continue;
    }
    TKesObjRef frame;
    for (const TKesObjRef& f : frames)
      if (f.GetInt(AnimationFrameIndex) == 2) frame = f;
    ASSERT_FALSE(frame.IsNull());
    // An existing frame for the last index is reused: two frames stay two. Otherwise the step
    // creates one.
    EXPECT_EQ(frames.size(), r.existingFrame ? 2u : 1u);
    TKesObjRef action = frame.GetLink(AnimationFrameAction);
    ASSERT_FALSE(action.IsNull());
    // Read in sorted order, because the new part has to run before the part that was already in
    // the action.
    TKesObjRefList parts = Links(action, ActionActionParts, true);
    ASSERT_EQ(parts.size(), r.existingFrame ? 2u : 1u);
    EXPECT_EQ(parts[0].GetInt(ActionPartCommand), 152);
    EXPECT_EQ(parts[0].GetInt(ActionPartInt), r.last.x);
    EXPECT_EQ(parts[0].GetInt(ActionPartAltInt), r.last.y);
    EXPECT_EQ(parts[0].GetInt(ActionPartAltInt2), 1);
    if (r.existingFrame) {
      EXPECT_TRUE(parts[1].Equals(oldPart));
    }
  }
}

// Three steps, each with its own layout. The action text mode keeps 0 to 2 and turns other values
// into 0; two flags merge into one replay value; centres are cleared where they are not used.
TEST(EarlyUpgradeSteps, ActionTextModeReplayAndCentres) {
  struct DrawRow {
    int32_t before, after;
  } const draws[] = {{0, 0}, {1, 1}, {2, 2}, {3, 0}, {-1, 0}};
  for (const DrawRow& r : draws) {
    TGameDb db(110);
    db.GetGameObject().SetInt(GameDrawActionText, r.before, kSetNotify);
    step::Below111(db);
    EXPECT_EQ(db.GetGameObject().GetInt(GameDrawActionText), r.after) << r.before;
  }

  struct ReplayRow {
    bool random, opposite;
    // Random order wins when both flags are set, giving 2. The opposite direction alone gives 1,
    // and neither flag gives 0.
    int32_t replay;
  } const replays[] = {{true, true, 2}, {true, false, 2}, {false, true, 1}, {false, false, 0}};
  for (const ReplayRow& r : replays) {
    TGameDb db(111);
    TKesObjRef a = db.New(table::Animations, TKesObjRef(), -1);
    a.SetBool(AnimationRandomOrder, r.random, kSetNotify);
    a.SetBool(AnimationOppositeDirection, r.opposite, kSetNotify);
    // The 9 is no valid outcome of a row, so the step has to write the replay value even when both
    // flags are off.
    a.SetInt(AnimationReplay, 9, kSetNotify);
    step::Below112(db);
    EXPECT_EQ(a.GetInt(AnimationReplay), r.replay) << r.random << r.opposite;
  }

  TGameDb db(112);
  TKesObjRef game = db.GetGameObject();
  TKesObjRef outfit = db.New(table::Outfits, TKesObjRef(), -1);
  TKesObjRef cursor = db.New(table::Cursors, game, GameCursors);
  TKesObjRef object = db.New(table::Objects, TKesObjRef(), -1);
  // The owners decide here: centres survive on an outfit's walk animation and a cursor's
  // animation, and are zeroed on an object's animation and an unowned one. The order matches the
  // kept array.
  const TKesObjRef animations[] = {
      db.New(table::Animations, outfit, OutfitWalkAnimations),
      db.New(table::Animations, cursor, CursorActiveAnimation),
      db.New(table::Animations, object, ObjectAnimation),
      db.New(table::Animations, TKesObjRef(), -1),
  };
  const bool kept[] = {true, true, false, false};
  for (const TKesObjRef& a : animations) {
    // The array is const, so the setter goes through a copied handle, which refers to the same
    // animation.
    TKesObjRef handle = a;
    handle.SetPoint(AnimationCenter, TPoint{4, 5}, kSetNotify);
  }
  step::Below113(db);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(animations[i].GetPoint(AnimationCenter).x, kept[i] ? 4 : 0) << i;
}

// Each step runs for data below its threshold and not for data of the
// threshold itself; a marker that no later step touches shows it ran.
TEST(EarlyUpgradeSteps, ChainThresholds) {
  // make puts an object into the state the step should change and returns it as the marker;
  // changed tells whether that happened. The marker must not already satisfy changed, or the run
  // at the threshold would fail.
  struct Row {
    const char* what;
    int32_t threshold;
    std::function<TKesObjRef(TGameDb&)> make;
    std::function<bool(const TKesObjRef&)> changed;
  };
  const std::vector<Row> rows = {
      {"commands", 100, [](TGameDb& db) { return Part(db, 11); },
       [](const TKesObjRef& p) { return p.GetInt(ActionPartCommand) == 59; }},
      {"font spaces", 100,
       [](TGameDb& db) {
         TKesObjRef f = db.New(table::Fonts, db.GetGameObject(), GameFontLinks);
         // The font has no alphabet and no letter rectangles, so the step falls back to 10 and the
         // 77 disappears.
         f.SetInt(FontSpaceWidth, 77, kSetNotify);
         return f;
       },
       [](const TKesObjRef& f) { return f.GetInt(FontSpaceWidth) == 10; }},
      {"about text", 100,
       [](TGameDb& db) {
         db.GetGameObject().SetStr(GameAbout, W(u"<br>"), kSetNotify);
         return db.GetGameObject();
       },
       [](const TKesObjRef& g) { return g.GetStr(GameAbout) == W(u"<br/>"); }},
      {"cursor loops", 100,
       [](TGameDb& db) {
         TKesObjRef c = db.New(table::Cursors, db.GetGameObject(), GameCursors);
         TKesObjRef a = db.New(table::Animations, c, CursorActiveAnimation);
         a.SetInt(AnimationNumberOfLoops, 5, kSetNotify);
         return a;
       },
       [](const TKesObjRef& a) { return a.GetInt(AnimationNumberOfLoops) == 0; }},
      {"97 to 31", 102, [](TGameDb& db) { return Part(db, 97); },
       [](const TKesObjRef& p) { return p.GetInt(ActionPartCommand) == 31; }},
      {"item actions", 103,
       [](TGameDb& db) {
         TKesObjRef item = db.New(table::Objects, db.GetGameObject(), GameItems);
         item.SetBool(ObjectIsItem, true, kSetNotify);
         TKesObjRef a = db.New(table::Actions, item, ObjectActions);
         a.SetInt(ActionExecutionType, 6, kSetNotify);
         return a;
       },
       [](const TKesObjRef& a) { return a.GetInt(ActionExecutionType) == 17; }},
      {"dialog part actions", 104,
       [](TGameDb& db) {
         TKesObjRef d = db.New(table::DialogParts, TKesObjRef(), -1);
         db.New(table::Actions, d, DialogPartAction);
         return d;
       },
       [](const TKesObjRef& d) { return d.GetLink(DialogPartAction).IsNull(); }},
      {"104 to 30", 105, [](TGameDb& db) { return Part(db, 104); },
       [](const TKesObjRef& p) { return p.GetInt(ActionPartCommand) == 30; }},
      {"67 to 144", 106, [](TGameDb& db) { return Part(db, 67); },
       [](const TKesObjRef& p) { return p.GetInt(ActionPartCommand) == 144; }},
      {"cursor pauses", 107,
       [](TGameDb& db) {
         TKesObjRef c = db.New(table::Cursors, db.GetGameObject(), GameCursors);
         // Uses the inactive animation, whereas the direct cursor test uses the active one, so the
         // step has to cover both fields.
         return db.New(table::Animations, c, CursorInactiveAnimation);
       },
       [](const TKesObjRef& a) { return a.GetBool(AnimationUseIndividualPause); }},
      {"dialog part labels", 108,
       [](TGameDb& db) {
         // A part without dialog or text has neither number nor words, and the step leaves it with
         // a single blank as its name.
         TKesObjRef d = db.New(table::DialogParts, TKesObjRef(), -1);
         d.SetName(W(u"old"));
         return d;
       },
       [](const TKesObjRef& d) { return Name(d) == u" "; }},
      {"139 flips", 109, [](TGameDb& db) { return Part(db, 139, 0); },
       [](const TKesObjRef& p) { return p.GetInt(ActionPartInt) == 1; }},
      {"action text mode", 111,
       [](TGameDb& db) {
         db.GetGameObject().SetInt(GameDrawActionText, 5, kSetNotify);
         return db.GetGameObject();
       },
       [](const TKesObjRef& g) { return g.GetInt(GameDrawActionText) == 0; }},
      {"replay", 112,
       [](TGameDb& db) {
         TKesObjRef a = db.New(table::Animations, TKesObjRef(), -1);
         a.SetBool(AnimationRandomOrder, true, kSetNotify);
         return a;
       },
       [](const TKesObjRef& a) { return a.GetInt(AnimationReplay) == 2; }},
      {"centres", 113,
       [](TGameDb& db) {
         TKesObjRef a = db.New(table::Animations, TKesObjRef(), -1);
         a.SetPoint(AnimationCenter, TPoint{4, 4}, kSetNotify);
         return a;
       },
       [](const TKesObjRef& a) { return a.GetPoint(AnimationCenter).x == 0; }},
  };
  for (const Row& r : rows) {
    // The boundary is tested from both sides. For threshold 100 the data is first 99, where the
    // step must run, and then 100, where it must not.
    for (int32_t version : {r.threshold - 1, r.threshold}) {
      SCOPED_TRACE(std::string(r.what) + " at " + std::to_string(version));
      TGameDb db(version);
      Playable(db);
      TKesObjRef marker = r.make(db);
      // Runs the remaining chain, not one step, so later steps also see the marker. That is why a
      // row needs a change that they leave standing.
      ASSERT_TRUE(schema::UpgradeGameData(db, version, false));
      EXPECT_EQ(r.changed(marker), version < r.threshold);
    }
  }
}

TEST(EarlyUpgradeSteps, StepsBuildOnEachOther) {
  // 41 becomes 141 with 1 below 105; below 106 that flips to 0.
  TGameDb db(104);
  Playable(db);
  // The 5 in p1 has no influence, since the step below 105 replaces it with 1 before the next step
  // flips it.
  TKesObjRef part = Part(db, 41, 5);
  // 96 becomes 47 below 102, 120 becomes 47 with p3 1 below 105: only data
  // older than 102 still has 96.
  TKesObjRef old96 = Part(db, 96, 0, 0, 4);
  ASSERT_TRUE(schema::UpgradeGameData(db, 104, false));
  EXPECT_EQ(part.GetInt(ActionPartCommand), 141);
  EXPECT_EQ(part.GetInt(ActionPartInt), 0);
  // Data of 104 starts after the step that knows 96, so the number stays. This guards against
  // applying an older renumbering to newer data.
  EXPECT_EQ(old96.GetInt(ActionPartCommand), 96);

  TGameDb oldest(99);
  Playable(oldest);
  // 1 becomes 139 with 1 below 101; below 109 it flips to 0.
  TKesObjRef show = Part(oldest, 1, 7);
  ASSERT_TRUE(schema::UpgradeGameData(oldest, 99, false));
  EXPECT_EQ(show.GetInt(ActionPartCommand), 139);
  EXPECT_EQ(show.GetInt(ActionPartInt), 0);
}

}  // namespace game_upgrade_early_test
