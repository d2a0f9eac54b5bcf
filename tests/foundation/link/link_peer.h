#pragma once
// Stand-in editors for the link tests: a raw TCP listener that checks and
// writes bytes by hand, and a scripted editor on TEditorLinkServer that
// answers the player's requests from a thread.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/link/editor_link.h"

inline std::string Id(uint32_t id) { return {char(id >> 24), char(id >> 16), char(id >> 8), char(id)}; }

inline std::string Frame(const char (&id)[5], const std::string& payload) {
  return EncodeLinkHeader(MakeMessageId(id), uint32_t(payload.size())) + payload;
}

// Polls until the link returns a message or the time is up.
inline int32_t ReceiveWithin(TEditorLink& link, std::string& payload, int ms = 3000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    int32_t id = link.Receive(payload);
    if (id != -1) return id;
    link.WaitForData(10);
  }
  return -1;
}

// A loopback port that the system had free a moment ago. Tests whose code
// can be told the port listen there, so that another program holding the
// editor link's fixed port cannot make them fail.
inline int FreeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = 0;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof addr;
  int port = -1;
  if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) == 0)
    port = ntohs(addr.sin_port);
  if (fd >= 0) ::close(fd);
  return port;
}

// Why nothing can listen on the loopback port, for a failure message that
// says so plainly: on the fixed port, another program or test holds it.
inline std::string ListenFailure(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(uint16_t(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  const int error = errno;
  ::close(fd);
  std::string why = "nothing can listen on 127.0.0.1:" + std::to_string(port) + ": ";
  why += bound ? "the port was free again when checked" : std::strerror(error);
  if (port == kEditorLinkPort)
    why +=
        " (the editor link's fixed port: another program or test holds it; 'ss -ltnp sport = :" + std::to_string(port) +
        "' names it)";
  return why;
}

class RawListener {
 public:
  // `backlog`: connections the system completes before one is accepted.
  explicit RawListener(int port = kEditorLinkPort, int backlog = 8) : port_(port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ok_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd_, backlog) == 0;
  }
  ~RawListener() {
    CloseClient();
    StopListening();
  }
  bool ok() const { return ok_; }
  int port() const { return port_; }
  bool Accept(int ms = 3000) {
    pollfd pfd{fd_, POLLIN, 0};
    if (::poll(&pfd, 1, ms) <= 0) return false;
    CloseClient();
    client_ = ::accept(fd_, nullptr, nullptr);
    return client_ >= 0;
  }
  void Write(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::send(client_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return;
      done += size_t(n);
    }
  }
  // Reads exactly n bytes (or what arrives before the time is up).
  std::string Read(size_t n, int ms = 3000) {
    std::string out;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (out.size() < n && std::chrono::steady_clock::now() < end) {
      pollfd pfd{client_, POLLIN, 0};
      if (::poll(&pfd, 1, 20) <= 0) continue;
      char buf[4096];
      ssize_t got = ::recv(client_, buf, std::min(sizeof buf, n - out.size()), 0);
      if (got <= 0) break;
      out.append(buf, size_t(got));
    }
    return out;
  }
  void CloseClient() {
    if (client_ >= 0) ::close(client_);
    client_ = -1;
  }
  void StopListening() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int port_;
  int fd_ = -1;
  int client_ = -1;
  bool ok_ = false;
};

// An editor that answers from a thread. The handler gets each request and
// returns the reply payload, or nothing to stay silent.
class ScriptedEditor {
 public:
  struct Request {
    std::string id;
    std::string payload;
  };
  using Handler = std::function<std::optional<std::string>(const Request&)>;

  explicit ScriptedEditor(int port = kEditorLinkPort) : port_(port) {
    listening_ = server_.Listen("127.0.0.1", port);
    thread_ = std::thread([this] { Run(); });
  }
  ~ScriptedEditor() {
    stop_ = true;
    thread_.join();
  }
  bool listening() const { return listening_; }
  int port() const { return port_; }
  void SetHandler(Handler h) {
    std::lock_guard<std::mutex> lock(mutex_);
    handler_ = std::move(h);
  }
  // Messages sent before the reply, to show that they do not confuse the wait.
  void SetNoise(std::string frameId) {
    std::lock_guard<std::mutex> lock(mutex_);
    noise_ = std::move(frameId);
  }
  // A message of the editor's own, as its commands are; safe from the handler.
  void Send(const std::string& id, const std::string& payload) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i) value = (value << 8) | uint8_t(i < id.size() ? id[i] : ' ');
    server_.Send(value, payload);
  }
  std::vector<Request> Requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }
  void ClearRequests() {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.clear();
  }
  bool WaitForClient(int ms = 3000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!server_.IsClientConnected() && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return server_.IsClientConnected();
  }
  // Waits until n requests arrived.
  bool WaitForRequests(size_t n, int ms = 3000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      if (Requests().size() >= n) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

 private:
  void Run() {
    while (!stop_) {
      std::string payload;
      int32_t id = server_.Receive(payload);
      if (id == -1) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      Request r{Id(uint32_t(id)), payload};
      Handler h;
      std::string noise;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(r);
        h = handler_;
        noise = noise_;
      }
      if (r.id == "CLOS" || !h) continue;
      std::optional<std::string> reply = h(r);
      if (!reply) continue;
      if (!noise.empty()) server_.Send(MakeMessageId("LOGX"), noise);
      server_.Send(uint32_t(id), *reply);
    }
  }

  TEditorLinkServer server_;
  int port_;
  bool listening_ = false;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mutex_;
  Handler handler_;
  std::string noise_;
  std::vector<Request> requests_;
};
