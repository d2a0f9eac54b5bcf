#pragma once
// TStandardPaths: where the player keeps its files. The per-user folder is
// built from the XDG folders and the game's company and game names; names
// from game data become one folder name each.
#include "foundation/text/tstring.h"

class TSystemFolders;

class TStandardPaths {
 public:
  TStandardPaths();
  virtual ~TStandardPaths() = default;

  // The per-user folder, ending in a separator, created when missing.
  TString GetUserConfigDir() const;
  TString GetUserLogDir() const;
  // GetUserConfigDir + "Savegames" (not created here).
  TString GetSavegameDir() const;
  // The current folder when preferCurrent is set, the game file is not a
  // composed container and the editor folder is off; else the executable's.
  TString GetDataDir(bool preferCurrent) const;
  TString GetExecutableDir() const;
  TString GetTempDir() const;
  TString GetRoamingDataDir() const;

  static void SetGameNames(const TString& company, const TString& game, const TString& gameFile);
  static void SetSavePath(const TString& path);
  static void SetUseLocalDir(bool local);
  static void SetEditorFolder(bool editor);
  // Tells GetDataDir whether the game file is a composed container; the
  // container registry installs it.
  static void SetGameFileComposedQuery(bool (*query)());

 private:
  TString BuildUserDir(const char* purpose) const;

  TSystemFolders* folders_;
};

// One folder name from text that comes from game data: separators, ".." and
// control characters are replaced by '_', so the name cannot leave the
// folder it is put in. "" stays "".
TString SafeFolderName(const TString& name);
