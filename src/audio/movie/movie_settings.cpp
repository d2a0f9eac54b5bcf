#include "audio/movie/movie_settings.h"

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

}  // namespace

TMovieSettings GetMovieSettings() {
  std::lock_guard<std::mutex> hold(SettingsLock());
  return Settings();
}

void SetMovieSettings(const TMovieSettings& settings) {
  std::lock_guard<std::mutex> hold(SettingsLock());
  Settings() = settings;
}
