#pragma once
// The row models of the tool window's lists: game objects with search
// highlighting and state marks, game objects with one marked row, playing
// sounds with the bus trees of the voices, and the recorded Lua errors.
// Each row may carry marks (icons and short texts) drawn after its text;
// the marks are worked out apart from the drawing so that lists and tests
// see the same ones. Main thread only.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "gui/gui_rect.h"
#include "gui/list_box.h"
#include "objectmodel/object_ref.h"

class ItemStyle;
class TextBox;
class TFreetypeFont;
class TSoundItem;
namespace soundengine {
class AudioBus;
}

// Bytes [start, end) of a row's name.
struct MatchRange {
  int32_t start = 0;
  int32_t end = 0;
  bool operator==(const MatchRange&) const = default;
};

// True when the query is empty or the name contains it, byte by byte
// through tolower.
bool NameMatchesQuery(const std::string& name, const std::string& query);
// Every occurrence of the query in the name with case, overlapping ones
// included (the next search starts one byte after the last start); none for
// an empty query.
std::vector<MatchRange> FindMatchRanges(const std::string& name, const std::string& query);
// The ranges as they are highlighted in a text of `length` bytes: cut to the
// text, empty ones dropped, overlapping and touching ones joined, in order.
// A name renamed after the search cannot make the drawing read past it.
std::vector<MatchRange> HighlightSpans(const std::vector<MatchRange>& ranges, int32_t length);

// The number a Values row shows: the integer with its sign and, when the
// float's fraction is above 0.01, two truncated decimals. Any int32 fits.
std::string ValueNumberText(int32_t valueInt, float valueFloat);
// Three blanks per level of a bus row, at any depth; none below 0.
std::string BusIndent(int32_t depth);

// Something drawn on a row after its text: a skin picture (drawn white) or a
// text in the list's font, at a window position.
struct RowMark {
  enum Kind { kIcon, kText };
  Kind kind = kIcon;
  std::string name;  // the picture's name or the text
  float x = 0;
  float y = 0;
  bool operator==(const RowMark&) const = default;
};

// Draws the marks: icons through the process's skin, texts in `font`;
// either is skipped without them.
void DrawRowMarks(const std::vector<RowMark>& marks, TFreetypeFont* font);

// The base of the three providers that draw marks: lists with marks keep
// room for an icon left of the text.
class MarkedRowsProvider : public DataProvider {
 public:
  MarkedRowsProvider() { editable = false; }
  void Move(int32_t, int32_t) override {}
  void SetText(int32_t, const std::string&) override {}
  void DrawDecoration(const GuiRect& rect, int32_t row, ItemStyle& style, bool selected, bool hovered) override;
  // The marks of a row at its rectangle; none for a row outside the list.
  virtual std::vector<RowMark> MarksFor(const GuiRect& rect, int32_t row, const ItemStyle& style) = 0;

 protected:
  // The icon place of a row: left of the text, at the row's top padding.
  static RowMark Icon(const GuiRect& rect, const ItemStyle& style, const char* name);
  // The owning list's left padding becomes the icon's room.
  void MakeIconRoom();
};

// The recorded Lua errors, oldest first; the provider holds no copy.
class ExceptionsProvider : public DataProvider {
 public:
  ExceptionsProvider() { editable = false; }
  int32_t GetCount() override;
  std::string GetText(int32_t row) override;
  void Move(int32_t, int32_t) override {}
  void SetText(int32_t, const std::string&) override {}
  // The first selected row, when it is a record.
  void OnSelectionChanged(const std::vector<int32_t>& selection) override;

  std::vector<std::function<void(int32_t)>> selectionCallbacks;
};

// Game objects under a search: names matching the search box, the matching
// parts highlighted, conditions and values marked with their state.
class SearchableKesObjProvider : public MarkedRowsProvider {
 public:
  int32_t GetCount() override { return int32_t(rows.size()); }
  std::string GetText(int32_t row) override;
  // The selected object when exactly one row within the list is selected,
  // else a null handle.
  void OnSelectionChanged(const std::vector<int32_t>& selection) override;
  bool HasCustomDraw() override { return true; }
  void DrawRow(int32_t row, const GuiRect& rect, ItemStyle& style, bool hovered, bool selected, int32_t textX,
               int32_t textY, TextCache& cache) override;
  std::vector<RowMark> MarksFor(const GuiRect& rect, int32_t row, const ItemStyle& style) override;

  // The objects of the list whose names hold the box's text (all without a
  // box or with an empty one), in order, with their match ranges.
  void SetObjects(const TKesObjRefList& objects, TextBox* box);
  // Calls the listeners with the object, each with its own copy.
  void NotifyListeners(const TKesObjRef& object);

  std::vector<std::function<void(TKesObjRef)>> selectionListeners;
  int32_t currentRow = -1;
  std::vector<TKesObjRef> rows;
  std::vector<std::vector<MatchRange>> matchRanges;
};

// Game objects with one row marked as the current one.
class KesObjProvider : public MarkedRowsProvider {
 public:
  int32_t GetCount() override { return int32_t(rows.size()); }
  std::string GetText(int32_t row) override;
  void OnSelectionChanged(const std::vector<int32_t>&) override {}
  std::vector<RowMark> MarksFor(const GuiRect& rect, int32_t row, const ItemStyle& style) override;

  int32_t currentRow = -1;
  std::vector<TKesObjRef> rows;
};

// The playing sounds, then the bus trees of the active voices in depth-first
// order. The items and buses belong to the sound layer: the page that fills
// the provider holds its locks while the rows are read.
class SoundDataProvider : public MarkedRowsProvider {
 public:
  int32_t GetCount() override { return int32_t(soundItems.size() + buses.size()); }
  std::string GetText(int32_t row) override;
  void OnSelectionChanged(const std::vector<int32_t>&) override {}
  // A play, pause or stop icon on sound rows; bus rows get none.
  std::vector<RowMark> MarksFor(const GuiRect& rect, int32_t row, const ItemStyle& style) override;

  std::vector<TSoundItem*> soundItems;
  std::vector<soundengine::AudioBus*> buses;
  std::vector<int32_t> busDepths;  // one per bus, 0 for a root
};

// The row text of a sound item: file, volume, effective volume, position
// and length in seconds, loop and pass-through flags, and the fade while it
// runs. An item without a voice shows 0 and neither flag.
std::string SoundItemRowText(TSoundItem& item);
// The row text of a bus at a depth: its effective gain, pitch, high- and
// low-pass values, and for a source bus with an open source its position and
// length in seconds.
std::string BusRowText(soundengine::AudioBus& bus, int32_t depth);

// Appends the bus and its depth, then its children depth first, one level
// deeper each (a random bus's candidates are its children).
void FlattenBusTree(std::vector<soundengine::AudioBus*>& buses, std::vector<int32_t>& depths,
                    soundengine::AudioBus* bus, int32_t depth);
