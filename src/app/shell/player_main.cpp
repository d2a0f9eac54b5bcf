#include "app/shell/player_main.h"

#include <SDL2/SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "app/game/engine_hooks.h"
#include "app/game/game_control.h"
#include "app/game/game_file.h"
#include "app/savegames/savegame.h"
#include "app/screen/scene_control.h"
#include "app/shell/config_ini.h"
#include "app/shell/crash_handler.h"
#include "app/shell/desktop.h"
#include "app/shell/display_check.h"
#include "app/shell/display_loss.h"
#include "app/shell/editor_connect.h"
#include "app/shell/frame_loop.h"
#include "app/shell/game_controller.h"
#include "app/shell/player_clock.h"
#include "app/shell/player_state.h"
#include "app/shell/quit_watchdog.h"
#include "app/shell/single_instance.h"
#include "app/shell/start_errors.h"
#include "app/shell/window_device.h"
#include "audio/engine/audio_bus.h"
#include "audio/sound/audio_device.h"
#include "audio/sound/sound_interface.h"
#include "devtools/link/lua_debugger.h"
#include "devtools/link/lua_profiler.h"
#include "effects/tweens/lua_object_tween.h"
#include "foundation/container/composed_file.h"
#include "foundation/container/container_passwords.h"
#include "foundation/io/file_handle.h"
#include "foundation/io/file_name.h"
#include "foundation/io/paths.h"
#include "foundation/io/read_file.h"
#include "foundation/io/standard_paths.h"
#include "foundation/link/editor_link.h"
#include "foundation/log.h"
#include "foundation/log_console.h"
#include "foundation/platform/process_globals.h"
#include "foundation/platform/thread_activity.h"
#include "foundation/text/text_convert.h"
#include "lua/commands/command_registration.h"
#include "lua/commands/command_registry.h"
#include "lua/host/file_access.h"
#include "lua/host/lua_host.h"
#include "objectmodel/load_progress.h"
#include "objectmodel/model_globals.h"
#include "objectmodel/xml_names.h"
#include "pictures/fonts/font_manager.h"
#include "pictures/picture_io.h"
#include "pictures/preload_queue.h"
#include "render/graphics_manager.h"
#include "runtime/actions/running_actions.h"
#include "runtime/animations/animation_models.h"
#include "runtime/animations/bones_skeleton.h"
#include "runtime/characters/character.h"
#include "scene/entities/entity_systems.h"
#include "schema/game_database.h"
#include "schema/game_ids.h"
#include "schema/schema_data.h"
#include "tavro/compiler/runtime_hooks.h"
#include "tavro/runtime/core/install.h"
#include "tavro/runtime/core/script_host.h"
#include "tavro/runtime/registry/builtin_declarations.h"

using namespace schema::id;

namespace {

TStartupSettings settings;
std::unique_ptr<TNamedMutex> instanceGuard;
std::unique_ptr<TGraphicsManager> manager;
std::unique_ptr<THGameControl> gameControl;

TString Wide(const std::string& utf8) {
  TString out;
  Utf8ToWide(out, utf8.c_str());
  return out;
}

TString ExecutablePath(const char* argv0) {
  char buffer[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n > 0) return Wide(std::string(buffer, size_t(n)));
  return Wide(argv0 != nullptr ? argv0 : "kesplayer");
}

// Option lf named a file that cannot be written: the log stays where it
// would be without the option.
bool logFileRefused = false;
// The log opened before the game is known; it goes once the log has moved.
TString earlyLogPath;
std::string startFailure;

std::string ReadWhole(FILE* file) {
  std::string text;
  std::fflush(file);
  std::rewind(file);
  char piece[8192];
  size_t n;
  while ((n = std::fread(piece, 1, sizeof piece, file)) > 0) text.append(piece, n);
  return text;
}

// Empties the file and makes it the log's sink; false when it cannot be
// opened (the log then stays where it was). Leaving the early log carries
// its lines over and removes it.
bool OpenLogAt(const TString& path) {
  // Already there (-sp puts every log in one folder): nothing is emptied.
  if (PlayerState.LogFile != nullptr && path == PlayerState.LogPath) return true;
  // A folder that cannot be made keeps its own reason for the caller, who
  // says it once.
  if (!MakeDirectoriesUnlogged(GetPath(path))) return false;
  FILE* opened = OpenStream(PosixPath(path), "w+");
  if (opened == nullptr) return false;
  std::string carried;
  const bool leavingEarly = !earlyLogPath.empty() && PlayerState.LogPath == earlyLogPath && path != earlyLogPath;
  if (PlayerState.LogFile != nullptr) {
    SetLogFile(nullptr);
    if (leavingEarly) carried = ReadWhole(PlayerState.LogFile);
    fclose(PlayerState.LogFile);
    PlayerState.LogFile = nullptr;
  }
  if (leavingEarly) {
    unlink(PosixPath(earlyLogPath).c_str());
    earlyLogPath.clear();
  }
  std::fwrite(carried.data(), 1, carried.size(), opened);
  std::fflush(opened);
  PlayerState.LogPath = path;
  PlayerState.LogFile = opened;
  SetLogFile(&PlayerState.LogFile);
  return true;
}

// The log cannot say that it cannot be written: standard error does, with
// the system's reason (errno of the failed open) and where the lines go.
void TellLogNotWritten(const TString& path) {
  const std::string reason = std::strerror(errno);
  // The game's folder may be the one that failed before (-sp), or fail for
  // the same reason (a home that takes no files): a start without a log
  // says so once.
  static TString told;
  static bool toldWithout = false;
  if (path == told || (PlayerState.LogFile == nullptr && toldWithout)) return;
  told = path;
  toldWithout = toldWithout || PlayerState.LogFile == nullptr;
  const std::string where = PlayerState.LogFile != nullptr
                                ? "the log stays in " + Utf8FromWide(ShownPath(PlayerState.LogPath))
                                : std::string("the game runs without a log");
  std::fprintf(stderr, "kesplayer: the log %s cannot be written (%s); %s\n", Utf8FromWide(ShownPath(path)).c_str(),
               reason.c_str(), where.c_str());
  std::fflush(stderr);
}

// Option lf named a file that cannot be written: one line on the terminal
// with the system's reason (errno of the failed open) and where the log
// goes instead; the log gets it too, but not the terminal a second time.
void TellLogFileRefused(const TString& logFile, bool ownUserFolder) {
  const std::string reason = std::strerror(errno);
  std::string where = "the game runs without a log";
  if (PlayerState.LogFile != nullptr) {
    // With -sp the early log is in the one user folder already.
    where = "the log goes to " + PosixPath(PlayerState.LogPath) +
            (ownUserFolder ? std::string(" in the user folder")
                           : std::string(" until the game is known, then to messages.log in the game's user folder"));
  }
  std::fprintf(stderr, "kesplayer: the log file %s cannot be written (%s); %s\n", PosixPath(logFile).c_str(),
               reason.c_str(), where.c_str());
  std::fflush(stderr);
  SetLogConsole(stderr, -1);
  KES_LOG(kLogWarning, "The log file %s cannot be written (%s); the log goes here.", PosixPath(logFile), reason);
  SetLogConsole(stderr, kLogWarning);
}

// Whatever the error box does (there may be no display), the reason and
// where the log is reach the terminal.
void TellOnStandardError(const std::string& line) {
  if (PlayerState.LogFile != nullptr) {
    std::fprintf(stderr, "kesplayer: %s. See the log: %s\n", line.c_str(), PosixPath(PlayerState.LogPath).c_str());
  } else {
    std::fprintf(stderr, "kesplayer: %s. No log could be written.\n", line.c_str());
  }
  std::fflush(stderr);
}

// Into the log only: the terminal gets the line once, with the log's place.
void LogErrorQuietly(const std::string& line) {
  SetLogConsole(stderr, -1);
  KES_LOG(kLogError, "%s", line);
  SetLogConsole(stderr, kLogWarning);
}

void StartFailed(const std::string& line, const TString& title, const TString& text) {
  LogErrorQuietly(line);
  TellOnStandardError(line);
  // Asked to end while the box was up: nothing more is opened.
  if (ShowErrorBox(title, text) && PlayerState.LogFile != nullptr) OpenInViewer(PlayerState.LogPath);
}

// No window can be shown: one line on the terminal and in the log; no box,
// which would need the display too.
int RefuseDisplay(const std::string& problem) {
  LogErrorQuietly(problem);
  std::fprintf(stderr, "kesplayer: %s\n", problem.c_str());
  std::fflush(stderr);
  return 1;
}

// The first failure of a start wins: later steps fail because of it.
void FailStart(const std::string& reason) {
  if (startFailure.empty()) startFailure = reason;
}

// The detail is the failing step's own first error.
std::string WithDetail(const std::string& reason) {
  const std::string& detail = StartStepError();
  return detail.empty() ? reason : reason + " (" + detail + ")";
}

// A standard stream closed by whoever started the player would be taken by
// the first file opened (the instance lock, the log), and every line meant
// for the terminal would be written into that file.
void OpenClosedStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
}

bool AsksForUsage(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    if (argv[i] != nullptr && (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0)) return true;
  }
  return false;
}

// Video before any thread of ours or SDL's: the input method it opens reads
// the locale's compose table through stdio a character at a time, and once a
// second thread runs (the sound device's opener, SDL's timer) each character
// takes the stream's lock, half a million times. The sound device opens
// beside the rest of SDL and the window. A failure leaves nothing started,
// as one SDL_Init would; so does a video driver without windows, which SDL
// falls back to when no display opens (`displayProblem` then says why).
bool StartSdl(std::string& displayProblem) {
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return false;
  displayProblem = DisplayProblemAfterVideo(SDL_GetCurrentVideoDriver());
  if (!displayProblem.empty()) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return false;
  }
  // The game control's sound interface waits for it.
  StartOpeningAudioDevice();
  if (SDL_InitSubSystem(SDL_INIT_TIMER | SDL_INIT_JOYSTICK | SDL_INIT_HAPTIC | SDL_INIT_GAMECONTROLLER) == 0) return true;
  const std::string error = SDL_GetError();
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  SDL_SetError("%s", error.c_str());
  return false;
}

// The frame loop's view of the game control.
class TPlayerFrameClient : public TFrameClient {
 public:
  void PollEditorLink() override { ::PollEditorLink(); }
  void RunFontHousekeeping() override {
    TGameControl* control = GetGameControl();
    if (TFontManager* fonts = control != nullptr ? control->GetFontManager() : nullptr) fonts->CheckGlyphAtlases();
  }
  bool ToolWindowTakesEvent(SDL_Event& event) override {
    TGameControl* control = GetGameControl();
    return control != nullptr && control->GetDeveloperTool().HandleSdlEvent(event);
  }
  bool RouteVideoEvent(const SDL_Event& event) override {
    TGameControl* control = GetGameControl();
    return control != nullptr && control->RouteVideoEvent(event);
  }
  void KeyEventHandler(int32_t kind, const TString& text, int32_t value, int32_t extra, bool repeat) override {
    if (TGameControl* control = GetGameControl()) control->KeyEventHandler(kind, text, value, extra, repeat);
  }
  void ControllerAxisEvent(int32_t axis, int32_t value, int32_t instanceId) override {
    if (TGameControl* control = GetGameControl()) {
      control->ControllerAxisEvent(axis, static_cast<int16_t>(std::clamp(value, -32768, 32767)), instanceId);
    }
  }
  void ControllerButtonDown(const SDL_ControllerButtonEvent& event) override {
    if (TGameControl* control = GetGameControl()) control->ControllerButtonDown(event.button, event.which);
  }
  void ControllerButtonUp(const SDL_ControllerButtonEvent& event) override {
    if (TGameControl* control = GetGameControl()) control->ControllerButtonUp(event.button, event.which);
  }
  void ToggleFullscreen() override {
    if (manager) manager->ToggleFullscreen();
  }
  void Resize(int32_t width, int32_t height, bool fullscreen) override {
    TGameControl* control = GetGameControl();
    if (!manager || control == nullptr) return;
    ResizeWindowDevice(*manager, width, height, fullscreen, control->GetGameObject().GetPoint(GameWindowResolution));
    control->UpdateResolution();
  }
  void MouseMoveHandler(int32_t code, const TPoint& position) override {
    if (TGameControl* control = GetGameControl()) control->MouseMoveHandler(code, position);
  }
  bool TakeDropPendingMouseCode() override {
    TGameControl* control = GetGameControl();
    return control != nullptr && control->TakeDropPendingMouseCode();
  }
  bool GetStickWalker(TPoint& position, int32_t& speed, float& size) override {
    TGCharacter* character = StickWalker();
    if (character == nullptr) return false;
    position = character->GetPoint(CharacterPosition);
    speed = character->GetLink(CharacterCurrentOutfit).GetInt(OutfitCharacterSpeed);
    size = character->GetFloat(CharacterSize);
    return true;
  }
  void StickWalkTo(const TPoint& target) override {
    if (TGCharacter* character = StickWalker()) {
      character->SetStickWalking(true);
      character->WalkTo(target, false, true, true);
    }
  }
  void Update() override {
    if (TGameControl* control = GetGameControl()) control->Update();
  }
  void Tick(bool present) override {
    if (TGameControl* control = GetGameControl()) control->Tick(present);
  }
  bool IsQuitRequested() override {
    TGameControl* control = GetGameControl();
    return control != nullptr && control->IsQuitRequested();
  }
  bool IsVideoPlaying() override {
    TGameControl* control = GetGameControl();
    return control != nullptr && control->IsVideoPlaying();
  }
  void StopVideo() override {
    if (TGameControl* control = GetGameControl()) control->StopVideo();
  }
  void PauseAllSounds() override {
    if (TSoundInterface* sound = Sound()) sound->PauseAll();
  }
  void ResumeAllSounds() override {
    if (TSoundInterface* sound = Sound()) sound->ResumeAll();
  }
  // The game control's update has run the sound update; the frame adds
  // the buses' game values.
  void UpdateSound() override {
    if (TSoundInterface* sound = Sound()) sound->UpdateBusObjects();
  }
  void Shutdown() override { ShutdownPlayer(true); }

 private:
  // The current character, while no cutscene runs.
  static TGCharacter* StickWalker() {
    TGameControl* control = GetGameControl();
    if (control == nullptr || !control->GetGameObject().GetLink(GameCutsceneAction).IsEmpty()) return nullptr;
    return control->GetCurrentCharacter();
  }
  static TSoundInterface* Sound() {
    TGameControl* control = GetGameControl();
    return control != nullptr ? control->GetSoundInterface() : nullptr;
  }
};

// Runs the running actions until none is left, at most 200 passes.
void SettleActions() {
  for (int32_t pass = 0; pass < 200; ++pass) {
    if (GetRunningActions().empty()) return;
    RunActions(5000, false);
    RemoveFinishedActions();
    SDL_Delay(10);
  }
  if (!GetRunningActions().empty()) {
    KES_LOG(kLogWarning, u"Change to scene took longer because the action '%s' failed to become idle.",
            GetRunningActions().front()->GetAction().GetName().ToWide());
  }
}

void EnterStartScene(TGameControl& control) {
  if (PlayerState.StartSceneName.empty()) return;
  if (manager) {
    manager->BeginFrame(true, 0);
    manager->EndFrame(false, false);
  }
  SettleActions();
  TKesObjRefList scenes;
  control.GetGame()->GetTableObjects(schema::table::Scenes, scenes, true);
  TKesObjRef scene;
  for (const TKesObjRef& candidate : scenes) {
    if (candidate.GetName().ToWide() == PlayerState.StartSceneName) {
      scene = candidate;
      break;
    }
  }
  if (scene.IsEmpty()) return;
  TKesObjRef tester = scene.GetLink(SceneTestCharacter);
  if (!tester.IsEmpty()) control.SetCurrentCharacter(tester, 0, TKesObjRef());
  TKesObjRefList objects;
  scene.GetLinks(SceneObjects, objects, false);
  for (const TKesObjRef& object : objects) {
    const TPoint& at = object.GetPoint(ObjectPosition);
    if (at.x > 0 && at.y > 0) {
      TGCharacter* current = control.GetCurrentCharacter();
      control.GetSceneControl().ChangeSceneToObject(current ? TKesObjRef(*current) : TKesObjRef(), object, 0, -1);
      return;
    }
  }
  control.ChangeScene(scene, 0, 0);
}

// ---- the steps of InitPlayer, in their order

// A start in a process that ran one before (the tests start the player again
// and again) begins from nothing.
void ResetStart() {
  settings = TStartupSettings();
  ClearPlayerExitRequest();
  ClearScriptInterrupt();
  startFailure.clear();
  BeginStartErrorStep();
}

// The options over the settings and the player state, logged at the default
// level (the settings' own level holds once config.ini has been read). Option
// "uld" chooses the folders, so it is applied before any path is asked for.
void TakeCommandLine(int argc, const TCmdLineParser& parser) {
  SetLogLevel(kLogInfo);
  if (argc > 1) ApplyCommandLineOptions(parser, settings, PlayerState);
  // "No sounds" opens no device at all, so nothing about one is said.
  if (settings.soundDisabled) DisableAudioDevice();
  if (logFileRefused) settings.givenLogFile = false;
  TStandardPaths::SetUseLocalDir(settings.useLocalDir);
}

// Option "deb". It gives up (logged) after the set time; the game then starts
// without the link. The options take "frame" and "lua" only with an editor
// host.
void ConnectToEditor() {
  if (!PlayerState.EditorHost.empty()) {
    ConnectEditorLinkWithin(GetEditorLink(), PlayerState.EditorHost, kEditorLinkPort, PlayerState.EditorConnectLimitMs);
  }
  SetFrameProfilingOn(PlayerState.ProfileFrame);
  SetLuaProfilingOn(PlayerState.ProfileLua);
}

// The data folder's config.ini, when the command line named no game file; the
// log level of the settings holds from here on.
void ReadDataFolderSettings(const TStandardPaths& paths) {
  if (!settings.givenGameFile) {
    ReadConfigIni(ConfigIniIn(paths.GetDataDir(true)), settings, DataFolderConfigKeys(settings));
  }
  SetLogLevel(settings.logLevel);
}

// What the player lends the libraries below it, before anything of the game
// exists. The picture layer's hooks go in before the graphics manager is made
// (the game control's constructor sets up the entity world's callbacks);
// older game data rewrites its bus settings through the audio engine's writer;
// the scenes' movies and the sprites' texture look-up come with the engine
// hooks; the stepped clock of tests steps scenes, interfaces and particles too.
void InstallPlayerHooks() {
  InstallPictureHooks();
  soundengine::InstallBusSettingsWriter();
  InstallEngineHooks();
  InstallTavroRuntime();
  InstallBonesSkeletons();
  ShareThePlayerClock();
}

// The game control with the services of the runtime and scenes it answers,
// and the loaders' signal receiver.
void MakeGameControl() {
  gameControl = std::make_unique<THGameControl>();
  InstallGameControlServices(*gameControl);
  // Game behaviours that LoadPlugins starts join the game control's list,
  // which holds their reference until it goes.
  TavroHost().SetGameBehaviourSink([](TavroWord behaviour) {
    if (gameControl) {
      gameControl->AddScriptListener(behaviour);
    } else {
      StructDeref(behaviour);
    }
  });
  SetLoadingSignalReceiver(gameControl.get());
}

// A folder as the user writes it: the system's form, ending in a slash.
std::string FolderForUser(const TString& folder) {
  std::string posix = PosixPath(folder);
  if (posix.empty() || posix.back() != '/') posix += '/';
  return posix;
}

// The game file's first phase into the game database, before the window
// opens (the window's size and the device come from the game object). The
// command line and config.ini give the path in the system's form.
bool OpenGame(TString& projectPath, TString& password) {
  BeginStartErrorStep();
  TString gamePath = GamePathFromCurrentFolder(TFileName(settings.gameFile), GetCwd());
  if (PlayerState.NetworkFiles) gamePath = u"<kes>";
  projectPath = gamePath;
  if (!gameControl->OpenGameFile(projectPath, password, true)) {
    // The reason first: the detail is the first error the opening logged.
    const TString opened = gameControl->GetGamePath();
    // A relative path was sought in the current folder, then in the player's.
    std::vector<TLookedInFolder> lookedIn;
    if (!IsAbsoluteGamePath(settings.gameFile)) {
      lookedIn.push_back({FolderForUser(GetCwd()), "the current folder"});
      lookedIn.push_back({FolderForUser(TStandardPaths().GetDataDir(false)), "the player's folder"});
    }
    std::string why = PlayerState.NetworkFiles ? std::string()
                                               : WhyGameFileDoesNotOpen(opened, GetGameDataPassword(),
                                                                        Utf8FromWide(settings.gameFile), lookedIn);
    if (why.empty())
      why = WithDetail("The game in " + PosixPath(opened.empty() ? gamePath : opened) + " cannot be read");
    FailStart(why);
    KES_LOG(kLogError, u"Loading game from file '%s' failed!", ShownPath(gamePath));
    return false;
  }
  return true;
}

// The game's company and title name the user's folders of this game, so they
// are set before the savegame folder is taken from them.
void NameTheGame(const TKesObjRef& game) {
  const TString company = game.GetStr(GameCompanyName);
  TString title = game.GetStr(GameGameName);
  const TString fileTitle = GetName(gameControl->GetGamePath());
  if (title.empty()) title = fileTitle;
  PlayerState.GameName = title;
  TStandardPaths::SetGameNames(company, title, fileTitle);
  InitSavegameDirectory();
}

// The crash report and, unless option "lf" named a file, the log move into
// the game's log folder, now that the game names it; its first lines say
// which engine runs and how long the preload took.
void MoveIntoTheGameFolders(const TStandardPaths& paths, uint32_t preloadMs) {
  SetCrashDumpFolder(paths.GetUserLogDir());
  PlayerState.CrashCommand = BuildCrashCommand(paths.GetExecutableDir(), paths.GetUserLogDir());
  SetCrashCommand(PlayerState.CrashCommand);
  if (!settings.givenLogFile) {
    const TString log = paths.GetUserLogDir() + u"messages.log";
    if (!OpenLogAt(log)) TellLogNotWritten(log);
  }
  KES_LOG(kLogInfo, "Engine Version: %s (Build %d from Build date: %s)", kEngineVersion, 1206, "May  4 2020");
  KES_LOG(kLogInfo, "Time needed for preloading game: %ld msec", long(preloadMs));
}

// The device and the graphics manager over the game's picture settings; the
// window comes later, once its size is known.
void MakeGraphicsManager(const TKesObjRef& game, TPoint& windowSize) {
  if (!settings.fullscreen && settings.givenResolution && settings.resolutionMode != kResolutionCustom &&
      !settings.resolutionMalformed) {
    KES_LOG(kLogWarning,
            "The command line parameter 'resolution' can only be used in fullscreen mode. Parameter is ignored.");
  }
  const int32_t picBufferKB = game.GetInt(GamePicBufferSize);
  const int32_t preloadThreads = game.GetInt(GamePreloadPicThreads);
  const int32_t preloadBufferKB = game.GetInt(GamePreloadedPicBufferSize);
  const bool nearest = game.GetBool(GameNearestNeighborInterpolation);

  ChooseGraphicsDevice(settings.deviceCode);
  if (settings.resolutionMode == kResolutionCustom) windowSize = settings.windowSize;
  manager = std::make_unique<TGraphicsManager>(settings.useTextureForWidescreen, nearest, picBufferKB, preloadThreads,
                                               preloadBufferKB, settings.fullscreen, settings.resizable,
                                               settings.textureCompression, windowSize.x, windowSize.y);
  // The scenes, texts and the master control draw through the global one.
  GraphicsManager = manager.get();
  // Nothing in the player reads a frame's framebuffer after it was shown.
  manager->framesToBackBuffer = true;
}

// The volumes and switches of the settings, before anything plays.
void ApplySoundSettings() {
  if (TSoundInterface* sound = gameControl->GetSoundInterface()) {
    sound->SetVolumes(uint32_t(settings.musicVolume), uint32_t(settings.soundVolume),
                      uint32_t(settings.speechVolume), uint32_t(settings.movieVolume),
                      uint32_t(settings.globalVolume));
    if (settings.soundDisabled) sound->SetDisabled(true);
  }
  if (settings.videosDisabled) gameControl->SetVideosEnabled(false);
}

// The script side: the effects' Lua hooks first, then the Lua state over the
// game database with the script modules and commands, and with network files
// the scripts' file access over the link. The game's scripts and plugins run
// when the game data has loaded.
void StartScripts(const TStandardPaths& paths) {
  SetUpEffectsGlobals();
  // The outfits' 3D models; the other entries of the hooks stay as they are.
  TRuntimeEffectsHooks effectsHooks = RuntimeEffectsHooks();
  effectsHooks.createModelInstance = CreateManagedModelInstance;
  effectsHooks.releaseModelInstance = ReleaseManagedModelInstance;
  SetRuntimeEffectsHooks(effectsHooks);
  RegisterScriptCommands(gameControl->GetGame(), paths.GetUserConfigDir(), paths.GetDataDir(true),
                         paths.GetUserLogDir());
  // The compiled scripts resolve against these when the game data loads its
  // script blocks (LoadPlugins); their global `game` is made from the script
  // layers' database, which the line above gave them.
  if (gameControl->GetGame() != nullptr) DeclareBuiltins(*gameControl->GetGame());
  if (PlayerState.NetworkFiles && GetLuaState() != nullptr) InstallLuaFileOverrides(GetLuaState());
  // The debugger hooks the Lua state, so the handshake follows its creation
  // (after the Tavro built-ins) and precedes the game's first script.
  InstallLuaDebuggerHooks();
  if (GetEditorLink().IsConnected()) StartEditorHandshake(GetEditorLink());
}

// The game's resolution, the window's size (the game's, the desktop's or the
// custom one held within the display) and the window's flags for the device
// chosen.
void SizeTheWindow(const TKesObjRef& game, TPoint& windowSize, TPoint& gameResolution) {
  gameResolution = game.GetPoint(GameWindowResolution);
  PlayerState.GameViewport = TRect{0, 0, gameResolution.x, gameResolution.y};
  if (settings.resolutionMode != kResolutionCustom) windowSize = gameResolution;
  PlayerState.HoldTime = game.GetInt(GameHoldTime);
  if (settings.fullscreen && (settings.resolutionMode == kResolutionAuto ||
                              settings.resolutionMode == kResolutionDesktop)) {
    SDL_DisplayMode mode;
    if (SDL_GetDesktopDisplayMode(0, &mode) == 0) windowSize = TPoint{mode.w, mode.h};
  }
  PlayerState.WindowFlags = WindowFlagsFor(settings.fullscreen, settings.resizable, IsOpenGLDevice());
  if (settings.resolutionMode == kResolutionCustom) {
    SDL_DisplayMode display{};
    const bool known = SDL_GetDesktopDisplayMode(0, &display) == 0;
    windowSize = LimitWindowSize(windowSize, known ? TPoint{display.w, display.h} : TPoint{0, 0});
  }
}

bool OpenTheWindow(const TPoint& windowSize, const TPoint& gameResolution) {
  BeginStartErrorStep();
  if (!OpenWindowAndDevice(windowSize, gameResolution, settings.brightness, settings.deviceCode, *manager)) {
    KES_LOG(kLogError, "Unable to open screen surface.");
    FailStart(WithDetail("No window could be opened for the game"));
    return false;
  }
  if (settings.lockCursor) SDL_SetRelativeMouseMode(SDL_TRUE);
  // From now on a close of the window reaches the quit's watchdog too, for
  // while a script holds the frame's thread (the game data's scripts run next).
  WatchWindowForQuit(PlayerState.Window);
  SDL_DisableScreenSaver();
  SDL_ShowCursor(SDL_DISABLE);
  return true;
}

// The whole game data (with the game's scripts and plugins), once the window
// and the device it loads pictures into exist; the sound interface binds its
// mixers to what it loaded, and the game control attaches to the frame.
bool LoadTheGameData(const TString& projectPath, const TString& password, const TPlayerStopwatch& stopwatch) {
  BeginStartErrorStep();
  // The workers wait while the game data loads; what was queued meanwhile
  // is theirs once it has loaded.
  if (TPreloadQueue* queue = manager->GetPreloadQueue()) queue->Pause();
  if (!gameControl->LoadGameData(projectPath, password, settings.language, true)) {
    FailStart(WithDetail("The game data in " + PosixPath(gameControl->GetGamePath()) + " cannot be loaded"));
    return false;
  }
  if (TPreloadQueue* queue = manager->GetPreloadQueue()) queue->Resume();
  if (TSoundInterface* sound = gameControl->GetSoundInterface()) sound->BindMixers(gameControl->GetGameObject());
  KES_LOG(kLogInfo, "Time needed for loading game: %ld msec", long(stopwatch.Elapsed()));
  gameControl->Attach();
  return true;
}

// The intro, then where the game begins: savegame slot 0 with option "s",
// else the first scene and the start action; option "sc" then enters its
// scene.
void BeginTheGame(const TKesObjRef& game) {
  const TString intro = game.GetPath(GameIntro);
  if (settings.intro && !intro.empty() && gameControl->PlayVideo(intro, game.GetBool(GameFullScreenIntro), 3)) {
    gameControl->SetSkipUpdate();
  }
  bool restored = false;
  if (settings.savegameSlot >= 0) {
    // Slot 0 whatever number was given.
    TMSavegame slot(false, 0, -1, -1, gameControl->GetGame());
    if (!FileExists(slot.GetFileName())) {
      KES_LOG(kLogWarning, u"There is no savegame in place 0 (%s); the game starts from its beginning.",
              ShownPath(slot.GetFileName()));
    } else {
      restored = gameControl->LoadFromSavegame(slot);
      // A refused savegame changed nothing: the game starts as without one.
      if (!restored) {
        KES_LOG(kLogWarning, u"The savegame %s could not be loaded; the game starts from its beginning.",
                ShownPath(slot.GetFileName()));
      }
    }
  }
  if (!restored) {
    gameControl->RestartScene();
    gameControl->RunStartAction();
  }
  EnterStartScene(*gameControl);
}

// ---- the steps of ShutdownPlayer, in their order

// The volumes go back into config.ini while the sound interface that holds
// them lives. The game control's teardown (buttons, scenes, their movies)
// still calls its services and hooks; they go after it.
void CloseGameControl(bool writeVolumes) {
  if (!gameControl) return;
  TSoundInterface* sound = gameControl->GetSoundInterface();
  if (sound != nullptr && writeVolumes) {
    WriteConfigVolumes(sound->GetMusicVolume(), sound->GetSoundVolume(), sound->GetSpeechVolume(),
                       sound->GetMovieVolume(), sound->GetGlobalVolume());
  }
  SetLoadingSignalReceiver(nullptr);
  gameControl.reset();
  UninstallGameControlServices();
}

// The game control destroyed the models and the cached skeletons; no later
// animation makes one.
void RemoveModelHooks() {
  TRuntimeEffectsHooks effectsHooks = RuntimeEffectsHooks();
  effectsHooks.createModelInstance = nullptr;
  effectsHooks.releaseModelInstance = nullptr;
  effectsHooks.loadSkeleton = nullptr;
  effectsHooks.releaseSkeleton = nullptr;
  SetRuntimeEffectsHooks(effectsHooks);
}

// The texture cache empties before the manager deletes the device its
// entries live on.
void CloseGraphicsManager() {
  if (manager) manager->ClearTextureCache();
  manager.reset();
}

void CloseLog() {
  if (PlayerState.LogFile != nullptr) {
    SetLogFile(nullptr);
    fclose(PlayerState.LogFile);
    PlayerState.LogFile = nullptr;
  }
}

}  // namespace

const TStartupSettings& GetStartupSettings() { return settings; }

const std::string& GetStartFailure() { return startFailure; }

std::unique_ptr<TFrameClient> MakePlayerFrameClient() { return std::make_unique<TPlayerFrameClient>(); }

// The start, step by step: each step needs what the ones above it set up.
bool InitPlayer(const TString& executablePath, TPoint& windowSize, TPoint& gameResolution, int argc,
                const char* const*, const TCmdLineParser& parser) {
  ResetStart();
  // Before any file is written: past a file-size limit a write then fails
  // with its reason (a save's failed box) instead of the signal ending the
  // player without a line.
  std::signal(SIGXFSZ, SIG_IGN);
  // Before the first step that can fail, to the end of the start.
  TStartErrors startErrors;
  // Again for a start that does not come through Main (the tests').
  SDL_StartTextInput();
  // The default flags; SizeTheWindow sets those of the device chosen.
  PlayerState.WindowFlags = SDL_WINDOW_SHOWN | SDL_WINDOW_ALLOW_HIGHDPI;
  TakeCommandLine(argc, parser);
  // After option "uld" chose between the local folder and the user's.
  TStandardPaths paths;
  ConnectToEditor();
  ReadDataFolderSettings(paths);
  InstallPlayerHooks();
  MakeGameControl();
  // Lua runs report their errors through debugfunc, with a traceback.
  SetScriptDebugging(true);
  TPlayerStopwatch stopwatch;
  TString projectPath;
  TString password;
  if (!OpenGame(projectPath, password)) return false;
  const uint32_t preloadMs = stopwatch.Elapsed();
  stopwatch.Restart();
  TKesObjRef game = gameControl->GetGameObject();
  NameTheGame(game);
  MoveIntoTheGameFolders(paths, preloadMs);
  // The user's settings of this game, whose folder the game's names gave.
  ReadConfigIni(ConfigIniIn(paths.GetUserConfigDir()), settings, UserFolderConfigKeys(settings));
  // Before the first script runs: the ceiling holds from their first allocation.
  ScriptMemoryCeiling.store(size_t(settings.scriptMemoryMiB) << 20);
  MakeGraphicsManager(game, windowSize);
  ApplySoundSettings();
  // After OpenGame: the script layers get the game database before any of
  // their globals is declared over it.
  StartScripts(paths);
  SizeTheWindow(game, windowSize, gameResolution);
  if (!OpenTheWindow(windowSize, gameResolution)) return false;
  if (!LoadTheGameData(projectPath, password, stopwatch)) return false;
  BeginTheGame(game);
  (void)executablePath;
  return true;
}

// The shutdown, step by step: what uses a thing goes before the thing.
void ShutdownPlayer(bool writeVolumes) {
  // Named by the quit's backstop should a step hold the thread for good.
  TThreadActivity shuttingDown("the player's shutdown");
  // To the editor while the Lua state it describes still exists. The wait
  // after it, for the editor to take the message, is no hold: the quit's
  // clock stands still through it (not through the send, which an editor
  // that does not read could hold), and the rest of the shutdown runs whole.
  if (IsLuaProfilingOn() && SendLuaProfile(0) && PlayerState.LuaProfileWaitMs > 0) {
    const TQuitClockPause editorTakesTheReport;
    SDL_Delay(uint32_t(PlayerState.LuaProfileWaitMs));
  }
  CloseGameControl(writeVolumes);
  // No game control is left for a behaviour to join.
  TavroHost().SetGameBehaviourSink(nullptr);
  // After the game control, whose scenes closed their movies through them.
  RemoveEngineHooks();
  SetFrameProfilingOn(false);
  RemoveModelHooks();
  StopScriptSystem();
  // After the Lua state they hook has closed.
  RemoveLuaDebuggerHooks();
  CloseGraphicsManager();
  // Before the window it watches goes.
  WatchWindowForQuit(nullptr);
  // Deletes what the graphics manager has not: the device, the GL context
  // and the window.
  DestroyWindowAndDevice();
  // The scripts unloaded (their destructors run here), then the run time
  // taken out.
  ShutdownTavroRuntime();
  // Last: the quit's watchdog bounds every step above, the scripts' too.
  StopQuitWatchdog();
  CloseLog();
}

int Main(int argc, const char* const* argv) {
  // Before anything opens a file.
  OpenClosedStandardStreams();
  // An error box of a player that runs already: that and nothing else.
  if (IsErrorBoxHelper(argc, argv)) return RunErrorBoxHelper(argc, argv);
  // Asked for the usage: nothing else happens, not even a log.
  if (AsksForUsage(argc, argv)) {
    std::fputs(UsageText().c_str(), stdout);
    return 0;
  }
  // The log is the file; the terminal gets what a user should see. A
  // standard error that nobody reads loses lines, never the game's frames.
  SetLogConsole(stderr, kLogWarning);
  SetLogConsoleWrites(kConsoleNeverWaits);
  const TString executable = ExecutablePath(argc > 0 ? argv[0] : nullptr);
  ComposedFileRecoveredHook = ResetPreloadRequests;
  InstallCrashHandler(u"ksplayer");
  SetCrashLogFile(&PlayerState.LogFile);
  TStandardPaths paths;
  TCmdLineParser parser;
  BuildCommandLineOptions(argc, argv, parser);
  // Before any log is opened: a refused start touches none of the running
  // player's files (its log may be the very file this start would empty).
  // Its one line goes to the terminal, beside the box.
  SetLogConsole(stderr, -1);
  instanceGuard = AcquireSingleInstance(executable);
  SetLogConsole(stderr, kLogWarning);
  if (!instanceGuard) {
    std::fputs("kesplayer: The application is already running.\n", stderr);
    std::fflush(stderr);
    return -1;
  }
  // With -sp the log is in that folder from its first line on, and a start
  // that fails points there.
  ApplySavePathOption(parser);
  const TString defaultLog = paths.GetUserLogDir() + u"messages.log";
  const bool earlyLogOpened = OpenLogAt(defaultLog);
  const int earlyLogReason = errno;
  earlyLogPath = PlayerState.LogPath;
  logFileRefused = false;
  if (argc > 1) {
    TString logFile;
    if (parser.GetOption(u"lf", logFile)) {
      // Taken from the folder the player was started in, as the game file
      // is: opening the game changes the current folder.
      logFile = FromCurrentFolder(logFile);
      if (!OpenLogAt(logFile)) {
        // Losing the whole log silently would hide why a start failed.
        logFileRefused = true;
        TellLogFileRefused(logFile, parser.HasOption(u"sp"));
      }
    }
  }
  // Said once the log option had its turn: a log given by -lf holds the lines.
  if (!earlyLogOpened && PlayerState.LogFile == nullptr) {
    errno = earlyLogReason;
    TellLogNotWritten(defaultLog);
  }
  // SDL would fall back to a driver without a window, or wait for ever on a
  // display that does not answer, and the game would run where nobody sees
  // it.
  TKeptXConnection checkConnection;
  if (const std::string problem = DisplayProblemBeforeVideo(5000, &checkConnection); !problem.empty())
    return RefuseDisplay(problem);
  // Before the sound device's opening: the device, closed at exit, goes
  // before SDL does (SDL_Quit after a failed start does nothing).
  atexit(SDL_Quit);
  // Known before StartSdl begins opening the device.
  if (parser.HasOption(u"ns")) DisableAudioDevice();
  PrepareDisplayForQuitWatchdog();
  EndThePlayerAtARefusedRequest();
  std::string displayProblem;
  const bool sdlStarted = StartSdl(displayProblem);
  // SDL holds its own connection by now, or has none to lose.
  checkConnection.Close();
  if (!sdlStarted) {
    if (!displayProblem.empty()) return RefuseDisplay(displayProblem);
    LogErrorQuietly(std::string("Unable to open SDL: ") + SDL_GetError());
    TellOnStandardError(std::string("Unable to open SDL: ") + SDL_GetError());
    ShowErrorBox(u"SDL Init failed", u"Couldn't init SDL. App will quit now.");
    OpenInViewer(PlayerState.LogPath);
    return -1;
  }
  // Over whatever SDL's start set: Xlib's own answer would hang the player.
  EndThePlayerWhenTheDisplayGoes();
  SDL_ShowCursor(SDL_DISABLE);
  SDL_StartTextInput();
  // After SDL's start, whose signal handlers it passes the signals on to;
  // before the start-up, whose scripts may hold the thread already.
  StartQuitWatchdog();
  // This process ends after its shutdown: a quit signal then changes nothing.
  IgnoreQuitSignalsAfterTheWatchdog();
  if (!InitPlayer(executable, PlayerState.WindowSize, PlayerState.GameResolution, argc, argv, parser)) {
    // A quit during the start (a wait for the editor gives up on it): the
    // person asked to end, so no box asks for a click.
    if (IsPlayerExitRequested()) {
      KES_LOG(kLogWarning, "The start was given up: the player was asked to end.");
      ShutdownPlayer(false);
      ClearXMLNames();
      return PlayerExitStatus();
    }
    const std::string reason = startFailure.empty() ? std::string("The game could not be started") : startFailure;
    StartFailed("Init failed, could not load game: " + reason, u"Init failed",
                Wide(WrapForBox(reason + (PlayerState.LogFile != nullptr
                                              ? ".\n\nThe log tells more: " + PosixPath(PlayerState.LogPath)
                                              : std::string(".\n\nNo log could be written.")))));
    ShutdownPlayer(false);
    ClearXMLNames();
    return -1;
  }
  PlayerState.WindowShown = true;
  PlayerState.HasFocus = true;
  PlayerState.PendingMouseCode = 0;
  PlayerState.PendingPressCode = 0;
  PlayerState.Running = true;
  const TString mappings = paths.GetUserConfigDir() + u"gamecontrollerdb.txt";
  if (FileExists(mappings)) {
    SDL_GameControllerAddMappingsFromRW(SDL_RWFromFile(PosixPath(mappings).c_str(), "rb"), 1);
    KES_LOG(kLogInfo, u"Added Controller mappings from File %s", ShownPath(mappings));
  }
  for (int i = 0; i < SDL_NumJoysticks(); ++i) TGameController::AddController(i);
  TPlayerFrameClient client;
  while (PlayerState.Running) RunFrame(client);
  // The field-name table is the process's; it is freed once the player has
  // shut down for good (tests start the player again in one process).
  ClearXMLNames();
  // A script's os.exit gives its status; the editor going away gives 0.
  return IsPlayerExitRequested() ? PlayerExitStatus() : 0;
}
