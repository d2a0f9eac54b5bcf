#pragma once
// Makes a folder the process's current directory for one test and goes back
// afterwards: scripts' relative paths, controller.lua and the plugins folder
// are found from there.
#include <unistd.h>

#include <string>

namespace luatest {

class TWorkingFolder {
 public:
  explicit TWorkingFolder(const std::string& folder) {
    char buffer[4096];
    if (::getcwd(buffer, sizeof buffer)) saved_ = buffer;
    entered_ = ::chdir(folder.c_str()) == 0;
  }
  ~TWorkingFolder() {
    if (!saved_.empty()) (void)::chdir(saved_.c_str());
  }
  TWorkingFolder(const TWorkingFolder&) = delete;
  TWorkingFolder& operator=(const TWorkingFolder&) = delete;
  bool entered() const { return entered_; }

 private:
  std::string saved_;
  bool entered_ = false;
};

}  // namespace luatest
