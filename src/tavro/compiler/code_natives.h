#pragma once
// Natives that emitted code calls by address, in the word form. Each
// returns its destination, so the value register keeps the result's address.
#include "tavro/compiler/tavro_word.h"

// One 8-byte value from `source` to `destination`.
TavroWord CopyDouble(TavroWord destination, TavroWord source);
TavroWord CopyLong(TavroWord destination, TavroWord source);
// Construct a string or wide string in raw storage from zero-terminated UTF-8.
TavroWord StringFromText(TavroWord place, TavroWord text);
TavroWord WideStringFromText(TavroWord place, TavroWord text);
