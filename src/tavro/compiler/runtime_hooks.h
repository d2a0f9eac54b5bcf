#pragma once
// Hooks into the Tavro run time (reference counting, object memory). The
// compiler's value routines and the code it generates call the functions
// below; the run time installs the implementations at start-up. Until one
// is installed a call does nothing, and the first such call logs one line
// saying so.
#include "tavro/compiler/tavro_word.h"

struct TavroRuntimeHooks {
  // Each takes an object (null is ignored by the run time's rules).
  void (*structIncref)(TavroWord object) = nullptr;
  void (*structDeref)(TavroWord object) = nullptr;
  void (*structIncrefWeak)(TavroWord object) = nullptr;
  void (*structDerefWeak)(TavroWord object) = nullptr;
};

// Replaces the installed hooks; an all-null set uninstalls them.
void InstallTavroRuntimeHooks(const TavroRuntimeHooks& hooks);
const TavroRuntimeHooks& InstalledTavroRuntimeHooks();

// Natives in the word form: generated code and the release functions of
// types take their addresses. Null objects are passed on to the hook.
TavroWord StructIncref(TavroWord object);
TavroWord StructDeref(TavroWord object);
TavroWord StructIncrefWeak(TavroWord object);
TavroWord StructDerefWeak(TavroWord object);
