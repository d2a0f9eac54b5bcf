// Bytes become two actions of up to 64 parts each (command ids 0..200,
// numbers from the bytes, links into a small pool of values, conditions and
// both actions), run over 100 frames in normal and skip mode against fake
// game and sound services. No part may run past the per-call part limit.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>

#include "audio/support/recording_sound.h"
#include "foundation/log.h"
#include "objectmodel/database.h"
#include "runtime/actions/action_interpreter.h"
#include "runtime/actions/game_services.h"
#include "runtime/actions/running_actions.h"
#include "runtime/runtime_sound.h"
#include "schema/game_database.h"
#include "schema/game_ids.h"
#include "schema/schema_data.h"
#include "schema/typed_handles.h"

namespace id = schema::id;
namespace tb = schema::table;

namespace {

class TBytes {
 public:
  TBytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  int32_t Number() {
    static const int32_t interesting[] = {0, 1, 2, 3, 4, 5, 6, 7, -1, -2, 10, 99, 100, 1000, INT_MAX, INT_MIN};
    const uint8_t b = Byte();
    if (b < 16) return interesting[b];
    if (b < 32) {
      uint32_t raw = 0;
      for (int i = 0; i < 4; ++i) raw = (raw << 8) | Byte();
      return static_cast<int32_t>(raw);
    }
    return static_cast<int32_t>(b) - 128;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

struct TWorld {
  std::unique_ptr<TKestraluneGame> db;
  TKesObjRef values[3];
  TKesObjRef conditions[2];
  TKesObjRef scene;
  TKesObjRef character;
  int32_t inputs = 0;
};
TWorld world;


class TFakeGame final : public TActionGameServices {
 public:
  TKesObjRef GetCurrentCharacter() override { return world.character; }
  TKesObjRef GetShownScene() override { return world.scene; }
  TKesObjRef GetRuntimeCharacter(const TKesObjRef& c) override { return c.IsEmpty() ? world.character : c; }
  void SetCurrentCharacter(const TKesObjRef&, int32_t, const TKesObjRef&) override {}
  void JumpCharactersToDestination() override {}
  void ScrollToPoint(const TPoint&) override {}
  void ResetInteraction() override {}
  TKesObjRef GetInteractionObject() override { return world.values[0]; }
  void RemoveText(const TKesObjRef&) override {}
  TEntity GetEntityOfObject(const TKesObjRef&) override { return kNoEntity; }
  void AddFieldTween(const TKesObjRef&, int32_t, double, double, int32_t) override {}
  bool SavegameExists(int32_t slot) override { return slot % 2 == 0; }
  void DeleteSavegame(int32_t) override {}
  // A load replaces the running actions while a part runs.
  void LoadSavegame(int32_t) override { DeleteAllActions(); }
  void SaveGame(int32_t) override { PrepareActionsForSave(); }
  void RequestQuit() override {}
  bool IsVideoPlaying() override { return (++videoTicks % 3) != 0; }
  void PlayVideo(const TString&, bool, int32_t) override {}
  bool IsTransitionRunning() override { return transition; }
  void SetRestoreScroll(const TPoint&) override {}
  void ScrollSavegames(bool) override {}

  int32_t videoTicks = 0;
  bool transition = false;
};
TFakeGame fakeGame;

// Plays nothing; files count as playing until stopped.
soundtest::RecordingSound fakeSound;

void InstallSound() {
  fakeSound.nextId = 1;
  SetRuntimeSoundInterface(&fakeSound);
}

TActionCommandHandler original[171];

// Every handler is wrapped: no part runs past the per-call limit.
void Counting(TActionPartRun& run) {
  if (run.partsRun > kMaxActionPartsPerCall) std::abort();
  const int32_t command = run.part.GetInt(id::ActionPartCommand);
  if (command >= 0 && command <= 170 && original[command]) original[command](run);
}

void MakeWorld() {
  DeleteAllActions();
  world.db = std::make_unique<TKestraluneGame>();
  TKestraluneGame& db = *world.db;
  for (TKesObjRef& v : world.values) v = db.CreateObject(tb::Values, db.GetGameObject(), -1, true);
  for (TKesObjRef& c : world.conditions) {
    c = db.CreateObject(tb::Conditions, db.GetGameObject(), -1, true);
    c.SetBool(id::ConditionIsVariable, true, kSetSilent);
  }
  world.scene = db.CreateObject(tb::Scenes, db.GetGameObject(), -1, true);
  world.character = db.CreateObject(tb::Characters, db.GetGameObject(), -1, true);
  world.character.SetLink(id::CharacterScene, world.scene, false);
}

void Setup() {
  static bool done = false;
  if (done) return;
  done = true;
  SetLogLevel(-1);
  SetActionGameServices(&fakeGame);
  InstallSound();
  for (int32_t c = 0; c <= 170; ++c) {
    original[c] = GetActionCommandHandler(c);
    // Plugin ids stay plugin parts (null handlers).
    if (original[c]) SetActionCommandHandler(c, Counting);
  }
}

void FillParts(TBytes& in, TKesObjRef& action, const TKesObjRef* actions) {
  TKestraluneGame& db = *world.db;
  static const char16_t* paths[] = {u"", u"a.ogg", u"b.ogg", u"c.ogv"};
  const int32_t count = in.Byte() % 65;
  for (int32_t p = 0; p < count; ++p) {
    TKesObjRef part = db.CreateObject(tb::ActionParts, action, id::ActionActionParts, true);
    part.SetInt(id::ActionPartCommand, in.Byte() % 201, kSetSilent);
    part.SetInt(id::ActionPartInt, in.Number(), kSetSilent);
    part.SetInt(id::ActionPartAltInt, in.Number(), kSetSilent);
    part.SetInt(id::ActionPartAltInt2, in.Number(), kSetSilent);
    const uint8_t links = in.Byte();
    const TKesObjRef pool[] = {TKesObjRef(),      world.values[0], world.values[1], world.values[2],
                               world.conditions[0], world.conditions[1], actions[0],   actions[1]};
    part.SetLink(id::ActionPartLink, pool[links & 7], false);
    part.SetLink(id::ActionPartAltLink, pool[(links >> 3) & 7], false);
    part.SetPath(id::ActionPartPath, TString(paths[links >> 6]), kSetSilent);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Setup();
  // A fresh database now and then keeps object ids and tables small.
  if (world.inputs++ % 20 == 0) MakeWorld();
  TKestraluneGame& db = *world.db;
  TBytes in(data, size);
  const uint8_t flags = in.Byte();
  db.GetGameObject().SetBool(id::GameExecuteCalledActionImmediately, (flags & 1) != 0, kSetSilent);
  fakeGame.transition = (flags & 2) != 0;
  SeedRandom15(flags);
  for (TKesObjRef& v : world.values) v.SetInt(id::ValueInt, in.Number(), kSetSilent);

  TKesObjRef actions[2];
  for (TKesObjRef& a : actions) a = db.CreateObject(tb::Actions, db.GetGameObject(), -1, true);
  FillParts(in, actions[0], actions);
  FillParts(in, actions[1], actions);

  AddAction(actions[0]);
  for (int32_t frame = 0; frame < 100; ++frame) {
    const uint8_t step = in.Byte();
    if (step & 1) AddAction(actions[1]);
    if ((step & 6) == 6) SkipCutscene(db);
    RunActions(step >> 3, (step & 6) == 2);
    RemoveFinishedActions();
    if (step == 0xFF) world.conditions[0].SetBool(id::ConditionValue, true, kSetSilent);
  }
  DeleteAllActions();
  fakeSound.playing.clear();
  fakeSound.calls.clear();
  for (TKesObjRef& a : actions) a.DeleteObject();
  db.GetGameObject().ClearLink(id::GameCutsceneAction, false);
  return 0;
}
