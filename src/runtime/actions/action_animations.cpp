#include "runtime/actions/action_animations.h"

#include "foundation/log.h"

// The running-animation list is not part of this library yet: every helper
// logs one error and starts, finds and hides nothing.
namespace {
void ReportMissing() {
  static bool said = false;
  if (said) return;
  said = true;
  KES_LOG(kLogError, "Actions: no running animations in this player yet; animation parts do nothing");
}
}  // namespace

TCAnimation* StartAnimation(const TKesObjRef&, bool) {
  ReportMissing();
  return nullptr;
}

bool IsAnimationOrCharacterPlaying(const TKesObjRef&) {
  ReportMissing();
  return false;
}

void HideAnimationOrCharacterAnimation(const TKesObjRef&) { ReportMissing(); }

void HideAnimation(const TKesObjRef&) { ReportMissing(); }
