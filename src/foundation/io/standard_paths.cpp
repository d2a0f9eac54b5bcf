/*
 * Builds the per-user folder from one set of settings shared by all TStandardPaths objects and
 * forwards the other folder queries to the system folder service. The static setters fill the
 * settings without a lock, and each look-up reads them afresh, so a changed setting also affects
 * objects that already exist. The config, log and savegame paths all come from BuildUserDir, which
 * creates the directory as a side effect. Company, game and game file names pass through
 * SafeFolderName before they join a path.
 */
#include "foundation/io/standard_paths.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>

#include "foundation/io/paths.h"
#include "foundation/log.h"

namespace {

struct Settings {
  TString company;
  TString game;
  TString gameFile;
  TString savePath;
  bool useLocal = true;
  bool editor = false;
  bool (*composedQuery)() = nullptr;
};

Settings& Globals() {
  static Settings settings;
  return settings;
}

bool EndsWithSeparator(const TString& s) { return !s.empty() && (s.back() == u'\\' || s.back() == u'/'); }

}  // namespace

// Separators go first, then pairs of dots, so "a/../b" turns into "a_.._b" and ends as "a____b", a
// single name.
TString SafeFolderName(const TString& name) {
  TString out = name;
  for (auto& c : out)
    if (c == u'/' || c == u'\\' || c < 0x20 || c == 0x7F) c = u'_';
  // The replacement holds no dot, so searching on from pos cannot find it again; "..." ends as
  // "__.".
  for (size_t pos = out.find(u".."); pos != TString::npos; pos = out.find(u"..", pos)) out.replace(pos, 2, u"__");
  // A lone dot passes the pair search but would name the parent folder itself.
  if (out == u".") out = u"_";
  return out;
}

TStandardPaths::TStandardPaths() : folders_(&GetSystemFolders()) {}

// With company "A/B" and game "G" the result is the app data folder followed by "/A_B/G/". The
// path is returned even when it cannot be created; errno then holds the reason.
TString TStandardPaths::BuildUserDir(const char* purpose) const {
  const Settings& s = Globals();
  TString path = s.useLocal ? folders_->GetLocalAppDataDir() : folders_->GetAppDataDir();
  if (s.editor) path += u"/Kestralune Editor";
  if (!EndsWithSeparator(path)) path += u"/";
  if (!s.editor) {
    TString company = SafeFolderName(s.company);
    TString game = SafeFolderName(s.game);
    if (company.empty() && game.empty()) {
      // Before a game is known (the early log) the folder is the studio's own.
      const TString file = SafeFolderName(s.gameFile);
      path += u"KestraluneStudio/";
      if (!file.empty()) path += file + u"/";
    } else {
      if (!company.empty()) path += company + u"/";
      if (!game.empty()) path += game + u"/";
    }
  }
  // A save path replaces everything built above, the editor folder included, and is taken as given
  // apart from the closing separator.
  if (!s.savePath.empty()) {
    path = s.savePath;
    if (!EndsWithSeparator(path)) path += u"/";
  }
  if (!DirExists(path) && !MakeDirectoriesUnlogged(path)) {
    // Taken at once, because the set and the log call below may change errno; it is put back
    // before returning.
    const int reason = errno;
    // Every look-up of a user folder tries again (a home that takes no files
    // fails each one): each folder is said once, with the system's reason.
    static std::mutex toldMutex;
    static std::set<TString> told;
    bool first = false;
    {
      std::lock_guard<std::mutex> lock(toldMutex);
      first = told.insert(path).second;
    }
    if (first) {
      KES_LOG(kLogError, u"The user folder %s cannot be made (%s); nothing is kept there.", ShownPath(path),
              WideFromUtf8(std::strerror(reason)));
    }
    (void)purpose;
    errno = reason;
  }
  return path;
}

TString TStandardPaths::GetUserConfigDir() const { return BuildUserDir("config"); }
TString TStandardPaths::GetUserLogDir() const { return BuildUserDir("logfile"); }
TString TStandardPaths::GetSavegameDir() const { return GetUserConfigDir() + u"Savegames"; }

TString TStandardPaths::GetDataDir(bool preferCurrent) const {
  const Settings& s = Globals();
  // Without an installed query the game file counts as not composed.
  bool composed = s.composedQuery && s.composedQuery();
  if (preferCurrent && !composed && !s.editor) return folders_->GetCwd();
  return folders_->GetBasePath();
}

TString TStandardPaths::GetExecutableDir() const { return folders_->GetBasePath(); }
TString TStandardPaths::GetTempDir() const { return folders_->GetTempDir(); }
TString TStandardPaths::GetRoamingDataDir() const { return folders_->GetAppDataDir(); }

void TStandardPaths::SetGameNames(const TString& company, const TString& game, const TString& gameFile) {
  Globals().company = company;
  Globals().game = game;
  Globals().gameFile = gameFile;
}

void TStandardPaths::SetSavePath(const TString& path) { Globals().savePath = path; }
void TStandardPaths::SetUseLocalDir(bool local) { Globals().useLocal = local; }
void TStandardPaths::SetEditorFolder(bool editor) { Globals().editor = editor; }
void TStandardPaths::SetGameFileComposedQuery(bool (*query)()) { Globals().composedQuery = query; }
