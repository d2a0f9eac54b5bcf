#pragma once
// A database with the game object and the 44 game tables laid out for data
// version 198 (no defaults callbacks), and helpers to make objects.
#include <string>
#include <vector>

#include "objectmodel/database.h"
#include "objectmodel/object_ref.h"

namespace gametest {

class TGameDb : public TKestralune {
 public:
  TGameDb();
  void SetDataVersion(int32_t version) override;
  // A new object of the table under the parent's field (game object when null).
  TKesObjRef Make(int32_t table, const char16_t* name, const TKesObjRef& parent = TKesObjRef(), int32_t field = -1);
};

// A Texts object under `parent`'s field with one entry of language 0.
TKesObjRef MakeText(TGameDb& db, const TKesObjRef& parent, int32_t field, const char* text);

}  // namespace gametest
