#pragma once
// Start-up's connection to the editor (option "deb"): retried until it
// succeeds or a time limit has passed, so that an editor host that never
// answers cannot hang the start of the game.
#include <cstdint>
#include <functional>
#include <string>

class TEditorLink;

constexpr int32_t kDefaultEditorConnectLimitMs = 30000;
constexpr int32_t kEditorConnectRetryMs = 200;

// Tries every kEditorConnectRetryMs on the player clock; after limitMs logs an
// error and returns false. sleep waits the given milliseconds (SDL_Delay when
// empty).
bool ConnectEditorLinkWithin(TEditorLink& link, const std::string& host, int32_t port, int32_t limitMs,
                             const std::function<void(uint32_t)>& sleep = {});
