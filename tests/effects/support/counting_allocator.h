#pragma once
// Counts the program's allocations through the replaceable global operator
// new while a TAllocationCount is alive. A program that uses it replaces
// operator new and delete by plain malloc and free (the rest of the time
// nothing is counted); the sanitizers keep watching malloc and free.
#include <cstdint>

class TAllocationCount {
 public:
  TAllocationCount();
  ~TAllocationCount();
  TAllocationCount(const TAllocationCount&) = delete;
  TAllocationCount& operator=(const TAllocationCount&) = delete;
  // Allocations since construction.
  int64_t Count() const;
};
