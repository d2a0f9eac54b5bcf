#pragma once
// Hooks into the Tavro run time (reference counting, object memory, script
// failures). The compiler's value routines, the code it generates and the
// interpreter call the functions below; the run time installs the
// implementations at start-up. Until one is installed a call does the least
// it can, and the first such call logs one line saying so.
#include <cstddef>
#include <exception>
#include <functional>

#include "tavro/compiler/tavro_word.h"

class ClassDef;

struct TavroRuntimeHooks {
  // Each takes an object (null is ignored by the run time's rules) and
  // returns 0, so the word natives below pass the call straight on.
  TavroWord (*structIncref)(TavroWord object) = nullptr;
  TavroWord (*structDeref)(TavroWord object) = nullptr;
  TavroWord (*structIncrefWeak)(TavroWord object) = nullptr;
  TavroWord (*structDerefWeak)(TavroWord object) = nullptr;
  // The complete object of an object or interface pointer (not null).
  TavroWord (*completeObject)(TavroWord object) = nullptr;
  // Logs a failure line and the script stack trace; the unwinding is the
  // caller's.
  void (*reportFailure)(const char* line) = nullptr;
  // Logs the warning that the run entered at `handler` (the outermost run's
  // code) has held the thread too long, with the script stack trace.
  void (*reportSlowRun)(TavroWord handler) = nullptr;
  // Object memory: zeroed bytes, and their release. Without them the C
  // heap is used (calloc and free).
  void* (*allocate)(size_t size) = nullptr;
  void (*deallocate)(void* memory) = nullptr;
  // ClassDef::LinkNatives: binds the class's natives, links its generators,
  // builds its run-time records and fills its vtables.
  void (*linkNatives)(ClassDef* cls) = nullptr;
};

// Replaces the installed hooks; an all-null set uninstalls them.
void InstallTavroRuntimeHooks(const TavroRuntimeHooks& hooks);
const TavroRuntimeHooks& InstalledTavroRuntimeHooks();
// True when a run time that links classes is installed.
bool TavroRuntimeLinksClasses();

// Natives in the word form: generated code and the release functions of
// types take their addresses. Null objects are passed on to the hook.
TavroWord StructIncref(TavroWord object);
TavroWord StructDeref(TavroWord object);
TavroWord StructIncrefWeak(TavroWord object);
TavroWord StructDerefWeak(TavroWord object);
// Without the run time an object is taken as its own complete object.
TavroWord CompleteObject(TavroWord object);

// Script failures: log "nullcheck fail", "rangecheck fail" or
// "fail: <text>" (with the stack trace once the run time reports them) and
// unwind to the innermost guard. They never return. The word forms are the
// natives generated code calls; ScriptFail's word is a C string.
[[noreturn]] void NullCheckFail();
[[noreturn]] void RangeCheckFail();
[[noreturn]] void ScriptFail(const char* text);
// A failure that unwinds like the others without a line: for a failure
// whose line has been logged once already.
[[noreturn]] void ScriptFailUnlogged();
TavroWord NullCheckFailNative();
TavroWord RangeCheckFailNative();
TavroWord ScriptFailNative(TavroWord text);

// The failure guard: runs `body`; false when a script failure unwound it.
// Each run it abandons releases what its counted locals and temporaries held
// at the point it stopped (the function's unwind table, interpreter.h).
bool RunGuardedScript(const std::function<void()>& body);

// A strong reference for a native's own duration. A native that calls
// script code holds what it works on and what it calls across each
// callback, as a script call holds its receiver and arguments: a callback
// may drop the last reference the script had. The release can run a script
// destructor; while another failure unwinds, a failure of that destructor
// is abandoned under a guard of its own, as the unwinding's releases are.
class ScriptHold {
 public:
  explicit ScriptHold(TavroWord object) : object_(object), unwinding_(std::uncaught_exceptions()) {
    StructIncref(object_);
  }
  ScriptHold(const ScriptHold&) = delete;
  ScriptHold& operator=(const ScriptHold&) = delete;
  ~ScriptHold() noexcept(false) {
    if (std::uncaught_exceptions() > unwinding_) {
      RunGuardedScript([this] { StructDeref(object_); });
    } else {
      StructDeref(object_);
    }
  }

 private:
  TavroWord object_;
  int unwinding_;
};
