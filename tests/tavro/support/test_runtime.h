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

#include "tavro/compiler/class_records.h"

// The record in front of a vtable: the run time's locator, whose offset is
// the vtable's place in the object (subtracted when below 100).
using TestTypeRecord = TavroObjectLocator;

// A destructor entry: (object, flags); the run time passes flags 0. A
// bytecode entry (a script class's destructor) runs through the interpreter.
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
  // Installs the hooks; with `linksClasses` also the linking of loaded
  // classes, which a loader without a run time does not have.
  explicit TestRuntime(bool linksClasses = true);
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
