// A movie file played through the whole player with a drawing output that
// draws nothing, refreshed in embedded mode (which never waits for a
// picture) until it ends or for at most 400 refreshes.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "audio/movie/movie_output.h"
#include "audio/movie/movie_state.h"
#include "foundation/log.h"

namespace {

class TNullOutput : public TMovieOutput {
 public:
  int32_t GetRenderWidth() override { return 640; }
  int32_t GetRenderHeight() override { return 480; }
  TVideoFrame* CreateVideoFrame(int32_t, int32_t, bool) override { return reinterpret_cast<TVideoFrame*>(this); }
  void ConvertVideoFrameYUV(TVideoFrame*, const uint8_t*) override {}
  void DrawVideoFrame(TVideoFrame*, const uint8_t*, float, float, float, float, int32_t) override {}
  void DestroyVideoFrame(TVideoFrame*) override {}
  void SetBlend(TMovieBlend) override {}
  void DisableScissor() override {}
  void BeginFrame() override {}
  void EndFrame() override {}
  void LockRenderer() override {}
  void UnlockRenderer() override {}
  void DrawPausePicture(TMoviePausePicture&) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "/dev/shm/kes-fuzz-movie-" + std::to_string(getpid());
  SetLogLevel(-1);
  av_log_set_level(AV_LOG_QUIET);
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  TNullOutput output;
  TMovieState state;
  ResetMovieOptions(&state);
  state.output = &output;
  if (OpenMovieStream(&state, path.c_str(), nullptr)) {
    for (int i = 0; i < 400 && RefreshMovie(&state, true); ++i)
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    CloseMovieStream(&state);
  }
  return 0;
}
