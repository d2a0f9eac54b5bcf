#pragma once
// The movie settings that every playing movie reads: sound interface and
// volume, subtitle font manager, position and font, the wanted languages,
// the window size and the pause picture. The movie object's Open writes them
// for the whole process (the last Open wins); the player threads read a copy
// taken under the record's lock.
#include <cstdint>

#include "foundation/text/tstring.h"
#include "pictures/fonts/text_signals.h"

class TSignalSlot;

// Signals the player sends.
constexpr uint32_t kSignalIsSoundMuted = 4097;   // answer value 0/1

// A picture drawn over a paused movie; the movie object wraps the game's
// picture in one, and the drawing output draws it.
class TMoviePausePicture {
 public:
  virtual ~TMoviePausePicture() = default;
  // At the picture's own position, with an identity transform and full
  // opacity.
  virtual void Draw() = 0;
};

struct TMovieSettings {
  // Asked whether sound is muted; null plays at full gain without the check.
  TSignalSlot* soundInterface = nullptr;
  int32_t movieVolume = 100;  // 0..100
  // Draws the subtitles (signal 8196); null draws none.
  TSignalSlot* fontManager = nullptr;
  int32_t subtitleX = -1;  // (-1, -1): centred, 100 pixels above the bottom
  int32_t subtitleY = -1;
  int32_t subtitleFontId = 0;
  TString subtitleLanguage;  // empty takes no subtitles
  TString audioLanguage;     // empty takes the best audio track
  int32_t windowWidth = 0;
  int32_t windowHeight = 0;
  TMoviePausePicture* pausePicture = nullptr;  // not owned
};

// A copy of the current settings.
TMovieSettings GetMovieSettings();
void SetMovieSettings(const TMovieSettings& settings);

// The SDL tick count after the last presented frame; full-screen movies
// store it as the frame loop does after its own frames.
uint32_t GetLastPresentedFrameTime();
void SetLastPresentedFrameTime(uint32_t ticks);
