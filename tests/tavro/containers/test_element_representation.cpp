// The representation of every type kind in each container role, and how an
// item crosses a native's boundary in the word model.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>

#include "tavro/containers/dictionary.h"
#include "tavro/containers/element_representation.h"

namespace element_representation_test {

namespace {

using R = ElementRepresentation;

TEST(ElementRepresentation, EveryKindInEveryRole) {
  const struct {
    TypeKind kind;
    R element;
    R key;
    const char* keyName;  // null: refused as a key
    R value;
  } rows[] = {
      {TypeKind::Void, R::kNone, R::kNone, nullptr, R::kNone},
      {TypeKind::Infer, R::kNone, R::kNone, nullptr, R::kNone},
      {TypeKind::Placeholder, R::kNone, R::kNone, nullptr, R::kNone},
      {TypeKind::Any, R::kNone, R::kNone, nullptr, R::kNone},
      {TypeKind::Bool, R::kByte, R::kNone, nullptr, R::kByte},
      {TypeKind::Int, R::kInt, R::kInt, "Int", R::kInt},
      {TypeKind::Char, R::kInt, R::kInt, "Char", R::kNone},  // a char[] exists, char map values do not
      {TypeKind::Float, R::kInt, R::kInt, "Float", R::kInt},
      {TypeKind::Double, R::kValueBlock, R::kNone, nullptr, R::kValueBlock},
      {TypeKind::Long, R::kValueBlock, R::kLongLong, "Long", R::kValueBlock},
      {TypeKind::Enum, R::kInt, R::kInt, "Int", R::kInt},
      {TypeKind::String, R::kString, R::kString, "String", R::kString},
      {TypeKind::Class, R::kObject, R::kObject, "Object", R::kObject},
      {TypeKind::Struct, R::kValueBlock, R::kNone, nullptr, R::kValueBlock},
      {TypeKind::Array, R::kObject, R::kObject, "Object", R::kObject},
      {TypeKind::Map, R::kObject, R::kObject, "Object", R::kObject},
      {TypeKind::FuncPtr, R::kPointer, R::kNone, nullptr, R::kPointer},
      {TypeKind::MemFuncPtr, R::kPointer, R::kNone, nullptr, R::kPointer},
      {TypeKind::Func, R::kObject, R::kObject, "Object", R::kObject},
      {TypeKind::Range, R::kNone, R::kNone, nullptr, R::kNone},
      {TypeKind::Type, R::kNone, R::kNone, nullptr, R::kNone},
      {TypeKind::PObject, R::kNone, R::kNone, nullptr, R::kNone},
  };
  static_assert(std::size(rows) == 22, "one row per kind");
  for (const auto& r : rows) {
    SCOPED_TRACE(static_cast<int>(r.kind));
    const bpType t(r.kind);
    EXPECT_EQ(ArrayElementRepresentation(t), r.element);
    EXPECT_EQ(MapValueRepresentation(t), r.value);
    const MapKeyChoice key = MapKeyRepresentation(t);
    EXPECT_EQ(key.representation, r.key);
    if (r.keyName == nullptr) {
      EXPECT_EQ(key.keyName, nullptr);
    } else {
      ASSERT_NE(key.keyName, nullptr);
      EXPECT_STREQ(key.keyName, r.keyName);
    }
  }
  // A reference flag does not change the representation.
  bpType refInt(TypeKind::Int);
  refInt.isRef = 1;
  EXPECT_EQ(ArrayElementRepresentation(refInt), R::kInt);
}

TEST(ElementRepresentation, WordItemsUseTheirLowBits) {
  const TavroWord dirty = TavroWord{0xABCDEF01} << 32;
  EXPECT_EQ(Crossing<unsigned char>::Argument(dirty | 0x1FF), 0xFF);
  EXPECT_EQ(Crossing<int32_t>::Argument(dirty | 0xFFFFFFFF), -1);
  // A 32-bit result fills only the low half.
  EXPECT_EQ(Crossing<int32_t>::Result(-1), TavroWord{0xFFFFFFFF});
  EXPECT_EQ(Crossing<unsigned char>::Result(1), 1u);
  // Wide items come by address and go into the caller's storage.
  const long long big = 4294967301LL;
  long long out = 0;
  EXPECT_EQ(Crossing<long long>::Argument(reinterpret_cast<TavroWord>(&big)), big);
  EXPECT_EQ(Crossing<long long>::Result(big, reinterpret_cast<TavroWord>(&out)), reinterpret_cast<TavroWord>(&out));
  EXPECT_EQ(out, big);
  const std::string text("a\0b", 3);
  alignas(std::string) unsigned char place[sizeof(std::string)] = {};
  Crossing<std::string>::Result(Crossing<std::string>::Argument(reinterpret_cast<TavroWord>(&text)),
                                reinterpret_cast<TavroWord>(place));
  auto* copy = reinterpret_cast<std::string*>(place);
  EXPECT_EQ(*copy, text);
  std::destroy_at(copy);
}

// Keys of the int representation are their 32-bit patterns: floats by their
// bits, never by numeric comparison.
TEST(ElementRepresentation, IntKeysAreBitPatterns) {
  using Comparer = DefaultEqualityComparer<int32_t>;
  auto bits = [](float f) { return Crossing<int32_t>::Argument(std::bit_cast<uint32_t>(f)); };
  const struct {
    int32_t key;
    uint32_t hash;
    uint32_t bucket;  // of 31
  } rows[] = {
      {bits(0.0f), 0u, 0u},
      {bits(-0.0f), 0x80000000u, 2u},
      {bits(1.0f), 0x3F800000u, 24u},
      {Crossing<int32_t>::Argument(static_cast<TavroWord>(-1)), 4294967295u, 3u},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(Comparer::Hash(r.key), r.hash);
    EXPECT_EQ(Comparer::Hash(r.key) % 31, r.bucket);
  }
  Dictionary<int32_t, int32_t> map;
  map.Set(bits(0.0f), 1);
  map.Set(bits(-0.0f), 2);
  const float nan = std::bit_cast<float>(0x7FC00001u);
  map.Set(bits(nan), 3);
  EXPECT_EQ(map.Count(), 3u);  // 0.0 and -0.0 are two keys
  ASSERT_NE(map.Find(bits(-0.0f)), nullptr);
  EXPECT_EQ(*map.Find(bits(-0.0f)), 2);
  ASSERT_NE(map.Find(bits(nan)), nullptr);  // found again through the same pattern
  EXPECT_EQ(map.Find(std::bit_cast<int32_t>(0x7FC00002u)), nullptr);
}

}  // namespace

}  // namespace element_representation_test
