// Value blocks made from a layout's precomputed plan: initial values of every
// kind, layouts rebuilt for another data version, and blocks that outlive a
// change of their layout.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "objectmodel/data_group.h"
#include "objectmodel/field_value.h"
#include "objectmodel/kes_object.h"
#include "objectmodel/support/two_table_db.h"
#include "objectmodel/type_group.h"

namespace block_plan_test {

namespace {

constexpr int32_t kProgram = 198;
constexpr int32_t kOld = 120;

const int32_t kAllKinds[] = {kFieldBool,     kFieldInt,        kFieldString,    kFieldPath,       kFieldFloat,
                             kFieldRectList, kFieldSpriteList, kFieldPointList, kFieldStringList, kFieldIntList,
                             kFieldPathList, kFieldFloatList,  kFieldPoint,     kFieldRect,       kFieldSprite,
                             kFieldLink,     kFieldLinkList,   kFieldTextList,  kFieldBoolList};

// A value of the kind as InitValue makes it, in its own aligned storage.
struct TFreshValue {
  alignas(16) unsigned char bytes[256];
  int32_t kind;
  explicit TFreshValue(int32_t k) : kind(k) {
    EXPECT_LE(SlotSize(kind), int32_t(sizeof(bytes)));
    InitValue(kind, bytes);
  }
  ~TFreshValue() { DestroyValue(kind, bytes, nullptr); }
};

// Every kind twice: once current (ids 100+i) and once retired at 140 (ids 300+i),
// so a layout for data of version 120 has a legacy block of every kind too.
void BuildLayout(TTypeGroup& g, int32_t loaded) {
  g.Reset(loaded, kProgram);
  int32_t i = 0;
  for (int32_t kind : kAllKinds) {
    g.AddField(TFieldDescriptor::Construct(100 + i, kind, -1, -1));
    g.AddField(TFieldDescriptor::Construct(300 + i, kind, 30, 140));
    ++i;
  }
}

// Every field of the layout holds its kind's initial value.
void ExpectInitialValues(const TTypeGroup& g, TKestraluneObject* object, const std::string& when) {
  const TDataGroup* group = object->GetDataGroup();
  ASSERT_NE(group, nullptr);
  int32_t checked = 0;
  for (const TFieldDescriptor& d : g.Fields()) {
    void* slot = group->GetSlot(d);
    ASSERT_NE(slot, nullptr) << when << ": field " << d.fieldId;
    TFreshValue fresh(d.kind);
    if (d.kind == kFieldTextList) {
      EXPECT_TRUE(SlotTextList(slot).empty()) << when;  // text lists never compare equal
    } else {
      EXPECT_EQ(CompareValues(d.kind, slot, fresh.bytes), 0) << when << ": field " << d.fieldId << " kind " << d.kind;
    }
    EXPECT_EQ(ValueToText(d.kind, slot, nullptr), ValueToText(d.kind, fresh.bytes, nullptr)) << when;
    ++checked;
  }
  EXPECT_EQ(checked, int32_t(g.Fields().size()));
}

// Puts a value that owns heap memory (or a plain value) into every field.
void FillEveryField(const TTypeGroup& g, TKestraluneObject* object) {
  const TCompactString long_text("a text long enough to need a heap block of its own, surely");
  for (const TFieldDescriptor& d : g.Fields()) {
    void* slot = object->GetDataGroup()->GetSlot(d);
    ASSERT_NE(slot, nullptr);
    switch (d.kind) {
      case kFieldBool:
        SlotBool(slot) = true;
        break;
      case kFieldInt:
        SlotInt(slot) = 77;
        break;
      case kFieldFloat:
        SlotFloat(slot) = 2.5f;
        break;
      case kFieldString:
      case kFieldPath:
        SlotString(slot) = long_text;
        break;
      case kFieldStringList:
      case kFieldPathList:
        SlotStringList(slot).assign(3, long_text);
        break;
      case kFieldIntList:
        SlotIntList(slot).assign(40, 7);
        break;
      case kFieldRectList:
        SlotRectList(slot).resize(5);
        break;
      case kFieldPointList:
        SlotPointList(slot).resize(5);
        break;
      case kFieldFloatList:
        SlotFloatList(slot).assign(9, 1.0f);
        break;
      case kFieldSpriteList:
        SlotSpriteList(slot).assign(2, TSprite(long_text));
        break;
      case kFieldSprite:
        SlotSprite(slot) = TSprite(long_text);
        break;
      case kFieldTextList:
        SlotTextList(slot).resize(2);
        SlotTextList(slot)[1].text = long_text;
        break;
      case kFieldBoolList:
        SlotBoolList(slot).Resize(100);
        break;
      case kFieldPoint:
        SlotPoint(slot) = TPoint(3, 4);
        break;
      case kFieldRect:
        SlotRect(slot) = TRect(1, 2, 3, 4);
        break;
      default:
        break;  // links change through the data group only
    }
  }
}

TEST(BlockPlan, EveryKindStartsAtItsInitialValueAcrossDataVersionSwitches) {
  TFieldIdTable ids(905);
  TTypeGroup g;
  g.Construct(&ids, 101, 4, kStoredInBoth, -1, -1, -1, -1);
  std::vector<TKestraluneObject*> objects;
  // Program version, then old data (legacy block of every kind), then back,
  // then the old data once more (the first old plan comes back).
  const int32_t versions[] = {kProgram, kOld, kProgram, kOld};
  for (int32_t version : versions) {
    BuildLayout(g, version);
    const std::string when = "data version " + std::to_string(version);
    EXPECT_EQ(g.GetLegacyBlockSize() > 0, version == kOld) << when;
    // Two objects each time: the second one must not see what the first got.
    for (int n = 0; n < 2; ++n) {
      auto* object = new TKestraluneObject(int32_t(objects.size()), 0, 0, nullptr, &g);
      EXPECT_EQ(object->GetDataGroup()->HasLegacyBlock(), version == kOld) << when;
      ExpectInitialValues(g, object, when + ", object " + std::to_string(n));
      FillEveryField(g, object);
      objects.push_back(object);
    }
  }
  // Blocks built under every layout end cleanly under the last one (the leak
  // checker sees any value that is not destroyed).
  for (TKestraluneObject* object : objects) object->Release();
}

TEST(BlockPlan, RebuiltLayoutsShareOnePlanAndKeepOldBlocksUsable) {
  TFieldIdTable ids(905);
  TTypeGroup g;
  g.Construct(&ids, 101, 4, kStoredInBoth, -1, -1, -1, -1);
  BuildLayout(g, kProgram);
  const TBlockPlan* first = g.GetCurrentPlan();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->size, g.GetCurrentBlockSize());
  auto* object = new TKestraluneObject(1, 0, 0, nullptr, &g);
  FillEveryField(g, object);

  // The same fields again, and a shuffle of their order: offsets and kinds
  // are unchanged, so is the plan, and the object's slots stay where they are.
  BuildLayout(g, kProgram);
  EXPECT_EQ(g.PeekCurrentPlan(), nullptr);  // nothing is kept across a change
  EXPECT_EQ(g.GetCurrentPlan(), first);
  g.PermuteFieldOrder(12345);
  EXPECT_EQ(g.GetCurrentPlan(), first);
  const TFieldDescriptor* text = g.FindField(102);
  ASSERT_NE(text, nullptr);
  ASSERT_NE(object->GetDataGroup()->GetSlot(*text), nullptr);
  EXPECT_EQ(object->GetStringValue(102), TCompactString("a text long enough to need a heap block of its own, surely"));
  EXPECT_EQ(object->GetInt(101), 77);
  object->Release();
}

// A layout rebuilt with other kinds at the offsets of live blocks: the old
// blocks hand out only slots of the kind they were built with, and they are
// ended by the plan that made them (a string is freed, an int is not taken
// for a string).
TEST(BlockPlan, BlocksOutliveAChangeOfKindsAtTheirOffsets) {
  struct Case {
    int32_t before, after;
  } cases[] = {{kFieldString, kFieldInt},      {kFieldInt, kFieldString},    {kFieldIntList, kFieldSprite},
               {kFieldSprite, kFieldTextList}, {kFieldLink, kFieldLinkList}, {kFieldBool, kFieldBool}};
  for (const Case& c : cases) {
    TFieldIdTable ids(905);
    TTypeGroup g;
    g.Construct(&ids, 101, 4, kStoredInBoth, -1, -1, -1, -1);
    g.Reset(kProgram, kProgram);
    g.AddField(TFieldDescriptor::Construct(200, c.before, -1, -1));
    g.AddField(TFieldDescriptor::Construct(201, kFieldString, -1, -1));
    auto* object = new TKestraluneObject(1, 0, 0, nullptr, &g);
    FillEveryField(g, object);

    g.Reset(kProgram, kProgram);
    g.AddField(TFieldDescriptor::Construct(200, c.after, -1, -1));
    const TFieldDescriptor* changed = g.FindField(200);
    ASSERT_NE(changed, nullptr);
    void* slot = object->GetDataGroup()->GetSlot(*changed);
    if (c.before == c.after) {
      EXPECT_NE(slot, nullptr) << c.before;
      EXPECT_TRUE(SlotBool(slot));
    } else {
      EXPECT_EQ(slot, nullptr) << c.before << " -> " << c.after;
    }
    // A new object gets the new layout's values.
    auto* fresh = new TKestraluneObject(2, 0, 0, nullptr, &g);
    ExpectInitialValues(g, fresh, "after the change");
    FillEveryField(g, fresh);
    fresh->Release();
    object->Release();
  }
}

// The database's own version switch: objects made before and after it, and
// legacy blocks rebuilt for the old data, all start from initial values.
TEST(BlockPlan, DatabaseDataVersionSwitch) {
  testdb::TTwoTableDb db;
  TKesObjRef before = db.NewRoom();
  before.SetInt(testdb::RoomInt, 5, kSetSilent);
  db.SetDataVersion(kOld);
  TKesObjRef old = db.NewRoom();
  ASSERT_TRUE(old->GetDataGroup()->HasLegacyBlock());
  EXPECT_EQ(old.GetInt(testdb::RoomInt), -1);
  EXPECT_FALSE(old.GetStringValue(testdb::RoomOld).IsSet());
  old.SetStrValue(testdb::RoomOld, TCompactString("kept until the rebuild, then gone for good"), kSetSilent);
  db.RebuildLegacyBlocks();
  EXPECT_FALSE(old.GetStringValue(testdb::RoomOld).IsSet());
  EXPECT_TRUE(before->GetDataGroup()->HasLegacyBlock());
  EXPECT_EQ(before.GetInt(testdb::RoomInt), 5);
  db.SetDataVersion(testdb::kProgramVersion);
  db.DropLegacyBlocks();
  TKesObjRef after = db.NewRoom();
  EXPECT_FALSE(after->GetDataGroup()->HasLegacyBlock());
  EXPECT_EQ(after.GetInt(testdb::RoomInt), -1);
  EXPECT_EQ(before.GetInt(testdb::RoomInt), 5);
}

}  // namespace

}  // namespace block_plan_test
