#pragma once
// Redirects the process's standard output into a temporary file for the
// lifetime of the object; Text() reads what arrived so far.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

class CaptureStdout {
 public:
  CaptureStdout() {
    fflush(stdout);
    char name[] = "/tmp/kes-stdout-XXXXXX";
    fd_ = mkstemp(name);
    unlink(name);
    saved_ = dup(1);
    dup2(fd_, 1);
  }
  ~CaptureStdout() {
    Stop();
    close(fd_);
  }
  void Stop() {
    if (saved_ < 0) return;
    fflush(stdout);
    dup2(saved_, 1);
    close(saved_);
    saved_ = -1;
  }
  std::string Text() const {
    fflush(stdout);
    std::string out;
    char piece[65536];
    ssize_t n;
    off_t at = 0;
    while ((n = pread(fd_, piece, sizeof piece, at)) > 0) {
      out.append(piece, static_cast<size_t>(n));
      at += n;
    }
    return out;
  }
  CaptureStdout(const CaptureStdout&) = delete;
  CaptureStdout& operator=(const CaptureStdout&) = delete;

 private:
  int fd_ = -1;
  int saved_ = -1;
};
