#include "app/screen/loading_control.h"

#include <algorithm>

#include "audio/sound/sound_interface.h"
#include "objectmodel/object_ref.h"

namespace {

void LoadPicture(TPictureIO& picture, const TSprite& sprite) {
  picture.Assign(sprite);
  if (!sprite.IsEmpty()) picture.Load(sprite.GetFilePath(), 0);
}

}  // namespace

void TLoadingControl::Setup(const TLoadingSettings& settings, TSoundInterface* sound) {
  painted_ = false;
  shownFull_ = false;
  LoadPicture(background_, settings.background);
  const TPoint centre((settings.screenSize.x - background_.GetWidth()) >> 1,
                      (settings.screenSize.y - background_.GetHeight()) >> 1);
  background_.SetPosition(centre);
  if (sound) {
    music_ = settings.music;
    if (!music_.empty()) sound->PlaySound(music_, TKesObjRef(), 100, 0, true, 0, 0, 0);
  }
  cover_ = settings.cover;
  LoadPicture(statusPicture_, settings.status);
  statusArea_ = TRect(settings.statusPosition.x, settings.statusPosition.y, statusPicture_.GetWidth(),
                      statusPicture_.GetHeight());
  statusBase_ = TPoint(centre.x + settings.statusPosition.x, centre.y + settings.statusPosition.y);
  statusPosition_ = statusBase_;
  statusPicture_.SetPosition(statusPosition_);
  clip_ = cover_ ? TRect(0, 0, 0, statusArea_.height) : TRect(0, 0, statusArea_.width, statusArea_.height);
}

void TLoadingControl::SetProgress(int32_t done, int32_t total) {
  // The loader's counts are data: no total shows no progress, and progress
  // beyond the total is whole.
  if (total <= 0) {
    done = 0;
    total = 1;
  }
  done = std::clamp(done, 0, total);
  const double step = double(statusArea_.width) / double(total);
  if (cover_) {
    clip_.width = int32_t(step * done);
  } else {
    statusPosition_.x = statusBase_.x + int32_t(step * done);
    clip_.width = int32_t(step * (total - done));
  }
  statusPicture_.SetPosition(statusPosition_);
}

bool TLoadingControl::TakeRepaint(uint64_t nowMs, bool full) {
  // Full progress is shown at once, unless the screen shows it already: the
  // loader reports it more than once at the end, and each repaint is a whole
  // presented frame. A clock that went back counts as due, so the screen
  // never freezes.
  const bool forced = full && !shownFull_;
  if (painted_ && !forced && nowMs >= lastRepaintMs_ && nowMs - lastRepaintMs_ < repaintMs_) return false;
  painted_ = true;
  shownFull_ = full;
  lastRepaintMs_ = nowMs;
  return true;
}

void TLoadingControl::Paint() {
  TPictureDrawParams params;
  background_.Draw(params);
  statusPicture_.DrawPart(clip_, 1.0f, int32_t(0x00FFFFFF));
}

void TLoadingControl::StopMusic(TSoundInterface* sound) {
  if (sound && !music_.empty()) sound->StopFile(music_);
}
