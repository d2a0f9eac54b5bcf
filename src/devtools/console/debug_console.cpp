/*
 * Runs the in-game debug console: it edits one typed line, offers completions for the word at the
 * cursor, carries the command out against the game's database, scenes, animations and scripts, and
 * paints the result. A key enters through HandleInput, which changes text and cursor and then
 * gives CompletionUpdate one request to accept, rebuild or refilter. Enter with no candidates open
 * parses the line, replaces the old output, dispatches on verb and target and stores the line in
 * the history. Editing, completion and execution share command_, so the candidate builders see the
 * arguments of the latest parse. The matches are a run inside candidates_, given by
 * firstCandidate_ and candidateCount_, and drawing reads that run directly.
 */
#include "devtools/console/debug_console.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "audio/sound/sound_interface.h"
#include "devtools/console/overlay_canvas.h"
#include "devtools/console/performance_overlay.h"
#include "devtools/devtools_services.h"
#include "foundation/container/game_files.h"
#include "foundation/io/paths.h"
#include "foundation/io/read_file.h"
#include "foundation/log.h"
#include "foundation/platform/process_statistics.h"
#include "lua/host/lua_api.h"
#include "lua/host/lua_host.h"
#include "objectmodel/database.h"
#include "pictures/fonts/font_manager.h"
#include "render/graphics_manager.h"
#include "render/texture_pages.h"
#include "runtime/actions/action_animations.h"
#include "runtime/actions/running_actions.h"
#include "runtime/animations/animation.h"
#include "runtime/animations/running_animations.h"
#include "runtime/characters/character.h"
#include "runtime/trace_flags.h"
#include "scene/scenes/scene.h"
#include "schema/debug_dumps.h"
#include "schema/game_ids.h"
#include "schema/schema_data.h"
#include "schema/typed_handles.h"

using namespace console;
using namespace schema::id;

namespace {

constexpr int32_t kKeyHome = 0x4000004A, kKeyEnd = 0x4000004D, kKeyPageUp = 0x4000004B, kKeyPageDown = 0x4000004E;
constexpr int32_t kKeyLeft = 0x40000050, kKeyRight = 0x4000004F, kKeyUp = 0x40000052, kKeyDown = 0x40000051;
constexpr int32_t kPad8 = 0x40000060, kPad2 = 0x4000005A, kPad4 = 0x4000005C, kPad6 = 0x4000005E;
constexpr int32_t kPad7 = 0x4000005F, kPad9 = 0x40000061;
// kCtrl joins two modifier bits, so a key event is tested for a non-zero overlap, not for equality
// with the mask; either bit is enough.
constexpr int32_t kCtrl = 0x0040 | 0x0080, kLeftAlt = 0x0100;
constexpr int32_t kTracePictures = 4;
// ExecuteLine drops entries from the front, the oldest end, once the history holds more lines than
// this.
constexpr size_t kHistoryLimit = 25;
// Below this the page view collapses to nothing (and at 0 divides by zero).
constexpr float kMinViewScale = 0.1f;

TString W(const char* text) { return TString::ConstructFromUtf8(text); }

// Text is indexed in UTF-16 units, and a character beyond the basic plane takes two: a high half
// followed by a low half. Cursor steps and deletions test both halves, so a stray single half
// still counts as one character.
bool IsHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// One code point back or forward from `at`, never splitting a pair.
int32_t StepBack(const TString& s, int32_t at) {
  // Needs `at` of 1 or more, which callers check first. With a pair in units 0 and 1 and the
  // cursor at 2, the step lands on 0; in plain text it lands on 1.
  if (at >= 2 && IsLow(s[at - 1]) && IsHigh(s[at - 2])) return at - 2;
  return at - 1;
}
int32_t StepForward(const TString& s, int32_t at) {
  // Needs `at` below the length. The bound on at + 1 keeps the look at the second half inside the
  // text when the cursor stands before the last unit.
  if (at + 1 < int32_t(s.size()) && IsHigh(s[at]) && IsLow(s[at + 1])) return at + 2;
  return at + 1;
}

// Null when there are no services as well as when there is no database, so callers have a single
// case to test.
TKestralune* Database() {
  TDevToolsServices* services = GetDevToolsServices();
  return services ? services->GetDevToolsDatabase() : nullptr;
}

// True means `out` is a usable reference. It also means that the services exist, since the
// database came from them; commands rely on this when they call through GetDevToolsServices()
// without a null test after a successful lookup.
bool FindNamed(int32_t table, const TString& name, TKesObjRef& out) {
  TKestralune* db = Database();
  return db && db->FindObjectByName(table, name, out) && !out.IsNull();
}

bool SameName(const TKesObjRef& object, const TString& name) { return object.GetName().ToWide() == name; }

// Scans the owner's links in order, so the first of several equal names wins; a null reference
// means no match.
TKesObjRef FindInList(const TKesObjRef& owner, int32_t field, const TString& name) {
  TKesObjRefList list;
  owner.GetLinks(field, list, false);
  for (const TKesObjRef& o : list)
    if (SameName(o, name)) return o;
  return TKesObjRef();
}

// Looks through the whole object table but accepts only objects flagged as items, so an ordinary
// object of the same name does not hide an item.
TKesObjRef FindItem(const TString& name) {
  TKestralune* db = Database();
  if (!db) return TKesObjRef();
  TKesObjRefList objects;
  db->GetTableObjects(schema::table::Objects, objects, false);
  std::vector<TKesObjRef> byId(objects.begin(), objects.end());
  // The order of ids decides between items that share a name: the lowest id is found, whatever
  // order the table returns.
  std::sort(byId.begin(), byId.end(),
            [](const TKesObjRef& a, const TKesObjRef& b) { return a.GetId().GetObjectId() < b.GetId().GetObjectId(); });
  for (const TKesObjRef& o : byId)
    if (o.GetBool(ObjectIsItem) && SameName(o, name)) return o;
  return TKesObjRef();
}

// A null reference stands for both "no services" and "no scene on screen"; the commands that need
// a scene turn it into their own message.
TKesObjRef ShownSceneObject() {
  TDevToolsServices* services = GetDevToolsServices();
  TGScene* scene = services ? services->GetShownScene() : nullptr;
  return scene ? scene->GetScene() : TKesObjRef();
}

// Appends to `out` and leaves the caller's list in its own order, because the sorting is done on a
// copy of the references.
void AddSortedNames(const TKesObjRefList& objects, std::vector<TString>& out) {
  std::vector<TKesObjRef> list(objects.begin(), objects.end());
  std::sort(list.begin(), list.end(),
            [](const TKesObjRef& a, const TKesObjRef& b) { return a.GetName().Compare(b.GetName()) < 0; });
  for (const TKesObjRef& o : list) out.push_back(o.GetName().ToWide());
}

bool ReadDecimal(const TString& text, int64_t& value) { return ReadNumber(text, 10, value); }

// "%d" over two characters: a leading number, else 0.
int32_t SlotNumber(const TString& text) {
  // The zero stays when nothing can be read. %d reads in base ten, so a leading zero is harmless:
  // "08" gives 8.
  int value = 0;
  std::sscanf(text.ToStdString().c_str(), "%d", &value);
  return value;
}

}  // namespace

// The unit changes at 10000 bytes and at 10000000 bytes, and the divisions drop the remainder:
// 9999 prints as "9999 Bytes", 10000 as "9 KB", 9999999 as "9765 KB" and 10000000 as "9 MB".
std::string FormatAnimationMemoryTotal(int64_t bytes) {
  char text[96];
  if (bytes <= 9999)
    std::snprintf(text, sizeof text, "%lld Bytes", static_cast<long long>(bytes));
  else if (bytes > 9999999)
    std::snprintf(text, sizeof text, "%lld MB", static_cast<long long>(bytes / 1048576));
  else
    std::snprintf(text, sizeof text, "%lld KB", static_cast<long long>(bytes / 1024));
  return std::string("Total size of all active animations in graphics memory: ") + text;
}

// Walks the text up to the cursor and counts finished words, which gives the number of the word
// being typed; it then looks ahead from the cursor for that word's end. For "SET VALUE" with the
// cursor at 6, the space at 3 finishes word 0, the V at 4 starts word 1, and `word` is the whole
// "VALUE", not just the part before the cursor.
TArgumentLocation LocateArgument(const TString& text, int32_t cursor) {
  TArgumentLocation at;
  const int32_t n = int32_t(text.size());
  // A cursor outside the text is pulled to the nearest end, so the scan below cannot read past the
  // text.
  const int32_t k = std::clamp(cursor, 0, n);
  bool inWord = false, quoted = false;
  int32_t wordStart = 0, contentStart = 0;
  at.wordEnd = n;
  // The separator that ended the last finished word.
  int32_t afterLastWord = 0;
  for (int32_t i = 0; i < k; ++i) {
    const char16_t c = text[i];
    if (inWord) {
      const bool endsUnquoted = !quoted && c == u' ';
      // A closing quote finishes the word only when a space follows it and that space also lies
      // before the cursor. In "A B" C, typed with its quotes, a cursor at 5, right behind the
      // closing quote, is still in word 0; at 6 it has passed the space and the index becomes 1.
      const bool endsQuoted = quoted && i > contentStart - 1 && c == u'"' && i < k - 1 && text[i + 1] == u' ' &&
                              i >= contentStart;
      if (endsUnquoted || endsQuoted) {
        inWord = false;
        ++at.index;
        // A quoted word ends with two units, the quote and the space, and an unquoted one with the
        // space alone; the next word can start just behind them.
        afterLastWord = endsQuoted ? i + 2 : i + 1;
        if (endsQuoted) ++i;  // the space after the quote is the separator
      }
    } else if (c != u' ') {
      // Spaces met outside a word reach neither branch, so a run of several blanks counts as one
      // separator and does not raise the index.
      inWord = true;
      wordStart = i;
      quoted = c == u'"';
      // The opening quote belongs to the word's place in the line but not to its content;
      // candidates are compared with the content, which has no quote.
      contentStart = quoted ? i + 1 : i;
    }
  }
  at.inWord = inWord;
  if (inWord) {
    int32_t j = n;
    for (int32_t i = k; i < n; ++i) {
      if ((!quoted && text[i] == u' ') || (quoted && text[i] == u'"' && i >= contentStart)) {
        j = i;
        break;
      }
    }
    at.wordStart = wordStart;
    at.wordEnd = j == n ? n : std::min(n, quoted && text[j] == u'"' ? j + 2 : j + 1);
    at.word = TString(text.substr(contentStart, std::max(0, j - contentStart)));
  } else {
    // Between words the start is the spot right behind the last separator, so a completion taken
    // there replaces extra blanks instead of following them.
    at.wordStart = afterLastWord;
    at.wordEnd = n;
  }
  return at;
}

// The history position starts at the end, which HistoryStep treats as "nothing recalled yet".
TDebugConsole::TDebugConsole() {
  historyPosition_ = history_.end();
  Reset();
}

// Restores the editing state for an empty line. Output lines, history, view mode and the candidate
// list are left alone, so a caller that wants the verb list again has to call BuildCandidates(0)
// itself.
void TDebugConsole::Reset() {
  // Clear() keeps commandText, so the text has to be emptied separately.
  command_.commandText.clear();
  command_.Clear();
  cursor_ = 0;
  scrollX_ = 0;
  caretTimer_.Restart();
  caretOn_ = true;
  outputPage_ = 0;
  completionArgument_ = 0;
  completionSceneArgument_ = -1;
  // With nothing parsed yet, only word 0 has candidates: category 0, the verbs.
  completionPlan_ = {0};
  selectedCandidate_ = 0;
  candidateBoxX_ = 0;
  candidateBoxXPending_ = true;
}

// Leaves the candidate list as it was; only the text and a cursor clamped to it change.
void TDebugConsole::SetCommandText(const TString& text, int32_t cursor) {
  command_.commandText = text;
  cursor_ = std::clamp(cursor, 0, int32_t(text.size()));
}

// Returns the whole run of matches, including those beyond the rows that fit on screen. The second
// bound keeps the run inside the list.
std::vector<std::string> TDebugConsole::ShownCandidates() const {
  std::vector<std::string> out;
  for (int32_t i = 0; i < candidateCount_ && firstCandidate_ + i < int32_t(candidates_.size()); ++i)
    out.push_back(candidates_[firstCandidate_ + i].ToStdString());
  return out;
}

// Hiding changes nothing but the flag; opening starts over with an empty line, no output and the
// verb list.
void TDebugConsole::SetVisible(bool visible) {
  visible_ = visible;
  if (!visible) return;
  Reset();
  outputLines_.clear();
  BuildCandidates(0);
}

// A window narrower than 800 keeps the margins it had. The row count is worked out last because it
// depends on marginY_.
void TDebugConsole::UpdateMargins() {
  TDevToolsServices* services = GetDevToolsServices();
  if (!services) return;
  const TPoint size = services->GetGameWindowSize();
  if (size.x >= 1024)
    marginX_ = marginY_ = 30;
  else if (size.x >= 800)
    marginX_ = marginY_ = 20;
  UpdateCandidateRows();
}

// Has to run again after a change of font, margin or window size, since all three enter the
// result.
void TDebugConsole::UpdateCandidateRows() {
  TDevToolsServices* services = GetDevToolsServices();
  TFontManager* fonts = services ? services->GetDevToolsFontManager() : nullptr;
  int32_t h = 0;
  if (fonts) {
    fonts->SelectFontByIndex(fontIndex_);
    h = fonts->GetLineHeight();
  }
  const int32_t height = services ? services->GetGameWindowSize().y : 0;
  // Three line heights and the margin are set aside. For a window 600 high, lines of 20 and a
  // margin of 20 this gives (600 - 80) / 20 = 26 rows. Without a font the height is 0 and the
  // division is skipped.
  maxCandidateRows_ = h > 0 ? (height - (3 * h + marginY_)) / h : 0;
  // Even a tiny window gets one row, so the selection has a row to stand on.
  if (maxCandidateRows_ <= 0) maxCandidateRows_ = 1;
}

void TDebugConsole::ClearCandidates() {
  candidates_.clear();
  candidateCount_ = 0;
}

// Newer lines are at the back, and stepping wraps around. With A, B, C stored and the position at
// the front after a command, Up gives C, then B, then A, then C again. The early return for an
// empty history is needed because both branches dereference an entry.
void TDebugConsole::HistoryStep(bool up) {
  if (history_.empty()) return;
  if (up) {
    if (historyPosition_ == history_.begin() || historyPosition_ == history_.end())
      historyPosition_ = std::prev(history_.end());
    else
      --historyPosition_;
  } else {
    if (historyPosition_ == history_.end() || std::next(historyPosition_) == history_.end())
      historyPosition_ = history_.begin();
    else
      ++historyPosition_;
  }
  command_.commandText = *historyPosition_;
  cursor_ = int32_t(command_.commandText.size());
  // Hides the candidates so that Enter runs the recalled line; with a positive count it would
  // accept a candidate instead.
  candidateCount_ = 0;
}

// The order matters: parsing fills the record that ExecuteCommand reads, and both the history
// entry and the copies of verb and target have to be taken before Reset empties the record.
void TDebugConsole::ExecuteLine() {
  ParseCommandLine();
  ExecuteCommand();
  history_.push_back(command_.commandText);
  while (history_.size() > kHistoryLimit) history_.pop_front();
  // Set again after every command, because dropping the oldest entry may have removed the one the
  // position pointed at.
  historyPosition_ = history_.begin();
  const int32_t verb = command_.verb, target = command_.target;
  Reset();
  // These commands leave the list closed, so after them Enter executes and does not pick a
  // candidate. After other commands the verb list opens again.
  if (verb == kPrint || verb == kHelp || (verb == kShow && target == kTextures)) return;
  BuildCandidates(0);
}

// The result tells whether the console takes the event. Kinds 4 to 6 are never taken; of the rest,
// only kinds 1 and 3 are acted on, and while the console is visible the others are taken without
// effect. Tab can close the console and the event still counts as taken.
bool TDebugConsole::HandleInput(const ConsoleInputEvent& event) {
  if (event.kind >= 4 && event.kind <= 6) return false;
  if (event.kind != 1 && event.kind != 3) return visible_;
  const int32_t key = event.key;
  // Stands before the visibility test, so the overlay can be toggled with the console closed. In
  // an open console the same key press also goes on to move the cursor.
  if (key == kKeyHome && !IsGameFileComposed()) performanceOverlayVisible_ = !performanceOverlayVisible_;
  if (!visible_) return false;

  // The page view pans and zooms in any view mode.
  const float oldScale = viewScale_;
  switch (key) {
    case kPad8: viewOffsetY_ += 30; break;
    case kPad2: viewOffsetY_ -= 30; break;
    case kPad4: viewOffsetX_ += 30; break;
    case kPad6: viewOffsetX_ -= 30; break;
    case kPad7: viewScale_ += 0.1f; break;
    case kPad9: viewScale_ = std::max(kMinViewScale, viewScale_ - 0.1f); break;
    default: break;
  }
  if (viewScale_ != oldScale) {
    // The offsets shrink as the scale grows and the other way round: zooming from 1.0 to 1.1 turns
    // an offset of 300 into 272. The fraction is cut, so zooming in and back out may not restore
    // the exact offset.
    viewOffsetY_ = int32_t(float(viewOffsetY_) * oldScale / viewScale_);
    viewOffsetX_ = int32_t(float(viewOffsetX_) / viewScale_ * oldScale);
  }

  TString& text = command_.commandText;
  const int32_t length = int32_t(text.size());
  const bool ctrl = (event.modifiers & kCtrl) != 0;
  const bool leftAlt = (event.modifiers & kLeftAlt) != 0;
  // The key cases only note what completion should do. It runs once after the switch, when text
  // and cursor agree again.
  TCompletionAsk ask = kAskNone;
  bool oneSpace = false;
  switch (key) {
    // An open candidate list claims Enter, and likewise Tab and Escape; only with the list closed
    // do they execute, hide the console and reset the line.
    case 13:
      if (candidateCount_ > 0)
        ask = kAskAccept;
      else
        ExecuteLine();
      break;
    case 9:
      if (candidateCount_ > 0)
        ask = kAskAccept;
      else
        visible_ = false;
      break;
    case 27:
      if (candidateCount_ > 0)
        ClearCandidates();
      else
        Reset();
      break;
    case 8:
      if (cursor_ >= 1) {
        const int32_t from = StepBack(text, cursor_);
        text.erase(size_t(from), size_t(cursor_ - from));
        cursor_ = from;
        // An emptied line has no word left to filter by, so the list is built anew and shows the
        // verbs.
        ask = text.empty() ? kAskRebuild : kAskRefilter;
      }
      break;
    case 127:
      if (cursor_ < length) {
        text.erase(size_t(cursor_), size_t(StepForward(text, cursor_) - cursor_));
        ask = text.empty() ? kAskRebuild : kAskRefilter;
      }
      break;
    case kKeyLeft:
      if (cursor_ > 0) {
        // The open list was made for the word at the old position, so moving the cursor closes it.
        // Left and Right do not open another one.
        cursor_ = StepBack(text, cursor_);
        ClearCandidates();
      }
      break;
    case kKeyRight:
      if (cursor_ < length) {
        cursor_ = StepForward(text, cursor_);
        ClearCandidates();
      }
      break;
    case kKeyHome:
      // With Ctrl, Home and End move through the output pages or the viewed textures and
      // animations; without it they move the cursor in the line.
      if (!ctrl)
        cursor_ = 0;
      else if (viewMode_ == 0)
        outputPage_ = 0;
      else
        viewIndex_ = 0;
      break;
    case kKeyEnd:
      if (!ctrl)
        cursor_ = length;
      else if (viewMode_ == 0)
        outputPage_ = 65535;
      else if (viewMode_ == 1)
        viewIndex_ = std::max(0, GetTexturePageCount() - 1);
      else
        viewIndex_ = std::max(0, GetRunningAnimationCount() - 1);
      break;
    case kKeyPageUp:
      if (viewMode_ == 0) {
        if (outputPage_ > 0) --outputPage_;
      } else if (viewIndex_ > 0) {
        --viewIndex_;
      }
      break;
    case kKeyPageDown:
      if (viewMode_ == 1) {
        if (viewIndex_ < GetTexturePageCount() - 1) ++viewIndex_;
      } else if (viewMode_ == 2) {
        if (viewIndex_ < GetRunningAnimationCount() - 1) ++viewIndex_;
      } else {
        // No upper limit is checked, since the number of pages is known only while drawing; Draw
        // corrects a page past the end.
        ++outputPage_;
      }
      break;
    case kKeyUp:
      if (leftAlt)
        HistoryStep(true);
      else if (selectedCandidate_ > 0)
        --selectedCandidate_;
      break;
    case kKeyDown:
      if (leftAlt)
        HistoryStep(false);
      else if (selectedCandidate_ < candidateCount_ - 1 && selectedCandidate_ < maxCandidateRows_ - 1)
        ++selectedCandidate_;
      break;
    default:
      // The event may carry several UTF-16 units; they are inserted together and the cursor moves
      // by units, not by characters.
      if (!event.text.empty()) {
        text.insert(size_t(cursor_), event.text);
        cursor_ += int32_t(event.text.size());
        ask = kAskRefilter;
        // A single typed space may finish a word and start the next argument. Longer text that
        // contains spaces only refilters.
        oneSpace = event.text == u" ";
      }
      break;
  }
  CompletionUpdate(ask, oneSpace);
  return true;
}

// Accepting puts the selected name into the line, rebuilding parses the line and makes a new list
// for the current argument, and refiltering narrows the existing list. The request that comes in
// may be raised to a rebuild below.
void TDebugConsole::CompletionUpdate(TCompletionAsk ask, bool insertedOneSpace) {
  if (ask == kAskNone) return;
  const TArgumentLocation at = LocateArgument(command_.commandText, cursor_);
  // A space outside a word means the cursor now stands at a new argument. After "SET " the index
  // is 1, so the targets of SET are listed and the box moves to the caret. A space inside an open
  // quoted name is part of the word and only refilters.
  if (!at.inWord && insertedOneSpace) {
    ask = kAskRebuild;
    candidateBoxXPending_ = true;
  } else if (ask == kAskRefilter && at.index != completionArgument_) {
    candidates_.clear();
    candidateCount_ = 0;
    firstCandidate_ = 0;
  }
  if (ask == kAskAccept) {
    AcceptCandidate();
    return;
  }
  if (ask == kAskRebuild) {
    if (command_.commandText.empty()) candidateBoxXPending_ = true;
    // Parsing has to come first: the plan depends on the verb and target, and some categories look
    // up names in the parsed arguments.
    ParseCommandLine();
    BuildCompletionPlan();
    completionArgument_ = at.index;
    // Words past the end of the plan, such as those of a script after EXEC, get no candidates.
    if (at.index < int32_t(completionPlan_.size()))
      BuildCandidates(completionPlan_[size_t(at.index)]);
    else
      ClearCandidates();
    return;
  }
  FilterCandidates(at.word);
}

// Finds the first candidate that starts with the word and counts on until one does not, so matches
// have to be neighbours in the list. Among the SET targets "CON" skips three CHARACTERTO words and
// finds eight: firstCandidate_ is 3 and candidateCount_ is 8. Without a match the first index ends
// at the list's size and the count is 0.
void TDebugConsole::FilterCandidates(const TString& word) {
  candidateCount_ = 0;
  firstCandidate_ = 0;
  if (word.empty()) {
    candidateCount_ = int32_t(candidates_.size());
    return;
  }
  bool matched = false;
  for (const TString& candidate : candidates_) {
    const bool match =
        candidate.size() >= word.size() && TString(candidate.substr(0, word.size())).CmpNoCase(word) == 0;
    if (!matched) {
      if (match) {
        matched = true;
        candidateCount_ = 1;
      } else {
        ++firstCandidate_;
      }
    } else if (match) {
      ++candidateCount_;
    } else {
      break;
    }
  }
  selectedCandidate_ = 0;
  // When the sole match is already fully typed, in either case, the list closes and the next Enter
  // runs the line. "CHARACTER" after SHOW still matches CHARACTERANIMATION too, so there the list
  // stays open.
  if (candidateCount_ == 1 && candidates_[size_t(firstCandidate_)].CmpNoCase(word) == 0) candidateCount_ = 0;
}

void TDebugConsole::AcceptCandidate() {
  const size_t index = size_t(firstCandidate_ + selectedCandidate_);
  // The list may be shorter than the indices suggest, for instance after it was emptied; then
  // nothing is inserted.
  if (index >= candidates_.size()) {
    ClearCandidates();
    return;
  }
  const TArgumentLocation at = LocateArgument(command_.commandText, cursor_);
  TString candidate = candidates_[index];
  // A name with a space needs quotes, or the parser would take its parts for separate arguments.
  if (candidate.find(u' ') != TString::npos) candidate = W("\"") + candidate + W("\"");
  TString& text = command_.commandText;
  TString rest = at.wordEnd < int32_t(text.size()) ? TString(text.substr(size_t(at.wordEnd))) : TString();
  text = TString(text.substr(0, size_t(at.wordStart))) + candidate + rest;
  cursor_ = at.wordStart + int32_t(candidate.size());
  ClearCandidates();
}

// Entry i of the plan is the BuildCandidates category for word i: the verb, then the target, then
// the arguments. CHANGE SCENE gives 0, 1, 6, 8. completionSceneArgument_ says which argument names
// the scene whose objects are listed; it is 0 there and 1 for SET CHARACTERTOSCENEOBJECT, and -1
// falls back to the shown scene.
void TDebugConsole::BuildCompletionPlan() {
  completionPlan_ = {0};
  completionSceneArgument_ = -1;
  const int32_t verb = command_.verb, target = command_.target;
  // An unknown verb is -1 and a missing one 0. For these, and for EXEC and HELP, only the verb
  // itself can be completed.
  if (verb <= 0 || verb == kExec || verb == kHelp) return;
  completionPlan_.push_back(verb == kClear ? 22 : 1);
  auto add = [&](std::initializer_list<int32_t> more) { completionPlan_.insert(completionPlan_.end(), more); };
  switch (verb) {
    case kChange:
      if (target == kScene) add({6, 8}), completionSceneArgument_ = 0;
      if (target == kCharacter) add({5});
      break;
    case kSet:
      switch (target) {
        case kCondition: add({10, 3}); break;
        case kValue: add({11, 23}); break;
        case kCharacterToObject: add({5, 7}); break;
        case kCharacterToScene: add({5, 6}); break;
        case kCharacterToSceneObject: add({5, 6, 8}), completionSceneArgument_ = 1; break;
        case kOutfit: add({5, 20}); break;
        case kTrace: add({21, 4}); break;
        case kConsoleAlpha: case kConsoleBgAlpha: case kConsoleCommandBgAlpha: add({23}); break;
        // Category 25 has no case in BuildCandidates, so a font number gets no suggestions.
        case kConsoleFont: add({25}); break;
        case kConsoleBgColor: case kConsoleCommandBgColor: add({24}); break;
        case kConsoleTextWrap: add({4}); break;
        default: break;
      }
      break;
    case kShow:
      switch (target) {
        case kCharacterAnimation: add({5, 13}); break;
        case kObjectAnimation: add({9, 14}); break;
        case kScene: add({6}); break;
        case kCharacter: add({5}); break;
        case kTextures: case kAnimationDetails: add({4}); break;
        default: break;
      }
      break;
    case kClear:
      if (target == kTrace) add({21});
      break;
    case kAdd:
      add({16});
      break;
    case kRemove:
      if (target == kItem) add({16});
      if (target == kAction) add({17});
      if (target == kAnimation) add({18});
      break;
    default:
      break;
  }
}

// Builds a new list for one category and makes all of it the current run of matches. Without a
// database the table lists come out empty. Filtering relies on neighbours sharing prefixes, so a
// word added to one of the fixed lists belongs beside those that begin like it.
void TDebugConsole::BuildCandidates(int32_t category) {
  std::vector<TString> out;
  auto words = [&](std::initializer_list<const char*> list) {
    for (const char* w : list) out.push_back(W(w));
  };
  TKestralune* db = Database();
  auto table = [&](int32_t index) {
    TKesObjRefList list;
    if (db) db->GetTableObjects(index, list, false);
    return list;
  };
  // Reads the first argument of the latest parse; an unknown name gives a null reference and in
  // turn an empty list.
  auto character = [&]() {
    TKesObjRef c;
    FindNamed(schema::table::Characters, command_.arguments[0], c);
    return c;
  };
  switch (category) {
    case 0:
      // In the texture and animation views only SHOW is suggested, which is the verb that leads
      // back with OFF. Dispatch does not look at the view, so other verbs still run when typed in
      // full.
      if (viewMode_ != 0)
        words({"SHOW"});
      else
        words({"ADD", "CHANGE", "CLEAR", "EXEC", "HELP", "PRINT", "REMOVE", "SET", "SHOW", "SAVE", "LOAD"});
      break;
    case 1:
      switch (command_.verb) {
        case kChange: words({"CHARACTER", "SCENE"}); break;
        case kSet:
          words({"CHARACTERTOOBJECT", "CHARACTERTOSCENE", "CHARACTERTOSCENEOBJECT", "CONDITION", "CONSOLEALPHA",
                 "CONSOLEBGCOLOR", "CONSOLEBGALPHA", "CONSOLECOMMANDBGCOLOR", "CONSOLECOMMANDBGALPHA", "CONSOLEFONT",
                 "CONSOLETEXTWRAP", "OUTFIT", "TRACE", "VALUE"});
          break;
        case kPrint:
          words({"ANIMATIONS", "ACTIONS", "CACHE", "CHARACTERS", "CONDITIONS", "LOG", "PRELOADEDANIMATIONS", "SCENES",
                 "SOUNDS", "TEXTURES", "VALUES"});
          break;
        case kShow:
          words({"ANIMATIONDETAILS"});
          // These targets are suggested only in the normal output view.
          if (viewMode_ == 0) words({"CHARACTER", "CHARACTERANIMATION", "OBJECTANIMATION", "SCENE"});
          words({"TEXTURES"});
          break;
        case kClear: words({"LOG", "TRACE"}); break;
        case kAdd: words({"ITEM"}); break;
        case kRemove: words({"ACTION", "ANIMATION", "ITEM"}); break;
        case kLoad:
        case kSave:
          words({"B00", "B01", "B02", "B03", "B04", "B05", "B06", "B07", "B08", "S00", "S01", "S02", "S03", "S04",
                 "S05", "S06", "S07", "S08"});
          break;
        default: break;
      }
      break;
    case 3: words({"FALSE", "TRUE"}); break;
    case 4: words({"OFF", "ON"}); break;
    case 5: AddSortedNames(table(schema::table::Characters), out); break;
    case 6: AddSortedNames(table(schema::table::Scenes), out); break;
    case 7: AddSortedNames(table(schema::table::Objects), out); break;
    case 8: {
      TKesObjRef scene;
      // The range test protects the arguments array, which has three entries; -1 means the plan
      // named no scene.
      if (completionSceneArgument_ >= 0 && completionSceneArgument_ <= 2)
        FindNamed(schema::table::Scenes, command_.arguments[completionSceneArgument_], scene);
      else
        scene = ShownSceneObject();
      TKesObjRefList list;
      if (!scene.IsNull()) scene.GetLinks(SceneObjects, list, false);
      AddSortedNames(list, out);
      break;
    }
    case 9: {
      TKesObjRefList list, animated;
      ShownSceneObject().GetLinks(SceneObjects, list, false);
      for (const TKesObjRef& o : list) {
        TKesObjRefList animations;
        o.GetLinks(ObjectAnimations, animations, false);
        // Objects without an animation are left out, since the next argument would have nothing to
        // offer for them.
        if (!animations.empty()) animated.PushBack(o, false);
      }
      AddSortedNames(animated, out);
      break;
    }
    case 10: AddSortedNames(table(schema::table::Conditions), out); break;
    case 11: AddSortedNames(table(schema::table::Values), out); break;
    case 13: {
      const TKesObjRef c = character();
      TKesObjRefList outfits, all;
      if (!c.IsNull()) c.GetLinks(CharacterOutfits, outfits, false);
      // An outfit keeps its animations in four separate links; the list joins them over all
      // outfits of the character.
      for (const TKesObjRef& outfit : outfits)
        for (int32_t field :
             {OutfitRandomAnimations, OutfitStandingAnimations, OutfitTalkAnimations, OutfitWalkAnimations}) {
          TKesObjRefList part;
          outfit.GetLinks(field, part, false);
          for (const TKesObjRef& o : part) all.PushBack(o, false);
        }
      AddSortedNames(all, out);
      break;
    }
    case 14: {
      // The object is looked for only in the shown scene, in line with category 9, which lists
      // objects of that scene.
      const TKesObjRef object = FindInList(ShownSceneObject(), SceneObjects, command_.arguments[0]);
      TKesObjRefList list;
      if (!object.IsNull()) object.GetLinks(ObjectAnimations, list, false);
      AddSortedNames(list, out);
      break;
    }
    case 16: {
      TKesObjRefList items;
      for (const TKesObjRef& o : table(schema::table::Objects))
        if (o.GetBool(ObjectIsItem)) items.PushBack(o, false);
      AddSortedNames(items, out);
      break;
    }
    case 17: {
      TKesObjRefList list;
      CollectRunningActionRefs(list);
      AddSortedNames(list, out);
      break;
    }
    case 18: {
      TKesObjRefList list;
      // The running list can contain null entries, so each one is tested before its data is read.
      for (TGAnimation* a : GetRunningAnimations())
        if (a) list.PushBack(a->GetAnimationData(), false);
      AddSortedNames(list, out);
      break;
    }
    case 20: {
      const TKesObjRef c = character();
      TKesObjRefList list;
      if (!c.IsNull()) c.GetLinks(CharacterOutfits, list, false);
      AddSortedNames(list, out);
      break;
    }
    case 21: words({"ACTION", "ANIMATION"}); break;
    case 22: words({"LOG", "TRACE"}); break;
    case 23: words({"0", "20", "40", "60", "80", "100"}); break;
    case 24:
      words({"BLACK", "BLUE", "CYAN", "GRAY", "GREEN", "DARKBLUE", "DARKGREEN", "DARKRED", "PURPLE", "RED", "WHITE",
             "YELLOW"});
      break;
    default: break;
  }
  // Names sort by bytes but match without case; sorting without case keeps
  // every match of a prefix in one run.
  if (category >= 5 && category != 21 && category != 22 && category != 23 && category != 24)
    std::stable_sort(out.begin(), out.end(), [](const TString& a, const TString& b) {
      const int c = a.CmpNoCase(b);
      return c != 0 ? c < 0 : a.ToStdString() < b.ToStdString();
    });
  candidates_ = std::move(out);
  candidateCount_ = int32_t(candidates_.size());
  firstCandidate_ = 0;
  selectedCandidate_ = 0;
}

// ---- dispatch and commands ----------------------------------------------------------

void TDebugConsole::ReportObjectNotFound(const TString& name) {
  outputLines_.push_back(W("Object ") + name + W(" Not Found"));
}

// Old output goes first, so a command that prints nothing leaves an empty page. Wrapping comes
// after the command, which means that a font or wrap setting changed by this very line already
// applies to its own output.
void TDebugConsole::ExecuteCommand() {
  outputLines_.clear();
  Dispatch();
  TDevToolsServices* services = GetDevToolsServices();
  TFontManager* fonts = services ? services->GetDevToolsFontManager() : nullptr;
  if (textWrap_ && fonts) {
    fonts->SelectFontByIndex(fontIndex_);
    fonts->WrapLines(outputLines_, services->GetGameWindowSize().x - marginX_);
  }
}

// Refused lines stop here with one message. HELP, EXEC, LOAD and SAVE are settled by the verb
// alone and the rest by the target. The verb is tested only where two verbs share a target, so the
// other cases rely on parsing and refusal to pair target and verb correctly.
void TDebugConsole::Dispatch() {
  const std::string refusal = CommandRefusal(command_);
  if (!refusal.empty()) {
    Out(refusal.c_str());
    return;
  }
  const int32_t verb = command_.verb, target = command_.target;
  TDevToolsServices* services = GetDevToolsServices();
  TKestralune* db = Database();
  switch (verb) {
    case kHelp:
      for (const std::string& line : HelpLines()) Out(line.c_str());
      return;
    case kExec: ExecLua(); return;
    case kLoad: LoadOrSave(true); return;
    case kSave: LoadOrSave(false); return;
    default: break;
  }
  switch (target) {
    case kCharacter:
      if (verb == kChange) ChangeCurrentCharacter(); else ShowCharacter();
      return;
    case kScene:
      if (verb == kChange) ChangeScene(); else ShowScene();
      return;
    case kCondition: SetCondition(); return;
    case kValue: SetValue(); return;
    case kCharacterToObject: SetCharacterToObject(); return;
    case kCharacterToScene: SetCharacterToScene(); return;
    case kCharacterToSceneObject: SetCharacterToSceneObject(); return;
    case kOutfit: SetOutfit(); return;
    case kTrace:
      if (verb == kSet) SetTrace(); else ClearTrace();
      return;
    case kLog:
      if (verb == kClear) ClearLog(); else PrintLog();
      return;
    case kItem:
      if (verb == kAdd) AddItem(); else RemoveItem();
      return;
    case kAction: RemoveAction(); return;
    case kAnimation: RemoveAnimation(); return;
    case kCharacterAnimation: ShowCharacterAnimation(); return;
    case kObjectAnimation: ShowObjectAnimation(); return;
    // The text has a lower limit of 10 percent while the backgrounds may go to 0, so the typed
    // line cannot be faded out completely.
    case kConsoleAlpha: SetAlpha(consoleAlpha_, 10); return;
    case kConsoleBgAlpha: SetAlpha(backgroundAlpha_, 0); return;
    case kConsoleCommandBgAlpha: SetAlpha(commandBackgroundAlpha_, 0); return;
    case kConsoleBgColor: SetColour(backgroundColor_); return;
    case kConsoleCommandBgColor: SetColour(commandBackgroundColor_); return;
    case kConsoleFont: SetConsoleFont(); return;
    case kConsoleTextWrap:
      textWrap_ = command_.switchValue == kOn;
      return;
    case kTextures:
      if (verb == kShow) SetViewMode(1);
      else if (GraphicsManager) GraphicsManager->PrintCacheStatistics(outputLines_);
      return;
    case kAnimationDetails: SetViewMode(2); return;
    case kCache:
      if (GraphicsManager) GraphicsManager->PrintTextures(outputLines_);
      return;
    case kActions: DescribeRunningActions(outputLines_); return;
    case kAnimations: PrintAnimations(false); return;
    case kPreloadedAnimations: PrintAnimations(true); return;
    case kSounds:
      if (TSoundInterface* sound = services ? services->GetDevToolsSoundInterface() : nullptr)
        sound->ListLoadedSounds(outputLines_);
      else
        Out("No Loaded Sounds");
      return;
    case kConditions:
      if (db) DumpConditions(outputLines_, *db);
      return;
    case kValues:
      if (db) DumpValues(outputLines_, *db);
      return;
    case kScenes:
      if (db) DumpScenes(outputLines_, *db);
      return;
    case kCharacters:
      if (db) DumpCharacters(outputLines_, *db);
      return;
    default: Out("Invalid Command Argument"); return;
  }
}

void TDebugConsole::ChangeCurrentCharacter() {
  TKesObjRef character;
  if (!FindNamed(schema::table::Characters, command_.arguments[0], character))
    return ReportObjectNotFound(command_.arguments[0]);
  GetDevToolsServices()->SetCurrentCharacterTo(character);
  Out("Current Character Changed");
}

void TDebugConsole::ChangeScene() {
  const TString& a0 = command_.arguments[0];
  const TString& a1 = command_.arguments[1];
  TKesObjRef scene;
  if (!FindNamed(schema::table::Scenes, a0, scene)) return ReportObjectNotFound(a0);
  TKesObjRef target;
  if (a1.empty()) {
    TKesObjRefList objects;
    scene.GetLinks(SceneObjects, objects, false);
    for (const TKesObjRef& o : objects) {
      // Without an object name the first object in link order with both coordinates above zero is
      // taken; one that has 0 on either axis is passed over.
      const TPoint p = o.GetPoint(ObjectPosition);
      if (p.x > 0 && p.y > 0) {
        target = o;
        break;
      }
    }
    if (target.IsNull()) {
      outputLines_.push_back(W("The Scene ") + a0 + W(" Has No Objects"));
      return;
    }
  } else {
    // A given object name must belong to the named scene; the table of all objects is not
    // searched.
    target = FindInList(scene, SceneObjects, a1);
    if (target.IsNull()) return ReportObjectNotFound(a1);
  }
  GetDevToolsServices()->ChangeSceneToObjectOf(target);
}

void TDebugConsole::SetCondition() {
  if (command_.switchValue != kTrue && command_.switchValue != kFalse) return Out("Invalid Command Argument");
  TKesObjRef condition;
  if (!FindNamed(schema::table::Conditions, command_.arguments[0], condition))
    return ReportObjectNotFound(command_.arguments[0]);
  const bool changed = TConditionRef(condition).SetValue(command_.switchValue == kTrue);
  Out(changed ? "Condition Changed" : "Condition Not Changed");
}

void TDebugConsole::SetValue() {
  int64_t number = 0;
  if (!ReadDecimal(command_.valueText, number)) return Out("Invalid Command Value");
  // ValueInt is 32 bits: a wider number would be stored cut.
  if (number < INT32_MIN || number > INT32_MAX) return Out("Invalid Command Value");
  TKesObjRef value;
  if (!FindNamed(schema::table::Values, command_.arguments[0], value))
    return ReportObjectNotFound(command_.arguments[0]);
  // An equal number is not written again, so no change notification is raised for it.
  if (value.GetInt(ValueInt) == int32_t(number)) return Out("Value Not Changed");
  value.SetInt(ValueInt, int32_t(number), kSetNotify);
  Out("Value Changed");
}

namespace {
// The shown scene's runtime scene, and the runtime character of a data object.
TGScene* ShownScene() {
  TDevToolsServices* services = GetDevToolsServices();
  return services ? services->GetShownScene() : nullptr;
}
}  // namespace

void TDebugConsole::SetCharacterToObject() {
  TKesObjRef character;
  const bool haveCharacter = FindNamed(schema::table::Characters, command_.arguments[0], character);
  // The shown scene is searched before the whole table, so when several objects share a name the
  // one on screen wins.
  TKesObjRef object = FindInList(ShownSceneObject(), SceneObjects, command_.arguments[1]);
  if (object.IsNull()) FindNamed(schema::table::Objects, command_.arguments[1], object);
  if (!haveCharacter) return ReportObjectNotFound(command_.arguments[0]);
  if (object.IsNull()) return ReportObjectNotFound(command_.arguments[1]);
  TGScene* scene = ShownScene();
  if (!scene) return Out("No Scene Is Shown");
  scene->SetCharacterToObject(GetDevToolsServices()->GetRuntimeCharacter(character), object, -1);
  Out("Character Set To Object");
}

// Places the character at the first linked object of the named scene. The placement goes through
// the runtime scene on display, so it needs a shown scene even when the named one is different.
void TDebugConsole::SetCharacterToScene() {
  TKesObjRef character, scene;
  if (!FindNamed(schema::table::Characters, command_.arguments[0], character))
    return ReportObjectNotFound(command_.arguments[0]);
  if (!FindNamed(schema::table::Scenes, command_.arguments[1], scene))
    return ReportObjectNotFound(command_.arguments[1]);
  if (scene.GetBool(SceneIsMenu)) return Out("Scene Is Not A Playable Scene");
  TKesObjRefList objects;
  scene.GetLinks(SceneObjects, objects, false);
  // This test has to stay ahead of the use of objects[0] below.
  if (objects.empty()) return Out("Scene Has No Objects");
  TGScene* shown = ShownScene();
  if (!shown) return Out("No Scene Is Shown");
  shown->SetCharacterToObject(GetDevToolsServices()->GetRuntimeCharacter(character), objects[0], -1);
  Out("Character Set To Object");
}

void TDebugConsole::SetCharacterToSceneObject() {
  TKesObjRef character, scene;
  if (!FindNamed(schema::table::Characters, command_.arguments[0], character))
    return ReportObjectNotFound(command_.arguments[0]);
  if (!FindNamed(schema::table::Scenes, command_.arguments[1], scene))
    return ReportObjectNotFound(command_.arguments[1]);
  // Looked up in the named scene only, unlike SET CHARACTERTOOBJECT, which falls back to the table
  // of all objects.
  const TKesObjRef object = FindInList(scene, SceneObjects, command_.arguments[2]);
  if (object.IsNull()) return ReportObjectNotFound(command_.arguments[2]);
  TGScene* shown = ShownScene();
  if (!shown) return Out("No Scene Is Shown");
  shown->SetCharacterToObject(GetDevToolsServices()->GetRuntimeCharacter(character), object, -1);
  Out("Character Set To Object");
}

void TDebugConsole::SetOutfit() {
  TKesObjRef character, outfit;
  if (!FindNamed(schema::table::Characters, command_.arguments[0], character))
    return ReportObjectNotFound(command_.arguments[0]);
  if (!FindNamed(schema::table::Outfits, command_.arguments[1], outfit))
    return ReportObjectNotFound(command_.arguments[1]);
  // The name was looked up among the outfits of all characters, so the parent has to be compared
  // before the outfit is linked.
  if (!outfit.GetParent().Equals(character)) return Out("Outfit Does Not Belong To Character");
  character.SetLinkValue(CharacterCurrentOutfit, outfit.GetId(), true);
  Out("Outfit Changed");
}

namespace {
// Turns the trace word into flag bits; 0 marks an unknown word, which both callers refuse.
int32_t TraceBits(int32_t kind) {
  switch (kind) {
    case kTraceAll: return kTraceAnimations | kTraceActions | kTracePictures;
    case kTracePicture: return kTracePictures;
    case kTraceAnimation: return kTraceAnimations;
    case kTraceAction: return kTraceActions;
    default: return 0;
  }
}
}  // namespace

void TDebugConsole::SetTrace() {
  const int32_t bits = TraceBits(command_.traceKind);
  if (bits == 0) return Out("Invalid Command Argument");
  // Switching a trace off is the same as CLEAR TRACE with that word, including its message.
  if (command_.switchValue == kOff) return ClearTrace();
  if (command_.switchValue != kOn) return Out("Invalid Command Argument");
  // Adds to the flags already set, so tracing actions does not stop a running animation trace.
  SetConsoleTraceFlags(GetConsoleTraceFlags() | bits);
  Out("Trace Added");
}

void TDebugConsole::ClearTrace() {
  const int32_t bits = TraceBits(command_.traceKind);
  if (bits == 0) return Out("Invalid Command Argument");
  // ALL sets every flag to zero, also any that TraceBits does not know; a single word removes its
  // own bit and keeps the others.
  SetConsoleTraceFlags(command_.traceKind == kTraceAll ? 0 : GetConsoleTraceFlags() & ~bits);
  Out("Trace Cleared");
}

void TDebugConsole::ClearLog() {
  // Emptied under the log's own handle, so later lines start at offset 0.
  Out(EmptyLogFile() ? "Log Cleared" : "Failed To Clear Log");
}

// The item goes to the current runtime character, not to a named one. A found item implies that
// the services exist, so the call through them needs no test.
void TDebugConsole::AddItem() {
  const TKesObjRef item = FindItem(command_.arguments[0]);
  if (item.IsNull()) return ReportObjectNotFound(command_.arguments[0]);
  TGCharacter* current = GetDevToolsServices()->GetCurrentRuntimeCharacter();
  if (!current) return Out("No Current Character");
  Out(TCharacterRef(*current).AddItem(item, true) ? "Item Added" : "Item Already Exists");
}

void TDebugConsole::RemoveItem() {
  const TKesObjRef item = FindItem(command_.arguments[0]);
  if (item.IsNull()) return ReportObjectNotFound(command_.arguments[0]);
  TGCharacter* current = GetDevToolsServices()->GetCurrentRuntimeCharacter();
  if (!current) return Out("No Current Character");
  Out(TCharacterRef(*current).RemoveItem(item) ? "Item Removed" : "Item Does Not Exist");
}

void TDebugConsole::RemoveAction() {
  const TString& a0 = command_.arguments[0];
  TKesObjRef action = FindRunningActionByName(a0);
  int64_t id = 0;
  // The name is tried first and the text as an active id only after that, so an action whose name
  // is a number is still found by name. The range test comes before the cast, which would
  // otherwise cut a large number down to some other id.
  if (action.IsNull() && ReadDecimal(a0, id) && id >= INT32_MIN && id <= INT32_MAX)
    action = FindRunningActionByActiveId(int32_t(id));
  if (action.IsNull()) return ReportObjectNotFound(a0);
  StopAction(action, false);
  Out("Action Removed");
}

void TDebugConsole::RemoveAnimation() {
  const TString& a0 = command_.arguments[0];
  TKesObjRef data;
  for (TGAnimation* a : GetRunningAnimations())
    if (a && SameName(a->GetAnimationData(), a0)) {
      data = a->GetAnimationData();
      break;
    }
  int64_t id = 0;
  // As a fallback the text is read as the id of the active object. Animations without an active
  // object are skipped, because they have no id to compare.
  if (data.IsNull() && ReadDecimal(a0, id))
    for (TGAnimation* a : GetRunningAnimations())
      if (a && !a->GetActiveObject().IsNull() && a->GetActiveObject().GetId().GetObjectId() == id) {
        data = a->GetAnimationData();
        break;
      }
  if (data.IsNull()) return ReportObjectNotFound(a0);
  // A preloaded animation is unloaded, any other is only hidden; the message tells which of the
  // two happened.
  if (data.GetBool(AnimationPreloaded)) {
    UnloadAnimation(data);
    Out("Animation Unloaded");
  } else {
    HideAnimation(data);
    Out("Animation Stopped");
  }
}

void TDebugConsole::ShowScene() {
  TKesObjRef scene;
  if (!FindNamed(schema::table::Scenes, command_.arguments[0], scene))
    return ReportObjectNotFound(command_.arguments[0]);
  GetDevToolsServices()->ShowSceneOf(scene);
}

void TDebugConsole::ShowCharacter() {
  TKesObjRef character;
  if (!FindNamed(schema::table::Characters, command_.arguments[0], character))
    return ReportObjectNotFound(command_.arguments[0]);
  TGCharacter* runtime = GetDevToolsServices()->GetRuntimeCharacter(character);
  // With no runtime character, or one that is in no scene, the command ends without output.
  if (!runtime) return;
  const TKesObjRef scene = runtime->GetLink(CharacterScene);
  if (!scene.IsNull()) GetDevToolsServices()->ShowSceneOf(scene);
}

void TDebugConsole::ShowCharacterAnimation() {
  TKesObjRef character;
  if (!FindNamed(schema::table::Characters, command_.arguments[0], character))
    return ReportObjectNotFound(command_.arguments[0]);
  const TKesObjRef animation = FindLinkedObjectByName(character, command_.arguments[1]);
  if (animation.IsNull()) return ReportObjectNotFound(command_.arguments[1]);
  StartAnimation(animation, false);
}

void TDebugConsole::ShowObjectAnimation() {
  const TKesObjRef scene = ShownSceneObject();
  if (scene.IsNull()) return Out("No Scene Is Shown");
  const TKesObjRef animation = FindLinkedObjectByNames(scene, command_.arguments[0], command_.arguments[1]);
  if (animation.IsNull()) return ReportObjectNotFound(command_.arguments[1]);
  StartAnimation(animation, false);
}

// Takes whole percent from `low` to 100 and stores a fraction: 55 becomes 0.55. A refused value
// leaves the setting as it was.
void TDebugConsole::SetAlpha(float& alpha, int64_t low) {
  int64_t n = 0;
  if (!ReadDecimal(command_.valueText, n) || n < low || n > 100) return Out("Invalid Command Value");
  alpha = float(n) / 100.0f;
}

void TDebugConsole::SetColour(int32_t& colour) {
  // Parsed into a local first, so the setting changes only after the text has been accepted.
  int32_t value = 0;
  if (!ParseColour(command_.valueText, value)) return Out("Invalid Command Value");
  colour = value;
}

void TDebugConsole::SetConsoleFont() {
  TDevToolsServices* services = GetDevToolsServices();
  TFontManager* fonts = services ? services->GetDevToolsFontManager() : nullptr;
  int64_t n = 0;
  const int32_t count = fonts ? fonts->GetFontCount() : 0;
  // Users count fonts from 1 and the font manager from 0, so "1" selects index 0. Without a font
  // manager the count is 0 and every number is refused.
  if (!ReadDecimal(command_.valueText, n) || n < 1 || n > count) return Out("Invalid Command Value");
  fontIndex_ = int32_t(n - 1);
  // The new font may have another line height, which changes how many candidates fit.
  UpdateCandidateRows();
}

// OFF returns to the output view from either of the other views, whichever target it was typed
// with.
void TDebugConsole::SetViewMode(int32_t mode) {
  if (command_.switchValue == kOn)
    viewMode_ = mode;
  else if (command_.switchValue == kOff)
    viewMode_ = 0;
  else
    Out("Invalid Command Value");
}

// Loads the text as a chunk and calls it only if it compiled. The stack height taken at the start
// lets the end drop an error message or any number of results alike.
void TDebugConsole::ExecLua() {
  lua_State* L = GetLuaState();
  if (!L) return Out("Script Execution Failed:no Lua state");
  const int top = lua_gettop(L);
  const std::string chunk = command_.valueText.ToStdString();
  // The "t" mode accepts source text and refuses precompiled chunks. The "=" makes Lua show the
  // name as plain "console" in its error messages.
  int status = luaL_loadbufferx(L, chunk.data(), chunk.size(), "=console", "t");
  if (status == LUA_OK) status = lua_pcall(L, 0, LUA_MULTRET, 0);
  if (status != LUA_OK) {
    // Null when the error value is neither a string nor a number, for example a table; the message
    // then ends after the colon.
    const char* message = lua_tostring(L, -1);
    outputLines_.push_back(W("Script Execution Failed:") + W(message ? message : ""));
  } else {
    Out("Success Executing Script");
  }
  // Results and errors alike leave the stack as it was.
  lua_settop(L, top);
}

void TDebugConsole::LoadOrSave(bool load) {
  const TString& v = command_.valueText;
  // A slot is one letter and two digits, "B07" being slot 7 of the B kind. Text of another length
  // is ignored without a message, and the test also keeps v[0] and substr(1) valid.
  if (v.size() != 3) return;
  const int32_t slot = SlotNumber(TString(v.substr(1)));
  const char16_t letter = v[0];
  TDevToolsServices* services = GetDevToolsServices();
  if (!services) return;
  if (load && (letter == u'B' || letter == u'b'))
    services->LoadBookmarkSlot(slot);
  else if (load && (letter == u'S' || letter == u's'))
    services->LoadSavegameSlot(slot);
  else if (!load && (letter == u'B' || letter == u'b'))
    services->SaveBookmarkSlot(slot);
}

// The flag narrows the listed lines only; the total below them covers all running animations in
// either case.
void TDebugConsole::PrintAnimations(bool preloadedOnly) {
  std::vector<std::string> lines;
  PrintRunningAnimations(lines, preloadedOnly);
  for (const std::string& line : lines) Out(line.c_str());
  Out("");
  Out(FormatAnimationMemoryTotal(GetRunningAnimationTextureMemory()).c_str());
}

void TDebugConsole::PrintLog() {
  TDevToolsServices* services = GetDevToolsServices();
  const TString path = services ? services->GetLogFilePath() : TString();
  std::string text;
  if (path.empty() || !ReadLocalFile(PosixPath(path), text)) return Out("Failed To Open Log");
  Out("Log Output:");
  std::istringstream in(text);
  std::string line;
  bool any = false;
  while (std::getline(in, line)) {
    // Splitting at the line feed leaves the carriage return of a CRLF line behind, so it is
    // removed before printing.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    Out(line.c_str());
    any = true;
  }
  if (any) Out("");
  Out("End Of Log");
}

// ---- drawing ------------------------------------------------------------------------

void TDebugConsole::Draw() {
  TDevToolsServices* services = GetDevToolsServices();
  // Runs on every draw, even with console and overlay hidden, so the average keeps being updated
  // before the overlay is switched on.
  UpdateFrameTimeAverage();
  if (performanceOverlayVisible_) DrawPerformanceOverlay();
  if (!visible_ || !services || !GraphicsManager) return;
  TGraphicsCanvas canvas(GraphicsManager, services->GetDevToolsFontManager());
  Draw(services, canvas, GraphicsManager->GetSurfaceWidth(), GraphicsManager->GetSurfaceHeight());
}

// Keeps the text inside the window. With width 800, margin 20 and a text 300 wide, x is at most
// 480, so 700 becomes 480. A text too wide for the window is limited to the left margin, and
// neither coordinate goes below 0.
TPoint TextureInfoPosition(TPoint at, int32_t textWidth, int32_t lineHeight, int32_t width, int32_t height,
                           int32_t margin) {
  at.x = std::max(0, std::min(at.x, std::max(margin, width - margin - textWidth)));
  at.y = std::max(0, std::min(at.y, height - lineHeight));
  return at;
}

// Paints the command bar, then the current view, then the candidates, which therefore lie on top
// of the view. It also settles state that depends on pixel sizes: the scroll position, the caret
// blink, the place of the candidate box and the valid output page.
void TDebugConsole::Draw(TDevToolsServices* services, TOverlayCanvas& canvas, int32_t W_, int32_t H) {
  if (!visible_) return;
  const int32_t h = canvas.SelectFont(fontIndex_);
  // Besides having nothing to draw with, a line height of 0 would be a divisor further down.
  if (h <= 0) return;
  const TString& text = command_.commandText;
  const int32_t c = canvas.MeasureText(TString(text.substr(0, size_t(cursor_))));
  // Keeps the caret between 20 and 80 percent of the width by scrolling half a window. At width
  // 1000 a caret at 850 sets the scroll to 500 and appears at 350, well away from both limits.
  // Only one step is taken per draw, so a far jump needs several.
  if (c - scrollX_ > int32_t(0.8 * W_)) {
    scrollX_ += W_ / 2;
  } else if (c - scrollX_ < int32_t(0.2 * W_)) {
    if (scrollX_ > 0) scrollX_ = std::max(0, scrollX_ - W_ / 2);
    else if (scrollX_ < 0) scrollX_ = 0;
  }
  canvas.FillRect(TRect{0, marginY_, W_, h}, commandBackgroundColor_, commandBackgroundAlpha_);
  // Measured with its blank, although only the sign is drawn; this leaves the gap before the typed
  // text.
  const int32_t p = canvas.MeasureText(W("> "));
  canvas.DrawTextAlpha(W(">"), TPoint{marginX_ - scrollX_, marginY_}, consoleAlpha_);
  canvas.DrawTextAlpha(text, TPoint{marginX_ - scrollX_ + p, marginY_}, consoleAlpha_);
  const int32_t caretX = marginX_ - scrollX_ + p + c;
  if (caretTimer_.Time() > 400) {
    caretTimer_.Restart();
    caretOn_ = !caretOn_;
  }
  if (caretOn_) canvas.DrawTextAlpha(W("_"), TPoint{caretX, marginY_}, consoleAlpha_);
  // The key handling cannot know where the caret falls in pixels, so it only raises the flag and
  // the place is fixed here. The box then stays put while the word grows.
  if (candidateBoxXPending_) {
    candidateBoxX_ = caretX;
    candidateBoxXPending_ = false;
  }
  const int32_t y0 = marginY_ + h;
  // The rows of output shown under the bar: the candidate list opens below
  // them, so that the answer of the last command stays readable.
  int32_t answerRows = 0;
  if (viewMode_ == 0) {
    const int32_t L = std::max(1, (H - y0) / h);
    const int32_t n = int32_t(outputLines_.size());
    // Corrects a page past the end: with 45 lines and 20 rows any page from 3 up becomes (45 - 1)
    // / 20 = 2, shown as "Page 3/3" with 5 rows. The product is computed in 64 bits because the
    // page number can be very large.
    if (int64_t(outputPage_) * L >= n) outputPage_ = n == 0 ? 0 : (n - 1) / L;
    const int32_t first = outputPage_ * L;
    answerRows = std::max(0, std::min(n - first, L));
    if (n > 0) {
      const TString page = W(("Page " + std::to_string(outputPage_ + 1) + "/" + std::to_string((n + L - 1) / L)).c_str());
      canvas.DrawTextAlpha(page, TPoint{W_ - marginX_ - canvas.MeasureText(page), marginY_}, consoleAlpha_);
      canvas.FillRect(TRect{0, y0, W_, std::min(n - first, L) * h}, backgroundColor_, backgroundAlpha_);
    }
    for (int32_t k = 0; k < L && first + k < n; ++k)
      canvas.DrawTextAlpha(outputLines_[size_t(first + k)], TPoint{marginX_, y0 + k * h}, consoleAlpha_);
  } else if (viewMode_ == 1) {
    TPoint at{marginX_ + viewOffsetX_, y0 + viewOffsetY_};
    canvas.DrawTextAlpha(
        W(("Texture Index: " + std::to_string(viewIndex_ + 1) + "/" + std::to_string(GetTexturePageCount())).c_str()),
        at, consoleAlpha_);
    at.y += h;
    TString info;
    const TPoint mouse = services ? services->GetLastMouseMovePosition() : TPoint{0, 0};
    TClippingCanvas clipped(canvas, W_, H);
    if (GraphicsManager &&
        GraphicsManager->FormatTextureInfo(viewIndex_, at, backgroundColor_, backgroundAlpha_, info, viewScale_, mouse)) {
      at.y += h;
      // Beside and below the page as laid out, but inside the window: a page
      // as tall as the window would put it out of sight.
      at = TextureInfoPosition(at, canvas.MeasureText(info), h, W_, H, marginX_);
      clipped.DrawTextAlpha(info, at, consoleAlpha_);
    } else {
      clipped.DrawTextAlpha(W("Texture Is Empty"), at, consoleAlpha_);
    }
  } else {
    const int32_t count = GetRunningAnimationCount();
    // Animations may end while the view is open, so an index past the end is pulled back to the
    // last one still running.
    if (viewIndex_ >= count) viewIndex_ = count - 1;
    canvas.DrawTextAlpha(W(("Animation: " + std::to_string(viewIndex_ + 1) + "/" + std::to_string(count)).c_str()),
                         TPoint{marginX_, y0}, consoleAlpha_);
    const int32_t y = y0 + h;
    std::vector<std::string> lines;
    GetAnimationDebugFrame(viewIndex_, TPoint{marginX_, y}, backgroundColor_, backgroundAlpha_, lines, true);
    lines.push_back("");
    lines.push_back(FormatAnimationMemoryTotal(GetRunningAnimationTextureMemory()));
    for (size_t k = 0; k < lines.size(); ++k)
      canvas.DrawTextAlpha(W(lines[k].c_str()), TPoint{marginX_, y + int32_t(k + 1) * h}, consoleAlpha_);
  }
  if (candidateCount_ <= 0) return;
  const int32_t rows = std::min(maxCandidateRows_, candidateCount_);
  // When not all matches fit, one more row with "..." is added below the visible ones and the
  // border grows by that row.
  const bool overflow = candidateCount_ > maxCandidateRows_;
  int32_t w = 0;
  for (int32_t r = 0; r < rows && firstCandidate_ + r < int32_t(candidates_.size()); ++r)
    w = std::max(w, canvas.MeasureText(candidates_[size_t(firstCandidate_ + r)]));
  const int32_t x = candidateBoxX_;
  const int32_t top = marginY_ + h + answerRows * h;
  const int32_t y = top + 2;
  canvas.DrawRect(TRect{x - 1, top + 1, w + 2, (overflow ? rows + 1 : rows) * h + 2}, candidateBorderColor_, 1.0f);
  // The background is filled above and below the selected row, never under it, so the translucent
  // selection colour does not mix with it. With 5 rows and row 2 selected, two rows are filled
  // above and 5 - 2 - 1 = 2 below.
  if (selectedCandidate_ > 0) canvas.FillRect(TRect{x, y, w, selectedCandidate_ * h}, candidateBoxColor_, candidateBoxAlpha_);
  if (rows - selectedCandidate_ - 1 > 0)
    canvas.FillRect(TRect{x, y + (selectedCandidate_ + 1) * h, w, (rows - selectedCandidate_ - 1) * h}, candidateBoxColor_,
                    candidateBoxAlpha_);
  if (overflow) {
    canvas.FillRect(TRect{x, y + rows * h, w, h}, candidateBorderColor_, candidateBoxAlpha_);
    canvas.DrawTextAlpha(W("..."), TPoint{x, y + rows * h}, 1.0f);
  }
  for (int32_t r = 0; r < rows && firstCandidate_ + r < int32_t(candidates_.size()); ++r) {
    if (r == selectedCandidate_) canvas.FillRect(TRect{x, y + r * h, w, h}, selectionColor_, selectionAlpha_);
    canvas.DrawTextAlpha(candidates_[size_t(firstCandidate_ + r)], TPoint{x, y + r * h}, 1.0f);
  }
}
