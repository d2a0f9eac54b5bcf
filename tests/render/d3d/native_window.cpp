/*
 * Retries SDL's video start and the hidden window until a native handle turns up.
 */
#include "render/d3d/native_window.h"

#include <SDL.h>

#include "render/d3d/d3d_facade.h"

SDL_Window* OpenNativeWindow(const char* title) {
  constexpr int kTries = 100;
  for (int attempt = 1;; ++attempt) {
    SDL_Window* window = nullptr;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) window = SDL_CreateWindow(title, 0, 0, 320, 200, SDL_WINDOW_HIDDEN);
    if ((window != nullptr && NativeWindowHandle(window) != nullptr) || attempt == kTries) return window;
    if (window != nullptr) SDL_DestroyWindow(window);
    // Quitting makes the next SDL_InitSubSystem pick a driver anew.
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_Delay(50);
  }
}
