/*
 * Plays the object side of the run time for tests: constructing a TestRuntime installs hooks that
 * allocate, count references, run destructors and free memory, and destroying it installs default
 * hooks. Objects enter the live set through NewObject, the allocation hook or Adopt, and leave it
 * when their memory is freed. The set and the destructor count are shared by the whole process,
 * and a new TestRuntime resets only the count.
 */
#include "tavro/support/test_runtime.h"

#include <cstdlib>
#include <cstring>
#include <unordered_set>

#include "tavro/compiler/code_generation.h"
#include "tavro/compiler/interpreter.h"
#include "tavro/compiler/runtime_hooks.h"
#include "tavro/compiler/script_loading.h"

namespace {

// The objects alive: made by the run time's allocation, by NewObject, or
// adopted. A set, so an object adopted after the allocation hook counted it
// is counted once.
std::unordered_set<TavroWord>& Live() {
  static std::unordered_set<TavroWord> live;
  return live;
}
// Raised only by CountingDestructor; any other destructor, native or bytecode, leaves it
// unchanged.
int32_t gDestructorRuns = 0;

struct Header {
  const TavroWord* vtable;
  uint32_t refWord;
};

Header* Complete(TavroWord object) {
  auto* h = reinterpret_cast<Header*>(object);
  auto* record = reinterpret_cast<const TavroObjectLocator*>(h->vtable[-1]);
  // An offset of 16 turns a pointer to object + 16 back into object; an offset of 100 or more
  // leaves the pointer as it is.
  if (record != nullptr && record->offset < 100) object -= record->offset;
  return reinterpret_cast<Header*>(object);
}

void Free(Header* h) {
  Live().erase(reinterpret_cast<TavroWord>(h));
  std::free(h);
}

TavroWord Incref(TavroWord object) {
  if (object != 0) Complete(object)->refWord += 1;
  return 0;
}

TavroWord Deref(TavroWord object) {
  if (object == 0) return 0;
  Header* h = Complete(object);
  // The destructor runs while the strong count is still 1, so a reference it takes and drops on
  // its own object goes 1, 2, 1 without starting it again.
  if ((h->refWord & 0xFFFF) == 1) {
    const TavroWord entry = h->vtable[0];
    if (entry != 0 && IsBytecodeEntry(entry)) {
      Interpret(entry, {reinterpret_cast<TavroWord>(h), 0});
    } else if (entry != 0) {
      reinterpret_cast<TestDestructor>(entry)(reinterpret_cast<TavroWord>(h), 0);
    }
  }
  h->refWord -= 1;
  // With one weak reference left, 0x00010001 has become 0x00010000, and the memory stays until
  // DerefWeak brings the word to 0.
  if (h->refWord == 0) Free(h);
  return 0;
}

TavroWord CompleteOf(TavroWord object) { return reinterpret_cast<TavroWord>(Complete(object)); }

void* Allocate(size_t size) {
  void* memory = std::calloc(1, size);
  if (memory != nullptr) Live().insert(reinterpret_cast<TavroWord>(memory));
  return memory;
}

void Deallocate(void* memory) {
  if (memory == nullptr) return;
  Live().erase(reinterpret_cast<TavroWord>(memory));
  std::free(memory);
}

TavroWord IncrefWeak(TavroWord object) {
  if (object != 0) Complete(object)->refWord += 0x10000;
  return 0;
}

TavroWord DerefWeak(TavroWord object) {
  if (object == 0) return 0;
  Header* h = Complete(object);
  h->refWord -= 0x10000;
  if (h->refWord == 0) Free(h);
  return 0;
}

}  // namespace

TestVtable::TestVtable(TestDestructor destructor, int32_t offset, const ClassDef* cls) {
  record.offset = offset;
  record.cls = cls;
  // Since table() skips the first word, the record is entry -1 and the destructor entry 0. The
  // first word is the address of this object's own record, so a TestVtable must stay in place and
  // outlive the objects that use it.
  words_ = {reinterpret_cast<TavroWord>(&record), reinterpret_cast<TavroWord>(destructor)};
}

namespace {

// The run time's LinkNatives: the class's code linked, its records built,
// its vtables filled, and its members' code ranges recorded.
void LinkClass(ClassDef* cls) {
  LinkClassCode(cls);
  RecordClassCodeRanges(cls);
}

}  // namespace

TestRuntime::TestRuntime(bool linksClasses) {
  gDestructorRuns = 0;
  TavroRuntimeHooks hooks;
  hooks.structIncref = Incref;
  hooks.structDeref = Deref;
  hooks.structIncrefWeak = IncrefWeak;
  hooks.structDerefWeak = DerefWeak;
  hooks.completeObject = CompleteOf;
  hooks.allocate = Allocate;
  hooks.deallocate = Deallocate;
  if (linksClasses) hooks.linkNatives = LinkClass;
  InstallTavroRuntimeHooks(hooks);
}

// Installs default hooks, not those that were there before, so keep only one TestRuntime at a
// time.
TestRuntime::~TestRuntime() { InstallTavroRuntimeHooks(TavroRuntimeHooks()); }

TavroWord TestRuntime::NewObject(int32_t size, const TestVtable& vtable) {
  size_t bytes = size < 16 ? 16 : static_cast<size_t>(size);
  auto* h = static_cast<Header*>(std::calloc(1, bytes));
  h->vtable = vtable.table();
  h->refWord = 1;
  Live().insert(reinterpret_cast<TavroWord>(h));
  return reinterpret_cast<TavroWord>(h);
}

TavroWord TestRuntime::Adopt(TavroWord object) {
  if (object != 0) Live().insert(object);
  return object;
}

int32_t TestRuntime::LiveObjects() { return static_cast<int32_t>(Live().size()); }

uint32_t TestRuntime::RefWord(TavroWord object) { return Complete(object)->refWord; }

int32_t TestRuntime::DestructorRuns() { return gDestructorRuns; }

TavroWord TestRuntime::CountingDestructor(TavroWord, TavroWord) {
  ++gDestructorRuns;
  return 0;
}
