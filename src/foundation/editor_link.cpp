#include "foundation/editor_link.h"

bool TEditorLink::IsConnected() const { return false; }

void TEditorLink::Send(uint32_t, const void*, uint32_t) {
  // No connection yet: nothing to send to.
}

TEditorLink& GetEditorLink() {
  static TEditorLink link;
  return link;
}
