#include <dlfcn.h>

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
