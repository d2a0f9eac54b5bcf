#pragma once
// Path operations on backslash-form paths and the folder side of the system
// layer. Paths are held with backslashes; they become POSIX paths only at the
// system calls (see PosixPath/ResolvePath). A path that begins with a
// backslash or a slash is absolute on this platform.
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/text/tstring.h"

// --- taking a path apart (the path is not changed) ---
TString GetFullPath(const TString& path);
// Up to and including the last backslash; the whole path when it names an
// existing directory; "" without a backslash.
TString GetPath(const TString& path);
// After the last backslash (else after the last '/'); the whole path without either.
TString GetFullName(const TString& path);
// The full name without its extension.
TString GetName(const TString& path);
// After the last '.' of the full name; "" when the full name has none.
TString GetExt(const TString& path);
// Format 1: every backslash becomes '/'; any other format: a plain copy.
TString GetFormattedPath(const TString& path, int32_t format);
// The directory names of the path (normalised in place first).
std::vector<TString> GetDirs(TString& path);
int32_t GetDirCount(const TString& path);

// --- changing a path in place ---
// '/' becomes '\', pairs of backslashes collapse from the second character on.
void NormalizePath(TString& path);
void SetExt(TString& path, const TString& ext);
void SetFullName(TString& path, const TString& name);
void InsertDir(TString& path, const TString& dir);
void SetName(TString& path, const TString& name);
void SetPath(TString& path, const TString& dir);
void MakeRelativeTo(TString& path, const TString& base);
void MakeRelativeToCwd(TString& path);

// --- tests ---
bool IsAbsolutePath(const TString& path);
bool DirExists(const TString& path);
// DirExists of GetPath.
bool PathExists(const TString& path);
// Whether a relative path from data stays inside the folder it is meant for:
// not absolute and without ".." steps (either separator).
bool IsPathInsideFolder(const std::u16string& relative);
// Collapses separators and removes "<dir>\.." steps.
TString CanonicalizePath(const TString& path);

// --- the current directory ---
TString GetCwd();
// Makes GetPath(path) the current directory; failure is not reported.
void SetCwd(const TString& path);

// --- creating ---
// Creates the directory and every missing parent; logs the first level that
// cannot be made and leaves errno as its mkdir set it. mode and extra are
// accepted for compatibility and ignored.
bool MakeDirectories(const TString& path, int mode = 0777, int extra = 0);
// MakeDirectories without its line, for a caller that says the failure itself.
bool MakeDirectoriesUnlogged(const TString& path);
// MakeDirectories of GetPath: the folder of a file path exists afterwards.
bool MakePathDirs(const TString& path);

// --- folders ---
TString GetTempDir();
TString ExistingDirOrEmpty(const TString& path);
enum : int32_t { kFolderRoamingAppData = 0x1A, kFolderLocalAppData = 0x1C };
TString GetSpecialFolder(int32_t id);
TString GetAppDataDir();
TString GetLocalAppDataDir();
TString GetBasePath();
bool GetFileTimes(const TString& path, int64_t* accessed, int64_t* modified, int64_t* created);

// Stateless folder service; the free functions above do the same work.
class TSystemFolders {
 public:
  virtual ~TSystemFolders() = default;
  TString GetTempDir() const { return ::GetTempDir(); }
  TString ExistingDirOrEmpty(const TString& path) const { return ::ExistingDirOrEmpty(path); }
  TString GetSpecialFolder(int32_t id) const { return ::GetSpecialFolder(id); }
  TString GetAppDataDir() const { return ::GetAppDataDir(); }
  TString GetLocalAppDataDir() const { return ::GetLocalAppDataDir(); }
  TString GetBasePath() const { return ::GetBasePath(); }
  TString GetCwd() const { return ::GetCwd(); }
};
TSystemFolders& GetSystemFolders();

// --- the system boundary ---
// The POSIX spelling of a path: separators become '/', text becomes UTF-8.
std::string PosixPath(const TString& path);
// PosixPath, and when that names nothing on disk, each segment that is missing
// but matches an entry in another letter case (ASCII) takes the entry's
// spelling. Segments past the first one without any match stay as written, so
// the result also serves for creating a new file.
std::string ResolvePath(const TString& path);
std::string ResolvePosixPath(const std::string& posix);
// A path as every message shows it, in the log, on standard error and in a
// box: the system's form (forward slashes), whatever form the engine holds;
// a name inside a packed game as ShownContainerEntry gives it.
TString ShownPath(const TString& path);
