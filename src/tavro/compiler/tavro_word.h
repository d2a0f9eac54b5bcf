#pragma once
// TavroWord: the machine word of compiled Tavro code. Registers, argument
// slots, native arguments and results, and addresses handed to generated
// code are words; the 4-byte kinds live in their low 32 bits.
#include <cstdint>

using TavroWord = uintptr_t;
