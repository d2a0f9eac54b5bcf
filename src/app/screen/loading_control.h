#pragma once
// TLoadingControl: the loading screen shown while the game data loads. A
// background picture centred on the screen and a status picture that is
// revealed (or shrinks away) with the progress, with optional music.
#include <cstdint>

#include "app/screen/paint_control.h"
#include "foundation/text/tstring.h"
#include "foundation/values/geometry.h"
#include "foundation/values/sprite.h"
#include "pictures/picture_io.h"

class TSoundInterface;

// What the game's first Loadings object gives, with the game resolution.
struct TLoadingSettings {
  TSprite background;
  TSprite status;
  // True when the status picture is revealed as the progress grows.
  bool cover = false;
  TString music;
  TPoint statusPosition{0, 0};  // relative to the background picture
  TPoint screenSize{0, 0};
};

class TLoadingControl : public TPaintControl {
 public:
  TLoadingControl() = default;

  // Loads both pictures, places them and starts the music when a sound
  // interface is given.
  void Setup(const TLoadingSettings& settings, TSoundInterface* sound);
  void SetProgress(int32_t done, int32_t total);
  // Whether the screen is due for a repaint at nowMs (a steady clock): the
  // first since Setup, a full progress that the screen does not show yet, or
  // one the repaint interval after the last repaint. A due repaint is taken:
  // the next one counts from nowMs.
  bool TakeRepaint(uint64_t nowMs, bool full);
  void SetRepaintInterval(uint64_t ms) { repaintMs_ = ms; }
  void Paint() override;

  // The loader reports progress for every table, and each repaint is a whole
  // presented frame (a vertical-sync wait, or a full software render): ten a
  // second are enough for a progress bar.
  static constexpr uint64_t kRepaintMs = 100;
  void StopMusic(TSoundInterface* sound);

  const TRect& GetStatusArea() const { return statusArea_; }
  const TRect& GetClip() const { return clip_; }
  const TPoint& GetStatusPosition() const { return statusPosition_; }
  bool GetCoverFlag() const { return cover_; }
  const TPictureIO& GetBackground() const { return background_; }
  const TPictureIO& GetStatusPicture() const { return statusPicture_; }

 private:
  TRect statusArea_{0, 0, 0, 0};
  TRect clip_{0, 0, 0, 0};
  TPoint statusPosition_{0, 0};
  TPoint statusBase_{0, 0};
  bool cover_ = false;
  bool painted_ = false;
  // The last repaint showed full progress.
  bool shownFull_ = false;
  uint64_t lastRepaintMs_ = 0;
  uint64_t repaintMs_ = kRepaintMs;
  TPictureIO statusPicture_;
  TPictureIO background_;
  TString music_;
};
