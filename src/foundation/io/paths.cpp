/*
 * Takes paths apart and rebuilds them as text in backslash form, and answers the disk and
 * environment questions that go with them. Small helpers find where the full name and the
 * extension dot are, and the setters edit around those positions. Names meant for stat, mkdir and
 * chdir first pass through ResolvePath, which turns separators into '/' and looks up segments
 * whose letter case differs on disk. GetPath asks the disk whether its argument is a directory, so
 * functions built on it can answer differently as directories come and go.
 */
#include "foundation/io/paths.h"

#include <SDL.h>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "foundation/container/game_files.h"
#include "foundation/io/file_name.h"
#include "foundation/log.h"
#include "foundation/platform/sys_bridge.h"

using sysbridge::FromUtf8;
using sysbridge::ToUtf8;

namespace {

constexpr char16_t kBackslash = u'\\';

size_t LastBackslash(const TString& p) { return p.rfind(kBackslash); }

// Position where the full name starts: after the last backslash, else after
// the last '/', else 0.
size_t FullNameStart(const TString& p) {
  size_t b = p.rfind(kBackslash);
  if (b != TString::npos) return b + 1;
  size_t s = p.rfind(u'/');
  if (s != TString::npos) return s + 1;
  return 0;
}

// Position of the extension dot inside the full name, or npos.
size_t ExtDot(const TString& p) {
  // A dot in a directory name does not count: in "dir.x\name" the dot is at 3 and the name starts
  // at 6, so there is no extension.
  size_t start = FullNameStart(p);
  size_t dot = p.rfind(u'.');
  if (dot == TString::npos || dot < start) return TString::npos;
  return dot;
}

// n separators give n + 1 pieces, empty ones included, so Join restores the text exactly. Empty
// text gives one empty piece.
std::vector<TString> SplitAt(const TString& p, char16_t sep) {
  std::vector<TString> pieces;
  size_t start = 0;
  while (true) {
    size_t pos = p.find(sep, start);
    if (pos == TString::npos) {
      pieces.emplace_back(p.substr(start));
      break;
    }
    pieces.emplace_back(p.substr(start, pos - start));
    start = pos + 1;
  }
  return pieces;
}

TString Join(const std::vector<TString>& pieces, char16_t sep) {
  TString out;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i) out += sep;
    out += pieces[i];
  }
  return out;
}

TString ToBackslashForm(TString p) {
  for (auto& c : p)
    if (c == u'/') c = kBackslash;
  return p;
}

bool StatPosix(const std::string& posix, struct stat& st) { return !posix.empty() && ::stat(posix.c_str(), &st) == 0; }

// Folds only A to Z; bytes of other letters must match exactly.
bool AsciiEqualNoCase(const char* a, const std::string& b) {
  size_t i = 0;
  for (; a[i] && i < b.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = x - 'A' + 'a';
    if (y >= 'A' && y <= 'Z') y = y - 'A' + 'a';
    if (x != y) return false;
  }
  return a[i] == 0 && i == b.size();
}

TString HomeDir() {
  const char* home = std::getenv("HOME");
  if (home && *home) return FromUtf8(home);
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return FromUtf8(pw->pw_dir);
  return TString();
}

// An XDG base directory: the variable when it holds an absolute path, else
// HOME followed by the fallback.
TString XdgDir(const char* variable, const char16_t* fallback) {
  const char* value = std::getenv(variable);
  if (value && value[0] == '/') return ToBackslashForm(FromUtf8(value));
  TString home = HomeDir();
  if (home.empty()) return TString();
  return ToBackslashForm(home + fallback);
}

}  // namespace

TString GetFullPath(const TString& path) { return path; }

// An existing directory comes back as given, perhaps without a final separator; another path is
// cut after its last backslash, so "data\a.txt" gives "data\". A caller that appends a name must
// check for the separator, as SetFullName does.
TString GetPath(const TString& path) {
  if (DirExists(path)) return path;
  size_t b = LastBackslash(path);
  if (b == TString::npos) return TString();
  return path.substr(0, b + 1);
}

TString GetFullName(const TString& path) { return path.substr(FullNameStart(path)); }

TString GetName(const TString& path) {
  TString full = GetFullName(path);
  size_t dot = full.rfind(u'.');
  return dot == TString::npos ? full : TString(full.substr(0, dot));
}

TString GetExt(const TString& path) {
  size_t dot = ExtDot(path);
  return dot == TString::npos ? TString() : TString(path.substr(dot + 1));
}

TString GetFormattedPath(const TString& path, int32_t format) {
  TString out = path;
  if (format == 1)
    for (auto& c : out)
      if (c == kBackslash) c = u'/';
  return out;
}

// Normalizes the caller's path as a side effect. "data\maps\a.txt" gives "data" and "maps"; a path
// from the root starts with an empty piece.
std::vector<TString> GetDirs(TString& path) {
  NormalizePath(path);
  if (path.empty()) return {};
  std::vector<TString> pieces = SplitAt(path, kBackslash);
  // The last piece is the file name, or empty when the path ends in a
  // separator, in which case every piece before it is a directory.
  pieces.pop_back();
  return pieces;
}

int32_t GetDirCount(const TString& path) {
  TString copy = path;
  return static_cast<int32_t>(GetDirs(copy).size());
}

void NormalizePath(TString& path) { path = TFileName(path); }

void SetExt(TString& path, const TString& ext) {
  size_t dot = ExtDot(path);
  if (dot == TString::npos) {
    // No extension yet: add one rather than replacing the name.
    path += u'.';
    path += ext;
  } else {
    path.replace(dot + 1, TString::npos, ext);
  }
}

void SetFullName(TString& path, const TString& name) {
  TString dir = GetPath(path);
  if (!dir.empty() && dir.back() != kBackslash && dir.back() != u'/') dir += kBackslash;
  path = dir + name;
  NormalizePath(path);
}

// The folder goes right before the full name: "x" turns "a\b.png" into "a\x\b.png".
void InsertDir(TString& path, const TString& dir) { path.insert(FullNameStart(path), dir + TString(u"\\")); }

void SetName(TString& path, const TString& name) {
  size_t start = FullNameStart(path);
  size_t dot = ExtDot(path);
  size_t end = dot == TString::npos ? path.size() : dot;
  path.replace(start, end - start, name);
}

void SetPath(TString& path, const TString& dir) {
  path = dir + u"/" + GetFullName(path);
  NormalizePath(path);
}

// Compares exactly, letter case included; a path that does not begin with the base directory's
// text stays unchanged. That text may or may not end in a separator, so a leftover one is removed
// afterwards.
void MakeRelativeTo(TString& path, const TString& base) {
  TString prefix = GetPath(base);
  if (path.compare(0, prefix.size(), prefix) != 0) return;
  path.erase(0, prefix.size());
  if (!path.empty() && path[0] == kBackslash) path.erase(0, 1);
}

void MakeRelativeToCwd(TString& path) { MakeRelativeTo(path, GetCwd()); }

bool IsAbsolutePath(const TString& path) {
  if (path.empty()) return false;
  if (path[0] == kBackslash || path[0] == u'/') return true;
  return path.size() > 1 && path[1] == u':';
}

bool DirExists(const TString& path) {
  struct stat st;
  return StatPosix(ResolvePath(path), st) && S_ISDIR(st.st_mode);
}

// Asks about the directory of the path, not the file itself. A bare file name has no directory
// part and gives false.
bool PathExists(const TString& path) { return DirExists(GetPath(path)); }

// Works on the text alone and does not consult the disk. Whole steps are compared, so "a..b"
// passes while "a/../b" is refused although it would end up inside; empty text passes.
bool IsPathInsideFolder(const std::u16string& relative) {
  if (!relative.empty() && (relative[0] == u'/' || relative[0] == u'\\')) return false;
  size_t start = 0;
  for (;;) {
    const size_t end = relative.find_first_of(u"/\\", start);
    const std::u16string_view step(relative.data() + start,
                                   (end == std::u16string::npos ? relative.size() : end) - start);
    if (step == u"..") return false;
    if (end == std::u16string::npos) return true;
    start = end + 1;
  }
}

TString CanonicalizePath(const TString& path) {
  TString p = path;
  NormalizePath(p);
  // "a\b\..\c" becomes "a\c", but "a\..\b" stays, because a single kept component is not removed.
  // Steps of "." are left in.
  std::vector<TString> kept;
  for (TString& piece : SplitAt(p, kBackslash)) {
    // A ".." step removes the name before it, but never the first component
    // (a drive, the root or a leading name) and never another "..".
    if (piece == u".." && kept.size() >= 2 && kept.back() != u"..") {
      kept.pop_back();
      continue;
    }
    kept.push_back(std::move(piece));
  }
  return Join(kept, kBackslash);
}

TString GetCwd() {
  std::string buf(4096, '\0');
  while (::getcwd(buf.data(), buf.size()) == nullptr) {
    // Only ERANGE, a buffer that is too small, is worth another try with twice the size; other
    // errors give an empty path.
    if (errno != ERANGE || buf.size() > (1u << 20)) return TString();
    buf.resize(buf.size() * 2);
  }
  buf.resize(std::char_traits<char>::length(buf.c_str()));
  return ToBackslashForm(sysbridge::FromSystemBytes(buf));
}

void SetCwd(const TString& path) {
  // A path to a file leads to the file's directory. A failed chdir is ignored, and the working
  // directory then stays the same.
  std::string target = ResolvePath(GetPath(path));
  if (!target.empty()) (void)::chdir(target.c_str());
}

namespace {

// Reduces the path to plain steps, then creates each missing level from the outermost inwards,
// since mkdir makes one level at a time. An empty path and the bare root need nothing and give
// true. Levels made before a failure stay.
bool MakeEveryLevel(const TString& path, bool logFailure) {
  std::vector<TString> pieces;
  TString canonical = CanonicalizePath(path);
  if (!canonical.empty()) pieces = SplitAt(canonical, kBackslash);
  if (!pieces.empty() && pieces.back().empty() && pieces.size() > 1) pieces.pop_back();
  if (pieces.size() == 1 && pieces[0].empty()) pieces.clear();

  const bool rooted = !pieces.empty() && pieces[0].empty();
  std::vector<TString> clean;
  for (size_t i = 0; i < pieces.size(); ++i) {
    TString& piece = pieces[i];
    if (i == 0) {
      clean.push_back(piece);
      continue;
    }
    if (piece.empty()) continue;
    if (piece == u"..") {
      // CanonicalizePath keeps a ".." that follows the first component; here the pair is removed,
      // so "a\..\b" creates only "b". The root is not a name and stays.
      bool prevIsName = !clean.empty() && clean.back() != u".." && !(rooted && clean.size() == 1);
      if (prevIsName) {
        clean.pop_back();
        continue;
      }
    }
    clean.push_back(piece);
  }

  TString joined;
  for (size_t i = 0; i < clean.size(); ++i) {
    if (i) joined += kBackslash;
    joined += clean[i];
    if (joined.empty()) continue;  // the root of an absolute path
    if (DirExists(joined)) continue;
    std::string posix = ResolvePath(joined);
    if (::mkdir(posix.c_str(), 0777) != 0) {
      // The caller tells the person why: neither the check nor the log line
      // may change the reason.
      const int reason = errno;
      // Another process may have created the directory since the first check; its presence is what
      // counts.
      if (DirExists(joined)) continue;
      if (logFailure) KES_LOG(kLogError, u"Error creating directory %s", ShownPath(joined));
      errno = reason;
      return false;
    }
  }
  return true;
}

}  // namespace

bool MakeDirectories(const TString& path, int, int) { return MakeEveryLevel(path, true); }

bool MakeDirectoriesUnlogged(const TString& path) { return MakeEveryLevel(path, false); }

bool MakePathDirs(const TString& path) { return MakeDirectories(GetPath(path)); }

TString ExistingDirOrEmpty(const TString& path) { return DirExists(path) ? path : TString(); }

// The first variable that names an existing directory wins, then /tmp, then the current directory.
// The result ends in '/', so a file name can be appended directly.
TString GetTempDir() {
  TString dir;
  for (const char* name : {"TMPDIR", "TMP", "TEMP"}) {
    const char* value = std::getenv(name);
    if (!value || !*value) continue;
    dir = ExistingDirOrEmpty(FromUtf8(value));
    if (!dir.empty()) break;
  }
  if (dir.empty()) dir = ExistingDirOrEmpty(u"/tmp");
  if (dir.empty()) dir = u".";
  return dir + u"/";
}

TString GetSpecialFolder(int32_t id) {
  switch (id) {
    case kFolderRoamingAppData:
      return XdgDir("XDG_CONFIG_HOME", u"/.config");
    case kFolderLocalAppData:
      return XdgDir("XDG_DATA_HOME", u"/.local/share");
    default:
      return TString();
  }
}

TString GetAppDataDir() { return GetSpecialFolder(kFolderRoamingAppData); }
TString GetLocalAppDataDir() { return GetSpecialFolder(kFolderLocalAppData); }

TString GetBasePath() {
  char* base = SDL_GetBasePath();
  if (!base) return TString();
  TString out = ToBackslashForm(FromUtf8(base));
  SDL_free(base);
  return out;
}

// Returns true even when the file cannot be examined; the times are then zero. They are whole
// seconds since 1970, and null outputs are skipped.
bool GetFileTimes(const TString& path, int64_t* accessed, int64_t* modified, int64_t* created) {
  int64_t a = 0, m = 0, c = 0;
  std::string posix = ResolvePath(path);
  struct statx sx;
  if (!posix.empty() &&
      ::statx(AT_FDCWD, posix.c_str(), 0, STATX_ATIME | STATX_MTIME | STATX_BTIME | STATX_CTIME, &sx) == 0) {
    a = sx.stx_atime.tv_sec;
    m = sx.stx_mtime.tv_sec;
    // File systems without a birth time report the last status change instead.
    c = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime.tv_sec : sx.stx_ctime.tv_sec;
  }
  if (accessed) *accessed = a;
  if (modified) *modified = m;
  if (created) *created = c;
  return true;
}

TSystemFolders& GetSystemFolders() {
  static TSystemFolders folders;
  return folders;
}

std::string PosixPath(const TString& path) {
  std::string out = sysbridge::ToSystemBytes(path);
  for (char& c : out)
    if (c == '\\') c = '/';
  return out;
}

std::string ResolvePath(const TString& path) { return ResolvePosixPath(PosixPath(path)); }

TString ShownPath(const TString& path) {
  // The player's own name for a file inside a packed game means nothing to
  // a person; the entry's name and its container's file do.
  TString entry;
  if (ShownContainerEntry(path, entry)) return entry;
  return WideFromUtf8(PosixPath(path).c_str());
}

std::string ResolvePosixPath(const std::string& posix) {
  struct stat st;
  // A name that exists as written is returned without searching directories. lstat lets a link
  // with a missing target count as existing.
  if (posix.empty() || ::lstat(posix.c_str(), &st) == 0) return posix;

  // Walk the segments; the first one that is missing as written is looked up
  // without case in its directory.
  std::string resolved;
  size_t pos = 0;
  if (posix[0] == '/') {
    resolved = "/";
    pos = 1;
  }
  // resolved holds the part already found, ending in '/' or empty for the current directory. With
  // "data/Map.png" on disk, "Data/map.png" first resolves to "data/" and then to "data/Map.png".
  while (pos <= posix.size()) {
    size_t slash = posix.find('/', pos);
    std::string segment = posix.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos);
    std::string candidate = resolved + segment;
    if (!segment.empty() && ::lstat(candidate.c_str(), &st) != 0) {
      bool found = false;
      if (DIR* dir = ::opendir(resolved.empty() ? "." : resolved.c_str())) {
        while (dirent* entry = ::readdir(dir)) {
          if (AsciiEqualNoCase(entry->d_name, segment)) {
            candidate = resolved + entry->d_name;
            found = true;
            break;
          }
        }
        ::closedir(dir);
      }
      // Directories found so far keep their real spelling, so a new file "Save/a.txt" lands in an
      // existing "save".
      if (!found) return resolved + posix.substr(pos);  // the rest stays as written
    }
    if (slash == std::string::npos) return candidate;
    resolved = candidate + "/";
    pos = slash + 1;
  }
  return resolved;
}
