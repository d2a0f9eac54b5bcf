#pragma once
// Base64 (standard alphabet, '=' padding, no line breaks).
#include <cstdint>
#include <string>

// A negative length counts as 0; an empty input gives an empty text.
std::string Base64Encode(const void* data, int32_t length);

// Decodes from the start while the characters are in the alphabet: the
// first '=' or any other character ends the input silently. Four characters
// give three bytes; a final two give one byte, three give two, one nothing.
std::string Base64Decode(const std::string& text);
