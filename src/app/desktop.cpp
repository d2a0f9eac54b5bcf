/*
 * Shows error boxes and opens files in an outside program. Both convert the engine's strings
 * first, and a hook, if set, takes the place of the system's shell.
 */
#include "app/desktop.h"

#include <SDL2/SDL.h>

#include "foundation/io/paths.h"
#include "foundation/log.h"
#include "foundation/platform/system.h"
#include "render/d3d/d3d_facade.h"

namespace {

TViewerHook& ViewerHook() {
  static TViewerHook hook;
  return hook;
}

}  // namespace

void ShowErrorBox(const TString& title, const TString& text) {
  if (!ShowD3DMessageBox(Utf8FromWide(title), Utf8FromWide(text))) {
    KES_LOG(kLogError, "The error box could not be shown: %s", SDL_GetError());
  }
}

void OpenInViewer(const TString& path) {
  // The viewer is another program: it gets the path in the system's form.
  const TString target = WideFromUtf8(PosixPath(path).c_str());
  if (ViewerHook()) {
    ViewerHook()(target);
    return;
  }
  ShellOpen(target);
}

// Setting an empty hook brings back ShellOpen.
void SetViewerHook(TViewerHook hook) { ViewerHook() = std::move(hook); }
