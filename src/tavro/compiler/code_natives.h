#pragma once
// Natives that emitted code calls by address, in the word form. Each
// returns its destination, so the value register keeps the result's address.
#include <cstdint>

#include "tavro/compiler/tavro_word.h"

// One 8-byte value from `source` to `destination`.
TavroWord CopyDouble(TavroWord destination, TavroWord source);
TavroWord CopyLong(TavroWord destination, TavroWord source);
// Construct a string or wide string in raw storage from zero-terminated UTF-8.
TavroWord StringFromText(TavroWord place, TavroWord text);
TavroWord WideStringFromText(TavroWord place, TavroWord text);

// Box: its vtable at 0, the reference word at 8, the ValueOps at 16 and
// the payload from 24.
constexpr int32_t kBoxOpsOffset = 16;
constexpr int32_t kBoxPayloadOffset = 24;
// The vtable of every box; its one entry is the deleting destructor.
const TavroWord* BoxClassVtable();
// The box destructor: (box, flags); releases the payload through its
// ValueOps, and frees the box when bit 0 of the flags is set.
TavroWord BoxDestructor(TavroWord box, TavroWord flags);
// (object, ValueOps): 1 when the object is a box holding that ValueOps.
TavroWord IsBoxOf(TavroWord object, TavroWord ops);
// (destination, object, ValueOps): constructs the payload's copy in the raw
// storage at the destination; fails with "nullcheck fail" unless the
// object is a box of that ValueOps.
TavroWord Unbox(TavroWord destination, TavroWord object, TavroWord ops);

// The last value a foreach over the range visits: `to` for "...", to - 1
// for the half-open kinds.
TavroWord RangeLast(TavroWord range);
// (string, zero-terminated text): 1 when both have the same length and bytes.
TavroWord StringEqualsText(TavroWord string, TavroWord text);
// Constructs an empty string in raw storage.
TavroWord EmptyStringInit(TavroWord place);
// Object identity; both accept null.
TavroWord ObjectsEqual(TavroWord a, TavroWord b);
// The text of any object: "{object:null}" for null, else "{%s:%x}" with its
// script class's name (or "object" for a box, a container or anything whose
// record names no script class) and its complete object's address in full.
// (string place, object); constructs the string in the raw storage.
TavroWord ObjectToString(TavroWord place, TavroWord object);
// (name string, EnumDef): the entry's value, -1 when the enum has no such name.
TavroWord EnumValueByName(TavroWord name, TavroWord enumDef);

// The operators of the built-in int class: 32-bit values in the low half of
// their words, sums and differences wrapping, signed comparisons giving 0
// or 1. Emission knows Add, Sub and the four orderings by address and
// lowers them to the interpreter's own arithmetic and compare jumps.
TavroWord IntAdd(TavroWord a, TavroWord b);
TavroWord IntSub(TavroWord a, TavroWord b);
TavroWord IntMul(TavroWord a, TavroWord b);
TavroWord IntLe(TavroWord a, TavroWord b);   // a < b
TavroWord IntLeq(TavroWord a, TavroWord b);  // a <= b
TavroWord IntGe(TavroWord a, TavroWord b);   // a > b
TavroWord IntGeq(TavroWord a, TavroWord b);  // a >= b
TavroWord IntEq(TavroWord a, TavroWord b);
TavroWord IntNeq(TavroWord a, TavroWord b);

// The allocation functions generated code calls: zeroed memory of the
// size asked, and its release. They go through the run time's hooks when
// it installs them.
TavroWord TavroAllocate(TavroWord size);
TavroWord TavroDeallocate(TavroWord memory);
