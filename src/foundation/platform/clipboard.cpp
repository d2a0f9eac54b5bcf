/*
 * Moves text between TString and SDL's clipboard, converting to UTF-8 on the way out and back to
 * wide text on the way in.
 */
#include "foundation/platform/clipboard.h"

#include <SDL.h>

#include "foundation/log.h"

namespace {
TClipboard g_clipboard;
}
TClipboard* TheClipboard = &g_clipboard;

bool TClipboard::SetData(const TString& text) {
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0) {
    KES_LOG(kLogWarning, u"clipboard: no video subsystem");
    return false;
  }
  if (SDL_SetClipboardText(Utf8FromWide(text).c_str()) != 0) {
    KES_LOG(kLogWarning, u"clipboard: couldn't set text: %s", SDL_GetError());
    return false;
  }
  return true;
}

bool TClipboard::GetData(TString& text) {
  text.clear();
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0) {
    KES_LOG(kLogWarning, u"clipboard: no video subsystem");
    return false;
  }
  char* utf8 = SDL_GetClipboardText();
  if (!utf8) return false;
  text = WideFromUtf8(utf8);
  // SDL allocates this buffer for the caller, so it goes back through SDL_free once the text is
  // converted.
  SDL_free(utf8);
  return true;
}
