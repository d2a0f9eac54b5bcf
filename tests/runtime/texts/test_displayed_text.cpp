// Displayed texts: pages, value tags, times, speech through the sound
// interface's signals and lip-sync cues.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "audio/sound/sound_interface.h"
#include "foundation/container/composed_file.h"
#include "foundation/container/game_files.h"
#include "foundation/io/file.h"
#include "foundation/io/memory_buffer.h"
#include "foundation/text/text_convert.h"
#include "objectmodel/kes_object.h"
#include "runtime/texts/displayed_text.h"
#include "schema/game_database.h"
#include "schema/game_ids.h"
#include "schema/schema_data.h"
#include "schema/texts.h"
#include "support/log_capture.h"

namespace {

namespace id = schema::id;
namespace tb = schema::table;

// Answers the signals a text sends and records each one.
class FakeSound : public TSignalSlot {
 public:
  // The answer code starts at 0 and stays 0 for kStopFile and for signals the switch does not
  // handle. The queries answer with their own code and 1 or 0 taken from the fields below, so a
  // test steers a text by setting those fields.
  void Receive(const TSignalRecord& r, TSignalAnswer& answer) override {
    answer.code = 0;
    const std::string file = WideToUtf8(r.file);
    switch (r.code) {
      case soundsignal::kIsDisabled:
        answer = {r.code, disabled ? 1 : 0};
        break;
      case soundsignal::kHasAudioDevice:
        answer = {r.code, device ? 1 : 0};
        break;
      case soundsignal::kIsFilePlaying:
        answer = {r.code, playing.count(file) ? 1 : 0};
        break;
      case soundsignal::kPlay:
        // The four numbers are logged in the order of the signal's fields, and the last word tells
        // whether an object came with it. OutputModesAndSoundOff compares the whole string, so a
        // change to this format must be made there too.
        calls.push_back("play " + file + " " + std::to_string(r.a) + " " + std::to_string(r.b) + " " +
                        std::to_string(r.c) + " " + std::to_string(r.d) + " " + (r.object ? "owner" : "-"));
        // The file counts as playing until a stop signal arrives or a test clears the set, which
        // stands for the speech reaching its end.
        playing.insert(file);
        // The value 9 is what GetSpeechSound must return once the speech has started;
        // OutputModesAndSoundOff checks for it.
        answer = {soundsignal::kIsFilePlaying, 9};
        break;
      case soundsignal::kStopFile:
        calls.push_back("stop " + file);
        playing.erase(file);
        break;
      default:
        break;
    }
  }
  bool disabled = false;
  bool device = true;
  std::set<std::string> playing;
  std::vector<std::string> calls;
};

// A wait of -1 means the page has no time of its own: it stays until it is skipped or, with
// waitForAudio, until the speech ends. Other waits are in milliseconds.
struct Page {
  const char* text;
  int32_t wait;
  bool waitForAudio;
};

// Gives each test its own database, one language, one state object for the texts and a scratch
// folder. The texts are locals of the test bodies, so they are gone before TearDown removes the
// folder and before the database and the fake sound are destroyed.
class DisplayedText : public ::testing::Test {
 protected:
  void SetUp() override {
    english = db.CreateObject(tb::Languages, db.GetGameObject(), id::GameLanguages, true);
    SetCurrentLanguage(english);
    // 100 is full speed, at which the waits in the page tables are unscaled; a test that needs
    // another speed sets it before it starts the text.
    SetTextSpeed(100);
    state = db.CreateObject(tb::ActiveTexts, db.GetGameObject(), -1, true);
    // Process id and test name together keep test processes that run side by side from writing to,
    // or deleting, one another's files.
    dir = std::filesystem::temp_directory_path() /
          ("kes_texts_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  void SetTextSpeed(int32_t speed) { db.GetGameObject().SetInt(id::GameTextSpeed, speed, kSetSilent); }
  // Writes to the same path on each call, so a later call replaces the speech of an earlier one.
  // Cues go beside it under the full name plus ".tsv", that is line.ogg.tsv. The streams are
  // temporaries that close at the end of their statement, so both files are complete before a text
  // looks for them.
  std::string SpeechFile(bool withCues = false, const std::string& cues = "") {
    const std::string path = (dir / "line.ogg").string();
    std::ofstream(path) << "not really sound";
    if (withCues) std::ofstream(path + ".tsv") << cues;
    return path;
  }
  // An empty speech name gives a text without speech. The owner is an object and not a character.
  TKesObjRef MakeText(const std::string& text, const std::string& speech = "") {
    TKesObjRef owner = db.CreateObject(tb::Objects, db.GetGameObject(), -1, true);
    owner.SetName(TString(u"Lamp"));
    TKesObjRef t = db.CreateObject(tb::Texts, owner, -1, true);
    TLanguageText e;
    e.text = TCompactString(text.c_str());
    e.sound = TCompactString(speech.c_str());
    // The entry must carry the id of the language that SetUp made current, since the text is
    // looked up by language when it is shown.
    e.language = english.Get()->GetId().GetObjectId();
    t.Get()->SetTexts(id::TextTextLanguages, TTextList{e}, kSetNotifyIfChanged);
    return t;
  }
  // Fills both fields of one value; the tag decides which is read. Coins holds 3 and an empty
  // string, and both the v= and the vi= form show "3", while vs= on Hero shows "Kes" and not its
  // 0.
  TKesObjRef MakeValue(const char16_t* name, int32_t i, const char* s) {
    TKesObjRef v = db.CreateObject(tb::Values, db.GetGameObject(), -1, true);
    v.SetName(TString(name));
    v.SetInt(id::ValueInt, i, kSetSilent);
    v.SetStr(id::ValueString, TString::ConstructFromUtf8(s), kSetSilent);
    return v;
  }
  std::string Current(const TSText& t) { return WideToUtf8(t.GetStr(id::TextCurrentText)); }
  // Each page as shown, then skipped; the text ends after the last.
  void ExpectPages(TSText& t, const std::vector<Page>& pages) {
    for (size_t i = 0; i < pages.size(); ++i) {
      SCOPED_TRACE("page " + std::to_string(i));
      EXPECT_TRUE(t.GetBool(id::TextActive));
      EXPECT_EQ(Current(t), pages[i].text);
      EXPECT_EQ(t.GetInt(id::TextTimeToWait), pages[i].wait);
      EXPECT_EQ(t.GetBool(id::TextWaitForAudio), pages[i].waitForAudio);
      // Pages are turned by skipping and not by Update, so a page with a wait of -1 or INT_MAX
      // does not hold up the test.
      t.ShowNextPage();
    }
    // At most one further skip is made before the text must have ended. With an empty page list
    // the loop does not run and this end is what gets checked.
    if (t.GetBool(id::TextActive)) t.ShowNextPage();
    EXPECT_FALSE(t.GetBool(id::TextActive));
  }

  // Declared first so that it is destroyed last, after the references to its objects.
  TKestraluneGame db;
  TKesObjRef english;
  TKesObjRef state;
  FakeSound sound;
  std::filesystem::path dir;
};

// A speed of 50 doubles a scaled wait. A null warning is a check of its own: the text must then
// log nothing at warning level.
struct PageCase {
  const char* name;
  std::string text;
  int32_t speed;
  bool speech;
  std::vector<Page> pages;
  const char* warning;  // a logged line that must appear, or null
};

// Waits by length come to 130 ms for each shown character at speed 100 and scale by 100 / speed:
// "World" gives 5 * 130 = 650, and 1300 at speed 50. Length is counted after values are replaced,
// so "3 coins" has 7 characters and waits 910.
TEST_F(DisplayedText, PagesTagsAndTimes) {
  // Nobody is deliberately not created. Its tag shows '?' with the quotes and logs no warning, so
  // "'?' coins" counts 9 characters and waits 1170.
  MakeValue(u"Coins", 3, "");
  MakeValue(u"Hero", 0, "Kes");
  // A damaged value tag stays in the page as written and counts towards its length, while a
  // damaged pause tag still ends the page, with a wait of 0. In "A<p5" the digit then becomes a
  // page of its own. Waits too large for 32 bits are held at INT_MAX, also when scaling causes it:
  // 2147483647 ms at speed 10 would be ten times that. A pa tag without speech falls back to the
  // length, unscaled (130 at speed 50), or to its given time, which is scaled: 3 s become 6000.
  const std::vector<PageCase> cases = {
      {"skip then length", "Hello<p>World", 100, false, {{"Hello", -1, false}, {"World", 650, false}}, nullptr},
      {"length at half speed", "Hello<p>World", 50, false, {{"Hello", -1, false}, {"World", 1300, false}}, nullptr},
      {"pt", "A<pt>BB", 100, false, {{"A", 130, false}, {"BB", 260, false}}, nullptr},
      {"pt half speed", "A<pt>BB", 50, false, {{"A", 260, false}, {"BB", 520, false}}, nullptr},
      {"seconds", "A<p2>B", 100, false, {{"A", 2000, false}, {"B", 130, false}}, nullptr},
      {"seconds half speed", "A<p2>B", 50, false, {{"A", 4000, false}, {"B", 260, false}}, nullptr},
      {"ms", "A<p500ms>B", 100, false, {{"A", 500, false}, {"B", 130, false}}, nullptr},
      {"ms half speed", "A<p500ms>B", 50, false, {{"A", 1000, false}, {"B", 260, false}}, nullptr},
      {"s unit", "A<p2s>B", 100, false, {{"A", 2000, false}, {"B", 130, false}}, nullptr},
      {"pa with speech", "A<pa>B", 100, true, {{"A", -1, true}, {"B", -1, true}}, nullptr},
      {"pa without speech", "A<pa>B", 100, false, {{"A", 130, false}, {"B", 130, false}},
       "has a <pa> pause tag but no speech file."},
      {"pa unscaled", "A<pa>B", 50, false, {{"A", 130, false}, {"B", 260, false}}, "but no speech file."},
      {"pa with time", "A<pa3>B", 50, false, {{"A", 6000, false}, {"B", 260, false}}, "but no speech file."},
      {"int value", "<v=Coins> coins", 100, false, {{"3 coins", 910, false}}, nullptr},
      {"i= value", "<vi=Coins>!", 100, false, {{"3!", 260, false}}, nullptr},
      {"string value", "<vs=Hero>!", 100, false, {{"Kes!", 520, false}}, nullptr},
      {"missing value", "<v=Nobody> coins", 100, false, {{"'?' coins", 1170, false}}, nullptr},
      {"empty text", "", 100, false, {}, nullptr},
      {"speech page", "Hi", 100, true, {{"Hi", -1, true}}, nullptr},
      // Damaged markup.
      {"unclosed value", "<v=Coins", 100, false, {{"<v=Coins", 1040, false}}, "Invalid tag in text: '<v=Coins'"},
      {"unknown value letter", "<vx=Coins>", 100, false, {{"<vx=Coins>", 1300, false}},
       "Invalid tag in text: '<vx=Coins>'"},
      {"i without =", "<vix=Coins>", 100, false, {{"<vix=Coins>", 1430, false}},
       "Invalid tag in text: '<vix=Coins>'"},
      {"short i= tag", "<vi>", 100, false, {{"<vi>", 520, false}}, "Invalid tag in text: '<vi>'"},
      {"p12a", "A<p12a>B", 100, false, {{"A", 0, false}, {"B", 130, false}}, "Invalid tag in text: '<p12a>'"},
      {"unit only", "A<pms>B", 100, false, {{"A", 0, false}, {"B", 130, false}}, "Invalid tag in text: '<pms>'"},
      {"seconds beyond int32", "A<p99999999999>B", 100, false, {{"A", INT_MAX, false}, {"B", 130, false}}, nullptr},
      {"digits beyond int64", "A<p99999999999999999999999999ms>B", 100, false, {{"A", INT_MAX, false}, {"B", 130, false}},
       nullptr},
      {"ms beyond int32", "A<p99999999999ms>B", 50, false, {{"A", INT_MAX, false}, {"B", 260, false}}, nullptr},
      {"scaled beyond int32", "A<p2147483647ms>B", 10, false, {{"A", INT_MAX, false}, {"B", 1300, false}}, nullptr},
      {"p unclosed", "A<p5", 100, false, {{"A", 0, false}, {"5", 130, false}}, "Invalid tag in text: '<p5'"},
      {"p at the end", "A<p", 100, false, {{"A", 0, false}}, "Invalid tag in text: '<p'"},
  };
  for (const PageCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetTextSpeed(c.speed);
    const std::string speech = c.speech ? SpeechFile() : "";
    TSText text(state, MakeText(c.text, speech), &sound, true);
    // Capturing starts after the text is built and before Start, so the lines checked below come
    // from starting and paging, and one case's lines do not reach the next.
    TLogCapture log(kLogWarning);
    text.Start(eTextAndSpeechOutput, 0, TKesObjRef());
    ExpectPages(text, c.pages);
    if (c.warning) EXPECT_TRUE(log.Has(c.warning)) << log.Joined();
    else EXPECT_TRUE(log.lines.empty()) << log.Joined();
  }
}

// Loop turns into itself and never gets longer, while Twice doubles its tags with each round. The
// first needs a limit on the rounds, the second one on the length, and both must end with false
// and a text within kMaxValueTagTextLength.
TEST_F(DisplayedText, SelfReferencingValuesAreCutOff) {
  MakeValue(u"Loop", 0, "<vs=Loop>");
  MakeValue(u"Twice", 0, "<vs=Twice><vs=Twice>");
  for (const char* tag : {"<vs=Loop>", "x<vs=Twice>"}) {
    SCOPED_TRACE(tag);
    TString text = TString::ConstructFromUtf8(tag);
    EXPECT_FALSE(ReplaceValueTags(text, &db));
    EXPECT_LE(text.size(), kMaxValueTagTextLength);
    TSText shown(state, MakeText(tag), &sound, true);
    TLogCapture log(kLogWarning);
    shown.Start(eOnlyTextOutput, 0, TKesObjRef());
    // The warning quotes the markup as it was entered and not the partly expanded text.
    EXPECT_TRUE(log.Has(std::string("Invalid tag in text: '") + tag + "'")) << log.Joined();
    EXPECT_TRUE(shown.GetBool(id::TextActive));
  }
  // A chain that ends is replaced in turn.
  MakeValue(u"Outer", 0, "<vs=Inner>!");
  // Inner is created after Outer, which works because values are looked up when the tags are
  // replaced. Outer gives "<vs=Inner>!", and the tag this brings in becomes "done".
  MakeValue(u"Inner", 0, "done");
  TString chained = u"<vs=Outer>";
  EXPECT_TRUE(ReplaceValueTags(chained, &db));
  EXPECT_EQ(WideToUtf8(chained), "done!");
}

struct OutputCase {
  const char* name;
  int32_t mode;
  bool disabled;
  const char* page;
  int32_t wait;
  bool waitForAudio;
  bool plays;
};

// The page is hidden just when speech alone is wanted and can be heard. With the sound off,
// speech-only output falls back to showing the text, which then waits by its length, 5 * 130 =
// 650.
TEST_F(DisplayedText, OutputModesAndSoundOff) {
  const std::vector<OutputCase> cases = {
      {"text and speech", eTextAndSpeechOutput, false, "Hello", -1, true, true},
      {"only speech", eOnlySpeechOutput, false, "", -1, true, true},
      {"only speech, sound off", eOnlySpeechOutput, true, "Hello", 650, false, false},
      {"only text", eOnlyTextOutput, false, "Hello", 650, false, false},
      {"text and speech, sound off", eTextAndSpeechOutput, true, "Hello", 650, false, false},
  };
  for (const OutputCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Assigning a fresh fake drops the calls and playing files of the previous case, while the
    // address handed to the texts stays the same.
    sound = FakeSound();
    sound.disabled = c.disabled;
    const std::string speech = SpeechFile();
    TSText text(state, MakeText("Hello", speech), &sound, true);
    TKesObjRef speaker = db.CreateObject(tb::Characters, db.GetGameObject(), -1, true);
    // The -40 must come back as the second number of the recorded play call, and the speaker as
    // its "owner".
    text.Start(c.mode, -40, speaker);
    EXPECT_EQ(Current(text), c.page);
    EXPECT_EQ(text.GetInt(id::TextTimeToWait), c.wait);
    EXPECT_EQ(text.GetBool(id::TextWaitForAudio), c.waitForAudio);
    EXPECT_EQ(text.IsSpeechSuppressed(), !c.plays);
    if (c.plays) {
      ASSERT_EQ(sound.calls.size(), 1u);
      EXPECT_EQ(sound.calls[0], "play " + WideToUtf8(text.GetSpeechFile()) + " 100 -40 0 2 owner");
      EXPECT_EQ(text.GetSpeechSound(), 9);
      // The name is copied first because Stop empties GetSpeechFile, and the stop call is compared
      // with it afterwards.
      const std::string file = WideToUtf8(text.GetSpeechFile());
      text.Stop();
      ASSERT_EQ(sound.calls.size(), 2u);
      EXPECT_EQ(sound.calls[1], "stop " + file);
      EXPECT_TRUE(text.GetSpeechFile().empty());
      EXPECT_EQ(text.GetSpeechSound(), -1);
    } else {
      EXPECT_TRUE(sound.calls.empty());
    }
  }
}

// A null interface must not be called and counts as sound off, so even speech-only output shows
// the page.
TEST_F(DisplayedText, NoSoundInterfaceMeansSoundOff) {
  TSText text(state, MakeText("Hello", SpeechFile()), nullptr, true);
  text.Start(eOnlySpeechOutput, 0, TKesObjRef());
  EXPECT_EQ(Current(text), "Hello");
  EXPECT_EQ(text.GetInt(id::TextTimeToWait), 650);
}

TEST_F(DisplayedText, EmptyTextStopsAtOnceAndPlaysNothing) {
  TSText text(state, MakeText("", SpeechFile()), &sound, true);
  text.Start(eTextAndSpeechOutput, 0, TKesObjRef());
  EXPECT_FALSE(text.GetBool(id::TextActive));
  // Stop signals are allowed here; rfind with position 0 yields 0 just for calls that begin with
  // "play".
  for (const std::string& call : sound.calls) EXPECT_NE(call.rfind("play", 0), 0u) << call;
  EXPECT_EQ(text.GetSpeechSound(), -1);
}

TEST_F(DisplayedText, UpdateAdvancesByTimeAndByTheEndOfSpeech) {
  TSText timed(state, MakeText("Hello<pt>World"), &sound, true);
  timed.Start(eTextAndSpeechOutput, 0, TKesObjRef());
  // One millisecond short of the 650 that five letters take. The 5000 passed while suspended must
  // not count, so the single millisecond after it completes the wait.
  timed.Update(649);
  EXPECT_EQ(Current(timed), "Hello");
  timed.SetSuspended(true);
  timed.Update(5000);
  EXPECT_EQ(Current(timed), "Hello");
  timed.SetSuspended(false);
  timed.Update(1);
  EXPECT_EQ(Current(timed), "World");
  // Elapsed time starts again from 0 with the new page; SaveElapsed then copies it into the
  // property that a saved game can restore.
  EXPECT_EQ(timed.GetElapsed(), 0);
  timed.Update(100);
  timed.SaveElapsed();
  EXPECT_EQ(timed.GetInt(id::TextTimeElapsed), 100);

  TSText spoken(state, MakeText("Hi<pa>there", SpeechFile()), &sound, true);
  spoken.Start(eTextAndSpeechOutput, 0, TKesObjRef());
  // Time alone does not turn a page that waits for audio: the fake still lists the file as
  // playing, however much time passes.
  spoken.Update(100000);
  EXPECT_EQ(Current(spoken), "Hi");
  sound.playing.clear();  // the speech ends
  spoken.Update(1);
  EXPECT_EQ(Current(spoken), "there");
  // The second page waits for the same speech, which is not started again. Nothing is playing, so
  // the next update ends the text.
  spoken.Update(1);
  EXPECT_FALSE(spoken.GetBool(id::TextActive));

  // An untimed text keeps a tagless page until it is skipped.
  TSText untimed(state, MakeText("Stay"), &sound, false);
  untimed.Start(eTextAndSpeechOutput, 0, TKesObjRef());
  untimed.Update(100000);
  EXPECT_EQ(Current(untimed), "Stay");
  // A timed text would wait 4 * 130 = 520 here.
  EXPECT_EQ(untimed.GetInt(id::TextTimeToWait), -1);
}

TEST_F(DisplayedText, SetTextTakesTheGameOutputMode) {
  db.GetGameObject().SetInt(id::GameTextOutput, eOnlyTextOutput, kSetSilent);
  // The text is built empty, and SetText both assigns and starts it, taking the mode from
  // GameTextOutput where the other tests pass it to Start.
  TSText text(state, TKesObjRef(), &sound, true);
  text.SetText(MakeText("Hello", SpeechFile()));
  EXPECT_EQ(Current(text), "Hello");
  EXPECT_TRUE(sound.calls.empty());
}

struct CueCase {
  const char* name;
  const char* text;
  std::vector<TLipSyncCue> cues;
};

TEST(LipSyncCues, LinesAndDamagedLines) {
  // A cue line is a time, a tab and a shape; further columns are ignored. Letters A to H give 0 to
  // 7, X gives 8 and a digit gives itself. A line without a tab or without a shape is dropped, but
  // a missing number counts as time 0.
  const std::vector<CueCase> cases = {
      {"letter B", "0.37\tB", {{0.37f, 1}}},
      {"letter X", "1.2\tX", {{1.2f, 8}}},
      {"letters A and H", "0\tA\n1\tH", {{0.0f, 0}, {1.0f, 7}}},
      {"digit", "-1.5\t3", {{-1.5f, 3}}},
      {"carriage returns", "2\r\n3\tC\r\n", {{3.0f, 2}}},
      {"extra columns", "4.5\tD\tsomething", {{4.5f, 3}}},
      {"no tab", "0.37 B", {}},
      {"no number", "\tE", {{0.0f, 4}}},
      {"lone letter", "B", {}},
      {"tab without shape", "0.5\t", {}},
      {"empty", "", {}},
  };
  for (const CueCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<TLipSyncCue> got = ParseLipSyncCues(TString::ConstructFromUtf8(c.text));
    ASSERT_EQ(got.size(), c.cues.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_FLOAT_EQ(got[i].time, c.cues[i].time);
      EXPECT_EQ(got[i].shape, c.cues[i].shape);
    }
  }
}

TEST_F(DisplayedText, CuesComeFromTheSpeechFilesTsv) {
  const std::string speech = SpeechFile(true, "0.37\tB\r\n1.2\tX\n");
  TSText text(state, MakeText("Hi", speech), &sound, true);
  text.Start(eOnlySpeechOutput, 0, TKesObjRef());
  ASSERT_EQ(text.GetLipSyncCues().size(), 2u);
  EXPECT_EQ(text.GetLipSyncCues()[0].shape, 1);
  EXPECT_EQ(text.GetLipSyncCues()[1].shape, 8);
  // Text-only output drops the speech and with it the cues.
  text.Start(eOnlyTextOutput, 0, TKesObjRef());
  // The same text is started a second time, so this also shows that cues of an earlier start do
  // not linger.
  EXPECT_TRUE(text.GetLipSyncCues().empty());
}

}  // namespace

namespace {

// In a composed game file the cues follow the speech data's last zero byte
// in entries that carry the lip-sync flag.
TEST_F(DisplayedText, CuesComeFromTheComposedEntry) {
  struct Case {
    const char* name;
    int32_t flags;
    const char* cueFile;  // null: none on disk
    size_t cues;
  };
  // The audio's own tail "9\tA" follows a zero byte and would read as a cue. The counts of 0 show
  // that it is not taken for one, neither in an entry without the flag nor in a flagged one that
  // had no cue file.
  const std::vector<Case> cases = {
      {"flagged", kEntryWithCompanion, "0.37\tB\n1.2\tX", 2},
      {"not flagged", 0, "0.37\tB\n1.2\tX", 0},
      {"flagged without cue file", kEntryWithCompanion, nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A folder for each case, so that the case without a cue file does not find the one written by
    // a case before it.
    const std::filesystem::path folder = dir / c.name;
    std::filesystem::create_directories(folder);
    const std::string audio = (folder / "line.ogg").string();
    // Audio data holds zero bytes of its own, and a cue-like tail.
    std::ofstream(audio, std::ios::binary) << std::string("OggS\0\0audio\0" "9\tA", 15);
    if (c.cueFile) std::ofstream(audio + ".tsv", std::ios::binary) << c.cueFile;
    const TString game = TString::ConstructFromUtf8((folder / "game.kes").string());
    TComposedFile b;
    b.BeginBuild(-1, kContainerGame, true);
    TAddedFiles added(8);
    // AddFile fills in the name under which the container knows the file. The text must use that
    // name as its speech, not the path on disk.
    TString qualified;
    ASSERT_TRUE(b.AddFile(TString::ConstructFromUtf8(audio), qualified, added, c.flags));
    ASSERT_TRUE(b.Write(game, u"pw"));
    // The opened container is shared by the whole process, and the text finds its speech and cues
    // through it, so it must be open before Start.
    ASSERT_TRUE(OpenGameContainer(game, u"pw"));
    ASSERT_TRUE(IsGameFileComposed());
    TSText text(state, MakeText("Hi", WideToUtf8(qualified)), &sound, true);
    text.Start(eTextAndSpeechOutput, 0, TKesObjRef());
    ASSERT_EQ(text.GetLipSyncCues().size(), c.cues);
    if (c.cues == 2) {
      EXPECT_FLOAT_EQ(text.GetLipSyncCues()[0].time, 0.37f);
      EXPECT_EQ(text.GetLipSyncCues()[0].shape, 1);
      EXPECT_EQ(text.GetLipSyncCues()[1].shape, 8);
    }
    text.Stop();
    // Nothing exists at this path, so opening it leaves no composed file open. The next case, and
    // tests that run later, then start without this one's container.
    OpenGameContainer(TString::ConstructFromUtf8((dir / "none").string()), u"pw");
  }
  EXPECT_FALSE(IsGameFileComposed());
}

}  // namespace
