/*
 * Lets a test write actions as plain records, run them through the interpreter and read back what
 * they asked of the game as lines of text. ActionTest owns the database, the fake game and the
 * recording sound, and its SetUp registers the latter two in global slots. MakeAction turns the
 * records into database objects; Run then executes one action directly, while Frame passes over
 * the whole list of running actions. FakeGame answers queries from public fields that the test
 * fills in. The slots and the action list outlive a single test, so TearDown empties them before
 * the members are destroyed.
 */
#pragma once
// A game database with actions made by the test, a recording game control
// and sound interface, and the running-action list emptied around each test.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "audio/support/recording_sound.h"
#include "foundation/log.h"
#include "foundation/text/text_convert.h"
#include "objectmodel/database.h"
#include "runtime/actions/action_interpreter.h"
#include "runtime/actions/game_services.h"
#include "runtime/actions/running_actions.h"
#include "runtime/runtime_sound.h"
#include "runtime/trace_flags.h"
#include "schema/game_database.h"
#include "schema/game_ids.h"
#include "schema/schema_data.h"

namespace actiontest {

namespace id = schema::id;
namespace tb = schema::table;

// Every call as one line; answers as the test sets them.
class FakeGame : public TActionGameServices {
 public:
  TKesObjRef GetCurrentCharacter() override { return currentCharacter; }
  TKesObjRef GetShownScene() override { return shownScene; }
  // An empty reference stands for the current character. The answer comes from runtimeCharacters
  // in either case, so a current character that is not in that list still gives a null reference.
  TKesObjRef GetRuntimeCharacter(const TKesObjRef& character) override {
    const TKesObjRef wanted = character.IsEmpty() ? currentCharacter : character;
    for (const TKesObjRef& c : runtimeCharacters)
      if (c.Equals(wanted)) return c;
    return TKesObjRef();
  }
  void SetCurrentCharacter(const TKesObjRef& character, int32_t mode, const TKesObjRef& scene) override {
    Log("SetCurrentCharacter " + Name(character) + " " + std::to_string(mode) + " " + Name(scene));
  }
  void JumpCharactersToDestination() override {
    Log("JumpCharactersToDestination");
    // The hook runs after the line is logged, so whatever it logs itself follows that line. It
    // lets a test change the game in the middle of a command.
    if (onJump) onJump();
  }
  void ScrollToPoint(const TPoint& p) override {
    Log("ScrollToPoint " + std::to_string(p.x) + "," + std::to_string(p.y));
  }
  void ResetInteraction() override { Log("ResetInteraction"); }
  TKesObjRef GetInteractionObject() override { return interactionObject; }
  void RemoveText(const TKesObjRef& text) override {
    Log("RemoveText " + Name(text));
    // Only the text that is shown now is cleared; removing another one is logged but leaves
    // shownText alone. The null test comes first because shownText is null until ShowText sets it.
    if (!shownText.IsNull() && shownText.Equals(text)) shownText = TKesObjRef();
  }
  // Answers with the same entity for every object. The log line is therefore what tells a test
  // which object was asked about.
  TEntity GetEntityOfObject(const TKesObjRef& object) override {
    Log("GetEntityOfObject " + Name(object));
    return entity;
  }
  void AddFieldTween(const TKesObjRef& target, int32_t field, double from, double to, int32_t ms) override {
    Log("AddFieldTween " + Name(target) + " " + std::to_string(field) + " " + Num(from) + " " + Num(to) + " " +
        std::to_string(ms));
  }
  bool SavegameExists(int32_t slot) override {
    Log("SavegameExists " + std::to_string(slot));
    // Neither DeleteSavegame nor SaveGame touches existingSlots. A slot deleted by an action still
    // exists for the next query unless the test or a hook changes the set.
    return existingSlots.count(slot) > 0;
  }
  void DeleteSavegame(int32_t slot) override { Log("DeleteSavegame " + std::to_string(slot)); }
  void LoadSavegame(int32_t slot) override {
    Log("LoadSavegame " + std::to_string(slot));
    if (onLoad) onLoad();
  }
  void SaveGame(int32_t slot) override {
    Log("SaveGame " + std::to_string(slot));
    if (onSave) onSave();
  }
  void RequestQuit() override { Log("RequestQuit"); }
  // Asking uses up a frame: with videoFrames = 2 the answers are true, true, false. Two queries
  // within one game frame therefore shorten the video by two.
  bool IsVideoPlaying() override { return videoFrames > 0 ? (--videoFrames, true) : false; }
  void PlayVideo(const TString& path, bool flag, int32_t endMode) override {
    Log("PlayVideo " + WideToUtf8(path) + " " + std::to_string(flag) + " " + std::to_string(endMode));
  }
  bool IsTransitionRunning() override { return transitionRunning; }
  void SetRestoreScroll(const TPoint& p) override {
    Log("SetRestoreScroll " + std::to_string(p.x) + "," + std::to_string(p.y));
  }
  void ScrollSavegames(bool backward) override { Log("ScrollSavegames " + std::to_string(backward)); }

  // The operations the scene, text and interface commands ask for. With
  // `useDefaults` each goes to the interface's own default body (a game
  // control that does not offer it yet).
#define KES_FAKE_DEFAULT(call) \
  if (useDefaults) return TActionGameServices::call
  // Only the fade starts. shownScene and runtimeScene keep their values, so a test that needs the
  // new scene to be shown has to set them itself.
  bool ChangeScene(const TKesObjRef& scene, int32_t kind, int32_t flag) override {
    KES_FAKE_DEFAULT(ChangeScene(scene, kind, flag));
    Log("ChangeScene " + Name(scene) + " " + std::to_string(kind) + " " + std::to_string(flag));
    StartFade();
    return true;
  }
  bool ChangeSceneToObject(const TKesObjRef& character, const TKesObjRef& object, int32_t kind,
                           int32_t direction) override {
    KES_FAKE_DEFAULT(ChangeSceneToObject(character, object, kind, direction));
    Log("ChangeSceneToObject " + Name(character) + " " + Name(object) + " " + std::to_string(kind) + " " +
        std::to_string(direction));
    StartFade();
    return true;
  }
  // This query is not logged, so polling it does not add lines between the requests a test looks
  // for.
  TGScene* GetShownRuntimeScene() override {
    KES_FAKE_DEFAULT(GetShownRuntimeScene());
    return runtimeScene;
  }
  bool ShowText(const TKesObjRef& text, const TKesObjRef& speaker, const TPoint& p, int32_t alignment,
                const TKesObjRef& font) override {
    KES_FAKE_DEFAULT(ShowText(text, speaker, p, alignment, font));
    Log("ShowText " + Name(text) + " " + Name(speaker) + " " + Point(p) + " " + std::to_string(alignment) + " " +
        Name(font));
    // The text now counts as shown until RemoveText names it or SkipText clears it. Background and
    // object texts do not set this field, so they never hold up IsFreeOfTextAndDialog.
    shownText = text;
    return true;
  }
  bool AddBackgroundText(const TKesObjRef& text, const TKesObjRef& speaker, const TPoint& p, int32_t alignment,
                         const TKesObjRef& font) override {
    KES_FAKE_DEFAULT(AddBackgroundText(text, speaker, p, alignment, font));
    Log("AddBackgroundText " + Name(text) + " " + Name(speaker) + " " + Point(p) + " " + std::to_string(alignment) +
        " " + Name(font));
    return true;
  }
  bool AddObjectText(const TKesObjRef& text, const TKesObjRef& owner, const TPoint& p, int32_t alignment,
                     const TKesObjRef& font) override {
    KES_FAKE_DEFAULT(AddObjectText(text, owner, p, alignment, font));
    Log("AddObjectText " + Name(text) + " " + Name(owner) + " " + Point(p) + " " + std::to_string(alignment) + " " +
        Name(font));
    return true;
  }
  bool RemoveObjectText(const TKesObjRef& owner) override {
    KES_FAKE_DEFAULT(RemoveObjectText(owner));
    Log("RemoveObjectText " + Name(owner));
    return true;
  }
  bool SkipText() override {
    KES_FAKE_DEFAULT(SkipText());
    Log("SkipText");
    // Skipping drops whichever text is shown, whereas RemoveText needs the matching one. A running
    // dialog goes on.
    shownText = TKesObjRef();
    return true;
  }
  bool StartDialog(const TKesObjRef& dialog) override {
    KES_FAKE_DEFAULT(StartDialog(dialog));
    Log("StartDialog " + Name(dialog));
    dialogRunning = true;
    return true;
  }
  bool EndDialog() override {
    KES_FAKE_DEFAULT(EndDialog());
    Log("EndDialog");
    dialogRunning = false;
    return true;
  }
  bool IsTextShown(const TKesObjRef& text) override {
    KES_FAKE_DEFAULT(IsTextShown(text));
    return !shownText.IsNull() && shownText.Equals(text);
  }
  bool IsFreeOfTextAndDialog() override {
    KES_FAKE_DEFAULT(IsFreeOfTextAndDialog());
    // Both conditions must hold: after StartDialog the answer stays false even with no text shown,
    // until EndDialog is called.
    return shownText.IsNull() && !dialogRunning;
  }
  bool IsCharacterTalking(const TKesObjRef& character) override {
    KES_FAKE_DEFAULT(IsCharacterTalking(character));
    // The list is filled by the test alone. ShowText does not add its speaker, so showing a line
    // does not by itself make a character talk.
    for (const TKesObjRef& c : talking)
      if (c.Equals(character)) return true;
    return false;
  }
  bool AddPointFieldTween(const TKesObjRef& target, int32_t field, const TPoint& from, const TPoint& to,
                          int32_t ms) override {
    KES_FAKE_DEFAULT(AddPointFieldTween(target, field, from, to, ms));
    Log("AddPointFieldTween " + Name(target) + " " + std::to_string(field) + " " + Point(from) + " " + Point(to) +
        " " + std::to_string(ms));
    return true;
  }
  bool GetActiveInterfaces(TKesObjRefList& interfaces) override {
    KES_FAKE_DEFAULT(GetActiveInterfaces(interfaces));
    // The caller's list is replaced, not extended. An empty result still returns true.
    interfaces = activeInterfaces;
    return true;
  }
  bool SetCursor(const TKesObjRef& cursor) override {
    KES_FAKE_DEFAULT(SetCursor(cursor));
    Log("SetCursor " + Name(cursor));
    return true;
  }
  bool SetHeldItem(const TKesObjRef& item) override {
    KES_FAKE_DEFAULT(SetHeldItem(item));
    Log("SetHeldItem " + Name(item));
    return true;
  }
  bool DropItem() override {
    KES_FAKE_DEFAULT(DropItem());
    Log("DropItem");
    return true;
  }
  bool DropUsedItem() override {
    KES_FAKE_DEFAULT(DropUsedItem());
    Log("DropUsedItem");
    return true;
  }
  bool SaveInteractionObject() override {
    KES_FAKE_DEFAULT(SaveInteractionObject());
    Log("SaveInteractionObject");
    return true;
  }
  bool RestoreInteractionObject() override {
    KES_FAKE_DEFAULT(RestoreInteractionObject());
    Log("RestoreInteractionObject");
    return true;
  }
#undef KES_FAKE_DEFAULT

  // A queued scene change fades for `fadeFrames` calls of Tick.
  void StartFade() {
    // With fadeFrames = 0 the change counts as finished at once. With 2 the transition runs until
    // the second Tick. A new change during a fade starts the count again.
    fadeLeft = fadeFrames;
    transitionRunning = fadeLeft > 0;
  }
  void Tick() {
    // The flag drops only on the tick that uses up the last frame. A transitionRunning that the
    // test set by hand, with fadeLeft at 0, stays on.
    if (fadeLeft > 0 && --fadeLeft == 0) transitionRunning = false;
  }
  static std::string Point(const TPoint& p) { return std::to_string(p.x) + "," + std::to_string(p.y); }

  // A null reference becomes "-", which keeps the number of words in a log line constant. The
  // characters are copied into the result before the full expression ends, so a temporary name
  // would live long enough.
  static std::string Name(const TKesObjRef& o) { return o.IsNull() ? "-" : o.GetName().c_str(); }
  static std::string Num(double v) {
    char text[32];
    // %g prints up to six significant digits without trailing zeros: 100.0 becomes "100" and 0.5
    // stays "0.5". Expected lines must be written in that form.
    std::snprintf(text, sizeof text, "%g", v);
    return text;
  }
  void Log(const std::string& line) { calls.push_back(line); }
  // Looks for an exact line and ignores position and repetition. To check order or number, compare
  // `calls` itself.
  bool Called(const std::string& line) const {
    for (const std::string& c : calls)
      if (c == line) return true;
    return false;
  }

  // Grows for the whole test. It needs no clearing in SetUp because googletest builds a new
  // fixture, and with it a new FakeGame, for each test.
  std::vector<std::string> calls;
  TKesObjRef currentCharacter;
  TKesObjRef shownScene;
  TKesObjRefList runtimeCharacters;
  TKesObjRef interactionObject;
  std::set<int32_t> existingSlots;
  bool transitionRunning = false;
  // IsVideoPlaying answers true this many times.
  int32_t videoFrames = 0;
  TEntity entity = kNoEntity;
  // These two are plain function pointers and take only lambdas without captures; onJump, a
  // std::function, may carry state.
  void (*onLoad)() = nullptr;
  void (*onSave)() = nullptr;
  std::function<void()> onJump;
  bool useDefaults = false;
  // Not owned: whoever sets it keeps the scene alive while actions can still ask for it.
  TGScene* runtimeScene = nullptr;
  TKesObjRef shownText;
  bool dialogRunning = false;
  TKesObjRefList talking;
  TKesObjRefList activeInterfaces;
  int32_t fadeFrames = 0;
  int32_t fadeLeft = 0;
};

// One part as the test writes it.
struct P {
  // Designated initialisers must follow this order of fields. The numbers are written to the part
  // even when left at 0, while null links and null pointers are not written at all.
  int32_t command = 0;
  int32_t i = 0;
  int32_t alt = 0;
  int32_t alt2 = 0;
  TKesObjRef link = {};
  TKesObjRef altLink = {};
  const char16_t* path = nullptr;
  const char* text = nullptr;
};

class ActionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Leftover actions and hooks go before the new services are registered, so nothing from an
    // earlier test can reach this one's fake game.
    DeleteAllActions();
    RemoveAllActionPartHooks();
    SetActionGameServices(&game);
    sound.SetVolumes(50, 50, 50, 50, 50);
    // Cleared after SetVolumes, so the list starts empty whatever that call may have recorded.
    sound.calls.clear();
    SetRuntimeSoundInterface(&sound);
    SetConsoleTraceFlags(0);
  }
  void TearDown() override {
    // Actions are deleted while the services and the database still exist. After that the slots
    // are set to null, because they point at members that are about to be destroyed.
    DeleteAllActions();
    SetActionGameServices(nullptr);
    SetRuntimeSoundInterface(nullptr);
    SetConsoleTraceFlags(0);
  }

  TKesObjRef GameObject() { return db.GetGameObject(); }
  TKesObjRef Make(int32_t table, const char16_t* name) {
    TKesObjRef o = db.CreateObject(table, db.GetGameObject(), -1, true);
    o.SetName(TString(name));
    return o;
  }
  TKesObjRef MakeValue(const char16_t* name, int32_t v) {
    TKesObjRef value = Make(tb::Values, name);
    value.SetInt(id::ValueInt, v, kSetSilent);
    return value;
  }
  // An action with the parts in order.
  TKesObjRef MakeAction(const char16_t* name, const std::vector<P>& parts) {
    TKesObjRef action = Make(tb::Actions, name);
    AddParts(action, parts);
    return action;
  }
  // The action exists by now, so a part added here can link to that same action, which a list
  // given to MakeAction cannot do.
  void AddParts(const TKesObjRef& action, const std::vector<P>& parts) {
    for (const P& p : parts) {
      TKesObjRef part = db.CreateObject(tb::ActionParts, action, id::ActionActionParts, true);
      part.SetName(TString(u"part"));
      part.SetInt(id::ActionPartCommand, p.command, kSetSilent);
      part.SetInt(id::ActionPartInt, p.i, kSetSilent);
      part.SetInt(id::ActionPartAltInt, p.alt, kSetSilent);
      part.SetInt(id::ActionPartAltInt2, p.alt2, kSetSilent);
      // A link or text left out keeps the value the new object was created with, and no TString is
      // built from a null pointer.
      if (!p.link.IsNull()) part.SetLink(id::ActionPartLink, p.link, false);
      if (!p.altLink.IsNull()) part.SetLink(id::ActionPartAltLink, p.altLink, false);
      if (p.path) part.SetPath(id::ActionPartPath, TString(p.path), kSetSilent);
      if (p.text) part.SetStr(id::ActionPartString, TString::ConstructFromUtf8(p.text), kSetSilent);
    }
  }
  // Moves the action to another part without running the ones before it. The index lives in the
  // database object behind the action, where Index reads it back.
  static void SetIndex(TGAction* a, int32_t index) {
    TKesObjRef active = a->GetActiveObject();
    active.SetInt(id::ActionActionPartIndex, index, kSetSilent);
  }
  static int32_t Index(const TGAction* a) { return a->GetActiveObject().GetInt(id::ActionActionPartIndex); }
  // One frame: the pass and the removal.
  static void Frame(int32_t ms) {
    RunActions(ms, false);
    // An action that ended in this pass is removed here, so do not use its TGAction pointer
    // afterwards.
    RemoveFinishedActions();
  }
  // Goes straight to the interpreter for one action and removes nothing. The skip context is new
  // on each call, so no skip state carries over from one Run to the next.
  static void Run(TGAction* a, int32_t ms = 0, bool skip = false) {
    TActionSkipContext context;
    ExecuteActionParts(a, ms, skip, context);
  }

  // Declared first and so destroyed last: the fake game holds references to objects of this
  // database.
  TKestraluneGame db;
  FakeGame game;
  soundtest::RecordingSound sound;
};

// Command 1 (a plugin id) as a marker: appends its Int to `Marks()`.
inline std::vector<int32_t>& Marks() {
  // One list for the whole program, kept from test to test. A fixture that uses the marker has to
  // clear it first.
  static std::vector<int32_t> marks;
  return marks;
}
// Works only after it is registered for kMark. Parts with Int 1 and 2 that both ran leave {1, 2},
// which shows both which parts ran and in what order.
inline void MarkHandler(TActionPartRun& run) { Marks().push_back(run.part.GetInt(schema::id::ActionPartInt)); }
constexpr int32_t kMark = 1;

}  // namespace actiontest
