#pragma once
// Small stateless readers: big-endian words, configuration values
// ("RRGGBB", "WxH") and number conversions of TString.
#include <cstdint>

#include "foundation/text/tstring.h"
#include "foundation/values/geometry.h"

// Four bytes, first byte most significant; no alignment needed.
uint32_t ReadUInt32BE(const void* bytes);

// Exactly six hex digits, no '#': red, green, blue, alpha 0. On false the
// colour is untouched.
bool ParseColorHex(const TString& text, TColor& color);

// Digits, a lower-case 'x', digits and nothing else: size.x is the width,
// size.y the height. On false the size is untouched. Values beyond 32 bits
// saturate, as TString::ToLong does.
bool ParseSize(const TString& text, TPoint& size);

// strtod of the UTF-8 form (always with '.' as the decimal point), rounded
// to single precision; 0 when the text does not start with a number.
float StringToFloat(const TString& text);

// strtol of the UTF-8 form in base 10, saturated to 32 bits; 0 when the text
// does not start with a number.
int32_t StringToIntBase10(const TString& text);

// [-]digits[.digits], nothing else (no '+', exponent or blanks); stops at
// the first other character. A null pointer gives 0.
float ParseDecimalFloat(const char16_t* text);
