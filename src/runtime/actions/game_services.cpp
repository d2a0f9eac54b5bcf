#include "runtime/actions/game_services.h"

#include "foundation/log.h"

namespace {

class TMissingGameServices final : public TActionGameServices {
 public:
  TKesObjRef GetCurrentCharacter() override { return Missing(); }
  TKesObjRef GetShownScene() override { return Missing(); }
  TKesObjRef GetRuntimeCharacter(const TKesObjRef&) override { return Missing(); }
  void SetCurrentCharacter(const TKesObjRef&, int32_t, const TKesObjRef&) override { Missing(); }
  void JumpCharactersToDestination() override { Missing(); }
  void ScrollToPoint(const TPoint&) override { Missing(); }
  void ResetInteraction() override { Missing(); }
  TKesObjRef GetInteractionObject() override { return Missing(); }
  void RemoveText(const TKesObjRef&) override { Missing(); }
  TEntity GetEntityOfObject(const TKesObjRef&) override { return Missing(), kNoEntity; }
  void AddFieldTween(const TKesObjRef&, int32_t, double, double, int32_t) override { Missing(); }
  bool SavegameExists(int32_t) override { return Missing(), false; }
  void DeleteSavegame(int32_t) override { Missing(); }
  void LoadSavegame(int32_t) override { Missing(); }
  void SaveGame(int32_t) override { Missing(); }
  void RequestQuit() override { Missing(); }
  bool IsVideoPlaying() override { return Missing(), false; }
  void PlayVideo(const TString&, bool, int32_t) override { Missing(); }
  bool IsTransitionRunning() override { return Missing(), false; }
  void SetRestoreScroll(const TPoint&) override { Missing(); }
  void ScrollSavegames(bool) override { Missing(); }

 private:
  TKesObjRef Missing() {
    if (!said_) {
      said_ = true;
      KES_LOG(kLogError, "Actions: no game control installed; game, scene and video requests are ignored");
    }
    return TKesObjRef();
  }
  bool said_ = false;
};

TMissingGameServices missingServices;
TActionGameServices* installedServices = nullptr;

}  // namespace

TActionGameServices& GetActionGameServices() { return installedServices ? *installedServices : missingServices; }

void SetActionGameServices(TActionGameServices* services) { installedServices = services; }
