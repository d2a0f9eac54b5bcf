#include "runtime/characters/character_services.h"

#include <set>
#include <string>

#include "foundation/log.h"

void ReportMissingCharacterService(const char* what) {
  static std::set<std::string> said;
  // The set keeps its own copy of the text, and insert reports whether it was new.
  if (!said.insert(what).second) return;
  KES_LOG(kLogError, "Characters: no game control installed, %s not carried out", what);
}

namespace {

class TMissingCharacterServices : public TCharacterServices {
 public:
  bool IsCharacterTalking(const TKesObjRef&) override {
    Report(0, "IsCharacterTalking");
    return false;
  }
  bool IsFreeOfTextAndDialog() override {
    Report(1, "IsFreeOfTextAndDialog");
    return false;
  }
  void ExecuteDestinationCommand(const TKesObjRef&, const TKesObjRef&) override {
    Report(2, "ExecuteDestinationCommand");
  }
  void RememberDestinationCommand(const TKesObjRef&, int32_t) override { Report(3, "RememberDestinationCommand"); }
  void AddAction(const TKesObjRef&) override { Report(4, "AddAction"); }
  void ShowText(const TKesObjRef&, const TTextRef&, int32_t) override { Report(5, "ShowText"); }
  void ActionAreaEvent(bool, const TKesObjRef&, const TKesObjRef&) override { Report(11, "ActionAreaEvent"); }
  void ChangeSceneWithCharacter(const TKesObjRef&, const TPoint&, int32_t) override {
    Report(6, "ChangeSceneWithCharacter");
  }
  void SetCharacterToScene(const TKesObjRef&, const TKesObjRef&, const TPoint&) override {
    Report(7, "SetCharacterToScene");
  }
  void SetFollowState(const TKesObjRef&) override { Report(8, "SetFollowState"); }
  bool GetScrollAndResolution(TPoint&, TPoint&) override {
    Report(9, "GetScrollAndResolution");
    return false;
  }
  void ApplyCharacterAudioBuses() override { Report(10, "ApplyCharacterAudioBuses"); }

 private:
  // Here kind is the index into reported_, so it must stay from 0 to 11; a further kind needs a
  // longer array.
  void Report(int32_t kind, const char* what) {
    if (reported_[kind]) return;
    reported_[kind] = true;
    KES_LOG(kLogError, "Characters: no game control installed, %s not carried out", what);
  }
  bool reported_[12] = {};
};

TMissingCharacterServices missing;
TCharacterServices* installed = nullptr;

}  // namespace

TCharacterServices& GetCharacterServices() { return installed ? *installed : missing; }

// The pointer is kept but not owned: the object has to live until another one or null is set.
void SetCharacterServices(TCharacterServices* services) { installed = services; }
