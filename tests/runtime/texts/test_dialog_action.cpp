// The dialog action a choice builds and starts.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/text/text_convert.h"
#include "objectmodel/kes_object.h"
#include "runtime/actions/running_actions.h"
#include "runtime/texts/dialog_action.h"
#include "schema/game_database.h"
#include "schema/game_ids.h"
#include "schema/schema_data.h"
#include "schema/texts.h"

namespace {

namespace id = schema::id;
namespace tb = schema::table;

// Running actions are kept outside the fixture, so they are deleted both before and after a test.
// Doing it in TearDown means they are gone before db, a member, is destroyed.
class DialogAction : public ::testing::Test {
 protected:
  void SetUp() override { DeleteAllActions(); }
  void TearDown() override { DeleteAllActions(); }

  // The name matters beyond creation: Described identifies linked objects by it. A field of -1 is
  // passed where the object is not put into one of the parent's list fields.
  TKesObjRef Named(int32_t table, const TKesObjRef& parent, int32_t field, const char* name) {
    TKesObjRef o = db.CreateObject(table, parent, field, true);
    o.SetName(TString::ConstructFromUtf8(name));
    return o;
  }
  TKesObjRef Part(const TKesObjRef& dialog, const char* name, bool available) {
    TKesObjRef p = Named(tb::DialogParts, dialog, id::DialogDialogParts, name);
    p.SetBool(id::DialogPartAvailable, available, kSetSilent);
    return p;
  }
  // An action of marker parts (command 1, Int = mark).
  TKesObjRef Action(const std::vector<int32_t>& marks) {
    // Each call makes a new action, so the copied and the linked action of one choice never share
    // parts. The marks come back from Described as "c1", "c2" and so on, which shows both the
    // origin and the order of the parts.
    TKesObjRef a = Named(tb::Actions, db.GetGameObject(), -1, "copied");
    for (int32_t m : marks) {
      TKesObjRef p = db.CreateObject(tb::ActionParts, a, id::ActionActionParts, true);
      p.SetInt(id::ActionPartCommand, 1, kSetSilent);
      p.SetInt(id::ActionPartInt, m, kSetSilent);
    }
    return a;
  }
  // A text with a string in the current language.
  TKesObjRef Spoken(const char* name, const char* text = "words", const char* speech = "") {
    // The default string is not empty, because a text with neither string nor speech adds no part
    // to the dialog action.
    TKesObjRef t = Named(tb::Texts, db.GetGameObject(), -1, name);
    TLanguageText e;
    e.text = TCompactString(text);
    e.sound = TCompactString(speech);
    e.language = GetCurrentLanguage();
    t.Get()->SetTexts(id::TextTextLanguages, TTextList{e}, kSetSilent);
    return t;
  }
  // A null link reads as "-", so a line without a speaker still gives a complete entry such as "23
  // Answer -".
  static std::string Name(const TKesObjRef& o) { return o.IsNull() ? "-" : std::string(o.GetName().c_str()); }
  // Reads the action linked from the game object, the one StartDialogChoice fills, and turns each
  // part into a short string. Command 23 gives the text and its speaker, command 13 the dialog,
  // and other commands are taken for markers and give their Int.
  std::vector<std::string> Described() {
    std::vector<std::string> out;
    TKesObjRefList parts;
    db.GetGameObject().GetLink(id::GameDialogAction).GetLinks(id::ActionActionParts, parts, true);
    for (const TKesObjRef& p : parts) {
      const int32_t command = p.GetInt(id::ActionPartCommand);
      if (command == 23)
        out.push_back("23 " + Name(p.GetLink(id::ActionPartLink)) + " " + Name(p.GetLink(id::ActionPartAltLink)));
      else if (command == 13)
        out.push_back("13 " + Name(p.GetLink(id::ActionPartLink)));
      else
        out.push_back("c" + std::to_string(p.GetInt(id::ActionPartInt)));
    }
    return out;
  }

  TKestraluneGame db;
};

// One choice and the parts it must produce, in order. The flags vary independently, so a row can
// combine a way on with a removed part, a parent or a next dialog.
struct ChoiceCase {
  const char* name;
  int32_t way;           // DialogPartReturn
  bool speakers;         // speaker and owner given
  bool otherAvailable;   // the dialog offers another part
  bool removeChosen;     // DialogPartRemove on the chosen part
  int32_t next;          // 0 none, 1 a next dialog with an offered part, 2 one without
  bool nested;           // the dialog lies under a part of a parent dialog with an offered part
  bool useAlt;
  std::vector<std::string> expected;
};

// With speakers, the line and the answer come before the copied parts; without them they follow,
// answer first. A next dialog that offers a part wins over the way, as with way 2 ending in "13
// Next". One that offers nothing is ignored, so way 0 leads back to "13 Talk".
TEST_F(DialogAction, PartsInOrderForEachWayOn) {
  const std::vector<ChoiceCase> cases = {
      {"stay, both speakers", 0, true, true, false, 0, false, false,
       {"23 Line Hero", "23 Answer Owner", "c1", "c2", "c3", "13 Talk"}},
      {"stay, no speakers", 0, false, true, false, 0, false, false,
       {"c1", "c2", "c3", "23 Answer -", "23 Line -", "13 Talk"}},
      {"alternative line", 0, true, true, false, 0, false, true,
       {"23 AltLine Hero", "23 Answer Owner", "c1", "c2", "c3", "13 Talk"}},
      {"stay, nothing left, back to parent", 0, true, false, true, 0, true, false,
       {"23 Line Hero", "23 Answer Owner", "c1", "c2", "c3", "13 Parent"}},
      {"stay, nothing left, no parent", 0, true, false, true, 0, false, false,
       {"23 Line Hero", "23 Answer Owner", "c1", "c2", "c3"}},
      {"back to parent", 1, true, true, false, 0, true, false,
       {"23 Line Hero", "23 Answer Owner", "c1", "c2", "c3", "13 Parent"}},
      {"back without parent", 1, true, true, false, 0, false, false,
       {"23 Line Hero", "23 Answer Owner", "c1", "c2", "c3"}},
      {"end", 2, true, true, false, 0, true, false, {"23 Line Hero", "23 Answer Owner", "c1", "c2", "c3"}},
      {"next dialog", 2, true, true, false, 1, false, false,
       {"23 Line Hero", "23 Answer Owner", "c1", "c2", "c3", "13 Next"}},
      {"next dialog with nothing offered", 0, true, true, false, 2, false, false,
       {"23 Line Hero", "23 Answer Owner", "c1", "c2", "c3", "13 Talk"}},
  };
  for (const ChoiceCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one database and one dialog action, so the previous case's run is dropped
    // before the next choice is made.
    DeleteAllActions();
    TKesObjRef root = db.GetGameObject();
    TKesObjRef dialog;
    if (c.nested) {
      TKesObjRef parent = Named(tb::Dialogs, root, -1, "Parent");
      // The holder stays available, so the parent still has something to offer when the inner
      // dialog goes back to it.
      TKesObjRef holder = Part(parent, "holder", true);
      dialog = Named(tb::Dialogs, holder, -1, "Talk");
    } else {
      dialog = Named(tb::Dialogs, root, -1, "Talk");
    }
    TKesObjRef chosen = Part(dialog, "chosen", true);
    // The part exists in each case and only its availability changes. With it unavailable and the
    // chosen part removed, nothing is left to offer.
    Part(dialog, "other", c.otherAvailable);
    chosen.SetBool(id::DialogPartRemove, c.removeChosen, kSetSilent);
    chosen.SetInt(id::DialogPartReturn, c.way, kSetSilent);
    chosen.SetBool(id::DialogPartUseAltText, c.useAlt, kSetSilent);
    chosen.SetLink(id::DialogPartText, Spoken("Line"), false);
    chosen.SetLink(id::DialogPartAltText, Spoken("AltLine"), false);
    chosen.SetLink(id::DialogPartAnswerText, Spoken("Answer"), false);
    // Marks 1 and 2 against 3 show that the parts of the part's own action precede those of the
    // linked action.
    chosen.SetLink(id::DialogPartAction, Action({1, 2}), false);
    chosen.SetLink(id::DialogPartLinkedAction, Action({3}), false);
    if (c.next) {
      TKesObjRef next = Named(tb::Dialogs, root, -1, "Next");
      Part(next, "n", c.next == 1);
      chosen.SetLink(id::DialogPartNextDialog, next, false);
    }
    const TKesObjRef speaker = c.speakers ? Named(tb::Characters, root, -1, "Hero") : TKesObjRef();
    const TKesObjRef owner = c.speakers ? Named(tb::Characters, root, -1, "Owner") : TKesObjRef();
    TGAction* run = StartDialogChoice(dialog, chosen, speaker, owner);
    ASSERT_NE(run, nullptr);
    // The run has to belong to the game's dialog action itself, since that is the object Described
    // reads.
    EXPECT_TRUE(run->Action().Equals(db.GetGameObject().GetLink(id::GameDialogAction)));
    EXPECT_EQ(Described(), c.expected);
    // Removal shows as the chosen part losing its availability; without the flag it stays on
    // offer.
    EXPECT_EQ(chosen.GetBool(id::DialogPartAvailable), !c.removeChosen);
  }
}

// A copied action whose last part links to the chosen part is taken as complete. The answer text
// would otherwise add a 23 part, as in the rows without speakers above, yet just the two markers
// remain.
TEST_F(DialogAction, CopiedPartsEndingWithTheChoiceGetNothingAdded) {
  TKesObjRef dialog = Named(tb::Dialogs, db.GetGameObject(), -1, "Talk");
  TKesObjRef chosen = Part(dialog, "chosen", true);
  chosen.SetLink(id::DialogPartAnswerText, Spoken("Answer"), false);
  TKesObjRef copied = Action({1});
  TKesObjRef last = db.CreateObject(tb::ActionParts, copied, id::ActionActionParts, true);
  last.SetInt(id::ActionPartCommand, 1, kSetSilent);
  last.SetInt(id::ActionPartInt, 9, kSetSilent);
  // This link is the only thing that sets the part apart from an ordinary marker, and it has to
  // sit on the last part.
  last.SetLink(id::ActionPartLink, chosen, false);
  chosen.SetLink(id::DialogPartAction, copied, false);
  ASSERT_NE(StartDialogChoice(dialog, chosen, TKesObjRef(), TKesObjRef()), nullptr);
  EXPECT_EQ(Described(), (std::vector<std::string>{"c1", "c9"}));
}

// A second choice while the first one's action still runs gets a run of its
// own, and the first choice's parts are deleted rather than left behind.
TEST_F(DialogAction, ChoiceWhileThePreviousRunsStopsIt) {
  TKesObjRef dialog = Named(tb::Dialogs, db.GetGameObject(), -1, "Talk");
  TKesObjRef first = Part(dialog, "first", true);
  TKesObjRef second = Part(dialog, "second", true);
  first.SetLink(id::DialogPartAction, Action({1}), false);
  second.SetLink(id::DialogPartAction, Action({2}), false);
  // Way 2 ends the dialog, so no 13 part is added and each choice leaves exactly its own marker.
  first.SetInt(id::DialogPartReturn, 2, kSetSilent);
  second.SetInt(id::DialogPartReturn, 2, kSetSilent);

  TGAction* one = StartDialogChoice(dialog, first, TKesObjRef(), TKesObjRef());
  ASSERT_NE(one, nullptr);
  // These references are kept across the second choice, so the old parts can still be asked
  // whether they are usable once they were deleted.
  TKesObjRefList oldParts;
  db.GetGameObject().GetLink(id::GameDialogAction).GetLinks(id::ActionActionParts, oldParts, true);
  // Only the marker: the part's own texts are empty.
  ASSERT_EQ(oldParts.size(), 1u);

  TGAction* two = StartDialogChoice(dialog, second, TKesObjRef(), TKesObjRef());
  ASSERT_NE(two, nullptr);
  EXPECT_NE(one, two);
  // The first run is read after the second has started, so a stopped run has to stay allocated at
  // least that long.
  EXPECT_TRUE(one->IsFinished());
  EXPECT_FALSE(two->IsFinished());
  const std::vector<std::string> now = Described();
  // The size together with the two counts rules out both a leftover "c1" and a doubled "c2".
  EXPECT_EQ(now.size(), 1u);
  EXPECT_EQ(std::count(now.begin(), now.end(), "c2"), 1);
  EXPECT_EQ(std::count(now.begin(), now.end(), "c1"), 0);
  for (size_t i = 0; i < oldParts.size(); ++i) EXPECT_FALSE(oldParts[i]->IsUsable()) << i;
}

// New parts come with empty Texts children: those say nothing, while a
// line with only a speech file is still spoken.
TEST_F(DialogAction, EmptyTextsAddNoLines) {
  TKesObjRef dialog = Named(tb::Dialogs, db.GetGameObject(), -1, "Talk");
  TKesObjRef chosen = Part(dialog, "chosen", true);
  // Way 2 keeps a closing 13 part out, so whatever appears comes from the texts.
  chosen.SetInt(id::DialogPartReturn, 2, kSetSilent);
  const TKesObjRef hero = Named(tb::Characters, db.GetGameObject(), -1, "Hero");
  const TKesObjRef owner = Named(tb::Characters, db.GetGameObject(), -1, "Owner");
  // Both links already lead to objects, so the empty result below is due to what the texts contain
  // and not to missing links.
  ASSERT_FALSE(chosen.GetLink(id::DialogPartText).IsEmpty());
  ASSERT_FALSE(chosen.GetLink(id::DialogPartAnswerText).IsEmpty());
  ASSERT_NE(StartDialogChoice(dialog, chosen, hero, owner), nullptr);
  EXPECT_TRUE(Described().empty());

  // The entry has an empty string and a sound, which is enough for a part. As the answer, it is
  // spoken by the owner.
  chosen.SetLink(id::DialogPartAnswerText, Spoken("Voice", "", "voice.ogg"), false);
  ASSERT_NE(StartDialogChoice(dialog, chosen, hero, owner), nullptr);
  EXPECT_EQ(Described(), (std::vector<std::string>{"23 Voice Owner"}));
}

}  // namespace
