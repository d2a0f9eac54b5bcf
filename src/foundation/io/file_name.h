#pragma once
// TFileName: a TString holding a path in the engine's backslash form.
#include "foundation/text/tstring.h"

class TFileName : public TString {
 public:
  TFileName() = default;
  TFileName(const TString& path) : TString(path) { Normalize(); }
  // '/' becomes '\\' and doubled backslashes collapse, except the two that
  // open a network path.
  void Normalize();
};
