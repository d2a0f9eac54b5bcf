/*
 * Retries the editor connection until it succeeds or the limit leaves no room for another pause.
 */
#include "app/shell/editor_connect.h"

#include <SDL.h>

#include <algorithm>

#include "app/shell/player_clock.h"
#include "foundation/link/editor_link.h"
#include "foundation/log.h"

bool ConnectEditorLinkWithin(TEditorLink& link, const std::string& host, int32_t port, int32_t limitMs,
                             const std::function<void(uint32_t)>& sleep) {
  // A negative limit becomes 0, which still allows one attempt.
  const uint32_t limit = uint32_t(std::max<int32_t>(limitMs, 0));
  TPlayerStopwatch waited;
  for (;;) {
    // One attempt may not outlast what is left of the limit.
    const uint32_t left = waited.Elapsed() < limit ? limit - waited.Elapsed() : 0;
    // The attempt gets at least 1 ms, even when nothing is left.
    if (link.Connect(host.c_str(), port, int(std::max<uint32_t>(left, 1)))) return true;
    // With a limit of 30000, a failure at 29900 ends it, since 30100 would overrun.
    if (waited.Elapsed() + kEditorConnectRetryMs > limit) break;
    if (sleep) {
      sleep(kEditorConnectRetryMs);
    } else {
      SDL_Delay(kEditorConnectRetryMs);
    }
  }
  KES_LOG(kLogError, "No editor answered at %s within %d s; the game starts without the editor link.", host.c_str(),
          int(limit / 1000));
  return false;
}
