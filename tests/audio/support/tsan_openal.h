#pragma once
// Include in exactly one file of a test program that streams through OpenAL
// Soft. It hands buffers and sources to its mixer thread through atomics in
// code that is not instrumented, which ThreadSanitizer cannot see; races
// with OpenAL on either stack are hidden, races between our own threads
// still report.
extern "C" const char* __tsan_default_suppressions() { return "race:libopenal.so\n"; }
