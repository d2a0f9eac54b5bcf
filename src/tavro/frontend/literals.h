#pragma once
// Literal text to values: integer literals in 32 and 64 bits, escape
// sequences, the first UTF-16 unit of a character literal. Nothing here is
// validated: the lexer has restricted the shapes, and values wrap.
#include <cstdint>
#include <string>
#include <string_view>

// An integer literal without suffix: hexadecimal after "0x"/"0X", else
// decimal; the low 32 bits of the exact value.
int32_t ParseIntLiteral(std::string_view text);
// The same in 64 bits (the text without its L suffix).
int64_t ParseInt64Literal(std::string_view text);

// Appends to `out` (UTF-8) what one escape sequence stands for; `escape`
// begins with the backslash. \x and decimal escapes append one raw byte;
// \u{...} appends the code point in UTF-8, nothing for 0, a surrogate or a
// value above U+10FFFF.
void DecodeEscape(std::string& out, std::string_view escape);

// The first UTF-16 unit of UTF-8 text (a high surrogate above U+FFFF); 0
// for empty text or text that does not begin with a valid sequence.
int32_t FirstUtf16Unit(std::string_view utf8);

// A floating-point literal's value, read without the locale (decimal and
// hexadecimal forms).
double ParseFloatLiteral(std::string_view text);
