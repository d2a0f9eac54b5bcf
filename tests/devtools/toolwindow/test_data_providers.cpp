// The tool window's row models and small components: the search filter and
// its ranges, the Values and Conditions marks, selections that name no row,
// rows outside the list, the bus tree's rows at any depth, sound rows, the
// Lua error rows, and the bar, the function-driven component and the
// callback runners.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "devtools/null_services.h"
#include "audio/engine/audio_voice.h"
#include "audio/engine/mix_bus.h"
#include "audio/engine/random_bus.h"
#include "audio/engine/source_bus.h"
#include "audio/sound/sound_item.h"
#include "audio/support/audio_fixtures.h"
#include "devtools/devtools_services.h"
#include "devtools/link/lua_error_list.h"
#include "devtools/toolwindow/data_providers.h"
#include "devtools/toolwindow/small_components.h"
#include "gui/base_container.h"
#include "gui/list_box.h"
#include "gui/style_sheet.h"
#include "gui/text_box.h"
#include "gui/widgets.h"
#include "pictures/fonts/freetype_font.h"
#include "schema/game_ids.h"
#include "schema/schema_data.h"
#include "schema/support/game_db.h"
#include "support/temp_tree.h"

namespace data_providers_test {

using namespace schema::id;
using gametest::TGameDb;
using SoundBus = soundengine::AudioBus;

namespace {

// The names come in row order, so comparing them checks the filter and the order together.
std::vector<std::string> Names(const SearchableKesObjProvider& p) {
  std::vector<std::string> names;
  for (const TKesObjRef& row : p.rows) names.push_back(row.GetName().c_str());
  return names;
}

TKesObjRefList ListOf(const std::vector<TKesObjRef>& objects) {
  TKesObjRefList list;
  for (const TKesObjRef& o : objects) list.PushBack(o, true);
  return list;
}

// ---- search filter and ranges

TEST(ToolSearch, FilterIgnoresCaseRangesDoNot) {
  // The two functions treat case differently: a name is listed whatever its case, but ranges mark
  // exact matches, so "DOOR key" is found by "or k" without a range. Ranges are half open and may
  // overlap: "oo" occurs in "Doooor" at 1, 2 and 3, giving {1, 3}, {2, 4} and {3, 5}. An empty
  // query lists every name and marks nothing.
  struct Row {
    const char* name;
    const char* query;
    bool listed;
    std::vector<MatchRange> ranges;
  } rows[] = {
      {"Door", "door", true, {}},
      {"Doooor", "oo", true, {{1, 3}, {2, 4}, {3, 5}}},
      {"oooo", "oo", true, {{0, 2}, {1, 3}, {2, 4}}},
      {"Door", "", true, {}},
      {"Window", "door", false, {}},
      {"DOOR key", "or k", true, {}},
      {"a door, a door", "door", true, {{2, 6}, {10, 14}}},
      {"do", "door", false, {}},
      {"", "x", false, {}},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(NameMatchesQuery(row.name, row.query), row.listed) << row.name << " / " << row.query;
    EXPECT_EQ(FindMatchRanges(row.name, row.query), row.ranges) << row.name << " / " << row.query;
  }
}

TEST(ToolSearch, SetObjectsKeepsSourceOrderWithARangeListPerRow) {
  TGameDb db;
  std::vector<TKesObjRef> objects = {db.Make(schema::table::Values, u"Doooor"),
                                     db.Make(schema::table::Values, u"Window"),
                                     db.Make(schema::table::Values, u"Door"),
                                     db.Make(schema::table::Values, u"trapdoor")};
  const TKesObjRefList source = ListOf(objects);
  SearchableKesObjProvider p;
  // The list refers to p without owning it. It is declared after p and is therefore destroyed
  // first.
  ListBox list(&p);

  // Without a search box there is no filter, but matchRanges still gets one empty entry per row.
  p.SetObjects(source, nullptr);
  EXPECT_EQ(Names(p), (std::vector<std::string>{"Doooor", "Window", "Door", "trapdoor"}));
  ASSERT_EQ(p.matchRanges.size(), 4u);
  for (const auto& ranges : p.matchRanges) EXPECT_TRUE(ranges.empty());

  TextBox box;
  box.SetText("oo");
  p.SetObjects(source, &box);
  EXPECT_EQ(Names(p), (std::vector<std::string>{"Doooor", "Door", "trapdoor"}));
  // Entry i of matchRanges belongs to row i of the filtered list and not to the source. "trapdoor"
  // is the fourth object but the third row, with its "oo" at 5 to 7.
  EXPECT_EQ(p.matchRanges, (std::vector<std::vector<MatchRange>>{{{1, 3}, {2, 4}, {3, 5}}, {{1, 3}}, {{5, 7}}}));

  box.SetText("DOOR");
  p.SetObjects(source, &box);
  EXPECT_EQ(Names(p), (std::vector<std::string>{"Door", "trapdoor"}));
  // Both rows match only when case is ignored, so there is nothing to mark, but the two lists must
  // stay equally long. "Doooor" drops out because it does not contain "door" in any case.
  EXPECT_EQ(p.matchRanges, (std::vector<std::vector<MatchRange>>{{}, {}}));
  EXPECT_EQ(p.GetText(1), "trapdoor");

  // An empty box lists everything again.
  box.SetText("");
  p.SetObjects(source, &box);
  EXPECT_EQ(p.GetCount(), 4);
}

TEST(ToolSearch, HighlightSpansStayInsideTheTextAndJoinOverlaps) {
  // Spans are what is left once the ranges are cut to the text, put in order and merged. With
  // length 4, {2, 9} becomes {2, 4} and {5, 7} disappears; {0, 2} and {2, 4} touch and become {0,
  // 4}. Empty and reversed ranges give nothing.
  struct Row {
    std::vector<MatchRange> ranges;
    int32_t length;
    std::vector<MatchRange> spans;
  } rows[] = {
      {{{1, 3}, {2, 4}, {3, 5}}, 6, {{1, 5}}},  // "oo" in "Doooor": each character once
      {{{0, 2}, {5, 7}}, 10, {{0, 2}, {5, 7}}},
      {{{0, 2}, {2, 4}}, 10, {{0, 4}}},         // touching
      {{{5, 7}, {0, 2}}, 10, {{0, 2}, {5, 7}}},  // in text order
      {{{1, 3}, {5, 7}}, 4, {{1, 3}}},          // renamed to a shorter name
      {{{2, 9}}, 4, {{2, 4}}},
      {{{-3, 2}}, 4, {{0, 2}}},
      {{{3, 3}, {4, 2}}, 10, {}},
      {{{0, 4}}, 0, {}},
  };
  for (const Row& row : rows) EXPECT_EQ(HighlightSpans(row.ranges, row.length), row.spans) << row.length;
}

// ---- marks of Values and Conditions

class ToolMarks : public ::testing::Test {
 public:
  void SetUp() override {
    // A real font is needed because right-aligned texts are placed by their measured width.
    ASSERT_TRUE(
        font.Load(u"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 14, 0xFFFFFF, false, 0, 0, false, TPoint(0, 0)));
    previous = GetGuiDefaultFont();
    // The default font is replaced before the style is made, so that the style finds this font.
    // One of the tests asserts that it did.
    SetGuiDefaultFont(&font);
    style = std::make_unique<ItemStyle>("listboxitem");
    // Uneven paddings, 3 across and 2 down, make a mix-up of the two directions show in the
    // expected positions.
    style->padding[0] = 3;
    style->padding[1] = 2;
  }
  void TearDown() override {
    // The style goes while the font it uses is still the default one, and the old default is put
    // back afterwards.
    style.reset();
    SetGuiDefaultFont(previous);
  }
  // With a null string the ValueString field is not touched, which is how a case asks for a value
  // that has no text.
  TKesObjRef Value(const char16_t* name, int32_t i, float f, const char* string = nullptr, bool random = false) {
    TKesObjRef v = db.Make(schema::table::Values, name);
    v.SetInt(ValueInt, i, kSetNotifyIfChanged);
    v.SetFloat(ValueFloat, f, kSetNotifyIfChanged);
    if (string) v.SetStrValue(ValueString, string, kSetNotifyIfChanged);
    v.SetBool(ValueRandom, random, kSetNotifyIfChanged);
    return v;
  }
  // A variable holds its own truth value, while Linked below makes a condition whose state comes
  // from its members.
  TKesObjRef Variable(const char16_t* name, bool value) {
    TKesObjRef c = db.Make(schema::table::Conditions, name);
    c.SetBool(ConditionIsVariable, true, kSetNotifyIfChanged);
    c.SetBool(ConditionValue, value, kSetNotifyIfChanged);
    return c;
  }
  // All members must hold (operator 0).
  TKesObjRef Linked(const char16_t* name, const std::vector<TKesObjRef>& members) {
    TKesObjRef c = db.Make(schema::table::Conditions, name);
    c.SetBool(ConditionIsVariable, false, kSetNotifyIfChanged);
    c.SetInt(ConditionOperator, 0, kSetNotifyIfChanged);
    c.SetLinks(ConditionConditions, ListOf(members), false);
    return c;
  }
  // A row needs its entry in matchRanges, so both are added. The provider belongs to no list here,
  // so marks have to work without one.
  std::vector<RowMark> MarksOf(const TKesObjRef& object) {
    SearchableKesObjProvider p;
    p.rows.push_back(object);
    p.matchRanges.emplace_back();
    return p.MarksFor(rect, 0, *style);
  }

  TFreetypeFont font;
  TFreetypeFont* previous = nullptr;
  std::unique_ptr<ItemStyle> style;
  TGameDb db;
  const GuiRect rect{100, 40, 300, 20};
};

TEST_F(ToolMarks, ValueNumbersAreTruncatedToTwoDecimalsAndNeverCutShort) {
  // The whole part comes from the integer and the two decimals from the float's fraction, so
  // 1234567890 with 0.5 keeps digits that a float would lose. The whole part of the float is
  // ignored: 7 with 7.999 gives "7.99". Decimals that cut to zero are left out, so 0.005 shows as
  // "0".
  struct Row {
    int32_t i;
    float f;
    const char* text;
  } rows[] = {
      {-3, -3.25f, "-3.25"},
      {0, 0.005f, "0"},
      {7, 7.999f, "7.99"},
      {5, 0.0f, "5"},
      {2, 0.5f, "2.50"},
      {-1, 0.75f, "-1.75"},  // the sign is the integer's
      {0, -0.5f, "0.50"},
      {INT_MAX, 0.25f, "2147483647.25"},
      {INT_MIN, 0.0f, "-2147483648"},
      {INT_MIN, -0.99f, "-2147483648.99"},
      {1, 1.29f, "1.28"},  // 1.29 as a float is 1.28999...: truncated, not rounded
      {1234567890, 0.5f, "1234567890.50"},
  };
  for (const Row& row : rows) EXPECT_EQ(ValueNumberText(row.i, row.f), row.text) << row.i << " " << row.f;
}

TEST_F(ToolMarks, ValueRowsShowTheirStringOrRandomOrNumberAtTheRightEnd) {
  ASSERT_EQ(style->GetFont(), &font);
  // Numbers start at a fixed 50 from the right edge, here at 350. Strings are instead placed so
  // that they end 10 before the edge, which depends on their width.
  const float numberX = rect.x + rect.width - 50, y = rect.y + 2;
  const float stringX = rect.x + rect.width - float(font.GetTextWidth("twelve apples")) - 10;
  // A string is shown ahead of everything else, even for a random value (D). A random value
  // without a string shows "R" (F), and the number is used when neither applies.
  struct Row {
    TKesObjRef value;
    std::vector<RowMark> marks;
  } rows[] = {
      {Value(u"A", -3, -3.25f), {{RowMark::kText, "-3.25", numberX, y}}},
      {Value(u"B", 0, 0.005f), {{RowMark::kText, "0", numberX, y}}},
      {Value(u"C", 12, 0.0f, "twelve apples"), {{RowMark::kText, "twelve apples", stringX, y}}},
      {Value(u"D", 12, 0.0f, "twelve apples", true), {{RowMark::kText, "twelve apples", stringX, y}}},
      {Value(u"E", 7, 7.999f), {{RowMark::kText, "7.99", numberX, y}}},
      {Value(u"F", 9, 0.0f, nullptr, true), {{RowMark::kText, "R", numberX, y}}},
  };
  for (const Row& row : rows) EXPECT_EQ(MarksOf(row.value), row.marks) << row.value.GetName().c_str();
}

TEST_F(ToolMarks, ConditionsShowTheirStateAndComputedOnesTheLinkedMark) {
  // Icons lie in the 20 to the left of the row, moved by the left padding: 100 - 20 + 3 = 83. The
  // linked mark has the same position and comes second, so it goes on top of the state icon.
  const float x = rect.x - 20 + 3, y = rect.y + 2;
  const RowMark isTrue{RowMark::kIcon, "condition-true.png", x, y};
  const RowMark isFalse{RowMark::kIcon, "condition-false.png", x, y};
  const RowMark linked{RowMark::kIcon, "condition-linked.png", x, y};
  TKesObjRef yes = Variable(u"Yes", true);
  TKesObjRef no = Variable(u"No", false);
  // A computed condition needs all its members here, so "Yes and no" is false although one member
  // holds.
  struct Row {
    TKesObjRef condition;
    std::vector<RowMark> marks;
  } rows[] = {
      {yes, {isTrue}},
      {no, {isFalse}},
      {Linked(u"Both yes", {yes, yes}), {isTrue, linked}},
      {Linked(u"Yes and no", {yes, no}), {isFalse, linked}},
  };
  for (const Row& row : rows) EXPECT_EQ(MarksOf(row.condition), row.marks) << row.condition.GetName().c_str();

  // A variable's mark follows its value from one paint to the next.
  no.SetBool(ConditionValue, true, kSetNotifyIfChanged);
  EXPECT_EQ(MarksOf(no), std::vector<RowMark>{isTrue});
  // The computed condition was not touched itself. Its mark changes because its state is worked
  // out from the members again on each request.
  EXPECT_EQ(MarksOf(rows[3].condition), (std::vector<RowMark>{isTrue, linked}));
  // Other tables get no mark.
  EXPECT_TRUE(MarksOf(db.Make(schema::table::Scenes, u"Hall")).empty());
}

TEST_F(ToolMarks, RowsOutsideTheListReadAndDrawNothing) {
  SearchableKesObjProvider search;
  ListBox searchList(&search);
  search.rows.push_back(Variable(u"Yes", true));
  search.matchRanges.emplace_back();
  KesObjProvider objects;
  ListBox objectList(&objects);
  objects.rows.push_back(Value(u"V", 1, 0));
  objects.currentRow = 3;  // a mark left on a row that went
  SoundDataProvider sounds;
  ListBox soundList(&sounds);
  struct Row {
    MarkedRowsProvider* provider;
    ListBox* list;
  } rows[] = {{&search, &searchList}, {&objects, &objectList}, {&sounds, &soundList}};
  for (const Row& row : rows) {
    // A recognisable padding, so that any attempt to make room for icons becomes visible.
    row.list->padding[0] = 5;
    // One before the first row, the first index past the end, one further out and the largest
    // integer. The sound provider is empty, so for it even row 0 is outside.
    for (int32_t outside : {-1, row.provider->GetCount(), row.provider->GetCount() + 7, INT_MAX}) {
      EXPECT_TRUE(row.provider->MarksFor(rect, outside, *style).empty()) << outside;
      row.provider->DrawDecoration(rect, outside, *style, false, false);
      EXPECT_EQ(row.provider->GetText(outside), "") << outside;
    }
    // Nothing was read: not even the list's room for icons changed.
    EXPECT_EQ(row.list->padding[0], 5);
  }
  // The rows inside make room for their icons.
  search.DrawDecoration(rect, 0, *style, false, false);
  EXPECT_EQ(searchList.padding[0], 24);
  objects.currentRow = 0;
  // The place is the same as for condition icons: 100 - 20 + 3 across and 40 + 2 down.
  EXPECT_EQ(objects.MarksFor(rect, 0, *style), (std::vector<RowMark>{{RowMark::kIcon, "play.png", 83, 42}}));
  // No row of this provider was drawn inside the list, so asking for the marks is enough to widen
  // the padding.
  EXPECT_EQ(objectList.padding[0], 24);
}

TEST_F(ToolMarks, PaintingRowsRenamedShorterThanTheirRangesStaysInTheName) {
  BaseContainer root;
  root.SetSize(400, 300);
  auto* p = new SearchableKesObjProvider();
  // The list takes ownership of the provider, and p stays behind as a plain pointer for reaching
  // its rows.
  auto* list = new ListBox(std::unique_ptr<DataProvider>(p));
  root.AddChild(list);
  list->SetRect(0, 0, 300, 200);
  list->Layout();
  TKesObjRef door = Value(u"trapdoor with a long name past the inline size", 1, 0);
  TextBox box;
  box.SetText("o");
  p->SetObjects(ListOf({door, Value(u"oo", 2, 0)}), &box);
  // The three ranges are the two letters in "trapdoor" and the one in "long".
  ASSERT_EQ(p->matchRanges[0].size(), 3u);
  // The rename comes after the search, so the ranges still describe the long name while the row
  // now reads "tr". Painting must cut them to the current length.
  door.SetName(TString(u"tr"));
  p->currentRow = 1;
  PaintOrigin = {0, 0};
  list->Paint();
  // Drawn straight, past the rows, the provider still reads nothing out of
  // them, and it leaves the font's colours as it found them although the
  // row face sets them.
  font.colour = 0x123456;
  font.lcdBackground = 0x654321;
  TextCache cache;
  ItemStyle& rowStyle = list->GetRowStyle();
  // Without a styled face the rows would have no reason to set the font's colours, and the
  // comparison below would prove nothing.
  ASSERT_TRUE(rowStyle.IsStyled());
  ASSERT_EQ(rowStyle.GetFont(), &font);
  // Row 0 has the outdated ranges, row 1 is the current one, and 2 and -1 lie outside the two
  // rows.
  p->DrawRow(0, rect, rowStyle, false, true, 100, 40, cache);
  p->DrawRow(1, rect, rowStyle, true, false, 100, 40, cache);
  p->DrawRow(2, rect, rowStyle, false, false, 100, 40, cache);
  p->DrawRow(-1, rect, rowStyle, false, false, 100, 40, cache);
  EXPECT_EQ(font.colour, 0x123456);
  EXPECT_EQ(font.lcdBackground, 0x654321);
  // The ranges start at 5, 6 and 17, all past the two letters of the new name, so nothing is
  // highlighted.
  EXPECT_EQ(HighlightSpans(p->matchRanges[0], 2), std::vector<MatchRange>{});
}

// ---- selections

TEST(ToolSelection, SearchListenersGetTheOneSelectedObjectElseANullHandle) {
  TGameDb db;
  std::vector<TKesObjRef> objects = {db.Make(schema::table::Values, u"A"), db.Make(schema::table::Values, u"B"),
                                     db.Make(schema::table::Values, u"C")};
  SearchableKesObjProvider p;
  std::vector<std::string> seen;
  // Two listeners with different answers show that both are called, in the order they were added.
  p.selectionListeners.push_back(
      [&seen](TKesObjRef o) { seen.push_back(o.IsNull() ? "null" : o.GetName().c_str()); });
  p.selectionListeners.push_back([&seen](TKesObjRef o) { seen.push_back(o.IsNull() ? "null2" : "2"); });

  // Not yet in a list: no selection can be read.
  p.SetObjects(ListOf(objects), nullptr);
  // The listeners are still told, with a null handle, instead of being skipped.
  p.OnSelectionChanged({1});
  EXPECT_EQ(seen, (std::vector<std::string>{"null", "null2"}));

  ListBox list(&p);
  // The reported rows decide whether exactly one is selected, but the object is looked up through
  // the list's own selection. Both are given per case because they can disagree: the list may hold
  // row 1 while two rows are reported, and then no object is named.
  struct Row {
    int32_t listSelection;  // -1: none
    std::vector<int32_t> reported;
    const char* expected;
  } rows[] = {
      {-1, {-1}, "null"},  // one row selected whose index is -1
      {1, {1}, "B"},
      {2, {2}, "C"},
      {1, {0, 1}, "null"},  // two rows
      {1, {}, "null"},
  };
  for (const Row& row : rows) {
    list.ClearSelection();
    if (row.listSelection >= 0) list.SetSelection(row.listSelection);
    seen.clear();
    p.OnSelectionChanged(row.reported);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], row.expected) << row.listSelection;
  }

  // A search that leaves the list's selection past the rows names no object.
  list.SetSelection(2);
  TextBox box;
  box.SetText("a");
  p.SetObjects(ListOf(objects), &box);
  ASSERT_EQ(p.GetCount(), 1);
  seen.clear();
  p.OnSelectionChanged({2});
  EXPECT_EQ(seen, (std::vector<std::string>{"null", "null2"}));

  // Through the list itself.
  list.ClearSelection();
  seen.clear();
  // This runs the whole path from the list's selection through OnSelectionChanged to the
  // listeners.
  list.Select(0, true);
  EXPECT_EQ(seen, (std::vector<std::string>{"A", "2"}));
}

// Puts two records into the process-wide error list, which the provider reads directly, and
// empties it afterwards for other tests.
class ToolErrors : public ::testing::Test {
 public:
  void SetUp() override {
    LuaErrorRecords().clear();
    for (const char* message : {"first.lua:1: boom", "second.lua:9: oops"}) {
      TLuaErrorRecord record;
      record.message = message;
      LuaErrorRecords().push_back(record);
    }
  }
  void TearDown() override { LuaErrorRecords().clear(); }
};

TEST_F(ToolErrors, RowsAreTheRecordsAndOnlyARecordRowIsReported) {
  ExceptionsProvider p;
  std::vector<int32_t> seen;
  p.selectionCallbacks.push_back([&seen](int32_t row) { seen.push_back(row); });
  // Adding 100 makes the second callback's entries distinct, so a selection of row 1 is expected
  // to leave 1 and then 101.
  p.selectionCallbacks.push_back([&seen](int32_t row) { seen.push_back(100 + row); });
  EXPECT_EQ(p.GetCount(), 2);
  EXPECT_EQ(p.GetText(0), "first.lua:1: boom");
  EXPECT_EQ(p.GetText(1), "second.lua:9: oops");
  EXPECT_EQ(p.GetText(2), "");
  EXPECT_EQ(p.GetText(-1), "");
  // The first selected row is what gets reported, provided it is a valid index: {0, 1} reports 0
  // alone, while -1, 2 (equal to the row count) and INT_MAX reach no callback.
  struct Row {
    std::vector<int32_t> selection;
    std::vector<int32_t> calls;
  } rows[] = {
      {{}, {}}, {{-1}, {}}, {{1}, {1, 101}}, {{0, 1}, {0, 100}}, {{2}, {}}, {{INT_MAX}, {}},
  };
  for (const Row& row : rows) {
    seen.clear();
    p.OnSelectionChanged(row.selection);
    EXPECT_EQ(seen, row.calls) << row.selection.size();
  }
  // New records are rows at once: the provider keeps no copy.
  LuaErrorRecords().push_back(TLuaErrorRecord{{}, "third", ""});
  EXPECT_EQ(p.GetCount(), 3);
  EXPECT_EQ(p.GetText(2), "third");
}

// ---- buses and sounds

std::unique_ptr<SoundBus> Bus(std::unique_ptr<SoundBus> bus, const char* name,
                              std::vector<std::unique_ptr<SoundBus>> children = {}) {
  bus->name = name;
  for (auto& child : children) {
    child->parent = bus.get();
    bus->children.push_back(std::move(child));
  }
  return bus;
}

// An initializer list can only copy its elements and unique_ptr cannot be copied, so the children
// are moved into a vector one by one.
std::vector<std::unique_ptr<SoundBus>> Children(std::unique_ptr<SoundBus> a, std::unique_ptr<SoundBus> b = nullptr) {
  std::vector<std::unique_ptr<SoundBus>> out;
  out.push_back(std::move(a));
  if (b) out.push_back(std::move(b));
  return out;
}

TEST(ToolBuses, FlattenWalksDepthFirstThroughRandomCandidates) {
  using namespace soundengine;
  auto root = Bus(std::make_unique<MixBus>(), "master",
                  Children(Bus(std::make_unique<RandomBus>(), "steps",
                               Children(Bus(std::make_unique<AudioSourceBus>(), "step1"),
                                        Bus(std::make_unique<AudioSourceBus>(), "step2"))),
                           Bus(std::make_unique<MixBus>(), "fx")));
  auto other = Bus(std::make_unique<AudioSourceBus>(), "voice");
  std::vector<SoundBus*> buses;
  std::vector<int32_t> depths;
  // The calls add to the same two vectors, so several trees can be listed one after the other, and
  // a null root adds nothing. The collected pointers do not own the buses, so the trees have to
  // outlive them.
  FlattenBusTree(buses, depths, root.get(), 0);
  FlattenBusTree(buses, depths, other.get(), 0);
  FlattenBusTree(buses, depths, nullptr, 0);
  std::vector<std::string> names;
  for (SoundBus* bus : buses) names.push_back(bus->name);
  EXPECT_EQ(names, (std::vector<std::string>{"master", "steps", "step1", "step2", "fx", "voice"}));
  // Entry i is the depth of bus i. "fx" goes back to 1 after the two steps at 2, and the second
  // tree starts again at the depth passed in.
  EXPECT_EQ(depths, (std::vector<int32_t>{0, 1, 2, 2, 1, 0}));
}

TEST(ToolBuses, RowsIndentThreeBlanksPerLevelAtAnyDepth) {
  using namespace soundengine;
  // A chain fourteen levels deep, past any fixed indentation.
  std::unique_ptr<SoundBus> chain = Bus(std::make_unique<MixBus>(), "b13");
  // The chain is built from the innermost bus outwards, each round wrapping what exists so far, so
  // chain ends up pointing at b0.
  for (int32_t level = 12; level >= 0; --level)
    chain = Bus(std::make_unique<MixBus>(), ("b" + std::to_string(level)).c_str(), Children(std::move(chain)));
  chain->gain = 0.5f;
  chain->pitchRatio = 1.25f;
  chain->effectiveHpf = 100.0f;
  chain->effectiveLpf = 0.125f;
  SoundDataProvider p;
  FlattenBusTree(p.buses, p.busDepths, chain.get(), 0);
  ASSERT_EQ(p.buses.size(), 14u);
  EXPECT_EQ(p.busDepths.back(), 13);
  EXPECT_EQ(p.GetCount(), 14);
  // The name is followed by gain, pitch ratio and the two filter values with two decimals each.
  // 0.125 lies exactly halfway between two results and comes out as 0.12.
  EXPECT_EQ(p.GetText(0), "b0 0.50 1.25 100.00 0.12");
  // Rows 9 and 10 sit on either side of the step to two-digit names, and 13 is the deepest. Apart
  // from the indentation they show the values of an untouched bus.
  for (int32_t row : {1, 9, 10, 13}) {
    const std::string text = p.GetText(row);
    const std::string expected = std::string(size_t(row) * 3, ' ') + "b" + std::to_string(row) + " 1.00 1.00 0.00 0.00";
    EXPECT_EQ(text, expected) << row;
  }
  EXPECT_EQ(BusIndent(40), std::string(120, ' '));
  EXPECT_EQ(BusIndent(0), "");
  // A depth below zero gives no indentation, where a plain conversion to size_t would ask for an
  // enormous string.
  EXPECT_EQ(BusIndent(-2), "");
  // Bus rows carry no icon but keep the icon room.
  ItemStyle style("listboxitem");
  EXPECT_TRUE(p.MarksFor({0, 0, 100, 20}, 3, style).empty());
}

TEST(ToolBuses, SourceBusWithAnOpenFileShowsItsPositionAndLength) {
  TempTree tree;
  const std::string path = tree.At("tone.wav");
  // 33075 samples at 22050 per second last 1.5 seconds, the length expected at the end of the row.
  audiotest::WriteBytes(path, audiotest::SimpleWave(1, 1, 22050, 16, audiotest::AsBytes(std::vector<int16_t>(33075, 1000))));
  auto source = Bus(std::make_unique<soundengine::AudioSourceBus>(), "tone");
  static_cast<soundengine::AudioSourceBus*>(source.get())->SetFile(path);
  // A file that failed to open would leave the row without its times, so this is checked first to
  // keep the two causes apart.
  ASSERT_NE(static_cast<soundengine::AudioSourceBus*>(source.get())->GetDataSource(), nullptr);
  // The position comes before the length, and nothing has been played yet. The row below has no
  // file and ends after the four bus values.
  EXPECT_EQ(BusRowText(*source, 2), "      tone 1.00 1.00 0.00 0.00 0.0 1.5");
  auto silent = Bus(std::make_unique<soundengine::AudioSourceBus>(), "silent");
  EXPECT_EQ(BusRowText(*silent, 1), "   silent 1.00 1.00 0.00 0.00");
}

TEST(ToolSounds, ItemRowsShowVolumesTimesFlagsAndTheRunningFade) {
  TFFMPEGSoundItem quiet;
  quiet.fileName = u"music.ogg";
  quiet.volumePercent = 80;
  quiet.factor = 0.5f;
  TFFMPEGSoundItem looped;
  looped.fileName = u"rain.ogg";
  // The looping flag is set on the root bus before the voice takes it over, because root is empty
  // after the move.
  auto root = std::make_unique<soundengine::AudioSourceBus>();
  root->looping = true;
  looped.voice = std::make_unique<soundengine::AudioVoice>(std::move(root));
  looped.voice->direct = true;
  auto bus = Bus(std::make_unique<soundengine::MixBus>(), "master");

  SoundDataProvider p;
  ListBox list(&p);
  p.soundItems = {&quiet, &looped};
  FlattenBusTree(p.buses, p.busDepths, bus.get(), 0);
  ASSERT_EQ(p.GetCount(), 3);
  // Without a voice: zero times and neither flag.
  EXPECT_EQ(p.GetText(0), "music.ogg 80.00 40.00 0.0 0.0   ");
  EXPECT_EQ(p.GetText(1), "rain.ogg 100.00 100.00 0.0 0.0  loop through ");
  // Sound items come first and buses after them, so row 2 is the first bus.
  EXPECT_EQ(p.GetText(2), "master 1.00 1.00 0.00 0.00");
  quiet.fading = true;
  quiet.fadeElapsed = 250;
  quiet.fadeDuration = 1000;
  // The fade goes after the place of the two flags and shows the elapsed time over the duration,
  // here 250/1000. It was absent above because fading was not set.
  EXPECT_EQ(p.GetText(0), "music.ogg 80.00 40.00 0.0 0.0   0.500000 250/1000 1.000000");

  ItemStyle style("listboxitem");
  style.padding[0] = 4;
  style.padding[1] = 1;
  const GuiRect rect{30, 60, 200, 20};
  // 30 - 20 + 4 = 14 across and 60 + 1 = 61 down. An item without a voice has nothing running and
  // gets the stop icon.
  EXPECT_EQ(p.MarksFor(rect, 0, style), (std::vector<RowMark>{{RowMark::kIcon, "stop.png", 14, 61}}));
  // A voice starts out playing.
  EXPECT_EQ(p.MarksFor(rect, 1, style), (std::vector<RowMark>{{RowMark::kIcon, "play.png", 14, 61}}));
  EXPECT_TRUE(p.MarksFor(rect, 2, style).empty());
  EXPECT_EQ(list.padding[0], 24);
}

// ---- small components

class RecordingServices : public TNullDevToolsServices {
 public:
  void SetCurrentCharacterTo(const TKesObjRef& character) override { chosen.push_back(character.GetName().c_str()); }
  std::vector<std::string> chosen;
};

TEST(ToolComponents, SelectCharacterSkipsEmptyHandles) {
  TGameDb db;
  TKesObjRef hero = db.Make(schema::table::Characters, u"Hero");
  SelectCharacter(hero);  // no services: nothing to call
  RecordingServices services;
  SetDevToolsServices(&services);
  SelectCharacter(TKesObjRef());
  SelectCharacter(hero);
  // The services object lives on this test's stack, so the global pointer has to be reset before
  // it goes away.
  SetDevToolsServices(nullptr);
  EXPECT_EQ(services.chosen, std::vector<std::string>{"Hero"});
}

TEST(ToolComponents, ObjectCallbacksEachGetTheirOwnCopyInOrder) {
  TGameDb db;
  TKesObjRef door = db.Make(schema::table::Values, u"Door");
  std::vector<std::string> seen;
  std::vector<std::function<void(TKesObjRef)>> callbacks;
  // Clearing the argument shows that it is a copy: the second callback still receives the door,
  // and the caller's handle is intact afterwards.
  callbacks.push_back([&seen](TKesObjRef o) {
    seen.push_back(std::string("1:") + o.GetName().c_str());
    o.Clear();
  });
  // push_back may move the vector's elements to new memory, which would break a walk over the
  // original. "late" is also missing from the result, so a callback added on the way does not run
  // in the same round.
  callbacks.push_back([&seen, &callbacks](TKesObjRef o) {
    seen.push_back(std::string("2:") + o.GetName().c_str());
    // Growing the vector while it is walked does not disturb the walk.
    callbacks.push_back([&seen](TKesObjRef) { seen.push_back("late"); });
  });
  InvokeObjectCallbacks(callbacks, door);
  EXPECT_EQ(seen, (std::vector<std::string>{"1:Door", "2:Door"}));
  EXPECT_FALSE(door.IsNull());

  std::vector<int32_t> rows;
  std::vector<std::function<void(int32_t)>> indexCallbacks = {[&rows](int32_t r) { rows.push_back(r); },
                                                               [&rows](int32_t r) { rows.push_back(r * 10); }};
  InvokeIndexCallbacks(indexCallbacks, 4);
  EXPECT_EQ(rows, (std::vector<int32_t>{4, 40}));
  // An empty function is a programming error, not skipped silently.
  indexCallbacks.insert(indexCallbacks.begin(), std::function<void(int32_t)>());
  EXPECT_THROW(InvokeIndexCallbacks(indexCallbacks, 1), std::bad_function_call);
  callbacks.insert(callbacks.begin(), std::function<void(TKesObjRef)>());
  EXPECT_THROW(InvokeObjectCallbacks(callbacks, door), std::bad_function_call);
}

TEST(ToolComponents, OverrideableComponentConsumesEverythingAndSaysGoodbyeFirst) {
  std::vector<std::string> calls;
  {
    // With no functions set, events still count as handled and do not reach anything behind, and
    // painting does nothing.
    OverrideableComponent quiet;
    ::Event move(EventType::MouseMove);
    EXPECT_TRUE(quiet.HandleEvent(&move));  // consumed without a function
    quiet.Paint();
  }
  {
    OverrideableComponent c;
    c.onEvent = [&calls](::Event* e) { calls.push_back("event " + std::to_string(e->type)); };
    c.onPaint = [&calls] { calls.push_back("paint"); };
    // The function looks at another member of c while c is being destroyed. That works only
    // because the destructor calls it before the members themselves are taken down.
    c.onDestroy = [&calls, &c] { calls.push_back(c.onPaint ? "destroy, paint still set" : "destroy"); };
    ::Event down(EventType::LeftDown);
    EXPECT_TRUE(c.HandleEvent(&down));
    c.Paint();
  }
  EXPECT_EQ(calls, (std::vector<std::string>{"event " + std::to_string(EventType::LeftDown), "paint",
                                             "destroy, paint still set"}));
}

TEST(ToolComponents, TreeOpacityReachesEveryStyledPartBelow) {
  GetStyleSheet().Clear();
  // All three kinds of part get a background, so that each has a face whose opacity can be
  // checked.
  GetStyleSheet().Parse("menubar { background_color: #102030; } label { background_color: #203040; } "
                        "container { background_color: #304050; }");
  BaseContainer root;
  auto* bar = new SimpleBar();
  auto* inner = new CssContainer("container");
  auto* deep = new Label("deep");
  auto* top = new Label("top");
  // A container without a style of its own. The walk has to get past it although it has no opacity
  // to set, so it is not in the styled list.
  auto* plain = new Container("plain");
  inner->AddChild(deep);
  bar->AddChild(inner);
  bar->AddChild(top);
  bar->AddChild(plain);
  root.AddChild(bar);
  root.SetSize(300, 100);
  root.Layout();
  std::vector<CssSkinnedObject*> styled = {bar, inner, deep, top};
  for (CssSkinnedObject* s : styled) {
    s->ApplyStyle();
    // The loop further down skips missing faces, so without this check it could pass without
    // having compared a single one.
    ASSERT_NE(s->GetFace(CssSkinnedObject::Normal), nullptr);
  }
  SetTreeOpacity(bar, 0.25f);
  for (CssSkinnedObject* s : styled) {
    // The opacity is stored twice, on the part and on each face it has, and both must follow.
    EXPECT_EQ(s->opacity, 0.25f);
    for (int32_t f = 0; f < CssSkinnedObject::kFaceCount; ++f) {
      CssFace* face = s->GetFace(CssSkinnedObject::Face(f));
      if (face) {
        EXPECT_EQ(face->opacity, 0.25f) << f;
      }
    }
  }
  // Only the subtree: the root's other parts keep theirs.
  auto* beside = new Label("beside");
  root.AddChild(beside);
  beside->ApplyStyle();
  // Setting the inner container again changes what lies below it, so deep goes to 0.5. Its sibling
  // top keeps the 0.25 of the earlier call, and beside, which was added later under the root,
  // still has its initial 1.
  SetTreeOpacity(inner, 0.5f);
  EXPECT_EQ(deep->opacity, 0.5f);
  EXPECT_EQ(top->opacity, 0.25f);
  EXPECT_EQ(beside->opacity, 1.0f);
  SetTreeOpacity(nullptr, 0.1f);
  // The style sheet is shared between tests, so these rules are removed again.
  GetStyleSheet().Clear();
}

}  // namespace

}  // namespace data_providers_test
