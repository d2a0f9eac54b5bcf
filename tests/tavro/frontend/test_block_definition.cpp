// Block definitions: configuration texts written and read back, damaged
// texts, pin values and their texts, and blocks in a game database.
#include <cmath>
#include <string>
#include <vector>

#include "schema/game_ids.h"
#include "schema/schema_data.h"
#include "schema/support/game_db.h"
#include "support/log_capture.h"
#include "tavro/frontend/block_fixture.h"

namespace {

class BlockConfigTest : public BlockTest {
 protected:
  gametest::TGameDb db;
  TKesObjRef a, b;
  TKesObjRefList links;

  void SetUp() override {
    BlockTest::SetUp();
    a = db.Make(schema::table::Blocks, u"a");
    b = db.Make(schema::table::Blocks, u"b");
    links.PushBack(a, false);
    links.PushBack(b, false);
  }
  void TearDown() override {
    links.Clear();
    a.Clear();
    b.Clear();
    BlockTest::TearDown();
  }
  // Everything a definition holds, as text: its configuration, kind, pins
  // and the identities of its connections' blocks.
  static std::string Snapshot(const BlockDefinition& d) {
    std::string text;
    std::vector<TObjectId> ids;
    d.Save(text, ids);
    std::string out = std::to_string(d.kind) + " " + text + " " + Pins(d);
    for (const TObjectId& id : ids) out += " " + std::to_string(id.GetObjectId());
    for (const auto& v : d.values) out += " [" + v->text + "]";
    return out;
  }
  static BlockPinValue* Add(BlockDefinition& d, int32_t pin, int32_t kind) {
    d.values.push_back(std::make_unique<BlockPinValue>());
    d.values.back()->pin = pin;
    d.values.back()->valueKind = kind;
    return d.values.back().get();
  }
  // Saved, then read into a fresh definition of the same kind.
  BlockDefinition RoundTrip(const BlockDefinition& d, std::string* text = nullptr) {
    std::string saved;
    std::vector<TObjectId> ids;
    d.Save(saved, ids);
    if (text != nullptr) *text = saved;
    TKesObjRefList linked;
    for (const TObjectId& id : ids) {
      TKesObjRef ref;
      db.FindObjectRef(id, ref, true);
      linked.PushBack(ref, true);
    }
    BlockDefinition back;
    back.kind = d.kind;
    EXPECT_TRUE(back.ParseConfig(saved, linked)) << saved;
    return back;
  }
};

TEST_F(BlockConfigTest, SaveWritesTheMembersOfItsKind) {
  const struct {
    int32_t kind;
    const char* cls;
    const char* func;
    const char* text;
  } cases[] = {
      {0, "", "", "[{'count':2,'ic':[],'oc':[],'df':[]}]"},
      {1, "Vec", "", "[{'class':'Vec','names':['n1','n2'],'count':2,'ic':[],'oc':[],'df':[]}]"},
      {22, "Vec", "", "[{'class':'Vec','names':['n1','n2'],'ic':[],'oc':[],'df':[]}]"},
      {3, "int", "", "[{'class':'int','count':2,'ic':[],'oc':[],'df':[]}]"},
      {4, "int", "", "[{'class':'int','count':2,'ic':[],'oc':[],'df':[]}]"},
      {8, "", "", "[{'count':2,'ic':[],'oc':[],'df':[]}]"},
      {12, "int[]", "", "[{'class':'int[]','count':2,'ic':[],'oc':[],'df':[]}]"},
      {27, "int", "", "[{'class':'int','count':2,'ic':[],'oc':[],'df':[]}]"},
      {29, "Map<int,int>", "", "[{'class':'Map<int,int>','count':2,'ic':[],'oc':[],'df':[]}]"},
      {14, "Vec", "Add(int,int,int)", "[{'func':'Add(int,int,int)','class':'Vec','ic':[],'oc':[],'df':[]}]"},
      {25, "range", "k", "[{'func':'k','class':'range','ic':[],'oc':[],'df':[]}]"},
      {19, "", "", "[{'ic':[],'oc':[],'df':[]}]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    BlockDefinition d;
    d.kind = c.kind;
    d.classText = c.cls;
    d.funcText = c.func;
    d.count = 2;
    d.names = {"n1", "n2"};
    BuildPins(d);
    std::string text;
    BlockDefinition back = RoundTrip(d, &text);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(back.classText, d.classText);
    EXPECT_EQ(back.funcText, d.funcText);
    EXPECT_EQ(back.count, std::string(c.text).find("count") != std::string::npos ? 2 : 0);
    EXPECT_EQ(back.names.size(), std::string(c.text).find("names") != std::string::npos ? 2u : 0u);
    EXPECT_EQ(Pins(back), Pins(d));
  }
}

TEST_F(BlockConfigTest, ValuesAndConnectionsRoundTrip) {
  BlockDefinition d;
  d.kind = 14;
  d.classText = "Vec";
  d.funcText = "Add(int,int,int)";
  BuildPins(d);
  ASSERT_EQ(d.GetInputCount(), 2);
  // Two connections to b share its index; a null block is -1.
  d.inputConnections.push_back({0, b, 1000});
  d.inputConnections.push_back({1, b, 1001});
  d.outputConnections.push_back({0, a, 0});
  d.outputConnections.push_back({0, TKesObjRef(), 3});
  Add(d, 0, 4)->boolValue = 1;
  Add(d, 1, 4)->boolValue = 0;
  Add(d, 0, 5)->intValue = -7;
  Add(d, 1, 6)->intValue = 'x';
  Add(d, 0, 7)->floatValue = 0.1f;
  Add(d, 1, 8)->doubleValue = 1e20;
  Add(d, 0, 11)->stringValue = "it's a \"quote\" and \\ and \xC3\xA9";
  Add(d, 1, 12);
  std::string text;
  std::vector<TObjectId> ids;
  d.Save(text, ids);
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_EQ(ids[0], b.GetId());
  EXPECT_EQ(ids[1], a.GetId());
  EXPECT_NE(text.find("'ic':[{'i':0,'t':0,'ti':1000},{'i':1,'t':0,'ti':1001}]"), std::string::npos) << text;
  EXPECT_NE(text.find("'oc':[{'i':0,'t':1,'ti':0},{'i':0,'t':-1,'ti':3}]"), std::string::npos) << text;
  EXPECT_NE(text.find("{'i':0,'t':4,'v':1},{'i':1,'t':4,'v':0}"), std::string::npos) << text;
  EXPECT_NE(text.find("{'i':1,'t':12}"), std::string::npos) << text;
  // No double quote is stored; the single quote is an escape that survives.
  EXPECT_EQ(text.find('"'), std::string::npos) << text;
  EXPECT_NE(text.find("it\\u0027s a \\'quote\\'"), std::string::npos) << text;

  BlockDefinition back = RoundTrip(d);
  // The connection to the null block has no block to read back.
  ASSERT_EQ(back.inputConnections.size(), 2u);
  EXPECT_TRUE(back.inputConnections[1].block.Equals(b));
  EXPECT_EQ(back.inputConnections[1].targetPin, 1001);
  ASSERT_EQ(back.outputConnections.size(), 1u);
  EXPECT_TRUE(back.outputConnections[0].block.Equals(a));
  ASSERT_EQ(back.values.size(), d.values.size());
  for (size_t i = 0; i < d.values.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(back.values[i]->valueKind, d.values[i]->valueKind);
    EXPECT_EQ(back.values[i]->pin, d.values[i]->pin);
  }
  EXPECT_EQ(back.values[0]->boolValue, 1);
  EXPECT_EQ(back.values[1]->boolValue, 0);
  EXPECT_EQ(back.values[2]->intValue, -7);
  EXPECT_EQ(back.values[3]->intValue, 'x');
  EXPECT_EQ(back.values[4]->floatValue, 0.1f);
  EXPECT_EQ(back.values[5]->doubleValue, 1e20);
  EXPECT_EQ(back.values[6]->stringValue, d.values[6]->stringValue);
  EXPECT_TRUE(back.IsInputConnected(1));
  EXPECT_FALSE(back.IsOutputConnected(1));
  // The texts as shown.
  const char* shown[] = {"true", "false", "-7", "120", "0.1", "1e+20", d.values[6]->stringValue.c_str(), "null"};
  for (size_t i = 0; i < back.values.size(); ++i) {
    UpdateValueText(*back.values[i], back.inputs[static_cast<size_t>(back.values[i]->pin)]);
    EXPECT_EQ(back.values[i]->text, shown[i]) << i;
  }
}

TEST_F(BlockConfigTest, HandWrittenTexts) {
  BlockDefinition d;
  d.kind = 4;
  // JSON booleans read as their value; an integer bool is true only as 1.
  ASSERT_TRUE(
      d.ParseConfig("[{'class':'bool','ic':[],'df':[{'i':1,'t':4,'v':true},{'i':1,'t':4,'v':false},{'i':1,'t':4,'v':2},"
                    "{'i':1,'t':4,'v':1},{'i':1,'t':7,'v':3},{'i':1,'t':10,'v':2},{'i':1,'t':9,'v':2}]}]",
                    links));
  ASSERT_EQ(d.values.size(), 6u);
  EXPECT_EQ(d.values[0]->boolValue, 1);
  EXPECT_EQ(d.values[1]->boolValue, 0);
  EXPECT_EQ(d.values[2]->boolValue, 0);
  EXPECT_EQ(d.values[3]->boolValue, 1);
  EXPECT_EQ(d.values[4]->floatValue, 3.0f);  // an integer is a number too
  EXPECT_EQ(d.values[5]->valueKind, 5);      // an enum value is an int
  // A single quote written raw by an earlier writer: the text no longer
  // parses and the definition keeps what it held.
  const std::string before = Snapshot(d);
  {
    TLogCapture log(kLogInfo);
    EXPECT_FALSE(d.ParseConfig("[{'func':'it's','ic':[]}]", links));
    EXPECT_EQ(log.lines.size(), 1u) << log.Joined();
  }
  EXPECT_EQ(Snapshot(d), before);
  // Without "ic" the pins are rebuilt, the connections and values stay.
  d.inputConnections.push_back({1, a, 0});
  ASSERT_TRUE(d.ParseConfig("[{'class':'int','oc':[{'i':0,'t':1,'ti':0}],'df':[]}]", links));
  EXPECT_EQ(Pins(d), "in: link, value:int; out: ");
  EXPECT_EQ(d.inputConnections.size(), 1u);
  EXPECT_EQ(d.values.size(), 6u);
  EXPECT_TRUE(d.outputConnections.empty());
  // A later element overrides an earlier one.
  ASSERT_TRUE(d.ParseConfig("[{'class':'int','ic':[]},{'class':'float','ic':[]}]", links));
  EXPECT_EQ(d.classText, "float");
  EXPECT_TRUE(d.values.empty());
}

TEST_F(BlockConfigTest, EnumValueTexts) {
  const struct {
    const char* cls;
    int32_t value;
    const char* text;
  } cases[] = {
      {"Color", 0, "Red"},
      {"Color", 2, "Lime"},  // two entries of the value: the last names it
      {"Color", 7, "kept"},  // none: the text stays
      {"enum", 2, "2"},      // no definition: the number
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.cls) + " " + std::to_string(c.value));
    BlockDefinition d = Built(4, c.cls, "");
    ASSERT_EQ(d.GetInputCount(), 2);
    ASSERT_EQ(d.inputs[1].type.kind, TypeKind::Enum);
    BlockPinValue* v = d.GetPinValue(1);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->valueKind, 5);
    v->intValue = c.value;
    v->text = "kept";
    d.RefreshPinValueText(1);
    EXPECT_EQ(v->text, c.text);
  }
}

TEST_F(BlockConfigTest, PinValuesAndPinIds) {
  // Kind 8 with 1000 parts: input 999 is the last input, 1000 output 0.
  BlockDefinition d = Built(8, "", "", 1000);
  ASSERT_EQ(d.GetInputCount(), 1000);
  EXPECT_EQ(d.GetPin(999), &d.inputs[999]);
  EXPECT_EQ(d.GetPin(1000), &d.outputs[0]);
  EXPECT_EQ(d.GetPin(1001), nullptr);
  EXPECT_EQ(d.GetPin(-1), nullptr);

  BlockDefinition call = Built(15, "Vec", "Scale(Vec,int,float,int)");
  ASSERT_EQ(Pins(call), "in: flow, this:Vec, k:int, f:float; out: flow");
  const struct {
    int32_t pin;
    bool accepts;
    const char* text;  // null: no value can exist
  } pins[] = {{0, false, nullptr}, {1, true, "null"}, {2, true, "0"}, {3, true, "0"}, {4, false, nullptr}};
  for (const auto& p : pins) {
    SCOPED_TRACE(p.pin);
    EXPECT_EQ(call.AcceptsLiteral(p.pin), p.accepts);
    const std::string* text = call.GetPinValueText(p.pin);
    if (p.text == nullptr) {
      EXPECT_EQ(text, nullptr);
    } else {
      ASSERT_NE(text, nullptr);
      EXPECT_EQ(*text, p.text);
    }
  }
  // One value per pin, however often it is asked for.
  EXPECT_EQ(call.values.size(), 3u);
  EXPECT_EQ(call.GetPinValue(2), call.FindPinValue(2));
  EXPECT_EQ(call.values.size(), 3u);
  // The other default literals.
  const struct {
    TypeKind kind;
    int32_t valueKind;
  } defaults[] = {{TypeKind::Bool, 4},    {TypeKind::Enum, 5},   {TypeKind::Char, 6}, {TypeKind::Double, 8},
                  {TypeKind::String, 11}, {TypeKind::Array, 12}, {TypeKind::Map, 12}, {TypeKind::Func, 12},
                  {TypeKind::Long, 0},    {TypeKind::Range, 0}};
  for (const auto& c : defaults) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    auto v = CreatePinValue(3, c.kind);
    EXPECT_EQ(v == nullptr ? 0 : v->valueKind, c.valueKind);
  }
  EXPECT_EQ(CreatePinValue(0, TypeKind::Char)->intValue, ' ');
}

// Damaged configurations: each is refused or skipped, and a refused one
// leaves the definition as it was.
TEST_F(BlockConfigTest, DamagedConfigurations) {
  BlockDefinition good = Built(14, "Vec", "Add(int,int,int)");
  good.inputConnections.push_back({0, b, 1000});
  Add(good, 1, 5)->intValue = 3;
  Add(good, 0, 11)->stringValue = "a'b";
  std::string text;
  std::vector<TObjectId> ids;
  good.Save(text, ids);
  const int32_t level = LogLevel;
  SetLogLevel(kLogWarning);
  // Cut at every byte: nothing parses, nothing changes.
  for (size_t n = 0; n < text.size(); ++n) {
    BlockDefinition d = RoundTrip(good);
    const std::string before = Snapshot(d);
    EXPECT_FALSE(d.ParseConfig(text.substr(0, n), links)) << text.substr(0, n);
    EXPECT_EQ(Snapshot(d), before) << text.substr(0, n);
  }
  // Elements refused whole.
  const char* refused[] = {
      "[{'func':1,'ic':[]}]",
      "[{'class':['Vec'],'ic':[]}]",
      "[{'count':'3','ic':[]}]",
      "[{'count':-1,'ic':[]}]",
      "[{'count':1025,'ic':[]}]",
      "[{'count':1e12,'ic':[]}]",
      "[{'names':'n','ic':[]}]",
      "[{'names':[1],'ic':[]}]",
      "[{'ic':{}}]",
      "[{'ic':[],'oc':3}]",
      "[{'ic':[],'df':null}]",
      "[3]",
      "{'ic':[]}",
      "[{'ic':[]}] x",
      "",
      " ",
  };
  for (const char* bad : refused) {
    SCOPED_TRACE(bad);
    BlockDefinition d = RoundTrip(good);
    const std::string before = Snapshot(d);
    d.ParseConfig(bad, links);
    EXPECT_EQ(Snapshot(d), before);
  }
  // Entries skipped: connections outside the links or the pins, or with
  // members of the wrong type; values of kinds without literals or with a
  // mistyped value.
  BlockDefinition d = Built(14, "Vec", "Add(int,int,int)");
  ASSERT_TRUE(
      d.ParseConfig("[{'func':'Add(int,int,int)','class':'Vec','count':1024,'ic':[{'i':0,'t':-1},{'i':0,'t':2},{'i':0,'"
                    "t':4294967296},{'i':-1,'t':0},"
                    "{'i':2,'t':0},{'i':99999999999,'t':0},{'i':0,'t':0,'ti':'x'},{'i':1,'t':1,'ti':7},3],"
                    "'oc':[{'i':1,'t':0},{'i':0,'t':0}],"
                    "'df':[{'i':0,'t':9,'v':1},{'i':0,'t':3},{'i':0,'t':13},{'i':0,'t':-1},{'i':0,'t':11,'v':5},"
                    "{'i':0,'t':5,'v':'5'},{'i':0,'t':5,'v':1.5},{'i':0,'t':7,'v':'x'},{'i':0,'t':5,'v':8}]}]",
                    links));
  EXPECT_EQ(d.count, 1024);
  ASSERT_EQ(d.inputConnections.size(), 1u);
  EXPECT_TRUE(d.inputConnections[0].block.Equals(b));
  EXPECT_EQ(d.inputConnections[0].targetPin, 7);
  ASSERT_EQ(d.outputConnections.size(), 1u);
  ASSERT_EQ(d.values.size(), 1u);
  EXPECT_EQ(d.values[0]->intValue, 8);
  // Text that is not UTF-8 passes through both ways unchanged.
  BlockDefinition raw = Built(14, "Vec", "");
  raw.funcText = "\xFF\xFE'\x80";
  EXPECT_EQ(RoundTrip(raw).funcText, raw.funcText);
  SetLogLevel(level);
}

// Blocks in a game database: loaded, saved into their fields, loaded again.
TEST_F(BlockConfigTest, BlocksInADatabaseLoadSaveAndLoadAgain) {
  auto store = [&](TKesObjRef& block, int32_t kind, const std::string& text, const std::vector<TObjectId>& ids) {
    TKesObjRefList linked;
    for (const TObjectId& id : ids) {
      TKesObjRef ref;
      db.FindObjectRef(id, ref, true);
      linked.PushBack(ref, true);
    }
    block.SetInt(schema::id::BlockType, kind, kSetSilent);
    block.SetStrValue(schema::id::BlockConfig, TCompactString(text.c_str()), kSetSilent);
    block.SetLinks(schema::id::BlockLinks, linked, false);
  };
  store(b, 5, "[{'class':'int','ic':[],'oc':[{'i':0,'t':0,'ti':1}],'df':[]}]", {a.GetId()});
  store(a, 14,
        "[{'func':'Add(int,int,int)','class':'Vec','ic':[{'i':1,'t':0,'ti':1000}],'oc':[],"
        "'df':[{'i':0,'t':5,'v':12},{'i':5,'t':5,'v':1}]}]",
        {b.GetId()});
  BlockDefinition first;
  ASSERT_TRUE(first.Load(a));
  EXPECT_EQ(first.kind, 14);
  EXPECT_EQ(Pins(first), "in: a:int, b:int; out: int");
  ASSERT_EQ(first.inputConnections.size(), 1u);
  EXPECT_TRUE(first.inputConnections[0].block.Equals(b));
  ASSERT_EQ(first.values.size(), 2u);
  EXPECT_EQ(first.values[0]->text, "12");
  EXPECT_EQ(first.values[1]->text, "");  // its pin is not there
  std::string text;
  std::vector<TObjectId> ids;
  first.Save(text, ids);
  store(a, first.kind, text, ids);
  BlockDefinition second;
  ASSERT_TRUE(second.Load(a));
  EXPECT_EQ(Snapshot(second), Snapshot(first));
  BlockDefinition other;
  ASSERT_TRUE(other.Load(b));
  EXPECT_EQ(Pins(other), "in: ; out: int");
  EXPECT_TRUE(other.outputConnections[0].block.Equals(a));

  // A configuration that does not load: logged, false, nothing changed.
  store(a, 19, "[{'ic':[", {});
  const std::string before = Snapshot(second);
  TLogCapture log(kLogInfo);
  EXPECT_FALSE(second.Load(a));
  EXPECT_EQ(log.lines.size(), 1u) << log.Joined();
  EXPECT_EQ(Snapshot(second), before);
  // A null handle has nothing to read.
  EXPECT_FALSE(second.Load(TKesObjRef()));
  EXPECT_EQ(Snapshot(second), before);
}

}  // namespace
