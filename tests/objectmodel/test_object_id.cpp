/*
 * Pins down the four-byte object identity and the link built on top of it. An identity packs a
 * signed 24-bit object id and a signed 8-bit table index; the cases take it through construction,
 * raw bytes, text and comparison. A link adds a 16-bit field id and two flag bits to such a
 * target, and its tests cover how the flags are set and which parts count in equality. No state is
 * shared between the tests.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "objectmodel/object_id.h"

namespace object_id_test {

namespace {

TEST(ObjectId, StoredBytesAndSignExtension) {
  // The bytes hold the object id low byte first, then the table index. readId and readTable differ
  // from the input where a value does not fit: 8388608 is 0x800000, whose top bit is the sign of a
  // 24-bit number, so it reads back as -8388608, and table 128 reads back as -128.
  struct Case {
    int32_t objectId, tableIndex;
    uint8_t bytes[4];
    int32_t readId, readTable;
  } cases[] = {
      {8388607, 5, {0xFF, 0xFF, 0x7F, 0x05}, 8388607, 5},
      {-8388608, 5, {0x00, 0x00, 0x80, 0x05}, -8388608, 5},
      {-1, -1, {0xFF, 0xFF, 0xFF, 0xFF}, -1, -1},
      {1, -1, {0x01, 0x00, 0x00, 0xFF}, 1, -1},
      {0x123456, 43, {0x56, 0x34, 0x12, 43}, 0x123456, 43},
      // Only the low 24 bits and the low 8 bits are kept.
      {0x01800000, 0x1FF, {0x00, 0x00, 0x80, 0xFF}, -8388608, -1},
      {8388608, 128, {0x00, 0x00, 0x80, 0x80}, -8388608, -128},
  };
  for (const auto& c : cases) {
    TObjectId id(c.objectId, c.tableIndex);
    EXPECT_EQ(std::memcmp(id.Bytes(), c.bytes, 4), 0) << c.objectId;
    EXPECT_EQ(id.GetObjectId(), c.readId);
    EXPECT_EQ(id.GetTableIndex(), c.readTable);
    TObjectId back = TObjectId::FromBytes(c.bytes);
    EXPECT_EQ(back.GetObjectId(), c.readId);
    EXPECT_EQ(back.GetTableIndex(), c.readTable);
    EXPECT_TRUE(back.Equals(id));
  }
}

TEST(ObjectId, SpecialIdentitiesAndEquality) {
  EXPECT_TRUE(TObjectId().IsNone());
  EXPECT_TRUE(TObjectId(-1, -1).IsNone());
  // Both halves must be -1 for none. The game object depends on this, as its table index is -1
  // too.
  EXPECT_FALSE(TObjectId(-1, 3).IsNone());
  EXPECT_FALSE(TObjectId(0, -1).IsNone());

  const TObjectId game = TObjectId::GameObject();
  EXPECT_EQ(game.GetObjectId(), 1);
  EXPECT_EQ(game.GetTableIndex(), -1);
  EXPECT_TRUE(game.Equals(game));
  EXPECT_TRUE(game.NotEquals(TObjectId::None()));
  EXPECT_FALSE(game.IsNone());

  EXPECT_TRUE(TObjectId(7, 2).Equals(TObjectId(7, 2)));
  EXPECT_TRUE(TObjectId(7, 2).NotEquals(TObjectId(7, 3)));
  EXPECT_TRUE(TObjectId(7, 2).NotEquals(TObjectId(8, 2)));

  TObjectId a;
  a.Assign(TObjectId(12, 3));
  EXPECT_EQ(a, TObjectId(12, 3));
}

TEST(ObjectId, IdentityText) {
  // The text puts the table first, the reverse of the constructor: TObjectId(12, 3) becomes
  // (3,12).
  struct Case {
    TObjectId id;
    const char* text;
  } cases[] = {
      {TObjectId(), "(-1,-1)"},
      {TObjectId::GameObject(), "(-1,1)"},
      {TObjectId(12, 3), "(3,12)"},
      {TObjectId(8388607, 43), "(43,8388607)"},
      {TObjectId(-8388608, -128), "(-128,-8388608)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatObjectId(c.id), c.text);
    const std::string narrow(c.text);
    // Copying char by char is enough to widen the text, since it holds only ASCII digits, signs
    // and punctuation.
    EXPECT_EQ(FormatObjectIdWide(c.id), TString(narrow.begin(), narrow.end()));
  }
}

TLink MakeLink(int32_t id, int32_t table, int32_t field, bool parent) {
  TLink l;
  l.Set(TObjectId(id, table), field, parent);
  return l;
}

TEST(Link, ConstructionAndFlags) {
  TLink empty;
  EXPECT_TRUE(empty.GetTarget().IsNone());
  EXPECT_EQ(empty.GetFieldId(), -1);
  EXPECT_EQ(empty.GetFlags(), 0);

  TLink any;
  any.MakeAny(true);
  EXPECT_TRUE(any.IsAny());
  EXPECT_FALSE(any.IsParentLink());
  EXPECT_TRUE(any.GetTarget().IsNone());
  EXPECT_EQ(any.GetFieldId(), -1);
  any.MakeAny(false);
  EXPECT_EQ(any.GetFlags(), 0);

  TLink p = MakeLink(4, 2, 300, true);
  EXPECT_TRUE(p.IsParentLink());
  EXPECT_EQ(p.GetFlags(), 1);
  EXPECT_EQ(p.GetFieldId(), 300);
  // Setting the same target again must drop the parent flag left by the call before.
  p.Set(TObjectId(4, 2), 300, false);
  EXPECT_EQ(p.GetFlags(), 0);
  p.Clear();
  EXPECT_TRUE(p.GetTarget().IsNone());
  EXPECT_EQ(p.GetFieldId(), -1);

  TLink a;
  // Parent counts 1 and any counts 2, so both together give 3. The target is stored even though
  // the link is any.
  a.SetFromAttributes(9, 1, 250, true, true);
  EXPECT_EQ(a.GetFlags(), 3);
  EXPECT_EQ(a.GetTarget(), TObjectId(9, 1));
  a.SetFromAttributes(9, 1, 250, false, true);
  EXPECT_EQ(a.GetFlags(), 2);

  // Field ids are 16-bit and sign-extended.
  TLink w = MakeLink(1, 1, 0x18001, false);
  // 0x18001 is cut to 0x8001, which is 32769 - 65536 = -32767.
  EXPECT_EQ(w.GetFieldId(), -32767);

  TLink copy = p;
  EXPECT_EQ(copy.GetFlags(), p.GetFlags());
}

TEST(Link, Equality) {
  TLink any1, any2, empty1, empty2;
  any1.MakeAny(true);
  any2.SetFromAttributes(5, 3, 200, false, true);  // any with a target: target is not looked at
  empty2.SetFromAttributes(-1, -1, 77, true, false);
  struct Case {
    TLink a, b;
    bool equal;
  } cases[] = {
      {any1, any2, true},
      {any1, empty1, false},
      {any1, MakeLink(5, 3, 200, false), false},
      {empty1, empty2, true},  // field ids and parent flags of empty links are ignored
      {MakeLink(5, 3, 200, false), MakeLink(5, 3, 200, false), true},
      {MakeLink(5, 3, 200, false), MakeLink(5, 3, 201, false), false},  // same target, other field
      {MakeLink(5, 3, 200, false), MakeLink(5, 3, 200, true), false},
      {MakeLink(5, 3, 200, false), MakeLink(6, 3, 200, false), false},
      {MakeLink(5, 3, 200, false), MakeLink(5, 4, 200, false), false},
      {MakeLink(5, 3, 200, false), empty1, false},
  };
  // Any and empty links follow rules of their own, so each pair is compared in both directions; a
  // rule that looked at the left link alone would fail one of them.
  for (const auto& c : cases) {
    EXPECT_EQ(c.a.Equals(c.b), c.equal);
    EXPECT_EQ(c.b.Equals(c.a), c.equal);
  }
}

}  // namespace

}  // namespace object_id_test
