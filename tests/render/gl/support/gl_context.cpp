#include "render/gl/support/gl_context.h"

#include <GL/glew.h>

#include <cstdlib>

#include "render/graphics_device.h"

namespace {

bool TryOpen(TGLTestContext& c, int width, int height, bool accelerated) {
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    c.error = SDL_GetError();
    return false;
  }
  SDL_GL_ResetAttributes();
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 16);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  if (accelerated) SDL_GL_SetAttribute(SDL_GL_ACCELERATED_VISUAL, 1);
  c.window = SDL_CreateWindow("kes render test", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height,
                              SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  if (!c.window) {
    c.error = SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return false;
  }
  c.context = SDL_GL_CreateContext(c.window);
  if (!c.context || SDL_GL_MakeCurrent(c.window, c.context) != 0) {
    c.error = SDL_GetError();
    if (c.context) SDL_GL_DeleteContext(c.context);
    c.context = nullptr;
    SDL_DestroyWindow(c.window);
    c.window = nullptr;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return false;
  }
  return true;
}

}  // namespace

bool TGLTestContext::Open(int width, int height) {
  // llvmpipe rasterises in the calling thread: tests run side by side without
  // oversubscribing the machine, and the leak checker's thread tracer (which
  // crashed now and then on the rasteriser threads) finds only ours.
  setenv("LP_NUM_THREADS", "0", 0);
  if (TryOpen(*this, width, height, true)) return true;
  std::string first = error;
  if (TryOpen(*this, width, height, false)) return true;
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  if (TryOpen(*this, width, height, false)) return true;
  error = first + "; " + error;
  return false;
}

TGLTestContext::~TGLTestContext() {
  // The video subsystem stays up until the process ends: shutting it down
  // unloads the GL driver, whose lasting allocations would then show up as
  // leaks of an unknown module instead of the driver's (lsan_suppressions.cpp).
  if (context) SDL_GL_DeleteContext(context);
  if (window) SDL_DestroyWindow(window);
}

std::vector<TPixelRgba> ReadFramebufferTopDown(int width, int height) {
  // Quads the graphics manager holds back go out at the device's next call;
  // a read straight through GL must send them first.
  FlushHeldDraws();
  std::vector<uint8_t> raw(static_cast<size_t>(width) * height * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, raw.data());
  std::vector<TPixelRgba> pixels(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      for (int k = 0; k < 4; ++k) {
        pixels[static_cast<size_t>(y * width + x)][static_cast<size_t>(k)] =
            raw[(static_cast<size_t>(height - 1 - y) * width + x) * 4 + k];
      }
    }
  }
  return pixels;
}
