/*
 * Probes the display named by the environment before SDL starts its video, and afterwards turns a
 * windowless driver into a line for the user. Before the start, the DISPLAY name is parsed into
 * socket addresses, which are tried in order; the first that accepts a connection gets a set-up
 * request and decides the result. An empty string means no problem was found, which also covers
 * cases left to SDL, such as an unreadable name or a server that isn't listening. After the start,
 * only the driver's name and the same variables are looked at, with no new connection.
 */
#include "app/shell/display_check.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace {

// An unset variable and one set to nothing both come back empty, so the callers treat them alike.
std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

// Waits for the socket to become ready for `events`; false on a time-out
// or an error.
bool WaitFor(int fd, short events, int32_t ms) {
  pollfd entry{fd, events, 0};
  for (;;) {
    const int n = poll(&entry, 1, ms);
    if (n < 0 && errno == EINTR) continue;
    // A hang-up or error reported without one of the wanted events counts as not ready.
    return n == 1 && (entry.revents & events) != 0;
  }
}

// A connected, non-blocking socket to the address; -1 when none could be
// made within the time.
int Connect(const TXServerAddress& address, int32_t ms) {
  if (!address.path.empty()) {
    sockaddr_un un{};
    un.sun_family = AF_UNIX;
    // The '@' only marks an abstract name: it is dropped here, and the zeroed first byte of
    // sun_path takes its place.
    const bool abstract = address.path[0] == '@';
    const std::string name = abstract ? address.path.substr(1) : address.path;
    const size_t offset = abstract ? 1 : 0;
    if (name.size() + offset >= sizeof un.sun_path) return -1;
    std::memcpy(un.sun_path + offset, name.data(), name.size());
    // An abstract name is exactly as long as the length says, so no terminator is counted; a file
    // path counts its own. For display 0 the path has 17 characters, and both forms come to 18
    // bytes of sun_path.
    const socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + offset + name.size() + (abstract ? 0 : 1));
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&un), length) == 0) return fd;
    close(fd);
    return -1;
  }
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(address.host.c_str(), std::to_string(address.port).c_str(), &hints, &found) != 0) return -1;
  int fd = -1;
  for (addrinfo* at = found; at != nullptr && fd < 0; at = at->ai_next) {
    fd = socket(at->ai_family, at->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, at->ai_protocol);
    if (fd < 0) continue;
    if (connect(fd, at->ai_addr, at->ai_addrlen) == 0) break;
    int error = 0;
    socklen_t size = sizeof error;
    // A non-blocking connect that failed also makes the socket writable, so SO_ERROR tells the
    // real outcome. The time limit starts anew for each address.
    if (errno == EINPROGRESS && WaitFor(fd, POLLOUT, ms) && getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 &&
        error == 0)
      break;
    close(fd);
    // Back to -1, so that the loop goes on to the next address and the caller gets -1 after the
    // last.
    fd = -1;
  }
  freeaddrinfo(found);
  return fd;
}

// The X protocol's connection set-up without authorization: any server
// answers it, with its acceptance, a refusal or a request to authenticate.
bool Answers(int fd, int32_t ms) {
  const unsigned char setup[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  // MSG_NOSIGNAL turns a connection the server has already closed into a failed send; without it
  // SIGPIPE could end the player.
  if (!WaitFor(fd, POLLOUT, ms) || send(fd, setup, sizeof setup, MSG_NOSIGNAL) != ssize_t(sizeof setup)) return false;
  if (!WaitFor(fd, POLLIN, ms)) return false;
  unsigned char first = 0;
  // One byte is enough, since a refusal counts as an answer too; a server that closes without a
  // word gives 0 and so false.
  return recv(fd, &first, 1, 0) == 1;
}

// "5 s", "0.3 s".
std::string Seconds(int32_t ms) {
  std::string text = std::to_string(ms / 1000);
  if (ms % 1000 != 0) {
    // Adding 1000 keeps the leading zeros: 1050 ms gives "1050", then "050", then "05", so "1.05
    // s". The remainder isn't 0, so the trimming stops at a digit.
    std::string fraction = std::to_string(1000 + ms % 1000).substr(1);
    while (fraction.back() == '0') fraction.pop_back();
    text += "." + fraction;
  }
  return text + " s";
}

const char* const kNoWindow = ", so the game has no window to play in";

}  // namespace

bool XServerAddresses(const std::string& display, std::vector<TXServerAddress>& addresses) {
  addresses.clear();
  // The last colon divides host from number, so the colons inside "[::1]:0" stay with the host.
  const size_t colon = display.rfind(':');
  if (colon == std::string::npos) return false;
  std::string host = display.substr(0, colon);
  std::string number = display.substr(colon + 1);
  if (const size_t dot = number.find('.'); dot != std::string::npos) number.resize(dot);
  // At most five digits, so the conversion below cannot overflow.
  if (number.empty() || number.size() > 5 || number.find_first_not_of("0123456789") != std::string::npos) return false;
  const int32_t n = std::atoi(number.c_str());
  if (host == "unix") host.clear();
  if (host.empty()) {
    const std::string path = "/tmp/.X11-unix/X" + std::to_string(n);
    addresses.push_back({"@" + path, "", 0});
    addresses.push_back({path, "", 0});
  } else {
    // "[::1]" names an IPv6 host.
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    // The highest display number with a valid port is 59535.
    if (6000 + n > 65535) return false;
    addresses.push_back({"", host, 6000 + n});
  }
  return true;
}

void TKeptXConnection::Hold(int fd) {
  // The old descriptor is closed first, so `fd` must not be the one already held.
  Close();
  fd_ = fd;
}

void TKeptXConnection::Close() {
  if (fd_ >= 0) close(fd_);
  // Marks it as closed, so that a later call, such as the destructor's, doesn't close a reused
  // descriptor number.
  fd_ = -1;
}

std::string DisplayProblemBeforeVideo(int32_t answerMs, TKeptXConnection* kept) {
  if (!Env("SDL_VIDEODRIVER").empty()) return std::string();
  const std::string x = Env("DISPLAY");
  const std::string wayland = Env("WAYLAND_DISPLAY");
  if (x.empty() && wayland.empty())
    return "No display: neither DISPLAY nor WAYLAND_DISPLAY is set, so the game has no window to play in";
  // With only Wayland set there is no X server to probe.
  if (x.empty()) return std::string();
  std::vector<TXServerAddress> addresses;
  // A name Xlib cannot read fails SDL's X driver at once; what follows says so.
  if (!XServerAddresses(x, addresses)) return std::string();
  for (const TXServerAddress& address : addresses) {
    const int fd = Connect(address, answerMs);
    if (fd < 0) continue;
    const bool answers = Answers(fd, answerMs);
    if (answers && kept != nullptr) {
      // From here `kept` owns the descriptor; in the other branch it is closed at once.
      kept->Hold(fd);
    } else {
      close(fd);
    }
    // SDL's X driver would wait for this answer for ever.
    if (!answers)
      return "The X display " + x + " (DISPLAY) takes the connection but does not answer within " + Seconds(answerMs) +
             kNoWindow;
    return std::string();
  }
  // Nothing listens there: SDL tries the others, and what it ends with is
  // checked after it started.
  return std::string();
}

std::string DisplayProblemAfterVideo(const char* driver) {
  if (!Env("SDL_VIDEODRIVER").empty() || driver == nullptr) return std::string();
  const std::string name = driver;
  // Any other driver name is taken as one with windows.
  if (name != "offscreen" && name != "dummy" && name != "evdev") return std::string();
  const std::string x = Env("DISPLAY");
  const std::string wayland = Env("WAYLAND_DISPLAY");
  const std::string xName = "the X display " + x + " (DISPLAY)";
  const std::string waylandName = "the Wayland display " + wayland + " (WAYLAND_DISPLAY)";
  std::string line;
  if (!x.empty() && !wayland.empty())
    line = "Neither " + xName + " nor " + waylandName + " can be opened";
  else if (!x.empty() || !wayland.empty())
    line = (x.empty() ? waylandName : xName) + " cannot be opened";
  else
    return "No display: neither DISPLAY nor WAYLAND_DISPLAY is set" + std::string(kNoWindow);
  // The line may begin with the lower-case "the" of a display's name; it is never empty here, as
  // the case without displays has returned.
  line[0] = char(std::toupper(static_cast<unsigned char>(line[0])));
  return line + kNoWindow;
}
