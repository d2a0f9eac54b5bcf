// The player's Main with the desktop's answers recorded instead: error boxes
// and the viewer become lines on standard output, so a test reads them and
// no box waits for a click. KES_TEST_EDITOR_LIMIT_MS shortens the time
// start-up keeps trying to reach an editor.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/shell/desktop.h"
#include "app/shell/player_main.h"
#include "app/shell/player_state.h"
#include "foundation/io/paths.h"
#include "render/d3d/d3d_facade.h"

namespace {

std::string OneLine(std::string text) {
  for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at)) text.replace(at, 1, "\\n");
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  // KES_TEST_REAL_BOXES leaves the error boxes to SDL, for a start without a display.
  if (std::getenv("KES_TEST_REAL_BOXES") == nullptr)
    SetD3DMessageBoxHook([](const std::string& title, const std::string& text) {
      std::printf("box [%s] [%s]\n", OneLine(title).c_str(), OneLine(text).c_str());
      std::fflush(stdout);
    });
  SetViewerHook([](const TString& path) {
    // As the viewer program would get it, unchanged.
    std::printf("viewer [%s]\n", Utf8FromWide(path).c_str());
    std::fflush(stdout);
  });
  if (const char* limit = std::getenv("KES_TEST_EDITOR_LIMIT_MS")) PlayerState.EditorConnectLimitMs = std::atoi(limit);
  return Main(argc, argv);
}
