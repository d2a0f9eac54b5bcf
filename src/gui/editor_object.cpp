/*
 * Lets the analysis script read and change a ScriptEditor through a Lua userdata holding the
 * editor's bare pointer. Typically a method checks its object and arguments, takes the styling
 * lock, works on the editor or the shared EditorStylingState, and pushes results after the unlock.
 * Colouring is a sequence: StartStyling takes the lock and keeps it, SetState and Forward walk the
 * text and leave colour runs behind, and EndStyling closes the last run and gives the hold back.
 * Methods called in between lock again, so the lock has to allow nested holds by one thread.
 */
#include "gui/editor_object.h"

#include <algorithm>

#include "gui/script_editor.h"
#include "lua/host/editor_fields.h"
#include "lua/host/lua_api.h"

// Debian's Lua raises by longjmp, which skips destructors: every argument
// is checked before the styling lock is taken, no guard object holds the
// lock, and nothing that can raise runs while it is held.
namespace {

constexpr const char* kMetatable = "Kestralune.Editor";

// luaL_argerror does not return, so the dereference is reached only for a userdata with this
// metatable. The userdata stores just the address and keeps nothing alive: the editor must outlive
// the script's use of it.
ScriptEditor* CheckEditor(lua_State* L) {
  void* data = luaL_testudata(L, 1, kMetatable);
  if (!data) luaL_argerror(L, 1, "invalid object");
  return *static_cast<ScriptEditor**>(data);
}

// Saturates instead of wrapping: 5000000000 becomes 2147483647. Raises when the argument is no
// integer, so it has to run before Lock.
int32_t CheckInt(lua_State* L, int index) {
  const lua_Integer value = luaL_checkinteger(L, index);
  return int32_t(std::clamp<lua_Integer>(value, INT32_MIN, INT32_MAX));
}

void Lock() { EditorStylingLock().Lock(); }
void Unlock() { EditorStylingLock().Unlock(); }

// Called with the lock held, since the text can change under any other thread.
int32_t TextSize(ScriptEditor* e) { return int32_t(e->GetText().size()); }

// Accepts the marker calls without effect, but still raises on a wrong object or non-integer
// arguments.
int CheckTwoInts(lua_State* L) {
  CheckEditor(L);
  CheckInt(L, 2);
  CheckInt(L, 3);
  return 0;
}

// Does not even check its object. It can serve as __gc because the userdata owns nothing that
// needs freeing.
int Nothing(lua_State*) { return 0; }

int LineFromPosition(lua_State* L) {
  ScriptEditor* e = CheckEditor(L);
  const int32_t position = CheckInt(L, 2);
  Lock();
  const int32_t row = e->RowOfPosition(std::clamp(position, 0, TextSize(e)));
  Unlock();
  // One is added here, while PositionFromLine and GotoLine index the line list from 0; allow for
  // that when passing a result on.
  lua_pushinteger(L, row + 1);
  return 1;
}

int PositionFromLine(lua_State* L) {
  ScriptEditor* e = CheckEditor(L);
  const int32_t line = CheckInt(L, 2);
  if (line < 0) return 0;
  Lock();
  const auto& lines = e->GetLines();
  const int32_t start = lines.empty() ? 0 : lines[std::min<size_t>(size_t(line), lines.size() - 1)].start;
  Unlock();
  lua_pushinteger(L, start);
  return 1;
}

int GetText(lua_State* L) {
  ScriptEditor* e = CheckEditor(L);
  Lock();
  // Copied under the lock so that the push, which can raise, runs after the unlock.
  const std::string text = e->GetText();
  Unlock();
  lua_pushlstring(L, text.data(), text.size());
  return 1;
}

// The range excludes its end, and an end below the start means up to the end of the text. For
// "hello", (1, 3) gives "el", (3, -1) gives "lo" and (9, 12) gives an empty string.
int TextRange(lua_State* L) {
  ScriptEditor* e = CheckEditor(L);
  const int32_t first = std::max(CheckInt(L, 2), 0);
  const int32_t last = CheckInt(L, 3);
  Lock();
  std::string out;
  const int32_t size = TextSize(e);
  if (first < size) {
    const int32_t end = last < first ? size : std::min(last, size);
    out = e->GetText().substr(size_t(first), size_t(end - first));
  }
  Unlock();
  lua_pushlstring(L, out.data(), out.size());
  return 1;
}

int WordStartPosition(lua_State* L) {
  ScriptEditor* e = CheckEditor(L);
  const int32_t position = CheckInt(L, 2);
  Lock();
  // Below 0 is outside the text: the word start is the text start.
  const int32_t start = position <= 0 ? 0 : TextWordStart(e->GetText(), std::min(position, TextSize(e)), false);
  Unlock();
  lua_pushinteger(L, start);
  return 1;
}

// Removes only indicators of the current colour that lie wholly inside the range, both ends
// included. With start 10 and length 5, one from 10 to 15 goes and one from 12 to 16 stays. The
// 64-bit sum cannot overflow.
int IndicatorClearRange(lua_State* L) {
  ScriptEditor* e = CheckEditor(L);
  const int64_t start = CheckInt(L, 2);
  const int64_t end = start + CheckInt(L, 3);
  Lock();
  const int32_t colour = EditorStyling().indicatorColour;
  std::erase_if(e->GetIndicators(),
                [&](const Indicator& i) { return i.colour == colour && i.start >= start && i.end <= end; });
  Unlock();
  return 0;
}

int IndicatorFillRange(lua_State* L) {
  ScriptEditor* e = CheckEditor(L);
  const int32_t start = CheckInt(L, 2);
  const int32_t length = CheckInt(L, 3);
  Lock();
  EditorStylingState& s = EditorStyling();
  e->InsertIndicator({start, int32_t(std::clamp<int64_t>(int64_t(start) + length, INT32_MIN, INT32_MAX)),
                      s.indicatorColour, s.indicatorKind, s.indicatorText});
  // The text is used up by one indicator; otherwise the next fill would carry it too.
  s.indicatorText.clear();
  Unlock();
  return 0;
}

// Looks the number's colour up into locals, so the script's current indicator is untouched, then
// matches by colour. The end counts as inside: a fill of 5 at 10 is found from 10 through 15.
int IndicatorValueAt(lua_State* L) {
  ScriptEditor* e = CheckEditor(L);
  const int32_t number = CheckInt(L, 2);
  const int32_t position = CheckInt(L, 3);
  int32_t colour = 0, kind = 0;
  Lock();
  EditorIndicatorStyle(number, colour, kind);
  bool found = false;
  for (const Indicator& i : e->GetIndicators())
    if (i.colour == colour && i.start <= position && position <= i.end) found = true;
  Unlock();
  lua_pushinteger(L, found ? 1 : 0);
  return 1;
}

// Replaces all cursors with a single one. The caller holds the lock and has brought the position
// into the text.
void MoveCaret(ScriptEditor* e, int32_t position) {
  e->GetCursors().assign(1, TextCursor{position, position, position, 0});
}

int GotoPos(lua_State* L) {
  ScriptEditor* e = CheckEditor(L);
  const int32_t position = CheckInt(L, 2);
  Lock();
  MoveCaret(e, std::clamp(position, 0, TextSize(e)));
  Unlock();
  return 0;
}

int GotoLine(lua_State* L) {
  ScriptEditor* e = CheckEditor(L);
  const int32_t line = CheckInt(L, 2);
  Lock();
  // A line outside the list is ignored, not clamped as in PositionFromLine.
  if (line >= 0 && size_t(line) < e->GetLines().size()) MoveCaret(e, e->GetLines()[size_t(line)].start);
  Unlock();
  return 0;
}

// Stores the annotation as an indicator spanning the whole line, with the text attached.
int AnnotationSetText(lua_State* L) {
  ScriptEditor* e = CheckEditor(L);
  const int32_t line = CheckInt(L, 2);
  size_t length = 0;
  const char* text = luaL_checklstring(L, 3, &length);
  Lock();
  EditorStylingState& s = EditorStyling();
  // This overwrites the shared current indicator, even when the line turns out not to exist. Later
  // fills use style 0 until the script sets IndicatorCurrent again.
  EditorIndicatorStyle(0, s.indicatorColour, s.indicatorKind);
  if (line >= 0 && size_t(line) < e->GetLines().size()) {
    const TextLine& l = e->GetLines()[size_t(line)];
    e->InsertIndicator({l.start, l.start + l.length, s.indicatorColour, s.indicatorKind, std::string(text, length)});
  }
  Unlock();
  return 0;
}

int CharAt(lua_State* L) {
  ScriptEditor* e = CheckEditor(L);
  const int32_t position = CheckInt(L, 2);
  Lock();
  // Outside the text the result is a space, so the script gets a one-byte string for every
  // position, unlike Current.
  const char c = position >= 0 && position < TextSize(e) ? e->GetText()[size_t(position)] : ' ';
  Unlock();
  lua_pushlstring(L, &c, 1);
  return 1;
}

int AutoCActive(lua_State* L) {
  lua_pushboolean(L, 1);
  return 1;
}

// Works in two passes: the first, unlocked, may run the script's metamethods and raise; the
// second, locked, only copies finished strings. Argument 2 is not read.
int AutoCShow(lua_State* L) {
  ScriptEditor* e = CheckEditor(L);
  luaL_checktype(L, 3, LUA_TTABLE);
  // The strings are made in a Lua table first: a __tostring that raises
  // then leaves nothing of ours half built.
  const lua_Integer count = luaL_len(L, 3);
  // The count may come from a __len metamethod, so the preallocation is capped at 1048576 entries;
  // the table still grows beyond that if needed.
  lua_createtable(L, int(std::clamp<lua_Integer>(count, 0, 1 << 20)), 0);
  const int list = lua_gettop(L);
  for (lua_Integer i = 1; i <= count; ++i) {
    lua_geti(L, 3, i);
    luaL_tolstring(L, -1, nullptr);
    lua_seti(L, list, i);
    lua_pop(L, 1);
  }
  Lock();
  std::vector<std::string>& completions = e->GetCompletionList();
  completions.clear();
  for (lua_Integer i = 1; i <= count; ++i) {
    // A raw read of a value that is already a string runs no metamethod and converts nothing, so
    // it cannot raise under the lock. The string stays on the stack until it is copied.
    lua_rawgeti(L, list, i);
    size_t length = 0;
    const char* text = lua_tolstring(L, -1, &length);
    completions.emplace_back(text ? text : "", text ? length : 0);
    lua_pop(L, 1);
  }
  Unlock();
  return 0;
}

int CallTipShow(lua_State* L) {
  ScriptEditor* e = CheckEditor(L);
  size_t length = 0;
  const char* text = luaL_checklstring(L, 3, &length);
  Lock();
  std::string& tip = e->GetCallTip();
  tip.assign(text, length);
  // Line breaks are dropped, not replaced: "a\nb" becomes "ab".
  std::erase(tip, '\n');
  Unlock();
  return 0;
}

int InsertText(lua_State* L) {
  ScriptEditor* e = CheckEditor(L);
  const int32_t position = CheckInt(L, 2);
  size_t length = 0;
  const char* text = luaL_checklstring(L, 3, &length);
  Lock();
  const int32_t at = std::clamp(position, 0, TextSize(e));
  e->GetText().insert(size_t(at), text, length);
  // Told after the insertion, with the clamped place and the byte count, so both describe the text
  // as it now stands.
  e->OnTextChanged(at, int32_t(length));
  // Layout measures glyphs, which only the main thread may do.
  e->RequestRelayout();
  Unlock();
  return 0;
}

int Replace(lua_State* L) {
  ScriptEditor* e = CheckEditor(L);
  const int32_t position = CheckInt(L, 2);
  const int32_t count = CheckInt(L, 3);
  size_t length = 0;
  const char* text = luaL_checklstring(L, 4, &length);
  Lock();
  const int32_t at = std::clamp(position, 0, TextSize(e));
  // Limited to what follows the position: in a text of 10 bytes, position 8 and count 5 remove 2.
  const int32_t removed = std::clamp(count, 0, TextSize(e) - at);
  e->GetText().replace(size_t(at), size_t(removed), text, length);
  Unlock();
  return 0;
}

int Open(lua_State* L) {
  CheckEditor(L);
  luaL_checkstring(L, 2);
  return 0;
}

// Appends the run up to the styling position when the state changes.
void CloseRun(ScriptEditor* e, int32_t state) {
  EditorStylingState& s = EditorStyling();
  // An empty run adds nothing, and setting the same state again extends the run. Starting at 0,
  // state 5, three Forwards and then state 7 append a run from 0 to 3 in the colour of 5, and the
  // next run starts at 3.
  if (s.runStart >= s.position || state == s.state) return;
  e->GetColourRuns().push_back({s.runStart, s.position, EditorStateColour(s.state)});
  s.runStart = s.position;
}

// Returns with the lock still held, so other threads that take it wait until EndStyling. The
// script must reach EndStyling for them to go on.
int StartStyling(lua_State* L) {
  ScriptEditor* e = CheckEditor(L);
  const int32_t start = CheckInt(L, 2);
  const int32_t end = CheckInt(L, 3);
  Lock();
  EditorStylingState& s = EditorStyling();
  // A second start keeps one hold for the one EndStyling to come.
  if (s.inProgress) Unlock();
  s.inProgress = true;
  e->GetColourRuns().clear();
  s.position = s.runStart = start;
  s.end = end;
  s.state = -1;
  return 0;
}

int SetState(lua_State* L) {
  ScriptEditor* e = CheckEditor(L);
  const int32_t state = CheckInt(L, 2);
  Lock();
  // The run must be closed before the new state is stored, because CloseRun takes its colour from
  // the old one.
  CloseRun(e, state);
  EditorStyling().state = state;
  Unlock();
  return 0;
}

int Forward(lua_State* L) {
  CheckEditor(L);
  Lock();
  // Moves by one byte, not one character, and does not stop at the end; the script's loop relies
  // on More for that.
  ++EditorStyling().position;
  Unlock();
  return 0;
}

int More(lua_State* L) {
  CheckEditor(L);
  Lock();
  const EditorStylingState& s = EditorStyling();
  // False already on the last position: with end 5 it holds for 0 to 3 and fails at 4. The 64-bit
  // subtraction keeps the lowest end value from overflowing.
  const bool more = int64_t(s.position) < int64_t(s.end) - 1;
  Unlock();
  lua_pushboolean(L, more);
  return 1;
}

int Current(lua_State* L) {
  ScriptEditor* e = CheckEditor(L);
  Lock();
  const int32_t position = EditorStyling().position;
  const bool inside = position >= 0 && position < TextSize(e);
  const char c = inside ? e->GetText()[size_t(position)] : 0;
  Unlock();
  if (!inside) return 0;
  lua_pushlstring(L, &c, 1);
  return 1;
}

// Releases two holds after a StartStyling, its own and the one kept since then, but only its own
// when no styling is in progress. The last run ends at the current position.
int EndStyling(lua_State* L) {
  ScriptEditor* e = CheckEditor(L);
  Lock();
  EditorStylingState& s = EditorStyling();
  CloseRun(e, -1);
  s.state = -1;
  if (s.inProgress) {
    s.inProgress = false;
    Unlock();
  }
  Unlock();
  return 0;
}

int Index(lua_State* L) {
  ScriptEditor* e = CheckEditor(L);
  if (lua_type(L, 2) != LUA_TSTRING) return 0;
  luaL_getmetatable(L, kMetatable);
  lua_pushvalue(L, 2);
  // Methods win over properties of the same name. The raw lookup in the metatable avoids calling
  // this function again.
  if (lua_rawget(L, -2) == LUA_TFUNCTION) return 1;
  lua_pop(L, 2);
  const std::string key = lua_tostring(L, 2);
  if (key == "IndicStyle" || key == "IndicFore" || key == "IndicAlpha" || key == "StyleHotSpot" ||
      key == "AnnotationStyle") {
    // A fresh table on each read, so values the script assigns into it are accepted and have no
    // effect.
    lua_newtable(L);
    return 1;
  }
  // Every branch that yields a value takes the lock itself, and the single Unlock below releases
  // it; an unknown name returns before either. A new property has to follow this.
  int32_t value = 0;
  if (key == "Length") {
    Lock();
    value = TextSize(e);
  } else if (key == "LineCount") {
    Lock();
    value = int32_t(e->GetLines().size());
  } else if (key == "Anchor" || key == "CurrentPos") {
    Lock();
    value = e->GetCursors().empty() ? 0 : e->GetCursors().front().caret;
  } else {
    return 0;
  }
  Unlock();
  lua_pushinteger(L, value);
  return 1;
}

int NewIndex(lua_State* L) {
  CheckEditor(L);
  if (lua_type(L, 2) != LUA_TSTRING) return 0;
  const std::string key = lua_tostring(L, 2);
  const int type = lua_type(L, 3);
  if (key == "IndicatorCurrent" && type == LUA_TNUMBER) {
    const lua_Number number = lua_tonumber(L, 3);
    // Checked before the cast, as converting a double outside the int32 range is undefined. NaN
    // fails both comparisons and becomes -1 too.
    const int32_t n = number >= -1e9 && number <= 1e9 ? int32_t(number) : -1;
    Lock();
    EditorStylingState& s = EditorStyling();
    EditorIndicatorStyle(n, s.indicatorColour, s.indicatorKind);
    Unlock();
  } else if ((key == "IndicatorText" || key == "AutoCTyped") && type == LUA_TSTRING) {
    ScriptEditor* e = *static_cast<ScriptEditor**>(lua_touserdata(L, 1));
    size_t length = 0;
    const char* text = lua_tolstring(L, 3, &length);
    Lock();
    if (key == "IndicatorText") {
      EditorStyling().indicatorText.assign(text, length);
    } else {
      e->GetTypedPrefix().assign(text, length);
    }
    Unlock();
  }
  return 0;
}

const luaL_Reg kMethods[] = {
    {"MarkerSetFore", CheckTwoInts},
    {"MarkerDefine", CheckTwoInts},
    {"MarkerSetBack", CheckTwoInts},
    {"MarkerSetAlpha", CheckTwoInts},
    {"MarkerDeleteAll", Nothing},
    {"MarkerAdd", CheckTwoInts},
    {"LineFromPosition", LineFromPosition},
    {"PositionFromLine", PositionFromLine},
    {"GetText", GetText},
    {"textrange", TextRange},
    {"WordStartPosition", WordStartPosition},
    {"IndicatorClearRange", IndicatorClearRange},
    {"IndicatorFillRange", IndicatorFillRange},
    {"IndicatorValueAt", IndicatorValueAt},
    {"AnnotationClearAll", Nothing},
    {"GotoPos", GotoPos},
    {"GotoLine", GotoLine},
    {"AnnotationSetText", AnnotationSetText},
    {"CharAt", CharAt},
    {"AutoCActive", AutoCActive},
    {"AutoCShow", AutoCShow},
    {"CallTipShow", CallTipShow},
    {"InsertText", InsertText},
    {"Replace", Replace},
    {"Open", Open},
    {"FieldByName", FieldByName},
    {"FieldsForId", FieldsForId},
    {"FieldForId", FieldForId},
    {"StartStyling", StartStyling},
    {"EndStyling", EndStyling},
    {"More", More},
    {"SetState", SetState},
    {"Current", Current},
    {"SetLevelAt", Nothing},
    {"Forward", Forward},
    {"FieldsOfKesObj", FieldsOfKesObj},
    {"__index", Index},
    {"__newindex", NewIndex},
    {"__gc", Nothing},
    {nullptr, nullptr},
};

}  // namespace

// Must run in a Lua state before PushEditorObject: without the registered metatable a pushed
// userdata has none, and CheckEditor rejects it.
void RegisterEditorMetatable(lua_State* L) {
  luaL_newmetatable(L, kMetatable);
  luaL_setfuncs(L, kMethods, 0);
  lua_pop(L, 1);
}

// Each call makes a new userdata, and there is no __eq, so two pushes of one editor compare
// unequal in Lua.
void PushEditorObject(lua_State* L, ScriptEditor* editor) {
  *static_cast<ScriptEditor**>(lua_newuserdata(L, sizeof(ScriptEditor*))) = editor;
  luaL_setmetatable(L, kMetatable);
}
