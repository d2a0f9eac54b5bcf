/*
 * Exercises value slots, which are raw memory blocks whose meaning comes only from a kind number
 * passed beside them. A test builds a slot of one kind, writes to it through the typed accessor
 * for that kind, then hands the untyped pointer to the function under test and reads the result
 * back. Two text forms are covered: the attribute text written and read for scalar kinds, and the
 * generic text that also covers lists, points and rectangles. Small fakes stand in for the two
 * collaborators, one naming link targets and one recording removed links. The kind given to a call
 * must match the kind the slot was initialised with.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <vector>

#include "foundation/log.h"
#include "objectmodel/field_value.h"

namespace field_value_test {

namespace {

// The size test and the null slot test loop over this table, so a new kind is covered there only
// once it is added here. The numbers 5 and 19 belong to no kind and serve below as unknown ones.
const int32_t kAllKinds[] = {kFieldBool,     kFieldInt,        kFieldString,    kFieldPath,       kFieldFloat,
                             kFieldRectList, kFieldSpriteList, kFieldPointList, kFieldStringList, kFieldIntList,
                             kFieldPathList, kFieldFloatList,  kFieldPoint,     kFieldRect,       kFieldSprite,
                             kFieldLink,     kFieldLinkList,   kFieldTextList,  kFieldBoolList};

// One initialised value slot of a kind, destroyed at scope end.
class Slot {
 public:
  // The sink is not used until destruction, so it must outlive the slot. Tests that don't look at
  // link removal leave it null.
  explicit Slot(int32_t kind, TLinkRecordSink* sink = nullptr) : kind_(kind), sink_(sink) {
    // A number that is no kind has slot size 0, and the lower bound still gives it a block of
    // kSlotAlignment bytes. The division below then rounds up to whole max_align_t units.
    const size_t size = static_cast<size_t>(std::max(SlotSize(kind), kSlotAlignment));
    // new[] of max_align_t gives the alignment a value block has.
    storage_.reset(new std::max_align_t[(size + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t)]);
    // The storage is raw until this call, so it has to come before any typed accessor touches the
    // slot.
    InitValue(kind_, storage_.get());
  }
  // The destructor body runs before the members are destroyed, so the value is torn down while its
  // storage still exists. This is also the moment at which links are reported to the sink.
  ~Slot() { DestroyValue(kind_, storage_.get(), sink_); }
  void* get() { return storage_.get(); }
  const void* get() const { return storage_.get(); }

 private:
  int32_t kind_;
  TLinkRecordSink* sink_;
  std::unique_ptr<std::max_align_t[]> storage_;
};

TEST(FieldKinds, SlotSizes) {
  int32_t total = 0;
  for (int32_t kind : kAllKinds) {
    EXPECT_TRUE(IsKnownFieldKind(kind));
    EXPECT_GT(SlotSize(kind), 0) << kind;
    EXPECT_EQ(SlotSize(kind) % kSlotAlignment, 0) << kind;
    total += SlotSize(kind);
  }
  EXPECT_GE(SlotSize(kFieldSprite), static_cast<int32_t>(sizeof(TSprite)));
  // A number that is no kind must give size 0 as well as fail the known check.
  for (int32_t kind : {5, 19, -1, 21, 100}) {
    EXPECT_FALSE(IsKnownFieldKind(kind));
    EXPECT_EQ(SlotSize(kind), 0) << kind;
  }
  EXPECT_GT(total, 0);
}

TEST(FieldKinds, InitialAndResetValues) {
  {
    Slot s(kFieldInt);
    EXPECT_EQ(SlotInt(s.get()), -1);
    // Moves the value off its initial -1, since otherwise a reset that did nothing would pass.
    SlotInt(s.get()) = 5;
    ResetValue(kFieldInt, s.get());
    EXPECT_EQ(SlotInt(s.get()), -1);
  }
  {
    Slot s(kFieldFloat);
    EXPECT_EQ(SlotFloat(s.get()), -1.0f);
  }
  {
    Slot s(kFieldBool);
    EXPECT_FALSE(SlotBool(s.get()));
  }
  {
    Slot s(kFieldPoint);
    EXPECT_EQ(SlotPoint(s.get()), TPoint(0, 0));
    // For points, initialising and resetting give different values: a new slot holds 0,0 and a
    // reset one holds -1,-1. Code that needs the initial value can't get it by calling ResetValue.
    ResetValue(kFieldPoint, s.get());
    EXPECT_EQ(SlotPoint(s.get()), TPoint(-1, -1));
  }
  {
    Slot s(kFieldRect);
    EXPECT_EQ(SlotRect(s.get()), TRect(0, 0, 0, 0));
    // Rectangles have the same split as points: zeros after initialising, -1 in all four fields
    // after a reset.
    ResetValue(kFieldRect, s.get());
    EXPECT_EQ(SlotRect(s.get()), TRect(-1, -1, -1, -1));
  }
  {
    Slot s(kFieldSprite);
    EXPECT_TRUE(SlotSprite(s.get()).Equals(TSprite()));
    SlotSprite(s.get()).SetPath("x.png");
    SlotSprite(s.get()).SetPause(4);
    ResetValue(kFieldSprite, s.get());
    EXPECT_TRUE(SlotSprite(s.get()).Equals(TSprite()));
  }
  {
    Slot s(kFieldLink);
    EXPECT_TRUE(SlotLink(s.get()).IsEmpty());
    EXPECT_EQ(SlotLink(s.get()).GetFieldId(), -1);
  }
  {
    Slot s(kFieldString);
    SlotString(s.get()) = "abc";
    ResetValue(kFieldString, s.get());
    // A reset string is unset, which is checked through IsSet rather than by comparing it with an
    // empty text.
    EXPECT_FALSE(SlotString(s.get()).IsSet());
  }
  {
    Slot s(kFieldSpriteList);
    SlotSpriteList(s.get()).resize(3);
    ResetValue(kFieldSpriteList, s.get());
    EXPECT_TRUE(SlotSpriteList(s.get()).empty());
  }
  {
    Slot s(kFieldBoolList);
    SlotBoolList(s.get()).PushBack(true);
    ResetValue(kFieldBoolList, s.get());
    EXPECT_EQ(SlotBoolList(s.get()).Size(), 0);
  }
}

// Builds a reference link. The false passed to Set is what tells it from a parent link, and the
// destroy test depends on that difference.
TLink LinkTo(int32_t id, int32_t table, int32_t field = 300) {
  TLink l;
  l.Set(TObjectId(id, table), field, false);
  return l;
}

// CompareValues answers 0 for equal and -1 for different in these cases. The -1 carries no order,
// so the result is of no use for sorting.
TEST(FieldKinds, Comparison) {
  // Also used for paths, because SlotString reads the slot of either kind.
  auto compareStrings = [](int32_t kind, const char* a, const char* b) {
    Slot x(kind), y(kind);
    SlotString(x.get()) = a;
    SlotString(y.get()) = b;
    return CompareValues(kind, x.get(), y.get());
  };
  EXPECT_EQ(compareStrings(kFieldString, "Door", "Door"), 0);
  EXPECT_EQ(compareStrings(kFieldString, "Door", "door"), -1);
  EXPECT_EQ(compareStrings(kFieldPath, "a/b", "a/b"), 0);

  {
    Slot x(kFieldStringList), y(kFieldStringList);
    SlotStringList(x.get()) = {"Door", "Key"};
    SlotStringList(y.get()) = {"Door", "Key"};
    EXPECT_EQ(CompareValues(kFieldStringList, x.get(), y.get()), 0);
    // Changes only the case of one letter in the second element, so the lists differ only if
    // elements are compared exactly and beyond the first.
    SlotStringList(y.get())[1] = "key";
    EXPECT_EQ(CompareValues(kFieldStringList, x.get(), y.get()), -1);
  }
  {
    Slot x(kFieldFloat), y(kFieldFloat);
    SlotFloat(x.get()) = std::numeric_limits<float>::quiet_NaN();
    SlotFloat(y.get()) = SlotFloat(x.get());
    EXPECT_EQ(CompareValues(kFieldFloat, x.get(), y.get()), -1);
    EXPECT_EQ(CompareValues(kFieldFloat, x.get(), x.get()), -1);  // a NaN equals nothing
    // Zero and minus zero have different bits but count as equal, so floats are compared by value
    // and not as memory.
    SlotFloat(x.get()) = 0.0f;
    SlotFloat(y.get()) = -0.0f;
    EXPECT_EQ(CompareValues(kFieldFloat, x.get(), y.get()), 0);
  }
  {
    Slot x(kFieldTextList), y(kFieldTextList);
    EXPECT_EQ(CompareValues(kFieldTextList, x.get(), y.get()), -1);  // never equal, even empty
  }
  {
    Slot x(kFieldRect), y(kFieldRect);
    SlotRect(y.get()).height = 1;
    EXPECT_EQ(CompareValues(kFieldRect, x.get(), y.get()), -1);
    // CompareWithValue takes a pointer to the plain typed value in place of a second slot. Here it
    // points at the slot's own rectangle, so the answer must be equal.
    EXPECT_EQ(CompareWithValue(kFieldRect, x.get(), &SlotRect(x.get())), 0);
  }
  {
    Slot x(kFieldBoolList), y(kFieldBoolList);
    // With 33 bits the list needs a second 32-bit word. Bit 32 is the lowest bit of that word, so
    // a comparison that stopped after the first word would miss the change below.
    SlotBoolList(x.get()).Resize(33);
    SlotBoolList(y.get()).Resize(33);
    EXPECT_EQ(CompareValues(kFieldBoolList, x.get(), y.get()), 0);
    SlotBoolList(y.get()).Set(32, true);
    EXPECT_EQ(CompareValues(kFieldBoolList, x.get(), y.get()), -1);
    SlotBoolList(y.get()).Set(32, false);
    // Both lists now hold only false bits but have 33 and 32 entries, so the size has to take part
    // in the comparison.
    SlotBoolList(y.get()).Resize(32);
    EXPECT_EQ(CompareValues(kFieldBoolList, x.get(), y.get()), -1);
  }
  // Both values are 0, yet an unknown kind never compares as equal.
  for (int32_t kind : {5, 19, 42}) {
    int a = 0, b = 0;
    EXPECT_EQ(CompareValues(kind, &a, &b), -1);
  }
}

TEST(FieldKinds, LinkListEqualityIsSymmetric) {
  const TLink a = LinkTo(1, 2), b = LinkTo(2, 2), c = LinkTo(3, 2);
  TLink any;
  any.MakeAny(true);
  TLink empty1, empty2;
  // Gives the second empty link other attributes than a default one has. The table below still
  // expects the two to match.
  empty2.SetFromAttributes(-1, -1, 12, true, false);
  // Lists are equal when their links can be paired off one to one. With {a, a, b} and {a, b, b},
  // each link of one list occurs somewhere in the other, so a plain containment check would call
  // them equal from both sides. Pairing uses up the single a on the right and leaves the second a
  // without a partner. An empty link and an "any" link don't pair with each other.
  struct Case {
    TLinkList x, y;
    bool equal;
  } cases[] = {
      {{a, b, c}, {c, a, b}, true},  // order is not looked at
      {{a, a}, {a, b}, false},       // each link matches once
      {{a, a, b}, {a, b, b}, false}, {{a, a, b}, {b, a, a}, true}, {{a}, {a, a}, false},           {{}, {}, true},
      {{any, a}, {a, any}, true},    {{empty1}, {empty2}, true},   {{empty1, a}, {a, any}, false},
  };
  for (const auto& k : cases) {
    Slot x(kFieldLinkList), y(kFieldLinkList);
    SlotLinkList(x.get()) = k.x;
    SlotLinkList(y.get()) = k.y;
    EXPECT_EQ(CompareValues(kFieldLinkList, x.get(), y.get()) == 0, k.equal);
    // Repeats the comparison with the sides swapped, because a one-sided search can give different
    // answers for the two orders, as it would for {a} and {a, a}.
    EXPECT_EQ(CompareValues(kFieldLinkList, y.get(), x.get()) == 0, k.equal);
    EXPECT_EQ(LinkListsEqual(k.x, k.y), k.equal);
  }
}

// Resolver backed by a map that the test fills. A target not in the map counts as gone: the method
// returns false and leaves the name untouched.
class Names : public TLinkNameResolver {
 public:
  bool GetObjectName(const TObjectId& target, TString& name) const override {
    // Object id and table index are packed into one key, so object 3 in table 2 becomes 302. Keys
    // stay distinct only while table indexes are between 0 and 99.
    auto it = names.find(target.GetObjectId() * 100 + target.GetTableIndex());
    if (it == names.end()) return false;
    name = it->second;
    return true;
  }
  std::map<int32_t, TString> names;
};

TEST(FieldKinds, GenericTexts) {
  Names names;
  // Objects 1 and 3 of table 2 get names and object 2 does not, which is why the link list below
  // gives "A", an empty line and "C".
  names.names[1 * 100 + 2] = u"A";
  names.names[3 * 100 + 2] = u"C";

  // An empty fill function checks the text of the initial value. Rectangle texts hold the first
  // and last point inside, not the size: 10,20 with size 5 by 3 ends at 10+5-1=14 and 20+3-1=22. A
  // zero-sized rectangle at 0,0 therefore ends at -1,-1 and reads "0,0--1,-1", where the first
  // dash is the separator and the second a minus sign.
  struct Case {
    int32_t kind;
    void (*fill)(void* slot);
    const char16_t* text;
  } cases[] = {
      {kFieldBool, [](void*) {}, u"false"},
      {kFieldBool, [](void* s) { SlotBool(s) = true; }, u"true"},
      {kFieldInt, [](void*) {}, u"-1"},
      {kFieldInt, [](void* s) { SlotInt(s) = INT_MIN; }, u"-2147483648"},
      {kFieldString, [](void* s) { SlotString(s) = "Caf\xc3\xa9"; }, u"Caf\u00e9"},
      {kFieldPath, [](void* s) { SlotPath(s) = "a/b.png"; }, u"a/b.png"},
      {kFieldFloat, [](void*) {}, u"-1.0"},
      {kFieldFloat, [](void* s) { SlotFloat(s) = 1.5f; }, u"1.5"},
      {kFieldRect, [](void* s) { SlotRect(s) = TRect(10, 20, 5, 3); }, u"10,20-14,22"},
      {kFieldRect, [](void*) {}, u"0,0--1,-1"},
      {kFieldPoint, [](void* s) { SlotPoint(s) = TPoint(-3, 4); }, u"-3,4"},
      {kFieldRectList, [](void*) {}, u""},
      {kFieldRectList,
       [](void* s) {
         // In a list each corner gets brackets. The second rectangle is 1 by 1, so its two corners
         // are the same point.
         SlotRectList(s) = {TRect(10, 20, 5, 3), TRect(0, 0, 1, 1)};
       },
       u"(10,20)-(14,22), (0,0)-(0,0)"},
      {kFieldPointList,
       [](void* s) {
         SlotPointList(s) = {TPoint(1, 2), TPoint(-3, -4)};
       },
       u"(1,2), (-3,-4)"},
      {kFieldIntList,
       [](void* s) {
         SlotIntList(s) = {-1, 0, 5};
       },
       u"-1, 0, 5"},
      {kFieldIntList, [](void*) {}, u""},
      {kFieldFloatList,
       [](void* s) {
         SlotFloatList(s) = {0.5f, 2.0f};
       },
       u"0.50, 2.00"},
      {kFieldFloatList,
       [](void* s) {
         // Elements of a float list are written with two decimals, but zero is written as a bare
         // "0".
         SlotFloatList(s) = {-1.5f, 0.0f};
       },
       u"-1.50, 0"},
      {kFieldFloatList, [](void*) {}, u""},
      {kFieldStringList,
       [](void* s) {
         // The unset string in the middle still takes its place between two separators, so the
         // number of elements can be seen in the text.
         SlotStringList(s) = {"a", {}, "b"};
       },
       u"a, , b"},
      {kFieldPathList, [](void* s) { SlotStringList(s) = {"x/y"}; }, u"x/y"},
      {kFieldBoolList,
       [](void* s) {
         SlotBoolList(s).PushBack(true);
         SlotBoolList(s).PushBack(false);
       },
       u"true, false"},
      {kFieldBoolList, [](void*) {}, u""},
      {kFieldSprite, [](void*) {},
       u"{path='',position={x=0,y=0},transparency=eTransparencyAlpha,transpcolor=0,pause=-1}"},
      {kFieldSpriteList, [](void* s) { SlotSpriteList(s).resize(2); },
       u"{path='',position={x=0,y=0},transparency=eTransparencyAlpha,transpcolor=0,pause=-1}, "
       u"{path='',position={x=0,y=0},transparency=eTransparencyAlpha,transpcolor=0,pause=-1}"},
      {kFieldLink, [](void*) {}, u"[empty]"},
      {kFieldLink, [](void* s) { SlotLink(s).MakeAny(true); }, u"[any]"},
      {kFieldLink, [](void* s) { SlotLink(s) = LinkTo(1, 2); }, u"A"},
      {kFieldLink, [](void* s) { SlotLink(s) = LinkTo(9, 2); }, u""},  // target gone
      {kFieldLinkList,
       [](void* s) {
         SlotLinkList(s) = {LinkTo(1, 2), LinkTo(2, 2), LinkTo(3, 2)};
       },
       u"A\n\nC"},
      {kFieldLinkList,
       [](void* s) {
         SlotLinkList(s) = {TLink(), LinkTo(3, 2)};
       },
       u"[empty]\nC"},
      {kFieldLinkList, [](void*) {}, u""},
      {kFieldTextList,
       [](void* s) {
         // Even a filled text list gives an empty generic text.
         SlotTextList(s).push_back(TLanguageText{"hi", "a.ogg", 0});
       },
       u""},
  };
  // Several cases share a kind, so the failure message needs the running index to tell which one
  // failed.
  int i = 0;
  for (const auto& c : cases) {
    Slot s(c.kind);
    c.fill(s.get());
    EXPECT_EQ(ValueToText(c.kind, s.get(), &names), TString(c.text)) << "case " << i << " kind " << c.kind;
    ++i;
  }
  int raw = 0;
  // An unknown kind gives an empty text too.
  EXPECT_EQ(ValueToText(19, &raw, &names), TString());
}

// The stored attribute text of every scalar kind reads back as the value.
TEST(FieldKinds, ScalarAttributeRoundTrip) {
  // Covers both zeros, a value with no exact binary form (0.1), whole numbers up to 2^24, the
  // largest finite values and the infinities. All must come back as the same float after passing
  // through text.
  const float floats[] = {0.0f,
                          -0.0f,
                          1.5f,
                          -1.0f,
                          -0.25f,
                          0.1f,
                          1234567.0f,
                          -98765.4375f,
                          16777216.0f,
                          FLT_MAX,
                          -FLT_MAX,
                          3.0e38f,
                          std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity()};
  for (float f : floats) {
    Slot a(kFieldFloat), b(kFieldFloat);
    SlotFloat(a.get()) = f;
    const std::string text = ScalarValueToAttributeText(kFieldFloat, a.get());
    ParseScalarValue(text.data(), text.data() + text.size(), kFieldFloat, b.get());
    EXPECT_EQ(CompareValues(kFieldFloat, a.get(), b.get()), 0) << f << " as " << text;
    // The comparison above treats 0.0 and -0.0 as equal, so a lost minus sign only shows up here.
    EXPECT_EQ(std::signbit(SlotFloat(b.get())), std::signbit(f)) << text;
  }
  // A plain float can be passed as a slot, because a float slot is just the float at that address.
  // The expected text fixes the stored form at six decimals.
  EXPECT_EQ(ScalarValueToAttributeText(kFieldFloat, &floats[2]), "1.500000");
  {
    Slot a(kFieldFloat), b(kFieldFloat);
    SlotFloat(a.get()) = std::numeric_limits<float>::quiet_NaN();
    const std::string text = ScalarValueToAttributeText(kFieldFloat, a.get());
    ParseScalarValue(text.data(), text.data() + text.size(), kFieldFloat, b.get());
    // CompareValues can't be used here, since a NaN is unequal even to itself.
    EXPECT_TRUE(std::isnan(SlotFloat(b.get()))) << text;
  }
  // The smallest int is written as a subtraction because 2147483648 doesn't fit an int: the
  // literal would take a wider type, and the braced list needs one type throughout.
  for (int32_t v : {0, -1, 1, 42, -2147483647 - 1, 2147483647}) {
    Slot a(kFieldInt), b(kFieldInt);
    SlotInt(a.get()) = v;
    // The initial value is -1, which is also one of the tested values. Starting from 99 makes sure
    // the parser really wrote it.
    SlotInt(b.get()) = 99;
    const std::string text = ScalarValueToAttributeText(kFieldInt, a.get());
    ParseScalarValue(text.data(), text.data() + text.size(), kFieldInt, b.get());
    EXPECT_EQ(SlotInt(b.get()), v) << text;
  }
  for (bool v : {true, false}) {
    Slot a(kFieldBool), b(kFieldBool);
    SlotBool(a.get()) = v;
    SlotBool(b.get()) = !v;
    const std::string text = ScalarValueToAttributeText(kFieldBool, a.get());
    // The stored form is a single letter, unlike the generic text, which spells out "true" and
    // "false".
    EXPECT_EQ(text, v ? "T" : "F");
    ParseScalarValue(text.data(), text.data() + text.size(), kFieldBool, b.get());
    EXPECT_EQ(SlotBool(b.get()), v);
  }
  for (int32_t kind : {kFieldString, kFieldPath}) {
    for (const char* v : {"", "plain", "with \"quotes\" & <angles>", "\xc3\xa9t\xc3\xa9/\xe2\x82\xac"}) {
      Slot a(kind), b(kind);
      SlotString(a.get()) = v;
      // Gives the target a previous content, so the empty text has to replace it rather than leave
      // it standing.
      SlotString(b.get()) = "old";
      const std::string text = ScalarValueToAttributeText(kind, a.get());
      ParseScalarValue(text.data(), text.data() + text.size(), kind, b.get());
      EXPECT_EQ(CompareValues(kind, a.get(), b.get()), 0) << v;
    }
  }
  int raw = 0;
  // A point is not a scalar kind, so it has no attribute text and the result is empty.
  EXPECT_EQ(ScalarValueToAttributeText(kFieldPoint, &raw), "");
}

TEST(FieldKinds, ParseScalarValue) {
  // Empty text and a lone minus count as 0, while text that is malformed or out of range gives -1.
  // Leading zeros are accepted; spaces, a plus sign and trailing characters are not.
  struct IntCase {
    const char* text;
    int32_t value;
  } ints[] = {
      {"123", 123},
      {"-45", -45},
      {"", 0},
      {"-", 0},
      {"007", 7},
      {"-2147483648", INT_MIN},
      {"2147483647", INT_MAX},
      // Not a number of 32 bits: the kind's initial value.
      {"2147483648", -1},
      {"-2147483649", -1},
      {"99999999999999999999", -1},
      {"12a", -1},
      {" 1", -1},
      {"+1", -1},
      {"1-", -1},
      {"--1", -1},
      {"abc", -1},
  };
  for (const auto& c : ints) {
    Slot s(kFieldInt);
    // Starts from 5, which no case expects, so a parse that leaves the slot alone fails in every
    // row.
    SlotInt(s.get()) = 5;
    ParseScalarValue(c.text, c.text + std::strlen(c.text), kFieldInt, s.get());
    EXPECT_EQ(SlotInt(s.get()), c.value) << "'" << c.text << "'";
  }
  // Follows the int rules: empty text is 0, and anything not fully consumed or too large gives the
  // initial -1. The text "-1e39" is a fine double but lies beyond the float range of about 3.4e38,
  // so it is rejected as well.
  struct FloatCase {
    const char* text;
    float value;
  } floats[] = {
      {"1.5", 1.5f},    {"-0.25", -0.25f}, {"", 0.0f},     {"3", 3.0f},     {"1e3", 1000.0f}, {"1.000000", 1.0f},
      {"1e999", -1.0f}, {"-1e39", -1.0f},  {"abc", -1.0f}, {"1.5x", -1.0f}, {".", -1.0f},     {"1.5 ", -1.0f},
  };
  for (const auto& c : floats) {
    Slot s(kFieldFloat);
    SlotFloat(s.get()) = 7.0f;
    ParseScalarValue(c.text, c.text + std::strlen(c.text), kFieldFloat, s.get());
    EXPECT_EQ(SlotFloat(s.get()), c.value) << "'" << c.text << "'";
  }
  // Only a single "T" or "t" is true. The word "true" reads as false here, so generic text must
  // not be fed to this parser.
  struct BoolCase {
    const char* text;
    bool value;
  } bools[] = {{"T", true}, {"t", true}, {"true", false}, {"F", false}, {"", false}, {"TT", false}, {"1", false}};
  for (const auto& c : bools) {
    Slot s(kFieldBool);
    SlotBool(s.get()) = !c.value;
    ParseScalarValue(c.text, c.text + std::strlen(c.text), kFieldBool, s.get());
    EXPECT_EQ(SlotBool(s.get()), c.value) << "'" << c.text << "'";
  }
  {
    // The same text is parsed as a path and as a string. Only the path has its backslashes turned
    // into forward slashes.
    Slot s(kFieldPath);
    const char text[] = "a\\b\\c.png";
    ParseScalarValue(text, text + std::strlen(text), kFieldPath, s.get());
    EXPECT_EQ(SlotPath(s.get()), "a/b/c.png");
    Slot t(kFieldString);
    ParseScalarValue(text, text + std::strlen(text), kFieldString, t.get());
    EXPECT_EQ(SlotString(t.get()), "a\\b\\c.png");
  }
  {
    // Other kinds are left alone.
    Slot s(kFieldPoint);
    const char text[] = "1,2";
    ParseScalarValue(text, text + 3, kFieldPoint, s.get());
    EXPECT_EQ(SlotPoint(s.get()), TPoint(0, 0));
  }
}

// Ranges are not terminated: the bytes after `end` must never be read. The
// texts sit in heap blocks of exactly their length so the sanitizer build
// catches any read past them.
TEST(FieldKinds, ParseNeverReadsPastTheText) {
  // The block has no terminator and no spare byte, so reading a single byte too many leaves the
  // allocation.
  auto exact = [](const std::string& s) {
    std::unique_ptr<char[]> p(new char[s.size()]);
    std::memcpy(p.get(), s.data(), s.size());
    return p;
  };
  // Where the used count is below the text length, the following bytes would change the result:
  // "12345" cut to 2 bytes must give 12, not 12345. Where it equals the length, the range ends
  // exactly at the end of the block.
  struct Case {
    int32_t kind;
    std::string text;
    size_t used;  // bytes of the text inside the range
  } cases[] = {
      {kFieldInt, "12345", 2}, {kFieldInt, "-7", 2},     {kFieldFloat, "1.5e3", 3}, {kFieldFloat, "2.25", 4},
      {kFieldBool, "Tx", 1},   {kFieldString, "abc", 3}, {kFieldPath, "a\\b", 3},
  };
  for (const auto& c : cases) {
    auto block = exact(c.text);
    Slot s(c.kind);
    ParseScalarValue(block.get(), block.get() + c.used, c.kind, s.get());
    // The expected value comes from parsing a terminated copy of the same prefix, so the two
    // results differ only if bytes after the range had an effect.
    Slot expected(c.kind);
    const std::string prefix = c.text.substr(0, c.used);
    ParseScalarValue(prefix.c_str(), prefix.c_str() + prefix.size(), c.kind, expected.get());
    EXPECT_EQ(CompareValues(c.kind, s.get(), expected.get()), 0) << c.text;
  }
  Slot i(kFieldInt);
  auto block = exact("12345");
  ParseScalarValue(block.get(), block.get() + 2, kFieldInt, i.get());
  EXPECT_EQ(SlotInt(i.get()), 12);
  Slot f(kFieldFloat);
  auto fblock = exact("1.5e3");
  ParseScalarValue(fblock.get(), fblock.get() + 3, kFieldFloat, f.get());
  EXPECT_EQ(SlotFloat(f.get()), 1.5f);
  // A reversed or null range is the empty text.
  ParseScalarValue(block.get() + 2, block.get(), kFieldInt, i.get());
  EXPECT_EQ(SlotInt(i.get()), 0);
  ParseScalarValue(nullptr, nullptr, kFieldInt, i.get());
  EXPECT_EQ(SlotInt(i.get()), 0);
}

TEST(FieldKinds, AssignCopiesEveryKindButLinks) {
  // Link kinds and text lists are missing from this table. They can't pass the equality check at
  // the end of the loop and are handled separately below.
  struct Case {
    int32_t kind;
    void (*fill)(void*);
  } cases[] = {
      {kFieldBool, [](void* s) { SlotBool(s) = true; }},
      {kFieldInt, [](void* s) { SlotInt(s) = 9; }},
      {kFieldString, [](void* s) { SlotString(s) = "x"; }},
      {kFieldPath, [](void* s) { SlotPath(s) = "p/q"; }},
      {kFieldFloat, [](void* s) { SlotFloat(s) = 2.5f; }},
      {kFieldRectList, [](void* s) { SlotRectList(s) = {TRect(1, 2, 3, 4)}; }},
      {kFieldSpriteList,
       [](void* s) {
         SlotSpriteList(s).resize(1);
         SlotSpriteList(s)[0].SetPath("s.png");
       }},
      {kFieldPointList, [](void* s) { SlotPointList(s) = {TPoint(1, 1)}; }},
      {kFieldStringList, [](void* s) { SlotStringList(s) = {"a"}; }},
      {kFieldIntList,
       [](void* s) {
         SlotIntList(s) = {1, 2};
       }},
      {kFieldPathList, [](void* s) { SlotStringList(s) = {"a/b"}; }},
      {kFieldFloatList, [](void* s) { SlotFloatList(s) = {0.5f}; }},
      {kFieldPoint, [](void* s) { SlotPoint(s) = TPoint(5, 6); }},
      {kFieldRect, [](void* s) { SlotRect(s) = TRect(5, 6, 7, 8); }},
      {kFieldSprite, [](void* s) { SlotSprite(s).SetName("n"); }},
      {kFieldBoolList, [](void* s) { SlotBoolList(s).PushBack(true); }},
  };
  for (const auto& c : cases) {
    Slot src(c.kind), dst(c.kind);
    c.fill(src.get());
    // Shows that the fill function really changed the source. Otherwise the two slots would
    // already be equal and the check after the assignment would prove nothing.
    EXPECT_NE(CompareValues(c.kind, src.get(), dst.get()), 0) << c.kind;
    AssignValue(c.kind, dst.get(), src.get());
    EXPECT_EQ(CompareValues(c.kind, src.get(), dst.get()), 0) << c.kind;
  }
  {
    Slot src(kFieldTextList), dst(kFieldTextList);
    SlotTextList(src.get()).push_back(TLanguageText{"hi", "hi.ogg", 4});
    AssignValue(kFieldTextList, dst.get(), src.get());
    // Text lists never compare as equal, so the copy is checked field by field. The assertion ends
    // the test on a wrong size, before element 0 of an empty list could be read.
    ASSERT_EQ(SlotTextList(dst.get()).size(), 1u);
    EXPECT_EQ(SlotTextList(dst.get())[0].sound, "hi.ogg");
    EXPECT_EQ(SlotTextList(dst.get())[0].language, 4);
  }
  for (int32_t kind : {kFieldLink, kFieldLinkList}) {
    Slot src(kind), dst(kind);
    if (kind == kFieldLink)
      SlotLink(src.get()) = LinkTo(1, 1);
    else
      SlotLinkList(src.get()) = {LinkTo(1, 1)};
    AssignValue(kind, dst.get(), src.get());
    EXPECT_NE(CompareValues(kind, src.get(), dst.get()), 0) << kind;  // links change only through the data group
  }
}

// Keeps the reported removals in call order as pairs of object id and field id. The table index of
// the target is not kept.
class Records : public TLinkRecordSink {
 public:
  void RemoveLinkRecord(const TObjectId& target, int32_t fieldId) override {
    removed.push_back({target.GetObjectId(), fieldId});
  }
  std::vector<std::pair<int32_t, int32_t>> removed;
};

// Each slot lives in its own block, since the report is made when the slot is destroyed at the
// closing brace.
TEST(FieldKinds, DestroyReportsReferenceLinks) {
  Records records;
  {
    Slot s(kFieldLink, &records);
    SlotLink(s.get()) = LinkTo(7, 1, 301);
  }
  {
    Slot s(kFieldLink, &records);
    SlotLink(s.get()).Set(TObjectId(8, 1), 302, true);  // parent links have no record
  }
  {
    Slot s(kFieldLink, &records);  // empty
  }
  {
    Slot s(kFieldLinkList, &records);
    TLink parent;
    parent.Set(TObjectId(10, 1), 303, true);
    TLink any;
    any.MakeAny(true);
    // Of these five links only the two reference links are reported. The parent, empty and "any"
    // links are skipped.
    SlotLinkList(s.get()) = {LinkTo(9, 1, 303), parent, TLink(), any, LinkTo(11, 1, 303)};
  }
  const std::vector<std::pair<int32_t, int32_t>> expected = {{7, 301}, {9, 303}, {11, 303}};
  // Comparing whole vectors checks the order too: slots in the order they were destroyed, and
  // links of a list from front to back.
  EXPECT_EQ(records.removed, expected);
  {
    Slot s(kFieldLink);  // without a sink nothing is reported
    SlotLink(s.get()) = LinkTo(7, 1);
  }
  EXPECT_EQ(records.removed.size(), 3u);
}

TEST(FieldKinds, ExtraSize) {
  Slot s(kFieldString);
  SlotString(s.get()) = "abc";
  // Three characters and a terminator make 4 bytes. The slot itself is not counted.
  EXPECT_EQ(ValueExtraSize(kFieldString, s.get()), 4);
  Slot l(kFieldIntList);
  SlotIntList(l.get()) = {1, 2, 3};
  EXPECT_EQ(ValueExtraSize(kFieldIntList, l.get()), 12);
  Slot p(kFieldStringList);
  SlotStringList(p.get()) = {"ab", {}};
  // The two string elements count with their own size, then "ab" adds 2+1 bytes and the unset
  // string adds none.
  EXPECT_EQ(ValueExtraSize(kFieldStringList, p.get()), static_cast<int32_t>(2 * sizeof(TCompactString)) + 3);
  Slot i(kFieldInt);
  EXPECT_EQ(ValueExtraSize(kFieldInt, i.get()), 0);
  Slot sp(kFieldSprite);
  SlotSprite(sp.get()).SetPath("a.png");
  SlotSprite(sp.get()).SetName("n");
  // The path takes 5+1 bytes and the name 1+1.
  EXPECT_EQ(ValueExtraSize(kFieldSprite, sp.get()), 6 + 2);
}

TEST(FieldKinds, NullSlotsUseScratchValues) {
  // The log level is global, so it is saved here and put back at the end for the tests that
  // follow.
  const int32_t saved = LogLevel;
  // Level 3 lets the info lines through, and the accessors report a null slot with such a line.
  SetLogLevel(3);
  testing::internal::CaptureStdout();
  // A null slot yields a reference to a scratch value, so the write goes through but is lost. The
  // next call clears the scratch value again, which means a reference from one such call must not
  // be kept across another.
  SlotInt(nullptr) = 5;
  EXPECT_EQ(SlotInt(nullptr), 0);  // zeroed at every call
  SlotPoint(nullptr) = TPoint(3, 3);
  EXPECT_EQ(SlotPoint(nullptr), TPoint(0, 0));
  SlotIntList(nullptr).push_back(1);
  EXPECT_TRUE(SlotIntList(nullptr).empty());
  SlotLink(nullptr) = LinkTo(1, 1);
  EXPECT_TRUE(SlotLink(nullptr).IsEmpty());
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("value for int is NULL"), std::string::npos);
  EXPECT_NE(out.find("value for point is NULL"), std::string::npos);
  EXPECT_NE(out.find("value for list is NULL"), std::string::npos);
  EXPECT_NE(out.find("value for TLink is NULL"), std::string::npos);

  // Reading the captured output ended the first capture, so a new one is started for the quieter
  // level.
  SetLogLevel(1);
  testing::internal::CaptureStdout();
  // Every operation accepts a null slot.
  for (int32_t kind : kAllKinds) {
    ResetValue(kind, nullptr);
    Slot s(kind);
    CompareValues(kind, nullptr, s.get());
    ValueToText(kind, nullptr, nullptr);
    AssignValue(kind, nullptr, s.get());
    AssignValue(kind, s.get(), nullptr);
    ValueExtraSize(kind, nullptr);
    ParseScalarValue("1", "1" + 1, kind, nullptr);
    InitValue(kind, nullptr);
    DestroyValue(kind, nullptr, nullptr);
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // info lines are off at warning level
  // The checks above are EXPECTs, which let the test run on after a failure, so this line is still
  // reached and the level restored.
  SetLogLevel(saved);
}

// Entry i is kept in word i / 32 at bit i % 32, counted from the lowest bit. Seventy entries
// therefore need three words.
TEST(BoolList, Bits) {
  TBoolList b;
  for (int i = 0; i < 70; ++i) b.PushBack(i % 3 == 0);
  EXPECT_EQ(b.Size(), 70);
  EXPECT_EQ(b.Words().size(), 3u);
  for (int i = 0; i < 70; ++i) EXPECT_EQ(b.Get(i), i % 3 == 0) << i;
  EXPECT_EQ(b.Words()[0] & 1u, 1u);
  EXPECT_EQ((b.Words()[1] >> (33 - 32)) & 1u, 1u);  // bit 33 in word 1 at position 1
  EXPECT_FALSE(b.Get(70));
  EXPECT_FALSE(b.Get(-1));
  b.Set(200, true);  // outside: ignored
  EXPECT_EQ(b.Size(), 70);
  // Entry 36 was true, as 36 is divisible by 3. It shares word 1 with entries 32 and 33, which
  // survive the shrink to 34, so dropping whole words is not enough: the leftover bits of the last
  // word must be cleared too.
  b.Resize(34);
  b.Resize(70);
  EXPECT_FALSE(b.Get(36));  // bits dropped by a shrink come back as 0
}

}  // namespace

namespace {

// Adds one readable byte after the text that is not a terminator. A parser that relies on finding
// a zero at the end sees the '#' instead and gives a wrong result.
std::unique_ptr<char[]> ExactBlock(const std::string& s) {
  std::unique_ptr<char[]> p(new char[s.size() + 1]);
  std::memcpy(p.get(), s.data(), s.size());
  p[s.size()] = '#';  // never part of the range
  return p;
}

// value -> generic text -> value, for every kind whose text holds the value.
TEST(FieldKinds, GenericTextRoundTrip) {
  // The values are chosen to fit their text form. List floats need no more than two decimals, and
  // no list string contains the ", " that joins the elements.
  struct Case {
    int32_t kind;
    void (*fill)(void* slot);
  } cases[] = {
      {kFieldBool, [](void* s) { SlotBool(s) = true; }},
      {kFieldBool, [](void*) {}},
      {kFieldInt, [](void*) {}},
      {kFieldInt, [](void* s) { SlotInt(s) = INT_MIN; }},
      {kFieldInt, [](void* s) { SlotInt(s) = INT_MAX; }},
      {kFieldString, [](void* s) { SlotString(s) = "Caf\xc3\xa9, \"quoted\""; }},
      {kFieldString, [](void*) {}},
      {kFieldPath, [](void* s) { SlotPath(s) = "pics/a b.png"; }},
      {kFieldFloat, [](void*) {}},
      {kFieldFloat, [](void* s) { SlotFloat(s) = -2.5f; }},
      {kFieldFloat, [](void* s) { SlotFloat(s) = 0.0f; }},
      {kFieldFloat, [](void* s) { SlotFloat(s) = 1024.5f; }},
      {kFieldPoint, [](void* s) { SlotPoint(s) = TPoint(-3, -2147483647 - 1); }},
      {kFieldPoint, [](void*) {}},
      {kFieldRect, [](void* s) { SlotRect(s) = TRect(10, 20, 5, 3); }},
      {kFieldRect, [](void* s) { SlotRect(s) = TRect(-1, -1, -1, -1); }},  // "-1,-1--3,-3"
      {kFieldRect, [](void*) {}},
      {kFieldRectList, [](void*) {}},
      {kFieldRectList,
       [](void* s) {
         // The second rectangle has width 0, so its last x lies before its first: -4+0-1=-5. The
         // parser has to turn that back into width 0.
         SlotRectList(s) = {TRect(10, 20, 5, 3), TRect(-4, -5, 0, 1)};
       }},
      {kFieldPointList, [](void*) {}},
      {kFieldPointList,
       [](void* s) {
         SlotPointList(s) = {TPoint(1, 2), TPoint(-3, -4), TPoint(0, 0)};
       }},
      {kFieldIntList, [](void*) {}},
      {kFieldIntList,
       [](void* s) {
         SlotIntList(s) = {-1, 0, INT_MIN, INT_MAX};
       }},
      {kFieldFloatList, [](void*) {}},
      {kFieldFloatList,
       [](void* s) {
         SlotFloatList(s) = {0.5f, -2.0f, 0.0f, 100.75f};
       }},
      {kFieldStringList, [](void*) {}},
      {kFieldStringList,
       [](void* s) {
         SlotStringList(s) = {"a", "b c", "\xc3\xa9"};
       }},
      {kFieldPathList,
       [](void* s) {
         SlotStringList(s) = {"x/y.png", "z.ogg"};
       }},
      {kFieldBoolList, [](void*) {}},
      {kFieldBoolList,
       [](void* s) {
         // Forty entries reach into the second 32-bit word.
         for (int i = 0; i < 40; ++i) SlotBoolList(s).PushBack(i % 7 == 0);
       }},
  };
  int i = 0;
  for (const auto& c : cases) {
    Slot a(c.kind), b(c.kind);
    c.fill(a.get());
    // The generic text is wide while the parser reads UTF-8 bytes, so it is converted in between.
    // No resolver is needed, as there are no link kinds in the table.
    const std::string text = Utf8FromWide(ValueToText(c.kind, a.get(), nullptr));
    auto block = ExactBlock(text);
    EXPECT_TRUE(ParseValueText(c.kind, block.get(), block.get() + text.size(), b.get())) << i << ": " << text;
    EXPECT_EQ(CompareValues(c.kind, a.get(), b.get()), 0) << i << ": " << text;
    ++i;
  }
  // Kinds whose text does not hold the value are left alone.
  for (int32_t kind : {int32_t(kFieldSprite), int32_t(kFieldSpriteList), int32_t(kFieldLink), int32_t(kFieldLinkList),
                       int32_t(kFieldTextList), 5, 19}) {
    Slot s(kFieldInt);
    // The int slot is only handed over for the unknown kinds. For a known kind such as a sprite it
    // would be memory of the wrong type, so those get null, and the call must still return false.
    EXPECT_FALSE(ParseValueText(kind, "x", "x" + 1, IsKnownFieldKind(kind) ? nullptr : s.get()));
  }
}

TEST(FieldKinds, BadGenericTextGivesTheInitialValue) {
  // This parser is stricter than the attribute one: empty text is an error for an int instead of
  // 0. List separators must be exactly a comma and one space, and a trailing separator is an
  // error. The rectangle "0,0-2147483647,0" has corners that fit, but its width of 2147483647-0+1
  // does not fit 32 bits.
  struct Case {
    int32_t kind;
    const char* text;
  } cases[] = {
      {kFieldBool, "True"},
      {kFieldBool, ""},
      {kFieldBool, "tru"},
      {kFieldInt, "12a"},
      {kFieldInt, "99999999999"},
      {kFieldInt, "2147483648"},
      {kFieldInt, ""},
      {kFieldInt, "-"},
      {kFieldInt, "1 "},
      {kFieldFloat, "abc"},
      {kFieldFloat, "1e999"},
      {kFieldFloat, ""},
      {kFieldFloat, "1.5.5"},
      {kFieldPoint, "1,"},
      {kFieldPoint, "1,2,3"},
      {kFieldPoint, "(1,2)"},
      {kFieldPoint, ""},
      {kFieldPoint, "1,99999999999"},
      {kFieldRect, "1,2-3"},
      {kFieldRect, "1,2-3,4x"},
      {kFieldRect, "1,2"},
      {kFieldRect, "0,0-2147483647,0"},
      {kFieldRectList, "(1,2)-(3,4), (5,6)-(7"},
      {kFieldRectList, "(1,2)-(3,4), "},
      {kFieldRectList, "(1,2)-(3,4),"},
      {kFieldPointList, "(1,2), (3"},
      {kFieldPointList, "(1,2) (3,4)"},
      {kFieldPointList, "(1,2)(3,4)"},
      {kFieldIntList, "1, 2, "},
      {kFieldIntList, "1,2"},
      {kFieldIntList, "1, x"},
      {kFieldIntList, ", 1"},
      {kFieldIntList, "1, 99999999999"},
      {kFieldFloatList, "0.50, "},
      {kFieldFloatList, "0.50, 1e999"},
      {kFieldFloatList, "nope"},
      {kFieldBoolList, "true, fals"},
      {kFieldBoolList, "true,false"},
      {kFieldBoolList, "true, "},
  };
  for (const auto& c : cases) {
    const std::string text(c.text);
    auto block = ExactBlock(text);
    Slot s(c.kind), initial(c.kind);
    // Start from a value that differs from the initial one.
    switch (c.kind) {
      // The switch has no default, so a kind added to the table needs a case here too. Without one
      // its slot starts at the initial value, and a parser that wrote nothing would pass.
      case kFieldBool:
        SlotBool(s.get()) = true;
        break;
      case kFieldInt:
        SlotInt(s.get()) = 5;
        break;
      case kFieldFloat:
        SlotFloat(s.get()) = 5.0f;
        break;
      case kFieldPoint:
        SlotPoint(s.get()) = TPoint(5, 5);
        break;
      case kFieldRect:
        SlotRect(s.get()) = TRect(5, 5, 5, 5);
        break;
      case kFieldRectList:
        SlotRectList(s.get()) = {TRect(5, 5, 5, 5)};
        break;
      case kFieldPointList:
        SlotPointList(s.get()) = {TPoint(5, 5)};
        break;
      case kFieldIntList:
        SlotIntList(s.get()) = {5};
        break;
      case kFieldFloatList:
        SlotFloatList(s.get()) = {5.0f};
        break;
      case kFieldBoolList:
        SlotBoolList(s.get()).PushBack(true);
        break;
    }
    EXPECT_FALSE(ParseValueText(c.kind, block.get(), block.get() + text.size(), s.get()))
        << c.kind << " '" << c.text << "'";
    // A failed parse leaves nothing behind, so a list with one good element before the error ends
    // up empty. For points and rectangles the result is the zeros of a new slot, not the -1 values
    // that ResetValue writes.
    EXPECT_EQ(CompareValues(c.kind, s.get(), initial.get()), 0) << c.kind << " '" << c.text << "'";
  }
}

}  // namespace

}  // namespace field_value_test
