#pragma once
// The RapidJSON types every JSON reader and writer of the program uses.
//
// RapidJSON's own work stack starts as three null pointers and tests for room
// with `top + bytes > end`, so the first push of every parse and every write
// adds an offset to a null pointer, which is undefined behaviour. The parser,
// the document and the writers below take their work stacks from the stack
// allocator of ours, whose stack (a specialization of RapidJSON's) tests for
// room by the distance between two pointers instead. Values stay plain
// `rapidjson::Value`s.
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstddef>

// The heap, as RapidJSON's CrtAllocator; a type of its own so that the work
// stacks of the types below are the specialization further down.
class TJsonStackAllocator : public rapidjson::CrtAllocator {};

namespace rapidjson::internal {

template <>
class Stack<TJsonStackAllocator> {
 public:
  // Nothing is allocated before the first push.
  Stack(TJsonStackAllocator* allocator, size_t initialCapacity);
  Stack(Stack&& other) noexcept;
  Stack& operator=(Stack&& other) noexcept;
  Stack(const Stack&) = delete;
  Stack& operator=(const Stack&) = delete;
  ~Stack();

  void Swap(Stack& other) noexcept;
  void Clear() { top_ = begin_; }
  // An empty stack gives its memory back; any other shrinks to its size.
  void ShrinkToFit();

  template <typename T>
  void Reserve(size_t count = 1) {
    // A pointer difference, defined for two null pointers too.
    if (static_cast<size_t>(end_ - top_) < sizeof(T) * count) Grow(sizeof(T) * count);
  }
  template <typename T>
  T* Push(size_t count = 1) {
    Reserve<T>(count);
    return PushUnsafe<T>(count);
  }
  template <typename T>
  T* PushUnsafe(size_t count = 1) {
    RAPIDJSON_ASSERT(static_cast<size_t>(end_ - top_) >= sizeof(T) * count);
    T* at = reinterpret_cast<T*>(top_);
    top_ += sizeof(T) * count;
    return at;
  }
  template <typename T>
  T* Pop(size_t count) {
    RAPIDJSON_ASSERT(GetSize() >= sizeof(T) * count);
    top_ -= sizeof(T) * count;
    return reinterpret_cast<T*>(top_);
  }
  template <typename T>
  T* Top() {
    RAPIDJSON_ASSERT(GetSize() >= sizeof(T));
    return reinterpret_cast<T*>(top_ - sizeof(T));
  }
  template <typename T>
  const T* Top() const {
    RAPIDJSON_ASSERT(GetSize() >= sizeof(T));
    return reinterpret_cast<const T*>(top_ - sizeof(T));
  }
  template <typename T>
  T* End() {
    return reinterpret_cast<T*>(top_);
  }
  template <typename T>
  const T* End() const {
    return reinterpret_cast<const T*>(top_);
  }
  template <typename T>
  T* Bottom() {
    return reinterpret_cast<T*>(begin_);
  }
  template <typename T>
  const T* Bottom() const {
    return reinterpret_cast<const T*>(begin_);
  }

  bool HasAllocator() const { return allocator_ != nullptr; }
  // The allocator is stateless: without one of the caller's, any will do.
  TJsonStackAllocator& GetAllocator();
  bool Empty() const { return top_ == begin_; }
  size_t GetSize() const { return static_cast<size_t>(top_ - begin_); }
  size_t GetCapacity() const { return static_cast<size_t>(end_ - begin_); }

 private:
  // Room for `bytes` more: the first block has the initial capacity, later
  // ones grow by half, and never less than asked.
  void Grow(size_t bytes);
  void Resize(size_t capacity);

  TJsonStackAllocator* allocator_;
  char* begin_ = nullptr;
  char* top_ = nullptr;
  char* end_ = nullptr;
  size_t initialCapacity_;
};

}  // namespace rapidjson::internal

using TJsonDocument =
    rapidjson::GenericDocument<rapidjson::UTF8<>, rapidjson::MemoryPoolAllocator<rapidjson::CrtAllocator>,
                               TJsonStackAllocator>;
using TJsonStringBuffer = rapidjson::GenericStringBuffer<rapidjson::UTF8<>, TJsonStackAllocator>;
using TJsonWriter = rapidjson::Writer<TJsonStringBuffer, rapidjson::UTF8<>, rapidjson::UTF8<>, TJsonStackAllocator>;
