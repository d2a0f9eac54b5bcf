/*
 * Opens the FFmpeg libraries with dlopen and resolves their functions into one table of pointers.
 * The first call of Load(), LoadError() or Api() runs LoadOnce through the once flag, which fills
 * g_api, g_loaded and g_error; later calls only read them. The define keeps the header from
 * turning the FFmpeg names into calls through Api(), which would break the member names that the
 * macros below spell out.
 */
#define KES_FFMPEG_DIRECT
#include "foundation/platform/ffmpeg_api.h"

#include <dlfcn.h>

#include <mutex>

#include "foundation/log.h"

namespace kes::ffmpeg {

// AV_STRINGIFY expands the version macro before quoting it, so a major of 7 gives
// "libavutil.so.7".
#define KES_FFMPEG_SONAME(name, major) "lib" name ".so." AV_STRINGIFY(major)
const char* const kSonames[kLibraryCount] = {
    KES_FFMPEG_SONAME("avutil", LIBAVUTIL_VERSION_MAJOR),
    KES_FFMPEG_SONAME("avcodec", LIBAVCODEC_VERSION_MAJOR),
    KES_FFMPEG_SONAME("avformat", LIBAVFORMAT_VERSION_MAJOR),
    KES_FFMPEG_SONAME("swresample", LIBSWRESAMPLE_VERSION_MAJOR),
    KES_FFMPEG_SONAME("swscale", LIBSWSCALE_VERSION_MAJOR),
};
#undef KES_FFMPEG_SONAME

namespace {

TApi g_api;
bool g_loaded = false;
std::string g_error;
std::once_flag g_once;

void LoadOnce() {
  g_loaded = LoadLibraries(kSonames, g_api, g_error);
  if (!g_loaded) KES_LOG(kLogError, "FFmpeg could not be loaded: %s", g_error.c_str());
}

}  // namespace

bool LoadLibraries(const char* const (&sonames)[kLibraryCount], TApi& api, std::string& error) {
  void* handles[kLibraryCount] = {};
  for (int i = 0; i < kLibraryCount; ++i) {
    // The libraries stay for the life of the process: decoders made from them
    // may outlive any one user.
    handles[i] = dlopen(sonames[i], RTLD_NOW | RTLD_LOCAL);
    if (handles[i] == nullptr) {
      const char* why = dlerror();
      error = why != nullptr ? why : sonames[i];
      return false;
    }
  }
  // The resolve macro returns at the first missing function, so a half-filled table stays in this
  // local.
  TApi loaded;
#define KES_FFMPEG_RESOLVE(library, name)                                                \
  loaded.name = reinterpret_cast<decltype(loaded.name)>(dlsym(handles[library], #name)); \
  if (loaded.name == nullptr) {                                                          \
    error = std::string(sonames[library]) + " has no " #name;                            \
    return false;                                                                        \
  }
  KES_FFMPEG_FUNCTIONS(KES_FFMPEG_RESOLVE)
#undef KES_FFMPEG_RESOLVE
  api = loaded;
  return true;
}

bool Load() {
  std::call_once(g_once, LoadOnce);
  return g_loaded;
}

const std::string& LoadError() {
  Load();
  return g_error;
}

const TApi& Api() {
  Load();
  return g_api;
}

}  // namespace kes::ffmpeg
