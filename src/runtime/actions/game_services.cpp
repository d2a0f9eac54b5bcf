#include "runtime/actions/game_services.h"

#include <set>
#include <string>

#include "foundation/log.h"

namespace {

// Overrides just the pure virtual calls. The operations with default bodies are inherited, so with
// nothing installed ChangeScene still logs its own line in addition to the general one from
// Missing.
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
  // Where the result is not a handle, the comma operator runs Missing for its log line, discards
  // the empty handle and yields the value after the comma.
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
  // The flag is shared by all overrides, so whichever is called first logs and the rest stay
  // silent. It is never cleared: installing a control and later removing it does not bring a
  // second line.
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

// The names are kept as std::string, so equal text counts as the same operation even from
// different pointers. The operation must not be null, since a string is built from it.
void ReportMissingGameService(const char* operation) {
  static std::set<std::string> reported;
  // insert returns false in second when the name is already present, which ends repeat calls
  // before the log.
  if (!reported.insert(operation).second) return;
  KES_LOG(kLogError, "Actions: the game control does not offer \"%s\" yet; the action parts that need it are "
                     "not executed", operation);
}

bool TActionGameServices::ChangeScene(const TKesObjRef&, int32_t, int32_t) {
  return ReportMissingGameService("ChangeScene"), false;
}
bool TActionGameServices::ChangeSceneToObject(const TKesObjRef&, const TKesObjRef&, int32_t, int32_t) {
  return ReportMissingGameService("ChangeSceneToObject"), false;
}
// Callers have to handle null here, both from this default and when no scene is shown.
TGScene* TActionGameServices::GetShownRuntimeScene() {
  return ReportMissingGameService("GetShownRuntimeScene"), nullptr;
}
bool TActionGameServices::ShowText(const TKesObjRef&, const TKesObjRef&, const TPoint&, int32_t, const TKesObjRef&) {
  return ReportMissingGameService("ShowText"), false;
}
bool TActionGameServices::AddBackgroundText(const TKesObjRef&, const TKesObjRef&, const TPoint&, int32_t,
                                            const TKesObjRef&) {
  return ReportMissingGameService("AddBackgroundText"), false;
}
bool TActionGameServices::AddObjectText(const TKesObjRef&, const TKesObjRef&, const TPoint&, int32_t,
                                        const TKesObjRef&) {
  return ReportMissingGameService("AddObjectText"), false;
}
bool TActionGameServices::RemoveObjectText(const TKesObjRef&) {
  return ReportMissingGameService("RemoveObjectText"), false;
}
bool TActionGameServices::SkipText() { return ReportMissingGameService("SkipText"), false; }
bool TActionGameServices::StartDialog(const TKesObjRef&) { return ReportMissingGameService("StartDialog"), false; }
bool TActionGameServices::EndDialog() { return ReportMissingGameService("EndDialog"), false; }
bool TActionGameServices::IsTextShown(const TKesObjRef&) { return ReportMissingGameService("IsTextShown"), false; }
// The refusal reads as "not free", so an action waiting for texts to end gets no go-ahead from a
// control that lacks this operation.
bool TActionGameServices::IsFreeOfTextAndDialog() {
  return ReportMissingGameService("IsFreeOfTextAndDialog"), false;
}
bool TActionGameServices::IsCharacterTalking(const TKesObjRef&) {
  return ReportMissingGameService("IsCharacterTalking"), false;
}
bool TActionGameServices::AddPointFieldTween(const TKesObjRef&, int32_t, const TPoint&, const TPoint&, int32_t) {
  return ReportMissingGameService("AddPointFieldTween"), false;
}
// The list is left as the caller passed it; only the false result tells that nothing was filled
// in.
bool TActionGameServices::GetActiveInterfaces(TKesObjRefList&) {
  return ReportMissingGameService("GetActiveInterfaces"), false;
}
bool TActionGameServices::SetCursor(const TKesObjRef&) { return ReportMissingGameService("SetCursor"), false; }
bool TActionGameServices::SetHeldItem(const TKesObjRef&) { return ReportMissingGameService("SetHeldItem"), false; }
bool TActionGameServices::DropItem() { return ReportMissingGameService("DropItem"), false; }
bool TActionGameServices::DropUsedItem() { return ReportMissingGameService("DropUsedItem"), false; }
bool TActionGameServices::SaveInteractionObject() {
  return ReportMissingGameService("SaveInteractionObject"), false;
}
bool TActionGameServices::RestoreInteractionObject() {
  return ReportMissingGameService("RestoreInteractionObject"), false;
}

// The choice is made on each call. A reference kept by a caller does not follow a later
// SetActionGameServices.
TActionGameServices& GetActionGameServices() { return installedServices ? *installedServices : missingServices; }

// Only the pointer is stored and nothing here deletes it, so the object must outlive its
// installation; pass null before destroying it.
void SetActionGameServices(TActionGameServices* services) { installedServices = services; }
