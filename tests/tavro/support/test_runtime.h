#pragma once
// A run time for compiler tests: fills the run-time hooks by the object
// rules of the Tavro run time (reference word with 16-bit strong and weak
// halves, the destructor as the first vtable entry, the complete object
// found through the record in front of each vtable) and counts the objects
// alive.
#include <cstdint>
#include <vector>

#include "tavro/compiler/tavro_word.h"

class ClassDef;

// The record in front of a vtable: the vtable's offset in the object
// (subtracted when below 100), its interface index and the class.
struct TestTypeRecord {
  int32_t offset = 0;
  int32_t interfaceIndex = 0;
  const ClassDef* cls = nullptr;
};

// A destructor entry: (object, flags); the run time passes flags 0.
using TestDestructor = TavroWord (*)(TavroWord object, TavroWord flags);

class TestVtable {
 public:
  explicit TestVtable(TestDestructor destructor, int32_t offset = 0, const ClassDef* cls = nullptr);
  const TavroWord* table() const { return words_.data() + 1; }
  TestTypeRecord record;

 private:
  std::vector<TavroWord> words_;
};

class TestRuntime {
 public:
  TestRuntime();   // installs the hooks
  ~TestRuntime();  // removes them
  TestRuntime(const TestRuntime&) = delete;
  TestRuntime& operator=(const TestRuntime&) = delete;

  // A zeroed object of `size` bytes (at least the 16-byte header) whose
  // vtable pointer is `vtable` and reference word 1.
  TavroWord NewObject(int32_t size, const TestVtable& vtable);
  // Counts an object that a native made in the C heap among the live ones,
  // since the run time frees it like its own; returns it.
  static TavroWord Adopt(TavroWord object);
  static int32_t LiveObjects();
  static uint32_t RefWord(TavroWord object);
  // Destructor runs seen since the run time was made.
  static int32_t DestructorRuns();
  // A destructor that only counts its runs.
  static TavroWord CountingDestructor(TavroWord object, TavroWord flags);
};
