#pragma once
// A stand-in for a local X display's server: a listening abstract socket
// where Xlib looks first, which takes connections (the kernel queues them)
// and, unless it answers, never reads or writes.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <string>
#include <thread>

namespace fakex {

// With `answer` one thread accepts a connection, reads its set-up, replies
// one byte and waits for the other side to close (PeerClosed).
class TFakeXServer {
 public:
  explicit TFakeXServer(bool answer) {
    for (number_ = 7700; number_ < 7800; ++number_) {
      fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_un un{};
      un.sun_family = AF_UNIX;
      const std::string path = "/tmp/.X11-unix/X" + std::to_string(number_);
      std::memcpy(un.sun_path + 1, path.data(), path.size());
      const socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + path.size());
      if (access(path.c_str(), F_OK) != 0 && bind(fd_, reinterpret_cast<sockaddr*>(&un), length) == 0 &&
          listen(fd_, 4) == 0)
        break;
      close(fd_);
      fd_ = -1;
    }
    if (answer && fd_ >= 0) {
      thread_ = std::thread([this, fd = fd_] {
        const int peer = accept(fd, nullptr, nullptr);
        if (peer < 0) return;
        char setup[12];
        if (recv(peer, setup, sizeof setup, MSG_WAITALL) == ssize_t(sizeof setup)) send(peer, "\0", 1, MSG_NOSIGNAL);
        while (recv(peer, setup, sizeof setup, 0) > 0) {
        }
        close(peer);
        peerClosed_ = true;
      });
    }
  }
  ~TFakeXServer() {
    if (fd_ >= 0) shutdown(fd_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) close(fd_);
  }
  bool Listening() const { return fd_ >= 0; }
  bool PeerClosed() const { return peerClosed_; }
  std::string Display() const { return ":" + std::to_string(number_) + ".0"; }

 private:
  int number_ = 0;
  int fd_ = -1;
  std::atomic<bool> peerClosed_{false};
  std::thread thread_;
};

}  // namespace fakex
