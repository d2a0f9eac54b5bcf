#pragma once
// Game-file names and the registry of the loaded game's containers.
//
// A qualified name is a path with a suffix that says where the file lies:
//   name#s#001#00042#   kind letter, container number, entry number
//   name#003#000017#    entry 17 of container 3 of the container list
//   name#002#m00000#    container 2 of the list as one whole file
// Any other name is a plain disk path.
#include <cstdint>
#include <vector>

#include "foundation/text/tstring.h"

class TComposedFile;
struct TComposedEntry;
class TFile;
class TMemoryFile;

struct TContainerRef {
  int32_t entry = 0;
  int32_t container = 0;
  int32_t kind = 0;
};

bool ParseContainerName(const TString& name, TContainerRef& out);
// A qualified name as a person reads it: the entry's own name, the container's
// file and the entry's number ("music/shore.wav in /games/beach.kes, entry 5";
// a game's project is named after its container: "the project in ..."). False
// for a plain path.
bool ShownContainerEntry(const TString& name, TString& shown);
// For a message that names the container itself: the entry's name and
// number only ("music/shore.wav, entry 5"); ShownPath for a plain path.
TString ShownEntryName(const TString& name);
// For a message that names a plain file by its name alone: that name, or a
// qualified name as ShownContainerEntry gives it.
TString ShownFullName(const TString& path);
TComposedFile* GetContainerFor(const TContainerRef& ref);
bool GameFileExists(const TString& name);
TComposedEntry* GetContainerEntry(const TString& name);

bool OpenFileInContainer(TFile& file, const TString& name);
bool LoadMemoryFile(TMemoryFile& out, const TString& name);
bool ExtractToTempFile(const TString& name, const TString& fileName, TString& outPath);

bool OpenGameContainer(const TString& path, const TString& password);
bool IsComposedFile(const TString& path);
bool IsGameFileComposed();
TComposedFile& GetGameContainer();
TComposedFile& GetSavegameContainer();
void RegisterContainers(const TString& password, int32_t otherCount, const TString& otherPath, int32_t sceneCount,
                        const TString& scenePath, int32_t characterCount, const TString& characterPath,
                        int32_t interfaceCount, const TString& interfacePath, int32_t movieCount,
                        const TString& movieBasePath);
void RegisterContainerList(const TString& password, const std::vector<TString>& paths);
// Releases the scene, character and interface series.
void ReleaseContainers();
bool OpenSavegameContainer(const TString& path, const TString& password);

bool GetMovieFilePath(const TString& name, TString& outPath);
bool PrepareMovieFile(const TString& name, TString& outPath, const TString& password);
bool RestoreMovieFile(const TString& name, const TString& password);
// XORs the first 300 bytes of the file in place with the password's key
// stream; applying it twice restores the file.
bool ToggleFileHeadScramble(const TString& path, const TString& password);
