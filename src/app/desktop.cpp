#include "app/desktop.h"

#include "foundation/platform/system.h"
#include "render/d3d/d3d_facade.h"

namespace {

TViewerHook& ViewerHook() {
  static TViewerHook hook;
  return hook;
}

}  // namespace

void ShowErrorBox(const TString& title, const TString& text) {
  ShowD3DMessageBox(Utf8FromWide(title), Utf8FromWide(text));
}

void OpenInViewer(const TString& path) {
  if (ViewerHook()) {
    ViewerHook()(path);
    return;
  }
  ShellOpen(path);
}

void SetViewerHook(TViewerHook hook) { ViewerHook() = std::move(hook); }
