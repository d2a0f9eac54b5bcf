#pragma once
// What the movie player draws through: the video-frame operations of the
// renderer, its frames and its lock. The movie object implements it over the
// graphics manager; tests record the calls.
#include <cstdint>

struct TVideoFrame;
class TMoviePausePicture;

enum class TMovieBlend : int32_t {
  kOpaque = 0,        // source one, destination zero
  kAdditive = 1,      // one, one
  kSourceColour = 2,  // one, source colour
  kNormal = 3,        // one, one minus source alpha: the renderer's default
};

class TMovieOutput {
 public:
  virtual ~TMovieOutput() = default;

  virtual int32_t GetRenderWidth() = 0;
  virtual int32_t GetRenderHeight() = 0;

  // A texture for pictures of this size, fitted to the render size (centred,
  // as large as the aspect ratio allows) when `fit`.
  virtual TVideoFrame* CreateVideoFrame(int32_t width, int32_t height, bool fit) = 0;
  // A planar YUV 4:2:0 picture (Y, then U, then V) into the frame's texture.
  virtual void ConvertVideoFrameYUV(TVideoFrame* frame, const uint8_t* planes) = 0;
  // Draws the frame; `rgbPixels` (width x height x 3 bytes) or null for the
  // texture as it is. x -1 takes the frame's fitted position, width -1 its
  // own size and -2 its fitted extent. `colour` is 0xAABBGGRR.
  virtual void DrawVideoFrame(TVideoFrame* frame, const uint8_t* rgbPixels, float x, float y, float width, float height,
                              int32_t colour) = 0;
  virtual void DestroyVideoFrame(TVideoFrame* frame) = 0;

  virtual void SetBlend(TMovieBlend blend) = 0;
  virtual void DisableScissor() = 0;
  // A frame of the renderer's own (full-screen movies), cleared at its start
  // and presented at its end.
  virtual void BeginFrame() = 0;
  virtual void EndFrame() = 0;
  virtual void LockRenderer() = 0;
  virtual void UnlockRenderer() = 0;
  // With an identity transform and full opacity.
  virtual void DrawPausePicture(TMoviePausePicture& picture) = 0;
};
