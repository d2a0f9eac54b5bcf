#pragma once
// A database with the game object and all 44 game tables laid out from the
// schema data for any data version, without callbacks: a file's content as
// the loader would leave it before the upgrade.
#include "objectmodel/database.h"

namespace upgradetest {

class TGameDb : public TKestralune {
 public:
  explicit TGameDb(int32_t version);
  void SetDataVersion(int32_t version) override;
  TKesObjRef New(int32_t table, const TKesObjRef& parent, int32_t field) {
    return CreateObject(table, parent, field, false);
  }
};

}  // namespace upgradetest
