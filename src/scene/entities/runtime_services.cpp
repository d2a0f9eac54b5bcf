/*
 * Keeps the one pointer through which scene code reaches the game runtime, with a fallback object
 * that logs and does nothing while that pointer is null. GetSceneRuntimeServices returns a
 * reference in both cases, so callers need no null check. The pointer is not owned here, so an
 * installed implementation has to outlive its use or be taken out by passing null.
 */
#include "scene/entities/runtime_services.h"

#include <set>
#include <string>

#include "foundation/log.h"
#include "scene/entities/entity_hooks.h"

void ReportMissingRuntimeService(const char* what) {
  static std::set<std::string> said;
  // insert gives false in second when the text is already in the set, so a repeat returns before
  // logging.
  if (!said.insert(what).second) return;
  KES_LOG(kLogError, "Scene runtime: no game runtime installed for %s", what);
}

namespace {

// Until the game runtime installs its services: one error per kind of call,
// and nothing done.
class TMissingRuntimeServices final : public TSceneRuntimeServices {
 public:
  void ReleaseAnimationOwner(TDrawableAnimation*, TEntity) override {
    Report(released_, "ReleaseAnimationOwner");
  }
  int32_t GetCharacterDirection(TEntity) override {
    Report(direction_, "GetCharacterDirection");
    return 0;
  }
  void UpdateAnimationPlacement(TEntity) override { Report(placement_, "UpdateAnimationPlacement"); }

 private:
  static void Report(bool& said, const char* what) {
    if (said) return;
    said = true;
    KES_LOG(kLogError, "Scene runtime: no game runtime installed for %s", what);
  }
  bool released_ = false;
  bool direction_ = false;
  bool placement_ = false;
};

TMissingRuntimeServices missingServices;
TSceneRuntimeServices* installedServices = nullptr;

}  // namespace

TSceneRuntimeServices& GetSceneRuntimeServices() {
  return installedServices ? *installedServices : missingServices;
}

void SetSceneRuntimeServices(TSceneRuntimeServices* services) { installedServices = services; }

TEntityMediaHooks& EntityMediaHooks() {
  static TEntityMediaHooks hooks;
  return hooks;
}
