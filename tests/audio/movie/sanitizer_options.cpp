// OpenAL Soft hands buffers and sources from the calling thread to its mixer
// thread through atomics in code that is not instrumented, which
// ThreadSanitizer cannot see. The suppression hides a race that has OpenAL
// on either stack; races between our own threads still report.
extern "C" const char* __tsan_default_suppressions() { return "race:libopenal.so\n"; }
