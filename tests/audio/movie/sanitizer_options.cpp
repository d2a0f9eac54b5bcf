#include <dlfcn.h>

// OpenAL Soft hands buffers and sources from the calling thread to its mixer
// thread through atomics in code that is not instrumented, which
// ThreadSanitizer cannot see. The suppression hides a race that has OpenAL
// on either stack; races between our own threads still report. The sound
// system's device reset (for HRTF, once, before movie sound starts) takes
// OpenAL's own locks in the opposite order to other calls that never run at
// the same time; that order is hidden too. The movie object decodes as the
// player does, on FFmpeg's own frame threads, which hand frames over through
// atomics in code that is not instrumented either: races with libavcodec or
// libavutil on a stack are hidden (the pipeline's own tests decode on one
// thread under ThreadSanitizer and keep those hand-overs checked).
extern "C" const char* __tsan_default_suppressions() {
  return "race:libopenal.so\ndeadlock:libopenal.so\nrace:libavcodec.so\nrace:libavutil.so\n";
}

// The movie object's tests draw through a real GL device: the window system
// and GL driver libraries keep allocations for the life of the process
// (D-Bus, X, Mesa and LLVM), and so does FFmpeg's SRT library, found only
// through thread-local storage, which these tests do not scan.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libdbus-1.so\n"
         "leak:ld-linux-x86-64.so\n"
         "leak:_dlerror_run\n"
         "leak:libX11.so\n"
         "leak:libxcb.so\n"
         "leak:libGLX_mesa.so\n"
         "leak:libGLX.so\n"
         "leak:libGL.so\n"
         "leak:libEGL_mesa.so\n"
         "leak:swrast_dri.so\n"
         "leak:libgallium\n"
         "leak:libLLVM\n"
         "leak:libSDL2\n"
         "leak:libglib-2.0.so\n"
         "leak:libsrt-gnutls.so\n";
}

// The GL driver's dynamic TLS blocks can be stale when the leak checker
// walks them, so thread-local storage is not scanned.
extern "C" const char* __lsan_default_options() { return "use_tls=0"; }

// A failed dlopen leaves glibc's per-thread error record behind, reachable
// only through thread-local storage; the main thread's is released before
// the leak check runs.
namespace {
struct TReleaseDlerrorRecord {
  ~TReleaseDlerrorRecord() {
    while (dlerror() != nullptr) {
    }
  }
} releaseDlerrorRecord;
}  // namespace
