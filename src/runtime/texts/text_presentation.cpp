/*
 * Puts running texts on the screen: it ties each to a speaker, font and place, lets scripts change
 * or replace the result, and draws it. Init starts a text, ShowNextPage passes each page through
 * the hooks, Layout breaks it into lines, and Draw places these and gives them to the render hooks
 * or the font manager. A module-wide list holds the live texts, so that they can be suspended and
 * resumed together. Handlers and hooks run script code that may end a text, so state is tested
 * again after several of these calls. Fonts, sound, characters and the scene view come from a
 * replaceable services object.
 */
#include "runtime/texts/text_presentation.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>

#include "foundation/log.h"
#include "foundation/text/text_convert.h"
#include "lua/bindings/object_binding.h"
#include "lua/host/hook_calls.h"
#include "lua/host/lua_api.h"
#include "lua/host/lua_host.h"
#include "lua/host/script_value.h"
#include "objectmodel/database.h"
#include "objectmodel/field_value.h"
#include "pictures/fonts/font_manager.h"
#include "audio/sound/sound_interface.h"
#include "runtime/characters/character.h"
#include "runtime/runtime_sound.h"
#include "scene/entities/entity_components.h"
#include "scene/entities/entity_world.h"
#include "scene/scenes/scene.h"
#include "scene/scenes/scene_game_services.h"
#include "schema/game_ids.h"
#include "schema/schema_data.h"

namespace id = schema::id;
namespace tb = schema::table;

// ---- services -------------------------------------------------------------------

namespace {

// Each caller keeps its own flag, so each missing service is logged once and not on each frame.
void ReportMissing(bool& said, const char* what) {
  if (said) return;
  said = true;
  KES_LOG(kLogError, u"No text service installed: %s", TString::ConstructFromUtf8(what));
}

// Answers while nothing is installed; setting null services goes back to it.
TTextServices standIn;
TTextServices* installed = nullptr;

}  // namespace

// Null is still returned after the report; the text then counts sound as off.
TSignalSlot* TTextServices::GetSoundInterface() {
  TSignalSlot* sound = GetRuntimeSoundInterface();
  static bool said = false;
  if (!sound) ReportMissing(said, "sound interface, texts are silent");
  return sound;
}

TFontManager* TTextServices::GetFontManager() { return GetSceneGameServices().GetFontManager(); }

TPoint TTextServices::GetResolution() { return GetSceneGameServices().GetResolution(); }

TKesObjRef TTextServices::GetCurrentCharacter(const TKesObjRef& game) {
  return game.GetLink(id::GameCurrentCharacter);
}

TGCharacter* TTextServices::FindCharacter(const TKesObjRef& character) { return FindRuntimeCharacter(character); }

// `visible` is the part of the scene on screen, in scene pixels: the scroll position with the size
// of the screen. `scene` is the whole picture from 0, 0. On false neither is written.
bool TTextServices::GetSceneView(const TKesObjRef& game, TRect& visible, TRect& scene) {
  const TKesObjRef shown = game.GetLink(id::GameCurrentScene);
  if (shown.IsEmpty()) return false;
  TEntityWorld& world = GetEntityWorld();
  TComponentPool<TGScene*>* scenes = world.FindPool<TGScene*>();
  if (!scenes) return false;
  for (size_t i = 0; i < scenes->Size(); ++i) {
    TGScene* s = scenes->ValueAt(i);
    if (!s || !s->GetScene().Equals(shown)) continue;
    // Index i names the same pool entry for the scene and for its entity, so the scroll data
    // belongs to the scene just matched.
    const RSceneScroll* scroll = world.TryGet<RSceneScroll>(scenes->At(i));
    if (!scroll) return false;
    visible = TRect(static_cast<int32_t>(scroll->scrollX), static_cast<int32_t>(scroll->scrollY), scroll->screenWidth,
                    scroll->screenHeight);
    scene = TRect(0, 0, scroll->pictureWidth, scroll->pictureHeight);
    return true;
  }
  return false;
}

void TTextServices::EndDialog() {
  static bool said = false;
  ReportMissing(said, "EndDialog");
}

TTextServices& GetTextServices() { return installed ? *installed : standIn; }
void SetTextServices(TTextServices* services) { installed = services; }

// ---- module state ---------------------------------------------------------------

namespace {

// The pointers are not owned; a text enters the list when constructed and leaves it when
// destroyed. An empty name means that no handler or hook is set.
struct TTextModule {
  std::vector<TGText*> live;
  TString startedHandler;
  TString stoppedHandler;
  TString positionHook;
  TString renderHook;
  TString textHook;
  TTextScriptHooks scriptHooks;
};

// Created at first use, so it is ready even when other static objects need it during start-up.
TTextModule& Module() {
  static TTextModule module;
  return module;
}

void Enter(TGText* text) { Module().live.push_back(text); }

void Leave(TGText* text) {
  std::vector<TGText*>& live = Module().live;
  live.erase(std::remove(live.begin(), live.end(), text), live.end());
}

// A copy of the name and a handle of our own: the handler may replace the
// name or end the text.
void CallHandler(const char* context, const TString& name, const TKesObjRef& state) {
  // An empty name turns the handler off.
  if (name.empty()) return;
  const std::string function = Utf8FromWide(name);
  const TKesObjRef object(state.Get());
  SetCurrentScriptContext(context);
  CallHookWithObject(function.c_str(), object);
}

// The text hook's answer must be a Lua string: the host's string results
// take numbers too, but a number is not a page.
bool CallTextHook(const std::string& name, const TKesObjRef& state, TString& page) {
  lua_State* L = GetLuaState();
  if (!L) return false;
  // The stack goes back to this height at the end, whichever branch was taken, so nothing is left
  // behind by a value that is no function or an error message.
  const int top = lua_gettop(L);
  SetCurrentScriptContext("TextTextHook");
  bool ok = false;
  lua_getglobal(L, name.c_str());
  if (lua_isfunction(L, -1)) {
    PushObjectRef(L, TKesObjRef(state.Get()));
    if (lua_pcall(L, 1, 1, 0) != LUA_OK) {
      KES_LOG(kLogError, u"%s", TString::ConstructFromUtf8(lua_isstring(L, -1) ? lua_tostring(L, -1) : "?"));
    } else if (lua_type(L, -1) == LUA_TSTRING) {
      size_t length = 0;
      // The length is taken along because a Lua string may contain zero bytes. The page is copied
      // before the stack is reset, as the pointer is only good while the value is on it.
      const char* text = lua_tolstring(L, -1, &length);
      page = TString::ConstructFromUtf8(std::string(text, length));
      ok = true;
    } else {
      KES_LOG(kLogError, u"Function '%s' must return a string value", TString::ConstructFromUtf8(name));
    }
  }
  lua_settop(L, top);
  SetCurrentScriptContext("");
  return ok;
}

// Each five-character tag becomes one line break: "a<br/>b" turns into "a\nb".
TString WithLineBreaks(const TString& text) {
  TString out = text;
  for (size_t at = out.find(u"<br/>"); at != TString::npos; at = out.find(u"<br/>", at + 1))
    out.replace(at, 5, u"\n");
  return out;
}

bool SpeakerOnShownScene(const TGCharacter& speaker) {
  TKestralune* db = speaker.GetOwner();
  if (!db) return false;
  const TKesObjRef shown = db->GetGameObject().GetLink(id::GameCurrentScene);
  return !shown.IsEmpty() && shown.Equals(speaker.GetLink(id::CharacterScene));
}

// The last pixel inside, not the one after it: x 10 with width 5 gives 14. The 64-bit sum cannot
// overflow for rectangles near the int32 limits.
int64_t Right(const TRect& r) { return int64_t{r.x} + r.width - 1; }
int64_t Bottom(const TRect& r) { return int64_t{r.y} + r.height - 1; }

int32_t Clamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

}  // namespace

// Puts a text of tw by th above the frame r, centred, or beside it when there is no room above,
// and then moves it into the area a. Frame 100, 50 of size 40 by 80, text 60 by 20 and area 0, 0
// of 640 by 480 give left 100 + 20 - 30 = 90 and top 30, returned as 120, 30.
TPoint PlaceTextNearFrame(const TRect& r, int32_t tw, int32_t th, const TRect& a) {
  int64_t tx, ty;
  if (int64_t{r.y} - th < 0) {
    ty = r.y;
    // Takes the side with more room. With the same frame at y 10 there are 100 pixels on the left
    // and 639 - 139 = 500 on the right, so the text starts at 139.
    tx = (int64_t{r.x} - a.x > Right(a) - Right(r)) ? int64_t{r.x} - tw : Right(r);
  } else {
    tx = int64_t{r.x} + r.width / 2 - tw / 2;
    ty = int64_t{r.y} - th;
  }
  int64_t x = tx, y = ty;
  if (tx < a.x)
    x = a.x;
  else if (tx + tw - 1 > Right(a))
    x = Right(a) - tw;
  if (ty < a.y)
    y = a.y;
  else if (ty + th - 1 > Bottom(a))
    y = Bottom(a) - th;
  // x is the middle of the text and y its top edge, not the top left corner.
  return TPoint(Clamp32(x + tw / 2), Clamp32(y));
}

// Maps x to -100 at the left edge of the view and 100 at the right, then takes `factor` percent of
// it. In a view from 0 of width 640, x 480 gives 480 / 3.2 - 100 = 50, and a factor of 50 makes
// that 25. Positions outside the view count as its nearest edge.
int32_t PanAcrossView(int32_t x, const TRect& view, int32_t factor) {
  // Floating point throughout: a view narrower than 200 pixels would divide
  // by zero in whole numbers, and one of no width has no sides at all.
  if (view.width <= 0) return 0;
  const double c = std::clamp(static_cast<double>(x) - view.x, 0.0, static_cast<double>(view.width));
  const double pan = std::trunc(c / (static_cast<double>(view.width) / 200.0) - 100.0);
  const double scaled = std::trunc(pan * (static_cast<double>(factor) / 100.0));
  return static_cast<int32_t>(std::clamp(scaled, static_cast<double>(INT32_MIN), static_cast<double>(INT32_MAX)));
}

void SetTextScriptHooks(const TTextScriptHooks& hooks) { Module().scriptHooks = hooks; }
// Names are looked up at each call, so a change takes effect with the next text that starts or
// stops.
void SetTextStartedHandler(const TString& name) { Module().startedHandler = name; }
void SetTextStoppedHandler(const TString& name) { Module().stoppedHandler = name; }
const TString& GetTextStartedHandler() { return Module().startedHandler; }
const TString& GetTextStoppedHandler() { return Module().stoppedHandler; }
void SetTextPositionHook(const TString& name) { Module().positionHook = name; }
void SetTextRenderHook(const TString& name) { Module().renderHook = name; }
void SetTextTextHook(const TString& name) { Module().textHook = name; }

const std::vector<TGText*>& GetLiveTexts() { return Module().live; }

void FireTextStarted(const TGText& text) { CallHandler("TextStartedHook", Module().startedHandler, text); }
void FireTextStopped(const TGText& text) { CallHandler("TextStoppedHook", Module().stoppedHandler, text); }

// A suspended text keeps its page, but its clock stands still and Draw skips it.
void SuspendTexts() {
  for (TGText* text : Module().live) text->SetSuspended(true);
}

void ResumeTexts() {
  // A copy: a speaker that talks again may run script code that ends texts.
  const std::vector<TGText*> live = Module().live;
  for (TGText* text : live) {
    // Only the pointer value is compared here; the text is touched only once it is known to be
    // live, since an earlier one in the loop may have had it deleted.
    const std::vector<TGText*>& now = Module().live;
    if (std::find(now.begin(), now.end(), text) != now.end() && text->IsSuspended()) text->Resume();
  }
}

void ResumeTalkingInScene(const TKesObjRef& scene) {
  const std::vector<TGText*> live = Module().live;
  for (TGText* text : live) {
    const std::vector<TGText*>& now = Module().live;
    // Same rule as in ResumeTexts: the copy may hold texts that are gone by now.
    if (std::find(now.begin(), now.end(), text) == now.end()) continue;
    TGCharacter* speaker = text->GetSpeakerCharacter();
    // A speaker that walks or already talks is left alone, and so is one in another scene.
    if (speaker && speaker->GetWalkState() == kWalkStanding && scene.Equals(speaker->GetLink(id::CharacterScene)))
      text->TalkAgain();
  }
}

// ---- TGText ---------------------------------------------------------------------

TGText::TGText(const TKesObjRef& state, const TKesObjRef& text, TGCharacter* speaker, const TKesObjRef& owner,
               int32_t alignment, const TKesObjRef& font, const TPoint& position, bool background, bool timed)
    : TSText(state, text, GetTextServices().GetSoundInterface(), timed) {
  // Done on a copy of the reference, because `state` is const; both refer to the same object.
  if (!state.IsEmpty()) TKesObjRef(state).SetName(text.GetName());
  // During construction virtual calls reach TGText's own versions, not those of a derived class.
  // The started handler may run in here, before the text is in the live list.
  Init(speaker, owner, alignment, font, position, background);
  Enter(this);
}

// Takes over a state object that already has its values: nothing is started and no handler is
// called. RestoreState fills in the speaker, the clock and the lines.
TGText::TGText(const TKesObjRef& state, const TKesObjRef& text)
    : TSText(state, text, GetTextServices().GetSoundInterface(), true) {
  Enter(this);
}

TGText::~TGText() {
  // Off the list before the handler runs, so a script that resumes texts cannot reach one that is
  // being destroyed.
  Leave(this);
  DetachFromEntity();
  // Called while the page is still in the state object; TSText::Stop clears it. The base version
  // is named below because TGText::Stop would fire the handler itself.
  if (GetBool(id::TextActive)) FireTextStopped(*this);
  TSText::Stop();
  ReleaseSpeaker();
  DetachFromEntity();
  // Comes last because the steps above still write to the fields of this object.
  TKesObjRef::DeleteObject();
}

// Gives the speaker the full cue list and the sound number, which is -1 when no speech was
// started. Without a speaker nothing happens.
void TGText::TalkAgain() {
  if (!speaker_) return;
  std::vector<TTalkSyncEntry> sync;
  for (const TLipSyncCue& cue : GetLipSyncCues()) sync.push_back({cue.time, cue.shape});
  speaker_->StartTalking(sync, GetSpeechSound());
}

void TGText::ReleaseSpeaker() {
  if (speaker_) {
    // Only a speaker this text made talk is stopped: a background text of a
    // walking speaker leaves the walk alone.
    if (speaker_->GetWalkState() == kWalkTalking) speaker_->SetStanding();
    speaker_ = nullptr;
  }
  // Outside the speaker test because an owner that is not a character is linked here too.
  if (!IsEmpty()) ClearLink(id::TextOwner, false);
}

void TGText::Init(TGCharacter* speaker, const TKesObjRef& owner, int32_t alignment, const TKesObjRef& font,
                  const TPoint& position, bool background) {
  if (IsEmpty()) return;
  int32_t pan = 0;
  // A speaker brings its own font, and its position is worked out when drawing. Without one, the
  // font and position passed in are kept.
  if (speaker) {
    SetLink(id::TextFont, speaker->GetLink(id::CharacterFont), false);
    pan = GetSpeakerPan(*speaker);
  } else {
    SetLink(id::TextFont, font, false);
    SetPoint(id::TextPosition, position, kSetSilent);
  }
  TKestralune* db = GetOwner();
  const TKesObjRef game = db ? db->GetGameObject() : TKesObjRef();
  int32_t mode = game.GetInt(id::GameTextOutput);
  // Texts owned by something other than a character follow the output mode for objects; a text
  // with no owner keeps the general one.
  if (!owner.IsEmpty() && owner.GetId().GetTableIndex() != tb::Characters) mode = game.GetInt(id::GameObjectTextOutput);
  Start(mode, pan, speaker ? TKesObjRef(*speaker) : TKesObjRef());

  SetSuspended(false);
  SetBool(id::TextBackground, background, kSetSilent);
  SetInt(id::TextAlignment, alignment, kSetSilent);
  // Must follow Start: Start calls Stop, which releases the previous speaker and clears the owner
  // link, and would wipe what is set here.
  speaker_ = speaker;
  if (speaker)
    SetLink(id::TextOwner, *speaker, false);
  else if (!owner.IsEmpty())
    SetLink(id::TextOwner, owner, false);
  else
    ClearLink(id::TextOwner, false);

  // A text with no page and no speech to wait for has already ended inside Start, so no started
  // handler is called for it.
  if (!GetBool(id::TextActive)) return;
  FireTextStarted(*this);
  // The handler may have ended the text or taken the speaker away.
  if (!speaker_ || !GetBool(id::TextActive)) return;
  const bool ownAnimation = speaker_->IsPlayingCharacterAnimation();
  // A background text does not interrupt a speaker that is walking or otherwise busy; a foreground
  // text stops the walk first. A speaker playing a character animation is not stopped in either
  // case, but does start to talk.
  if (speaker_->GetWalkState() != kWalkStanding && !ownAnimation && background) return;
  if (!ownAnimation) speaker_->StopWalking();
  TalkAgain();
}

// The pan depends on where the speaker stands in the visible part of the scene; 0 is the centre
// and also the answer when no scene is shown.
int32_t TGText::GetSpeakerPan(const TGCharacter& character) {
  TKestralune* db = character.GetOwner();
  if (!db) return 0;
  const TKesObjRef game = db->GetGameObject();
  TRect view, scene;
  if (!GetTextServices().GetSceneView(game, view, scene)) return 0;
  return PanAcrossView(character.GetPosition().x, view, game.GetInt(id::SpeakerSoundPanFactor));
}

void TGText::ShowNextPage() {
  TSText::ShowNextPage();
  // A new page has another size, so the next Draw has to place it again.
  positioned_ = false;
  if (IsEmpty()) return;
  // The script hooks run first and the named hook second, so the named hook's answer is the page
  // that stays. Layout comes after both and breaks the final text.
  if (Module().scriptHooks.callTextHooks) Module().scriptHooks.callTextHooks(TKesObjRef(Get()));
  if (!Module().textHook.empty()) {
    TString page;
    if (CallTextHook(Utf8FromWide(Module().textHook), *this, page)) SetStr(id::TextCurrentText, page, kSetSilent);
  }
  // An empty page keeps the old lines, which does no harm because Draw tests the page text first.
  if (!GetStr(id::TextCurrentText).empty()) Layout();
}

TString TGText::PageText() const { return WithLineBreaks(GetStr(id::TextCurrentText)); }

// Fills two lists that run in step: widths_[i] is the width of lines_[i]. The font has to be made
// current first, as breaking and measuring take no font of their own. With no font manager both
// stay empty.
void TGText::Layout() {
  lines_.clear();
  widths_.clear();
  TFontManager* fonts = GetTextServices().GetFontManager();
  if (!fonts) return;
  fonts->SetCurrentFont(GetLink(id::TextFont), true);
  fonts->BreakLines(PageText(), lines_);
  for (const TString& line : lines_) {
    int32_t w = 0, h = 0;
    fonts->MeasureText(line, w, h);
    widths_.push_back(w);
  }
}

void TGText::UpdatePosition() {
  if (!Module().positionHook.empty()) {
    const std::string function = Utf8FromWide(Module().positionHook);
    TScriptValue state, result;
    state.SetLink(TKesObjRef(Get()));
    result.SetBool(false);
    SetCurrentScriptContext("TextPositionHook");
    // When the hook answers true the position is its own affair. positioned_ stays false, so the
    // hook is asked again at the next Draw.
    if (CallHookFunction(function.c_str(), {&state}, {&result}) && result.GetBool()) return;
  }
  // A text without a speaker keeps the position given to Init.
  if (!speaker_) return;
  positioned_ = true;
  const TRect r = speaker_->GetFrameRect();
  int32_t tw = 0, th = 0;
  if (TFontManager* fonts = GetTextServices().GetFontManager()) {
    fonts->SetCurrentFont(GetLink(id::TextFont), true);
    fonts->MeasureLines(lines_, tw, th);
  }
  TRect view, scene;
  TKestralune* db = GetOwner();
  if (!db || !GetTextServices().GetSceneView(db->GetGameObject(), view, scene)) return;
  // A background text may lie anywhere in the scene, even off screen; other texts are kept in the
  // visible part.
  const TRect a = GetBool(id::TextBackground) ? scene : view;

  SetPoint(id::TextPosition, PlaceTextNearFrame(r, tw, th, a), kSetSilent);
}

void TGText::Draw(const TMatrix3& transform, float alpha) {
  if (IsEmpty() || IsSuspended() || PageText().empty()) return;
  // A speaker in another scene still runs its text, but nothing of it is drawn.
  if (speaker_ && !SpeakerOnShownScene(*speaker_)) return;
  // The position is kept only while the speaker stands still and the page has been placed. A text
  // without a speaker comes here each time too, which gives the position hook its chance.
  if (!speaker_ || speaker_->GetWalkState() != kWalkStanding || !positioned_) UpdatePosition();
  if (speaker_) {
    const RColor* colour = GetEntityWorld().TryGet<RColor>(speaker_->entity);
    // The speaker's own alpha replaces the one passed in, so the text fades along with the
    // character.
    alpha = colour ? colour->alpha : 1.0f;
  }
  TPoint position = GetPoint(id::TextPosition);
  // A speaker's text is placed in scene pixels; it is drawn where the view
  // shows them.
  if (speaker_) {
    TRect view, scene;
    TKestralune* db = GetOwner();
    if (db && GetTextServices().GetSceneView(db->GetGameObject(), view, scene))
      position = TPoint(position.x - view.x, position.y - view.y);
  }
  const int32_t alignment = GetInt(id::TextAlignment);
  bool handled = false;
  if (Module().scriptHooks.callRenderHooks) {
    const int32_t answer = Module().scriptHooks.callRenderHooks(transform, TKesObjRef(Get()), lines_, widths_,
                                                                position, alignment, alpha);
    // Only a positive answer means that the hook drew the text; zero and negative answers leave
    // the drawing to the code below.
    if (answer >= 0) handled = answer != 0;
  }
  // Runs even when the script hooks have drawn the text. If the call succeeds its answer replaces
  // theirs; if it fails, theirs stands.
  if (!Module().renderHook.empty()) {
    const std::string function = Utf8FromWide(Module().renderHook);
    TScriptValue object, lines, widths, at, align, opacity, result;
    object.SetLink(TKesObjRef(Get()));
    TStringList lineList;
    for (const TString& line : lines_) lineList.push_back(TCompactString(Utf8FromWide(line).c_str()));
    lines.SetStringList(lineList);
    TIntList widthList(widths_.begin(), widths_.end());
    widths.SetIntList(widthList);
    at.SetPoint(position);
    align.SetInt(alignment);
    opacity.SetFloat(alpha);
    result.SetBool(false);
    SetCurrentScriptContext("TextRenderHook");
    if (CallHookFunction(function.c_str(), {&object, &lines, &widths, &at, &align, &opacity}, {&result}))
      handled = result.GetBool();
  }
  if (handled) return;
  TFontManager* fonts = GetTextServices().GetFontManager();
  if (!fonts) return;
  fonts->SetCurrentFont(GetLink(id::TextFont), true);
  fonts->DrawLines(transform, lines_, widths_, alignment, position, alpha);
}

void TGText::Stop() {
  // Called before the fields are cleared, so the handler can still read the page. The test for an
  // active text keeps a second Stop from reporting again.
  if (!IsEmpty() && GetBool(id::TextActive)) FireTextStopped(*this);
  TSText::Stop();
  ReleaseSpeaker();
  DetachFromEntity();
}

// The removal of a component may concern an entity this text has already left; only the current
// one is forgotten.
void TGText::DetachEntity(uint32_t entity) {
  if (entity == entity_) entity_ = kNoTextEntity;
}

// A component that meanwhile points to another text is left in place.
void TGText::DetachFromEntity() {
  if (entity_ == kNoTextEntity) return;
  const TEntity entity = entity_;
  entity_ = kNoTextEntity;
  TEntityWorld& world = GetEntityWorld();
  const RText* component = world.TryGet<RText>(entity);
  // Removal runs the pool's destroy callback, which tells this text; the
  // entity is forgotten first so that changes nothing.
  if (component && component->text == this) world.Remove<RText>(entity);
}

// Rebuilds what the state object does not hold as such: the speaker pointer from the owner link,
// the clock from the saved time, and the lines from the page and font. Neither sound nor handler
// is started.
void TGText::RestoreState() {
  positioned_ = false;
  SetSuspended(false);
  SetElapsed(GetInt(id::TextTimeElapsed));
  const TKesObjRef owner = GetLink(id::TextOwner);
  speaker_ = !owner.IsEmpty() && owner.GetId().GetTableIndex() == tb::Characters
                 ? GetTextServices().FindCharacter(owner)
                 : nullptr;
  Layout();
}

void TGText::Rebind(const TKesObjRef& state, TGCharacter* speaker, const TKesObjRef& owner, int32_t alignment,
                    const TKesObjRef& font, const TPoint& position, bool background) {
  // Only the reference changes; the former state object is neither cleared nor deleted here. Init
  // then releases the old speaker through Start and runs the text on the new state.
  static_cast<TKesObjRef&>(*this) = state;
  Init(speaker, owner, alignment, font, position, background);
}

void TGText::Resume() {
  // A speaker that is walking or still talking is not made to start over.
  if (speaker_ && speaker_->GetWalkState() == kWalkStanding) TalkAgain();
  SetSuspended(false);
}

// ---- THText ---------------------------------------------------------------------

THText::THText(const TKesObjRef& state, const TKesObjRef& text, TGCharacter* speaker, const TKesObjRef& owner,
               int32_t alignment, const TKesObjRef& font, const TPoint& position, bool background, bool timed)
    : TGText(state, text, speaker, owner, alignment, font, position, background, timed), listened_(state) {
  // Added after the base class is built, so changes made while Init runs there are not reported;
  // ShowNextPage does its own layout. listened_ remembers which object has the listener, whatever
  // the base reference later points to.
  listened_.AddListener(this);
}

THText::THText(const TKesObjRef& state, const TKesObjRef& text) : TGText(state, text), listened_(state) {
  listened_.AddListener(this);
}

// Runs before the TGText destructor, which writes to the state and deletes it, so no change is
// reported to a half-destroyed object.
THText::~THText() { listened_.RemoveListener(this); }

void THText::Rebind(const TKesObjRef& state, TGCharacter* speaker, const TKesObjRef& owner, int32_t alignment,
                    const TKesObjRef& font, const TPoint& position, bool background) {
  // The listener has to leave the old object before listened_ changes, and joins the new one
  // before Init writes to it.
  listened_.RemoveListener(this);
  listened_ = state;
  listened_.AddListener(this);
  TGText::Rebind(state, speaker, owner, alignment, font, position, background);
}

// Answers changes made from outside, such as a script setting the page or the font. Both change
// the size of the lines, so they are broken again and the position is dropped. Layout only reads
// these fields and so does not trigger this again.
void THText::OnFieldChanged(int32_t fieldId, TKestraluneObject*) {
  if (fieldId != id::TextCurrentText && fieldId != id::TextFont) return;
  positioned_ = false;
  Layout();
}
