#pragma once
// Include in exactly one file of a test program that streams through OpenAL
// Soft. It hands buffers and sources to its mixer thread through atomics in
// code that is not instrumented, which ThreadSanitizer cannot see; races
// with OpenAL on either stack are hidden, races between our own threads
// still report. Its device reset (for HRTF, once, before any other thread
// uses OpenAL) takes its own locks in the opposite order to effect-slot
// creation; the two never run at once, so that order is hidden too.
extern "C" const char* __tsan_default_suppressions() { return "race:libopenal.so\ndeadlock:libopenal.so\n"; }
