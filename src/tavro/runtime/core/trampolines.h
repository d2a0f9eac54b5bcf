#pragma once
// Interface trampolines and forwarding natives.
//
// A trampoline stands in a vtable slot of a script class that C++ calls: it
// takes the receiver (the object or an interface pointer into it) and the
// slot's argument words, finds the complete object, the class and the
// table's function through the locator in front of the vtable, and runs
// the function's bytecode. It sets no guard: whoever calls into a script
// object guards the call.
//
// A forwarding native makes the virtual call of its slot on its receiver,
// so a script that calls a native interface operation reaches whatever the
// object has there: a native default or a script override.
#include <cstdint>
#include <vector>

#include "tavro/compiler/tavro_word.h"

class ClassDef;
class FunctionDef;

constexpr int32_t kTrampolineSlots = 11;   // slots 0 to 10
constexpr int32_t kTrampolineMaxArgs = 8;  // not counting the receiver

// The trampoline for `slot` and a function of `paramCount` parameters (the
// receiver counted); with a wide result the result address takes the
// receiver's place in the count. Null outside 11 slots and 8 argument words.
TavroWord GetInterfaceTrampoline(int32_t slot, int32_t paramCount, bool wideResult);
// The trampoline for `slot` with `argumentWords` words after the receiver.
TavroWord TrampolineFor(int32_t slot, int32_t argumentWords);
// The forwarding native of `slot` with `argumentWords` words after the
// receiver; null outside the same table.
TavroWord ForwarderFor(int32_t slot, int32_t argumentWords);

// The own table's function per slot of a linked class; the trampolines of
// its own table read it.
void SetOwnTableFunctions(const ClassDef* cls, std::vector<FunctionDef*> functions);
void ForgetOwnTableFunctions();
