#pragma once
// Whole-file reads through the engine's file layer, and 64-bit seeks on C streams.
#include <cstdint>
#include <cstdio>
#include <string>

// The whole file as bytes; "" when it cannot be read or is empty.
std::string ReadFileToString(const char* utf8Path);

int SeekFile64(FILE* stream, int64_t offset, int origin);
