// Operation sequences read from the input drive a Dictionary and a
// StackDictionary (int, long long, string and object keys) beside std::unordered_map;
// any difference in contents, count or walk order aborts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

#include "tavro/containers/dictionary.h"

namespace {

// Hands out the input front to back. Past the end Byte yields 0 and moves nothing, so an operation
// cut short by the end of the input still decodes to a full key and value.
struct Reader {
  const uint8_t* data;
  size_t size;
  bool Empty() const { return size == 0; }
  uint8_t Byte() {
    if (size == 0) return 0;
    --size;
    return *data++;
  }
  uint32_t Word() {
    uint32_t w = 0;
    for (int i = 0; i < 4; ++i) w = (w << 8) | Byte();
    return w;
  }
};

void Check(bool ok) {
  if (!ok) std::abort();
}

// Keys from few bits most of the time, so that buckets collide and tables grow.
int32_t IntKey(Reader& in) {
  // The first byte picks the range: below 128 gives one of 128 fixed keys (70 becomes 6 * 31 + 1 =
  // 187), 128 to 199 gives a key from -128 to 127 out of the next byte, and the rest take a full
  // 32-bit word.
  uint8_t form = in.Byte();
  if (form < 128) return static_cast<int32_t>(form % 64) * 31 + (form >> 6);
  if (form < 200) return static_cast<int32_t>(in.Byte()) - 128;
  return static_cast<int32_t>(in.Word());
}
long long LongKey(Reader& in) {
  // The mask makes the low half unsigned, so a key of -1 fills only the low 32 bits and leaves the
  // high half at 0 to 3. Keys can thus differ in the high half alone.
  return (static_cast<long long>(in.Byte() % 4) << 32) | static_cast<long long>(IntKey(in) & 0xFFFFFFFF);
}
std::string StringKey(Reader& in) {
  size_t n = in.Byte() % 6;
  std::string key;
  // About a quarter of the characters are zero bytes, so keys that match up to a zero and differ
  // after it must stay distinct.
  for (size_t i = 0; i < n; ++i)
    key.push_back(static_cast<char>(in.Byte() % 4 == 0 ? 0 : "ab\xE9\x80z"[in.Byte() % 5]));
  return key;
}

// Only the addresses serve as keys; the bytes are never read as a Struct. Slots are 16 bytes
// apart, and the mask in ObjectKey brings negative numbers into range too: -1 picks slot 255.
alignas(16) unsigned char objects[256 * 16];
Struct* ObjectKey(Reader& in) { return reinterpret_cast<Struct*>(objects + 16 * (IntKey(in) & 255)); }

// The value type of the StackDictionary. Its string owns memory, so a missed or doubled destructor
// call can show up as a leak or a double free.
struct Block {
  std::string text;
};
TavroWord DestroyBlock(TavroWord v) {
  reinterpret_cast<Block*>(v)->~Block();
  return 0;
}
// The destination must already hold a live Block, whereas CopyBlock constructs one in raw storage.
TavroWord AssignBlock(TavroWord d, TavroWord s) {
  *reinterpret_cast<Block*>(d) = *reinterpret_cast<const Block*>(s);
  return d;
}
TavroWord CopyBlock(TavroWord d, TavroWord s) {
  ::new (reinterpret_cast<void*>(d)) Block(*reinterpret_cast<const Block*>(s));
  return d;
}

template <class Key>
struct KeyHash {
  size_t operator()(const Key& k) const { return std::hash<Key>()(k); }
};

template <class Table, class Key, class Read>
void Compare(const Table& table, const std::unordered_map<Key, int32_t, KeyHash<Key>>& model, Read read) {
  Check(table.Count() == model.size());
  typename Table::WalkPosition pos;
  size_t seen = 0;
  uint32_t last_bucket = 0;
  while (auto* node = table.Step(pos)) {
    auto it = model.find(read.KeyOf(node));
    Check(it != model.end() && read.ValueOf(node) == it->second);
    // The walk must go through the buckets in rising order, so the bucket number may repeat but
    // never drop.
    uint32_t bucket = node->hash() % table.BucketCount();
    Check(bucket >= last_bucket);
    last_bucket = bucket;
    ++seen;
  }
  Check(seen == model.size());
}

template <class Key>
struct PairRead {
  template <class N>
  const Key& KeyOf(const N* n) const {
    return n->pair()->key;
  }
  template <class N>
  int32_t ValueOf(const N* n) const {
    return n->pair()->value;
  }
};
template <class Key>
struct BlockRead {
  template <class N>
  const Key& KeyOf(const N* n) const {
    return *n->key();
  }
  template <class N>
  int32_t ValueOf(const N* n) const {
    // Skips the leading v, and atoi stops at the space before the dashes: "v17 ---" reads as 17.
    return std::atoi(reinterpret_cast<const Block*>(n->value())->text.c_str() + 1);
  }
};

template <class Key, class MakeKey>
void Run(Reader in, MakeKey make_key) {
  Dictionary<Key, int32_t> dict;
  StackDictionary<Key> stack(sizeof(Block), DestroyBlock, AssignBlock, CopyBlock);
  std::unordered_map<Key, int32_t, KeyHash<Key>> model;
  int ops = 0;
  while (!in.Empty() && ops++ < 4000) {
    const uint8_t op = in.Byte();
    // Key and value are read for every operation, even a clear, so each one takes its bytes in the
    // same order.
    const Key key = make_key(in);
    const int32_t value = static_cast<int32_t>(in.Byte());
    // A long text makes the value block own heap memory.
    const Block block{"v" + std::to_string(value) + (op & 0x80 ? std::string(" ") + std::string(24, '-') : "")};
    switch (op % 8) {
      case 0:
      case 1:
      case 2:
        dict.Set(key, value);
        stack.Set(key, &block);
        model[key] = value;
        break;
      case 3:
        *dict.GetOrAdd(key) = value;
        stack.Set(key, &block);
        model[key] = value;
        break;
      case 4:
      case 5:
      case 6:
        dict.Remove(key);
        stack.Remove(key);
        model.erase(key);
        break;
      default:
        // Of the op bytes with remainder 7, only 7, 71, 135 and 199 clear the tables; the others
        // change nothing and just run the lookups below. Frequent clears would keep the tables
        // small.
        if (op % 64 == 7) {
          dict.Clear();
          stack.Clear();
          model.clear();
        }
        break;
    }
    auto it = model.find(key);
    const int32_t* found = dict.Find(key);
    Check((found != nullptr) == (it != model.end()) && dict.ContainsKey(key) == (found != nullptr));
    if (found != nullptr) Check(*found == it->second);
    Check(stack.ContainsKey(key) == (found != nullptr));
    // A full walk costs time in proportion to the table, so it runs on some operations and when
    // the input is used up, while the single-key checks run every time.
    if (op % 16 == 0 || in.Empty()) {
      Compare(dict, model, PairRead<Key>());
      Compare(stack, model, BlockRead<Key>());
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  Reader in{data + 1, size - 1};
  switch (data[0] % 4) {
    case 0:
      Run<int32_t>(in, IntKey);
      break;
    case 1:
      Run<long long>(in, LongKey);
      break;
    case 2:
      Run<std::string>(in, StringKey);
      break;
    default:
      Run<Struct*>(in, ObjectKey);
      break;
  }
  return 0;
}
