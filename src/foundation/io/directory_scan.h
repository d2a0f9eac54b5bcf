#pragma once
// TDirectoryScan: the entries of one local directory, filtered by kind and by
// a '*' pattern, in the order the system delivers them.
#include <cstdint>
#include <vector>

#include "foundation/text/tstring.h"

// Flags of a scan.
enum : int32_t { kScanFiles = 1, kScanDirectories = 2, kScanAll = 0 };

// The listing's name filter: '*' is the only wildcard, units match exactly
// and a '*' gives way at the first unit equal to the one after it (no
// backtracking: "*.txt" does not take "a.b.txt"). When the name ends, the
// rest of the pattern may only hold '*' and '.'.
bool ScanPatternMatch(const TString& name, const TString& pattern);

class TDirectoryScan {
 public:
  TDirectoryScan() = default;
  ~TDirectoryScan();
  TDirectoryScan(const TDirectoryScan&) = delete;
  TDirectoryScan& operator=(const TDirectoryScan&) = delete;

  bool OpenDirectory(const TString& path);
  // First entry matching pattern and flags (1 files, 2 directories, else all).
  bool Open(TString& name, const TString& pattern, int32_t flags);
  bool GetNext(TString& name);

 private:
  void CloseListing();

  void* listing_ = nullptr;  // DIR*
  TString pattern_;
  TString path_;
  int32_t flags_ = 0;
};

// Every regular file below dir, sub-folders first, as paths with root's text
// (base, or dir when base is empty) taken out.
void CollectFiles(const TString& dir, std::vector<TString>& out, const TString& base = TString());
void ListSubdirectories(const TString& dir, std::vector<TString>& out);
