/*
 * Sends Direct3D failure messages to an installed hook or to SDL's message box, hands on a window
 * once SDL has native information for it, and passes module loading for Direct3D 11 and 9 to
 * loaders set beforehand; without a loader LoadModule returns null.
 */
#include "render/d3d/d3d_facade.h"

#include <SDL.h>
#include <SDL_syswm.h>

namespace {

// A function-local static is built at first use, whatever the order of static initialisation.
TD3DMessageBoxHook& Hook() {
  static TD3DMessageBoxHook hook;
  return hook;
}

}  // namespace

void SetD3DMessageBoxHook(TD3DMessageBoxHook hook) { Hook() = std::move(hook); }

bool HasD3DMessageBoxHook() { return static_cast<bool>(Hook()); }

bool ShowD3DMessageBox(const std::string& caption, const std::string& text) {
  if (Hook()) {
    Hook()(caption, text);
    return true;
  }
  return SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, caption.c_str(), text.c_str(), nullptr) == 0;
}

void* NativeWindowHandle(SDL_Window* window) {
  if (!window) return nullptr;
  SDL_SysWMinfo info;
  // SDL reads this version to learn the struct's layout, so it has to be filled in before the
  // query.
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info)) return nullptr;
  // The handle is only handed on; any non-null value names the window.
  return window;
}

#include "render/d3d/d3d11_api.h"

namespace d3d11 {

namespace {
TModuleLoader moduleLoader = nullptr;
}

void SetModuleLoader(TModuleLoader loader) { moduleLoader = loader; }

std::unique_ptr<TModule> LoadModule(const char* name) {
  return moduleLoader ? moduleLoader(name) : std::unique_ptr<TModule>();
}

}  // namespace d3d11

#include "render/d3d/d3d9_api.h"

namespace d3d9 {

namespace {
TModuleLoader moduleLoader = nullptr;
}

void SetModuleLoader(TModuleLoader loader) { moduleLoader = loader; }

std::unique_ptr<TModule> LoadModule(const char* name) {
  return moduleLoader ? moduleLoader(name) : std::unique_ptr<TModule>();
}

}  // namespace d3d9
