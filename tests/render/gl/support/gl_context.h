#pragma once
// A window and OpenGL context made the way start-up makes them (8 bits per
// channel with alpha, 16-bit depth, double buffering, hardware acceleration
// asked for), for tests that need a real device. Under Xvfb this is Mesa's
// llvmpipe; without X the offscreen video driver is tried.
#include <SDL.h>

#include <array>
#include <string>
#include <vector>

class TGLTestContext {
 public:
  TGLTestContext() = default;
  ~TGLTestContext();
  TGLTestContext(const TGLTestContext&) = delete;
  TGLTestContext& operator=(const TGLTestContext&) = delete;

  // False with `error` set when no context can be made.
  bool Open(int width, int height);

  SDL_Window* window = nullptr;
  SDL_GLContext context = nullptr;
  std::string error;
};

// One read-back pixel: red, green, blue and alpha as 0..255.
using TPixelRgba = std::array<int, 4>;
// The bound framebuffer's pixels from (0, 0) to (width, height), rows
// top-down as render coordinates have them.
std::vector<TPixelRgba> ReadFramebufferTopDown(int width, int height);
