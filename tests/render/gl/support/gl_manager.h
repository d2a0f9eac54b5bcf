#pragma once
// The graphics manager over a live OpenGL device in a window of the test's
// size, installed as the process's window, device and manager, with its
// frame bound and cleared to transparent black.
#include <cstdint>
#include <memory>
#include <string>

#include "render/gl/support/gl_context.h"
#include "render/graphics_manager.h"

struct TGLManagerOptions {
  bool nearestNeighbour = true;
  int32_t preloadThreads = 0;
  int64_t textureMemoryKB = 1024;
};

class TGLManagerSetup {
 public:
  TGLManagerSetup() = default;
  ~TGLManagerSetup() { Close(); }
  TGLManagerSetup(const TGLManagerSetup&) = delete;
  TGLManagerSetup& operator=(const TGLManagerSetup&) = delete;

  // False with `error` set when no window, device or manager can be made.
  bool Open(int32_t width, int32_t height, const TGLManagerOptions& options = {});
  // Drops the manager's textures, the manager and the device; the globals
  // are null again.
  void Close();

  TGLTestContext context;
  std::unique_ptr<TGraphicsManager> manager;
  std::string error;
};
