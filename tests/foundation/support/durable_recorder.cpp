/*
 * Puts recording functions in place of the durable-write calls, notes each call with its paths and
 * content, and then passes it on to the system. The list is shared by the whole program and
 * guarded by a mutex, as the calls may come from several threads. CheckDurable later searches a
 * copy of that list for a file sync, a rename and a folder sync in this order.
 */
#include "foundation/support/durable_recorder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "foundation/io/file_handle.h"

namespace durable_recorder {

std::mutex recorderMutex;
std::vector<TDurableRecorder::Call> recorded;

// weakly_canonical accepts a path whose last parts do not exist, as with a rename target not yet
// created. On an error the path is used as given.
std::string Canonical(const std::string& path) {
  std::error_code error;
  const std::filesystem::path canonical = std::filesystem::weakly_canonical(path, error);
  return error ? path : canonical.string();
}

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

int RecordFsync(int fd) {
  TDurableRecorder::Call call;
  call.kind = "fsync";
  char target[4096];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
  // readlink writes no terminator, so the length it returns sets the end of the path.
  if (n > 0) call.path = std::string(target, size_t(n));
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    call.folder = true;
  } else if (!call.path.empty()) {
    // Opening the file anew through the link leaves the read and write position of fd alone.
    call.bytes = ReadWhole(link);
  }
  {
    std::lock_guard<std::mutex> lock(recorderMutex);
    recorded.push_back(call);
  }
  return SystemDurableCalls().fsync(fd);
}

int RecordRename(const char* from, const char* to) {
  TDurableRecorder::Call call;
  call.kind = "rename";
  // The paths are resolved before the rename, while the source still exists.
  call.path = Canonical(from);
  call.to = Canonical(to);
  {
    std::lock_guard<std::mutex> lock(recorderMutex);
    recorded.push_back(call);
  }
  return SystemDurableCalls().rename(from, to);
}

}  // namespace durable_recorder

using durable_recorder::Canonical;
using durable_recorder::ReadWhole;

TDurableRecorder::TDurableRecorder() {
  std::lock_guard<std::mutex> lock(durable_recorder::recorderMutex);
  durable_recorder::recorded.clear();
  DurableCalls() = TDurableCalls{durable_recorder::RecordFsync, durable_recorder::RecordRename};
}

TDurableRecorder::~TDurableRecorder() {
  std::lock_guard<std::mutex> lock(durable_recorder::recorderMutex);
  DurableCalls() = SystemDurableCalls();
  durable_recorder::recorded.clear();
}

std::vector<TDurableRecorder::Call> TDurableRecorder::Calls() const {
  std::lock_guard<std::mutex> lock(durable_recorder::recorderMutex);
  return durable_recorder::recorded;
}

std::string TDurableRecorder::CheckDurable(const std::string& target) const {
  const std::vector<Call> calls = Calls();
  const std::string file = Canonical(target);
  size_t rename = calls.size();
  // The search runs backwards to find the latest rename; calls.size() stands for none found. With
  // sync of tmp at 0, rename at 1 and sync of the folder at 2, rename becomes 1, sync becomes 0
  // and the last loop succeeds at 2.
  for (size_t i = calls.size(); i-- > 0;) {
    if (calls[i].kind == "rename" && calls[i].to == file) {
      rename = i;
      break;
    }
  }
  if (rename == calls.size()) return "no rename onto " + file;
  const std::string& source = calls[rename].path;
  size_t sync = rename;
  for (size_t i = rename; i-- > 0;) {
    if (calls[i].kind == "fsync" && !calls[i].folder && calls[i].path == source) {
      sync = i;
      break;
    }
  }
  if (sync == rename) return "no sync of " + source + " before its rename";
  // A write made after the last sync would leave bytes in the target that were never synced.
  if (calls[sync].bytes != ReadWhole(file)) return "the file changed after its last sync";
  const std::string folder = std::filesystem::path(file).parent_path().string();
  for (size_t i = rename + 1; i < calls.size(); ++i) {
    if (calls[i].kind == "fsync" && calls[i].folder && calls[i].path == folder) return "";
  }
  return "no sync of the folder " + folder + " after the rename";
}

std::string TDurableRecorder::Joined() const {
  std::string text;
  for (const Call& call : Calls()) {
    text += call.kind + " " + call.path + (call.to.empty() ? "" : " -> " + call.to) +
            (call.folder ? " (folder)" : " (" + std::to_string(call.bytes.size()) + " bytes)") + "\n";
  }
  return text;
}
