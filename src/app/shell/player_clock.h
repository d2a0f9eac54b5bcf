#pragma once
// The player's one time source: the hold and double-click timers of the
// frame loop and the game control's tick all read it. SDL's ticks in the
// product; tests and automatic play-throughs step it by hand.
#include <cstdint>
#include <functional>

uint32_t GetPlayerTicks();
// Null puts SDL's ticks back.
void SetPlayerTickSource(std::function<uint32_t()> source);
// Makes the scenes' light-map fades, the interfaces' fades, the dialog
// panel's wheel and the particle systems read the player's clock as well;
// start-up calls it, so a stepped clock steps them too.
void ShareThePlayerClock();

// Milliseconds on the player's clock since the last Restart.
class TPlayerStopwatch {
 public:
  TPlayerStopwatch() : start_(GetPlayerTicks()) {}
  void Restart() { start_ = GetPlayerTicks(); }
  uint32_t Elapsed() const { return GetPlayerTicks() - start_; }

 private:
  uint32_t start_;
};
