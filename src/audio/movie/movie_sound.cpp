#include "audio/movie/movie_sound.h"

#include <atomic>

#include "foundation/log.h"

// The sound system opens the device; until it is built, movie sound plays
// into whatever context the process has made current.
void EnsureMovieAudioDevice() {
  static std::atomic<bool> said{false};
  if (!said.exchange(true)) KES_LOG(kLogWarning, "movie sound: no sound system to open the audio device");
}
