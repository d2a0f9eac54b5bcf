#pragma once
// The movie player's drawing through the one renderer: the graphics
// manager's video frames, frames and RendererMutex. Movies draw through the
// process-wide output, which is this one unless a test installs another.
#include "audio/movie/movie_output.h"
#include "audio/movie/movie_settings.h"

class TPictureIO;

class TGraphicsMovieOutput final : public TMovieOutput {
 public:
  // Without a graphics manager the sizes are 0, nothing is created and
  // nothing is drawn.
  int32_t GetRenderWidth() override;
  int32_t GetRenderHeight() override;
  TVideoFrame* CreateVideoFrame(int32_t width, int32_t height, bool fit) override;
  void ConvertVideoFrameYUV(TVideoFrame* frame, const uint8_t* planes) override;
  void DrawVideoFrame(TVideoFrame* frame, const uint8_t* rgbPixels, float x, float y, float width, float height,
                      int32_t colour) override;
  void DestroyVideoFrame(TVideoFrame* frame) override;
  void SetBlend(TMovieBlend blend) override;
  void DisableScissor() override;
  void BeginFrame() override;
  void EndFrame() override;
  void LockRenderer() override;
  void UnlockRenderer() override;
  void DrawPausePicture(TMoviePausePicture& picture) override;
};

// The output movies draw through; null restores the graphics manager's.
TMovieOutput& GetMovieOutput();
void SetMovieOutput(TMovieOutput* output);

// A game picture as the pause picture of a movie.
class TPictureMoviePausePicture final : public TMoviePausePicture {
 public:
  explicit TPictureMoviePausePicture(TPictureIO& picture) : picture_(picture) {}
  void Draw() override;

 private:
  TPictureIO& picture_;
};
