#pragma once
// NodePool: the chain nodes of one Dictionary or StackDictionary, carved out
// of blocks in address order and recycled through a last-in-first-out free
// list. Blocks are only released with the pool, which its table drops when it
// rehashes or dies; the table destroys its live elements before that.
//
// A node type has a `link` word (the pool chains free nodes through it) and
// DestroyElement(), which ends whatever the node itself owns. A pool's node
// size is fixed at creation: sizeof(Node) or, for a StackDictionary, the node
// header plus its value area.
#include <cstddef>
#include <cstdint>
#include <new>
#include <stdexcept>

#include "tavro/containers/table_memory.h"

template <class Node, class Allocator = DefaultMemoryAllocator>
class NodePool {
 public:
  static constexpr uint32_t kFirstBlockCapacity = 32;
  static constexpr uint32_t kMaxBlockCapacity = 1000000;

  struct Block {
    // Throws std::invalid_argument for a capacity of 0 and std::bad_alloc when
    // the node array cannot be had.
    Block(uint32_t capacity, size_t node_size) : capacity(capacity) {
      if (capacity == 0) throw std::invalid_argument(kTableCapacityAtLeastOne);
      nodes = static_cast<unsigned char*>(AllocateNodeArray<Allocator>(capacity, node_size));
    }
    ~Block() { Allocator::Free(nodes); }
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;

    unsigned char* nodes = nullptr;
    uint32_t capacity;
    Block* next = nullptr;
  };

  explicit NodePool(size_t node_size = sizeof(Node)) : first_(kFirstBlockCapacity, node_size), node_size_(node_size) {
    current_nodes_ = first_.nodes;
    last_ = &first_;
  }
  ~NodePool() {
    for (Block* b = first_.next; b != nullptr;) {
      Block* next = b->next;
      delete b;
      b = next;
    }
  }
  NodePool(const NodePool&) = delete;
  NodePool& operator=(const NodePool&) = delete;

  // A node without a live element: the most recently freed one, else the next
  // fresh node of the last block, else the first node of a new block.
  Node* Allocate() {
    if (free_list_ != nullptr) {
      Node* node = free_list_;
      free_list_ = reinterpret_cast<Node*>(node->link);
      return node;
    }
    if (used_ >= current_capacity_) AddBlock();
    return reinterpret_cast<Node*>(current_nodes_ + static_cast<size_t>(used_++) * node_size_);
  }

  // Ends the node's element and puts the node first on the free list.
  void Free(Node* node) {
    node->DestroyElement();
    PutBack(node);
  }

  // Returns a node whose element was never constructed (its construction
  // threw) to the free list.
  void PutBack(Node* node) {
    node->link = reinterpret_cast<uintptr_t>(free_list_);
    free_list_ = node;
  }

  // What the tests and the table's callers may look at.
  uint32_t Used() const { return used_; }
  uint32_t CurrentCapacity() const { return current_capacity_; }
  const Block& FirstBlock() const { return first_; }
  const Node* FreeList() const { return free_list_; }
  size_t NodeSize() const { return node_size_; }

 private:
  void AddBlock() {
    uint32_t capacity;
    if (used_ >= kMaxBlockCapacity) {
      capacity = kMaxBlockCapacity;
    } else {
      capacity = used_ * 2u;
      if (capacity < used_) throw std::overflow_error(kTableSizeTooBig);
      if (capacity > kMaxBlockCapacity) capacity = kMaxBlockCapacity;
    }
    // Linked only once its array exists, so a failure leaves the pool as it was.
    Block* block = new Block(capacity, node_size_);
    last_->next = block;
    last_ = block;
    current_nodes_ = block->nodes;
    current_capacity_ = capacity;
    used_ = 0;
  }

  unsigned char* current_nodes_ = nullptr;
  Node* free_list_ = nullptr;
  uint32_t used_ = 0;
  uint32_t current_capacity_ = kFirstBlockCapacity;
  Block first_;
  Block* last_ = nullptr;
  size_t node_size_;
};
