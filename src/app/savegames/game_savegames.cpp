// Saving the running game into a savegame or bookmark and restoring it: the
// runtime's state is copied into database fields, the database is written in
// its savegame form, and a load rebuilds the runtime from the loaded fields.
#include <memory>
#include <string>
#include <vector>

#include "app/game/engine_hooks.h"
#include "app/game/game_control.h"
#include "app/game/game_file.h"
#include "app/savegames/handler_registrations.h"
#include "app/savegames/savegame.h"
#include "app/screen/cursor_control.h"
#include "app/shell/desktop.h"
#include "foundation/container/composed_file.h"
#include "foundation/container/container_passwords.h"
#include "foundation/container/game_files.h"
#include "foundation/io/paths.h"
#include "foundation/log.h"
#include "foundation/platform/thread_activity.h"
#include "foundation/text/text_convert.h"
#include "lua/bindings/lua_variables.h"
#include "objectmodel/binary_project.h"
#include "objectmodel/database.h"
#include "objectmodel/project_reader.h"
#include "objectmodel/table.h"
#include "objectmodel/xml_writer.h"
#include "runtime/actions/running_actions.h"
#include "runtime/animations/running_animations.h"
#include "runtime/characters/character.h"
#include "runtime/texts/text_presentation.h"
#include "scene/entities/entity_components.h"
#include "scene/interfaces/interface.h"
#include "scene/scenes/scene.h"
#include "schema/game_database.h"
#include "schema/game_ids.h"
#include "schema/game_upgrade.h"
#include "schema/schema_data.h"

using namespace schema::id;
namespace table = schema::table;

namespace {

// Entry 0 of a savegame container: the saved database.
const char16_t kSavegameDataEntry[] = u"ktp_savedata.xml#g#-01#00000#";

// Commands whose part runs its text as Lua.
bool RunsScriptText(int32_t command) { return command == 138 || command == 163; }

// The text after the last backslash or slash.
TString FileNamePart(const TString& path) {
  const size_t cut = path.find_last_of(u"\\/");
  return cut == TString::npos ? path : TString(path.substr(cut + 1));
}

// A code field's value in the running game, put back after a load: code
// comes only from the game file, never from a savegame.
struct TKeptCode {
  TKesObjRef object;
  int32_t field;
  TString text;
  int32_t number;
  bool isText;
};

void KeepCode(TKestraluneGame& game, std::vector<TKeptCode>& kept) {
  TKesObjRefList objects;
  game.GetTableObjects(table::Scripts, objects, false);
  for (const TKesObjRef& o : objects) kept.push_back({o, ScriptScript, o.GetStr(ScriptScript), 0, true});
  game.GetTableObjects(table::BlockContainers, objects, false);
  for (const TKesObjRef& o : objects) {
    kept.push_back({o, BlockContainerCode, o.GetStr(BlockContainerCode), 0, true});
    kept.push_back({o, BlockContainerSource, o.GetStr(BlockContainerSource), 0, true});
  }
  // A part that runs script text keeps its text; every part keeps its
  // command, so that no other part becomes one that runs its text.
  game.GetTableObjects(table::ActionParts, objects, false);
  for (const TKesObjRef& o : objects) {
    const int32_t command = o.GetInt(ActionPartCommand);
    kept.push_back({o, ActionPartCommand, TString(), command, false});
    if (RunsScriptText(command)) kept.push_back({o, ActionPartString, o.GetStr(ActionPartString), 0, true});
  }
}

// The fields KeepCode keeps; a savegame that carries none of them cannot
// change the game's code.
bool CarriesCode(const TLoadGate::TCarries& carries) {
  return carries(table::Scripts, ScriptScript) || carries(table::BlockContainers, BlockContainerCode) ||
         carries(table::BlockContainers, BlockContainerSource) || carries(table::ActionParts, ActionPartCommand) ||
         carries(table::ActionParts, ActionPartString);
}

// True when the savegame held other code.
bool PutCodeBack(const std::vector<TKeptCode>& kept) {
  bool differed = false;
  for (const TKeptCode& k : kept) {
    TKesObjRef object = k.object;
    if (k.isText) {
      if (object.GetStr(k.field) == k.text) continue;
      object.SetStr(k.field, k.text, kSetSilent);
    } else {
      if (object.GetInt(k.field) == k.number) continue;
      object.SetInt(k.field, k.number, kSetSilent);
    }
    differed = true;
  }
  return differed;
}

}  // namespace

// ---- saving --------------------------------------------------------------------------

void TGameControl::SaveGame(int32_t number) {
  if (game_ == nullptr) return;
  std::unique_ptr<TMSavegame> bookmark;
  TMSavegame* slot = nullptr;
  if (number == -1) {
    TGScene* scene = GetScene();
    slot = scene ? dynamic_cast<TMSavegame*>(scene->GetSelectedSavegame(true)) : nullptr;
    // A Save button pressed before a place was clicked: the author learns
    // why nothing happened.
    if (slot == nullptr) {
      KES_LOG(kLogWarning, "Nothing was saved: no savegame place is chosen in the scene");
      return;
    }
  } else {
    bookmark = std::make_unique<TMSavegame>(true, number, 0, 0, game_);
    slot = bookmark.get();
  }
  {
    // Named by the quit's backstop should the save hold the frame's thread.
    const TThreadActivity saving("the saving of the game to", PosixPath(slot->GetFileName()));
    StoreRuntimeState();
    TXMLStringWriter writer;
    // Whether a failed save leaves an earlier savegame in the place.
    const bool earlier = FileExists(slot->GetFileName());
    const bool serialised = game_->WriteSavegame(writer);
    if (!serialised) KES_LOG(kLogError, "SaveGame: the game state could not be serialised");
    if (!serialised) {
      TellSaveFailed(slot->GetFileName(), "the game's state could not be written out", earlier);
    } else if (!slot->Write(writer)) {
      TellSaveFailed(slot->GetFileName(), slot->GetWriteError(), earlier && FileExists(slot->GetFileName()));
    } else if (!slot->GetSyncError().empty()) {
      TellSaveNotSynced(slot->GetFileName(), slot->GetSyncError());
    }
  }
  DeleteTemporaryFiles();
  game_->ClearTableInBulk(table::ScriptVariables);
  bookmark.reset();
  TKesObjRef game = GetGameObject();
  if (TGScene* shown = GetScene()) game.SetLink(GameCurrentScene, shown->GetScene(), false);
}

// A lost save must not pass unnoticed: the player learns it at once, with
// the system's reason, and whether the place keeps what it held (the
// container is written beside and renamed). The box does not wrap its text:
// its lines are broken so that it fits the screen.
void TGameControl::TellSaveFailed(const TString& file, const std::string& reason, bool kept) {
  std::string line = "The game could not be saved to " + PosixPath(file);
  if (!reason.empty()) line += ": " + reason;
  line += ".";
  const std::string keptLine = kept ? "The savegame that was there is kept." : std::string();
  KES_LOG(kLogError, "%s", kept ? line + " " + keptLine : line);
  const std::string box = WrapForBox(line) + (kept ? "\n\n" + WrapForBox(keptLine) : std::string());
  ShowErrorBox(u"Saving failed", WideFromUtf8(box.c_str()));
}

void TGameControl::TellSaveNotSynced(const TString& file, const std::string& reason) {
  const std::string line =
      "The game was saved to " + PosixPath(file) + ", but its folder could not be synced to the disk: " + reason + ".";
  const std::string inPlace = "The new savegame is in place; it may not survive a power cut.";
  KES_LOG(kLogWarning, "%s %s", line, inPlace);
  ShowErrorBox(u"Savegame not synced", WideFromUtf8((WrapForBox(line) + "\n\n" + WrapForBox(inPlace)).c_str()));
}

void TGameControl::StoreRuntimeState() {
  TKesObjRef game = GetGameObject();
  const TKesObjRef characterScene = currentCharacter_ ? currentCharacter_->GetLink(CharacterScene) : TKesObjRef();
  game.SetStr(GameSaveGameName, MakeDefaultSavegameName(characterScene), kSetSilent);
  TKesObjRef scene;
  TPoint scroll;
  sceneControlObject_.GetSceneScroll(scene, scroll);
  game.SetLink(GameCurrentScene, scene, false);
  game.SetPoint(GameScrollPosition, scroll, kSetSilent);
  game.SetLink(GameDialog, dialogPanel_.GetDialog(), false);
  // The selected cursor lives in the cursor control only; a restore that did
  // not select it again (a start with a savegame runs no start action) would
  // leave the game without a pointer.
  game.SetLink(GameCursor, cursorControl_ ? cursorControl_->GetCurrentCursor() : TKesObjRef(), false);
  if (currentText_) currentText_->SaveElapsed();
  for (auto& text : backgroundTexts_) text->SaveElapsed();
  for (auto& text : objectTexts_) text->SaveElapsed();
  PrepareActionsForSave();
  PrepareAnimationsForSave();
  for (TGCharacter* character : characters_) character->WritePosition();
  SaveEventHandlers();
  SaveLuaVariables(game_);
}

void TGameControl::SaveEventHandlers() {
  TRegisteredHandlers h;
  h.mainLoop = mainLoopHandlers_;
  for (const TMouseEventHandler& m : mouseEventHandlers_) h.mouse.push_back({m.name, m.codes});
  h.key = keyEventHandlers_;
  h.engine = engineEventHandlers_;
  h.actionArea = actionAreaHandlers_;
  h.animationStarted = GetAnimationStartedHandler();
  h.animationStopped = GetAnimationStoppedHandler();
  h.textStarted = GetTextStartedHandler();
  h.textStopped = GetTextStoppedHandler();
  GetGameObject().SetStr(GameRegisteredEventHandlers, WriteRegistrationString(h), kSetSilent);
}

// ---- loading -------------------------------------------------------------------------

bool TGameControl::LoadSavegame(int32_t number) {
  if (game_ == nullptr) return false;
  std::unique_ptr<TMSavegame> bookmark;
  TMSavegame* slot = nullptr;
  if (number == -1) {
    TGScene* scene = GetScene();
    slot = scene ? dynamic_cast<TMSavegame*>(scene->GetSelectedSavegame(false)) : nullptr;
    if (slot == nullptr) {
      const bool chosen = scene != nullptr && scene->GetSelectedSavegameIndex() >= 0;
      KES_LOG(kLogWarning, "Nothing was loaded: %s",
              chosen ? "the chosen savegame place is empty" : "no savegame place is chosen in the scene");
      return false;
    }
    if (!FileExists(slot->GetFileName())) {
      KES_LOG(kLogWarning, "Nothing was loaded: the chosen savegame place is empty");
      return false;
    }
  } else {
    bookmark = std::make_unique<TMSavegame>(true, number, 0, 0, game_);
    bookmark->ReadInfo();
    slot = bookmark.get();
  }
  shuttingDown_ = true;
  const bool loaded = LoadFromSavegame(*slot);
  shuttingDown_ = false;
  return loaded;
}

namespace {

const char kForeignGame[] = "it belongs to another game";
// Savegames without the identity entry: a scene the game does not have
// shows that the savegame is another game's.
const char kForeignScene[] = "it belongs to another game (its scene is not in this one)";

bool SceneIsInGame(const TKestraluneGame& game, const TObjectId& scene) {
  return scene.IsNone() || (scene.GetTableIndex() == table::Scenes && game.FindObject(scene) != nullptr);
}

// Savegames without the identity entry: every object the savegame holds of
// the project's tables (those the run time never adds to) must be one of the
// running game's. Another game's
// savegame whose scene id happens to exist here still holds objects this
// game does not have. (The XML form holds none: its reader only fills
// objects the database has.)
const char kForeignObjects[] = "it belongs to another game (it holds objects this one does not have)";

bool SavedObjectsAreInGame(const TKestraluneGame& saved, const TKestraluneGame& game) {
  for (int32_t index = 0; index < kGameTableCount; ++index) {
    const TTable* table = saved.TableAt(index);
    if (table == nullptr || table->IsSavegameOnly()) continue;
    // The run time makes objects of these (dialog actions and their parts,
    // script variables) that its savegames hold and a new start lacks.
    if (index == table::Actions || index == table::ActionParts || index == table::ScriptVariables) continue;
    TKesObjRefList objects;
    if (!saved.GetTableObjects(index, objects, false)) continue;
    for (const TKesObjRef& object : objects) {
      if (game.FindObject(object.GetId()) == nullptr) return false;
    }
  }
  return true;
}

// The checks of a savegame's game object and version, run by the load once
// the whole document has been read and before the running game changes.
class TSavegameGate : public TLoadGate {
 public:
  TSavegameGate(TKestraluneGame& game, const TString& gamePath, const TString& current)
      : game_(game), gamePath_(gamePath), current_(current) {
    gameFields = {TBinaryGameField(GameComposedFile), TBinaryGameField(GameRegisteredEventHandlers),
                  TBinaryGameField(GameCurrentScene)};
  }
  bool Accept(int32_t version, const std::vector<TBinaryGameField>& fields, const TCarries& carries) override {
    if (!schema::SavegameVersionSupported(version)) {
      why = "the saved data cannot be read";
      return false;
    }
    const TString composed = fields[0].found ? TString(TFileName(fields[0].text.ToWide())) : TString();
    savedFile = FileNamePart(composed);
    TString beside;
    if (!composed.empty() && !GameFileBeside(gamePath_, savedFile, beside)) {
      why = "its game file is not a file in the game folder";
      return false;
    }
    TParsedRegistrations parsed;
    if (!ParseRegistrationString(fields[1].found ? fields[1].text.ToWide() : TString(), parsed)) {
      why = "its event handler registrations are damaged";
      return false;
    }
    if (!savedFile.empty() && IsGameFileComposed() && savedFile != current_) {
      // Another game file first: the slow path checks and switches.
      otherGame = true;
      return false;
    }
    if (fields[2].found && !SceneIsInGame(game_, TObjectId(fields[2].linkId, fields[2].linkTable))) {
      why = kForeignScene;
      return false;
    }
    if (CarriesCode(carries)) KeepCode(game_, kept);
    return true;
  }

  const char* why = nullptr;
  bool otherGame = false;
  TString savedFile;
  std::vector<TKeptCode> kept;

 private:
  TKestraluneGame& game_;
  TString gamePath_;
  TString current_;
};

}  // namespace

bool TGameControl::LoadFromSavegame(TMSavegame& slot) {
  if (game_ == nullptr) return false;
  const TString fileName = slot.GetFileName();
  const std::string event = fileName.ToStdString();
  auto fail = [&](const char* why) {
    if (why) KES_LOG(kLogError, u"Loading savegame %s failed: %s", ShownPath(fileName), WideFromUtf8(why));
    EngineEventHandler("LoadingSavegameFailed", event);
    return false;
  };
  auto finish = [&](const std::vector<TKeptCode>& kept) {
    if (PutCodeBack(kept))
      KES_LOG(kLogWarning, u"Savegame %s holds script code other than the game's; the game's code is kept",
              ShownPath(fileName));
    RestoreState();
    EngineEventHandler("LoadingSavegameSuccess", event);
    return true;
  };
  const TString password = GetSavegamePassword();
  if (!OpenSavegameContainer(fileName, password)) return fail(nullptr);
  TSavegameIdentity identity;
  const bool identified = ReadSavegameIdentity(identity);
  if (identified && !IsSameGame(identity, IdentityOfGame(GetGameObject()))) return fail(kForeignGame);
  const TString current = FileNamePart(GetGameObject().GetPath(GameComposedFile));

  // A binary savegame of this game file is read once, straight into the
  // running game: the reader checks the whole document and the gate its game
  // object and version before anything changes, and the upgrade refuses
  // nothing the gate passed.
  // A savegame without the identity entry takes the path below, where its
  // objects are compared with the game's before anything changes.
  if (identified) {
    TSavegameGate gate(*game_, m_gamePath, current);
    if (game_->LoadSavegame(TString(kSavegameDataEntry), password, &gate)) return finish(gate.kept);
    if (!gate.notBinary && !gate.otherGame) return fail(gate.why ? gate.why : "the saved data cannot be read");
  }

  // Other forms, and savegames of another game file: the whole savegame is
  // read and upgraded into a database of its own first, and its game object
  // checked; the running game changes only when all of that passed.
  TString composed, registrations;
  TObjectId savedScene;
  bool foreignObjects = false;
  {
    TKestraluneGame check;
    // The reader keeps the database it loaded into: it goes back to the
    // running game before the scratch database is gone.
    TKestralune* const reader = TProjectFileReader::GetDatabase();
    const bool loaded = check.LoadSavegame(TString(kSavegameDataEntry), password);
    TProjectFileReader::SetDatabase(reader);
    if (!loaded) return fail("the saved data cannot be read");
    const TKesObjRef saved = check.GetGameObject();
    composed = saved.GetPath(GameComposedFile);
    registrations = saved.GetStr(GameRegisteredEventHandlers);
    if (saved.Get() != nullptr) savedScene = saved.Get()->GetLinkValue(GameCurrentScene).GetTarget();
    foreignObjects = !identified && !SavedObjectsAreInGame(check, *game_);
  }
  const TString savedFile = FileNamePart(composed);
  TString beside;
  if (!composed.empty() && !GameFileBeside(m_gamePath, savedFile, beside))
    return fail("its game file is not a file in the game folder");
  TParsedRegistrations parsed;
  if (!ParseRegistrationString(registrations, parsed)) return fail("its event handler registrations are damaged");

  const bool switching = !savedFile.empty() && IsGameFileComposed() && savedFile != current;
  // Compared with this game file's objects; another file's are its own.
  if (foreignObjects && !switching) return fail(kForeignObjects);
  if (switching) {
    // The other game file must hold the saved scene before anything is
    // switched: a switch cannot be taken back without losing the running game.
    if (CheckGameFileReadable(beside) && !GameFileHasScene(beside, savedScene)) return fail(kForeignScene);
    // Reading the savegame into another game than its own would mix them.
    if (!SwitchGameFile(TFileName(savedFile), false)) return fail("its game file cannot be opened");
    if (!OpenSavegameContainer(fileName, password)) return fail(nullptr);
  }
  if (!SceneIsInGame(*game_, savedScene)) return fail(kForeignScene);

  std::vector<TKeptCode> kept;
  KeepCode(*game_, kept);
  if (!game_->LoadSavegame(TString(kSavegameDataEntry), password)) return fail("the saved data cannot be read");
  return finish(kept);
}

void TGameControl::RestoreState() {
  TKesObjRef game = GetGameObject();
  // 1
  SetEdgeScrollSpeed(static_cast<float>(game.GetInt(GameScrollSpeed)) / 1000.0f);
  // 2 (and 6): the loaded current text is read before the running texts go,
  // and removing them does not write the field.
  const TKesObjRef savedCurrent = game.GetLink(GameCurrentText);
  {
    std::vector<std::unique_ptr<THText>> background, objects;
    background.swap(backgroundTexts_);
    objects.swap(objectTexts_);
    for (auto& text : background) DeleteTextNow(text);
    for (auto& text : objects) DeleteTextNow(text);
    std::unique_ptr<THText> current = std::move(currentText_);
    DeleteTextNow(current);
  }
  // 3
  if (TGCharacter* character = FindCharacterOrNull(game.GetLink(GameCurrentCharacter)))
    currentCharacter_ = character;
  // 4
  const TKesObjRef scene = game.GetLink(GameCurrentScene);
  // 5
  dialogPanel_.Reset();
  const TKesObjRef dialog = game.GetLink(GameDialog);
  if (!dialog.IsEmpty()) dialogPanel_.Start(dialog);
  // 7
  TKesObjRefList actives;
  game_->GetTableObjects(table::ActiveTexts, actives, false);
  for (const TKesObjRef& state : actives) {
    const TKesObjRef text = state.GetLink(TextSavedObject);
    if (text.IsEmpty()) continue;
    auto restored = std::make_unique<THText>(state, text);
    restored->RestoreState();
    // A speech text's owner is its speaker, so the current text is the one
    // the game object names, and only a text owned by something other than
    // a character is an object text.
    const TKesObjRef owner = restored->GetLink(TextOwner);
    if (!savedCurrent.IsEmpty() && state.Equals(savedCurrent) && !currentText_) {
      currentText_ = std::move(restored);
    } else if (owner.IsEmpty() || owner.GetId().GetTableIndex() == table::Characters) {
      backgroundTexts_.push_back(std::move(restored));
    } else {
      THText* raw = restored.get();
      objectTexts_.push_back(std::move(restored));
      const TEntity entity = GetEntityOfObject(owner);
      if (entity != kNoEntity) AttachTextToEntity(entity, raw);
    }
  }
  // 8
  for (TGInterface* interface : activeInterfaces_)
    if (interface) interface->DeleteItems();
  // 9
  LoadRunningActions(*game_);
  LoadRunningAnimations(*game_);
  // 10
  for (TGCharacter* character : characters_) character->RestoreFromData();
  // 11
  for (TGInterface* interface : activeInterfaces_)
    if (interface) interface->Show();
  // 12
  interaction_.RestoreSavedObject();
  // 13
  RebuildActiveInterfaces();
  // 14
  RestoreEventHandlers();
  RestoreLuaVariables(game_);
  // Before the scene is entered, so that a cursor of the scene's own wins;
  // a savegame without one keeps the cursor shown now.
  const TKesObjRef cursor = game.GetLink(GameCursor);
  if (!cursor.IsEmpty()) SetCursor(cursor);
  // 15
  shuttingDown_ = false;
  sceneControlObject_.SetRestoreScroll(game.GetPoint(GameScrollPosition));
  if (!scene.IsEmpty()) ChangeScene(scene, 1, 1);
  // 16
  if (TGScene* shown = GetScene()) {
    if (RSceneScroll* scroll = shown->GetSceneScroll())
      scroll->scrollOnEdges = game.GetBool(GameScrollTo) ? 0 : (shown->GetScene().GetBool(SceneScrollOnEdges) ? 1 : 0);
  }
  // 17
  TGCharacter* follows = FindCharacterOrNull(game.GetLink(GameScrollCharacter));
  scrollCharacter_ = follows ? follows : currentCharacter_;
  // 18
  const TKesObjRef language = game.GetLink(GameStandardLanguage);
  game.ClearLink(GameStandardLanguage, false);
  game.SetLink(GameStandardLanguage, language, true);
  // 19
  if (game.GetBool(GameQuake))
    StartShake(game.GetInt(GameQuakeForce), game.GetInt(GameQuakeSpeed));
  else
    StopShake();
  // 20
  if (lastMousePosition_ != TPoint(-1, -1)) MouseMove(lastMousePosition_);
}

void TGameControl::RestoreEventHandlers() {
  TParsedRegistrations parsed;
  if (!ParseRegistrationString(GetGameObject().GetStr(GameRegisteredEventHandlers), parsed)) return;
  const TRegisteredHandlers& h = parsed.handlers;
  if (parsed.present[kRegMainLoop]) {
    mainLoopHandlers_.clear();
    for (const std::string& name : h.mainLoop) AddMainLoopHandler(name);
  }
  if (parsed.present[kRegMouseEvent]) {
    mouseEventHandlers_.clear();
    for (const TRegisteredMouseHandler& m : h.mouse) mouseEventHandlers_.push_back({m.name, m.codes});
  }
  if (parsed.present[kRegKeyEvent]) {
    keyEventHandlers_.clear();
    for (const TString& name : h.key) AddKeyEventHandler(name);
  }
  if (parsed.present[kRegEngineEvent]) {
    engineEventHandlers_.clear();
    for (const std::string& name : h.engine) AddEngineEventHandler(name);
  }
  if (parsed.present[kRegActionArea]) {
    actionAreaHandlers_.clear();
    for (const std::string& name : h.actionArea) AddActionAreaHandler(name);
  }
  if (parsed.present[kRegAnimationStarted]) SetAnimationStartedHandler(h.animationStarted);
  if (parsed.present[kRegAnimationStopped]) SetAnimationStoppedHandler(h.animationStopped);
  if (parsed.present[kRegTextStarted]) SetTextStartedHandler(h.textStarted);
  if (parsed.present[kRegTextStopped]) SetTextStoppedHandler(h.textStopped);
}
