// A stand-in library for the loader tests.
extern "C" int kes_test_answer() { return 42; }
