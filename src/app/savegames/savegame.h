#pragma once
// TMSavegame: one numbered savegame or bookmark file. Savegames are the
// slots of a menu scene's savegame list, with a screenshot and the saved
// name drawn under it; bookmarks are save points the game control saves,
// loads, tests and deletes by number, without a screenshot.
//
// Everything a slot reads from its file goes through the one global
// savegame container, which the slot re-opens on its own file first.
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "foundation/text/tstring.h"
#include "foundation/values/geometry.h"
#include "objectmodel/object_id.h"
#include "objectmodel/object_ref.h"
#include "pictures/picture_io.h"
#include "render/vector_math.h"
#include "scene/scenes/scene_game_services.h"

class TFontManager;
class TKestraluneGame;
class TMemoryBuffer;
class TXMLStringWriter;

// What a slot needs of the running game to draw: the shown scene (its
// savegame font) and the font manager. The default asks the game control.
class TSavegameDisplay {
 public:
  virtual ~TSavegameDisplay() = default;
  // Empty when no scene is shown.
  virtual TKesObjRef GetShownScene() = 0;
  // Null when there is none.
  virtual TFontManager* GetFontManager() = 0;
};
// Null restores the default.
void SetSavegameDisplay(TSavegameDisplay* display);
TSavegameDisplay& GetSavegameDisplay();

// The fields of a savegame's game object that captions show.
struct TSavegameCaption {
  TString savedName;     // GameSaveGameName
  TString gameFileName;  // file name with extension of GameComposedFile
  TObjectId savedScene;  // what GameCurrentScene links to; -1/-1 when empty
};

// The game a savegame belongs to. It travels in an entry of its own after
// the others, so readers that do not know it skip it; savegames written
// before it have none.
struct TSavegameIdentity {
  TString gameId;    // GameId
  TString company;   // GameCompanyName
  TString gameName;  // GameGameName
};
TSavegameIdentity IdentityOfGame(const TKesObjRef& game);
// The entry's bytes, and back; false for any other bytes.
void WriteSavegameIdentity(const TSavegameIdentity& identity, TMemoryBuffer& out);
bool ParseSavegameIdentity(const uint8_t* bytes, size_t size, TSavegameIdentity& out);
// From the savegame container, already opened on the file; false when the
// file carries none.
bool ReadSavegameIdentity(TSavegameIdentity& out);
// The GameIds decide when both have one, else company and game name.
bool IsSameGame(const TSavegameIdentity& saved, const TSavegameIdentity& running);

class TMSavegame final : public TSavegameSlot {
 public:
  // Screenshot size 0 x 0 for bookmarks; `game` is not owned.
  TMSavegame(bool bookmark, int32_t number, int32_t screenshotWidth, int32_t screenshotHeight, TKestraluneGame* game);
  ~TMSavegame() override;
  TMSavegame(const TMSavegame&) = delete;
  TMSavegame& operator=(const TMSavegame&) = delete;

  // Folder + "/savegame" or "/bookmark" + the number (two digits at least)
  // + ".dat".
  TString GetFileName() const;
  int32_t GetNumber() const override { return number_; }
  bool IsBookmark() const { return bookmark_; }
  bool IsActive() const { return active_; }
  bool IsBroken() const { return broken_; }
  const TString& GetSavedName() const { return savedName_; }
  const TString& GetGameFileName() const { return gameFileName_; }
  const TObjectId& GetSavedScene() const { return savedScene_; }
  const TPoint& GetNamePosition() const { return namePosition_; }
  int32_t GetNameOffset() const { return nameOffset_; }
  TPictureIO& GetScreenshot() { return screenshot_; }

  bool Exists() const;
  // Saved name and game file name from the file; both stay as they were
  // when it cannot be read.
  void ReadInfo();
  // Loads (true) or drops (false) the caption data and the screenshot
  // texture; nothing for bookmarks.
  void SetActive(bool active) override;
  // Places the screenshot at the rectangle's corner and the name under it.
  void SetRect(const TRect& rect);
  void SetArea(const TRect& area) override { SetRect(area); }
  // Loads the screenshot on first use.
  void DrawScreenshot(const TMatrix3& transform) override;
  void DrawName() override;

  // Writes the file from the serialised state in the writer's buffer, with
  // the current screenshot for savegames. False, with an old file left as
  // it was, when the screenshot or the file cannot be written.
  bool Write(TXMLStringWriter& writer);
  // The system's reason of the last failed Write ("Read-only file system");
  // empty when it gave none.
  const std::string& GetWriteError() const { return writeError_; }
  // After a Write that succeeded: empty when the savegame's folder was synced
  // after the rename, else the system's reason its sync failed (the new
  // savegame is in place; a power cut may still undo that).
  const std::string& GetSyncError() const { return syncError_; }
  // The current screenshot at the slot's size, as WebP, to a file.
  bool SaveScreenshot(const TString& path);
  // The file and its cloud copy.
  bool Delete();

 private:
  TString ScreenshotEntryName() const;
  TString DataEntryName() const;
  // Encodes the current screenshot at the slot's size as WebP.
  bool EncodeScreenshot(TMemoryBuffer& out);
  // From the savegame container, already opened on the slot's file.
  bool ReadCaption(TSavegameCaption& caption);
  void DropScreenshotTexture();

  TPictureIO screenshot_;
  std::string writeError_;
  std::string syncError_;
  bool broken_ = false;
  TString savedName_;
  TString gameFileName_;
  TPoint namePosition_;
  TObjectId savedScene_;
  int32_t nameOffset_ = 0;
  int32_t number_ = 0;
  int32_t screenshotWidth_ = 0;
  int32_t screenshotHeight_ = 0;
  TKestraluneGame* game_ = nullptr;
  bool active_ = false;
  bool bookmark_ = false;
};

// ---- the savegame folder
// Sets the folder from the standard paths (start-up).
// Also removes the partial files of saves that a kill or a crash cut short.
void InitSavegameDirectory();
// Removes the slots' partial files ("savegame05.dat.part") in the folder.
void RemoveStaleSavegameParts();
const TString& GetSavegameDirectory();
void SetSavegameDirectory(const TString& folder);

// The numbers of the savegame files in the folder, ascending, each once;
// a number counts only when its own file (GetFileName) exists. True when
// there is at least one.
bool ListSavegameNumbers(std::vector<int32_t>& numbers);
// Agrees with ListSavegameNumbers.
bool AnySavegameExists();

// ---- default names
// The scene's name in the current language, then " D.M.YYYY, H:MMh" of the
// local time; without a scene the text starts with that space.
TString MakeDefaultSavegameName(const TKesObjRef& scene);
// The local time; null restores the system clock.
using TLocalTimeSource = std::function<std::tm()>;
void SetLocalTimeSource(TLocalTimeSource source);
