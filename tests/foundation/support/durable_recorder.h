#pragma once
// TDurableRecorder: records the durable-write calls of the code under test
// (foundation/io/durable_write.h) in their order, each sync with what it
// synced (a folder, or a file with its bytes at that moment), each rename
// with both paths; and checks that a write made its target durable.
#include <string>
#include <vector>

class TDurableRecorder {
 public:
  struct Call {
    std::string kind;  // "fsync" or "rename"
    std::string path;  // what was synced, or the rename's source
    std::string to;    // the rename's target
    bool folder = false;
    std::string bytes;  // a synced file's content
  };
  // Only one at a time; the system's calls come back when it ends.
  TDurableRecorder();
  ~TDurableRecorder();
  TDurableRecorder(const TDurableRecorder&) = delete;
  TDurableRecorder& operator=(const TDurableRecorder&) = delete;

  std::vector<Call> Calls() const;
  // Empty when the last rename onto `target` (a POSIX path) came after a
  // sync of its source holding the bytes `target` holds now, and a sync of
  // the target's folder came after that rename; else what is missing.
  std::string CheckDurable(const std::string& target) const;
  // The calls, one a line, for failure messages.
  std::string Joined() const;
};
