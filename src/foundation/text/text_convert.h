#pragma once
// The one codec between UTF-8 (files, scripts, the editor link, the C library)
// and the UTF-16 held in TString. It never consults the system's code pages.
#include <cstdint>
#include <string>

#include "foundation/text/tstring.h"

// Flags of the buffer converters; the engine itself passes 0.
enum : int {
  kUtf8Compose = 0x10,       // compose base + combining character while decoding
  kUtf8StrictDecode = 0x20,  // bad UTF-8 gives -2 instead of being dropped
  kUtf8StrictEncode = 0x40,  // an unpaired surrogate gives -2 instead of being dropped
};

// Results of the buffer converters besides a count.
enum : int {
  kConvertNoRoom = -1,
  kConvertInvalid = -2,
};

// Decodes one sequence whose lead byte (0x80 or more) was just read; cursor
// points after it and ends after the trailing bytes that were accepted.
// Returns the code point or 0xFFFFFFFF for an invalid sequence. Surrogates
// and values above U+10FFFF are returned as they are.
uint32_t DecodeUtf8Char(uint8_t lead, const uint8_t*& cursor, const uint8_t* end);

// 1 for a byte below 0x80 or one that cannot lead, else 2 to 4.
int GetUtf8SequenceLength(uint8_t lead);

// Decodes srcLen bytes into at most dstLen units; dstLen 0 asks for the
// length. Returns the units written (or needed), -1 when dst is too small,
// -2 for bad input under kUtf8StrictDecode. No terminator is written.
int Utf8ToWideBuffer(int flags, const char* src, int srcLen, char16_t* dst, int dstLen);

// Encodes srcLen units into at most dstLen bytes; dstLen 0 asks for the
// length. Returns the bytes written (or needed), -1 when dst is too small,
// -2 for an unpaired surrogate under kUtf8StrictEncode.
int WideToUtf8Buffer(int flags, const char16_t* src, int srcLen, char* dst, int dstLen);

// out becomes the UTF-16 form of the NUL-terminated utf8; returns its length.
// Null or empty input (or input that yields nothing) leaves out untouched.
int Utf8ToWide(TString& out, const char* utf8);

// out becomes the UTF-8 form of the 0-terminated text, replacing what it
// held; null text or text that yields nothing leaves out untouched.
void AppendWideAsUtf8(std::string& out, const char16_t* text);

std::string WideToUtf8(const TString& text);
std::string WideToStdString(const TString& text);
