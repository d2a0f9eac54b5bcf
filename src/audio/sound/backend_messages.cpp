#include "audio/sound/backend_messages.h"

#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "foundation/log.h"

namespace {

// ALSA's error handler type (alsa/error.h), declared here: the player does
// not link ALSA, which OpenAL Soft loads by itself.
using TAlsaErrorHandler = void (*)(const char* file, int line, const char* function, int error, const char* format,
                                   ...);
using TAlsaSetErrorHandler = int (*)(TAlsaErrorHandler handler);

void AlsaToLog(const char* /*file*/, int /*line*/, const char* function, int /*error*/, const char* format, ...) {
  if (LogLevel.load(std::memory_order_relaxed) < kLogMax) return;
  char text[512];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  KES_LOG(kLogMax, "ALSA (%s): %s", function != nullptr ? function : "", text);
}

}  // namespace

void QuietSoundBackendMessages() {
  static std::once_flag once;
  std::call_once(once, [] {
    // 0 keeps even its errors to itself; a value the user gives holds.
    setenv("ALSOFT_LOGLEVEL", "0", 0);
    // The library OpenAL Soft would load; the handle is kept for the
    // process, as OpenAL keeps its own.
    void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (alsa == nullptr) return;
    auto set = reinterpret_cast<TAlsaSetErrorHandler>(dlsym(alsa, "snd_lib_error_set_handler"));
    if (set != nullptr) set(AlsaToLog);
  });
}
