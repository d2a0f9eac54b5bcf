#pragma once
// Opening a game file: recognising its kind, registering its containers and
// reading the project file into the game database. The game control's
// OpenGameFile and SwitchGameFile are built on these.
#include <cstdint>
#include <string>
#include <vector>

#include "app/screen/loading_control.h"
#include "foundation/text/tstring.h"
#include "objectmodel/object_id.h"
#include "objectmodel/object_ref.h"

class TKestralune;

enum class TGameFileKind : int32_t {
  kUnrecognised = 0,
  kComposed = 1,  // a game container; the project file is its last entry
  kXmlProject = 2,
  kBinaryProject = 3,
};

// The first four bytes of the file; "EOF_" when they cannot be read.
std::string ReadGameFileMagic(const TString& path);
// By extension first ("kes"/"exe", "xod", "xob", any case), then by magic.
TGameFileKind GameFileKindOf(const TString& path, const std::string& magic);
// The qualified name of entry `entryCount - 1` of a composed game file
// (game.kes with 13 entries: game.kes#k#-01#00012#).
TString ComposedProjectPath(const TString& path, int32_t entryCount);
// Absolute here: starting with "/" or "\".
bool IsAbsoluteGamePath(const TString& path);
// A relative path lies in the data folder, unless files come over the
// network, where it is used as it is.
TString ResolveGamePath(const TString& path, bool networkFiles, const TString& dataDir);
// A relative path from the command line, joined to `currentFolder` when it
// names something there (a user means the folder they stand in); else
// unchanged, for ResolveGamePath's data-folder rule.
TString GamePathFromCurrentFolder(const TString& path, const TString& currentFolder);
// Why a game file that did not open cannot be played, for the user: not
// given, not found, a folder or other non-file, not a game file, or a
// packed game whose container does not open; "" when none of these holds
// (the project inside was at fault). A missing file is named as the user
// typed it, with the folders it was looked for in (`lookedIn`, each with
// what it is), when they are given.
struct TLookedInFolder {
  std::string path;
  std::string what;
};
std::string WhyGameFileDoesNotOpen(const TString& path, const TString& password, const std::string& typed = {},
                                   const std::vector<TLookedInFolder>& lookedIn = {});

// The loading screen of the first Loadings object (the cover flag as the
// loading control takes it: the negation of the stored one). False when
// there is none.
bool ReadLoadingSettings(const TKestralune& db, TLoadingSettings& out);
// The further containers of a composed game: GameContainers, or when that
// list is empty the five legacy name and count pairs.
void RegisterFurtherContainers(const TKesObjRef& game, const TString& password);

struct TOpenedGameFile {
  TString gamePath;     // absolute
  TString projectPath;  // the project file, qualified inside a container
  TString password;     // of the project file
  TGameFileKind kind = TGameFileKind::kUnrecognised;
};

// Resolves the path, registers the game container, makes the game's folder
// current, reads the project file's first phase (game object and Loadings)
// into `db` and registers the further containers. False when the path is
// empty, the container or file is missing, or the project cannot be read.
bool OpenGameFileInto(TKestralune& db, const TString& path, bool networkFiles, const TString& dataDir,
                      TOpenedGameFile& out);

// Whether the game file would open: it exists, a composed one's container
// opens and its project entry reads, and the project's first phase parses.
// Nothing registered or loaded changes: a switch checks this first.
bool CheckGameFileReadable(const TString& path);

// Whether the game file's whole project holds the scene (a none scene:
// whether it reads). Read apart from the running game; nothing registered
// changes.
bool GameFileHasScene(const TString& path, const TObjectId& scene);

// The path of another game file beside `gamePath`; false when the name is
// empty, "." or "..", or holds a separator (it comes from a savegame).
bool GameFileBeside(const TString& gamePath, const TString& name, TString& outPath);
