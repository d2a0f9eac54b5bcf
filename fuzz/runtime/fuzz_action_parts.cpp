// Bytes become two actions of up to 64 parts each (command ids 0..200,
// numbers from the bytes, links into a small pool of values, conditions,
// both actions, scenes, a scene object with its animation, a text, a
// runtime character with its outfit animation, an interface, its class and
// a button), run over 100 frames in normal and skip mode against fake game
// and sound services. No part may run past the per-call part limit.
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
#include "runtime/animations/running_animations.h"
#include "runtime/characters/character.h"
#include "runtime/runtime_sound.h"
#include "scene/entities/runtime_services.h"
#include "scene/scenes/scene.h"
#include "schema/game_database.h"
#include "schema/game_ids.h"
#include "schema/schema_data.h"
#include "schema/typed_handles.h"

namespace id = schema::id;
namespace tb = schema::table;

namespace {

// Turns one input into a small game state and drives it frame by frame, with std::abort marking a
// broken rule. TBytes hands out the input in order, Setup wires the fakes and wraps the command
// handlers once, MakeWorld builds the database with its runtime objects, and FillParts writes the
// action parts. The frame loop then runs those parts, whose handlers call back into the fakes;
// countdowns there decide how long a fade, a text or a video lasts. The globals world, fakeGame
// and fakeSound outlive an input, so the entry point ends by removing what would pile up.
class TBytes {
 public:
  TBytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  // Past the end it yields 0 for good, so a short input still fills whole parts and runs all 100
  // frames, just with zeros.
  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  // The first byte picks the form: below 16 it indexes the table, 16 to 31 reads four more bytes
  // with the highest first, and the rest gives b - 128, so -96 to 127. Byte 200 gives 72; byte 16
  // followed by 0, 0, 1, 0 gives 256.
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

// The handles point into db, and the runtime character and scene are built from them. Whoever
// replaces db must therefore drop those two first and fill every handle anew, as MakeWorld does.
struct TWorld {
  std::unique_ptr<TKestraluneGame> db;
  TKesObjRef values[3];
  TKesObjRef conditions[2];
  TKesObjRef scene;
  TKesObjRef otherScene;
  TKesObjRef character;
  TKesObjRef object;
  TKesObjRef animation;
  TKesObjRef wave;
  TKesObjRef text;
  TKesObjRef interface;
  TKesObjRef interfaceClass;
  TKesObjRef button;
  std::unique_ptr<THCharacter> runtimeCharacter;
  std::unique_ptr<TGScene> shownScene;
  int32_t inputs = 0;
};
// Never destroyed by static destruction: the runtime character and the
// scene hold entities of the entity world, which may go first. An exit
// handler empties it in time.
TWorld& world = *new TWorld;

// The animation and character parts of the scene services, and placing a
// character where a shown scene asks.
struct TFuzzSceneServices final : TSceneRuntimeServices {
  // The leading :: is needed: without it the name would find this member, which would then call
  // itself without end.
  void ReleaseAnimationOwner(TDrawableAnimation* a, TEntity e) override { ::ReleaseAnimationOwner(a, e); }
  int32_t GetCharacterDirection(TEntity e) override { return GetCharacterDirectionOfEntity(e); }
  void UpdateAnimationPlacement(TEntity e) override { UpdateCharacterAnimationPlacement(e); }
  void AddAction(const TKesObjRef&) override {}
  TKestraluneObject* GetCharacterObject(TGCharacter* c) override { return c ? c->Get() : nullptr; }
  TEntity GetCharacterEntity(TGCharacter* c) override { return c ? c->entity : kNoEntity; }
  void PlaceCharacter(TGCharacter* c, const TKesObjRef& scene, const TPoint& p, int32_t d) override {
    c->PlaceOnScene(scene, p, d);
  }
  void EnterScene(TGCharacter*) override {}
  void LeaveScene(TGCharacter*) override {}
  void StopWalking(TGCharacter* c) override { c->StopWalking(); }
};
TFuzzSceneServices sceneServices;


class TFakeGame final : public TActionGameServices {
 public:
  TKesObjRef GetCurrentCharacter() override { return world.character; }
  TKesObjRef GetShownScene() override { return world.scene; }
  // An empty reference stands for the world's character; any other is returned as it came.
  TKesObjRef GetRuntimeCharacter(const TKesObjRef& c) override { return c.IsEmpty() ? world.character : c; }
  void SetCurrentCharacter(const TKesObjRef&, int32_t, const TKesObjRef&) override {}
  void JumpCharactersToDestination() override {}
  void ScrollToPoint(const TPoint&) override {}
  void ResetInteraction() override {}
  TKesObjRef GetInteractionObject() override { return world.values[0]; }
  void RemoveText(const TKesObjRef&) override {}
  TEntity GetEntityOfObject(const TKesObjRef&) override { return kNoEntity; }
  void AddFieldTween(const TKesObjRef&, int32_t, double, double, int32_t) override {}
  // Even slots exist, negative ones included, so both outcomes can be reached from the slot number
  // alone: -2 exists, -1 does not since -1 % 2 is -1.
  bool SavegameExists(int32_t slot) override { return slot % 2 == 0; }
  void DeleteSavegame(int32_t) override {}
  // A load replaces the running actions while a part runs.
  void LoadSavegame(int32_t) override { DeleteAllActions(); }
  void SaveGame(int32_t) override { PrepareActionsForSave(); }
  void RequestQuit() override {}
  // Each call counts, and every third one says the video has ended, so a part that waits for it
  // gets on. IsCharacterTalking advances the same counter, so calls to one shift the answers of
  // the other.
  bool IsVideoPlaying() override { return (++videoTicks % 3) != 0; }
  void PlayVideo(const TString&, bool, int32_t) override {}
  bool IsTransitionRunning() override { return IsTransitionRunningNow(); }
  void SetRestoreScroll(const TPoint&) override {}
  void ScrollSavegames(bool) override {}

  // Scene changes fade for three calls; texts show for four.
  bool ChangeScene(const TKesObjRef&, int32_t, int32_t) override { return Fade(); }
  bool ChangeSceneToObject(const TKesObjRef&, const TKesObjRef&, int32_t, int32_t) override { return Fade(); }
  TGScene* GetShownRuntimeScene() override { return world.shownScene.get(); }
  // A new text replaces the shown one and restarts the countdown that IsTextShown works off.
  bool ShowText(const TKesObjRef& t, const TKesObjRef&, const TPoint&, int32_t, const TKesObjRef&) override {
    shownText = t;
    textTicks = 4;
    return true;
  }
  bool AddBackgroundText(const TKesObjRef&, const TKesObjRef&, const TPoint&, int32_t, const TKesObjRef&) override {
    return true;
  }
  bool AddObjectText(const TKesObjRef&, const TKesObjRef&, const TPoint&, int32_t, const TKesObjRef&) override {
    return true;
  }
  bool RemoveObjectText(const TKesObjRef&) override { return true; }
  // The comma expression clears the text and then returns true. textTicks keeps its value, which
  // does no harm: running out only clears the text once more.
  bool SkipText() override { return shownText = TKesObjRef(), true; }
  // The assignment is meant: it sets the flag and its value, true, is the result.
  // EndDialogForAction clears the flag and negates that, so it returns true as well.
  bool StartDialogForAction(const TKesObjRef&) override { return dialog = true; }
  bool EndDialogForAction() override { return !(dialog = false); }
  // Asking is what makes time pass. After ShowText sets 4, the first three calls leave the text in
  // place, and the fourth brings the count to 0 and clears it before the comparison. The count
  // falls whichever text is asked about.
  bool IsTextShown(const TKesObjRef& t) override {
    if (textTicks > 0 && --textTicks == 0) shownText = TKesObjRef();
    return !shownText.IsNull() && shownText.Equals(t);
  }
  bool IsFreeOfTextAndDialog() override { return shownText.IsNull() && !dialog; }
  bool IsCharacterTalking(const TKesObjRef&) override { return (++videoTicks % 4) != 0; }
  // Checks the caller as well as serving it: a tween with no positive duration must not get this
  // far.
  bool AddPointFieldTween(const TKesObjRef&, int32_t, const TPoint&, const TPoint&, int32_t ms) override {
    if (ms <= 0) std::abort();
    return true;
  }
  bool GetActiveInterfaces(TKesObjRefList& list) override {
    list.Clear();
    list.PushBack(world.interface, false);
    return true;
  }
  bool SetCursor(const TKesObjRef&) override { return true; }
  bool SetHeldItem(const TKesObjRef&) override { return true; }
  bool DropItem() override { return true; }
  bool DropUsedItemForAction() override { return true; }
  bool SaveInteractionObject() override { return true; }
  bool RestoreInteractionObject() override { return true; }

  bool Fade() {
    fadeTicks = 3;
    return true;
  }
  // Counts down before it tests, so after Fade the first two calls report a running transition and
  // the third reports its end. While the input's transition flag is set, the answer stays true
  // whatever the count.
  bool IsTransitionRunningNow() {
    if (fadeTicks > 0) --fadeTicks;
    return transition || fadeTicks > 0;
  }

  int32_t videoTicks = 0;
  bool transition = false;
  int32_t fadeTicks = 0;
  TKesObjRef shownText;
  int32_t textTicks = 0;
  bool dialog = false;
};
TFakeGame fakeGame;

// Plays nothing; files count as playing until stopped.
soundtest::RecordingSound fakeSound;

// Ids start at 1 and the fake becomes the sound interface for the whole process; Setup calls this
// once.
void InstallSound() {
  fakeSound.nextId = 1;
  SetRuntimeSoundInterface(&fakeSound);
}

// Handlers as they were before Setup put Counting in their place, indexed by command id 0 to 170.
// A null entry is a command that was left unwrapped.
TActionCommandHandler original[171];

// Every handler is wrapped: no part runs past the per-call limit.
void Counting(TActionPartRun& run) {
  // Tested before the part does its work, so a loop of parts that the interpreter fails to cut off
  // ends here instead of hanging the run.
  if (run.partsRun > kMaxActionPartsPerCall) std::abort();
  // One wrapper serves all commands, so the id is read from the part again to find the real
  // handler. The range test has to come before the lookup, as the table has 171 entries.
  const int32_t command = run.part.GetInt(id::ActionPartCommand);
  if (command >= 0 && command <= 170 && original[command]) original[command](run);
}

// Two frames are the least that lets an animation advance from one sprite to another. The caller
// picks the loop count: 1 for the turn and wave animations, 0 for the walking, standing and object
// ones.
TKesObjRef MakeAnimation(TKestraluneGame& db, const TKesObjRef& parent, int32_t field, int32_t loops) {
  TKesObjRef a = db.CreateObject(tb::Animations, parent, field, true);
  TSpriteList sprites(2);
  sprites[0].SetPath(TCompactString("f0.png"));
  sprites[1].SetPath(TCompactString("f1.png"));
  a.SetSprites(id::AnimationSprites, sprites, kSetSilent);
  a.SetInt(id::AnimationPause, 30, kSetSilent);
  a.SetInt(id::AnimationNumberOfLoops, loops, kSetSilent);
  return a;
}

// Tears down from the users to the used: running actions, runtime character, scene and animations
// go before the database they refer to is replaced. Then it builds everything again, parents
// before children, since CreateObject needs the parent's handle.
void MakeWorld() {
  DeleteAllActions();
  world.runtimeCharacter.reset();
  world.shownScene.reset();
  DeleteAllAnimations();
  world.db = std::make_unique<TKestraluneGame>();
  TKestraluneGame& db = *world.db;
  for (TKesObjRef& v : world.values) v = db.CreateObject(tb::Values, db.GetGameObject(), -1, true);
  for (TKesObjRef& c : world.conditions) {
    c = db.CreateObject(tb::Conditions, db.GetGameObject(), -1, true);
    c.SetBool(id::ConditionIsVariable, true, kSetSilent);
  }
  TKesObjRef game = db.GetGameObject();
  world.scene = db.CreateObject(tb::Scenes, game, id::GameSceneLinks, true);
  world.otherScene = db.CreateObject(tb::Scenes, game, id::GameSceneLinks, true);
  for (const TKesObjRef& s : {world.scene, world.otherScene}) {
    TKesObjRef way = db.CreateObject(tb::WaySystems, s, id::SceneWaySystems, true);
    // A rectangle of 400 by 300 without holes. The character at (100, 150) and the object at (300,
    // 150) both lie inside it, so there is room to walk from one to the other.
    way.SetPoints(id::WaySystemBorder, TPointList{{0, 0}, {400, 0}, {400, 300}, {0, 300}}, kSetSilent);
    // The loop variable is const, so a second handle is made to set the link through.
    TKesObjRef scene = s;
    scene.SetLink(id::SceneCurrentWaySystem, way, false);
  }
  game.SetLink(id::GameCurrentScene, world.scene, false);
  world.object = db.CreateObject(tb::Objects, world.scene, id::SceneObjects, true);
  world.object.SetPoint(id::ObjectPosition, TPoint(300, 150), kSetSilent);
  world.animation = MakeAnimation(db, world.object, id::ObjectAnimations, 0);
  world.text = db.CreateObject(tb::Texts, game, -1, true);
  world.interfaceClass = db.CreateObject(tb::InterfaceClasses, game, id::GameInterfaceClasses, true);
  world.interface = db.CreateObject(tb::Interfaces, game, id::GameInterfaces, true);
  world.interface.SetLink(id::InterfaceInterfaceClass, world.interfaceClass, false);
  world.button = db.CreateObject(tb::Buttons, world.interface, id::InterfaceButtons, true);

  world.character = db.CreateObject(tb::Characters, game, id::GameCharacterLinks, true);
  world.character.SetLink(id::CharacterScene, world.scene, false);
  world.character.SetFloat(id::CharacterSize, 100.0f, kSetSilent);
  TKesObjRef outfit = db.CreateObject(tb::Outfits, world.character, id::CharacterOutfits, true);
  outfit.SetInt(id::OutfitCharacterSpeed, 300, kSetSilent);
  outfit.SetBool(id::OutfitSlideWalkAnimation, true, kSetSilent);
  MakeAnimation(db, outfit, id::OutfitWalkAnimations, 0);
  MakeAnimation(db, outfit, id::OutfitStandingAnimations, 0);
  TKesObjRef turn = MakeAnimation(db, outfit, id::OutfitTurnAnimations, 1);
  turn.SetInt(id::AnimationEndDirection, 90, kSetSilent);
  world.wave = MakeAnimation(db, outfit, id::OutfitCharacterAnimations, 1);
  world.character.SetLink(id::CharacterCurrentOutfit, outfit, false);
  // Comes after the outfit and its animations are complete and linked. The character is then
  // placed on the scene before it is given the outfit.
  world.runtimeCharacter = std::make_unique<THCharacter>(world.character, world.scene);
  world.runtimeCharacter->PlaceOnScene(world.scene, TPoint(100, 150), 0);
  world.runtimeCharacter->SetOutfit(outfit);
  world.shownScene = std::make_unique<TGScene>(world.scene);
}

// The guard matters for more than speed. A second pass would store Counting itself in original,
// and every wrapped part would then call the wrapper without end.
void Setup() {
  static bool done = false;
  if (done) return;
  done = true;
  SetLogLevel(-1);
  SetActionGameServices(&fakeGame);
  SetSceneRuntimeServices(&sceneServices);
  // Before the statics go: the running lists and the world's runtime
  // objects are emptied while the entity world still exists. The lists and
  // the entity world are made first, so that they outlive the handler.
  GetEntityWorld();
  GetRuntimeCharacters();
  DeleteAllAnimations();
  DeleteAllActions();
  // Uses the same order as MakeWorld, then drops the database last, when nothing that runs refers
  // to it any more.
  std::atexit([] {
    DeleteAllActions();
    world.runtimeCharacter.reset();
    world.shownScene.reset();
    DeleteAllAnimations();
    world.db.reset();
  });
  InstallSound();
  // Each handler is saved before it is replaced, as Counting has no other way to reach it.
  for (int32_t c = 0; c <= 170; ++c) {
    original[c] = GetActionCommandHandler(c);
    // Plugin ids stay plugin parts (null handlers).
    if (original[c]) SetActionCommandHandler(c, Counting);
  }
}

// Both actions must exist before either is filled, since parts may link to them; an action can
// thus refer to itself or to the other one. A part takes at least six bytes, and four more for
// each number in the long form.
void FillParts(TBytes& in, TKesObjRef& action, const TKesObjRef* actions) {
  TKestraluneGame& db = *world.db;
  static const char16_t* paths[] = {u"", u"a.ogg", u"b.ogg", u"c.ogv"};
  const int32_t count = in.Byte() % 65;
  for (int32_t p = 0; p < count; ++p) {
    TKesObjRef part = db.CreateObject(tb::ActionParts, action, id::ActionActionParts, true);
    // Ids 171 to 200 lie beyond the wrapped table, so the interpreter also meets commands that
    // Setup never touched.
    part.SetInt(id::ActionPartCommand, in.Byte() % 201, kSetSilent);
    part.SetInt(id::ActionPartInt, in.Number(), kSetSilent);
    part.SetInt(id::ActionPartAltInt, in.Number(), kSetSilent);
    part.SetInt(id::ActionPartAltInt2, in.Number(), kSetSilent);
    // One byte holds two indexes into the pool of exactly 16 entries: the low half for the link,
    // the high half for the other link. With 0x6A the link is entry 10, the object, and the other
    // link is entry 6, the first action. Index 0 gives an empty link, so the pool must keep 16
    // entries when it changes.
    const uint8_t links = in.Byte();
    const TKesObjRef pool[] = {TKesObjRef(),      world.values[0],  world.values[1], world.values[2],
                               world.conditions[0], world.conditions[1], actions[0],   actions[1],
                               world.scene,       world.otherScene, world.object,    world.animation,
                               world.character,   world.wave,       world.text,      world.interfaceClass};
    part.SetLink(id::ActionPartLink, pool[links & 15], false);
    part.SetLink(id::ActionPartAltLink, pool[links >> 4], false);
    part.SetPath(id::ActionPartPath, TString(paths[in.Byte() & 3]), kSetSilent);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Setup();
  // A fresh database now and then keeps object ids and tables small.
  if (world.inputs++ % 20 == 0) MakeWorld();
  TKestraluneGame& db = *world.db;
  TBytes in(data, size);
  // Bit 0 turns on immediate execution of called actions, and bit 1 keeps a transition running for
  // the whole input. The full byte also seeds the random numbers, so the same input draws the same
  // ones.
  const uint8_t flags = in.Byte();
  db.GetGameObject().SetBool(id::GameExecuteCalledActionImmediately, (flags & 1) != 0, kSetSilent);
  fakeGame.transition = (flags & 2) != 0;
  SeedRandom15(flags);
  // Set anew each time because the values live on for up to 20 inputs and would otherwise keep
  // what earlier actions wrote.
  for (TKesObjRef& v : world.values) v.SetInt(id::ValueInt, in.Number(), kSetSilent);

  TKesObjRef actions[2];
  for (TKesObjRef& a : actions) a = db.CreateObject(tb::Actions, db.GetGameObject(), -1, true);
  FillParts(in, actions[0], actions);
  FillParts(in, actions[1], actions);

  // The first action starts at once; the second starts only from a frame's bit 0 or through a part
  // that links to it.
  AddAction(actions[0]);
  for (int32_t frame = 0; frame < 100; ++frame) {
    // One byte steers a frame. Bit 0 adds the second action again, bits 1 and 2 choose the mode,
    // and the upper five give 0 to 31 as the elapsed time. For example, 0x1A means skip mode with
    // a time of 3, while 0x0E calls SkipCutscene with a time of 1.
    const uint8_t step = in.Byte();
    if (step & 1) AddAction(actions[1]);
    if ((step & 6) == 6) SkipCutscene(db);
    // Animations and the character move on first, so the parts run against this frame's state;
    // finished actions are removed only after RunActions has returned.
    UpdateAnimations(step >> 3);
    world.runtimeCharacter->Update(step >> 3);
    RunActions(step >> 3, (step & 6) == 2);
    RemoveFinishedActions();
    // Lets the condition turn true in the middle of a run. The same byte also adds the second
    // action, skips the cutscene and passes a time of 31.
    if (step == 0xFF) world.conditions[0].SetBool(id::ConditionValue, true, kSetSilent);
  }
  // The running list is emptied before the action objects are deleted below, so nothing still runs
  // on a deleted object.
  DeleteAllActions();
  fakeSound.playing.clear();
  fakeSound.calls.clear();
  for (TKesObjRef& a : actions) a.DeleteObject();
  // The game object stays for the next input, so it must not keep a cutscene link to an action
  // deleted just above.
  db.GetGameObject().ClearLink(id::GameCutsceneAction, false);
  return 0;
}
