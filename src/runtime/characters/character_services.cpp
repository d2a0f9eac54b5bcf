#include "runtime/characters/character_services.h"

#include "foundation/log.h"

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

 private:
  void Report(int32_t kind, const char* what) {
    if (reported_[kind]) return;
    reported_[kind] = true;
    KES_LOG(kLogError, "Characters: no game control installed, %s not carried out", what);
  }
  bool reported_[5] = {};
};

TMissingCharacterServices missing;
TCharacterServices* installed = nullptr;

}  // namespace

TCharacterServices& GetCharacterServices() { return installed ? *installed : missing; }

void SetCharacterServices(TCharacterServices* services) { installed = services; }
