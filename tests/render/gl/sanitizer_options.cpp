#include <dlfcn.h>

// The window system, GL driver and sound server libraries keep allocations
// for the life of the process (D-Bus, X, Mesa, LLVM, and PulseAudio's client
// when a sound library tries it); they are not leaks of ours. The
// suppressions match a leak by the libraries on its allocation stack. GLib's
// per-thread records (the picture decoders load it), and those of libsrt
// (FFmpeg loads it in programs that link the sound layer), are reachable only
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
         "leak:libpulse.so\n"
         "leak:libglib-2.0.so\n"
         "leak:libsrt-gnutls.so\n";
}

// The dynamic TLS blocks that the GL driver's libraries leave behind can be
// stale when the leak checker walks them (it then crashes scanning garbage
// ranges), so thread-local storage is not scanned in these tests.
extern "C" const char* __lsan_default_options() { return "use_tls=0"; }

// A failed dlopen (the window system and the driver probe for optional
// libraries) leaves glibc's per-thread error record behind, reachable only
// through thread-local storage, which these tests do not scan. Where the
// driver has no frame pointers the record's stack shows libc alone, and no
// suppression can name it; so the main thread's record is released before
// the leak check runs, as a second dlerror() releases it.
namespace {
struct TReleaseDlerrorRecord {
  ~TReleaseDlerrorRecord() {
    while (dlerror() != nullptr) {
    }
  }
} releaseDlerrorRecord;
}  // namespace
