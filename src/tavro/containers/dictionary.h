#pragma once
// Dictionary and StackDictionary: the script run time's chained hash tables,
// behind the map objects and the entity world.
//
// The first element of each bucket lives inline in the bucket array, so well
// spread keys never allocate a node; overflow nodes come from the table's own
// NodePool. A table grows only when a new key meets an occupied bucket while
// the count has reached the bucket count, to NextCapacity(2 x buckets). The
// bucket of a key and the walk order (buckets from 0, in each the head, then
// its chain) are what scripts see as the order of a map, so they are fixed.
//
// StackDictionary holds values as untyped blocks of a size fixed at creation
// and touches them only through the routines it was given; without a copy or
// assign routine a value is plain bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <type_traits>

#include "foundation/values/hash_map.h"
#include "tavro/compiler/tavro_word.h"
#include "tavro/containers/node_pool.h"
#include "tavro/containers/table_memory.h"

struct Struct;

// The link word of an empty bucket head.
constexpr uintptr_t kEmptyBucketLink = ~uintptr_t{0};

// h % n for 32-bit h and n > 0 by two multiplications with a factor made once
// per bucket count (Lemire's remainder): every lookup takes one, and the
// division it replaces is most of a lookup of an int key.
inline uint64_t BucketFactor(uint32_t n) { return ~uint64_t{0} / n + 1; }
inline uint32_t BucketRemainder(uint32_t h, uint64_t factor, uint32_t n) {
  return static_cast<uint32_t>((static_cast<unsigned __int128>(factor * h) * n) >> 64);
}

// Jenkins' one-at-a-time hash over the bytes before the first NUL, bytes taken
// as signed: HashString's result, which is every map's string hash. The size
// is known, so whole words with no NUL in them go without a test per byte.
inline uint32_t OneAtATimeHash(const std::string& key) {
  uint32_t h = 0;
  auto mix = [&h](char c) {
    h += static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
    h += h << 10;
    h ^= h >> 6;
  };
  const char* p = key.data();
  const char* const end = p + key.size();
  for (; end - p >= 8; p += 8) {
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
    if (((word - 0x0101010101010101u) & ~word & 0x8080808080808080u) != 0) break;
    for (int i = 0; i < 8; ++i) mix(p[i]);
  }
  for (; p != end && *p != 0; ++p) mix(*p);
  h += h << 3;
  h ^= h >> 11;
  h += h << 15;
  return h;
}

template <class Key>
struct DefaultEqualityComparer;

template <>
struct DefaultEqualityComparer<int32_t> {
  static uint32_t Hash(int32_t key) { return static_cast<uint32_t>(key); }
  static bool Equal(int32_t a, int32_t b) { return a == b; }
};

// The high word does not enter the hash, only the equality.
template <>
struct DefaultEqualityComparer<long long> {
  static uint32_t Hash(long long key) { return static_cast<uint32_t>(static_cast<unsigned long long>(key)); }
  static bool Equal(long long a, long long b) { return a == b; }
};

// Object identity; the hash is the low 32 bits of the address.
template <>
struct DefaultEqualityComparer<Struct*> {
  static uint32_t Hash(const Struct* key) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(key)); }
  static bool Equal(const Struct* a, const Struct* b) { return a == b; }
};

// Bytes after an embedded NUL enter the equality but not the hash.
template <>
struct DefaultEqualityComparer<std::string> {
  static uint32_t Hash(const std::string& key) { return OneAtATimeHash(key); }
  // Keys of 4 to 16 bytes, the common ones, compare as two overlapping
  // words each instead of through a call to memcmp.
  static bool Equal(const std::string& a, const std::string& b) {
    const size_t n = a.size();
    if (n != b.size()) return false;
    const char* p = a.data();
    const char* q = b.data();
    if (n >= 8 && n <= 16) return SameWords<uint64_t>(p, q, n);
    if (n >= 4 && n < 8) return SameWords<uint32_t>(p, q, n);
    return std::memcmp(p, q, n) == 0;
  }

 private:
  // The first and the last Word of n bytes, sizeof(Word) <= n <= 2 x that.
  template <class Word>
  static bool SameWords(const char* p, const char* q, size_t n) {
    Word p0, p1, q0, q1;
    std::memcpy(&p0, p, sizeof(Word));
    std::memcpy(&q0, q, sizeof(Word));
    std::memcpy(&p1, p + n - sizeof(Word), sizeof(Word));
    std::memcpy(&q1, q + n - sizeof(Word), sizeof(Word));
    return ((p0 ^ q0) | (p1 ^ q1)) == 0;
  }
};

// A walk over a collection: Next gives each element once, then null for good.
template <class T>
class IEnumerator {
 public:
  virtual ~IEnumerator() = default;
  virtual T* Next() = 0;
};

template <class T>
class ICountAwareEnumerator : public IEnumerator<T> {
 public:
  // The walked collection's current number of elements.
  virtual int32_t Count() = 0;
};

template <class Key, class Value>
struct Pair {
  Key key;
  Value value;
};

template <class Key, class Value, class Comparer = DefaultEqualityComparer<Key>,
          class Allocator = DefaultMemoryAllocator>
class Dictionary {
 public:
  using PairType = Pair<Key, Value>;

  // An element with its key's hash. The hash takes the tail padding of a
  // pair that has some (a string key with an int value), so such a node is
  // a word smaller and a look-up touches fewer cache lines.
  struct Entry : PairType {
    uint32_t hash;
  };

  struct _Node {
    // A head: all ones when empty, else the first chain node or 0. A chain
    // node: the next chain node or 0.
    uintptr_t link;
    alignas(8) alignas(Entry) unsigned char storage[sizeof(Entry)];

    Entry* entry() { return std::launder(reinterpret_cast<Entry*>(storage)); }
    const Entry* entry() const { return std::launder(reinterpret_cast<const Entry*>(storage)); }
    PairType* pair() { return entry(); }
    const PairType* pair() const { return entry(); }
    // Only of a node that holds an element.
    uint32_t hash() const { return entry()->hash; }
    _Node* next() const { return reinterpret_cast<_Node*>(link); }
    bool empty() const { return link == kEmptyBucketLink; }
    void DestroyElement() { std::destroy_at(entry()); }
  };
  using Pool = NodePool<_Node, Allocator>;
  static_assert(alignof(_Node) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__, "nodes come from the plain allocation");

  // A position of the walk: a bucket index and the node last returned.
  struct WalkPosition {
    uint32_t bucket = 0;
    _Node* node = nullptr;
  };

  // Walks the table in its order, reading it afresh at every step; the table
  // is neither owned nor counted.
  class DictionaryEnumerator : public ICountAwareEnumerator<PairType> {
   public:
    explicit DictionaryEnumerator(const Dictionary* walked) : table(walked) {}
    PairType* Next() override {
      _Node* n = table->Step(position);
      return n != nullptr ? n->pair() : nullptr;
    }
    int32_t Count() override { return static_cast<int32_t>(table->Count()); }

    const Dictionary* table;
    WalkPosition position;
  };

  Dictionary() : buckets_(NewBucketArray(kInitialBuckets)) {}
  ~Dictionary() {
    DestroyElements(buckets_, bucket_count_, count_);
    Allocator::Free(buckets_);
    delete pool_;
  }
  Dictionary(const Dictionary&) = delete;
  Dictionary& operator=(const Dictionary&) = delete;

  uint32_t Count() const { return count_; }
  uint32_t BucketCount() const { return bucket_count_; }
  // The pool, or null before the first chain node.
  const Pool* GetPoolIfAny() const { return pool_; }
  const _Node& Head(uint32_t bucket) const { return buckets_[bucket]; }

  // Where a key stands: its node (null when absent) and its hash, so that
  // an insertion right after neither hashes nor walks again.
  struct Place {
    _Node* node;
    uint32_t hash;
    Value* value() const { return node != nullptr ? &node->pair()->value : nullptr; }
  };
  Place Locate(const Key& key) const {
    const uint32_t h = Comparer::Hash(key);
    return {FindNode(key, h), h};
  }
  // Inserts a key that Locate found absent, the table unchanged since.
  Value* Add(const Place& place, const Key& key, const Value& value) {
    return &Insert(HeadOf(place.hash), place.hash, key, value)->pair()->value;
  }

  Value* Find(const Key& key) { return Locate(key).value(); }
  const Value* Find(const Key& key) const { return const_cast<Dictionary*>(this)->Find(key); }
  bool ContainsKey(const Key& key) const { return FindNode(key, Comparer::Hash(key)) != nullptr; }

  // Inserts a copy of value, or assigns it to the key's element.
  void Set(const Key& key, const Value& value) { SetNew(key, value); }
  // Set with one look-up; true when the key was new.
  bool SetNew(const Key& key, const Value& value) {
    const uint32_t h = Comparer::Hash(key);
    _Node* head = &buckets_[BucketRemainder(h, bucket_factor_, bucket_count_)];
    if (!head->empty()) {
      for (_Node* n = head; n != nullptr; n = n->next()) {
        if (n->hash() == h && Comparer::Equal(n->pair()->key, key)) {
          if (&n->pair()->value != &value) n->pair()->value = value;
          return false;
        }
      }
    }
    Insert(head, h, key, value);
    return true;
  }

  // The key's value, inserted value-initialised (0, null) when absent.
  Value* GetOrAdd(const Key& key) {
    const uint32_t h = Comparer::Hash(key);
    _Node* head = &buckets_[BucketRemainder(h, bucket_factor_, bucket_count_)];
    if (!head->empty()) {
      for (_Node* n = head; n != nullptr; n = n->next()) {
        if (n->hash() == h && Comparer::Equal(n->pair()->key, key)) return &n->pair()->value;
      }
    }
    return &Insert(head, h, key, Value{})->pair()->value;
  }

  // True when the key was there. `taking` (which must not throw nor touch
  // the table) sees the element's value just before it goes.
  template <class Taking>
  bool Remove(const Key& key, Taking taking) {
    const uint32_t h = Comparer::Hash(key);
    _Node* head = HeadOf(h);
    if (head->empty()) return false;
    _Node* prev = nullptr;
    for (_Node* n = head; n != nullptr; prev = n, n = n->next()) {
      if (n->hash() != h || !Comparer::Equal(n->pair()->key, key)) continue;
      taking(n->pair()->value);
      if (n == head) {
        _Node* successor = head->next();
        head->DestroyElement();
        if (successor == nullptr) {
          head->link = kEmptyBucketLink;
        } else {
          // The successor's element moves in: a move cannot throw, where the
          // copy of a string could, with the head already destroyed.
          ::new (static_cast<void*>(head->storage)) Entry(std::move(*successor->entry()));
          head->link = successor->link;
          pool_->Free(successor);
        }
      } else {
        prev->link = n->link;
        pool_->Free(n);
      }
      --count_;
      return true;
    }
    return false;
  }
  bool Remove(const Key& key) {
    return Remove(key, [](Value&) {});
  }

  // Removes every element; the bucket array and the pool's blocks stay, and
  // the freed chain nodes are handed out again first.
  void Clear() {
    if (count_ == 0) return;
    uint32_t left = count_;
    for (uint32_t b = 0; left != 0 && b < bucket_count_; ++b) {
      _Node* head = &buckets_[b];
      if (head->empty()) continue;
      _Node* n = head->next();
      head->DestroyElement();
      head->link = kEmptyBucketLink;
      --left;
      while (n != nullptr && left != 0) {
        _Node* next = n->next();
        pool_->Free(n);
        --left;
        n = next;
      }
    }
    count_ = 0;
  }

  // One step of the walk: the next element, or null (for good) at the end.
  _Node* Step(WalkPosition& pos) const {
    if (pos.node != nullptr) {
      if (pos.node->link != 0) return pos.node = pos.node->next();
      ++pos.bucket;
    }
    while (pos.bucket < bucket_count_ && buckets_[pos.bucket].empty()) ++pos.bucket;
    pos.node = pos.bucket < bucket_count_ ? &buckets_[pos.bucket] : nullptr;
    return pos.node;
  }

 private:
  static constexpr uint32_t kInitialBuckets = 31;

  static _Node* NewBucketArray(uint32_t n) {
    auto* heads = static_cast<_Node*>(AllocateNodeArray<Allocator>(n, sizeof(_Node)));
    // An empty head's storage is never read, so only its link is set.
    for (uint32_t i = 0; i < n; ++i) (::new (static_cast<void*>(heads + i)) _Node)->link = kEmptyBucketLink;
    return heads;
  }

  _Node* HeadOf(uint32_t h) const { return &buckets_[BucketRemainder(h, bucket_factor_, bucket_count_)]; }

  _Node* FindNode(const Key& key, uint32_t h) const {
    _Node* n = HeadOf(h);
    if (n->empty()) return nullptr;
    do {
      if (n->hash() == h && Comparer::Equal(n->pair()->key, key)) return n;
      n = n->next();
    } while (n != nullptr);
    return nullptr;
  }

  // The key is absent and head is its bucket's head.
  template <class V>
  _Node* Insert(_Node* head, uint32_t h, const Key& key, const V& value) {
    if (!head->empty()) {
      if (count_ >= bucket_count_) {
        Rehash(GrownCapacity(bucket_count_));
        head = &buckets_[BucketRemainder(h, bucket_factor_, bucket_count_)];
      }
    }
    if (head->empty()) {
      ::new (static_cast<void*>(head->storage)) Entry{{key, value}, h};
      head->link = 0;
      ++count_;
      return head;
    }
    if (pool_ == nullptr) pool_ = new Pool();
    _Node* node = pool_->Allocate();
    try {
      ::new (static_cast<void*>(node->storage)) Entry{{key, value}, h};
    } catch (...) {
      pool_->PutBack(node);
      throw;
    }
    node->link = head->link;
    head->link = reinterpret_cast<uintptr_t>(node);
    ++count_;
    return node;
  }

  // Ends the first count elements of heads in walk order.
  static void DestroyElements(_Node* heads, uint32_t bucket_count, uint32_t count) {
    for (uint32_t b = 0; count != 0 && b < bucket_count; ++b) {
      if (heads[b].empty()) continue;
      for (_Node* n = &heads[b]; n != nullptr && count != 0; n = n->next(), --count) n->DestroyElement();
    }
  }

  // Copies every element into n new buckets (the stored hashes are kept); on
  // a throw the copies go and the table stays as it was.
  void Rehash(uint32_t n) {
    const uint64_t factor = BucketFactor(n);
    _Node* heads = NewBucketArray(n);
    Pool* pool = nullptr;
    uint32_t moved = 0;
    try {
      for (uint32_t b = 0; moved != count_ && b < bucket_count_; ++b) {
        if (buckets_[b].empty()) continue;
        for (_Node* src = &buckets_[b]; src != nullptr && moved != count_; src = src->next()) {
          _Node* target = &heads[BucketRemainder(src->hash(), factor, n)];
          if (target->empty()) {
            ::new (static_cast<void*>(target->storage)) Entry(*src->entry());
            target->link = 0;
          } else {
            if (pool == nullptr) pool = new Pool();
            _Node* node = pool->Allocate();
            try {
              ::new (static_cast<void*>(node->storage)) Entry(*src->entry());
            } catch (...) {
              pool->PutBack(node);
              throw;
            }
            node->link = target->link;
            target->link = reinterpret_cast<uintptr_t>(node);
          }
          ++moved;
        }
      }
    } catch (...) {
      DestroyElements(heads, n, moved);
      Allocator::Free(heads);
      delete pool;
      throw;
    }
    DestroyElements(buckets_, bucket_count_, count_);
    Allocator::Free(buckets_);
    delete pool_;
    buckets_ = heads;
    bucket_count_ = n;
    bucket_factor_ = factor;
    pool_ = pool;
  }

  _Node* buckets_;
  uint32_t count_ = 0;
  uint32_t bucket_count_ = kInitialBuckets;
  uint64_t bucket_factor_ = BucketFactor(kInitialBuckets);
  Pool* pool_ = nullptr;
};

// The value routines in the word form, the same types as a value class's
// routines, so a map passes its class's routines on as they are: copy or
// assign (destination, source), destroy (value); their results are unused.
using ValueBlockRoutine = TavroWord (*)(TavroWord destination, TavroWord source);
using ValueBlockDestroy = TavroWord (*)(TavroWord value);

template <class Key, class Comparer = DefaultEqualityComparer<Key>, class Allocator = DefaultMemoryAllocator>
class StackDictionary {
 public:
  // The node header; the value area follows at ValueOffset(), 8-aligned and
  // at least 8 bytes, so zeroing its first 32-bit word never leaves it.
  struct _Node {
    uintptr_t link;
    uint32_t key_hash;
    alignas(8) alignas(Key) unsigned char key_storage[sizeof(Key)];

    uint32_t hash() const { return key_hash; }

    Key* key() { return std::launder(reinterpret_cast<Key*>(key_storage)); }
    const Key* key() const { return std::launder(reinterpret_cast<const Key*>(key_storage)); }
    unsigned char* value() { return reinterpret_cast<unsigned char*>(this) + ValueOffset(); }
    const unsigned char* value() const { return reinterpret_cast<const unsigned char*>(this) + ValueOffset(); }
    _Node* next() const { return reinterpret_cast<_Node*>(link); }
    bool empty() const { return link == kEmptyBucketLink; }
    // A node owns only its key; the table ends the value through its routine.
    void DestroyElement() { std::destroy_at(key()); }
  };
  using Pool = NodePool<_Node, Allocator>;
  static_assert(alignof(_Node) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__, "nodes come from the plain allocation");

  struct WalkPosition {
    uint32_t bucket = 0;
    _Node* node = nullptr;
  };

  static constexpr size_t ValueOffset() { return (sizeof(_Node) + 7) & ~size_t{7}; }

  // Walks the table in its order; gives the nodes themselves.
  class DictionaryEnumerator : public ICountAwareEnumerator<_Node> {
   public:
    explicit DictionaryEnumerator(const StackDictionary* walked) : table(walked) {}
    _Node* Next() override { return table->Step(position); }
    int32_t Count() override { return static_cast<int32_t>(table->Count()); }

    const StackDictionary* table;
    WalkPosition position;
  };

  // A negative value size cannot be had: std::bad_alloc. destroy may be null.
  StackDictionary(int32_t value_size, ValueBlockDestroy destroy, ValueBlockRoutine assign, ValueBlockRoutine copy)
      : value_size_(value_size),
        destroy_(destroy),
        assign_(assign),
        copy_(copy),
        node_size_(NodeSizeFor(value_size)),
        buckets_(NewBucketArray(kInitialBuckets, node_size_)) {}
  ~StackDictionary() {
    DestroyElements(buckets_, bucket_count_, count_);
    Allocator::Free(buckets_);
    delete pool_;
  }
  StackDictionary(const StackDictionary&) = delete;
  StackDictionary& operator=(const StackDictionary&) = delete;

  int32_t ValueSize() const { return value_size_; }
  size_t NodeSize() const { return node_size_; }
  ValueBlockDestroy DestroyRoutine() const { return destroy_; }
  ValueBlockRoutine AssignRoutine() const { return assign_; }
  ValueBlockRoutine CopyRoutine() const { return copy_; }

  // Copy-constructs the value at `source` into `place` (zeroed first word
  // expected): what the copy routine returns, or `place` for plain bytes.
  TavroWord CopyOut(void* place, const void* source) const {
    if (copy_ == nullptr) {
      std::memcpy(place, source, static_cast<size_t>(value_size_));
      return Word(place);
    }
    return copy_(Word(place), Word(source));
  }
  uint32_t Count() const { return count_; }
  uint32_t BucketCount() const { return bucket_count_; }
  const Pool* GetPoolIfAny() const { return pool_; }
  const _Node& Head(uint32_t bucket) const { return *HeadAt(buckets_, bucket); }

  // The key's value area, or null.
  void* Find(const Key& key) {
    _Node* node = FindNode(key, Comparer::Hash(key));
    return node != nullptr ? node->value() : nullptr;
  }
  const void* Find(const Key& key) const { return const_cast<StackDictionary*>(this)->Find(key); }
  bool ContainsKey(const Key& key) const { return FindNode(key, Comparer::Hash(key)) != nullptr; }

  // A new key gets a copy of the value (copy routine); a present key has it
  // assigned (assign routine).
  void Set(const Key& key, const void* value) {
    const uint32_t h = Comparer::Hash(key);
    _Node* head = HeadAt(buckets_, BucketRemainder(h, bucket_factor_, bucket_count_));
    if (!head->empty()) {
      for (_Node* n = head; n != nullptr; n = n->next()) {
        if (n->key_hash == h && Comparer::Equal(*n->key(), key)) {
          AssignValue(n->value(), value);
          return;
        }
      }
      if (count_ >= bucket_count_) {
        Rehash(GrownCapacity(bucket_count_));
        head = HeadAt(buckets_, BucketRemainder(h, bucket_factor_, bucket_count_));
      }
    }
    if (head->empty()) {
      ConstructElement(head, key, value);
      head->key_hash = h;
      head->link = 0;
      ++count_;
      return;
    }
    if (pool_ == nullptr) pool_ = new Pool(node_size_);
    _Node* node = pool_->Allocate();
    try {
      ConstructElement(node, key, value);
    } catch (...) {
      pool_->PutBack(node);
      throw;
    }
    node->key_hash = h;
    node->link = head->link;
    head->link = reinterpret_cast<uintptr_t>(node);
    ++count_;
  }

  void Remove(const Key& key) {
    const uint32_t h = Comparer::Hash(key);
    _Node* head = HeadAt(buckets_, BucketRemainder(h, bucket_factor_, bucket_count_));
    if (head->empty()) return;
    _Node* prev = nullptr;
    for (_Node* n = head; n != nullptr; prev = n, n = n->next()) {
      if (n->key_hash != h || !Comparer::Equal(*n->key(), key)) continue;
      if (n == head) {
        _Node* successor = head->next();
        if (destroy_ != nullptr) destroy_(Word(head->value()));
        if (successor == nullptr) {
          head->DestroyElement();
          head->link = kEmptyBucketLink;
        } else {
          *head->key() = std::move(*successor->key());
          head->key_hash = successor->key_hash;
          head->link = successor->link;
          ZeroFirstWord(head->value());
          CopyOut(head->value(), successor->value());
          if (destroy_ != nullptr) destroy_(Word(successor->value()));
          pool_->Free(successor);
        }
      } else {
        prev->link = n->link;
        if (destroy_ != nullptr) destroy_(Word(n->value()));
        pool_->Free(n);
      }
      --count_;
      return;
    }
  }

  void Clear() {
    if (count_ == 0) return;
    uint32_t left = count_;
    for (uint32_t b = 0; left != 0 && b < bucket_count_; ++b) {
      _Node* head = HeadAt(buckets_, b);
      if (head->empty()) continue;
      _Node* n = head->next();
      DestroyValue(head);
      head->DestroyElement();
      head->link = kEmptyBucketLink;
      --left;
      while (n != nullptr && left != 0) {
        _Node* next = n->next();
        DestroyValue(n);
        pool_->Free(n);
        --left;
        n = next;
      }
    }
    count_ = 0;
  }

  _Node* Step(WalkPosition& pos) const {
    if (pos.node != nullptr) {
      if (pos.node->link != 0) return pos.node = pos.node->next();
      ++pos.bucket;
    }
    while (pos.bucket < bucket_count_ && HeadAt(buckets_, pos.bucket)->empty()) ++pos.bucket;
    pos.node = pos.bucket < bucket_count_ ? HeadAt(buckets_, pos.bucket) : nullptr;
    return pos.node;
  }

 private:
  static constexpr uint32_t kInitialBuckets = 31;

  static size_t NodeSizeFor(int32_t value_size) {
    if (value_size < 0) throw std::bad_alloc();
    size_t area = (static_cast<size_t>(value_size) + 7) & ~size_t{7};
    return ValueOffset() + (area < 8 ? 8 : area);
  }

  _Node* HeadAt(unsigned char* heads, uint32_t i) const {
    return reinterpret_cast<_Node*>(heads + static_cast<size_t>(i) * node_size_);
  }

  static unsigned char* NewBucketArray(uint32_t n, size_t node_size) {
    auto* heads = static_cast<unsigned char*>(AllocateNodeArray<Allocator>(n, node_size));
    for (uint32_t i = 0; i < n; ++i) {
      ::new (static_cast<void*>(heads + static_cast<size_t>(i) * node_size)) _Node{kEmptyBucketLink, 0, {}};
    }
    return heads;
  }

  static void ZeroFirstWord(unsigned char* value) { std::memset(value, 0, sizeof(uint32_t)); }

  static TavroWord Word(const void* p) { return reinterpret_cast<TavroWord>(p); }

  void AssignValue(void* place, const void* source) {
    if (assign_ == nullptr) {
      if (place != source) std::memcpy(place, source, static_cast<size_t>(value_size_));
    } else {
      assign_(Word(place), Word(source));
    }
  }

  void DestroyValue(_Node* node) {
    if (destroy_ != nullptr) destroy_(Word(node->value()));
  }

  // Key, then value; a throwing value copy takes the key back.
  void ConstructElement(_Node* node, const Key& key, const void* value) {
    ::new (static_cast<void*>(node->key_storage)) Key(key);
    ZeroFirstWord(node->value());
    try {
      CopyOut(node->value(), value);
    } catch (...) {
      node->DestroyElement();
      throw;
    }
  }

  _Node* FindNode(const Key& key, uint32_t h) const {
    _Node* n = HeadAt(buckets_, BucketRemainder(h, bucket_factor_, bucket_count_));
    if (n->empty()) return nullptr;
    do {
      if (n->key_hash == h && Comparer::Equal(*n->key(), key)) return n;
      n = n->next();
    } while (n != nullptr);
    return nullptr;
  }

  void DestroyElements(unsigned char* heads, uint32_t bucket_count, uint32_t count) {
    for (uint32_t b = 0; count != 0 && b < bucket_count; ++b) {
      _Node* head = HeadAt(heads, b);
      if (head->empty()) continue;
      for (_Node* n = head; n != nullptr && count != 0; n = n->next(), --count) {
        DestroyValue(n);
        n->DestroyElement();
      }
    }
  }

  void Rehash(uint32_t n) {
    const uint64_t factor = BucketFactor(n);
    unsigned char* heads = NewBucketArray(n, node_size_);
    Pool* pool = nullptr;
    uint32_t moved = 0;
    try {
      for (uint32_t b = 0; moved != count_ && b < bucket_count_; ++b) {
        _Node* head = HeadAt(buckets_, b);
        if (head->empty()) continue;
        for (_Node* src = head; src != nullptr && moved != count_; src = src->next()) {
          _Node* target = HeadAt(heads, BucketRemainder(src->key_hash, factor, n));
          if (target->empty()) {
            ConstructElement(target, *src->key(), src->value());
            target->key_hash = src->key_hash;
            target->link = 0;
          } else {
            if (pool == nullptr) pool = new Pool(node_size_);
            _Node* node = pool->Allocate();
            try {
              ConstructElement(node, *src->key(), src->value());
            } catch (...) {
              pool->PutBack(node);
              throw;
            }
            node->key_hash = src->key_hash;
            node->link = target->link;
            target->link = reinterpret_cast<uintptr_t>(node);
          }
          ++moved;
        }
      }
    } catch (...) {
      DestroyElements(heads, n, moved);
      Allocator::Free(heads);
      delete pool;
      throw;
    }
    DestroyElements(buckets_, bucket_count_, count_);
    Allocator::Free(buckets_);
    delete pool_;
    buckets_ = heads;
    bucket_count_ = n;
    bucket_factor_ = factor;
    pool_ = pool;
  }

  int32_t value_size_;
  ValueBlockDestroy destroy_;
  ValueBlockRoutine assign_;
  ValueBlockRoutine copy_;
  size_t node_size_;
  unsigned char* buckets_;
  uint32_t count_ = 0;
  uint32_t bucket_count_ = kInitialBuckets;
  uint64_t bucket_factor_ = BucketFactor(kInitialBuckets);
  Pool* pool_ = nullptr;
};
