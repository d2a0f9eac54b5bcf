#pragma once
// A stand-in editor for the link's fuzz targets: a listening socket on the
// loopback address at a port the system picks, whose accepted ends get the
// fuzzer's bytes as the editor would send them.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

class TLoopbackEditor {
 public:
  TLoopbackEditor() {
    listening_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (listening_ < 0 || ::bind(listening_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listening_, 8) != 0 ||
        ::getsockname(listening_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      std::abort();
    }
    port_ = ntohs(address.sin_port);
  }
  ~TLoopbackEditor() { ::close(listening_); }

  int32_t Port() const { return port_; }

  // The end of the connection a link just made; -1 when none came.
  int Accept() {
    pollfd waiting{listening_, POLLIN, 0};
    if (::poll(&waiting, 1, 5000) <= 0) return -1;
    return ::accept4(listening_, nullptr, nullptr, SOCK_CLOEXEC);
  }

  // Every byte, waiting while the socket is full.
  static void Write(int fd, const uint8_t* data, size_t size) {
    size_t done = 0;
    while (done < size) {
      const ssize_t n = ::send(fd, data + done, size - done, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) std::abort();
      done += size_t(n);
    }
  }

  // Reads and drops what the link sent, without waiting.
  static void Drain(int fd) {
    char buffer[8192];
    while (::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
    }
  }

 private:
  int listening_ = -1;
  int32_t port_ = 0;
};
