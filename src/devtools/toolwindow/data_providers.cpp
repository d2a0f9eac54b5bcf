/*
 * Turns game objects, playing sounds, audio buses and recorded Lua errors into rows of text for
 * list boxes. A search list is filled by SetObjects, which keeps the rows and their match ranges
 * in step by index; DrawRow later cuts those ranges to the current name and paints the name piece
 * by piece. Marks take a separate path: MarksFor works them out from the row's present state and
 * DrawDecoration draws them at once, so none are stored. Row numbers come from outside, so the row
 * methods check them against the data before using them.
 */
#include "devtools/toolwindow/data_providers.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "audio/engine/audio_bus.h"
#include "audio/engine/audio_voice.h"
#include "audio/engine/source_bus.h"
#include "audio/sound/sound_item.h"
#include "devtools/link/lua_error_list.h"
#include "devtools/toolwindow/small_components.h"
#include "foundation/text/text_convert.h"
#include "gui/color_picker.h"
#include "gui/draw_list.h"
#include "gui/gui_skin.h"
#include "gui/text_box.h"
#include "gui/widgets.h"
#include "pictures/fonts/freetype_font.h"
#include "schema/game_ids.h"
#include "schema/schema_data.h"
#include "schema/typed_handles.h"

namespace {

constexpr int32_t kMarkTint = 0xFFFFFF;
constexpr float kIconRoom = 24;
// Used twice for a match: as the half-transparent fill behind it and in the blend handed to the
// font as its background. The two must stay the same colour.
constexpr int32_t kHighlightColour = 0x001EE5;
constexpr int32_t kCurrentRowColour = 0x6666FF;

// printf into a string of the length the text needs.
std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Formats in two passes: the first only measures, the second writes. A va_list is used up by the
// first pass, hence the copy made before it. For a result of "7.50" the measure is 4, the buffer
// grows to 5 because vsnprintf also writes a terminating zero, and is then cut back to 4. A
// formatting error gives a negative length and so an empty string.
std::string Printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string out;
  if (n > 0) {
    out.resize(size_t(n) + 1);
    std::vsnprintf(out.data(), out.size(), format, again);
    out.resize(size_t(n));
  }
  va_end(again);
  return out;
}

// tolower is undefined for negative values other than EOF, and a plain char above 0x7F may be
// negative, so the byte is widened as unsigned first.
unsigned char Lower(char c) { return static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(c))); }

// Our sound items keep one gain factor, the one fades move; the category
// volumes act through the category mixers, so the item's category factor is
// neutral.
constexpr float kItemCategoryFactor = 1.0f;

}  // namespace

// Ignores case, whereas FindMatchRanges does not: the query "door" keeps the name "Door_1" in the
// list, but yields no range to highlight in it.
bool NameMatchesQuery(const std::string& name, const std::string& query) {
  // The early answer matters for an empty name: std::search would return begin(), which then
  // equals end() and would read as no match.
  if (query.empty()) return true;
  auto found = std::search(name.begin(), name.end(), query.begin(), query.end(),
                           [](char a, char b) { return Lower(a) == Lower(b); });
  return found != name.end();
}

std::vector<MatchRange> FindMatchRanges(const std::string& name, const std::string& query) {
  std::vector<MatchRange> ranges;
  if (query.empty()) return ranges;
  // Stepping by one byte rather than by the query's length is what finds overlaps: "aa" in "aaa"
  // gives [0,2) and [1,3).
  for (size_t at = name.find(query); at != std::string::npos; at = name.find(query, at + 1))
    ranges.push_back({int32_t(at), int32_t(at + query.size())});
  return ranges;
}

// For a length of 7, the ranges [0,2), [1,3) and [5,9) become [0,3) and [5,7). DrawRow relies on
// the result being sorted and disjoint, since it walks the name once from left to right.
std::vector<MatchRange> HighlightSpans(const std::vector<MatchRange>& ranges, int32_t length) {
  std::vector<MatchRange> spans;
  for (MatchRange r : ranges) {
    // std::clamp needs its lower bound not above the upper one, so a negative length is raised to
    // 0 first.
    r.start = std::clamp(r.start, 0, std::max(length, 0));
    r.end = std::clamp(r.end, 0, std::max(length, 0));
    if (r.end <= r.start) continue;
    spans.push_back(r);
  }
  std::sort(spans.begin(), spans.end(), [](const MatchRange& a, const MatchRange& b) { return a.start < b.start; });
  std::vector<MatchRange> joined;
  for (const MatchRange& r : spans) {
    // With the spans sorted by start, just the last joined one can reach the next. The larger end
    // is kept because a span may lie inside the one before: [0,6) and [2,3) stay [0,6).
    if (!joined.empty() && r.start <= joined.back().end) {
      joined.back().end = std::max(joined.back().end, r.end);
    } else {
      joined.push_back(r);
    }
  }
  return joined;
}

std::string ValueNumberText(int32_t valueInt, float valueFloat) {
  // In 64 bits, so that the lowest int32 has a magnitude too.
  const int64_t magnitude = valueInt < 0 ? -int64_t(valueInt) : int64_t(valueInt);
  std::string text = valueInt < 0 ? "-" : "";
  text += std::to_string(magnitude);
  float whole = 0;
  const float f = std::fabs(std::modf(valueFloat, &whole));
  if (f > 0.01f) {
    text += '.';
    text += char('0' + int32_t(f * 10) % 10);
    text += char('0' + int32_t(f * 100) % 10);
  }
  return text;
}

std::string BusIndent(int32_t depth) { return std::string(size_t(std::max(depth, 0)) * 3, ' '); }

void DrawRowMarks(const std::vector<RowMark>& marks, TFreetypeFont* font) {
  for (const RowMark& mark : marks) {
    if (mark.kind == RowMark::kIcon) {
      if (GuiSkin* skin = GetGuiSkin()) skin->DrawImage(mark.x, mark.y, mark.name, kMarkTint);
    } else if (font && font->loaded) {
      font->DrawText(mark.x, mark.y, mark.name, 1.0f, 0, 0, nullptr, true);
    }
  }
}

// ---- MarkedRowsProvider

void MarkedRowsProvider::DrawDecoration(const GuiRect& rect, int32_t row, ItemStyle& style, bool, bool) {
  // The marks are worked out anew on each draw, so they follow a condition or voice that changes
  // while the list is shown.
  DrawRowMarks(MarksFor(rect, row, style), style.GetFont());
}

// With a left padding of 24 in the style, the icon starts at rect.x + 4, inside the room left of
// the text.
RowMark MarkedRowsProvider::Icon(const GuiRect& rect, const ItemStyle& style, const char* name) {
  return {RowMark::kIcon, name, rect.x - 20 + style.padding[0], rect.y + style.padding[1]};
}

// This sets the padding of the whole list rather than adding to it, so calling it again for each
// row leaves it at the same value.
void MarkedRowsProvider::MakeIconRoom() {
  if (ListBox* list = GetOwner()) list->padding[0] = kIconRoom;
}

// ---- ExceptionsProvider

int32_t ExceptionsProvider::GetCount() { return int32_t(LuaErrorRecords().size()); }

std::string ExceptionsProvider::GetText(int32_t row) {
  // Looked up on each call because the records can change between paints; a row that has gone
  // reads as empty text.
  const auto& records = LuaErrorRecords();
  return row >= 0 && size_t(row) < records.size() ? records[size_t(row)].message : std::string();
}

void ExceptionsProvider::OnSelectionChanged(const std::vector<int32_t>& selection) {
  if (selection.empty()) return;
  const int32_t row = selection.front();
  // A row the records no longer hold (or -1) names no record.
  if (row < 0 || row >= GetCount()) return;
  InvokeIndexCallbacks(selectionCallbacks, row);
}

// ---- SearchableKesObjProvider

std::string SearchableKesObjProvider::GetText(int32_t row) {
  return row >= 0 && size_t(row) < rows.size() ? rows[size_t(row)].GetName().c_str() : std::string();
}

void SearchableKesObjProvider::OnSelectionChanged(const std::vector<int32_t>& selection) {
  TKesObjRef selected;
  // The vector only tells how many rows are selected; the row itself is asked of the owning list.
  // In the other cases the listeners are still called, with the null handle, so that they can drop
  // what they showed before.
  if (selection.size() == 1) {
    const int32_t row = GetOwner() ? GetOwner()->GetSelection() : -1;
    if (row >= 0 && size_t(row) < rows.size()) selected = rows[size_t(row)];
  }
  NotifyListeners(selected);
}

void SearchableKesObjProvider::NotifyListeners(const TKesObjRef& object) {
  InvokeObjectCallbacks(selectionListeners, object);
}

// Rebuilds both vectors from scratch. currentRow is an index into the filtered rows and is not
// adjusted here, so after a new search it may point at another object until it is set again.
void SearchableKesObjProvider::SetObjects(const TKesObjRefList& objects, TextBox* box) {
  if (ListBox* list = GetOwner()) list->InvalidateRow(-1);
  rows.clear();
  matchRanges.clear();
  const std::string query = box ? box->GetWidgetText() : std::string();
  for (const TKesObjRef& object : objects) {
    const std::string name = object.GetName().c_str();
    if (!NameMatchesQuery(name, query)) continue;
    // A row and its ranges are pushed together, also when there are no ranges, because DrawRow
    // finds them by the same index.
    rows.push_back(object);
    matchRanges.push_back(FindMatchRanges(name, query));
  }
}

// Draws the name as alternating plain and highlighted pieces, with the pen moved on by each
// piece's measured width. For "oak door" and the span [4,8), "oak " is drawn plain, then "door"
// over its fill, and the closing plain piece is empty.
void SearchableKesObjProvider::DrawRow(int32_t row, const GuiRect& rect, ItemStyle& style, bool hovered,
                                       bool selected, int32_t textX, int32_t textY, TextCache&) {
  if (row < 0 || size_t(row) >= rows.size()) return;
  // The face sets the font's colours too: they are kept from before it.
  TFreetypeFont* font = style.GetFont();
  const int32_t savedColour = font ? font->colour : 0;
  const int32_t savedBackground = font ? font->lcdBackground : 0;
  style.DrawFace(rect, true, hovered, selected);
  if (!font) return;
  // The face is already painted and may have changed the colours, so they are put back on this
  // early way out too.
  if (!font->loaded) {
    font->colour = savedColour;
    font->lcdBackground = savedBackground;
    return;
  }
  font->colour = style.GetTextColor(true, hovered, selected);
  if (style.GetTextBackground() != -1) font->lcdBackground = style.GetTextBackground();
  // Set after the style's colour so that the current row keeps its own colour even when hovered or
  // selected.
  if (row == currentRow) font->colour = kCurrentRowColour;

  // A local copy, since the text pointer below refers to its bytes until the last piece is drawn.
  const std::string name = rows[size_t(row)].GetName().c_str();
  const auto* text = reinterpret_cast<const uint8_t*>(name.data());
  // The ranges date from the last SetObjects call while the name is read now, hence the cut to the
  // present length. A row without ranges has no spans and is drawn whole by the last call.
  const std::vector<MatchRange> spans =
      size_t(row) < matchRanges.size() ? HighlightSpans(matchRanges[size_t(row)], int32_t(name.size()))
                                       : std::vector<MatchRange>();
  float pen = float(textX);
  int32_t p = 0;
  for (const MatchRange& span : spans) {
    font->DrawTextRange(pen, float(textY), text + p, text + span.start, 1.0f, nullptr, 0, nullptr, true);
    pen += float(font->GetRangeWidth(text + p, text + span.start));
    const float width = float(font->GetRangeWidth(text + span.start, text + span.end));
    const TRect behind(int32_t(pen), int32_t(rect.y), int32_t(width), int32_t(rect.height));
    GuiFillRect(behind, kHighlightColour, 0.5f);
    const int32_t background = font->lcdBackground;
    // The fill has changed what lies behind the glyphs. The font is given the same half-and-half
    // blend as its background, and gets the old one back before the next plain piece.
    font->lcdBackground = LerpColor(kHighlightColour, background, 0.5f);
    font->DrawTextRange(pen, float(textY), text + span.start, text + span.end, 1.0f, nullptr, 0, nullptr, true);
    font->lcdBackground = background;
    pen += width;
    p = span.end;
  }
  font->DrawTextRange(pen, float(textY), text + p, text + name.size(), 1.0f, nullptr, 0, nullptr, true);
  // The font object outlives this row; without the reset its colours would carry over to whatever
  // is drawn with it next.
  font->colour = savedColour;
  font->lcdBackground = savedBackground;
}

std::vector<RowMark> SearchableKesObjProvider::MarksFor(const GuiRect& rect, int32_t row, const ItemStyle& style) {
  std::vector<RowMark> marks;
  if (row < 0 || size_t(row) >= rows.size()) return marks;
  const TKesObjRef& object = rows[size_t(row)];
  using namespace schema::id;
  switch (object.GetId().GetTableIndex()) {
    case schema::table::Conditions: {
      MakeIconRoom();
      // A variable condition shows its stored value. Another one is evaluated now and gets a
      // second icon at the same place, which lands on top because marks are drawn in order.
      if (object.GetBool(ConditionIsVariable)) {
        marks.push_back(Icon(rect, style, object.GetBool(ConditionValue) ? "condition-true.png" : "condition-false.png"));
      } else {
        marks.push_back(Icon(rect, style, TConditionRef(object).IsTrue() ? "condition-true.png" : "condition-false.png"));
        marks.push_back(Icon(rect, style, "condition-linked.png"));
      }
      break;
    }
    case schema::table::Values: {
      const float y = rect.y + style.padding[1];
      // A non-empty string wins over the random flag, and that over the number. These marks sit at
      // the right edge, so no icon room is made for them.
      const std::string string = object.GetStringValue(ValueString).c_str();
      if (!string.empty()) {
        TFreetypeFont* font = style.GetFont();
        const float width = font && font->loaded ? float(font->GetTextWidth(string)) : 0;
        // Right-aligned with a gap of 10: in a row at x 0 and 300 wide, a text of width 80 starts
        // at 210. Without a loaded font the width counts as 0, and DrawRowMarks then skips the
        // text anyway.
        marks.push_back({RowMark::kText, string, rect.x + rect.width - width - 10, y});
      } else if (object.GetBool(ValueRandom)) {
        marks.push_back({RowMark::kText, "R", rect.x + rect.width - 50, y});
      } else {
        marks.push_back({RowMark::kText, ValueNumberText(object.GetInt(ValueInt), object.GetFloat(ValueFloat)),
                         rect.x + rect.width - 50, y});
      }
      break;
    }
    default:
      break;
  }
  return marks;
}

// ---- KesObjProvider

std::string KesObjProvider::GetText(int32_t row) {
  return row >= 0 && size_t(row) < rows.size() ? rows[size_t(row)].GetName().c_str() : std::string();
}

std::vector<RowMark> KesObjProvider::MarksFor(const GuiRect& rect, int32_t row, const ItemStyle& style) {
  std::vector<RowMark> marks;
  if (row < 0 || size_t(row) >= rows.size()) return marks;
  // Made for rows without an icon as well, so the texts do not shift when the current row changes.
  MakeIconRoom();
  if (row == currentRow) marks.push_back(Icon(rect, style, "play.png"));
  return marks;
}

// ---- SoundDataProvider

std::string SoundItemRowText(TSoundItem& item) {
  soundengine::AudioVoice* voice = item.voice.get();
  const double position = voice ? voice->GetPosition() / 1000.0 : 0.0;
  const double length = voice ? voice->GetLength() / 1000.0 : 0.0;
  const bool loops = voice && item.IsLooping();
  const bool through = voice && voice->direct;
  // The second number is the volume after the fade: a volume of 80 with a factor of 0.5 shows
  // "80.00 40.00". The voice's times are divided by 1000 to give seconds. A flag that is off
  // leaves its blank in the text.
  std::string text = Printf("%s %.2f %.2f %.1f %.1f %s %s ", WideToUtf8(item.fileName).c_str(),
                            double(item.volumePercent), double(item.volumePercent * kItemCategoryFactor * item.factor),
                            position, length, loops ? " loop" : "", through ? "through" : "");
  if (item.fading)
    text += Printf("%f %d/%d %f", double(item.factor), item.fadeElapsed, item.fadeDuration,
                   double(kItemCategoryFactor));
  return text;
}

std::string BusRowText(soundengine::AudioBus& bus, int32_t depth) {
  std::string text = Printf("%s%s %.2f %.2f %.2f %.2f", BusIndent(depth).c_str(), bus.name.c_str(), double(bus.gain),
                            double(bus.pitchRatio), double(bus.effectiveHpf), double(bus.effectiveLpf));
  // Only a source bus can have a position, and only while it has a data source; other buses end
  // after the filter values.
  if (auto* source = dynamic_cast<soundengine::AudioSourceBus*>(&bus)) {
    if (soundengine::AudioDataSource* data = source->GetDataSource())
      text += Printf(" %.1f %.1f", data->GetPosition() / 1000.0, data->GetLength() / 1000.0);
  }
  return text;
}

std::string SoundDataProvider::GetText(int32_t row) {
  if (row < 0) return std::string();
  if (size_t(row) < soundItems.size()) return soundItems[size_t(row)] ? SoundItemRowText(*soundItems[size_t(row)]) : "";
  // Rows run through the sounds first and then the buses: with three sounds, row 4 is buses[1].
  const size_t bus = size_t(row) - soundItems.size();
  if (bus >= buses.size() || !buses[bus]) return std::string();
  return BusRowText(*buses[bus], bus < busDepths.size() ? busDepths[bus] : 0);
}

std::vector<RowMark> SoundDataProvider::MarksFor(const GuiRect& rect, int32_t row, const ItemStyle& style) {
  std::vector<RowMark> marks;
  if (row < 0 || row >= GetCount()) return marks;
  // Bus rows make the room too, although they return without an icon, so both kinds of row start
  // their text at the same place.
  MakeIconRoom();
  if (size_t(row) >= soundItems.size() || !soundItems[size_t(row)]) return marks;
  soundengine::AudioVoice* voice = soundItems[size_t(row)]->voice.get();
  // An item without a voice counts as state 0 and so shows the stop icon.
  const int32_t state = voice ? voice->GetState() : 0;
  marks.push_back(Icon(rect, style, state == 2 ? "play.png" : state == 1 ? "pause.png" : "stop.png"));
  return marks;
}

// A root with children B and D, where B has a child C, gives root 0, B 1, C 2, D 1. Both vectors
// grow together and are not cleared here, so several trees can be joined in one list; the caller
// empties them before a refill. The recursion needs a tree without cycles.
void FlattenBusTree(std::vector<soundengine::AudioBus*>& buses, std::vector<int32_t>& depths,
                    soundengine::AudioBus* bus, int32_t depth) {
  if (!bus) return;
  buses.push_back(bus);
  depths.push_back(depth);
  for (const auto& child : bus->children) FlattenBusTree(buses, depths, child.get(), depth + 1);
}
