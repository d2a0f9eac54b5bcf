#pragma once
// TGInterface: the runtime interface that owns buttons and item slots.
#include <cstdint>

class TGInterface {
 public:
  virtual ~TGInterface() = default;
  // Re-evaluates every button's condition; with `refreshMouse` the hover is
  // found again.
  virtual void UpdateButtons(bool refreshMouse) = 0;
};
