// A game side with nothing in it: no scene, character, fonts or sound, the
// pointer at the origin. Tests override only what their case needs.
#pragma once

#include "devtools/devtools_services.h"

class TNullDevToolsServices : public TDevToolsServices {
 public:
  TGScene* GetShownScene() override { return nullptr; }
  TPoint GetCursorPosition() override { return {0, 0}; }
  TPoint GetLastMouseMovePosition() override { return {0, 0}; }
  TGCharacter* GetCurrentRuntimeCharacter() override { return nullptr; }
  TFontManager* GetDevToolsFontManager() override { return nullptr; }
  TSoundInterface* GetDevToolsSoundInterface() override { return nullptr; }
};
