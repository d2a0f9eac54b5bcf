// The game control: Update's steps and pauses, the engine-event queue,
// characters, the start action, the services it installs, LoadGameData and
// its tear-down.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/screen/cursor_control.h"
#include "app/shell/player_main.h"
#include "app/support/game_control_fixture.h"
#include "effects/models/model_manager.h"
#include "foundation/container/composed_file.h"
#include "foundation/platform/process_statistics.h"
#include "lua/host/host_hooks.h"
#include "runtime/actions/game_services.h"
#include "runtime/actions/running_actions.h"
#include "runtime/animations/animation.h"
#include "runtime/animations/animation_models.h"
#include "runtime/animations/running_animations.h"
#include "runtime/characters/character.h"
#include "runtime/characters/character_services.h"
#include "runtime/runtime_sound.h"
#include "scene/entities/runtime_services.h"
#include "scene/scenes/scene_game_services.h"
#include "schema/texts.h"
#include "support/log_capture.h"
#include "support/temp_tree.h"
#include "support/test_paths.h"

namespace apptest {
namespace game_control_test {
namespace {

// The compiled-script host of the Tavro run time, marking the hooks it is
// asked to call.
class TMarkingScriptHost : public TCompiledScriptHost {
 public:
  // Finds no constructor and creates no object, so no compiled script ever runs; the behaviour
  // hooks are the only calls that leave a trace.
  bool FindConstructor(const std::string&, TConstructor&) override { return false; }
  TavroWord CreateScriptObject(const TKesObjRef&) override { return 0; }
  TavroWord CallConstructor(const TConstructor&, const std::vector<TavroWord>&) override { return 0; }
  void CallAwake(TavroWord) override {}
  void AddGameBehaviour(TavroWord) override {}
  // The mark holds all three arguments, so a test sees which listener was called, for which hook
  // and with what elapsed time: "behaviour 7 hook 3 16".
  void CallBehaviourHook(TavroWord instance, int32_t slot, TavroWord argument) override {
    Mark("behaviour " + std::to_string(instance) + " hook " + std::to_string(slot) + " " + std::to_string(argument));
  }
};

// Gives each kind of script callback one listener that leaves a mark. Lua handlers, the
// compiled-script host and the fixture's recorded steps thus end up in one list, whose order is
// the order within Update.
class UpdateTest : public GameControlTest {
 public:
  void SetUp() override {
    GameControlTest::SetUp();
    LuaHostHooks().compiledScripts = &host;
    RunLuaScript("function onEngine(n, d) mark('event ' .. n .. '|' .. d) end "
                 "function onMain() mark('main loop') end",
                 "setup");
    control->AddEngineEventHandler("onEngine");
    control->AddMainLoopHandler("onMain");
    control->AddScriptListener(7);
  }
  void TearDown() override {
    // The host is a member of this fixture, so the process-wide hook must not keep its address
    // once the test is over.
    LuaHostHooks().compiledScripts = nullptr;
    GameControlTest::TearDown();
  }
  // One Update `ms` after the previous one, its marks.
  std::vector<std::string> Step(uint32_t ms) {
    // Moves the clock before the call and clears the marks, so the result belongs to this one
    // Update alone.
    now += ms;
    Reset();
    control->Update();
    return Marks();
  }
  TMarkingScriptHost host;
};

TEST_F(UpdateTest, StepsRunInOrder) {
  // The first Update has nothing to measure from. Running it here makes the next step last exactly
  // 16.
  Step(0);  // the time reference
  TGameControl::QueueEngineEvent("Door", "open");
  const std::vector<std::string> expected = {"event Door|open", "scroll 16", "cursor state", "texts 16",
                                             "edge 16",         "snoop 16",  "tweens 16",    "main loop",
                                             "behaviour 7 hook 3 16"};
  // The whole list is compared, so an extra step or a changed order fails too. Queued events come
  // first, and the compiled behaviours run last, after the Lua main loops.
  EXPECT_EQ(Step(16), expected);
}

TEST_F(UpdateTest, ElapsedTimeStartsAtTheFirstCallAndLongFramesCountAsFifty) {
  const struct {
    uint32_t ms;
    const char* tweens;
  } steps[] = {{0, "tweens 0"}, {16, "tweens 16"}, {299, "tweens 299"}, {300, "tweens 50"},
               {5000, "tweens 50"}, {1, "tweens 1"}};
  // A clock far from zero shows that the first call counts as 0 and is not measured from the
  // clock's own start.
  now = 123456;
  // 299 still passes unchanged, while 300 is the first length that counts as 50. The closing step
  // of 1 shows that the time reference moved on by the full 5000, so the cut-off rest is not made
  // up later.
  for (const auto& s : steps) {
    const std::vector<std::string> marks = Step(s.ms);
    EXPECT_NE(std::find(marks.begin(), marks.end(), s.tweens), marks.end()) << s.ms;
  }
}

// The pauses are the process's engine settings: what the system object and
// the frame loop's focus handling write there pauses the game control.
TEST_F(UpdateTest, TheEngineSettingsPauseTheUpdate) {
  Step(0);
  EngineSettings.pauseEngineUpdate = true;
  EngineSettings.pauseMainLoops = true;
  EXPECT_TRUE(control->IsEngineUpdatePaused());
  EXPECT_TRUE(control->AreMainLoopsPaused());
  // Two steps ignore both pauses: the cursor state and the compiled behaviours, which still
  // receive the full elapsed time.
  const std::vector<std::string> paused = {"cursor state", "behaviour 7 hook 3 10"};
  EXPECT_EQ(Step(10), paused);
  EngineSettings.pauseEngineUpdate = false;
  EngineSettings.pauseMainLoops = false;
  const std::vector<std::string> running = {"scroll 10", "cursor state", "texts 10",  "edge 10",
                                            "snoop 10",  "tweens 10",    "main loop", "behaviour 7 hook 3 10"};
  EXPECT_EQ(Step(10), running);
  // The setter writes the same process-wide setting that was written directly above. It is reset
  // at once because the setting outlives this control.
  control->SetEngineUpdatePaused(true);
  EXPECT_TRUE(EngineSettings.pauseEngineUpdate);
  control->SetEngineUpdatePaused(false);
}

TEST_F(UpdateTest, PauseFlagsAgainstTheStepsThatRun) {
  Step(0);
  control->SetEngineUpdatePaused(true);
  TGameControl::QueueEngineEvent("a", "1");
  // Pausing the engine leaves the event handlers and the Lua main loops running, so a script can
  // still react and end the pause.
  std::vector<std::string> expected = {"event a|1", "cursor state", "main loop", "behaviour 7 hook 3 10"};
  EXPECT_EQ(Step(10), expected);

  control->SetEngineUpdatePaused(false);
  control->SetMainLoopsPaused(true);
  // The reverse case: only the Lua main loop is missing, and every engine step runs.
  expected = {"scroll 10", "cursor state", "texts 10", "edge 10", "snoop 10", "tweens 10", "behaviour 7 hook 3 10"};
  EXPECT_EQ(Step(10), expected);

  // Skip: nothing but the time reference; the queued event waits for the
  // next frame, and a Tick clears the flag.
  control->SetMainLoopsPaused(false);
  control->SetSkipUpdate();
  TGameControl::QueueEngineEvent("b", "2");
  // Two skipped frames in a row show that Update itself does not clear the flag.
  EXPECT_TRUE(Step(10).empty());
  EXPECT_TRUE(Step(10).empty());
  control->Tick(true);
  const std::vector<std::string> after = Step(10);
  ASSERT_FALSE(after.empty());
  EXPECT_EQ(after.front(), "event b|2");
  EXPECT_EQ(after[1], "scroll 10");  // the skipped frames did not pile up
}

TEST_F(UpdateTest, TheStartActionRunsAndIsRemovedWhenFinished) {
  TKesObjRef action = Make(table::Actions, Game(), GameActions, u"Start");
  Game().SetLink(GameStartAction, action, false);
  InstallGameControlServices(*control);
  control->RunStartAction();
  // The action has already finished, yet it stays in the list: removing it is the work of the next
  // Update, which is why the Step below is needed.
  ASSERT_EQ(GetRunningActions().size(), 1u);
  EXPECT_TRUE(GetRunningActions()[0]->Action().Equals(action));
  EXPECT_TRUE(GetRunningActions()[0]->IsFinished());  // no parts: it ends in its first run
  Step(0);
  EXPECT_TRUE(GetRunningActions().empty());
  // Without a start action nothing starts.
  Game().ClearLink(GameStartAction, false);
  control->RunStartAction();
  EXPECT_TRUE(GetRunningActions().empty());
}

// Only the frame's start completes a row of the frame-time table: a drawn
// frame adds one row, holding the time from one frame start to the next.
uint32_t statisticsTicks = 0;
TEST_F(GameControlTest, EachDrawnFrameAddsOneFrameTimeRow) {
  // The table and its start time belong to the process, so rows from earlier tests have to go
  // before the count means anything.
  ResetProcessStatistics();
  statisticsTicks = 500;
  // The lambda captures nothing, so its tick count has to live outside the test body.
  SetStatisticsClock([] { return statisticsTicks; });
  // The frames start at 500, 516 and 532, which gives the rows 500, 16 and 16. The last advance to
  // 548 falls after the last frame start and adds no row.
  for (int frame = 0; frame < 3; ++frame) {
    control->Tick(true);
    statisticsTicks += 16;
  }
  // Puts the normal clock back, so that later tests do not read a counter that no longer moves.
  SetStatisticsClock(nullptr);
  EXPECT_EQ(GetFrameTimeRow(), 3);
  EXPECT_EQ(GetFrameTimeTable()[0][3], 500) << "the first row: from the timer's start to the first frame";
  EXPECT_EQ(GetFrameTimeTable()[1][3], 16);
  EXPECT_EQ(GetFrameTimeTable()[2][3], 16);
  ResetProcessStatistics();
  // The developer tools read the game through the control.
  EXPECT_EQ(GetDevToolsServices(), control.get());
}

// ---- engine events ---------------------------------------------------------------

// The game control's update runs the sound update; the frame's own sound
// step after the draw updates the buses' game values.
TEST_F(GameControlTest, TheFramesSoundStepUpdatesTheBusObjects) {
  std::unique_ptr<TFrameClient> client = MakePlayerFrameClient();
  // Drops the calls made while the control and the client were set up, so only the sound step is
  // left to compare.
  sound->calls.clear();
  client->UpdateSound();
  EXPECT_EQ(sound->calls, std::vector<std::string>{"update bus objects"});
}

TEST_F(GameControlTest, EngineEventsFromFourThreadsWhileDrainingArriveOnceInOrder) {
  std::map<std::string, std::vector<int>> seen;
  // Runs inside DrainEvents and so on the test's own thread. The map therefore needs no lock,
  // although four threads are queueing.
  control->onEngineEvent = [&](const std::string& name, const std::string& data) {
    seen[name].push_back(std::stoi(data));
  };
  constexpr int kPerThread = 2000;
  std::atomic<int> running{4};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &running] {
      for (int i = 0; i < kPerThread; ++i) TGameControl::QueueEngineEvent("t" + std::to_string(t), std::to_string(i));
      // Counted down only after the thread's last event is queued, so the loop below keeps
      // draining while events may still arrive.
      --running;
    });
  }
  int drains = 0;
  // Drains while the threads are queueing, which is the point of the test: an event that arrives
  // during a drain must be neither lost nor delivered twice.
  while (running > 0) {
    control->DrainEvents();
    ++drains;
  }
  for (std::thread& thread : threads) thread.join();
  // Needed for events queued after the loop's last drain. Once the threads are joined no more can
  // come, so this one call empties the queue.
  control->DrainEvents();
  ASSERT_EQ(seen.size(), 4u);
  for (const auto& [name, values] : seen) {
    ASSERT_EQ(values.size(), static_cast<size_t>(kPerThread)) << name;
    // Order is promised for each thread on its own; how the four threads interleave is left open.
    for (int i = 0; i < kPerThread; ++i) ASSERT_EQ(values[static_cast<size_t>(i)], i) << name;
  }
  EXPECT_GT(drains, 0);
}

TEST_F(GameControlTest, AnEventQueuedInsideAHandlerRunsInTheNextFrame) {
  std::vector<std::string> seen;
  control->onEngineEvent = [&](const std::string& name, const std::string&) {
    seen.push_back(name);
    if (name == "first") TGameControl::QueueEngineEvent("second", "");
  };
  TGameControl::QueueEngineEvent("first", "");
  control->DrainEvents();  // would deadlock if the handler ran under the queue's mutex
  // A drain handles only what was queued when it began. Otherwise a handler that queues its own
  // event again would keep the frame from ending.
  EXPECT_EQ(seen, std::vector<std::string>{"first"});
  control->DrainEvents();
  EXPECT_EQ(seen, (std::vector<std::string>{"first", "second"}));
  control->DrainEvents();
  // The third drain adds nothing, so delivered events do not come back.
  EXPECT_EQ(seen.size(), 2u);
}

TEST_F(GameControlTest, AMissingContainerBecomesAnEngineEventForScripts) {
  RunLuaScript("function onEngine(n, d) mark(n .. '|' .. d) end", "setup");
  control->AddEngineEventHandler("onEngine");
  control->AddEngineEventHandler("onEngine");  // kept once
  EXPECT_EQ(control->GetEngineEventHandlers().size(), 1u);
  TempTree tree;
  TComposedFile container;
  container.Open(tree.Wide("scenes.k01"), TString(), -2);
  // The file was never created in the tree. The failed read does not call the script itself: it
  // queues an event through the container hook, and the script hears of it at the next drain.
  EXPECT_FALSE(container.ReadIndex());
  Reset();
  control->DrainEvents();
  ASSERT_EQ(Marks().size(), 1u);
  // The event's data is the path and the reason, joined by a semicolon.
  EXPECT_EQ(Marks()[0], "ComposedFileMissing|" + U(container.GetPath()) + ";not found");
  EXPECT_TRUE(control->RemoveEngineEventHandler("onEngine"));
  // The second removal finds nothing. It would succeed if the repeated registration above had been
  // kept as a second entry.
  EXPECT_FALSE(control->RemoveEngineEventHandler("onEngine"));
}

// ---- characters -------------------------------------------------------------------

class CharactersTest : public GameControlTest {
 public:
  // Builds one scene with one object that characters can start from. The services are installed
  // here because the runtime reaches the control through them, not through a pointer of its own.
  void SetUp() override {
    GameControlTest::SetUp();
    InstallGameControlServices(*control);
    room = Make(table::Scenes, Game(), GameSceneLinks, u"Room");
    door = Make(table::Objects, room, SceneObjects, u"Door");
    door.SetPoint(ObjectPosition, TPoint(50, 60), kSetSilent);
    door.SetInt(ObjectDirection, -1, kSetSilent);
  }
  // With a null start the link stays unset, which is how a test makes a character that stands on
  // no scene.
  TKesObjRef AddCharacter(const char16_t* name, const TKesObjRef& start) {
    TKesObjRef c = Make(table::Characters, Game(), GameCharacterLinks, name);
    if (!start.IsNull()) c.SetLink(CharacterStartObject, start, false);
    return c;
  }
  TKesObjRef room, door;
};

TEST_F(CharactersTest, CreatesEveryCharacterAndTheCurrentOne) {
  TKesObjRef command = Make(table::Actions, Game(), GameActions, u"Look");
  TKesObjRef hero = AddCharacter(u"Hero", door);
  hero.SetLink(CharacterActiveCommand, command, false);
  TKesObjRef ghost = AddCharacter(u"Ghost", TKesObjRef());
  // "Loose" hangs under the game's items and not under a scene, so this start object exists but
  // gives no place to stand.
  TKesObjRef lost = AddCharacter(u"Lost", Make(table::Objects, Game(), GameItems, u"Loose"));
  Game().SetLink(GameFirstCharacter, hero, false);
  // Captures from here on, so that the warnings counted below come from creating the characters.
  TLogCapture log(kLogWarning);
  ASSERT_TRUE(control->CreateCharacters());
  ASSERT_EQ(control->GetCharacters().size(), 3u);
  TGCharacter* h = control->GetCurrentCharacter();
  ASSERT_NE(h, nullptr);
  EXPECT_TRUE(static_cast<const TKesObjRef&>(*h).Equals(hero));
  EXPECT_EQ(control->GetScrollCharacter(), h);
  EXPECT_TRUE(Game().GetLink(GameCurrentCharacter).Equals(hero));
  EXPECT_TRUE(Game().GetLink(GameScrollCharacter).Equals(hero));
  // The first character's active command becomes the game's as well.
  EXPECT_TRUE(Game().GetLink(GameActiveCommand).Equals(command));
  // Placed at the start object, facing 270 for its direction -1.
  EXPECT_EQ(h->GetPosition().x, 50);
  EXPECT_EQ(h->GetPosition().y, 60);
  EXPECT_EQ(hero.GetInt(CharacterDirection), 270);
  EXPECT_TRUE(hero.GetLink(CharacterScene).Equals(room));
  // Without a start object, or with one on no scene: made, on no scene,
  // with one warning each naming it.
  EXPECT_TRUE(ghost.GetLink(CharacterScene).IsEmpty());
  EXPECT_TRUE(lost.GetLink(CharacterScene).IsEmpty());
  EXPECT_EQ(log.Count("'Ghost' has no start object"), 1);
  EXPECT_EQ(log.Count("'Lost' has no start object"), 1);

  EXPECT_EQ(control->GetCharacter(TKesObjRef()), h);
  EXPECT_EQ(control->FindCharacter(nullptr), h);
  // The lookups treat null differently: GetCharacter and FindCharacter answer with the current
  // character, FindCharacterOrNull with null. Swapping one for another changes what an unset link
  // means.
  EXPECT_EQ(control->FindCharacterOrNull(TKesObjRef()), nullptr);
  TGCharacter* g = control->FindCharacterOrNull(ghost);
  ASSERT_NE(g, nullptr);
  EXPECT_TRUE(static_cast<const TKesObjRef&>(*g).Equals(ghost));
  EXPECT_EQ(control->GetCharacter(ghost), g);
  // An object of another table with a character's id is no character.
  ASSERT_EQ(room.GetId().GetObjectId(), hero.GetId().GetObjectId());
  EXPECT_EQ(control->FindCharacterOrNull(room), nullptr);
  EXPECT_EQ(control->GetCharacter(room), nullptr);
  EXPECT_EQ(control->GetEntityOfObject(ghost), g->entity);
  EXPECT_EQ(control->GetEntityOfObject(TKesObjRef()), kNoEntity);

  // The services answer through the game control.
  EXPECT_TRUE(GetActionGameServices().GetCurrentCharacter().Equals(hero));
  EXPECT_TRUE(GetActionGameServices().GetRuntimeCharacter(ghost).Equals(ghost));
  // Each service has to return the very object the control owns, not a second one made for the
  // same data.
  EXPECT_EQ(GetSceneRuntimeServices().FindCharacter(ghost), g);
  std::vector<TGCharacter*> all;
  GetSceneRuntimeServices().GetCharacters(all);
  EXPECT_EQ(all.size(), 3u);
  EXPECT_TRUE(GetCharacterServices().IsFreeOfTextAndDialog());
  EXPECT_TRUE(GetSceneGameServices().GetGame().Equals(Game()));
}

TEST_F(CharactersTest, UpdateMovesCharactersUnlessPausedOrInAMenu) {
  TKesObjRef hero = AddCharacter(u"Hero", door);
  Game().SetLink(GameFirstCharacter, hero, false);
  ASSERT_TRUE(control->CreateCharacters());
  Game().SetLink(GameCurrentScene, room, false);
  // The shown scene is the scene control's.
  control->GetSceneControl().SetSceneObject(room);
  TGCharacter* h = control->GetCurrentCharacter();
  // Sets the time reference, so each case below measures exactly the 16 it adds.
  control->Update();  // the time reference
  const struct {
    bool paused, menu;
    int32_t grows;
  } cases[] = {{false, false, 16}, {true, false, 0}, {false, true, 0}};
  // Each case sets both flags anew, so none depends on the one before. The timer's growth is
  // compared, not its value, because it runs on from case to case.
  for (const auto& c : cases) {
    control->SetEngineUpdatePaused(c.paused);
    room.SetBool(SceneIsMenu, c.menu, kSetSilent);
    const int32_t before = h->GetWalkTimer();
    now += 16;
    control->Update();
    EXPECT_EQ(h->GetWalkTimer() - before, c.grows) << c.paused << c.menu;
  }
}

TEST_F(CharactersTest, TheSceneRuntimeFindsTheDataOfRunningAnimationsOnly) {
  TKesObjRef data = Make(table::Animations, door, ObjectAnimations, u"Waves");
  TSpriteList frames(2);
  frames[0].SetPath(TCompactString("a.png"));
  frames[1].SetPath(TCompactString("b.png"));
  data.SetSprites(AnimationSprites, frames, kSetSilent);
  data.SetInt(AnimationPause, 100, kSetSilent);
  TGAnimation* running = AddAnimation(data, kNoEntity, false, 100.0f, -1);
  ASSERT_NE(running, nullptr);
  // The caller has only the pointer of a running animation. The lookup must match it by address
  // against those still running, which is what makes the stale pointer below harmless.
  EXPECT_EQ(GetSceneRuntimeServices().GetAnimationObject(running), data.Get());
  DeleteAllAnimations();
  EXPECT_EQ(GetSceneRuntimeServices().GetAnimationObject(running), nullptr);  // gone: not dereferenced
}

TEST_F(CharactersTest, CharactersTakeTheirInterfacesFromTheControl) {
  TKesObjRef bar = Make(table::Interfaces, Game(), GameInterfaces, u"Bar");
  TKesObjRef bag = Make(table::Interfaces, Game(), GameInterfaces, u"Bag");
  TKesObjRef hero = AddCharacter(u"Hero", door);
  // Only one of the game's two interfaces is linked to the hero, so a character that simply
  // received all of them would be noticed.
  TKesObjRefList mine;
  mine.PushBack(bag, false);
  hero.SetLinks(CharacterInterfaces, mine, false);
  Game().SetLink(GameFirstCharacter, hero, false);
  ASSERT_TRUE(control->CreateCharacters());
  // The characters already exist at this point, and the hero must still end up with the runtime
  // interface made here.
  control->LoadInterfacesCreateInterfaces();
  ASSERT_EQ(control->GetAllInterfaces().size(), 2u);
  TGInterface* runtimeBag = control->FindInterface(bag);
  ASSERT_NE(runtimeBag, nullptr);
  EXPECT_NE(runtimeBag, control->FindInterface(bar));
  // A character is no interface: the table of the reference counts here as well.
  EXPECT_EQ(control->FindInterface(hero), nullptr);
  EXPECT_EQ(control->GetCurrentCharacter()->GetInterfaces(), std::vector<TGInterface*>{runtimeBag});
}

TEST_F(CharactersTest, ScenesPlayTheirMusicThroughTheControlsSoundInterface) {
  sound->calls.clear();
  // The calls are recorded as text. The test looks only for the parts that matter, the file name
  // here and the new volume below.
  GetSceneGameServices().PlayMusic(TString(u"music/waves.ogg"), -5, 10, 300);
  ASSERT_EQ(sound->calls.size(), 1u);
  EXPECT_NE(sound->calls[0].find("waves.ogg"), std::string::npos) << sound->calls[0];
  GetSceneGameServices().SetMusicVolume(TString(u"music/waves.ogg"), -9, 0);
  ASSERT_EQ(sound->calls.size(), 2u);
  EXPECT_NE(sound->calls[1].find("-9"), std::string::npos) << sound->calls[1];
}

TEST_F(CharactersTest, UninstallingPutsTheStandInsBack) {
  TKesObjRef hero = AddCharacter(u"Hero", door);
  Game().SetLink(GameFirstCharacter, hero, false);
  ASSERT_TRUE(control->CreateCharacters());
  EXPECT_TRUE(GetActionGameServices().GetCurrentCharacter().Equals(hero));
  EXPECT_EQ(GetSceneGameServices().GetFontManager(), control->GetFontManager());
  // The control is still alive and still holds the hero, so the empty answers below show that the
  // services no longer reach it.
  UninstallGameControlServices();
  TLogCapture log(kLogError);
  EXPECT_TRUE(GetActionGameServices().GetCurrentCharacter().IsNull());
  EXPECT_EQ(GetSceneGameServices().GetFontManager(), nullptr);
  EXPECT_EQ(GetSceneRuntimeServices().FindCharacter(hero), nullptr);
}

TEST_F(CharactersTest, FailuresOfAGameWithoutCharactersOrFirstCharacter) {
  {
    // Each failure has its own block, so each capture sees only the messages of its own call.
    TLogCapture log(kLogError);
    EXPECT_FALSE(control->CreateCharacters());
    EXPECT_TRUE(log.Has("There must be at least one character for a valid game."));
  }
  AddCharacter(u"Hero", door);
  {
    TLogCapture log(kLogError);
    // A character exists now, but the game names no first one. The creation fails instead of
    // picking one, and no current character is left behind.
    EXPECT_FALSE(control->CreateCharacters());
    EXPECT_TRUE(log.Has("An active character must be defined for a valid game."));
    EXPECT_EQ(control->GetCurrentCharacter(), nullptr);
  }
}

TEST_F(CharactersTest, SetCurrentCharacterGoesToItsSceneOrStays) {
  TKesObjRef hero = AddCharacter(u"Hero", door);
  TKesObjRef mate = AddCharacter(u"Mate", door);
  TKesObjRef far = Make(table::Scenes, Game(), GameSceneLinks, u"Far");
  Game().SetLink(GameFirstCharacter, hero, false);
  ASSERT_TRUE(control->CreateCharacters());
  Game().SetLink(GameCurrentScene, room, false);
  control->GetSceneControl().SetSceneObject(room);
  // Set only so that the test can see the switch of character clear it.
  Game().SetLink(GameSavedObject, door, false);

  Reset();
  // With no scene given, the character's own scene counts. Mate already stands in the shown one,
  // so there is no scene change; the interfaces are placed anew and the view follows.
  control->SetCurrentCharacter(mate, 1, TKesObjRef());  // Mate stands in the shown scene
  EXPECT_TRUE(static_cast<const TKesObjRef&>(*control->GetCurrentCharacter()).Equals(mate));
  EXPECT_TRUE(Game().GetLink(GameCurrentCharacter).Equals(mate));
  EXPECT_TRUE(Game().GetLink(GameSavedObject).IsEmpty());
  EXPECT_EQ(Marks(), (std::vector<std::string>{"place interfaces", "follow"}));

  Reset();
  control->SetCurrentCharacter(hero, 1, far);
  // A scene that differs from the shown one leads to a scene change, and the 1 given to the call
  // travels along with it.
  EXPECT_EQ(Marks(), std::vector<std::string>{"change Far 1 0"});
  Reset();
  // The fixture only records the change to "Far" and does not carry it out. The hero is therefore
  // still in the room, and this call stays there.
  control->SetCurrentCharacter(TKesObjRef(), 0, TKesObjRef());  // the current one, in its own scene
  EXPECT_EQ(Marks(), (std::vector<std::string>{"place interfaces", "follow"}));

  sound->calls.clear();
  control->RestartScene();
  // Only the last mark is compared, so the test leaves open what else the restart does before the
  // scene change.
  EXPECT_EQ(Marks().back(), "change Room 0 0");
  EXPECT_EQ(sound->calls, std::vector<std::string>{"stop all"});
}

TEST_F(CharactersTest, WalkingSoundsOfTheShownScene) {
  TKesObjRef hero = AddCharacter(u"Hero", door);
  TKesObjRef ghost = AddCharacter(u"Ghost", TKesObjRef());
  TKesObjRef mute = AddCharacter(u"Mute", door);
  hero.SetPath(CharacterWalkingSound, TString(u"sounds/steps.ogg"), kSetSilent);
  ghost.SetPath(CharacterWalkingSound, TString(u"sounds/float.ogg"), kSetSilent);
  Game().SetLink(GameFirstCharacter, hero, false);
  ASSERT_TRUE(control->CreateCharacters());
  Game().SetLink(GameCurrentScene, room, false);
  std::vector<TString> sounds;
  control->CollectWalkingSounds(sounds);
  // One sound out of three characters: Ghost has a sound but stands on no scene, and Mute stands
  // in the scene but has no sound.
  ASSERT_EQ(sounds.size(), 1u);
  EXPECT_EQ(U(sounds[0]), "sounds\\steps.ogg");  // paths are kept in backslash form
  (void)mute;
}

// ---- the game data -----------------------------------------------------------------

class LoadGameDataTest : public GameControlTest {
 public:
  // Writes the game into a temporary tree and makes that the working directory, because the tests
  // pass the relative name "game.xod". The old directory is remembered for the tear-down.
  void SetUp() override {
    GameControlTest::SetUp();
    InstallGameControlServices(*control);
    before_ = std::filesystem::current_path();
    fixture = TempTree::ReadFile(std::string(KES_TEST_DATA_DIR) + "/game_fixture.xml");
    tree.WriteFile("game.xod", fixture);
    std::filesystem::current_path(tree.Root());
  }
  void TearDown() override {
    // Leaves the tree while it still exists; as a member it is deleted only after this call.
    std::filesystem::current_path(before_);
    GameControlTest::TearDown();
  }
  // The current language is known only by its object id, so the name is found by searching the
  // game's language table. An empty result means that no entry has that id.
  std::string CurrentLanguageName() {
    TKesObjRefList languages;
    control->GetGame()->GetTableObjects(table::Languages, languages, true);
    for (size_t i = 0; i < languages.size(); ++i)
      if (languages[i].GetId().GetObjectId() == GetCurrentLanguage()) return languages[i].GetName().c_str();
    return "";
  }
  bool Load(const char16_t* language) {
    // The control takes the full path from this member, while the call below gets the short name,
    // so the two must name the same file.
    control->m_gamePath = TFileName(tree.Wide("game.xod"));
    return control->LoadGameData(TString(u"game.xod"), TString(), TString(language), false);
  }
  TempTree tree;
  std::string fixture;
  std::filesystem::path before_;
};

TEST_F(LoadGameDataTest, LanguageChoice) {
  const struct {
    const char16_t* given;
    const char* chosen;
  } cases[] = {{u"", "English"}, {u"Deutsch", "Deutsch"}, {u"Klingon", "English"}};
  for (const auto& c : cases) {
    // Each language needs a fresh control, and the order matters: first the services that point to
    // the control, then the Lua state, then the control itself, and only then the new one.
    UninstallGameControlServices();
    CloseLuaState();
    control.reset();
    MakeControl();
    InstallGameControlServices(*control);
    ASSERT_TRUE(Load(c.given)) << U(TString(c.given));
    // An unknown language falls back to the same choice as none at all and does not fail the load.
    EXPECT_EQ(CurrentLanguageName(), c.chosen) << U(TString(c.given));
  }
  // The game's settings reached the control.
  EXPECT_EQ(control->GetResolution().x, 640);
  EXPECT_EQ(control->GetResolution().y, 480);
  EXPECT_EQ(control->GetWidth(), 640);
  EXPECT_FLOAT_EQ(control->GetEdgeScrollSpeed(), 0.004f);
  EXPECT_EQ(control->GetCharacters().size(), 1u);
  EXPECT_NE(control->GetCurrentCharacter(), nullptr);
  EXPECT_TRUE(Game().GetLink(GameCurrentScene).Equals(Game().GetLink(GameFirstScene)));
  EXPECT_FALSE(control->GetAllInterfaces().empty());
}

TEST_F(LoadGameDataTest, TheStartUpOverrideOfTheResolutionWins) {
  // Has to come before the load, which would otherwise take the 640 by 480 of the game file.
  control->SetResolutionOverride({800, 600});
  ASSERT_TRUE(Load(u""));
  EXPECT_EQ(control->GetResolution().x, 800);
  EXPECT_EQ(control->GetHeight(), 600);
}

TEST_F(LoadGameDataTest, AMissingFileFailsWithItsMessage) {
  TLogCapture log(kLogError);
  control->m_gamePath = TFileName(tree.Wide("gone.xod"));
  EXPECT_FALSE(control->LoadGameData(TString(u"gone.xod"), TString(), TString(), false));
  // The path as the system shows it, not in its internal backslash form.
  EXPECT_TRUE(log.Has("Error loading game data from file '" + tree.At("gone.xod") + "'"));
  // A failed read leaves no half-made characters behind.
  EXPECT_TRUE(control->GetCharacters().empty());
}

TEST_F(LoadGameDataTest, AGameWithoutCharactersFailsToInitialise) {
  // The fixture without its one character (and the link to it).
  std::string text = fixture;
  const size_t from = text.find("\t\t<Character name=\"Keeper\"");
  const size_t to = text.find("</Character>", from);
  // Both positions are checked before the erase: a failed search returns the largest size value,
  // and the length computed from it would be meaningless.
  ASSERT_NE(from, std::string::npos);
  ASSERT_NE(to, std::string::npos);
  text.erase(from, to + std::string("</Character>").size() - from);
  tree.WriteFile("bare.xod", text);
  TLogCapture log(kLogError);
  control->m_gamePath = TFileName(tree.Wide("bare.xod"));
  EXPECT_FALSE(control->LoadGameData(TString(u"bare.xod"), TString(), TString(), false));
  // Two messages are expected: the cause from creating the characters, then the general failure
  // from the load that gave up because of it.
  EXPECT_TRUE(log.Has("There must be at least one character for a valid game."));
  EXPECT_TRUE(log.Has("Failed to initialize game."));
}

TEST_F(LoadGameDataTest, TheLoadingScreenRepaintsDuringTheLoadAndItsMusicStops) {
  // Reads the file once by hand and then sets the flag, which puts the control in the state it has
  // when a loading screen is already up. The load below takes over from there and clears the flag.
  ASSERT_TRUE(control->GetGame()->Load(TString(u"game.xod"), TString(), false, 0, nullptr, nullptr, nullptr));
  control->SetFirstPhaseRead(true);
  Reset();
  control->m_gamePath = TFileName(tree.Wide("game.xod"));
  ASSERT_TRUE(control->LoadGameData(TString(u"game.xod"), TString(), TString(), true));
  EXPECT_FALSE(control->IsFirstPhaseRead());
  // A lower bound, since the number of repaints depends on how many progress steps the load
  // reports.
  EXPECT_GE(CountCalls("Present"), 2);  // the reader's signal and the progress steps
  EXPECT_EQ(control->GetLoadingSettings().screenSize.x, 640);
}

TEST_F(LoadGameDataTest, TheGamesCursorsAreRegisteredAndForgottenWhenTheGameFileSwitches) {
  // The fixture with its one cursor as the wait cursor too.
  std::string text = fixture;
  const std::string none = "<GameWaitCursor parentLink=\"F\" id=\"-1\" tableId=\"-1\"";
  const size_t at = text.find(none);
  // If the fixture's text changed, the replacement would miss and the game would load without a
  // wait cursor; this stops the test with a clear cause.
  ASSERT_NE(at, std::string::npos);
  text.replace(at, none.size(), "<GameWaitCursor parentLink=\"F\" id=\"0\" tableId=\"15\"");
  tree.WriteFile("game.xod", text);
  ASSERT_TRUE(Load(u""));
  TCursorControl* cursor = control->GetCursorControl();
  ASSERT_EQ(cursor->GetCursors().size(), 1u);
  const TCursorControl::TCursorEntry& entry = *cursor->GetCursors()[0];
  EXPECT_EQ(std::string(entry.cursor.GetName().c_str()), "Arrow");
  EXPECT_EQ(std::string(entry.activeAnimation.GetName().c_str()), "Arrow (active)");
  EXPECT_EQ(std::string(entry.inactiveAnimation.GetName().c_str()), "Arrow (inactive)");
  EXPECT_EQ(entry.activeAnimation.GetInt(AnimationNumberOfLoops), 0);
  EXPECT_TRUE(cursor->GetWaitCursor().Equals(entry.cursor));
  EXPECT_TRUE(cursor->GetCurrentCursor().IsNull()) << "none is current after the registration";
  // Gives the cursor control a current cursor, an animation and a position, so that there is
  // something for the switch of game to forget.
  cursor->SelectCursor(true, entry.cursor);
  ASSERT_NE(cursor->GetCurrentAnimation(), nullptr);
  cursor->SetPosition(30, 40);

  // Loads the same file again, so the new cursor has the old one's name. The count of one is what
  // tells replacing from adding.
  ASSERT_TRUE(control->SwitchGameFile(TFileName(u"game.xod"), false));
  EXPECT_EQ(cursor->GetCursors().size(), 1u) << "the old game's cursor was forgotten, the new one registered";
  EXPECT_TRUE(cursor->GetCurrentCursor().IsNull());
  EXPECT_EQ(cursor->GetCurrentAnimation(), nullptr);
  EXPECT_EQ(cursor->GetPosition(), TPoint(0, 0));
  // The wait cursor is set again from the new game and must not still refer to an object of the
  // old one.
  ASSERT_FALSE(cursor->GetWaitCursor().IsNull());
  EXPECT_EQ(std::string(cursor->GetWaitCursor().GetName().c_str()), "Arrow");
}

// ---- construction and tear-down ----------------------------------------------------

// The control's tear-down deletes the animations before the model manager:
// the last animation's release still finds its instance (ASan sees a use
// after free otherwise), and no model outlives the game.
TEST_F(CharactersTest, TheTearDownReleasesModelAnimationsBeforeTheModels) {
  const TString skin = u"/usr/share/assimp/models/glTF2/simple_skin/simple_skin.gltf";
  // Starts from a copy of the present hooks and changes only the two for models, so the other
  // effects keep working as they are set up.
  TRuntimeEffectsHooks hooks = RuntimeEffectsHooks();
  hooks.createModelInstance = CreateManagedModelInstance;
  hooks.releaseModelInstance = ReleaseManagedModelInstance;
  SetRuntimeEffectsHooks(hooks);
  TKesObjRef hero = AddCharacter(u"Hero", door);
  TKesObjRef coat = Make(table::Outfits, hero, CharacterOutfits, u"Coat");
  coat.SetPath(OutfitModel, skin, kSetSilent);
  TKesObjRef data = Make(table::Animations, coat, OutfitCharacterAnimations, u"Wave");
  TGAnimation* running = AddAnimation(data, kNoEntity, false, 100.0f, -1);
  ASSERT_NE(running, nullptr);
  ASSERT_TRUE(running->IsModelAnimation());
  // Copied while the animation is alive; the pointer is of no use once the control is gone, but
  // the name is still needed for the last check.
  const TString name = ManagedModelInstance(running->GetModel())->GetModelName();
  EXPECT_TRUE(TModelManager::Instance()->HasModel(name));
  // The test's own references go first, so that none of them holds on to an object of the game
  // when the control destroys it.
  coat.Release();
  hero.Release();
  data.Release();
  CloseLuaState();
  control.reset();
  // Only after the control is gone, because its tear-down still needs the release hook to give
  // back the model instance.
  SetRuntimeEffectsHooks(TRuntimeEffectsHooks());
  // A manager made afresh: the game's models went with the control.
  EXPECT_FALSE(TModelManager::Instance()->HasModel(name));
  // The check above brought a new manager into being, which has to be removed again.
  TModelManager::Destroy();
}

// Uses no fixture, so the control makes its own sound system and the test sees exactly what the
// constructor installs.
TEST(GameControlLife, TheSoundSystemIsMadeAndInstalledForTheRuntime) {
  std::unique_ptr<TGameControl> control = std::make_unique<TGameControl>();
  ASSERT_NE(control->GetSoundInterface(), nullptr);
  EXPECT_EQ(GetRuntimeSoundInterface(), control->GetSoundInterface());
  control.reset();
  // The runtime's pointer is cleared together with the control, so later sound calls find null and
  // not a destroyed object.
  EXPECT_EQ(GetRuntimeSoundInterface(), nullptr);
}

TEST_F(GameControlTest, TheGlobalPointerAndTheContainerHookLiveWithTheControl) {
  EXPECT_EQ(GetGameControl(), control.get());
  EXPECT_TRUE(static_cast<bool>(ComposedFileMissingHook));
  EXPECT_NE(control->GetSoundInterface(), nullptr);
  EXPECT_NE(control->GetFontManager(), nullptr);
  EXPECT_NE(control->GetGameController(), nullptr);
  EXPECT_NE(control->GetLoadingControl(), nullptr);
  EXPECT_NE(control->GetGame(), nullptr);
  // The Lua state is closed before the control is destroyed, as in the other tests that end the
  // control themselves.
  CloseLuaState();
  control.reset();
  EXPECT_EQ(GetGameControl(), nullptr);
  // The hook is process-wide and queues events for the control, so it must not stay set after the
  // control is gone.
  EXPECT_FALSE(static_cast<bool>(ComposedFileMissingHook));
}

}  // namespace
}  // namespace game_control_test
}  // namespace apptest
