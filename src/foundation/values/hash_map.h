#pragma once
// THashMap: chained hash map with a bucket count fixed at construction.
// There is no growth and no rehashing; new entries go to the end of their
// bucket's chain, so entries of one bucket keep their insertion order.
// Keys are 32-bit integers, std::string (UTF-8 names) or TString; values are
// anything default-constructible (numbers, pointers, std::string).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <type_traits>

#include "foundation/text/tstring.h"

// One-at-a-time hash of a 0-terminated text. Narrow units count as signed
// bytes (so 0x80..0xFF add 0xFFFFFF80..0xFFFFFFFF); wide units as unsigned.
uint32_t HashString(const char* text);
uint32_t HashString(const std::string& text);
uint32_t HashWideString(const char16_t* text);
uint32_t HashWideString(const TString& text);

// HashString(key) modulo bucketCount; 0 when bucketCount is 0.
uint32_t HashNameKey(const char* key, uint32_t bucketCount);

// Key helpers: the hash and the equality of each kind of key. Integers hash
// to themselves; TString and wide C texts by HashWideString, narrow strings
// and C texts by HashString. TStrings are equal with the same length and
// units; C texts when they agree byte for byte up to and including the
// terminator (a null text equals only another null text).
inline uint32_t HashMapKeyHash(int32_t key) { return static_cast<uint32_t>(key); }
inline uint32_t HashMapKeyHash(const TString& key) { return HashWideString(key); }
inline uint32_t HashMapKeyHash(const std::string& key) { return HashString(key); }
inline uint32_t HashMapKeyHash(const char* key) { return HashString(key); }
inline uint32_t HashMapKeyHash(const char16_t* key) { return HashWideString(key); }
inline bool HashMapKeysEqual(int32_t a, int32_t b) { return a == b; }
inline bool HashMapKeysEqual(const TString& a, const TString& b) { return a == b; }
bool HashMapKeysEqual(const char* a, const char* b);
// Units before the terminator; 0 for a null text.
int32_t TextLength(const char* text);
int32_t TextLength(const char16_t* text);

// Bucket of a key: integers by their unsigned value, names by HashNameKey
// of their text up to the first 0 byte, TStrings by HashWideString.
struct THashMapHasher {
  template <class K>
  requires std::is_integral_v<K> uint32_t operator()(K key, uint32_t bucketCount) const {
    return static_cast<uint32_t>(key) % bucketCount;
  }
  uint32_t operator()(const std::string& key, uint32_t bucketCount) const {
    return HashNameKey(key.c_str(), bucketCount);
  }
  uint32_t operator()(const TString& key, uint32_t bucketCount) const { return HashMapKeyHash(key) % bucketCount; }
};

template <class Key, class Value>
class THashMap {
  static_assert((std::is_integral_v<Key> && sizeof(Key) == 4) || std::is_same_v<Key, std::string> ||
                    std::is_same_v<Key, TString>,
                "keys are 32-bit integers, std::string or TString");

 public:
  struct Node {
    Key key;
    Value value;
    Node* next;
  };

  // {bucket index, node, map}; the end is {bucket count, null, map}.
  class Iterator {
   public:
    Iterator(uint32_t bucket, Node* node, const THashMap* map) : bucket_(bucket), node_(node), map_(map) {}
    const Key& key() const { return node_->key; }
    Value& value() const { return node_->value; }
    uint32_t bucket() const { return bucket_; }
    Node* node() const { return node_; }
    Iterator& operator++() {
      node_ = node_->next;
      if (node_ == nullptr) {
        ++bucket_;
        map_->FirstFrom(bucket_, node_);
      }
      return *this;
    }
    bool operator==(const Iterator& o) const { return node_ == o.node_ && bucket_ == o.bucket_; }
    bool operator!=(const Iterator& o) const { return !(*this == o); }
    Node& operator*() const { return *node_; }

   private:
    uint32_t bucket_;
    Node* node_;
    const THashMap* map_;
  };

  // A bucket count below 1 is taken as 1.
  explicit THashMap(int32_t bucketCount) : bucket_count_(bucketCount > 0 ? bucketCount : 1) {
    buckets_ = static_cast<Node**>(std::calloc(static_cast<size_t>(bucket_count_), sizeof(Node*)));
    if (buckets_ == nullptr) throw std::bad_alloc();
  }
  ~THashMap() {
    RemoveAll();
    std::free(buckets_);
  }
  THashMap(const THashMap&) = delete;
  THashMap& operator=(const THashMap&) = delete;

  int32_t Count() const { return count_; }
  int32_t BucketCount() const { return bucket_count_; }

  // The value of key, appending a node with a zero value when it is absent.
  Value& FindOrInsert(const Key& key) {
    Node** link = &buckets_[BucketOf(key)];
    for (; *link != nullptr; link = &(*link)->next) {
      if ((*link)->key == key) return (*link)->value;
    }
    *link = new Node{key, Value{}, nullptr};
    ++count_;
    return (*link)->value;
  }

  // Stores value under key: replaces an existing value or appends a node.
  void Set(const Key& key, const Value& value) { FindOrInsert(key) = value; }

  // Unlinks and deletes the key's node; the chain keeps its order.
  void Remove(const Key& key) {
    for (Node** link = &buckets_[BucketOf(key)]; *link != nullptr; link = &(*link)->next) {
      if ((*link)->key == key) {
        Node* dead = *link;
        *link = dead->next;
        delete dead;
        --count_;
        return;
      }
    }
  }

  // Name lookup (string keys): the name's bytes and length must match.
  bool Find(const char* name, Value& value) const requires std::is_same_v<Key, std::string> {
    if (name == nullptr) return false;
    size_t len = std::strlen(name);
    for (Node* n = buckets_[HashNameKey(name, static_cast<uint32_t>(bucket_count_))]; n != nullptr; n = n->next) {
      if (n->key.size() == len && std::memcmp(n->key.data(), name, len) == 0) {
        value = n->value;
        return true;
      }
    }
    return false;
  }

  Iterator FindNode(const Key& key) const {
    uint32_t b = BucketOf(key);
    for (Node* n = buckets_[b]; n != nullptr; n = n->next) {
      if (n->key == key) return Iterator(b, n, this);
    }
    return end();
  }

  Iterator begin() const {
    uint32_t b = 0;
    Node* n = nullptr;
    FirstFrom(b, n);
    return Iterator(b, n, this);
  }
  Iterator end() const { return Iterator(static_cast<uint32_t>(bucket_count_), nullptr, this); }

  // Deletes every node; the bucket array stays and the map is usable again.
  void RemoveAll() {
    for (int32_t i = 0; i < bucket_count_; ++i) {
      Node* n = buckets_[i];
      while (n != nullptr) {
        Node* next = n->next;
        delete n;
        n = next;
      }
      buckets_[i] = nullptr;
    }
    count_ = 0;
  }

 private:
  uint32_t BucketOf(const Key& key) const { return THashMapHasher()(key, static_cast<uint32_t>(bucket_count_)); }
  // Moves (bucket, node) to the first node at or after bucket, or to the end.
  void FirstFrom(uint32_t& bucket, Node*& node) const {
    while (bucket < static_cast<uint32_t>(bucket_count_) && buckets_[bucket] == nullptr) ++bucket;
    node = bucket < static_cast<uint32_t>(bucket_count_) ? buckets_[bucket] : nullptr;
  }

  Node** buckets_ = nullptr;
  int32_t count_ = 0;
  int32_t bucket_count_;
};
