/*
 * Lists local directories entry by entry and builds recursive file lists from that. OpenDirectory
 * takes the system's directory stream, Open stores the filter and hands out the first match, and
 * GetNext goes on from the same stream, so they must be called in that order. CollectFiles walks a
 * tree with such scans, each folder's sub-folders before its own files, and shares one set of
 * visited folders through the recursion.
 */
#include "foundation/io/directory_scan.h"

#include <dirent.h>
#include <sys/stat.h>

#include <set>
#include <string>
#include <utility>

#include "foundation/io/paths.h"
#include "foundation/platform/sys_bridge.h"

bool ScanPatternMatch(const TString& name, const TString& pattern) {
  size_t n = 0, p = 0;
  while (n < name.size() && p < pattern.size()) {
    if (pattern[p] == u'*') {
      // The star takes this unit too unless it equals the one after the star, in which case both
      // pattern units are used up. With "*.txt" and "a.txt", "a" stays under the star, "." moves p
      // from 0 to 2, and "txt" is compared unit by unit.
      if (p + 1 < pattern.size() && pattern[p + 1] == name[n]) p += 2;
    } else {
      if (pattern[p] != name[n]) return false;
      ++p;
    }
    ++n;
  }
  if (n < name.size()) return false;
  // The name ended: what is left of the pattern may only be stars and dots
  // ("savegame*.*" takes "savegame"), so "*.txt" does not take "readme".
  for (; p < pattern.size(); ++p)
    if (pattern[p] != u'*' && pattern[p] != u'.') return false;
  return true;
}

TDirectoryScan::~TDirectoryScan() { CloseListing(); }

void TDirectoryScan::CloseListing() {
  if (listing_) ::closedir(static_cast<DIR*>(listing_));
  listing_ = nullptr;
}

bool TDirectoryScan::OpenDirectory(const TString& path) {
  CloseListing();
  path_ = path;
  std::string posix = ResolvePath(path);
  if (posix.empty()) return false;
  listing_ = ::opendir(posix.c_str());
  return listing_ != nullptr;
}

bool TDirectoryScan::Open(TString& name, const TString& pattern, int32_t flags) {
  if (!listing_) return false;
  // The stream is not rewound here: a second Open goes on after the last entry read.
  pattern_ = pattern;
  flags_ = flags;
  return GetNext(name);
}

bool TDirectoryScan::GetNext(TString& name) {
  if (!listing_) return false;
  DIR* dir = static_cast<DIR*>(listing_);
  while (dirent* entry = ::readdir(dir)) {
    std::string raw = entry->d_name;
    if (raw == "." || raw == "..") continue;
    // Kind of what the entry leads to (a link to a folder counts as a folder).
    struct stat st;
    bool isDir = false, isFile = false;
    // Flag 0 makes fstatat follow links. A link whose target is gone fails here and keeps both
    // kinds false, so only a scan without a kind filter returns it.
    if (::fstatat(::dirfd(dir), entry->d_name, &st, 0) == 0) {
      isDir = S_ISDIR(st.st_mode);
      isFile = S_ISREG(st.st_mode);
    }
    if (flags_ == kScanFiles && !isFile) continue;
    if (flags_ == kScanDirectories && !isDir) continue;
    TString decoded = sysbridge::FromUtf8(raw);
    if (!pattern_.empty() && !ScanPatternMatch(decoded, pattern_)) continue;
    name = decoded;
    return true;
  }
  return false;
}

namespace {

void Collect(const TString& dir, std::vector<TString>& out, const TString& root,
             std::set<std::pair<dev_t, ino_t>>& visited) {
  struct stat st;
  std::string posix = ResolvePath(dir);
  // A folder reached twice (through a link) is walked once.
  if (posix.empty() || ::stat(posix.c_str(), &st) != 0 || !visited.insert({st.st_dev, st.st_ino}).second) return;
  // The sub-folder names are gathered first, and ListSubdirectories closes its stream on return,
  // so the recursion does not hold one directory stream open per level.
  std::vector<TString> subdirs;
  ListSubdirectories(dir, subdirs);
  for (const TString& sub : subdirs) {
    TString path = dir + u"\\" + sub;
    NormalizePath(path);
    Collect(path, out, root, visited);
  }
  TDirectoryScan scan;
  TString name;
  if (!scan.OpenDirectory(dir)) return;
  for (bool more = scan.Open(name, u"*", kScanFiles); more; more = scan.GetNext(name)) {
    TString path = dir + u"\\" + name;
    NormalizePath(path);
    if (size_t at = path.find(root); at != TString::npos && !root.empty()) path.erase(at, root.size());
    out.push_back(path);
  }
}

}  // namespace

void CollectFiles(const TString& dir, std::vector<TString>& out, const TString& base) {
  std::set<std::pair<dev_t, ino_t>> visited;
  Collect(dir, out, base.empty() ? dir : base, visited);
}

void ListSubdirectories(const TString& dir, std::vector<TString>& out) {
  TDirectoryScan scan;
  TString name;
  if (!scan.OpenDirectory(dir)) return;
  for (bool more = scan.Open(name, u"*", kScanDirectories); more; more = scan.GetNext(name)) out.push_back(name);
}
