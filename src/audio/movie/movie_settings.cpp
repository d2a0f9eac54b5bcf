/*
 * Holds one process-wide settings record, copied whole in and out under a mutex, and a separate
 * tick count that needs no lock.
 */
#include "audio/movie/movie_settings.h"

#include <atomic>
#include <mutex>

namespace {

std::mutex& SettingsLock() {
  static std::mutex lock;
  return lock;
}

TMovieSettings& Settings() {
  static TMovieSettings settings;
  return settings;
}

std::atomic<uint32_t> lastPresentedFrameTime{0};

}  // namespace

TMovieSettings GetMovieSettings() {
  std::lock_guard<std::mutex> hold(SettingsLock());
  // The returned copy is made before `hold` unlocks, so a concurrent set cannot leave it half old,
  // half new.
  return Settings();
}

void SetMovieSettings(const TMovieSettings& settings) {
  std::lock_guard<std::mutex> hold(SettingsLock());
  Settings() = settings;
}

uint32_t GetLastPresentedFrameTime() { return lastPresentedFrameTime.load(); }

void SetLastPresentedFrameTime(uint32_t ticks) { lastPresentedFrameTime.store(ticks); }
