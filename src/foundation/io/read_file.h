#pragma once
// C streams and whole-file reads: the one place the player opens a file as
// a stream (close-on-exec, so that a program the player starts holds none of
// its files), whole-file reads through the engine's file layer or of a local
// file, and 64-bit seeks on C streams.
#include <cstdint>
#include <cstdio>
#include <string>

// fopen's stream of a local file (a POSIX path), opened close-on-exec: a
// program that a script starts (os.execute, io.popen) does not get it. Null
// when it cannot be opened, errno the reason.
FILE* OpenStream(const std::string& posixPath, const char* mode);

// The whole file as bytes; "" when it cannot be read or is empty.
std::string ReadFileToString(const char* utf8Path);

// The whole of a local file (a POSIX path) into `bytes`, through OpenStream;
// false when it cannot be opened or read.
bool ReadLocalFile(const std::string& posixPath, std::string& bytes);

int SeekFile64(FILE* stream, int64_t offset, int origin);
