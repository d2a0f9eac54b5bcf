#pragma once
// Script maps: reference-counted objects that own one hash table of entries.
// SimpleDictionary keeps bytes, 32-bit words, pointers, strings and objects
// as values in a Dictionary; SimpleStackDictionary keeps value blocks in a
// StackDictionary through the value class's routines. The natives below are
// what the map classes bind; each is one template over the map class,
// called in the word form (member natives take the map first, a wide
// result's storage address comes right after it).
//
// A map holds one strong reference per stored object key and object value.
// Entries leave the table before anything they held is released, so a
// destructor that runs script code finds the map consistent, even one that
// changes the same map.
//
// Enumerators keep their map alive with a strong reference and notice
// structural changes (a new key, a removal, a clear): a step or a read after
// one fails the script instead of following moved or freed nodes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "tavro/compiler/runtime_hooks.h"
#include "tavro/containers/dictionary.h"
#include "tavro/containers/element_representation.h"
#include "tavro/containers/script_array.h"
#include "tavro/containers/struct_header.h"

// The failure text of a walk whose map changed under it.
extern const char kMapChangedDuringWalk[];

template <class Key, class KeyRef, class Value, class ValueRef, class Allocator = DefaultMemoryAllocator>
class SimpleDictionary : public ScriptObject<SimpleDictionary<Key, KeyRef, Value, ValueRef, Allocator>> {
 public:
  using KeyType = Key;
  using ValueType = Value;
  using Table = Dictionary<Key, Value, DefaultEqualityComparer<Key>, Allocator>;
  using Element = typename Table::PairType;
  using Walker = typename Table::DictionaryEnumerator;
  static constexpr bool kValueBlocks = false;

  Struct header;
  Table table;
  uint32_t changes = 0;  // structural changes, for the enumerators
  // What the strings held as keys and values took from the scripts' memory.
  size_t textBytes = 0;

  SimpleDictionary() { header.vtable = this->Vtable(); }
  // Nobody else can reach the map any more, so its objects are released in
  // walk order straight from the table: per entry the value, then the key.
  ~SimpleDictionary() {
    GiveBackScriptMemory(textBytes);
    if constexpr (std::is_same_v<Key, Struct*> || std::is_same_v<Value, Struct*>) {
      typename Table::WalkPosition pos;
      while (auto* node = table.Step(pos)) {
        if constexpr (std::is_same_v<Value, Struct*>) Crossing<Struct*>::Release(node->pair()->value);
        if constexpr (std::is_same_v<Key, Struct*>) Crossing<Struct*>::Release(node->pair()->key);
      }
    }
  }
  SimpleDictionary(const SimpleDictionary&) = delete;
  SimpleDictionary& operator=(const SimpleDictionary&) = delete;

  static const Key& KeyOf(const Element* e) { return e->key; }
  static const Value& ValueOf(const Element* e) { return e->value; }
  static Value* ValueAddress(Element* e) { return &e->value; }
};

template <class Key, class KeyRef, class Allocator = DefaultMemoryAllocator>
class SimpleStackDictionary : public ScriptObject<SimpleStackDictionary<Key, KeyRef, Allocator>> {
 public:
  using KeyType = Key;
  using ValueType = void;
  using Table = StackDictionary<Key, DefaultEqualityComparer<Key>, Allocator>;
  using Element = typename Table::_Node;
  using Walker = typename Table::DictionaryEnumerator;
  static constexpr bool kValueBlocks = true;

  Struct header;
  Table table;
  uint32_t changes = 0;
  size_t textBytes = 0;  // what the string keys took

  SimpleStackDictionary(int32_t valueSize, ValueBlockDestroy destroy, ValueBlockRoutine assign, ValueBlockRoutine copy)
      : table(valueSize, destroy, assign, copy) {
    header.vtable = this->Vtable();
  }
  ~SimpleStackDictionary() {
    GiveBackScriptMemory(textBytes);
    if constexpr (std::is_same_v<Key, Struct*>) {
      typename Table::WalkPosition pos;
      while (auto* node = table.Step(pos)) Crossing<Struct*>::Release(*node->key());
    }
  }
  SimpleStackDictionary(const SimpleStackDictionary&) = delete;
  SimpleStackDictionary& operator=(const SimpleStackDictionary&) = delete;

  static const Key& KeyOf(const Element* e) { return *e->key(); }
  static void* ValueAddress(Element* e) { return e->value(); }
};

// The Part's own names for the 24 map objects and their enumerators.
template <class T>
using PassedAs = std::conditional_t<std::is_same_v<T, std::string> || std::is_same_v<T, long long>, T&, T>;
template <class Key, class Value>
using MapOf =
    SimpleDictionary<Key, PassedAs<Key>, Value, std::conditional_t<std::is_same_v<Value, std::string>, Value&, Value>>;
template <class Key>
using BlockMapOf = SimpleStackDictionary<Key, PassedAs<Key>>;

// The enumerator object: owns its walker and one strong reference to its map.
template <class M>
class EnumeratorObject : public ScriptObject<EnumeratorObject<M>> {
 public:
  using Walker = typename M::Walker;
  using Element = typename M::Element;

  Struct header;
  Walker* walker = nullptr;
  Element* current = nullptr;
  M* map = nullptr;
  uint32_t seenChanges = 0;

  explicit EnumeratorObject(M* walked) : walker(new Walker(&walked->table)), map(walked) {
    header.vtable = this->Vtable();
    seenChanges = walked->changes;
    StructIncref(reinterpret_cast<TavroWord>(walked));
  }
  // The walker goes before the map it points into.
  ~EnumeratorObject() {
    delete walker;
    walker = nullptr;
    current = nullptr;
    StructDeref(reinterpret_cast<TavroWord>(map));
  }
  EnumeratorObject(const EnumeratorObject&) = delete;
  EnumeratorObject& operator=(const EnumeratorObject&) = delete;

  void CheckUnchanged() const {
    if (map->changes != seenChanges) ScriptFail(kMapChangedDuringWalk);
  }
  // The entry that "Key" and "Value" read; none before the first step and
  // after the last.
  Element* Current() const {
    CheckUnchanged();
    if (current == nullptr) RangeCheckFail();
    return current;
  }
};

template <class Key, class Value>
using DictEnumerator = EnumeratorObject<MapOf<Key, Value>>;
template <class Key>
using StackDictEnumerator = EnumeratorObject<BlockMapOf<Key>>;

// --- The natives ---------------------------------------------------------

namespace map_natives {

template <class M>
M* Self(TavroWord self) {
  return reinterpret_cast<M*>(self);
}

template <class M>
inline constexpr bool kObjectKeys = std::is_same_v<typename M::KeyType, Struct*>;
template <class M>
inline constexpr bool kObjectValues = std::is_same_v<typename M::ValueType, Struct*>;
// Wide values reach natives by address and leave them in caller storage.
template <class M>
inline constexpr bool kWideValue = M::kValueBlocks || std::is_same_v<typename M::ValueType, std::string>;
template <class M>
inline constexpr bool kWideKey = Crossing<typename M::KeyType>::kByAddress;
template <class M>
inline constexpr bool kTextKeys = std::is_same_v<typename M::KeyType, std::string>;
template <class M>
inline constexpr bool kTextValues = std::is_same_v<typename M::ValueType, std::string>;

// The strings' own blocks are counted by the map that holds them; what goes
// back is never more than the map took.
template <class M>
void GiveBackText(M* map, size_t bytes) noexcept {
  if (bytes == 0) return;  // short strings hold nothing of their own
  if (bytes > map->textBytes) bytes = map->textBytes;
  GiveBackScriptMemory(bytes);
  map->textBytes -= bytes;
}

// What a key's entry holds in strings: the stored key is a copy of the
// caller's (counted when `withKey`), and `value` the stored value or null.
template <class M, class K>
size_t EntryText(const K& key, const void* value, bool withKey = true) noexcept {
  size_t bytes = 0;
  if constexpr (kTextKeys<M>) bytes += withKey ? StringCopyHeapBytes(key) : 0;
  if constexpr (kTextValues<M>) {
    if (value != nullptr) bytes += StringHeapBytes(*static_cast<const std::string*>(value));
  }
  return bytes;
}

// Value blocks in a scratch block of their own: copies of values taken out
// of a table, destroyed only after the table is consistent again. Their
// copies hold what the values hold, so the table's own destroy calls never
// drop a last reference.
class ValueCopies {
 public:
  template <class Table>
  explicit ValueCopies(const Table& table, uint32_t capacity)
      : size_(static_cast<size_t>((table.ValueSize() + 7) & ~7)), destroy_(table.DestroyRoutine()) {
    if (size_ == 0) size_ = 8;
    block_ = static_cast<unsigned char*>(std::calloc(capacity == 0 ? 1 : capacity, size_));
    if (block_ == nullptr) throw std::bad_alloc();
  }
  ~ValueCopies() {
    DestroyAll();
    std::free(block_);
  }
  ValueCopies(const ValueCopies&) = delete;
  ValueCopies& operator=(const ValueCopies&) = delete;

  template <class Table>
  void Add(const Table& table, const void* value) {
    table.CopyOut(block_ + count_ * size_, value);
    ++count_;
  }
  // Destroys copy i (in order; each once).
  void DestroyNext() {
    const size_t i = destroyed_++;
    if (destroy_ != nullptr) destroy_(reinterpret_cast<TavroWord>(block_ + i * size_));
  }
  void DestroyAll() {
    while (destroyed_ < count_) DestroyNext();
  }

 private:
  size_t size_;
  ValueBlockDestroy destroy_;
  unsigned char* block_ = nullptr;
  size_t count_ = 0;
  size_t destroyed_ = 0;
};

// Runs `store` (which sets the key's value) with what the entry's strings
// will hold taken before the table changes and trued up after; a key
// already there keeps its stored string, only the value changes.
template <class M, class K, class Store>
TavroWord StoreCountingText(M* map, const K& key, TavroWord valueWord, Store store) {
  const void* before = map->table.Find(key);
  const bool present = before != nullptr;
  const size_t held = present ? EntryText<M>(key, before, false) : 0;
  size_t estimate = present ? 0 : EntryText<M>(key, nullptr);
  if constexpr (kTextValues<M>) estimate += StringCopyHeapBytes(*reinterpret_cast<const std::string*>(valueWord));
  TakeScriptMemory(estimate);
  try {
    store();
  } catch (...) {
    GiveBackScriptMemory(estimate);
    throw;
  }
  const size_t after = EntryText<M>(key, map->table.Find(key), !present);
  if (after > estimate) TakeScriptMemoryAnyway(after - estimate);
  if (after < estimate) GiveBackScriptMemory(estimate - after);
  map->textBytes += after;
  GiveBackText(map, held);
  return TavroWord{0};
}

}  // namespace map_natives

// Creators: an empty map of 31 buckets and no pool, with one reference for
// the caller.
template <class M>
requires(!M::kValueBlocks) TavroWord MapNew() {
  return array_natives::Boundary([] { return reinterpret_cast<TavroWord>(M::Create()); });
}

// Value blocks: the value size and the destroy, assign and copy routines
// come as hidden words.
template <class M>
requires(M::kValueBlocks) TavroWord StackMapNew(TavroWord size, TavroWord destroy, TavroWord assign, TavroWord copy) {
  return array_natives::Boundary([&] {
    const int32_t valueSize = static_cast<int32_t>(static_cast<uint32_t>(size));
    if (valueSize <= 0) throw std::invalid_argument("map value size must be positive");
    return reinterpret_cast<TavroWord>(M::Create(valueSize, reinterpret_cast<ValueBlockDestroy>(destroy),
                                                 reinterpret_cast<ValueBlockRoutine>(assign),
                                                 reinterpret_cast<ValueBlockRoutine>(copy)));
  });
}

// The creators the map classes bind: the class's vtable first, as a hidden
// word, then what the shared creators above take.
template <class M>
requires(!M::kValueBlocks) TavroWord ClassMapNew(TavroWord vtable) { return StampClassVtable(MapNew<M>(), vtable); }
template <class M>
requires(M::kValueBlocks) TavroWord
    ClassStackMapNew(TavroWord vtable, TavroWord size, TavroWord destroy, TavroWord assign, TavroWord copy) {
  return StampClassVtable(StackMapNew<M>(size, destroy, assign, copy), vtable);
}

// Sets the key's value in a table of value blocks: MapNewindex's store,
// around which it counts strings.
template <class M, class K>
TavroWord MapStoreBlock(M* map, const K& key, TavroWord valueWord) {
  const bool present = map->table.ContainsKey(key);
  map->table.Set(key, reinterpret_cast<const void*>(valueWord));
  if (!present) {
    Crossing<typename M::KeyType>::Retain(key);
    ++map->changes;
  }
  return TavroWord{0};
}

// Sets the key's value in a table of plain values with one look-up. What
// the entry's strings will hold is taken before the table changes and
// trued up after; a key already there keeps its stored string. A replaced
// object value is released last, when the map is consistent and counted.
template <class M, class K>
TavroWord MapStore(M* map, const K& key, TavroWord valueWord) {
  using KC = Crossing<typename M::KeyType>;
  using VC = Crossing<typename M::ValueType>;
  constexpr bool kText = map_natives::kTextKeys<M> || map_natives::kTextValues<M>;
  decltype(auto) value = VC::Argument(valueWord);
  const auto place = map->table.Locate(key);
  auto* slot = place.value();
  const bool present = slot != nullptr;
  size_t held = 0, estimate = 0;
  if constexpr (kText) {
    held = present ? map_natives::EntryText<M>(key, slot, false) : 0;
    estimate = present ? 0 : map_natives::EntryText<M>(key, nullptr);
    if constexpr (map_natives::kTextValues<M>) estimate += StringCopyHeapBytes(value);
    TakeScriptMemory(estimate);
  }
  [[maybe_unused]] Struct* old = nullptr;
  if constexpr (map_natives::kObjectValues<M>) {
    old = present ? *slot : nullptr;
    VC::Retain(value);
  }
  try {
    if (!present) {
      slot = map->table.Add(place, key, value);
    } else if (slot != &value) {
      *slot = value;
    }
  } catch (...) {
    if constexpr (map_natives::kObjectValues<M>) VC::Release(value);
    if constexpr (kText) GiveBackScriptMemory(estimate);
    throw;
  }
  if (!present) {
    KC::Retain(key);
    ++map->changes;
  }
  if constexpr (kText) {
    const size_t after = map_natives::EntryText<M>(key, slot, !present);
    if (after > estimate) TakeScriptMemoryAnyway(after - estimate);
    if (after < estimate) GiveBackScriptMemory(estimate - after);
    map->textBytes += after;
    map_natives::GiveBackText(map, held);
  }
  if constexpr (map_natives::kObjectValues<M>) VC::Release(old);
  return TavroWord{0};
}

// Stores the value under the key: a new entry for a new key (which takes a
// reference to an object key), otherwise the entry's value replaced. The new
// object value is retained before the old one is released, so storing the
// object a key already maps to keeps its count.
template <class M>
TavroWord MapNewindex(TavroWord self, TavroWord keyWord, TavroWord valueWord) {
  using KC = Crossing<typename M::KeyType>;
  M* map = map_natives::Self<M>(self);
  return array_natives::Boundary([&] {
    decltype(auto) key = KC::Argument(keyWord);
    if constexpr (!M::kValueBlocks) {
      return MapStore<M>(map, key, valueWord);
    } else if constexpr (map_natives::kTextKeys<M>) {
      return map_natives::StoreCountingText(map, key, valueWord, [&] { return MapStoreBlock<M>(map, key, valueWord); });
    } else {
      return MapStoreBlock<M>(map, key, valueWord);
    }
  });
}

// Takes the entry out, then releases its value and then its key. A missing
// key changes nothing.
template <class M>
TavroWord MapRemove(TavroWord self, TavroWord keyWord) {
  using KC = Crossing<typename M::KeyType>;
  M* map = map_natives::Self<M>(self);
  return array_natives::Boundary([&] {
    decltype(auto) key = KC::Argument(keyWord);
    if constexpr (!M::kValueBlocks) {
      // One look-up: the strings go back and an object value is kept for its
      // release as the entry is found.
      [[maybe_unused]] Struct* value = nullptr;
      const bool removed = map->table.Remove(key, [&](const auto& stored) {
        if constexpr (map_natives::kTextKeys<M> || map_natives::kTextValues<M>) {
          map_natives::GiveBackText(map, map_natives::EntryText<M>(key, &stored));
        }
        if constexpr (map_natives::kObjectValues<M>) value = stored;
      });
      if (!removed) return TavroWord{0};
      ++map->changes;
      if constexpr (map_natives::kObjectValues<M>) Crossing<Struct*>::Release(value);
      // The caller's key is the stored one: its reference is ours to drop.
      KC::Release(key);
      return TavroWord{0};
    } else {
      auto* found = map->table.Find(key);
      if (found == nullptr) return TavroWord{0};
      ++map->changes;
      if constexpr (map_natives::kTextKeys<M>) map_natives::GiveBackText(map, map_natives::EntryText<M>(key, found));
      map_natives::ValueCopies copies(map->table, 1);
      copies.Add(map->table, found);
      map->table.Remove(key);
      copies.DestroyAll();
      KC::Release(key);
      return TavroWord{0};
    }
  });
}

// Empties the table (bucket count and pool kept), then releases what the
// entries held in walk order: per entry the value, then the key.
template <class M>
TavroWord MapClear(TavroWord self) {
  M* map = map_natives::Self<M>(self);
  return array_natives::Boundary([&] {
    if (map->table.Count() == 0) return TavroWord{0};
    if constexpr (map_natives::kTextKeys<M> || map_natives::kTextValues<M>) {
      map_natives::GiveBackText(map, map->textBytes);
    }
    constexpr bool kObjectKeys = map_natives::kObjectKeys<M>;
    constexpr bool kObjectValues = map_natives::kObjectValues<M>;
    if constexpr (!kObjectKeys && !kObjectValues && !M::kValueBlocks) {
      ++map->changes;
      map->table.Clear();
    } else {
      std::vector<Struct*> keys, values;
      if constexpr (kObjectKeys) keys.reserve(map->table.Count());
      if constexpr (kObjectValues) values.reserve(map->table.Count());
      auto copies = [&] {
        if constexpr (M::kValueBlocks) {
          return map_natives::ValueCopies(map->table, map->table.Count());
        } else {
          return 0;
        }
      }();
      typename M::Walker walker(&map->table);
      while (auto* e = walker.Next()) {
        if constexpr (kObjectKeys) keys.push_back(M::KeyOf(e));
        if constexpr (kObjectValues) values.push_back(M::ValueOf(e));
        if constexpr (M::kValueBlocks) copies.Add(map->table, M::ValueAddress(e));
      }
      ++map->changes;
      map->table.Clear();
      const size_t n = kObjectKeys ? keys.size() : values.size();
      if constexpr (M::kValueBlocks && !kObjectKeys) {
        copies.DestroyAll();
      } else {
        for (size_t i = 0; i < n; ++i) {
          if constexpr (kObjectValues) Crossing<Struct*>::Release(values[i]);
          if constexpr (M::kValueBlocks) copies.DestroyNext();
          if constexpr (kObjectKeys) Crossing<Struct*>::Release(keys[i]);
        }
      }
    }
    return TavroWord{0};
  });
}

// The key's value; a missing key gives null in a map of objects and fails
// the script in every other map.
template <class M>
requires(!map_natives::kWideValue<M>) TavroWord MapIndex(TavroWord self, TavroWord keyWord) {
  using VC = Crossing<typename M::ValueType>;
  M* map = map_natives::Self<M>(self);
  const auto* found = map->table.Find(Crossing<typename M::KeyType>::Argument(keyWord));
  if (found == nullptr) {
    if constexpr (map_natives::kObjectValues<M>) return 0;
    RangeCheckFail();
  }
  return VC::Result(*found);
}

// Strings and value blocks are copy-constructed into the caller's storage.
template <class M>
requires(map_natives::kWideValue<M>) TavroWord MapIndex(TavroWord self, TavroWord place, TavroWord keyWord) {
  M* map = map_natives::Self<M>(self);
  const auto* found = map->table.Find(Crossing<typename M::KeyType>::Argument(keyWord));
  if (found == nullptr) RangeCheckFail();
  return array_natives::Boundary([&] {
    if constexpr (M::kValueBlocks) {
      return map->table.CopyOut(reinterpret_cast<void*>(place), found);
    } else {
      return Crossing<std::string>::Result(*found, place);
    }
  });
}

// The stored value's own storage, valid until the map next changes.
template <class M>
TavroWord MapRefindex(TavroWord self, TavroWord keyWord) {
  M* map = map_natives::Self<M>(self);
  auto* found = map->table.Find(Crossing<typename M::KeyType>::Argument(keyWord));
  if (found == nullptr) RangeCheckFail();
  return reinterpret_cast<TavroWord>(found);
}

template <class M>
TavroWord MapLen(TavroWord self) {
  return map_natives::Self<M>(self)->table.Count();
}

template <class M>
TavroWord MapContainsKey(TavroWord self, TavroWord keyWord) {
  M* map = map_natives::Self<M>(self);
  return map->table.ContainsKey(Crossing<typename M::KeyType>::Argument(keyWord)) ? 1 : 0;
}

template <class M>
TavroWord MapGetEnumerator(TavroWord self) {
  return array_natives::Boundary(
      [&] { return reinterpret_cast<TavroWord>(EnumeratorObject<M>::Create(map_natives::Self<M>(self))); });
}

template <class M>
TavroWord DictEnumeratorMoveNext(TavroWord self) {
  auto* e = reinterpret_cast<EnumeratorObject<M>*>(self);
  e->CheckUnchanged();
  e->current = e->walker->Next();
  return e->current != nullptr ? 1 : 0;
}

template <class M>
requires(!map_natives::kWideKey<M>) TavroWord DictEnumeratorKey(TavroWord self) {
  auto* e = reinterpret_cast<EnumeratorObject<M>*>(self);
  return Crossing<typename M::KeyType>::Result(M::KeyOf(e->Current()));
}

template <class M>
requires(map_natives::kWideKey<M>) TavroWord DictEnumeratorKey(TavroWord self, TavroWord place) {
  auto* e = reinterpret_cast<EnumeratorObject<M>*>(self);
  const auto& key = M::KeyOf(e->Current());
  return array_natives::Boundary([&] { return Crossing<typename M::KeyType>::Result(key, place); });
}

template <class M>
requires(!map_natives::kWideValue<M>) TavroWord DictEnumeratorValue(TavroWord self) {
  auto* e = reinterpret_cast<EnumeratorObject<M>*>(self);
  return Crossing<typename M::ValueType>::Result(M::ValueOf(e->Current()));
}

template <class M>
requires(map_natives::kWideValue<M>) TavroWord DictEnumeratorValue(TavroWord self, TavroWord place) {
  auto* e = reinterpret_cast<EnumeratorObject<M>*>(self);
  auto* current = e->Current();
  return array_natives::Boundary([&] {
    if constexpr (M::kValueBlocks) {
      return e->map->table.CopyOut(reinterpret_cast<void*>(place), M::ValueAddress(current));
    } else {
      return Crossing<std::string>::Result(M::ValueOf(current), place);
    }
  });
}

// The addresses of the natives of one instantiation, for the class builder.
template <class M>
struct MapNativeEntries {
  template <class F>
  static TavroWord Address(F f) {
    return reinterpret_cast<TavroWord>(f);
  }
  static TavroWord New() {
    if constexpr (M::kValueBlocks) {
      return Address(&ClassStackMapNew<M>);
    } else {
      return Address(&ClassMapNew<M>);
    }
  }
  static TavroWord Newindex() { return Address(&MapNewindex<M>); }
  static TavroWord Remove() { return Address(&MapRemove<M>); }
  static TavroWord Clear() { return Address(&MapClear<M>); }
  static TavroWord Index() {
    if constexpr (map_natives::kWideValue<M>) {
      TavroWord (*f)(TavroWord, TavroWord, TavroWord) = &MapIndex<M>;
      return Address(f);
    } else {
      TavroWord (*f)(TavroWord, TavroWord) = &MapIndex<M>;
      return Address(f);
    }
  }
  static TavroWord Refindex() { return Address(&MapRefindex<M>); }
  static TavroWord Len() { return Address(&MapLen<M>); }
  static TavroWord ContainsKey() { return Address(&MapContainsKey<M>); }
  static TavroWord GetEnumerator() { return Address(&MapGetEnumerator<M>); }
  static TavroWord MoveNext() { return Address(&DictEnumeratorMoveNext<M>); }
  static TavroWord Key() {
    if constexpr (map_natives::kWideKey<M>) {
      TavroWord (*f)(TavroWord, TavroWord) = &DictEnumeratorKey<M>;
      return Address(f);
    } else {
      TavroWord (*f)(TavroWord) = &DictEnumeratorKey<M>;
      return Address(f);
    }
  }
  static TavroWord Value() {
    if constexpr (map_natives::kWideValue<M>) {
      TavroWord (*f)(TavroWord, TavroWord) = &DictEnumeratorValue<M>;
      return Address(f);
    } else {
      TavroWord (*f)(TavroWord) = &DictEnumeratorValue<M>;
      return Address(f);
    }
  }
};
