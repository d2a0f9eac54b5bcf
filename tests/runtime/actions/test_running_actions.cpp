// The running-action list: adding, the index, stopping, menus, removal,
// saving and loading, the console listing, skipping a cutscene.
#include "runtime/actions/action_fixture.h"
#include "support/log_capture.h"

namespace actiontest {
namespace {

using RunningActions = ActionTest;

// An empty reference gives a null pointer and a trace line. A second AddAction for an action still
// running gives back the same pointer and leaves the list at one entry, so a caller can't tell
// from the result alone whether a new run began.
TEST_F(RunningActions, AddActionRefusesEmptyAndReturnsTheRunningOneTwice) {
  SetConsoleTraceFlags(kTraceActions);
  TLogCapture log;
  EXPECT_EQ(AddAction(TKesObjRef()), nullptr);
  EXPECT_TRUE(log.Has("Action not added because it is empty: \"\" (data id: -1)"));

  TKesObjRef action = MakeAction(u"Open door", {{.command = 30, .i = 1000}});
  TGAction* first = AddAction(action);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->GetActiveObject().GetName(), TCompactString("Open door"));
  // The active object is separate from the action: it takes the action's name and links back to it
  // through ActionSavedObject. That is why the trace line carries two ids, the active id of the
  // run and the data id of the action.
  EXPECT_EQ(first->GetActiveObject().GetLink(id::ActionSavedObject).Get(), action.Get());
  // The index stays below zero until a pass has run the action. The Frame(10) further down moves
  // it to 0, the position of the pause.
  EXPECT_LT(Index(first), 0);
  const std::string added = "Action added: \"Open door\" (active id: " +
                            std::to_string(first->GetActiveObject().GetId().GetObjectId()) +
                            ", data id: " + std::to_string(action.GetId().GetObjectId()) + ")";
  EXPECT_TRUE(log.Has(added)) << log.Joined();

  Frame(10);  // the pause starts and waits
  EXPECT_EQ(Index(first), 0);
  EXPECT_EQ(AddAction(action), first);
  EXPECT_EQ(Index(first), 0);  // keeps its progress
  EXPECT_EQ(GetRunningActions().size(), 1u);
  EXPECT_TRUE(log.Has("Action not added because it is already running: \"Open door\""));
}

// Takes the paths that trace elsewhere in these tests (empty add, add, repeated add, stop,
// repeated stop) without setting any trace flag, so it relies on the flags being off when it
// starts.
TEST_F(RunningActions, TraceOffLogsNothing) {
  TLogCapture log;
  TKesObjRef action = MakeAction(u"Quiet", {});
  AddAction(TKesObjRef());
  AddAction(action);
  AddAction(action);
  StopAction(action, true);
  StopAction(action, true);
  EXPECT_FALSE(log.Has("Action")) << log.Joined();
}

// Stopping and restarting an action in one frame restarts it: the finished
// run waiting for removal does not count, and the index names the new one.
TEST_F(RunningActions, AStoppedActionStartsAnewInTheSameFrame) {
  TKesObjRef action = MakeAction(u"Loop", {{.command = 30, .i = 1000}});
  TGAction* first = AddAction(action);
  Frame(10);
  // Stopping only marks the run as finished and suspended. The TGAction stays in the list until
  // RemoveFinishedActions, so the pointer may still be read in the next lines.
  StopAction(action, true);
  EXPECT_TRUE(first->IsFinished());
  EXPECT_TRUE(first->IsSuspended());
  TGAction* second = AddAction(action);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first);
  EXPECT_EQ(FindRunningAction(action), second);
  // Both runs share one action, so removing the finished one must not take away the index entry
  // that now names the second. Otherwise FindRunningAction would miss a live run and the last
  // AddAction would start a third.
  RemoveFinishedActions();
  ASSERT_EQ(GetRunningActions().size(), 1u);
  EXPECT_EQ(GetRunningActions()[0], second);
  EXPECT_EQ(FindRunningAction(action), second);
  EXPECT_EQ(AddAction(action), second);
}

TEST_F(RunningActions, ActionsAddedDuringThePassRunInIt) {
  // Static because the handler lambda captures nothing and could not reach a local. It outlives
  // the test, so it is released by hand at the end.
  static TKesObjRef later;
  later = MakeAction(u"Later", {{.command = kMark, .i = 2}});
  // The call returns the handler that was installed before, which is put back at the end so that
  // other tests using kMark get their usual one.
  auto previous = SetActionCommandHandler(kMark, [](TActionPartRun& run) {
    MarkHandler(run);
    // Only the part with value 1 adds the second action. The part of Later carries 2, so it leaves
    // a mark without adding anything.
    if (run.part.GetInt(id::ActionPartInt) == 1) AddAction(later);
  });
  Marks().clear();
  AddAction(MakeAction(u"First", {{.command = kMark, .i = 1}}));
  // A single pass has to yield both marks: the list grows while it is being walked, and the pass
  // must reach the entry appended behind the current one.
  RunActions(0, false);
  EXPECT_EQ(Marks(), (std::vector<int32_t>{1, 2}));
  RemoveFinishedActions();
  EXPECT_TRUE(GetRunningActions().empty());
  SetActionCommandHandler(kMark, previous);
  later.Release();
}

TEST_F(RunningActions, StopActionStopsTheFirstMatchOnly) {
  SetConsoleTraceFlags(kTraceActions);
  TLogCapture log;
  TKesObjRef action = MakeAction(u"Twice", {{.command = 30, .i = 1000}});
  TGAction* a = AddAction(action);
  // Leaves the first run finished but still listed, so the next AddAction creates a second entry
  // for the same action instead of returning this one.
  StopAction(action, true);
  TGAction* b = AddAction(action);  // a second run of the same action
  TGAction* c = AddAction(MakeAction(u"Other", {{.command = 30, .i = 1000}}));
  ASSERT_NE(a, b);
  // The search has to pass over the finished first run and reach b. If it settled on the first
  // entry with this action, b would go on running.
  StopAction(action, true);
  EXPECT_TRUE(b->IsFinished());
  EXPECT_FALSE(c->IsFinished());
  // By the active object.
  StopAction(c->GetActiveObject(), false);
  EXPECT_TRUE(c->IsFinished());
  // Both runs of the action are finished by now, so nothing matches and the refusal is traced. The
  // count below is therefore 3, for a, b and c, although StopAction is called four times.
  StopAction(action, true);
  EXPECT_TRUE(log.Has("Action was not stopped because it is not running: \"Twice\""));
  EXPECT_EQ(log.Count("Action stopped: "), 3);
}

// A finished action that is still executing (it stopped itself) is removed
// only by a later removal.
TEST_F(RunningActions, AnExecutingActionIsNotRemoved) {
  auto previous = SetActionCommandHandler(kMark, [](TActionPartRun& run) {
    run.action.SetFinished(true);
    // Called from inside the action's own part. The run is still in use by the code that called
    // the handler, so deleting it here would leave that code with a dangling object; the entry has
    // to stay although it is finished.
    RemoveFinishedActions();
    EXPECT_EQ(GetRunningActions().size(), 1u);
  });
  AddAction(MakeAction(u"Self", {{.command = kMark}}));
  RunActions(0, false);
  EXPECT_EQ(GetRunningActions().size(), 1u);
  RemoveFinishedActions();
  EXPECT_TRUE(GetRunningActions().empty());
  SetActionCommandHandler(kMark, previous);
}

// A load asked for by a part deletes the other actions at once and the
// executing one later; nothing is deleted twice (ASan).
TEST_F(RunningActions, DeleteAllActionsDuringAPassKeepsTheExecutingAction) {
  // This run is deleted in the middle of the pass below, so the pointer must not be used after
  // RunActions.
  TGAction* waiting = AddAction(MakeAction(u"Waiting", {{.command = 30, .i = 1000}}));
  (void)waiting;
  // The load command of the Loader part ends up in this hook, so DeleteAllActions runs while that
  // part is still executing.
  game.onLoad = [] { DeleteAllActions(); };
  TGAction* loader = AddAction(MakeAction(u"Loader", {{.command = 145, .i = 0, .alt = 3}, {.command = kMark}}));
  // Taken before the run is deleted. The reference turns empty when its object is deleted, which
  // lets the test check later that the active object went away together with its run.
  TKesObjRef loaderActive = loader->GetActiveObject();
  RunActions(0, false);
  EXPECT_TRUE(game.Called("LoadSavegame 3"));
  ASSERT_EQ(GetRunningActions().size(), 1u);
  EXPECT_EQ(GetRunningActions()[0], loader);
  EXPECT_TRUE(loader->IsFinished());
  EXPECT_FALSE(loader->IsExecuting());
  RemoveFinishedActions();
  EXPECT_TRUE(GetRunningActions().empty());
  EXPECT_TRUE(loaderActive.IsEmpty());  // deleted with its action
  // Outside a pass everything goes at once.
  AddAction(MakeAction(u"Again", {{.command = 30, .i = 1000}}));
  DeleteAllActions();
  EXPECT_TRUE(GetRunningActions().empty());
}

// The three runs cover the three cases: an ordinary one is suspended, one that changed the scene
// itself goes on, and a finished one is left as it is.
TEST_F(RunningActions, MenusSuspendAndContinue) {
  SetConsoleTraceFlags(kTraceActions);
  TLogCapture log;
  TGAction* plain = AddAction(MakeAction(u"Plain", {{.command = 30, .i = 1000}}));
  TGAction* changer = AddAction(MakeAction(u"Changer", {{.command = 30, .i = 1000}}));
  TGAction* done = AddAction(MakeAction(u"Done", {{.command = 30, .i = 1000}}));
  changer->SetChangedScene(true);
  done->SetFinished(true);
  SuspendActionsForMenu();
  EXPECT_TRUE(plain->IsSuspended());
  EXPECT_FALSE(changer->IsSuspended());
  EXPECT_FALSE(done->IsSuspended());
  EXPECT_TRUE(log.Has("The following actions are stopped because changing from scene to a menu:"));
  EXPECT_TRUE(log.Has("\"Plain\" (active id: "));
  EXPECT_TRUE(log.Has("---end of stopped actions---"));
  // A suspended action runs no part.
  RunActions(5000, false);
  // 5000 is well past the 1000 of the pause, yet the index is still negative: a suspended run does
  // not even start its first part.
  EXPECT_LT(Index(plain), 0);
  ContinueActionsAfterMenu();
  EXPECT_FALSE(plain->IsSuspended());
  EXPECT_TRUE(log.Has("The following actions are continued because changing from menu to a scene:"));
  EXPECT_TRUE(log.Has("---end of continued actions---"));
  // A finished one is not continued.
  done->SetSuspended(true);
  done->Continue();
  EXPECT_TRUE(done->IsSuspended());
}

TEST_F(RunningActions, DescribeRunningActionsListsTheCurrentPart) {
  std::vector<TString> lines;
  DescribeRunningActions(lines);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(WideToUtf8(lines[0]), "No actions running");

  TKesObjRef action = MakeAction(u"Walk", {{.command = kMark}, {.command = 30, .i = 1000}});
  TKesObjRefList parts;
  action.GetLinksSorted(id::ActionActionParts, parts);
  TKesObjRef named = parts[1];
  named.SetName(TString(u"Wait a second"));
  TGAction* a = AddAction(action);
  lines.clear();
  DescribeRunningActions(lines);  // not started yet: no current part
  // One header, then an action line, a part line and a blank line for the single run.
  ASSERT_EQ(lines.size(), 4u);
  const std::string ids = "(active id: " + std::to_string(a->GetActiveObject().GetId().GetObjectId()) +
                          ", data id: " + std::to_string(action.GetId().GetObjectId()) + ")";
  EXPECT_EQ(WideToUtf8(lines[0]), "Running Actions:");
  EXPECT_EQ(WideToUtf8(lines[1]), "Action \"Walk\" " + ids);
  EXPECT_EQ(WideToUtf8(lines[2]), "Current action part: \"\" (id: -1, nr: 0/2)");
  EXPECT_EQ(WideToUtf8(lines[3]), "");
  // The mark part finishes at once and the pause becomes current within the same frame. Its index
  // is 1, but the listing counts from one, hence "nr: 2/2"; the 0 in the earlier "0/2" stands for
  // a run that has not started.
  Frame(0);
  lines.clear();
  DescribeRunningActions(lines);
  EXPECT_EQ(WideToUtf8(lines[2]), "Current action part: \"Wait a second\" (id: " +
                                      std::to_string(parts[1].GetId().GetObjectId()) + ", nr: 2/2)");
}

TEST_F(RunningActions, FindsByActiveIdAndName) {
  TGAction* a = AddAction(MakeAction(u"Finder", {{.command = 30, .i = 1000}}));
  const TKesObjRef active = a->GetActiveObject();
  // The lookups by id and by name return the active object, not the TGAction. An unknown id gives
  // a null reference, and names are compared with regard to case.
  EXPECT_TRUE(FindRunningActionByActiveId(active.GetId().GetObjectId()).Equals(active));
  EXPECT_TRUE(FindRunningActionByActiveId(9999).IsNull());
  EXPECT_TRUE(FindRunningActionByName(TString(u"Finder")).Equals(active));
  EXPECT_TRUE(FindRunningActionByName(TString(u"finder")).IsNull());
  TKesObjRefList refs;
  // The list already holds the active object of the only run, so the size of 1 below shows that
  // collecting does not add a reference twice.
  refs.PushBack(active, true);
  CollectRunningActionRefs(refs);
  ASSERT_EQ(refs.size(), 1u);
  EXPECT_TRUE(refs[0].Equals(active));
  EXPECT_TRUE(a->IsActiveObject(active));
  TGAction* b = AddAction(MakeAction(u"Other", {{.command = 30, .i = 1000}}));
  EXPECT_TRUE(a->IsSameRun(*a));
  EXPECT_FALSE(a->IsSameRun(*b));
  EXPECT_FALSE(a->IsActiveObject(b->GetActiveObject()));
}

TEST_F(RunningActions, SaveMarksFinishedActionsTemporaryAndKeepsThePauseTime) {
  TGAction* paused = AddAction(MakeAction(u"Pausing", {{.command = 30, .i = 1000}}));
  TGAction* finished = AddAction(MakeAction(u"Finished", {{.command = 30, .i = 1000}}));
  // Starts the pauses with no time passed, so the 300 of the next frame is the whole elapsed time.
  Frame(0);
  Frame(300);
  EXPECT_EQ(paused->GetPauseElapsed(), 300);
  finished->SetFinished(true);
  SuspendActionsForMenu();
  // The elapsed time lives in the run, so it has to be written into the active object before
  // saving; LoadRunningActions reads it back from there. The active object of a finished run is
  // flagged temporary in the same step.
  PrepareActionsForSave();
  EXPECT_EQ(paused->GetActiveObject().GetInt(id::ActionPauseTime), 300);
  EXPECT_FALSE(paused->GetActiveObject().IsTemporary());
  EXPECT_TRUE(finished->GetActiveObject().IsTemporary());
}

// Restoring: the old runs finish, every active object with its action comes
// back at its stored place; one without its action is skipped with a warning.
TEST_F(RunningActions, LoadRunningActionsRebuildsFromTheTable) {
  SetConsoleTraceFlags(kTraceActions);
  TKesObjRef action = MakeAction(u"Saved", {{.command = 30, .i = 1000}, {.command = kMark}});
  TGAction* old = AddAction(action);
  Frame(0);
  Frame(400);
  SuspendActionsForMenu();
  PrepareActionsForSave();
  // An active object created with an empty action reference, so the load finds nothing to link it
  // to.
  TKesObjRef orphan = db.CreateActiveObject(tb::ActiveActions, TKesObjRef());
  orphan.SetName(TString(u"Orphan"));
  TLogCapture log;
  LoadRunningActions(db);
  EXPECT_TRUE(old->IsFinished());
  EXPECT_TRUE(log.Has("Failed to load action: \"Orphan\" (active id: " +
                      std::to_string(orphan.GetId().GetObjectId()) + "). Could not find original action."))
      << log.Joined();
  // The old run is finished but still listed at position 0, and the restored one follows it. The
  // orphan adds no entry.
  ASSERT_EQ(GetRunningActions().size(), 2u);
  TGAction* restored = GetRunningActions()[1];
  EXPECT_TRUE(log.Has("Action loaded: \"Saved\""));
  // The run was suspended when it was saved, but a restored run starts out active.
  EXPECT_FALSE(restored->IsSuspended());
  EXPECT_EQ(restored->GetPauseElapsed(), 400);
  EXPECT_EQ(FindRunningAction(action), restored);
  // The old run's removal must not take the restored run's active object.
  old->SetActiveObject(TKesObjRef());
  RemoveFinishedActions();
  ASSERT_EQ(GetRunningActions().size(), 1u);
  RunActions(700, false);  // 400 + 700 > 1000
  // The pause at index 0 ends and the mark at index 1 runs in the same pass. The index then equals
  // the number of parts, 2, which finishes the run.
  EXPECT_EQ(Index(restored), 2);
  EXPECT_TRUE(restored->IsFinished());
}

TEST_F(RunningActions, SkipCutsceneWithoutCutsceneOnlyClearsTheField) {
  // This action is never added, so the cutscene field points at something that is not running.
  // Skipping must then clear the field and leave the game alone.
  TKesObjRef someone = MakeAction(u"Someone", {});
  GameObject().SetLink(id::GameCutsceneAction, someone, false);
  SkipCutscene(db);
  EXPECT_TRUE(GameObject().GetLink(id::GameCutsceneAction).IsEmpty());
  EXPECT_FALSE(game.Called("ResetInteraction"));
}

TEST_F(RunningActions, SkipCutsceneRunsTheRestAndRestoresTheView) {
  TKesObjRef scene = Make(tb::Scenes, u"Hall");
  TKesObjRef hero = Make(tb::Characters, u"Hero");
  game.shownScene = scene;
  game.currentCharacter = hero;
  GameObject().SetPoint(id::GameScrollToPoint, TPoint(40, 50), kSetSilent);
  // Command 144 begins the cutscene with 0 and ends it with 1. The long pause holds the run inside
  // the cutscene, the music part lies in the stretch to be skipped, and the last pause lies behind
  // the end.
  TKesObjRef action = MakeAction(u"Cutscene", {{.command = 144, .i = 0},
                                               {.command = 30, .i = 100000},
                                               {.command = 59, .path = u"music.ogg"},
                                               {.command = 144, .i = 1},
                                               {.command = 30, .i = 1000}});
  TGAction* a = AddAction(action);
  // Runs the begin part, which links the active object as the cutscene and hides the cursor, then
  // waits in the long pause at index 1.
  Frame(0);
  EXPECT_TRUE(GameObject().GetLink(id::GameCutsceneAction).Equals(a->GetActiveObject()));
  EXPECT_TRUE(GameObject().GetBool(id::GameHideCursor));
  SkipCutscene(db);
  EXPECT_EQ(Index(a), 4);  // past the end part, the next call goes on from there
  EXPECT_FALSE(GameObject().GetBool(id::GameHideCursor));
  EXPECT_TRUE(GameObject().GetLink(id::GameCutsceneAction).IsEmpty());
  // The skipped music part still stores its path in the shown scene, although no sound call is
  // made.
  EXPECT_EQ(WideToUtf8(scene.GetPath(id::SceneBackgroundMusic)), "music.ogg");
  // The whole list is compared, so an extra, missing or reordered call fails. The scroll target is
  // the point stored before the cutscene, and the character and scene are those the fixture game
  // was showing.
  EXPECT_EQ(game.calls, (std::vector<std::string>{"JumpCharactersToDestination", "ScrollToPoint 40,50",
                                                  "ResetInteraction", "SetCurrentCharacter Hero 0 Hall",
                                                  "SetRestoreScroll -1,-1"}));
  EXPECT_TRUE(sound.calls.empty());  // skip mode starts no music itself
}

TEST(ClickCodes, MapToInteractionButtons) {
  // The position in the table is the click code, so codes 3 and 4 both give 1. A code outside the
  // table, such as -1, gives 0.
  const int32_t expected[] = {0, 0, 3, 1, 1, 4, 0, 0, 2, 2, 7, 7, 8, 9, 0, 0};
  for (int32_t code = 0; code < 16; ++code) EXPECT_EQ(ClickCodeToInteractionButton(code), expected[code]) << code;
  EXPECT_EQ(ClickCodeToInteractionButton(-1), 0);
}

}  // namespace
}  // namespace actiontest
