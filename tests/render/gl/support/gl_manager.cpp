/*
 * Builds a graphics manager on a live GL device and publishes window, device and manager in the
 * process's globals. Open fills them in that order and Close takes them down in reverse. Close
 * also copes with an Open that failed midway and with being called twice.
 */
#include "render/gl/support/gl_manager.h"

#include "render/gl/gl_device.h"
#include "support/log_capture.h"

bool TGLManagerSetup::Open(int32_t width, int32_t height, const TGLManagerOptions& options) {
  if (!context.Open(width, height)) {
    error = context.error;
    return false;
  }
  MainWindow = context.window;
  GraphicsDevice = new TGraphicsSubSystemGL();
  manager = std::make_unique<TGraphicsManager>(false, options.nearestNeighbour, options.textureMemoryKB, options.preloadThreads, 1024,
                                               false, false, false, width, height);
  GraphicsManager = manager.get();
  TPoint render{width, height};
  TRect viewport;
  TLogCapture log(kLogError);
  if (!manager->Init({width, height}, render, viewport)) {
    error = "the graphics manager did not start: " + log.Joined();
    return false;
  }
  manager->GetCurrentFramebuffer()->BindAsTarget();
  GraphicsDevice->SetClearColor(0, 0, 0, 0);
  GraphicsDevice->Clear(false);
  return true;
}

void TGLManagerSetup::Close() {
  if (manager) manager->ClearTextureCache();
  // The global is cleared just when it names this object's manager, so another's is left in place.
  if (GraphicsManager == manager.get()) GraphicsManager = nullptr;
  manager.reset();
  delete GraphicsDevice;
  GraphicsDevice = nullptr;
  MainWindow = nullptr;
}
