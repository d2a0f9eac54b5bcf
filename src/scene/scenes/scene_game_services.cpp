/*
 * Supplies the default bodies of the service interface and the pointer that decides which
 * implementation callers get. GetSceneGameServices returns a reference to the installed object, or
 * to a file-local base-class instance while the pointer is null, so the reference itself needs no
 * check. The defaults report their own name through Missing and then give back null, zero or empty
 * values, so results do need checking. An implementation that overrides only some methods inherits
 * these defaults for the others.
 */
#include "scene/scenes/scene_game_services.h"

#include <set>
#include <string>

#include "foundation/log.h"

namespace {

// The set lives as long as the process, so a name stays silenced even if an implementation is
// installed and removed later. It has no lock, so calls must come from one thread.
void Missing(const char* what) {
  static std::set<std::string> said;
  if (!said.insert(what).second) return;
  KES_LOG(kLogError, "Scene runtime: no game control installed for %s", what);
}

TSceneGameServices standIn;
// Not owned: nothing here deletes it, so the installer must keep it alive until it is replaced or
// reset to null.
TSceneGameServices* installed = nullptr;

}  // namespace

TSceneViewState* TSceneGameServices::GetSceneViewState() {
  Missing("GetSceneViewState");
  return nullptr;
}
TPoint TSceneGameServices::GetResolution() {
  Missing("GetResolution");
  // A zero size, so a caller must not divide by it unchecked.
  return TPoint(0, 0);
}
TKesObjRef TSceneGameServices::GetGame() {
  Missing("GetGame");
  return TKesObjRef();
}
TFontManager* TSceneGameServices::GetFontManager() {
  Missing("GetFontManager");
  return nullptr;
}
void TSceneGameServices::FindButtonEntities(const TKesObjRef& button, std::vector<TEntity>& out) {
  (void)button;
  // Emptied so that entries from an earlier use of the vector are not taken for results.
  out.clear();
  Missing("FindButtonEntities");
}
void TSceneGameServices::PlaceInterfaces(bool, TGInterface*) { Missing("PlaceInterfaces"); }
TString TSceneGameServices::BuildActionText() {
  Missing("BuildActionText");
  return TString();
}
void TSceneGameServices::ScrollToCharacter() { Missing("ScrollToCharacter"); }
void TSceneGameServices::UpdateInterfaces() { Missing("UpdateInterfaces"); }
void TSceneGameServices::ReattachObjectTexts() { Missing("ReattachObjectTexts"); }
void TSceneGameServices::RefreshMousePosition() { Missing("RefreshMousePosition"); }
void TSceneGameServices::ResetInteraction() { Missing("ResetInteraction"); }
TKesObjRef TSceneGameServices::GetDialogObject() {
  Missing("GetDialogObject");
  return TKesObjRef();
}
void TSceneGameServices::StartDialog(const TKesObjRef&) { Missing("StartDialog"); }
void TSceneGameServices::EndDialog() { Missing("EndDialog"); }
void TSceneGameServices::AddObjectText(const TKesObjRef&, const TKesObjRef&, int32_t, const TKesObjRef&,
                                       const TPoint&) {
  Missing("AddObjectText");
}
void TSceneGameServices::SelectCursor(bool, const TKesObjRef&) { Missing("SelectCursor"); }
void TSceneGameServices::ForgetObject(TEntity) { Missing("ForgetObject"); }
void TSceneGameServices::DropUsedItem() { Missing("DropUsedItem"); }
void TSceneGameServices::ListSavegames(std::vector<int32_t>& numbers) {
  numbers.clear();
  Missing("ListSavegames");
}
TSavegameSlot* TSceneGameServices::CreateSavegameSlot(int32_t, int32_t, int32_t) {
  Missing("CreateSavegameSlot");
  return nullptr;
}
void TSceneGameServices::PlayMusic(const TString&, int32_t, int32_t, int32_t) { Missing("PlayMusic"); }
void TSceneGameServices::SetMusicVolume(const TString&, int32_t, int32_t) { Missing("SetMusicVolume"); }

// Chosen anew on each call; a reference kept across SetSceneGameServices still names the earlier
// object.
TSceneGameServices& GetSceneGameServices() { return installed ? *installed : standIn; }

void SetSceneGameServices(TSceneGameServices* services) { installed = services; }
