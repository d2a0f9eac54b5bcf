#pragma once
// Linking a generated class: its code and records (the compiler's
// LinkClassCode), its code ranges, and the vtable slots that C++ calls.
//
// - Slot 0 of the own table and every slot that a native base declares (a
//   behaviour hook) get the trampoline of the function there when it is a
//   script function, and the native default when it is the native's own.
// - The slots only scripts declare keep their bytecode entry, which the
//   interpreter enters directly.
// - A native interface's table gets trampolines for the script functions in
//   it and 0 for an empty slot; a script interface's table keeps bytecode.
// A generic template is not linked. Linking again does the same again.
#include <cstdint>

class ClassDef;

void LinkClassNatives(ClassDef* cls);

// The slots of the own table that a native class declares: the largest
// slot count of a built-in class on the base chain (at least 1, slot 0).
int32_t NativeDeclaredSlots(const ClassDef* cls);
