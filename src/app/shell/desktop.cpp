#include "app/shell/desktop.h"

#include <SDL2/SDL.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/io/paths.h"
#include "foundation/log.h"
#include "foundation/platform/process_globals.h"
#include "foundation/platform/system.h"
#include "render/d3d/d3d_facade.h"

namespace {

TViewerHook& ViewerHook() {
  static TViewerHook hook;
  return hook;
}

// The first argument of the player started again to show one box.
constexpr const char* kBoxHelperArgument = "--kes-error-box-helper";

volatile sig_atomic_t gEndRequested = 0;

void NoteEndRequest(int) { gEndRequested = 1; }

// In the helper: the player went away (its death signal) or asks the box to
// go. The helper leads its own process group, with whatever SDL started for
// the box, and takes the whole group with it.
void EndHelperGroup(int) {
  if (getpgrp() == getpid()) kill(0, SIGKILL);
  _exit(4);
}

struct TBoxResult {
  bool ended = false;   // a request to end the player closed it
  bool failed = false;  // it could not be shown, for `reason`
  std::string reason;
};

// SDL waits for its box without a look at signals, and a box it leaves
// behind outlives the player; so the box runs in a helper of ours, which
// the player waits for while it watches for SIGTERM and SIGINT.
TBoxResult ShowBoxInHelper(const std::string& caption, const std::string& body) {
  TBoxResult result;
  int reply[2];
  if (pipe2(reply, O_CLOEXEC) != 0) {
    if (!ShowD3DMessageBox(caption, body)) {
      result.failed = true;
      result.reason = SDL_GetError();
    }
    return result;
  }
  struct sigaction note {};
  note.sa_handler = NoteEndRequest;
  sigemptyset(&note.sa_mask);
  struct sigaction oldTerm;
  struct sigaction oldInt;
  gEndRequested = 0;
  sigaction(SIGTERM, &note, &oldTerm);
  sigaction(SIGINT, &note, &oldInt);
  const pid_t player = getpid();
  const pid_t helper = fork();
  if (helper == 0) {
    close(reply[0]);
    if (setpgid(0, 0) != 0) _exit(2);
    struct sigaction end {};
    end.sa_handler = EndHelperGroup;
    sigemptyset(&end.sa_mask);
    sigaction(SIGTERM, &end, nullptr);
    signal(SIGINT, SIG_IGN);
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != player) _exit(2);
    // A fresh program shows the box. This copy holds the player's display
    // connection, and SDL speaks on it around a box (the pointer, raising
    // the window): the player's requests and replies would then no longer
    // match, and its shutdown would wait on the connection for good.
    // The reply pipe is the one descriptor it is given beyond the standard
    // three.
    if (reply[1] > 3) CloseDescriptors(3, unsigned(reply[1]) - 1);
    CloseDescriptors(unsigned(reply[1]) + 1);
    if (fcntl(reply[1], F_SETFD, 0) == 0) {
      const std::string fd = std::to_string(reply[1]);
      const char* const args[] = {"kesplayer", kBoxHelperArgument, fd.c_str(), caption.c_str(), body.c_str(), nullptr};
      execv("/proc/self/exe", const_cast<char* const*>(args));
    }
    const std::string why = std::string("the error box's helper could not start: ") + std::strerror(errno);
    if (write(reply[1], why.data(), why.size()) < 0) _exit(3);
    _exit(1);
  }
  close(reply[1]);
  if (helper < 0) {
    close(reply[0]);
    sigaction(SIGTERM, &oldTerm, nullptr);
    sigaction(SIGINT, &oldInt, nullptr);
    if (!ShowD3DMessageBox(caption, body)) {
      result.failed = true;
      result.reason = SDL_GetError();
    }
    return result;
  }
  setpgid(helper, helper);  // also here, so the group is there before the first kill
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(helper, &status, WNOHANG);
    if (done == helper || (done < 0 && errno != EINTR)) break;
    // Its own signal handlers take SIGTERM and SIGINT; the window's close
    // comes through the quit's watchdog as the player's exit request.
    if (gEndRequested || IsPlayerExitRequested()) {
      result.ended = true;
      kill(-helper, SIGKILL);
      kill(helper, SIGKILL);
      while (waitpid(helper, &status, 0) < 0 && errno == EINTR) {
      }
      break;
    }
    usleep(20000);
  }
  sigaction(SIGTERM, &oldTerm, nullptr);
  sigaction(SIGINT, &oldInt, nullptr);
  if (!result.ended && WIFEXITED(status) && WEXITSTATUS(status) == 1) {
    char why[512];
    ssize_t got = 0;
    while ((got = read(reply[0], why, sizeof why)) < 0 && errno == EINTR) {
    }
    result.failed = true;
    result.reason.assign(why, got > 0 ? size_t(got) : 0);
  }
  close(reply[0]);
  return result;
}

}  // namespace

bool IsErrorBoxHelper(int argc, const char* const* argv) {
  return argc == 5 && std::strcmp(argv[1], kBoxHelperArgument) == 0;
}

int RunErrorBoxHelper(int argc, const char* const* argv) {
  if (!IsErrorBoxHelper(argc, argv)) return 2;
  // The exec reset the handlers: a SIGTERM ends the helper's group again.
  struct sigaction end {};
  end.sa_handler = EndHelperGroup;
  sigemptyset(&end.sa_mask);
  sigaction(SIGTERM, &end, nullptr);
  const int reply = std::atoi(argv[2]);
  if (ShowD3DMessageBox(argv[3], argv[4])) return 0;
  const char* why = SDL_GetError();
  if (reply > 2 && write(reply, why, std::strlen(why)) < 0) return 3;
  return 1;
}

bool ShowErrorBox(const TString& title, const TString& text) {
  const std::string caption = Utf8FromWide(title);
  const std::string body = Utf8FromWide(text);
  if (HasD3DMessageBoxHook()) {
    ShowD3DMessageBox(caption, body);
    return true;
  }
  const TBoxResult result = ShowBoxInHelper(caption, body);
  if (result.failed) KES_LOG(kLogError, "The error box could not be shown: %s", result.reason.c_str());
  if (result.ended) {
    KES_LOG(kLogError, "The error box was closed: the player was asked to end.");
    // The quit goes on to the frame loop, the one way out: a box shown in
    // the middle of the game must not swallow it.
    RequestPlayerExit(0);
  }
  return !result.ended;
}

namespace {

// One line of the text, broken to the columns. Counted in bytes: the
// boxes' texts are paths and English.
void WrapLine(const std::string& line, size_t columns, std::string& out) {
  size_t at = 0;
  while (line.size() - at > columns) {
    size_t cut = line.rfind(' ', at + columns);
    if (cut != std::string::npos && cut > at) {
      out.append(line, at, cut - at).push_back('\n');
      at = cut + 1;
      continue;
    }
    // One word longer than a line: after its last '/' that fits, else at
    // the column.
    cut = line.rfind('/', at + columns - 1);
    const size_t end = cut != std::string::npos && cut > at ? cut + 1 : at + columns;
    out.append(line, at, end - at).push_back('\n');
    at = end;
  }
  out.append(line, at, std::string::npos);
}

}  // namespace

std::string WrapForBox(const std::string& text, size_t columns) {
  if (columns == 0) return text;
  std::string out;
  size_t at = 0;
  for (;;) {
    const size_t end = text.find('\n', at);
    WrapLine(text.substr(at, end == std::string::npos ? std::string::npos : end - at), columns, out);
    if (end == std::string::npos) return out;
    out.push_back('\n');
    at = end + 1;
  }
}

namespace {

// Whether a program of that name is on PATH, as the spawn would find it.
bool OnSearchPath(const char* program) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  const std::string folders = path;
  size_t at = 0;
  for (;;) {
    const size_t end = folders.find(':', at);
    std::string folder = folders.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (folder.empty()) folder = ".";
    if (access((folder + "/" + program).c_str(), X_OK) == 0) return true;
    if (end == std::string::npos) return false;
    at = end + 1;
  }
}

bool toldNoViewer = false;

}  // namespace

void OpenInViewer(const TString& path) {
  // The viewer is another program: it gets the path in the system's form.
  const TString target = WideFromUtf8(PosixPath(path).c_str());
  if (ViewerHook()) {
    ViewerHook()(target);
    return;
  }
  // Many systems have no desktop opener (a server, a container): the spawn
  // would only fail with a line that names no file. One line says where the
  // file is instead, once in the process.
  if (!OnSearchPath("xdg-open")) {
    if (!toldNoViewer) KES_LOG(kLogWarning, u"No viewer (xdg-open) is installed to show %s", target);
    toldNoViewer = true;
    return;
  }
  ShellOpen(target);
}

void SetViewerHook(TViewerHook hook) { ViewerHook() = std::move(hook); }
