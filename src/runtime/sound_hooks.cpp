#include "runtime/sound_hooks.h"

#include "foundation/log.h"

namespace {
TRuntimeSoundHooks installed;
bool reportedPlay = false;
}  // namespace

void SetRuntimeSoundHooks(const TRuntimeSoundHooks& hooks) {
  installed = hooks;
  reportedPlay = false;
}

TRuntimeSoundHooks& RuntimeSoundHooks() { return installed; }

int32_t PlayRuntimeSound(const TString& path, const TKesObjRef& owner, int32_t volume, int32_t balance, bool loop,
                         int32_t kind, int32_t fadeInMs, bool flag) {
  if (installed.playSound) return installed.playSound(path, owner, volume, balance, loop, kind, fadeInMs, flag);
  if (!reportedPlay) {
    reportedPlay = true;
    KES_LOG(kLogError, u"Sound: no sound interface installed, \"%s\" not played", path);
  }
  return -1;
}
