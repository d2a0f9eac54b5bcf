// The player's Main with the desktop's answers recorded instead: error boxes
// and the viewer become lines on standard output, so a test reads them and
// no box waits for a click. KES_TEST_EDITOR_LIMIT_MS shortens the time
// start-up keeps trying to reach an editor; with KES_TEST_FOLDER_SYNC_FAILS
// every sync of a folder fails with EIO, as on a failing disk.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/shell/desktop.h"
#include "app/shell/player_main.h"
#include "app/shell/player_state.h"
#include "foundation/io/file_handle.h"
#include "foundation/io/paths.h"
#include "render/d3d/d3d_facade.h"

namespace {

std::string OneLine(std::string text) {
  for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at)) text.replace(at, 1, "\\n");
  return text;
}

int FsyncFailingOnFolders(int fd) {
  struct stat st {};
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    errno = EIO;
    return -1;
  }
  return fsync(fd);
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
  if (std::getenv("KES_TEST_FOLDER_SYNC_FAILS") != nullptr) DurableCalls().fsync = FsyncFailingOnFolders;
  return Main(argc, argv);
}
