// TGameControl::OpenGameFile and SwitchGameFile: the game file becomes the
// running game database; a switch replaces it by another file beside it.
#include "app/game/engine_hooks.h"
#include "app/game/game_control.h"
#include "app/game/game_file.h"
#include "app/screen/cursor_control.h"
#include "audio/sound/sound_interface.h"
#include "foundation/io/file_handle.h"
#include "foundation/io/paths.h"
#include "foundation/io/standard_paths.h"
#include "foundation/log.h"
#include "objectmodel/script_hooks.h"
#include "runtime/actions/running_actions.h"
#include "schema/game_database.h"
#include "schema/game_ids.h"
#include "tavro/compiler/runtime_hooks.h"

using namespace schema::id;

bool TGameControl::OpenGameFile(TString& path, TString& password, bool readLoadingScreen) {
  if (game_ == nullptr) return false;
  TOpenedGameFile opened;
  const bool ok = OpenGameFileInto(*game_, path, GetNetworkFiles(), TStandardPaths().GetDataDir(false), opened);
  m_gamePath = TFileName(opened.gamePath);
  password = opened.password;
  if (!ok) return false;
  path = opened.projectPath;
  SetFirstPhaseRead(true);
  if (readLoadingScreen && !GetGameObject().IsEmpty()) {
    TLoadingSettings settings;
    if (ReadLoadingSettings(*game_, settings)) SetLoadingSettings(settings);
  }
  return true;
}

bool TGameControl::RequestGameSwitch(const TFileName& name) {
  TString path;
  if (!GameFileBeside(m_gamePath, name, path) || !FileExists(path)) {
    KES_LOG(kLogError, u"game file does not exists %s", ShownPath(path.empty() ? TString(name) : path));
    return false;
  }
  if (!CheckGameFileReadable(path)) {
    KES_LOG(kLogError, u"game file cannot be opened %s", ShownPath(path));
    return false;
  }
  pendingGameSwitch_ = name;
  gameSwitchPending_ = true;
  return true;
}

void TGameControl::RunPendingGameSwitch() {
  if (!gameSwitchPending_) return;
  gameSwitchPending_ = false;
  const TFileName name = pendingGameSwitch_;
  pendingGameSwitch_.clear();
  SwitchGameFile(name, true);
}

bool TGameControl::SwitchGameFile(const TFileName& name, bool start) {
  // The name comes from a savegame: only a plain file beside the running
  // game, and only one that would open, replaces it.
  TString path;
  if (!GameFileBeside(m_gamePath, name, path) || !FileExists(path)) {
    KES_LOG(kLogError, u"game file does not exists %s", ShownPath(path.empty() ? TString(name) : path));
    return false;
  }
  if (!CheckGameFileReadable(path)) {
    KES_LOG(kLogError, u"game file cannot be opened %s", ShownPath(path));
    return false;
  }
  const TString language = GetGameObject().GetLink(GameStandardLanguage).GetName().ToWide();
  if (TCursorControl* cursor = GetCursorControl()) cursor->Reset();
  cursorBeforeDialog_.Release();
  dialogCursor_.Release();
  // Lua's cached link tables name objects of the old database.
  DropCachedLinkTables(TObjectId(), -1);
  // The old game's behaviours end with it (each held one reference); the new
  // game's data starts its own.
  std::vector<TavroWord> behaviours;
  behaviours.swap(scriptListeners_);
  for (TavroWord behaviour : behaviours) StructDeref(behaviour);
  TString projectPath = path;
  TString password;
  if (!OpenGameFile(projectPath, password, false)) return false;
  if (!LoadGameData(projectPath, password, language, false)) return false;
  if (auto* listening = dynamic_cast<THGameControl*>(this)) listening->Attach();
  if (start) {
    if (soundInterface_) soundInterface_->StopAll();
    TKesObjRef scene = GetGameObject().GetLink(GameCurrentScene);
    if (!scene.IsEmpty()) ChangeScene(scene, 0, 0);
    TKesObjRef action = GetGameObject().GetLink(GameStartAction);
    if (!action.IsEmpty()) AddAction(action);
  }
  return true;
}
