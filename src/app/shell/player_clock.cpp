/*
 * Looks up one replaceable tick source anew at each read, so a source set after the sharing still
 * reaches every system handed these functions.
 */
#include "app/shell/player_clock.h"

#include <SDL.h>

#include "effects/particles/particle_system.h"
#include "runtime/texts/dialog_panel.h"
#include "scene/interfaces/interface.h"
#include "scene/scenes/scene.h"

namespace {

// Wider only in type: the value still wraps to 0 after 2^32 ms, about 49.7 days.
uint64_t PlayerMilliseconds() { return GetPlayerTicks(); }

// Built on first use, so static initialisers elsewhere can already read the clock.
std::function<uint32_t()>& Source() {
  static std::function<uint32_t()> source;
  return source;
}

}  // namespace

uint32_t GetPlayerTicks() { return Source() ? Source()() : SDL_GetTicks(); }

void SetPlayerTickSource(std::function<uint32_t()> source) { Source() = std::move(source); }

void ShareThePlayerClock() {
  SetSceneTickSource(PlayerMilliseconds);
  SetInterfaceTickSource(PlayerMilliseconds);
  TDialogPanel::SetTickSource(PlayerMilliseconds);
  SetParticleTickSource(GetPlayerTicks);
}
