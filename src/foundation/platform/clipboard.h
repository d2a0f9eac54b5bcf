#pragma once
// The system clipboard, text only, through SDL. Needs SDL's video
// subsystem; without it the transfers fail with one log line.
#include <cstdint>

#include "foundation/text/tstring.h"

class TClipboard {
 public:
  bool Open() { return true; }
  void Close() {}
  void Clear() {}
  bool IsSupported(int32_t) const { return true; }
  // False (and one warning line) when the system clipboard refused the text.
  bool SetData(const TString& text);
  // An empty clipboard gives ""; false (text cleared, one warning line) when
  // there is no clipboard to read.
  bool GetData(TString& text);
};

extern TClipboard* TheClipboard;
