/*
 * Carries framed messages between player and editor over TCP: TEditorLink is the connecting end,
 * TEditorLinkServer the listening end that serves one client at a time. A message is an 8-byte
 * header, with the id big-endian and the length little-endian, followed by the payload. Both ends
 * send header and payload under one lock, and receive by pumping at most one chunk into a buffer
 * from which TakeMessage cuts complete messages. Connect or Listen has to succeed before anything
 * moves. When the client loses its connection, Pump tries one reconnect and otherwise asks the
 * player to exit.
 */
#include "foundation/link/editor_link.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "foundation/log.h"
#include "foundation/platform/process_globals.h"

namespace {

// The link's own codes are negative so that they can share an int with errno values, which are
// positive, and with 0 for success.
constexpr int kStatusClosed = -2;
constexpr int kStatusNothing = -1;
constexpr int kHostNotFound = -3;
constexpr size_t kChunk = 8192;

// Only O_NONBLOCK changes; the other descriptor flags are read first and written back.
void SetNonBlocking(int fd, bool on) {
  int flags = ::fcntl(fd, F_GETFL, 0);
  if (flags < 0) return;
  ::fcntl(fd, F_SETFL, on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK));
}

// One non-blocking read of at most one chunk, appended to out.
int RecvAvailable(int fd, std::string& out) {
  char buf[kChunk];
  ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
  if (n > 0) {
    out.append(buf, size_t(n));
    return 0;
  }
  // Zero bytes from a stream socket mean that the peer has finished sending, not that nothing has
  // arrived yet.
  if (n == 0) return kStatusClosed;
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return kStatusNothing;
  return errno;
}

// Blocking send of every byte in chunks of at most 8192; returns 0 or the error.
int SendAllOn(int fd, const void* data, size_t length) {
  // The link's sockets are non-blocking, so a full send buffer shows up as EAGAIN and is waited
  // out with poll, without a time limit. If the kernel takes each part whole, 20000 bytes go out
  // as 8192, 8192 and 3616.
  const char* p = static_cast<const char*>(data);
  size_t total = 0;
  while (total < length) {
    size_t part = std::min(length - total, kChunk);
    // MSG_NOSIGNAL turns a write to a closed connection into EPIPE; without it SIGPIPE would by
    // default end the process.
    ssize_t n = ::send(fd, p + total, part, MSG_NOSIGNAL);
    if (n > 0) {
      total += size_t(n);
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
      pollfd pfd{fd, POLLOUT, 0};
      ::poll(&pfd, 1, -1);
      continue;
    }
    return n == 0 ? kStatusClosed : errno;
  }
  return 0;
}

// Takes one complete message out of buffer; -1 while none is complete, -2
// when the header announces more than the link accepts.
int64_t TakeMessage(std::string& buffer, std::string& payload) {
  // The bytes 00 00 00 05 03 00 00 00 "abc" give id 5 and payload "abc", and 11 bytes leave the
  // buffer. While the message is incomplete, buffer and payload stay untouched.
  if (buffer.size() < 8) return -1;
  const auto* b = reinterpret_cast<const uint8_t*>(buffer.data());
  uint32_t length = uint32_t(b[4]) | (uint32_t(b[5]) << 8) | (uint32_t(b[6]) << 16) | (uint32_t(b[7]) << 24);
  // Checked before the wait for the payload, so an excessive length is refused as soon as the
  // header is in.
  if (length > kMaxLinkMessageLength) return -2;
  // The subtraction cannot wrap, since at least 8 bytes are present here.
  if (buffer.size() - 8 < length) return -1;
  uint32_t id = (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
  payload.assign(buffer, 8, length);
  buffer.erase(0, size_t(length) + 8);
  // Widened to 64 bits so that an id with its top bit set stays distinct from the results -1 and
  // -2.
  return int64_t(id);
}

// A connect waits at most connectTimeoutMs when that is not negative: an
// address that drops packets would otherwise hold the caller for the
// system's whole SYN timeout.
int ConnectWithin(int fd, const sockaddr* address, socklen_t length, int connectTimeoutMs) {
  if (connectTimeoutMs >= 0) SetNonBlocking(fd, true);
  int rc = ::connect(fd, address, length);
  // A signal ends a blocking connect's wait, not the connect: it goes on and
  // is waited for as a non-blocking one is.
  if (rc != 0 && (errno == EINPROGRESS || errno == EINTR)) {
    // A negative timeout makes poll wait without limit, which suits a blocking connect that a
    // signal interrupted.
    pollfd waiting{fd, POLLOUT, 0};
    do {
      rc = ::poll(&waiting, 1, connectTimeoutMs);
    } while (rc < 0 && errno == EINTR);
    if (rc == 0) {
      errno = ETIMEDOUT;
      rc = -1;
    } else if (rc > 0) {
      // Writable only means that the connect has finished; SO_ERROR tells whether it succeeded.
      int error = 0;
      socklen_t size = sizeof error;
      ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size);
      errno = error;
      rc = error == 0 ? 0 : -1;
    }
  }
  // Blocking mode returns only on success; after a failure the caller closes the descriptor.
  if (rc == 0 && connectTimeoutMs >= 0) SetNonBlocking(fd, false);
  return rc;
}

// Tries the IPv4 addresses of the host in turn until one connects or listens. Success is told by
// the returned descriptor alone: status may still hold the error of an earlier address.
int MakeStreamSocket(const char* host, int32_t port, bool passive, int& status, int connectTimeoutMs = -1) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  if (passive) hints.ai_flags = AI_PASSIVE;
  addrinfo* found = nullptr;
  std::string service = std::to_string(port);
  // A null or empty host means all local interfaces for a passive socket and loopback for a
  // connecting one.
  if (::getaddrinfo(host && *host ? host : nullptr, service.c_str(), &hints, &found) != 0 || !found) {
    status = kHostNotFound;
    return -1;
  }
  int fd = -1;
  status = 0;
  for (addrinfo* ai = found; ai; ai = ai->ai_next) {
    fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) {
      status = errno;
      continue;
    }
    int rc;
    if (passive) {
      // SO_REUSEADDR lets a restarted listener bind while connections of the previous one are
      // still in TIME_WAIT.
      int one = 1;
      ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
      rc = ::bind(fd, ai->ai_addr, ai->ai_addrlen);
      if (rc == 0) rc = ::listen(fd, 32);
    } else {
      rc = ConnectWithin(fd, ai->ai_addr, ai->ai_addrlen, connectTimeoutMs);
    }
    if (rc == 0) break;
    // Saved before close, which may overwrite errno.
    status = errno;
    ::close(fd);
    fd = -1;
  }
  ::freeaddrinfo(found);
  return fd;
}

void WriteLinkError(int32_t level, int status) { KES_LOG(level, "%s", LinkErrorText(status)); }

// Failed connects log at most one line in this time.
constexpr int64_t kConnectErrorLogPeriodMs = 1000;

// Set while a send error is being logged, so that the log's own forwarding of
// that line cannot fail into another error line.
thread_local bool loggingSendError = false;

}  // namespace

// The byte order must match TakeMessage: id 0x0102 with length 300 becomes 00 00 01 02 2C 01 00
// 00.
std::string EncodeLinkHeader(uint32_t id, uint32_t length) {
  std::string h(8, '\0');
  h[0] = char(id >> 24);
  h[1] = char(id >> 16);
  h[2] = char(id >> 8);
  h[3] = char(id);
  h[4] = char(length);
  h[5] = char(length >> 8);
  h[6] = char(length >> 16);
  h[7] = char(length >> 24);
  return h;
}

// Accepts both the link's negative codes and errno values; whatever has no fixed text here goes to
// strerror.
std::string LinkErrorText(int status) {
  switch (status) {
    case 0:
      return "";
    case kStatusClosed:
    case ECONNABORTED:
    case ECONNRESET:
    case EPIPE:
      return "closed";
    case kStatusNothing:
    case ETIMEDOUT:
      return "timeout";
    case EACCES:
    case EPERM:
      return "permission denied";
    case EADDRINUSE:
      return "address already in use";
    case EISCONN:
      return "already connected";
    case ECONNREFUSED:
      return "connection refused";
    case kHostNotFound:
      return "host not found";
    default:
      return std::strerror(status);
  }
}

// --- TEditorLink ---

TEditorLink::TEditorLink() = default;

TEditorLink::~TEditorLink() { CloseSocket(); }

bool TEditorLink::IsConnected() const { return socket_.load() >= 0; }

// Takes the send lock so that a descriptor is not closed, and its number reused, in the middle of
// a message. The exchange makes a repeated call harmless: it finds -1.
void TEditorLink::CloseSocket() {
  std::lock_guard<std::recursive_mutex> lock(sendMutex_);
  int fd = socket_.exchange(-1);
  if (fd >= 0) ::close(fd);
}

// The old connection is dropped first, so a failed attempt leaves the link unconnected. Host and
// port are kept for the reconnect in Pump.
bool TEditorLink::Connect(const char* host, int32_t port, int connectTimeoutMs) {
  host_ = host ? host : "";
  port_ = port;
  CloseSocket();
  int status = 0;
  int fd = MakeStreamSocket(host_.c_str(), port, false, status, connectTimeoutMs);
  if (fd < 0) {
    // Start-up retries every 200 ms while no editor listens: the same
    // failure once a second says why without flooding the log; another
    // failure is new and said at once.
    static std::mutex mutex;
    static int64_t lastLoggedMs = 0;
    static int lastStatus = 0;
    const int64_t now =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    bool log = false;
    {
      std::lock_guard<std::mutex> hold(mutex);
      // With retries 200 ms apart, a status logged at 5000 ms stays quiet from 5200 to 5800 and is
      // logged again at 6000. The first failure differs from the initial 0 and is logged at once.
      if (status != lastStatus || now - lastLoggedMs >= kConnectErrorLogPeriodMs) {
        log = true;
        lastStatus = status;
        lastLoggedMs = now;
      }
    }
    if (log) WriteLinkError(kLogInfo, status);
    return false;
  }
  int one = 1;
  // Requests wait for their replies: small messages must not sit in Nagle's buffer.
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  SetNonBlocking(fd, true);
  std::lock_guard<std::recursive_mutex> lock(sendMutex_);
  socket_.store(fd);
  return true;
}

int TEditorLink::SendAll(int fd, const void* data, size_t length) { return SendAllOn(fd, data, length); }

// Header and payload go out under one lock, otherwise messages from two threads could interleave
// and the receiver would lose the framing. The error is logged after the lock is released.
void TEditorLink::SendFramed(uint32_t id, const void* payload, uint32_t length, bool logErrors) {
  if (!IsConnected()) return;
  int status = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(sendMutex_);
    // Read again under the lock, because the link may have been closed since the check above.
    int fd = socket_.load();
    if (fd < 0) return;
    std::string header = EncodeLinkHeader(id, length);
    status |= SendAll(fd, header.data(), header.size());
    if (status == 0 && length) status |= SendAll(fd, payload, length);
  }
  // A broken connection is noticed and handled by the next pump.
  if (status != 0 && logErrors && !loggingSendError) {
    loggingSendError = true;
    WriteLinkError(kLogError, status);
    loggingSendError = false;
  }
}

// Failed sends stay silent here and in SendData; the string overload and SendId log them.
void TEditorLink::Send(uint32_t id, const void* payload, uint32_t length) { SendFramed(id, payload, length, false); }

void TEditorLink::Send(uint32_t id, const std::string& payload) {
  SendFramed(id, payload.data(), uint32_t(payload.size()), true);
}

void TEditorLink::SendId(uint32_t id) { SendFramed(id, nullptr, 0, true); }

// A negative length is sent as 0, so only the header goes out.
void TEditorLink::SendData(uint32_t id, const void* data, int32_t length) {
  SendFramed(id, data, length > 0 ? uint32_t(length) : 0, false);
}

void TEditorLink::Disconnect() { CloseSocket(); }

void TEditorLink::Pump() {
  int fd = socket_.load();
  if (fd < 0) return;
  int status = RecvAvailable(fd, receiveBuffer_);
  if (status == 0 || status == kStatusNothing) return;
  // Closed or broken: one reconnect to the same editor; what was buffered stays.
  std::string host = host_;
  // Connect assigns host_, so it is given the text of a copy rather than a pointer into the string
  // it overwrites.
  if (Connect(host.c_str(), port_)) return;
  WriteLinkError(kLogInfo, status);
  // The editor that drives this player is gone and cannot be reached again:
  // there is nothing left to play for it, so the player ends, normally. The
  // caller may be deep in a frame or a wait: the link goes quiet and the
  // frame loop does the ending.
  CloseSocket();
  RequestPlayerExit(0);
}

// One call reads at most one chunk, so a 20000-byte payload needs at least three calls; until it
// is complete the result is -1.
int32_t TEditorLink::Receive(std::string& payload) {
  if (!IsConnected()) return -1;
  Pump();
  int64_t id = TakeMessage(receiveBuffer_, payload);
  if (id == -2) {
    KES_LOG(kLogError, "editor link: a message announces more than %u bytes; closing the link", kMaxLinkMessageLength);
    // After a refused header there is no telling where the next message starts, so the whole
    // buffer goes.
    receiveBuffer_.clear();
    CloseSocket();
    return -1;
  }
  return int32_t(id);
}

// True means that Receive is worth calling, not that a message is complete: a buffered header is
// enough, and poll also wakes for a hang-up.
bool TEditorLink::WaitForData(int timeoutMs) {
  int fd = socket_.load();
  if (fd < 0) return false;
  if (receiveBuffer_.size() >= 8) return true;
  pollfd pfd{fd, POLLIN, 0};
  return ::poll(&pfd, 1, timeoutMs) > 0;
}

TEditorLink& GetEditorLink() {
  static TEditorLink link;
  return link;
}

// --- TEditorLinkServer ---

TEditorLinkServer::TEditorLinkServer() = default;

TEditorLinkServer::~TEditorLinkServer() {
  if (clientSocket_ >= 0) ::close(clientSocket_);
  if (listenSocket_ >= 0) ::close(listenSocket_);
}

// Once listening, a further call keeps the existing socket and ignores its arguments.
bool TEditorLinkServer::Listen(const char* host, int32_t port) {
  if (listenSocket_ >= 0) return true;
  int status = 0;
  listenSocket_ = MakeStreamSocket(host, port, true, status);
  if (listenSocket_ < 0) return false;
  SetNonBlocking(listenSocket_, true);
  return true;
}

// The receive buffer is left alone, so complete messages that arrived before the disconnect can
// still be taken by Receive.
void TEditorLinkServer::DisconnectClient() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (clientSocket_ >= 0) ::close(clientSocket_);
  clientSocket_ = -1;
  clientConnected_ = false;
}

void TEditorLinkServer::Pump() {
  if (listenSocket_ < 0) return;
  if (clientConnected_) {
    int status = RecvAvailable(clientSocket_, receiveBuffer_);
    if (status != 0 && status != kStatusNothing) {
      KES_LOG(kLogInfo, "disconnected");
      DisconnectClient();
    }
    return;
  }
  // Slows down a caller that polls while no client is there: each such call costs 300 ms. The lock
  // is not held meanwhile.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // The listening socket is non-blocking, so this returns at once when nobody is waiting. The
  // flags are given for the new socket because Linux does not pass them on from the listener.
  int fd = ::accept4(listenSocket_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd < 0) return;
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  clientSocket_ = fd;
  clientConnected_ = true;
}

int32_t TEditorLinkServer::Receive(std::string& payload) {
  Pump();
  int64_t id = TakeMessage(receiveBuffer_, payload);
  if (id == -2) {
    KES_LOG(kLogError, "editor link server: oversized message; dropping the player");
    receiveBuffer_.clear();
    DisconnectClient();
    return -1;
  }
  if (id == -1) {
    // A message that stops growing is given up: a new buffer size starts the count at 1, and the
    // 100th check in a row with that size empties the buffer. Fewer than 8 bytes are not counted.
    if (receiveBuffer_.size() >= 8) {
      if (receiveBuffer_.size() == stalledSize_) {
        if (++stalledChecks_ >= 100) {
          receiveBuffer_.clear();
          stalledChecks_ = 0;
        }
      } else {
        stalledSize_ = receiveBuffer_.size();
        stalledChecks_ = 1;
      }
    }
    return -1;
  }
  stalledChecks_ = 0;
  return int32_t(id);
}

// Without a client the message is dropped silently. A failed send is logged but keeps the client;
// disconnecting is left to Pump.
void TEditorLinkServer::SendData(uint32_t id, const void* data, int32_t length) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!clientConnected_) return;
  uint32_t n = length > 0 ? uint32_t(length) : 0;
  std::string header = EncodeLinkHeader(id, n);
  int status = SendAllOn(clientSocket_, header.data(), header.size());
  if (status == 0 && n) status = SendAllOn(clientSocket_, data, n);
  if (status != 0) {
    WriteLinkError(kLogError, status);
    return;
  }
  // Logs the size on the wire and then the payload size, or 8 for a bare header: 5 bytes give "13
  // 5", none give "8 8".
  KES_LOG(kLogInfo, "%u %u", 8 + n, n ? n : 8);
}

void TEditorLinkServer::SendId(uint32_t id) { SendData(id, nullptr, 0); }

void TEditorLinkServer::Send(uint32_t id, const std::string& payload) {
  SendData(id, payload.data(), int32_t(payload.size()));
}

std::string TEditorLinkServer::PeerAddress() const {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  if (clientSocket_ < 0 || ::getpeername(clientSocket_, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
      addr.sin_family != AF_INET)
    return "getpeername failed";
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &addr.sin_addr, text, sizeof text);
  std::string out = std::string(text) + ":";
  // A port of 0 leaves the text ending in the colon.
  if (uint16_t port = ntohs(addr.sin_port)) out += std::to_string(port);
  return out;
}

// Writes 50 bytes to a line, hex first and then the same bytes as text, so 120 bytes make lines of
// 50, 50 and 20.
void LogHexDump(const void* data, int32_t length) {
  if (LogLevel < kLogInfo) return;
  const auto* bytes = static_cast<const uint8_t*>(data);
  for (int32_t start = 0; start < length; start += 50) {
    int32_t end = std::min(length, start + 50);
    std::string line;
    // Room for two hex digits, the space and the terminator.
    char hex[4];
    for (int32_t i = start; i < end; ++i) {
      std::snprintf(hex, sizeof hex, "%02x ", bytes[i]);
      line += hex;
    }
    for (int32_t i = start; i < end; ++i) line += (bytes[i] < 0x20 || bytes[i] > 0x7F) ? '.' : char(bytes[i]);
    KES_LOG(kLogInfo, "%s", line);
  }
}
