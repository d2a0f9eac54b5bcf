// The game control's texts (current, background, object), the dialog panel,
// the tweens and timers of scripts and the game object's field reactions.
#include <cctype>
#include <cmath>
#include <set>

#include "app/game/game_control.h"
#include "app/screen/cursor_control.h"
#include "app/shell/player_state.h"
#include "foundation/link/editor_link.h"
#include "foundation/log.h"
#include "lua/host/lua_api.h"
#include "lua/host/lua_host.h"
#include "runtime/characters/character.h"
#include "runtime/texts/text_presentation.h"
#include "scene/entities/entity_components.h"
#include "scene/interfaces/interface.h"
#include "scene/scenes/scene.h"
#include "schema/game_database.h"
#include "schema/game_ids.h"
#include "schema/schema_data.h"
#include "schema/texts.h"

using namespace schema::id;
namespace table = schema::table;

namespace {

// A null text counts as inactive, so callers can pass currentText_.get() without a check of their
// own.
bool IsActive(const THText* text) { return text && text->GetBool(TextActive); }

// A missing text, or one without a speaker, is spoken by nobody; it matches no character, not even
// an empty reference.
bool SpokenBy(const THText* text, const TKesObjRef& character) {
  const TGCharacter* speaker = text ? text->GetSpeakerCharacter() : nullptr;
  return speaker && static_cast<const TKesObjRef&>(*speaker).Equals(character);
}

// A name scripts can write as `a` or `a.b.c`: identifiers joined by dots.
bool IsDottedLuaName(const std::string& name) {
  if (name.empty()) return false;
  // True while the next character has to begin a part. "a.b1" passes, "1a" fails at the digit,
  // "a..b" fails at the second dot, and "a." gets through the loop but fails at the final return.
  bool start = true;
  for (char c : name) {
    // std::isalpha and std::isdigit are undefined for negative values, which a plain char can hold
    // for non-ASCII text.
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '.') {
      if (start) return false;
      start = true;
    } else if (std::isalpha(u) || c == '_' || (!start && std::isdigit(u))) {
      start = false;
    } else {
      return false;
    }
  }
  return !start;
}

// Protected body of a variable write: name, value. Walks the dotted path
// through the globals (metamethods included, so object proxies work) and
// sets the last part to the number itself.
int SetDottedVariable(lua_State* L) {
  size_t length = 0;
  const char* text = luaL_checklstring(L, 1, &length);
  const std::string name(text, length);
  // From here on the top of the stack is the table being walked, first the globals and then each
  // part's value.
  lua_pushglobaltable(L);
  size_t begin = 0;
  for (;;) {
    const size_t dot = name.find('.', begin);
    const std::string part = name.substr(begin, dot == std::string::npos ? std::string::npos : dot - begin);
    // The last part is written, not read. For "a.b.c" the loop fetches a, then b from it, and sets
    // c in b. With the number pushed on top, the table sits at -2.
    if (dot == std::string::npos) {
      lua_pushvalue(L, 2);
      lua_setfield(L, -2, part.c_str());
      return 0;
    }
    lua_getfield(L, -1, part.c_str());
    // A missing table on the way is an error and is not created. The error ends the walk and
    // arrives at the lua_pcall in WriteLuaVariable.
    if (lua_isnil(L, -1)) return luaL_error(L, "'%s' is nil", part.c_str());
    // Dropping the parent leaves just the fetched value in its place, so the stack does not grow
    // with the length of the path and -1 is again the table to search.
    lua_remove(L, -2);
    begin = dot + 1;
  }
}

void WriteLuaVariable(const std::string& name, double value) {
  lua_State* L = GetLuaState();
  if (L == nullptr) return;
  lua_pushcfunction(L, SetDottedVariable);
  lua_pushlstring(L, name.data(), name.size());
  lua_pushnumber(L, value);
  // A failed write is only logged, and the tween goes on, so the same message can come back at
  // each step. On failure Lua leaves one error value on the stack, which the pop removes to keep
  // the stack balanced.
  if (lua_pcall(L, 2, 0, 0) != LUA_OK) {
    KES_LOG(kLogError, "Tween of %s: %s", name.c_str(), lua_tostring(L, -1));
    lua_pop(L, 1);
  }
}

// A null value calls the function without arguments, as the delayed callbacks do; callback tweens
// pass their current number.
void CallReference(int32_t reference, const double* value) {
  lua_State* L = GetLuaState();
  if (L == nullptr) return;
  int32_t args = 0;
  if (value) {
    lua_pushnumber(L, *value);
    args = 1;
  }
  RunLuaReference(reference, args);
}

// The registry slot can be reused after this, so a reference is released only after its last call.
void ReleaseReference(int32_t reference) {
  if (lua_State* L = GetLuaState()) luaL_unref(L, LUA_REGISTRYINDEX, reference);
}

// Erases the records for which `step` answers false, by index; the vector
// is not touched by the callbacks, which add only to the pending lists.
template <class T, class F>
void StepAll(std::vector<T>& records, F step) {
  // The index moves on only when a record stays. After an erase the next record has slid into the
  // same place: if B of A, B, C ends at index 1, C is then at 1 and is stepped next, without being
  // skipped.
  for (size_t i = 0; i < records.size();) {
    if (step(records[i]))
      ++i;
    else
      records.erase(records.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

}  // namespace

// ---- texts -------------------------------------------------------------------------

bool TGameControl::IsTextShown(const TKesObjRef& text) const {
  return IsActive(currentText_.get()) && currentText_->GetText().Equals(text);
}

bool TGameControl::IsFreeOfTextAndDialog() const { return !IsActive(currentText_.get()) && !IsDialogRunning(); }

bool TGameControl::IsCharacterTalking(const TKesObjRef& character) const {
  // The current text has to be active to count, while a background text counts as long as it is in
  // the list.
  if (IsActive(currentText_.get()) && SpokenBy(currentText_.get(), character)) return true;
  for (const auto& text : backgroundTexts_)
    if (SpokenBy(text.get(), character)) return true;
  return false;
}

std::unique_ptr<THText> TGameControl::CreateText(const TKesObjRef& text, TGCharacter* speaker, const TKesObjRef& owner,
                                                 const TPoint& position, int32_t alignment, const TKesObjRef& font,
                                                 bool background, bool speech) {
  // Each shown text gets its own state object in ActiveTexts, apart from the text it shows. No
  // game, an empty text or a failed state object gives null, which callers have to expect.
  if (game_ == nullptr || text.IsEmpty()) return nullptr;
  const TKesObjRef state = game_->CreateActiveObject(table::ActiveTexts, text);
  if (state.IsEmpty()) return nullptr;
  return std::make_unique<THText>(state, text, speaker, owner, alignment, font, position, background, speech);
}

// The text is stopped before it is destroyed, and the caller's pointer is null afterwards. Callers
// take the text out of its list first, so the list holds no half-ended entry meanwhile.
void TGameControl::DeleteTextNow(std::unique_ptr<THText>& text) {
  if (!text) return;
  text->Stop();
  text.reset();
}

void TGameControl::ClearCurrentText() {
  // The field first: its reaction reads GameCurrentText, not the pointer.
  std::unique_ptr<THText> text = std::move(currentText_);
  // currentText_ is already null while the reaction to this write runs, but the text object itself
  // lives on until the reset below.
  GetGameObject().SetLink(GameCurrentText, TKesObjRef(), true);
  text.reset();
}

void TGameControl::DeleteCurrentText() {
  if (currentText_) ClearCurrentText();
}

void TGameControl::ShowText(const TKesObjRef& text, TGCharacter* speaker, const TPoint& position, int32_t alignment,
                            const TKesObjRef& font) {
  // A character says one thing at a time, so its background text makes way for the new current
  // text. The loop must stop after the erase, which invalidates the iterator.
  if (speaker) {
    const TKesObjRef& who = *speaker;
    for (auto it = backgroundTexts_.begin(); it != backgroundTexts_.end(); ++it) {
      if (!SpokenBy(it->get(), who)) continue;
      std::unique_ptr<THText> old = std::move(*it);
      backgroundTexts_.erase(it);
      DeleteTextNow(old);
      break;
    }
  }
  DeleteCurrentText();
  std::unique_ptr<THText> shown = CreateText(text, speaker, TKesObjRef(), position, alignment, font, false, true);
  if (!IsActive(shown.get())) return;  // an empty text ends at once
  currentText_ = std::move(shown);
  // The pointer is set before the field, so the reaction to GameCurrentText, which hides the
  // cursor during a text, already finds the new text in place.
  GetGameObject().SetLink(GameCurrentText, *currentText_, true);
}

void TGameControl::AddBackgroundText(const TKesObjRef& text, TGCharacter* speaker, const TPoint& position,
                                     int32_t alignment, const TKesObjRef& font) {
  // Background speech does not interrupt: if the speaker is already talking, the new text is
  // dropped, not queued. Texts without a speaker are not held back by this.
  if (speaker && IsCharacterTalking(*speaker)) return;
  std::unique_ptr<THText> shown = CreateText(text, speaker, TKesObjRef(), position, alignment, font, true, true);
  if (shown) backgroundTexts_.push_back(std::move(shown));
}

void TGameControl::AddObjectText(const TKesObjRef& text, const TKesObjRef& owner, const TPoint& position,
                                 int32_t alignment, const TKesObjRef& font) {
  // An owner has at most one object text. The old one goes even if the new one then cannot be
  // created, so adding an empty text just removes it.
  RemoveObjectText(owner);
  std::unique_ptr<THText> shown = CreateText(text, nullptr, owner, position, alignment, font, true, false);
  if (!shown) return;
  // The raw pointer stays valid after the move, since only the unique_ptr changes its place and
  // not the text, even when the vector grows.
  THText* raw = shown.get();
  objectTexts_.push_back(std::move(shown));
  // An owner without an entity is no error: the text stays in the list, where ReattachObjectTexts
  // can find it later.
  const TEntity entity = GetEntityOfObject(owner);
  if (entity != kNoEntity) AttachTextToEntity(entity, raw);
}

void TGameControl::RemoveObjectText(const TKesObjRef& owner) {
  for (auto it = objectTexts_.begin(); it != objectTexts_.end(); ++it) {
    if (!(*it)->GetLink(TextOwner).Equals(owner)) continue;
    std::unique_ptr<THText> old = std::move(*it);
    objectTexts_.erase(it);
    old.reset();
    return;
  }
}

// The text may be shown in the background and as the current text at once, so both places are
// searched. Object texts are left alone; they go by their owner, through RemoveObjectText.
void TGameControl::RemoveText(const TKesObjRef& text) {
  for (auto it = backgroundTexts_.begin(); it != backgroundTexts_.end(); ++it) {
    if (!(*it)->GetText().Equals(text)) continue;
    std::unique_ptr<THText> old = std::move(*it);
    backgroundTexts_.erase(it);
    DeleteTextNow(old);
    break;
  }
  if (currentText_ && currentText_->GetText().Equals(text)) ClearCurrentText();
}

void TGameControl::ClearAllTexts() {
  // The lists are swapped into locals first, so code that runs while the texts end sees empty
  // members and not a list that is being taken apart.
  std::vector<std::unique_ptr<THText>> background, objects;
  background.swap(backgroundTexts_);
  objects.swap(objectTexts_);
  for (auto& text : background) DeleteTextNow(text);
  for (auto& text : objects) DeleteTextNow(text);
  if (currentText_) {
    // During shutdown, or without a game object, only the pointer is dropped, because
    // ClearCurrentText would write a field and set off its reaction.
    if (shuttingDown_ || GetGameObject().IsEmpty())
      currentText_.reset();
    else
      ClearCurrentText();
  }
}

void TGameControl::SkipText() {
  TKesObjRef game = GetGameObject();
  // A hidden cursor also blocks skipping, unless the game sets GameAlwaysAllowSkipText.
  if (game.GetBool(GameHideCursor) && !game.GetBool(GameAlwaysAllowSkipText)) return;
  if (!IsActive(currentText_.get())) return;
  currentText_->ShowNextPage();
  // Asking for the next page may have ended the text; only then is it cleared here, otherwise it
  // stays as the current text.
  if (!IsActive(currentText_.get())) ClearCurrentText();
}

void TGameControl::UpdateTexts(int32_t elapsed) {
  TEditorLink::BeginSample(4, "Texts", -1);
  // A text's update may end it; the lists are walked by index.
  for (size_t i = 0; i < backgroundTexts_.size(); ++i)
    if (IsActive(backgroundTexts_[i].get())) backgroundTexts_[i]->Update(elapsed);
  // An ended current text is cleared at once, which also updates its field. Ended background texts
  // stay in the list until DrawTexts removes them.
  if (IsActive(currentText_.get())) {
    currentText_->Update(elapsed);
    if (!IsActive(currentText_.get())) ClearCurrentText();
  }
  TEditorLink::EndSample(4, -1);
}

bool TGameControl::DrawTexts() {
  // Ended texts are removed before anything is drawn. The index stays put after an erase, because
  // the next text has moved into that place.
  for (size_t i = 0; i < backgroundTexts_.size();) {
    if (IsActive(backgroundTexts_[i].get())) {
      ++i;
      continue;
    }
    std::unique_ptr<THText> old = std::move(backgroundTexts_[i]);
    backgroundTexts_.erase(backgroundTexts_.begin() + static_cast<std::ptrdiff_t>(i));
    DeleteTextNow(old);
  }
  for (auto& text : backgroundTexts_) text->Draw(TMatrix3(), 1.0f);
  // The result speaks only of the current text: background texts may have been drawn although it
  // is false.
  if (!IsActive(currentText_.get())) return false;
  currentText_->Draw(TMatrix3(), 1.0f);
  return true;
}

// The link runs both ways, with the entity's RText pointing to the text and the text knowing its
// entity. Both ends have to change together, or one of them would keep pointing at something that
// no longer belongs to it.
void TGameControl::AttachTextToEntity(TEntity entity, THText* text) {
  if (text == nullptr || entity == kNoEntity) return;
  // A text lives on one entity: the old one would keep a pointer to it.
  if (text->GetEntity() != TGText::kNoTextEntity && text->GetEntity() != entity) text->DetachFromEntity();
  TEntityWorld& world = GetEntityWorld();
  if (RText* existing = world.TryGet<RText>(entity)) {
    // A different text on this entity is told to let go before its place is taken; attaching the
    // same text again skips this.
    if (existing->text && existing->text != text) existing->text->DetachEntity(entity);
    existing->text = text;
  } else {
    world.Emplace<RText>(entity, RText{text});
  }
  // An ERenderable that is already there keeps its values; it is added only when missing, for
  // example to an entity that drew nothing before.
  world.GetOrEmplace<ERenderable>(entity);
  text->SetEntity(entity);
}

void TGameControl::ReattachObjectTexts() {
  TGScene* scene = GetScene();
  if (scene == nullptr) return;
  for (auto& text : objectTexts_) {
    const TKesObjRef owner = text->GetLink(TextOwner);
    // Owners that are empty or from a table other than Objects are passed over before the scene is
    // searched.
    if (owner.IsEmpty() || owner.GetId().GetTableIndex() != table::Objects) continue;
    const TEntity entity = scene->FindEntity(owner);
    if (entity == kNoEntity) continue;
    AttachTextToEntity(entity, text.get());
    return;
  }
}

// ---- dialogs -------------------------------------------------------------------------

TKesObjRef TGameControl::CurrentCursorObject() {
  TCursorControl* cursor = GetCursorControl();
  return cursor ? cursor->GetCurrentCursor() : TKesObjRef();
}

void TGameControl::StartDialog(const TKesObjRef& dialog) {
  // A dialog that is already running is not replaced; the new one is ignored.
  if (IsDialogRunning() || dialog.IsEmpty()) return;
  // The cursor is remembered before SelectCursor changes it. EndDialog needs both this one and the
  // dialog cursor to tell whether something else was chosen in between.
  cursorBeforeDialog_ = CurrentCursorObject();
  dialogCursor_ = currentCharacter_ ? currentCharacter_->GetLink(CharacterDialogCursor) : TKesObjRef();
  // A character without a dialog cursor keeps the pointer the game shows;
  // selecting the empty link would leave the choices without one.
  if (!dialogCursor_.IsEmpty()) SelectCursor(dialogCursor_);
  GetGameObject().SetLink(GameDialog, dialog, true);
  dialogPanel_.Start(dialog);
}

void TGameControl::EndDialog() {
  if (!IsDialogRunning()) return;
  dialogPanel_.Reset();
  TKesObjRef game = GetGameObject();
  game.SetLink(GameDialog, TKesObjRef(), true);
  // A cursor that a script chose during the dialog stays; otherwise the
  // pointer of before the dialog comes back when no command cursor takes
  // its place, so a game without command cursors is not left without one.
  const TKesObjRef shown = CurrentCursorObject();
  // This is worked out before any cursor is selected below, since SelectCursor changes what is
  // shown. It holds when no cursor is shown, or when the shown one is the dialog's or the one from
  // before.
  const bool dialogsOwn = shown.IsEmpty() || shown.Equals(dialogCursor_) || shown.Equals(cursorBeforeDialog_);
  const TKesObjRef command = game.GetLink(GameActiveCommand);
  if (!command.IsEmpty()) SelectCursor(command);
  // With no active command, the cursor from before the dialog returns. With a command whose
  // selection left some cursor showing, that one stays; if it left none, the earlier cursor is the
  // fallback.
  if (dialogsOwn && !cursorBeforeDialog_.IsEmpty() && (command.IsEmpty() || CurrentCursorObject().IsEmpty()))
    SelectCursor(cursorBeforeDialog_);
  // Both references belong to one dialog only and are emptied here, so the next one starts without
  // leftovers.
  cursorBeforeDialog_.Release();
  dialogCursor_.Release();
}

bool TGameControl::DrawDialog() {
  if (!IsDialogRunning()) return false;
  // The choices need a pointer, so the cursor is switched on at each draw, even if GameHideCursor
  // had hidden it.
  SetCursorShown(true);
  dialogPanel_.Draw();
  return true;
}

// ---- resolution and mouse ------------------------------------------------------------

void TGameControl::UpdateResolution() {
  TPoint size = GetGameObject().GetPoint(GameWindowResolution);
  // The override counts only when both sides are positive: 800 x 0 leaves the game's own
  // resolution in use.
  if (resolutionOverride_.x > 0 && resolutionOverride_.y > 0) size = resolutionOverride_;
  resolution_ = size;
  Init(size.x, size.y);
}

void TGameControl::RefreshMousePosition() {
  if (refreshPosition_ != TPoint(-1, -1)) MouseMove(refreshPosition_);
}

// ---- tweens and timers ---------------------------------------------------------------

bool TFieldTweenRecord::StepFieldTween(float elapsed) {
  // The one write of a field tween's step is the effects' own.
  TFieldTween tween(x, y, object, field);
  const bool keep = tween.Step(elapsed);
  // The progress lives in the record and the TFieldTween is only a temporary. Without copying x
  // and y back, each step would start again from the same state.
  x = tween.X();
  y = tween.Y();
  return keep;
}

bool TGameControl::AddVariableTween(const TTween& tween, const std::string& name) {
  // The name is checked once here, so a bad one is refused with a single message instead of
  // failing at each step.
  if (!IsDottedLuaName(name)) {
    KES_LOG(kLogError, "A tween needs a Lua variable name, not \"%s\"", name.c_str());
    return false;
  }
  // While StepTweens walks the lists, a push could move the records it is working on, so the new
  // tween waits in the pending list. True then means accepted, not yet running.
  if (steppingTweens_) {
    pendingVariableTweens_.push_back({tween, name});
    return true;
  }
  // A new tween replaces the one on the same variable; two of them would overwrite each other's
  // value at each step. The comparison is by exact text.
  std::erase_if(variableTweens_, [&name](const TVariableTween& record) { return record.name == name; });
  variableTweens_.push_back({tween, name});
  return true;
}

void TGameControl::AddCallbackTween(const TTween& tween, int32_t reference) {
  (steppingTweens_ ? pendingCallbackTweens_ : callbackTweens_).push_back({tween, reference});
}

void TGameControl::AddFieldTween(const TFieldTweenRecord& record) {
  if (record.object.IsEmpty()) return;
  if (steppingTweens_) {
    pendingFieldTweens_.push_back(record);
    return;
  }
  // One object and field pair has one tween, for the same reason as with variables. Tweens on
  // other fields of the same object go on.
  std::erase_if(fieldTweens_, [&record](const TFieldTweenRecord& other) {
    return other.field == record.field && other.object.Equals(record.object);
  });
  fieldTweens_.push_back(record);
}

void TGameControl::AddDelayedCode(double milliseconds, const std::string& code) {
  (steppingTweens_ ? pendingDelayedCode_ : delayedCode_).push_back({milliseconds, code});
}

void TGameControl::AddDelayedCallback(double milliseconds, int32_t reference) {
  (steppingTweens_ ? pendingDelayedCallbacks_ : delayedCallbacks_).push_back({milliseconds, reference});
}

void TGameControl::UpdateTweens(int32_t elapsed) {
  TEditorLink::BeginSample(4, "Tweens", -1);
  // The tweens take the elapsed time as a float, while the timers subtract the whole milliseconds.
  StepTweens(static_cast<float>(elapsed), elapsed);
  TEditorLink::EndSample(4, -1);
}

void TGameControl::StepTweens(float t, int32_t elapsed) {
  // From here until the flag falls, the Add methods called from Lua write to the pending lists,
  // which keeps the lists walked by StepAll unchanged.
  steppingTweens_ = true;
  StepAll(callbackTweens_, [t](TCallbackTween& record) {
    record.tween.Update(t);
    const double value = record.tween.Value();
    // The call comes before the check for the end, so the function also receives the value of the
    // last step. Only then is its reference released.
    CallReference(record.reference, &value);
    if (!record.tween.IsFinished()) return true;
    ReleaseReference(record.reference);
    return false;
  });
  StepAll(fieldTweens_, [t](TFieldTweenRecord& record) { return record.StepFieldTween(t); });
  StepAll(variableTweens_, [t](TVariableTween& record) {
    record.tween.Update(t);
    WriteLuaVariable(record.name, record.tween.Value());
    return !record.tween.IsFinished();
  });
  StepAll(delayedCode_, [elapsed](TDelayedCode& record) {
    // A timer fires in the first step that brings it to 0 or below. With 100 ms and steps of 40 it
    // goes to 60, 20 and -20, so it runs in the third step; the 20 ms too many are not made up.
    record.milliseconds -= elapsed;
    if (record.milliseconds > 0) return true;
    const std::string code = record.code;
    RunLuaScript(code.c_str(), code.c_str());
    return false;
  });
  StepAll(delayedCallbacks_, [elapsed](TDelayedCallback& record) {
    record.milliseconds -= elapsed;
    if (record.milliseconds > 0) return true;
    // A delayed callback runs once: its reference is released right after the call and the record
    // is erased.
    CallReference(record.reference, nullptr);
    ReleaseReference(record.reference);
    return false;
  });
  // The flag has to fall before the Add calls below, or they would put the records straight back
  // into the pending lists.
  steppingTweens_ = false;
  // What the calls added joins now, through the usual replacing rules.
  auto variables = std::move(pendingVariableTweens_);
  auto callbacks = std::move(pendingCallbackTweens_);
  auto fields = std::move(pendingFieldTweens_);
  auto code = std::move(pendingDelayedCode_);
  auto delayed = std::move(pendingDelayedCallbacks_);
  // A moved-from vector is valid but its content is unspecified, so clear makes sure that the
  // pending lists are empty for the next step.
  pendingVariableTweens_.clear();
  pendingCallbackTweens_.clear();
  pendingFieldTweens_.clear();
  pendingDelayedCode_.clear();
  pendingDelayedCallbacks_.clear();
  // The records join in the order they were added, so of two pending tweens on one variable the
  // later one stays. Their first step comes with the next StepTweens, not in this one.
  for (auto& r : variables) AddVariableTween(r.tween, r.name);
  for (auto& r : callbacks) AddCallbackTween(r.tween, r.reference);
  for (auto& r : fields) AddFieldTween(r);
  for (auto& r : code) AddDelayedCode(r.milliseconds, r.code);
  for (auto& r : delayed) AddDelayedCallback(r.milliseconds, r.reference);
}

// ---- the game object's field reactions ---------------------------------------------------

void THGameControl::OnFieldChanged(int32_t field, TKestraluneObject* related) {
  (void)related;
  // The cursor's and the interfaces' fields (GameWaitCursor,
  // GameHideInterfaces, GameActiveCommand) are the cursor component's.
  if (OnCursorOrInterfaceField(field)) return;
  TKesObjRef game = GetGameObject();
  switch (field) {
    // SetCurrentCharacter writes this same field itself, but with false, so the reaction does not
    // call it again.
    case GameCurrentCharacter: SetCurrentCharacter(game.GetLink(GameCurrentCharacter), 1, TKesObjRef()); break;
    case GameCurrentScene: ChangeScene(game.GetLink(GameCurrentScene), 1, 0); break;
    case GameHoldTime: PlayerState.HoldTime = game.GetInt(GameHoldTime); break;
    case GameSavedObject: interaction_.RestoreSavedObject(); break;
    case GameScrollPosition:
      // Without a scene or its scroll component the new position stays in the field alone.
      if (TGScene* scene = GetScene()) {
        if (RSceneScroll* scroll = scene->GetSceneScroll()) {
          const TPoint position = game.GetPoint(GameScrollPosition);
          scroll->scrollX = static_cast<float>(position.x);
          scroll->scrollY = static_cast<float>(position.y);
        }
      }
      break;
    // The field holds thousandths, the same scale LoadGameData uses: 500 gives a speed of 0.5.
    case GameScrollSpeed: SetEdgeScrollSpeed(static_cast<float>(game.GetInt(GameScrollSpeed)) / 1000.0f); break;
    case GameScrollToPoint:
      GetScrolling().OnScrollToPointChanged();
      break;
    case GameStandardLanguage: SetCurrentLanguage(game.GetLink(GameStandardLanguage)); break;
    case GameSpeechLanguage: SetSpeechLanguage(game.GetLink(GameSpeechLanguage)); break;
    case GameCurrentText:
    case GameHideCursor:
      // Both fields decide together: the cursor shows only when there is no current text and
      // GameHideCursor is off. During a scene transition it is left as it is.
      if (!IsSceneTransitionRunning())
        SetCursorShown(game.GetLink(GameCurrentText).IsEmpty() && !game.GetBool(GameHideCursor));
      break;
    case GameScrollCharacter:
      // The pointer is looked up again from the field, and SetFollowScrollState then reads that
      // field too, so both follow the same character.
      scrollCharacter_ = FindCharacterOrNull(game.GetLink(GameScrollCharacter));
      SetFollowScrollState();
      break;
    case GameQuake:
    case GameQuakeForce:
    case GameQuakeSpeed:
      // A changed force or speed during a quake calls StartShake again with both current values.
      // With GameQuake off, changing them starts nothing.
      if (game.GetBool(GameQuake))
        StartShake(game.GetInt(GameQuakeForce), game.GetInt(GameQuakeSpeed));
      else
        StopShake();
      break;
    case GameUsedItem:
    case GameUsedItemPicked:
      // Either field passes both values on, so writing the two one after the other calls
      // SetUsedItem twice, the first time with the old value of the second field.
      interaction_.SetUsedItem(game.GetLink(GameUsedItem), game.GetBool(GameUsedItemPicked));
      break;
    case GameDefaultSpeechBus:
    case GameDefaultSoundBus:
    case GameWalksoundBus:
    case GameDefaultMusicBus:
      // Every playing sound finds its bus again from the game's defaults.
      if (soundInterface_) soundInterface_->RebindMixers();
      break;
    default: break;
  }
}
