// The value, condition, flow, sound, savegame and script commands, and the
// table of every built-in command id.
#include <algorithm>
#include <climits>
#include <string>

#include "foundation/log.h"
#include "foundation/text/text_convert.h"
#include "lua/bindings/object_binding.h"
#include "lua/host/lua_host.h"
#include "objectmodel/database.h"
#include "objectmodel/object_id.h"
#include "runtime/actions/action_commands.h"
#include "runtime/actions/game_services.h"
#include "runtime/runtime_sound.h"
#include "schema/game_ids.h"
#include "schema/schema_data.h"
#include "schema/texts.h"
#include "schema/typed_handles.h"

namespace id = schema::id;

namespace {

// ---- part fields ----------------------------------------------------------

TKesObjRef Link(const TActionPartRun& run) { return run.part.GetLink(id::ActionPartLink); }
TKesObjRef AltLink(const TActionPartRun& run) { return run.part.GetLink(id::ActionPartAltLink); }
int32_t Int(const TActionPartRun& run) { return run.part.GetInt(id::ActionPartInt); }
int32_t AltInt(const TActionPartRun& run) { return run.part.GetInt(id::ActionPartAltInt); }
int32_t AltInt2(const TActionPartRun& run) { return run.part.GetInt(id::ActionPartAltInt2); }
TString Path(const TActionPartRun& run) { return run.part.GetPath(id::ActionPartPath); }

TKesObjRef Active(const TActionPartRun& run) { return run.action.GetActiveObject(); }
// The flag lives in the active object, so it outlasts the call and tells a part that is entered
// again that it has already begun. One flag serves the whole action: a part that set it must clear
// it before the action goes on, or the next waiting part would take itself for started.
bool Started(const TActionPartRun& run) { return Active(run).GetBool(id::ActionActionPartStarted); }
void SetStarted(TActionPartRun& run, bool on) {
  Active(run).SetBool(id::ActionActionPartStarted, on, kSetNotifyIfChanged);
}
// One number per action, shared by the parts that remember something across calls, such as the
// value a wait began with or the id of a started sound.
int32_t SavedValue(const TActionPartRun& run) { return Active(run).GetInt(id::ActionSavedValue); }
void SetSavedValue(TActionPartRun& run, int32_t value) {
  Active(run).SetInt(id::ActionSavedValue, value, kSetNotifyIfChanged);
}

TKesObjRef GameObject(const TActionPartRun& run) {
  TKestralune* database = run.action.Action().GetOwner();
  return database ? database->GetGameObject() : TKesObjRef();
}

// AltLink's ValueInt when AltLink is set, else AltInt.
int32_t Operand(const TActionPartRun& run) {
  const TKesObjRef value = AltLink(run);
  return value.IsEmpty() ? AltInt(run) : value.GetInt(id::ValueInt);
}

int32_t DataId(const TKesObjRef& handle) { return handle.GetId().GetObjectId(); }
const char* NameOf(const TKesObjRef& handle) { return handle.GetName().c_str(); }

// The comparison codes 0..5; any other code holds.
bool Compare(int32_t v, int32_t o, int32_t code) {
  switch (code) {
    case 0: return v == o;
    case 1: return v != o;
    case 2: return v <= o;
    case 3: return v < o;
    case 4: return v >= o;
    case 5: return v > o;
    default: return true;
  }
}

// Saturates instead of wrapping: 2147483647 + 16, added in 64 bits, comes back as 2147483647.
int32_t Clamp32(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// ---- conditions -------------------------------------------------------------

void IfValue(TActionPartRun& run) {
  // With a value of 5, an operand of 3 and code 4, the test is 5 >= 3 and the branch is entered;
  // code 3 would skip it.
  ApplyCondition(run, Compare(Link(run).GetInt(id::ValueInt), Operand(run), Int(run)));
}

void IfCurrentCharacter(TActionPartRun& run) {
  ApplyCondition(run, Link(run).Equals(GetActionGameServices().GetCurrentCharacter()));
}

void IfCharacterOnScene(TActionPartRun& run) {
  TActionGameServices& game = GetActionGameServices();
  // Without a runtime character there is no scene to compare.
  const TKesObjRef character = game.GetRuntimeCharacter(Link(run));
  if (character.IsEmpty()) return ApplyCondition(run, false);
  const TKesObjRef wanted = AltLink(run).IsEmpty() ? game.GetShownScene() : AltLink(run);
  ApplyCondition(run, character.GetLink(id::CharacterScene).Equals(wanted));
}

void IfLanguage(TActionPartRun& run) { ApplyCondition(run, GetCurrentLanguage() == DataId(Link(run))); }

void IfCommand(TActionPartRun& run) {
  ApplyCondition(run, Link(run).Equals(GameObject(run).GetLink(id::GameActiveCommand)));
}

void IfObjectUnderCursor(TActionPartRun& run) {
  const TKesObjRef object = GetActionGameServices().GetInteractionObject();
  const bool empty = object.IsEmpty();
  // The index -1 stands for nothing under the cursor and makes cases 2 to 4 fail at the table
  // test, before the object's fields are read. Codes outside 0 to 4 hold.
  const int32_t table = empty ? -1 : object.GetId().GetTableIndex();
  bool holds = true;
  switch (Int(run)) {
    case 0: holds = !empty; break;
    case 1: holds = empty; break;
    case 2: holds = table == schema::table::Objects && !object.GetBool(id::ObjectIsItem); break;
    case 3: holds = table == schema::table::Objects && object.GetBool(id::ObjectIsItem); break;
    case 4: holds = table == schema::table::Characters; break;
    default: break;
  }
  ApplyCondition(run, holds);
}

void IfSavegameExists(TActionPartRun& run) {
  int32_t slot = 0;
  // Codes 0 to 2 map to the slots -1 to -3, of which -1 is the one LoadSaveGame uses; code 3 takes
  // the slot number from the part. Another code counts as true without asking the game.
  switch (Int(run)) {
    case 0: slot = -1; break;
    case 1: slot = -2; break;
    case 2: slot = -3; break;
    case 3: slot = AltInt(run); break;
    default: return ApplyCondition(run, true);
  }
  ApplyCondition(run, GetActionGameServices().SavegameExists(slot));
}

// Int 0 asks for a true condition, any other number for a false one.
void IfCondition(TActionPartRun& run) { ApplyCondition(run, TConditionRef(Link(run)).IsTrue() == (Int(run) == 0)); }

TKesObjRef CharacterOrCurrent(const TActionPartRun& run, const TKesObjRef& character) {
  return character.IsEmpty() ? GameObject(run).GetLink(id::GameCurrentCharacter) : character;
}

void IfCharacterDirection(TActionPartRun& run) {
  // Computed in 64 bits so that adding the tolerance cannot overflow. For a target of 90 and a
  // tolerance of 10, mode 0 accepts 80 to 100 and mode 1 accepts 90 to 100; another mode holds.
  const int64_t d = CharacterOrCurrent(run, Link(run)).GetInt(id::CharacterDirection);
  const int64_t t = Int(run);
  const int64_t tolerance = AltInt2(run);
  bool holds = true;
  if (AltInt(run) == 0) holds = t - tolerance <= d && d <= t + tolerance;
  if (AltInt(run) == 1) holds = t <= d && d <= t + tolerance;
  ApplyCondition(run, holds);
}

void IfCharacterHasItem(TActionPartRun& run) {
  const TKesObjRef character = GetActionGameServices().GetRuntimeCharacter(Link(run));
  if (character.IsEmpty()) return ApplyCondition(run, false);
  ApplyCondition(run, TCharacterRef(character).HasItem(AltLink(run)));
}

// currentAction for the scripts of a part; empty pushes the empty object.
void SetCurrentActionGlobal(const TKesObjRef& active) {
  lua_State* L = GetLuaState();
  if (!L) return;
  if (active.IsNull()) {
    PushLuaObject(L, nullptr);
  } else {
    PushObjectRef(L, active);
  }
  lua_setglobal(L, "currentAction");
}

std::string ScriptText(const TString& code) {
  // Lua needs real newlines in place of the line-break tags: a comment opened by two dashes would
  // otherwise swallow the rest of the script.
  TString text = code;
  text.Replace(TString(u"<br/>"), TString(u"\n"), true);
  return WideToUtf8(text);
}

void IfScript(TActionPartRun& run) {
  SetCurrentActionGlobal(Active(run));
  const std::string text = ScriptText(run.part.GetStr(id::ActionPartString));
  lua_State* L = GetLuaState();
  bool holds = true;
  bool isBoolean = false;
  if (L) {
    // The stack height is taken before the chunk runs, so that a chunk which leaves nothing is not
    // credited with a value that was there before. Restoring it afterwards drops however many
    // results came back.
    const int top = lua_gettop(L);
    RunLuaChunk(text.c_str(), FormatObjectId(run.part.GetId()).c_str());
    // The last result counts, and it must be a real boolean. A script that returns 0 or nil is
    // logged as an error and the branch is entered, as holds keeps its initial true.
    if (lua_gettop(L) > top && lua_isboolean(L, -1)) {
      isBoolean = true;
      holds = lua_toboolean(L, -1) != 0;
    }
    lua_settop(L, top);
  }
  if (!isBoolean) KES_LOG(kLogError, "Action part '%s' must return a boolean", text);
  SetCurrentActionGlobal(TKesObjRef());
  ApplyCondition(run, holds);
}

// ---- values and conditions ----------------------------------------------------

void SetValue(TActionPartRun& run) {
  TKesObjRef target = Link(run);
  if (target.IsEmpty()) {
    KES_LOG(kLogWarning,
            "Value '%s' in 'Set value' action part of action '%s' (data id: %d) cannot be set because it is empty",
            NameOf(target), NameOf(run.action.Action()), DataId(run.action.Action()));
    return;
  }
  // 32-bit wrap-around, computed unsigned.
  const uint32_t current = static_cast<uint32_t>(target.GetInt(id::ValueInt));
  const int32_t operand = Operand(run);
  const uint32_t o = static_cast<uint32_t>(operand);
  uint32_t result = current;
  // Sums, differences and products wrap: 2147483647 plus 1 gives -2147483648. Unsigned arithmetic
  // makes this well defined, which signed overflow is not. An unknown code returns without
  // writing.
  switch (Int(run)) {
    case 0: result = o; break;
    case 1: result = current + o; break;
    case 2: result = current - o; break;
    case 3: result = current * o; break;
    case 4:
      // Integer division by zero is undefined in C++, so it is caught first and the value stays as
      // it was. Other divisions truncate toward zero: -7 by 2 gives -3. The divisor -1 has its own
      // path because INT_MIN / -1 overflows.
      if (operand == 0) {
        KES_LOG(kLogWarning,
                "Value '%s' in 'Set value' action part of action '%s' (data id: %d) is not changed because it "
                "would be divided by 0",
                NameOf(target), NameOf(run.action.Action()), DataId(run.action.Action()));
        return;
      }
      // INT_MIN / -1 wraps to INT_MIN.
      result = operand == -1 ? 0u - current
                             : static_cast<uint32_t>(static_cast<int32_t>(current) / operand);
      break;
    default: return;
  }
  target.SetInt(id::ValueInt, static_cast<int32_t>(result), kSetNotifyIfChanged);
}

void SetRandomValue(TActionPartRun& run) { TValueRef(Link(run)).SetRandom(Int(run), AltInt(run)); }

void SetCondition(TActionPartRun& run) {
  TConditionRef condition(Link(run));
  // Int 0 sets true and 2 negates the stored ConditionValue; other numbers leave this initial
  // false, which is then written.
  bool value = false;
  if (Int(run) == 0) value = true;
  if (Int(run) == 2) value = !condition.GetBool(id::ConditionValue);
  condition.SetValue(value);
}

void TweenValue(TActionPartRun& run) {
  const TKesObjRef value = Link(run);
  if (value.IsEmpty()) return;
  const TKesObjRef to = AltLink(run);
  // The target is the float field of the linked value or, without one, the part's integer. The
  // tween starts from the present ValueFloat, and the action moves on without waiting for it.
  const double target = to.IsEmpty() ? static_cast<double>(Int(run)) : static_cast<double>(to.GetFloat(id::ValueFloat));
  GetActionGameServices().AddFieldTween(value, id::ValueFloat, value.GetFloat(id::ValueFloat), target, AltInt(run));
}

// ---- waiting ------------------------------------------------------------------

void Pause(TActionPartRun& run) {
  if (run.skip) return;
  TKesObjRef active = Active(run);
  // The first entry just arms the timer, so time that passed before the pause is not counted, and
  // even a pause of 0 waits for one call.
  if (!active.GetBool(id::ActionTimerStarted)) {
    active.SetBool(id::ActionTimerStarted, true, kSetNotifyIfChanged);
    run.action.SetPauseElapsed(0);
    run.wait = true;
    return;
  }
  const int32_t elapsed = Clamp32(static_cast<int64_t>(run.action.GetPauseElapsed()) + run.elapsedMs);
  run.action.SetPauseElapsed(elapsed);
  const TKesObjRef value = Link(run);
  // AltInt 1 converts seconds and 2 converts minutes to milliseconds, in 64 bits so that the
  // product cannot overflow. A duration of 2 with AltInt 1 becomes 2000: at exactly 2000 elapsed
  // the part still waits, at 2001 it goes on.
  int64_t duration = value.IsEmpty() ? Int(run) : value.GetInt(id::ValueInt);
  if (AltInt(run) == 1) duration *= 1000;
  if (AltInt(run) == 2) duration *= 60000;
  if (elapsed > Clamp32(duration)) {
    active.SetBool(id::ActionTimerStarted, false, kSetNotifyIfChanged);
    return;
  }
  run.wait = true;
}

void WaitForValue(TActionPartRun& run) {
  const int32_t v = Link(run).GetInt(id::ValueInt);
  const int32_t mode = Int(run);
  // Mode 0 waits for a change, so the value found at the first entry is kept for comparison.
  // Outside skip mode that entry compares the value with itself and so waits for at least one
  // call.
  if (!Started(run) && mode == 0) {
    SetSavedValue(run, v);
    SetStarted(run, true);
  }
  if (run.skip) return SetStarted(run, false);
  if (mode == 0) {
    if (v != SavedValue(run)) return SetStarted(run, false);
    run.wait = true;
  } else if (mode >= 1 && mode <= 6) {
    // Modes 1 to 6 are the comparison codes shifted by one: mode 5 becomes code 4 and waits until
    // the value is at least the operand.
    if (!Compare(v, Operand(run), mode - 1)) run.wait = true;
  }
}

void WaitForCondition(TActionPartRun& run) {
  const bool holds = TConditionRef(Link(run)).IsTrue();
  const int32_t mode = Int(run);
  // Same scheme as WaitForValue, with the truth value saved as 1 or 0. Mode 1 waits for true and
  // mode 2 for false.
  if (!Started(run) && mode == 0) {
    SetSavedValue(run, holds ? 1 : 0);
    SetStarted(run, true);
  }
  if (run.skip) return SetStarted(run, false);
  if (mode == 0) {
    if ((holds ? 1 : 0) != SavedValue(run)) return SetStarted(run, false);
    run.wait = true;
  } else if (mode == 1) {
    run.wait = !holds;
  } else if (mode == 2) {
    run.wait = holds;
  }
}

void WaitForSound(TActionPartRun& run) {
  if (run.skip) return;
  run.wait = IsRuntimeSoundPlaying(Path(run));
}

// ---- flow ---------------------------------------------------------------------

void StopCurrentAction(TActionPartRun& run) {
  // The wait flag is needed as well, because the loop does not look at the finished flag between
  // parts; without it the following parts would still run.
  run.action.SetFinished(true);
  run.wait = true;
  if (IsActionTraceOn())
    KES_LOG(kLogInfo, "Current action stopped: \"%s\" (active id: %d, data id: %d)", NameOf(Active(run)),
            DataId(Active(run)), DataId(run.action.Action()));
}

void QuitGame(TActionPartRun& run) {
  GetActionGameServices().RequestQuit();
  run.quit = true;
}

void JumpToPart(TActionPartRun& run) {
  // A nonzero Int gives an absolute target counted from 1: AltInt 3 means position 2. Otherwise
  // AltInt is a signed offset: -2 at index 4 also gives 2. An offset of 0 repeats this part until
  // the limit on parts per call ends the action.
  const int64_t target = Int(run) != 0 ? static_cast<int64_t>(AltInt(run)) - 1
                                       : static_cast<int64_t>(GetPartIndex(run.action)) + AltInt(run);
  run.indexSet = true;
  // Outside the list the position goes to the end, which finishes the action, and the stored index
  // becomes -1, which ExecuteActionParts reads as a start from the first part.
  if (target < 0 || target >= static_cast<int64_t>(run.parts.size())) {
    SetPartIndex(run.action, -1);
    run.position = run.parts.size();
    return;
  }
  run.position = static_cast<size_t>(target);
  SetPartIndex(run.action, static_cast<int32_t>(target));
  Active(run).SetBool(id::ActionContinueWaitForEndIfElse, false, kSetNotifyIfChanged);
}

void CallAction(TActionPartRun& run) {
  const TKesObjRef called = Link(run);
  if (Int(run) != 0) return StopAction(called, true);
  // In skip mode the called action runs now, whatever the game's setting says. Otherwise, with the
  // setting off, it is just added and starts at its turn in the list.
  const bool atOnce = run.skip || GameObject(run).GetBool(id::GameExecuteCalledActionImmediately);
  TGAction* action = AddAction(called);
  if (atOnce && action) RunActionAtOnce(action, run.elapsedMs, run.skip, run.context);
}

void BeginEndCutscene(TActionPartRun& run) {
  TKesObjRef game = GameObject(run);
  if (Int(run) == 0) {
    game.SetBool(id::GameHideCursor, true, kSetNotify);
    game.SetBool(id::GameHideInterfaces, true, kSetNotify);
    // ExecuteActionParts compares this link when the action finishes, to notice a cutscene that
    // was begun and not ended.
    game.SetLink(id::GameCutsceneAction, Active(run), true);
    return;
  }
  game.SetBool(id::GameHideCursor, false, kSetNotifyIfChanged);
  game.SetBool(id::GameHideInterfaces, false, kSetNotifyIfChanged);
  if (run.skip) {
    // Past this part; with parts left the action goes on at the next call.
    ++run.position;
    const int32_t index = static_cast<int32_t>(static_cast<uint32_t>(GetPartIndex(run.action)) + 1u);
    SetPartIndex(run.action, index);
    // Keeps the loop from advancing a second time. With 5 parts and this one at 2, the index
    // becomes 3 and wait leaves the rest to the next call; at 4 it becomes 5, the loop runs out
    // and the action finishes.
    run.indexSet = true;
    if (index >= 0 && static_cast<size_t>(index) < run.parts.size()) run.wait = true;
  }
  game.ClearLink(id::GameCutsceneAction, true);
}

// ---- savegames ------------------------------------------------------------------

// Raises the index by one around the save, so that the saved action resumes
// after this part.
void SaveWithRaisedIndex(TActionPartRun& run, int32_t slot) {
  const int32_t index = GetPartIndex(run.action);
  const int64_t raised = static_cast<int64_t>(index) + 1;
  SetPartIndex(run.action, Clamp32(raised));
  // For the last of 4 parts the raised index is 4, past the list, so the action is marked finished
  // before the save is made.
  if (raised >= static_cast<int64_t>(run.parts.size())) run.action.SetFinished(true);
  GetActionGameServices().SaveGame(slot);
  // Put back because the loop advances the index itself after this part; left raised, it would run
  // one ahead of the position.
  SetPartIndex(run.action, index);
}

void LoadSaveAutosave(TActionPartRun& run) {
  TActionGameServices& game = GetActionGameServices();
  if (game.IsTransitionRunning()) {
    KES_LOG(kLogWarning,
            "'Load/Save autosave' action part of action '%s' (data id: %d) was not executed because scene is "
            "currently faded.",
            NameOf(run.action.Action()), DataId(run.action.Action()));
    return;
  }
  const int32_t slot = AltInt(run);
  const bool inRange = slot >= 0 && slot <= 99;
  if (Int(run) == 0) {
    run.action.SetFinished(true);
    run.wait = true;
    if (inRange) game.LoadSavegame(slot);
    return;
  }
  if (!inRange) return;
  if (AltInt2(run) != 0) {
    SaveWithRaisedIndex(run, slot);
  } else {
    run.action.SetFinished(true);
    game.SaveGame(slot);
  }
  // The finished mark was meant for the save alone, so it is cleared and the action runs on. If
  // this was the last part, the loop marks it finished again.
  run.action.SetFinished(false);
}

void LoadSaveGame(TActionPartRun& run) {
  TActionGameServices& game = GetActionGameServices();
  if (game.IsTransitionRunning()) {
    KES_LOG(kLogWarning,
            "'Load/Save game' action part of action '%s' (data id: %d) was not executed because scene is currently "
            "faded.",
            NameOf(run.action.Action()), DataId(run.action.Action()));
    return;
  }
  if (Int(run) == 0) {
    run.action.SetFinished(true);
    run.wait = true;
    game.LoadSavegame(-1);
    return;
  }
  if (AltInt(run) != 0) {
    SaveWithRaisedIndex(run, -1);
  } else {
    run.action.SetFinished(true);
    game.SaveGame(-1);
  }
}

void DeleteSavegame(TActionPartRun& run) {
  // Int 0 selects slot -1, the one LoadSaveGame works with.
  GetActionGameServices().DeleteSavegame(Int(run) != 0 ? AltInt(run) : -1);
}

void ScrollSavegames(TActionPartRun& run) { GetActionGameServices().ScrollSavegames(Int(run) != 0); }

// ---- sound and video ---------------------------------------------------------------

void PlaySound(TActionPartRun& run) {
  if (run.skip) return;
  const bool waitForEnd = AltInt2(run) == 1;
  const TString path = Path(run);
  if (waitForEnd && Started(run)) {
    if (IsRuntimeSoundPlaying(path)) {
      run.wait = true;
      return;
    }
    SetStarted(run, false);
    return;
  }
  const int32_t soundId = PlayRuntimeSound(path, Link(run), Int(run), AltInt(run), false, 1, 0);
  // A result of -1 sets neither flag nor wait, so a sound that did not start cannot hold up the
  // action.
  if (soundId != -1 && waitForEnd) {
    SetSavedValue(run, soundId);
    SetStarted(run, true);
    run.wait = true;
  }
}

void PlaySoundLoop(TActionPartRun& run) {
  if (run.skip) return;
  PlayRuntimeSound(Path(run), Link(run), Int(run), AltInt(run), true, 1, 0);
}

void StopSound(TActionPartRun& run) { StopRuntimeSound(Path(run)); }

bool IsSceneMusic(const TString& path) {
  return path == GetActionGameServices().GetShownScene().GetPath(id::SceneBackgroundMusic);
}

void SetSoundVolumeBalance(TActionPartRun& run) {
  const TString path = Path(run);
  const bool music = IsSceneMusic(path);
  SetRuntimeSoundVolumeBalance(path, Int(run), AltInt(run), music);
}

void FadeSoundVolume(TActionPartRun& run) {
  const TString path = Path(run);
  const int32_t soundId = FindRuntimeSound(path);
  if (soundId == -1) return;
  const bool music = IsSceneMusic(path);
  // Skip mode goes to the final volume at once and keeps the sound's present balance, since a fade
  // would need time to get there.
  if (run.skip) {
    SetRuntimeSoundVolumeBalanceById(soundId, Int(run), GetRuntimeSoundBalanceById(soundId), music);
    return;
  }
  FadeRuntimeSoundVolume(soundId, AltInt(run), Int(run), true);
}

void SetSceneMusic(TActionPartRun& run) {
  TActionGameServices& game = GetActionGameServices();
  const TKesObjRef shown = game.GetShownScene();
  TKesObjRef scene = Link(run).IsEmpty() ? shown : Link(run);
  scene.SetInt(id::SceneMusicVolume, Int(run), kSetSilent);
  scene.SetInt(id::SceneMusicBalance, AltInt(run), kSetSilent);
  const TString path = Path(run);
  if (run.skip) {
    // In skip mode nothing is played here. A scene whose music path changes is noted once in the
    // context's list, however many parts change it.
    if (path != scene.GetPath(id::SceneBackgroundMusic)) {
      bool listed = false;
      for (const TKesObjRef& s : run.context.scenes) listed = listed || s.Equals(scene);
      if (!listed) run.context.scenes.PushBack(scene, false);
      scene.SetPath(id::SceneBackgroundMusic, path, kSetSilent);
    }
    return;
  }
  scene.SetPath(id::SceneBackgroundMusic, path, kSetSilent);
  // The music is played now just for the scene on show; for another scene the new path, volume and
  // balance are stored in its fields and nothing more happens.
  if (!scene.IsEmpty() && scene.Equals(shown)) {
    PlayRuntimeSound(scene.GetPath(id::SceneBackgroundMusic), TKesObjRef(), scene.GetInt(id::SceneMusicVolume),
                     scene.GetInt(id::SceneMusicBalance), false, 0, AltInt2(run));
  }
}

void SetVolume(TActionPartRun& run) {
  const int32_t kind = Int(run);
  const bool known = kind >= 0 && kind <= 4;
  // 64 bits keep the sum from overflowing before the clamp: a volume of 80 raised by 30 gives 110
  // and is set as 100.
  int64_t value = known ? GetRuntimeVolume(kind) : 0;
  switch (AltInt(run)) {
    case 0: value = AltInt2(run); break;
    case 1: value += AltInt2(run); break;
    case 2: value -= AltInt2(run); break;
    default: break;
  }
  if (!known) return;
  // Kind 0 is sound and kind 1 is music, the reverse of the first two parameters below; the kinds
  // not chosen are passed as -1.
  const int32_t v = static_cast<int32_t>(std::clamp<int64_t>(value, 0, 100));
  // SetVolumes takes music, sound, speech, movie, global.
  SetRuntimeVolumes(kind == 1 ? v : -1, kind == 0 ? v : -1, kind == 2 ? v : -1, kind == 3 ? v : -1,
                    kind == 4 ? v : -1);
}

void SetCharacterAudioBus(TActionPartRun& run) {
  const TKesObjRef bus = Link(run);
  if (bus.IsEmpty()) return;
  // An empty AltLink selects the game's current character.
  TKesObjRef character = CharacterOrCurrent(run, AltLink(run));
  character.SetLink(id::CharacterAudioBus, bus, true);
}

void ChangeAudioBus(TActionPartRun& run) {
  const TKesObjRef bus = Link(run);
  if (bus.IsEmpty()) return;
  if (Int(run) == 0) {
    StartRuntimeAudioBus(bus, AltInt(run), AltInt2(run));
  } else {
    StopRuntimeAudioBus(bus, AltInt(run), AltInt2(run));
  }
}

void PlayVideo(TActionPartRun& run) {
  if (run.skip) return;
  TActionGameServices& game = GetActionGameServices();
  // Outside skip mode the part lets the action go on in one case: its own video was started and
  // has ended. If another video is already playing, it holds until that one ends and then starts
  // its own.
  run.wait = true;
  if (Started(run)) {
    if (game.IsVideoPlaying()) return;
    SetStarted(run, false);
    run.wait = false;
    return;
  }
  if (game.IsVideoPlaying()) return;
  int32_t endMode = AltInt(run);
  // Mode 0 lets the next part decide: followed by command 10, 12, 46 or 54 it becomes 3, otherwise
  // 1. The bound check covers a video that is the last part.
  if (endMode == 0) {
    endMode = 1;
    if (run.position + 1 < run.parts.size()) {
      const int32_t next = run.parts[run.position + 1].GetInt(id::ActionPartCommand);
      if (next == 10 || next == 12 || next == 46 || next == 54) endMode = 3;
    }
  }
  game.PlayVideo(Path(run), Int(run) != 0, endMode);
  SetStarted(run, true);
}

// ---- scripts ---------------------------------------------------------------------

void RunScriptCode(TActionPartRun& run, const TString& code, const TObjectId& identity) {
  // The script finds its action in the global currentAction, which is emptied afterwards so that
  // it does not keep naming this action.
  SetCurrentActionGlobal(Active(run));
  const std::string text = ScriptText(code);
  RunLuaScript(text.c_str(), FormatObjectId(identity).c_str());
  SetCurrentActionGlobal(TKesObjRef());
}

void RunScript(TActionPartRun& run) {
  const TKesObjRef script = Link(run);
  if (script.IsEmpty()) return;
  RunScriptCode(run, script.GetStr(id::ScriptScript), script.GetId());
}

void RunScriptText(TActionPartRun& run) {
  RunScriptCode(run, run.part.GetStr(id::ActionPartString), run.part.GetId());
}

struct TCommandEntry {
  int32_t id;
  TActionCommandHandler handler;
};

constexpr TCommandEntry kFlowCommands[] = {
    {16, StopCurrentAction}, {24, PlaySound},         {30, Pause},
    {55, QuitGame},          {59, SetSceneMusic},     {66, PlayVideo},
    {69, IfValue},           {70, SetValue},          {72, PlaySoundLoop},
    {73, StopSound},         {77, SetSoundVolumeBalance}, {78, JumpToPart},
    {79, IfCurrentCharacter}, {83, SetRandomValue},   {84, IfCharacterOnScene},
    {92, IfLanguage},        {95, IfCommand},         {103, IfObjectUnderCursor},
    {121, DeleteSavegame},   {123, IfSavegameExists}, {125, WaitForSound},
    {137, RunScript},        {138, RunScriptText},    {139, SetCondition},
    {140, IfCondition},      {144, BeginEndCutscene}, {145, LoadSaveAutosave},
    {146, LoadSaveGame},     {147, SetVolume},        {148, CallAction},
    {151, ScrollSavegames},  {160, IfCharacterDirection}, {161, IfCharacterHasItem},
    {163, IfScript},         {164, WaitForValue},     {165, WaitForCondition},
    {166, FadeSoundVolume},  {167, TweenValue},       {168, SetCharacterAudioBus},
    {169, ChangeAudioBus},
};

}  // namespace

void RegisterBuiltinActionCommands(TActionCommandHandler* table, int32_t count) {
  RegisterSceneCommands(table, count);
  RegisterTextCommands(table, count);
  // Entered last, so an id that an earlier registration also filled ends up with the handler from
  // this table. Ids at or beyond count are dropped to keep the write inside the table.
  for (const TCommandEntry& entry : kFlowCommands) {
    if (entry.id < count) table[entry.id] = entry.handler;
  }
}
