// Text look-up by current and speech language.
#include <gtest/gtest.h>

#include "foundation/text/text_convert.h"
#include "objectmodel/kes_object.h"
#include "schema/game_database.h"
#include "schema/game_ids.h"
#include "schema/schema_data.h"
#include "schema/texts.h"

namespace texts_test {

namespace {

namespace id = schema::id;
namespace tb = schema::table;

TLanguageText Entry(const char* text, const char* sound, int32_t language) {
  TLanguageText e;
  e.text = TCompactString(text);
  e.sound = TCompactString(sound);
  e.language = language;
  return e;
}

TEST(Texts, LookUpByLanguageWithFallbacks) {
  TKestraluneGame db;
  // Languages are objects too, and an entry refers to its language by that object's id, so the ids
  // taken below are the keys of the look-ups.
  TKesObjRef english = db.CreateObject(tb::Languages, db.GetGameObject(), id::GameLanguages, true);
  TKesObjRef german = db.CreateObject(tb::Languages, db.GetGameObject(), id::GameLanguages, true);
  TKesObjRef french = db.CreateObject(tb::Languages, db.GetGameObject(), id::GameLanguages, true);
  const int32_t en = english.Get()->GetId().GetObjectId();
  const int32_t de = german.Get()->GetId().GetObjectId();
  TKesObjRef textObject = db.CreateObject(tb::Texts, TKesObjRef(), -1, true);
  // French gets no entry here: the French cases below rely on its being absent.
  ASSERT_TRUE(textObject.Get()->SetTexts(
      id::TextTextLanguages, TTextList{Entry("Hello", "hello.ogg", en), Entry("Hallo", "", de)}, kSetNotifyIfChanged));
  TTextRef text(textObject);
  ASSERT_FALSE(text.IsNull());

  EXPECT_EQ(GetCurrentLanguage(), -1);
  EXPECT_TRUE(text.GetText().empty());  // no entry for an unset language

  SetCurrentLanguage(english);
  EXPECT_EQ(GetCurrentLanguage(), en);
  EXPECT_EQ(WideToUtf8(text.GetText()), "Hello");
  TString shown, speech;
  text.GetTextAndSpeech(shown, speech);
  EXPECT_EQ(WideToUtf8(speech), "hello.ogg");  // speech language unset: the current one's file

  SetSpeechLanguage(german);  // German has a string but no speech file
  text.GetTextAndSpeech(shown, speech);
  EXPECT_EQ(WideToUtf8(shown), "Hello");
  // The fall-back to hello.ogg seen above is for an unset speech language, not for an entry whose
  // file is empty.
  EXPECT_TRUE(speech.empty());

  SetSpeechLanguage(french);  // no entry at all for the speech language
  text.GetTextAndSpeech(shown, speech);
  EXPECT_EQ(WideToUtf8(shown), "Hello");
  EXPECT_TRUE(speech.empty());

  SetCurrentLanguage(french);
  // Unlike an unset speech language, a current language without an entry is not replaced by
  // another: Hello is not shown.
  EXPECT_TRUE(text.GetText().empty());

  // Handles of other tables change nothing.
  SetCurrentLanguage(textObject);
  // A null handle is ignored as well, so it can't be used to unset the language.
  SetCurrentLanguage(TKesObjRef());
  EXPECT_EQ(GetCurrentLanguage(), french.Get()->GetId().GetObjectId());

  // A missing entry is added once, empty.
  const int32_t fr = french.Get()->GetId().GetObjectId();
  // The second call must find what the first one added: two entries from the start plus one for
  // French make the count of 3 below.
  EXPECT_EQ(text.GetOrAddLanguageEntry(fr).language, fr);
  EXPECT_EQ(text.GetOrAddLanguageEntry(fr).language, fr);
  EXPECT_EQ(textObject.Get()->GetListCount(id::TextTextLanguages), 3);
  EXPECT_EQ(WideToUtf8(text.FindLanguageEntry(de).text.ToWide()), "Hallo");

  // Only Texts objects make a text handle.
  EXPECT_TRUE(TTextRef(english).IsNull());
  // A null text handle can still be asked for its text and gives an empty one.
  EXPECT_TRUE(TTextRef(english).GetText().empty());
  EXPECT_TRUE(TTextRef().GetText().empty());
}

}  // namespace

namespace {

// A Texts object in the parent's field with one entry.
TKesObjRef TextUnder(TKestraluneGame& db, const TKesObjRef& parent, int32_t field, const char* text, const char* sound,
                     int32_t language) {
  TKesObjRef t = db.CreateObject(tb::Texts, parent, field, true);
  t.Get()->SetTexts(id::TextTextLanguages, TTextList{Entry(text, sound, language)}, kSetNotifyIfChanged);
  return t;
}

// Creates a named object in the parent's field; the names are what the label test expects to see
// in front of the text.
TKesObjRef Named(TKestraluneGame& db, int32_t table, const TKesObjRef& parent, int32_t field, const char16_t* name) {
  TKesObjRef o = db.CreateObject(table, parent, field, true);
  o.Get()->SetName(TString(name));
  return o;
}

TEST(Texts, LabelsNameTheOwnersAndPreviewTheText) {
  TKestraluneGame db;
  const TKesObjRef english = db.CreateObject(tb::Languages, db.GetGameObject(), id::GameLanguages, true);
  const int32_t en = english.Get()->GetId().GetObjectId();
  SetCurrentLanguage(english);
  SetShowIdsInLabels(false);

  // Two trees: Door stands in Hall, while Bob owns the dialog Talk with its part Greeting and the
  // comment set Looks with its entry First.
  const TKesObjRef hall = Named(db, tb::Scenes, db.GetGameObject(), id::GameSceneLinks, u"Hall");
  const TKesObjRef door = Named(db, tb::Objects, hall, id::SceneObjects, u"Door");
  const TKesObjRef bob = Named(db, tb::Characters, db.GetGameObject(), id::GameCharacterLinks, u"Bob");
  const TKesObjRef talk = Named(db, tb::Dialogs, bob, id::CharacterDialogs, u"Talk");
  const TKesObjRef greeting = Named(db, tb::DialogParts, talk, id::DialogDialogParts, u"Greeting");
  const TKesObjRef looks = Named(db, tb::CommentSets, bob, id::CharacterCommentSets, u"Looks");
  const TKesObjRef entry = Named(db, tb::CommentSetEntries, looks, id::CommentSetEntries, u"First");

  struct Case {
    const char* what;
    TKesObjRef parent;
    int32_t field;
    const char* text;
    const char* label;
  };
  // A label is the owners' names from the outside in, then the start of the text and three dots,
  // which follow even a text that fits. A comment set entry's text is cut much earlier than the
  // others: "Nothing special about it" becomes "Nothing sp". The entry's own name, First, gives
  // way to a fixed word.
  const Case cases[] = {
      {"object in a scene", door, id::ObjectName, "A wooden door", "Hall: Door: A wooden door..."},
      {"character", bob, id::CharacterName, "Bob", "Bob: Bob..."},
      {"dialog part in a dialog", greeting, id::DialogPartText, "Hi there", "Bob: Talk: Greeting: Hi there..."},
      {"comment set entry: ten characters", entry, id::CommentSetEntryText, "Nothing special about it",
       "Bob: Looks: CommentSetEntry: Nothing sp..."},
      {"scene", hall, id::SceneName, "The hall", "Hall: The hall..."},
      {"without an owner", TKesObjRef(), -1, "Loose", "Loose..."},
      {"long text: forty characters", door, id::ObjectName, "0123456789012345678901234567890123456789-cut here",
       "Hall: Door: 0123456789012345678901234567890123456789..."},
      {"no entry in the current language", door, id::ObjectName, nullptr, "Hall: Door: ..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A null text in the table asks for an entry under en + 100, an id other than the current
    // language's; the preview is then empty and only the owners and the dots remain.
    const TKesObjRef text = c.text ? TextUnder(db, c.parent, c.field, c.text, "", en)
                                   : TextUnder(db, c.parent, c.field, "other language", "", en + 100);
    EXPECT_EQ(WideToUtf8(GetTextLabel(text.Get())), c.label);
  }

  // With ids shown (the default) the label leads with the text's id; the
  // table's to-text callback gives the same text.
  SetShowIdsInLabels(true);
  const TKesObjRef text = TextUnder(db, door, id::ObjectName, "Knock", "", en);
  const std::string expected = "Id: " + std::to_string(text.Get()->GetId().GetObjectId()) + " - Hall: Door: Knock...";
  EXPECT_EQ(WideToUtf8(GetTextLabel(text.Get())), expected);
  EXPECT_EQ(WideToUtf8(text.Get()->GetDisplayText()), expected);

  // The comment-entry word is a setting.
  SetShowIdsInLabels(false);
  SetCommentEntryWord(u"Entry");
  const TKesObjRef comment = TextUnder(db, entry, id::CommentSetEntryText, "Short", "", en);
  EXPECT_EQ(WideToUtf8(GetTextLabel(comment.Get())), "Bob: Looks: Entry: Short...");
  // The word is a shared setting, so it is put back for whatever runs later.
  SetCommentEntryWord(u"CommentSetEntry");

  // Anything but a usable text has an empty label.
  EXPECT_TRUE(GetTextLabel(nullptr).empty());
  EXPECT_TRUE(GetTextLabel(door.Get()).empty());
  SetShowIdsInLabels(true);
}

TEST(Texts, LabelsEndOnAParentChainThatLoops) {
  TKestraluneGame db;
  const TKesObjRef a = Named(db, tb::Scenes, db.GetGameObject(), id::GameSceneLinks, u"A");
  const TKesObjRef b = Named(db, tb::Objects, a, id::SceneObjects, u"B");
  // Damaged data: the scene's parent is its own object.
  a.Get()->SetParentId(b.Get()->GetId());
  // The owners now go from B to A and back to B without end, so building the label must stop by
  // itself; otherwise this test would never finish.
  const TKesObjRef text = db.CreateObject(tb::Texts, b, id::ObjectName, true);
  SetShowIdsInLabels(false);
  const std::string label = WideToUtf8(GetTextLabel(text.Get()));
  SetShowIdsInLabels(true);
  EXPECT_FALSE(label.empty());
  // How many owners a cut-off chain shows is left open; only a label that ends in the usual dots
  // is asked for.
  EXPECT_EQ(label.substr(label.size() - 3), "...");
}

TEST(Texts, SpeechFilesAreNormalisedFileNames) {
  TKestraluneGame db;
  const TKesObjRef english = db.CreateObject(tb::Languages, db.GetGameObject(), id::GameLanguages, true);
  const int32_t en = english.Get()->GetId().GetObjectId();
  SetCurrentLanguage(english);
  const struct {
    const char* stored;
    const char* played;
  } cases[] = {
      {"speech/en//hello.ogg", "speech\\en\\hello.ogg"},
      {"speech\\\\en\\hello.ogg", "speech\\en\\hello.ogg"},
      {"Sprache/Grüße.ogg", "Sprache\\Grüße.ogg"},
      {"", ""},
  };
  // Slashes become backslashes and a run of separators becomes one, so speech/en//hello.ogg is
  // played as speech\en\hello.ogg; an empty name stays empty, and letters outside ASCII pass
  // through unchanged.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    const TKesObjRef t = TextUnder(db, TKesObjRef(), -1, "Hello", c.stored, en);
    TString shown, speech;
    TTextRef(t).GetTextAndSpeech(shown, speech);
    EXPECT_EQ(WideToUtf8(shown), "Hello");
    EXPECT_EQ(WideToUtf8(speech), c.played);
  }
}

TEST(Texts, DurationForLength) {
  const struct {
    int32_t characters;
    int32_t ms;
  } cases[] = {
      {0, 0}, {1, 130}, {10, 1300}, {12345, 1604850}, {-5, 0}, {16519104, 2147483520}, {INT32_MAX, INT32_MAX},
  };
  // The rate is 130 ms a character: 10 give 1300. A negative length gives 0. 16519104 characters
  // give 2147483520, the last product that fits in an int32_t, as one more would make 2147483650;
  // past that the result stays at INT32_MAX.
  for (const auto& c : cases) EXPECT_EQ(TextDurationForLength(c.characters), c.ms) << c.characters;
}

}  // namespace

}  // namespace texts_test
