// Compiled into every program of the ThreadSanitizer build (the player, the
// play-through runner, the tools, the tests and the benchmarks; see the top
// CMakeLists.txt), so that each reads the same list without TSAN_OPTIONS.
// Only libraries that are not instrumented are named: their threads hand
// data over through atomics and locks in code the sanitizer cannot see, so
// it reports races that are not there. A report is hidden only when one of
// these libraries is on a stack of it; a race between two of our own
// threads still reports.
extern "C" const char* __tsan_default_suppressions() {
  return
      // OpenAL Soft's mixer thread takes buffers and sources from the
      // calling thread through atomics.
      "race:libopenal.so\n"
      // FFmpeg's frame threads hand frames and their reference-counted
      // buffers over through atomics (av_buffer_unref on either side).
      "race:libavcodec.so\n"
      "race:libavutil.so\n"
      // Mesa's software rasteriser draws on threads of its own.
      "race:swrast_dri.so\n"
      // Pango starts fontconfig's initialisation on a thread of glib's
      // ("[pango] FcInit") while the caller reads the same configuration.
      "race:libfontconfig.so\n";
}
