/*
 * Reads the player's ticks from a replaceable source; while that is empty, SDL's millisecond
 * counter answers.
 */
#include "app/player_clock.h"

#include <SDL.h>

namespace {

std::function<uint32_t()>& Source() {
  static std::function<uint32_t()> source;
  return source;
}

}  // namespace

uint32_t GetPlayerTicks() { return Source() ? Source()() : SDL_GetTicks(); }

void SetPlayerTickSource(std::function<uint32_t()> source) { Source() = std::move(source); }
