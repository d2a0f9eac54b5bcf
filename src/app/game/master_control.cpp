/*
 * Runs the steps of a game frame in a fixed order and switches between drawing the scene and
 * letting a movie draw in its place. Tick calls small step methods, several of them virtual hooks
 * for a derived class, and a normal frame holds the renderer mutex from TickBeginFrame to
 * TickPresent. PlayVideo sets videoPlaying_, which makes a normal Tick hand over to the movie
 * until EndVideoState clears it. Receive lets signals trigger the same steps one by one. The
 * constructor also registers the store client and the sound system globally, and the destructor
 * withdraws both before freeing them.
 */
#include "app/game/master_control.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "app/screen/cursor_control.h"
#include "app/shell/game_controller.h"
#include "app/shell/player_clock.h"
#include "app/shell/player_state.h"
#include "audio/movie/graphics_movie_output.h"
#include "audio/sound/sound_ffmpeg.h"
#include "audio/sound/sound_interface.h"
#include "foundation/log.h"
#include "lua/host/lua_api.h"
#include "lua/host/lua_host.h"
#include "tavro/compiler/runtime_hooks.h"
#include "pictures/fonts/font_manager.h"
#include "pictures/fonts/freetype_font.h"
#include "pictures/fonts/game_font.h"
#include "render/graphics_manager.h"
#include "runtime/runtime_sound.h"
#include "render/vector_math.h"
#include "scene/entities/physics_system.h"
#include "scene/interfaces/interface.h"
#include "scene/interfaces/text_scroll_pane.h"
#include "store/game_client_sdk.h"
#include "schema/game_database.h"
#include "schema/game_ids.h"
#include "schema/typed_handles.h"

using namespace schema::id;

namespace {

// A null game gives an empty reference, so callers can read properties through the result without
// testing game_ first.
TKesObjRef GameObjectOf(TKestraluneGame* game) { return game ? game->GetGameObject() : TKesObjRef(); }

}  // namespace


// Example for mode 2: a rectangle at x 100, 200 wide, with a text 60 wide gives 100 + 100 - 30 =
// 170. Every other mode takes the anchor path: at a resolution 800 wide, a text 120 wide anchored
// at 750 moves left to 680.
TPoint PlaceActionText(int32_t mode, const TPoint& anchor, const TRect& rect, const TPoint& textSize,
                       const TPoint& resolution) {
  if (mode == 2) return TPoint(rect.x + (rect.width >> 1) - (textSize.x >> 1), rect.y);
  TPoint p = anchor;
  if (p.x + textSize.x > resolution.x) p.x = resolution.x - textSize.x;
  if (p.y + textSize.y > resolution.y) p.y = resolution.y - textSize.y;
  return p;
}

// Shadow and border add up. A shadow offset of (2, -1) counts as (2, 0), because a shift to the
// left or upwards covers nothing on these two sides; a border size of 1.2 rounds up to 2, so the
// result is (4, 2).
TPoint TextOverhang(const TKesObjRef& font) {
  TPoint overhang{0, 0};
  if (font.IsEmpty()) return overhang;
  if (font.GetBool(FontShadow)) {
    const TPoint shift = font.GetPoint(FontShadowOffset);
    overhang.x += std::max(shift.x, 0);
    overhang.y += std::max(shift.y, 0);
  }
  if (font.GetBool(FontBorder)) {
    const float size = font.GetFloat(FontBorderSize);
    // The range test comes before the cast, so a NaN, negative or huge size becomes 0 instead of
    // an undefined conversion to int.
    const int32_t border = size > 0 && size < 1000 ? static_cast<int32_t>(std::ceil(size)) : 0;
    overhang.x += border;
    overhang.y += border;
  }
  return overhang;
}

int32_t ShakeOffset(int32_t strength) {
  // rand() mod (2 * strength) divides by zero at strength 0; a strength of
  // 0 or less does not shake. 64 bits keep 2 * INT_MAX in range.
  if (strength <= 0) return 0;
  // Strength 5 gives a span of 10, so a rand() of 13 leaves 3 and returns -2. Results run from -5
  // to 4: the positive end is never quite reached.
  const int64_t span = 2 * static_cast<int64_t>(strength);
  return static_cast<int32_t>(static_cast<int64_t>(std::rand()) % span - strength);
}

TMasterControl::TMasterControl(std::unique_ptr<TSoundInterface> sound) {
  cursorControl_ = std::make_unique<TCursorControl>();
  // The lambda calls the virtual method only when the cursor control asks, so after construction
  // an override in the derived class answers. It captures this, which is sound because the cursor
  // control is owned here and freed in the destructor.
  cursorControl_->SetUsableSelectionQuery([this] { return HasUsableSelection(); });
  gameController_ = std::make_unique<TGameController>();
  loadingControl_ = std::make_unique<TLoadingControl>();
  soundInterface_ = sound ? std::move(sound) : std::make_unique<TSoundFFMPEG>();
  fontManager_ = std::make_unique<TFontManager>();
  gameClientSDK_ = std::make_unique<TGameClientSDK>();
  SetRegisteredGameClientSDK(gameClientSDK_.get());
  InstallStoreClientHooks();
  // The runtime's sounds (actions, animations, characters) play here.
  SetRuntimeSoundInterface(soundInterface_.get());
}

TMasterControl::~TMasterControl() {
  // The movie was given raw pointers to the sound interface, the font manager and the pause
  // picture, so it closes before any of them is freed.
  movie_.Close();
  cursorControl_.reset();
  gameController_.reset();
  loadingControl_.reset();
  fontManager_.reset();
  // Only this object's own registration is withdrawn; one made later by someone else stays. It has
  // to happen before the reset, or the global pointer would be left pointing at a freed client.
  if (GetRegisteredGameClientSDK() == gameClientSDK_.get()) {
    RemoveStoreClientHooks();
    SetRegisteredGameClientSDK(nullptr);
  }
  gameClientSDK_.reset();
  if (GetRuntimeSoundInterface() == soundInterface_.get()) SetRuntimeSoundInterface(nullptr);
  soundInterface_.reset();
  // The active list holds plain pointers into allInterfaces_, so it is emptied before the owners
  // go.
  activeInterfaces_.clear();
  allInterfaces_.clear();
  textPanes_.clear();
  // Each game behaviour came with one strong reference; the scripts are
  // unloaded only after this.
  std::vector<TavroWord> listeners;
  // After the swap the member is already empty, so nothing reached during a release can walk
  // handles that have been given up.
  listeners.swap(scriptListeners_);
  for (TavroWord behaviour : listeners) StructDeref(behaviour);
}

void TMasterControl::Receive(const TSignalRecord& record, TSignalAnswer& answer) {
  answer.code = 0;
  switch (record.code) {
    case kLoadingSignal:
      PaintLoadingProgress(record.a, record.b);
      break;
    case kSignalRunUpdate:
      Update();
      break;
    case kSignalDrawInterfaces:
      DrawInterfaces();
      break;
    case kSignalDrawFrame:
      Tick(false);
      break;
    default:
      break;
  }
}

void TMasterControl::PaintLoadingProgress(int32_t done, int32_t total) {
  if (!loadingControl_ || GraphicsManager == nullptr) return;
  // SetProgress shows nothing for a total of 0 or less and holds done to
  // 0..total.
  loadingControl_->SetProgress(done, total);
  // The second argument marks the load as complete: true for 10 of 10, false for 9 of 10 and also
  // for 0 of 0. When no repaint is due, the method leaves before a frame is begun.
  if (!loadingControl_->TakeRepaint(SDL_GetTicks64(), total > 0 && done >= total)) return;
  GraphicsManager->BeginFrame(true, 0);
  loadingControl_->Paint();
  GraphicsManager->EndFrame(true, true);
}

// ---- Tick -------------------------------------------------------------------

void TMasterControl::Tick(bool normal) {
  // Leaving here is possible only because nothing has been locked or begun yet.
  if (TickVideoCheck(normal)) return;
  TickBeginFrame(normal);
  // From here to the present the renderer mutex is held (normal frames).
  RunDrawFunctions(-1);
  TickDrawScene();
  TickPhysicsDebug();
  RunDrawFunctions(0);
  // Read once, so that the three splits and the end of the frame agree even if a script run in
  // between changes the property. The value picks what stays out of the post shaders: 1 from the
  // interfaces on, 2 from the texts on, 3 from the cursor on, 0 nothing.
  const int32_t shaderExclude = GameObjectOf(game_).GetInt(GameShaderExclude);
  TickShaderExcludeSplit(shaderExclude, 1);
  DrawInterfaces();
  TickTextPanes();
  TickShaderExcludeSplit(shaderExclude, 2);
  const bool cursorDrawn = TickTextsAndActionText();
  RunDrawFunctions(1);
  TickShaderExcludeSplit(shaderExclude, 3);
  TickDrawCursor(cursorDrawn);
  TickOverlay();
  DrawDebugOverlay();
  TickEndFrame(normal, shaderExclude);
  TickResetProjection();
  UpdateDebugTools();
  TickPresent(normal);
}

bool TMasterControl::TickVideoCheck(bool normal) {
  if (!videoPlaying_ || !normal) return false;
  // The movie draws and shows this frame itself. Once it has ended (played
  // out, skipped, or never opened: its reader has logged why) it has closed
  // itself, and this frame only ends the video state.
  if (movie_.Refresh()) return true;
  EndVideoState();
  return true;
}

void TMasterControl::EndVideoState() {
  videoPlaying_ = false;
  pausePictureView_.reset();
  pausePicture_.reset();
  if (videoKind_ == 1 && soundInterface_) soundInterface_->ResumeAll();
}

void TMasterControl::TickBeginFrame(bool normal) {
  skipUpdate_ = false;
  if (!normal || GraphicsManager == nullptr) return;
  // TickPresent unlocks under the same two conditions, normal and a non-null GraphicsManager. Keep
  // the two tests alike and add no early return to Tick in between, or the mutex stays locked.
  RendererMutex.Lock();
  GraphicsManager->BeginFrame(true, 0);
}

void TMasterControl::RunDrawFunctions(int32_t layer) {
  // Layers -1, 0 and 1 are stored at indexes 0, 1 and 2, hence the + 1 below.
  if (layer < -1 || layer > 1 || GetLuaState() == nullptr) return;
  // A chunk may add or remove draw functions: walk a copy.
  const std::vector<std::string> list = drawFuncs_[layer + 1];
  for (const std::string& code : list) RunLuaScript(code.c_str(), code.c_str());
}

void TMasterControl::TickPhysicsDebug() {
  if (!physicsDebugView_) return;
  b2World* world = GetPhysicsSystem().GetWorld();
  if (world) world->DebugDraw();
}

void TMasterControl::TickShaderExcludeSplit(int32_t shaderExclude, int32_t step) {
  // Tick calls this with steps 1, 2 and 3, and at most one of them matches. With a value of 2, the
  // scene and the interfaces are closed off with the shaders, and the texts and the cursor go into
  // the frame begun here.
  if (shaderExclude != step || GraphicsManager == nullptr) return;
  GraphicsManager->EndFrame(false, true);
  GraphicsManager->BeginFrame(false, 0);
}

void TMasterControl::TickTextPanes() {
  // Panes with a button are drawn with the button's entity; the
  // free-standing ones that scripts showed are drawn here.
  for (TextScrollPane* pane : ShownTextScrollPanes()) {
    if (pane && pane->button.IsEmpty()) pane->Draw();
  }
}

bool TMasterControl::TickTextsAndActionText() {
  // Texts come before the dialog and the dialog before the action text; the first that draws ends
  // the step. Returning false leaves the cursor to TickDrawCursor, while true tells it that the
  // cursor is already on screen.
  if (DrawTexts()) return false;
  if (DrawDialog()) return false;
  TKesObjRef game = GameObjectOf(game_);
  const int32_t mode = game.GetInt(GameDrawActionText);
  if (mode == 0 || game.IsNull() || !IsCursorShown()) return false;
  // Measuring and drawing below both use the font manager's current font, so it has to be set
  // first.
  if (fontManager_) fontManager_->SetCurrentFont(game.GetLink(GameActionTextFont), true);
  // The cursor goes first so that the text lies above it.
  DrawCursorNow();
  const TString text = BuildActionText();
  TPoint size{0, 0};
  MeasureActionText(text, size);
  // The letters' advances leave out the shadow and the border: near the
  // right or the bottom edge those would be cut.
  const TPoint overhang = TextOverhang(game.GetLink(GameActionTextFont));
  size.x += overhang.x;
  size.y += overhang.y;
  const TPoint position = PlaceActionText(mode, GetActionTextAnchor(), game.GetRect(GameActionTextRect), size,
                                          resolution_);
  DrawActionText(text, position);
  return true;
}

void TMasterControl::MeasureActionText(const TString& text, TPoint& size) {
  size = {0, 0};
  if (!fontManager_) return;
  fontManager_->MeasureText(text, size.x, size.y);
  // The letters' advances end before the last letter's ink where it reaches
  // past its advance.
  TCFont* font = fontManager_->GetCurrentFont();
  if (font == nullptr || !font->trueType || text.empty()) return;
  const char16_t last = text.back();
  // Control characters and the space have no ink to add, and half of a surrogate pair is not a
  // character that could be looked up alone.
  if (last < 0x21 || (last >= 0xD800 && last < 0xE000)) return;
  const TGlyphRecord& glyph = font->trueType->GetGlyph(last);
  // A last letter with bearing 1, ink 12 wide and advance 10 sticks out by 3. Ink that ends inside
  // the advance would give a negative number, which is held at 0 so that the text never measures
  // narrower.
  size.x += std::max(glyph.bearingX + (glyph.x1 - glyph.x0) - glyph.advance, 0);
}

void TMasterControl::DrawActionText(const TString& text, const TPoint& position) {
  if (!fontManager_ || text.empty()) return;
  TMatrix3 identity;
  SetIdentity(identity);
  fontManager_->DrawText(identity, text, 0, position, 1.0f);
}

// ---- the cursor -----------------------------------------------------------------

void TMasterControl::TickDrawCursor(bool cursorDrawn) {
  if (!cursorDrawn && cursorControl_) cursorControl_->DrawShownCursor();
}

bool TMasterControl::IsCursorShown() { return cursorControl_ && cursorControl_->IsCursorShown(); }

TPoint TMasterControl::GetActionTextAnchor() {
  return cursorControl_ ? cursorControl_->GetActionTextAnchor() : mousePosition_;
}

void TMasterControl::DrawCursorNow() {
  if (cursorControl_) cursorControl_->Draw();
}

bool TMasterControl::HasUsableSelection() {
  static bool said = false;
  if (!said) {
    said = true;
    KES_LOG(kLogError, "Master control: no interaction state installed; the cursor stays inactive");
  }
  return false;
}

void TMasterControl::TickOverlay() {
  TKesObjRef game = GameObjectOf(game_);
  const int32_t visibility = game.GetInt(GameOverlayVisibility);
  if (game.IsNull() || visibility == 0 || GraphicsManager == nullptr) return;
  const TRect area(0, 0, GraphicsManager->GetRenderWidth(), GraphicsManager->GetRenderHeight());
  // Visibility is a percentage: 50 fills the screen with the overlay colour at 0.5.
  GraphicsManager->FillRect(&area, game.GetInt(GameOverlayColor), static_cast<float>(visibility) * 0.01f);
}

void TMasterControl::TickEndFrame(bool normal, int32_t shaderExclude) {
  if (TickDrawTransition()) return;
  if (!normal || GraphicsManager == nullptr) return;
  // The shaders run over the whole frame only when no split was asked for; otherwise the part
  // meant for them has already been through.
  GraphicsManager->EndFrame(false, shaderExclude == 0);
}

void TMasterControl::TickResetProjection() {
  if (GraphicsManager) GraphicsManager->SetProjection(0, 0);
}

void TMasterControl::TickPresent(bool normal) {
  if (!normal || GraphicsManager == nullptr) return;
  GraphicsManager->Present();
  lastPresentTicks_ = GetPlayerTicks();
  RendererMutex.Unlock();
}

// ---- interfaces ---------------------------------------------------------------

bool TMasterControl::IsInterfaceDrawn(const TKesObjRef& object) const {
  // This flag wins over both the game's hide setting and a playing video.
  if (object.GetBool(InterfaceShowAlways)) return true;
  return !GameObjectOf(game_).GetBool(GameHideInterfaces) && !videoPlaying_;
}

void TMasterControl::DrawInterfaces() {
  TKesObjRef game = GameObjectOf(game_);
  TKesObjRef scene = game.GetLink(GameCurrentScene);
  // In a menu scene this hides even interfaces marked InterfaceShowAlways, since it returns before
  // the loop. While a video plays the menu rule is skipped, and IsInterfaceDrawn then lets only
  // the marked ones through.
  if (!scene.IsEmpty() && game.GetBool(GameAutoHideInterfacesInMenu) && !videoPlaying_ &&
      scene.GetBool(SceneIsMenu))
    return;
  for (TGInterface* interface : activeInterfaces_) {
    if (interface && IsInterfaceDrawn(GetInterfaceObject(interface))) DrawInterface(interface);
  }
}

std::unique_ptr<TGInterface> TMasterControl::CreateInterface(const TKesObjRef& object) {
  return std::make_unique<THInterface>(object);
}

TKesObjRef TMasterControl::GetInterfaceObject(TGInterface* interface) const {
  return interface ? interface->GetInterface() : TKesObjRef();
}

void TMasterControl::DrawInterface(TGInterface* interface) {
  if (interface) interface->Draw();
}

// ---- videos -----------------------------------------------------------------

bool TMasterControl::PlayVideo(const TString& path, bool fullscreen, int32_t kind) {
  // A refused call changes nothing, so a video that is already running goes on.
  if (!videosEnabled_ || path.empty()) return false;
  TKesObjRef game = GameObjectOf(game_);
  StopSceneTransition();
  movie_.Close();
  // The still picture behind the video.
  if (GraphicsManager) {
    GraphicsManager->BeginFrame(true, 0);
    // videoPlaying_ is not set yet when no other video was running, so IsInterfaceDrawn still lets
    // the ordinary interfaces into this picture. Setting the flag earlier would drop them.
    TickDrawScene();
    DrawInterfaces();
  }
  TKesObjRef subtitleFont = game.GetLink(GameVideoSubtitleFont);
  if (subtitleFont.IsEmpty()) subtitleFont = game.GetLink(GameActionTextFont);
  if (soundInterface_) {
    // Kinds 0 and 1 pause the sounds and kind 3 stops them; any other kind leaves them playing.
    // EndVideoState resumes them for kind 1 only.
    if (kind == 0 || kind == 1) soundInterface_->PauseAll();
    if (kind == 3) soundInterface_->StopAll();
  }
  TMovieOptions options;
  options.fileName = path;
  options.soundInterface = soundInterface_.get();
  options.fontManager = fontManager_.get();
  const TPoint subtitle = game.GetPoint(GameVideoSubtitlePosition);
  options.subtitleX = subtitle.x;
  options.subtitleY = subtitle.y;
  options.subtitleLanguage = game.GetStr(GameVideoSubtitleLanguage);
  options.audioLanguage = game.GetStr(GameVideoAudioLanguage);
  options.isProtected = game.GetBool(GameVideosEncrypted);
  const TPoint size = game.GetPoint(GameWindowResolution);
  options.width = size.x;
  options.height = size.y;
  options.blackScreenAfter = game.GetBool(GameShowBlackScreenAfterVideo);
  options.subtitleFontId = subtitleFont.IsEmpty() ? 0 : subtitleFont.GetId().GetObjectId();
  // The view is built from the picture, so it is released first, here and in EndVideoState.
  pausePictureView_.reset();
  pausePicture_.reset();
  const TString pauseScreen = game.GetPath(GameVideoPauseScreen);
  if (!pauseScreen.empty()) {
    pausePicture_ = std::make_unique<TPictureIO>();
    pausePicture_->Load(pauseScreen, 0);
    pausePictureView_ = std::make_unique<TPictureMoviePausePicture>(*pausePicture_);
    options.pausePicture = pausePictureView_.get();
  }
  // Open runs only if Init succeeded.
  bool opened = movie_.Init(!fullscreen) && movie_.Open(options);
  // A normal Tick returns early during a video and never reaches its own UpdateDebugTools and
  // DrawInterfaces, so the movie calls them through these hooks.
  movie_.OnFrameDrawn = [this] { UpdateDebugTools(); };
  movie_.OnDrawOverlay = [this] { DrawInterfaces(); };
  // Set even when opening failed: the sounds may already be paused, and the next normal Tick then
  // passes through EndVideoState, which undoes that for kind 1 and frees the pause picture.
  videoPlaying_ = true;
  videoKind_ = kind;
  return opened;
}

// Reads the movie's State without drawing a frame, and does the same clean-up as TickVideoCheck
// when the movie is over.
bool TMasterControl::CheckVideoFinished() {
  if (movie_.State) return true;
  EndVideoState();
  return false;
}

void TMasterControl::StopVideo() {
  // Only the movie closes here. videoPlaying_ stays set until TickVideoCheck or CheckVideoFinished
  // ends the video state.
  if (videoPlaying_) movie_.Close();
}

void TMasterControl::PauseVideo() {
  if (videoPlaying_) movie_.Pause();
}

void TMasterControl::ResumeVideo() {
  if (videoPlaying_) movie_.Resume();
}

bool TMasterControl::RouteVideoEvent(const SDL_Event& event) {
  if (!videoPlaying_) return false;
  // The result is true whether or not the movie used the event, so the caller can keep all input
  // away from the game during a video.
  if (!movie_.HandleEvent(event)) HandleMovieEvent(event);
  return true;
}

void TMasterControl::HandleMovieEvent(const SDL_Event& event) {
  // Controller changes are dealt with before the Lua state is looked at, so they work without
  // scripts and never reach movieEvent.
  switch (event.type) {
    case SDL_CONTROLLERDEVICEADDED: {
      // `which` is the device index here; the key handler gets the id.
      const int32_t id = TGameController::AddController(event.cdevice.which);
      MovieControllerEvent(7, id);
      return;
    }
    case SDL_CONTROLLERDEVICEREMOVED:
      // The handler is told before the controller is removed, the reverse of the order for an
      // added one, where AddController must first supply the id.
      MovieControllerEvent(8, event.cdevice.which);
      TGameController::RemoveController(event.cdevice.which);
      return;
    case SDL_CONTROLLERDEVICEREMAPPED:
      MovieControllerEvent(9, event.cdevice.which);
      return;
    default:
      break;
  }
  lua_State* L = GetLuaState();
  if (L == nullptr) return;
  lua_getglobal(L, "movieEvent");
  if (!lua_isfunction(L, -1)) {
    // lua_getglobal pushed a value even though it is no function; it is popped to keep the Lua
    // stack level.
    lua_pop(L, 1);
    return;
  }
  const char* name = "";
  // Counts the values pushed after the function and must match the pushes of each case, because
  // lua_pcall takes exactly that many. The default case pushes two, the others three.
  int32_t args = 2;
  switch (event.type) {
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      name = event.type == SDL_MOUSEBUTTONDOWN ? "mouseDown" : "mouseUp";
      lua_pushstring(L, name);
      lua_pushinteger(L, event.button.x);
      lua_pushinteger(L, event.button.y);
      args = 3;
      break;
    case SDL_FINGERDOWN:
    case SDL_FINGERUP: {
      // The finger's position is a fraction of the window; handlers get
      // window pixels, as for the mouse.
      name = event.type == SDL_FINGERDOWN ? "touchDown" : "touchUp";
      lua_pushstring(L, name);
      // A touch at 0.25 in a window 800 wide arrives as 200; the fraction of a pixel is cut off.
      lua_pushinteger(L, static_cast<lua_Integer>(event.tfinger.x * static_cast<float>(PlayerState.WindowSize.x)));
      lua_pushinteger(L, static_cast<lua_Integer>(event.tfinger.y * static_cast<float>(PlayerState.WindowSize.y)));
      args = 3;
      break;
    }
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
      name = event.type == SDL_CONTROLLERBUTTONDOWN ? "controllerDown" : "controllerUp";
      lua_pushstring(L, name);
      // Button indexes start at 0, so button 0 is passed as 1000001 and button 3 as 1000004.
      lua_pushinteger(L, (event.cbutton.button & 0xff) + 1000001);
      lua_pushinteger(L, event.cbutton.which);
      args = 3;
      break;
    default:
      lua_pushstring(L, "");
      lua_pushinteger(L, 1000001);
      break;
  }
  if (lua_pcall(L, args, 0, 0) != LUA_OK) {
    KES_LOG(kLogError, "movieEvent: %s", lua_tostring(L, -1));
    // A failed call leaves just its error message on the stack, which is removed once logged.
    lua_pop(L, 1);
  }
}

// ---- loading screen -------------------------------------------------------------

void TMasterControl::SetLoadingSettings(const TLoadingSettings& settings) {
  // Copied field by field, so screenSize is left alone; StartLoadingScreen fills it from
  // resolution_.
  loadingSettings_.background = settings.background;
  loadingSettings_.status = settings.status;
  loadingSettings_.cover = settings.cover;
  loadingSettings_.music = settings.music;
  loadingSettings_.statusPosition = settings.statusPosition;
}

void TMasterControl::StartLoadingScreen() {
  // The resolution is taken at this moment, so SetResolution has to come before the loading screen
  // starts.
  loadingSettings_.screenSize = resolution_;
  if (loadingControl_) loadingControl_->Setup(loadingSettings_, soundInterface_.get());
}

// ---- shake -----------------------------------------------------------------

void TMasterControl::StartShake(int32_t strength, int32_t interval) {
  shakeStrength_ = strength;
  shaking_ = true;
  shakeInterval_ = interval <= 0 ? 1 : interval;
  // Two separate calls make x and y independent, and the picture jumps at once instead of waiting
  // for the first interval.
  shakeOffset_ = {ShakeOffset(strength), ShakeOffset(strength)};
}

void TMasterControl::UpdateShake(int32_t elapsed) {
  if (!shaking_) {
    // StopShake only clears the flag; the picture returns to its place here, on the next update.
    shakeOffset_ = {0, 0};
    return;
  }
  shakeTimer_ += elapsed;
  // With an interval of 50 and updates of 16, the timer reads 16, 32, 48 and then 64, so the
  // offset changes on the fourth update. The 14 left over are dropped when the timer restarts at
  // 0.
  if (shakeTimer_ > shakeInterval_) {
    shakeOffset_ = {ShakeOffset(shakeStrength_), ShakeOffset(shakeStrength_)};
    shakeTimer_ = 0;
  }
}

// ---- lists of scripts -----------------------------------------------------------

void TMasterControl::AddDrawFunc(const std::string& code, int32_t layer) {
  if (layer < -1 || layer > 1) return;
  std::vector<std::string>& list = drawFuncs_[layer + 1];
  // The same code is kept once per layer but may stand in several layers; RemoveDrawFunc takes it
  // out of all of them.
  if (std::find(list.begin(), list.end(), code) == list.end()) list.push_back(code);
}

void TMasterControl::RemoveDrawFunc(const std::string& code) {
  for (std::vector<std::string>& list : drawFuncs_) list.erase(std::remove(list.begin(), list.end(), code), list.end());
}

const std::vector<std::string>& TMasterControl::GetDrawFuncs(int32_t layer) const {
  // The static empty list gives an unknown layer something lasting to return a reference to.
  static const std::vector<std::string> none;
  return layer < -1 || layer > 1 ? none : drawFuncs_[layer + 1];
}

void TMasterControl::AddEngineEventHandler(const std::string& name) {
  if (std::find(engineEventHandlers_.begin(), engineEventHandlers_.end(), name) == engineEventHandlers_.end())
    engineEventHandlers_.push_back(name);
}

bool TMasterControl::RemoveEngineEventHandler(const std::string& name) {
  auto it = std::find(engineEventHandlers_.begin(), engineEventHandlers_.end(), name);
  if (it == engineEventHandlers_.end()) return false;
  engineEventHandlers_.erase(it);
  return true;
}
