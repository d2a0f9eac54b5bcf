/*
 * Passes the movie player's drawing on to the global graphics manager and device, and keeps the
 * process-wide choice of output. Each drawing call tests the global it needs first, so without a
 * renderer sizes come back as 0, a new frame as null, and the rest does nothing. The lock calls
 * take RendererMutex without such a test. GetMovieOutput returns the installed output, or a
 * built-in one when none is installed.
 */
#include "audio/movie/graphics_movie_output.h"

#include <atomic>

#include "pictures/picture_io.h"
#include "render/graphics_manager.h"

namespace {

constexpr TBlendFactor kNoFactor = static_cast<TBlendFactor>(0);

// Not owned: nothing here deletes it, so whoever installs an output must keep it alive until
// another value has been stored.
std::atomic<TMovieOutput*> installedOutput{nullptr};

}  // namespace

int32_t TGraphicsMovieOutput::GetRenderWidth() { return GraphicsManager ? GraphicsManager->GetRenderWidth() : 0; }

int32_t TGraphicsMovieOutput::GetRenderHeight() { return GraphicsManager ? GraphicsManager->GetRenderHeight() : 0; }

TVideoFrame* TGraphicsMovieOutput::CreateVideoFrame(int32_t width, int32_t height, bool fit) {
  return GraphicsManager ? GraphicsManager->CreateVideoFrame(width, height, fit) : nullptr;
}

void TGraphicsMovieOutput::ConvertVideoFrameYUV(TVideoFrame* frame, const uint8_t* planes) {
  // The draw that follows converts the planes, straight onto the frame when
  // the picture fills it one to one.
  if (GraphicsManager && frame) GraphicsManager->UploadVideoPlanes(frame, planes);
}

void TGraphicsMovieOutput::DrawVideoFrame(TVideoFrame* frame, const uint8_t* rgbPixels, float x, float y, float width,
                                          float height, int32_t colour) {
  if (GraphicsManager && frame) GraphicsManager->DrawVideoFrame(frame, rgbPixels, x, y, width, height, colour);
}

void TGraphicsMovieOutput::DestroyVideoFrame(TVideoFrame* frame) {
  if (GraphicsManager && frame) GraphicsManager->DestroyVideoFrame(frame);
}

// The source factor is one in every mode, so only the destination factor changes. For a source of
// 0.5 with alpha 0.5 over 0.8, kNormal gives 0.5 + 0.8 * 0.5 = 0.9, kAdditive 1.3 before clamping,
// and kOpaque 0.5.
void TGraphicsMovieOutput::SetBlend(TMovieBlend blend) {
  if (!GraphicsDevice) return;
  TBlendFactor destination = BlendInvSrcAlpha;
  switch (blend) {
    case TMovieBlend::kOpaque:
      destination = BlendZero;
      break;
    case TMovieBlend::kAdditive:
      destination = BlendOne;
      break;
    case TMovieBlend::kSourceColour:
      destination = BlendSrcColor;
      break;
    case TMovieBlend::kNormal:
      break;
  }
  GraphicsDevice->SetBlendFunc(BlendOne, destination, kNoFactor, kNoFactor);
}

void TGraphicsMovieOutput::DisableScissor() {
  if (GraphicsDevice) GraphicsDevice->DisableScissor();
}

void TGraphicsMovieOutput::BeginFrame() {
  if (GraphicsManager) GraphicsManager->BeginFrame(true, 0);
}

void TGraphicsMovieOutput::EndFrame() {
  // A movie's frame is no scene frame: the script render passes stay out.
  if (GraphicsManager) GraphicsManager->EndFrame(true, false);
}

void TGraphicsMovieOutput::LockRenderer() { RendererMutex.Lock(); }

void TGraphicsMovieOutput::UnlockRenderer() { RendererMutex.Unlock(); }

void TGraphicsMovieOutput::DrawPausePicture(TMoviePausePicture& picture) {
  if (GraphicsManager) picture.Draw();
}

TMovieOutput& GetMovieOutput() {
  static TGraphicsMovieOutput graphicsOutput;
  TMovieOutput* installed = installedOutput.load();
  return installed ? *installed : graphicsOutput;
}

// A movie takes the output's address when it opens, so a change here reaches movies opened later,
// not one that is already playing.
void SetMovieOutput(TMovieOutput* output) { installedOutput.store(output); }

void TPictureMoviePausePicture::Draw() { picture_.Draw(TPictureDrawParams{}); }
