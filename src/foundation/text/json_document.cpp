/*
 * Owns the one heap block behind a JSON work stack and changes its size. A push that lacks room
 * goes to Grow, which picks a capacity, and then to Resize, which reallocates and rebuilds the
 * three pointers. The block may move then, so pointers into the stack last only until such a push.
 */
#include "foundation/text/json_document.h"

#include <utility>

namespace rapidjson::internal {

Stack<TJsonStackAllocator>::Stack(TJsonStackAllocator* allocator, size_t initialCapacity)
    : allocator_(allocator), initialCapacity_(initialCapacity) {}

Stack<TJsonStackAllocator>::Stack(Stack&& other) noexcept
    : allocator_(std::exchange(other.allocator_, nullptr)),
      begin_(std::exchange(other.begin_, nullptr)),
      top_(std::exchange(other.top_, nullptr)),
      end_(std::exchange(other.end_, nullptr)),
      initialCapacity_(other.initialCapacity_) {}

Stack<TJsonStackAllocator>& Stack<TJsonStackAllocator>::operator=(Stack&& other) noexcept {
  if (&other != this) {
    // The local takes the old block and frees it at the end of the scope; Swap then hands other
    // the null pointers left here.
    Stack gone(std::move(*this));
    Swap(other);
  }
  return *this;
}

Stack<TJsonStackAllocator>::~Stack() { TJsonStackAllocator::Free(begin_); }

void Stack<TJsonStackAllocator>::Swap(Stack& other) noexcept {
  std::swap(allocator_, other.allocator_);
  std::swap(begin_, other.begin_);
  std::swap(top_, other.top_);
  std::swap(end_, other.end_);
  std::swap(initialCapacity_, other.initialCapacity_);
}

void Stack<TJsonStackAllocator>::ShrinkToFit() {
  if (Empty()) {
    TJsonStackAllocator::Free(begin_);
    begin_ = top_ = end_ = nullptr;
  } else {
    Resize(GetSize());
  }
}

TJsonStackAllocator& Stack<TJsonStackAllocator>::GetAllocator() {
  static TJsonStackAllocator shared;
  return allocator_ != nullptr ? *allocator_ : shared;
}

void Stack<TJsonStackAllocator>::Grow(size_t bytes) {
  const size_t capacity = GetCapacity();
  // With 90 of 100 bytes used and 80 more asked for, growing by half gives 150, so the next line
  // raises it to 170.
  size_t wanted = begin_ == nullptr ? initialCapacity_ : capacity + (capacity + 1) / 2;
  if (wanted < GetSize() + bytes) wanted = GetSize() + bytes;
  Resize(wanted);
}

void Stack<TJsonStackAllocator>::Resize(size_t capacity) {
  // Taken first, because the size is computed from begin_, which the next line replaces.
  const size_t size = GetSize();
  begin_ = static_cast<char*>(GetAllocator().Realloc(begin_, GetCapacity(), capacity));
  // Realloc gives null for a capacity of 0, and then the size is 0 as well.
  top_ = begin_ == nullptr ? nullptr : begin_ + size;
  end_ = begin_ == nullptr ? nullptr : begin_ + capacity;
}

}  // namespace rapidjson::internal
