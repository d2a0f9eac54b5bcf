/*
 * Saves a game into numbered .dat containers in one folder, lists and deletes them, and shows each
 * one's screenshot and saved name. Write packs the XML of the game state, a WebP screenshot (not
 * for bookmarks) and the game's identity, then switches the slot off and on so that it shows the
 * new file. SetActive opens the file, reads the caption and measures the name; DrawScreenshot and
 * DrawName then paint it. Reading goes through one shared savegame container, so a slot's own file
 * has to be opened before its entries are read. Folder, clock and display are shared by all slots.
 */
#include "app/savegames/savegame.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "app/game/game_control.h"
#include "foundation/platform/store_hooks.h"
#include "foundation/container/composed_file.h"
#include "foundation/container/container_passwords.h"
#include "foundation/container/game_files.h"
#include "foundation/io/directory_scan.h"
#include "foundation/io/file.h"
#include "foundation/io/file_handle.h"
#include "foundation/io/memory_buffer.h"
#include "foundation/io/paths.h"
#include "foundation/io/standard_paths.h"
#include "foundation/log.h"
#include "foundation/platform/system.h"
#include "foundation/text/text_convert.h"
#include "objectmodel/binary_project.h"
#include "objectmodel/project_reader.h"
#include "objectmodel/xml_writer.h"
#include "pictures/fonts/font_manager.h"
#include "pictures/picture_webp.h"
#include "render/graphics_manager.h"
#include "scene/scenes/scene.h"
#include "schema/game_database.h"
#include "schema/game_ids.h"
#include "schema/texts.h"

using namespace schema::id;

namespace {

// Paths are built by adding "/" and a name, so the folder is kept without a closing separator. It
// has to be set before a slot's file name is used.
TString g_folder;
TLocalTimeSource g_timeSource;

TString Wide(const std::string& text) { return WideFromUtf8(text.c_str()); }

// Asks the game control anew at each call and keeps no scene or font manager of its own. With no
// control or no scene the answer is an empty reference or null, which the callers here check for.
class TGameControlDisplay final : public TSavegameDisplay {
 public:
  TKesObjRef GetShownScene() override {
    TGameControl* control = GetGameControl();
    TGScene* scene = control ? control->GetScene() : nullptr;
    return scene ? scene->GetScene() : TKesObjRef();
  }
  TFontManager* GetFontManager() override {
    TGameControl* control = GetGameControl();
    return control ? control->GetFontManager() : nullptr;
  }
};

// Borrowed, not owned: whoever sets a display has to keep it alive until it is replaced. Null
// selects the game control's display.
TSavegameDisplay* g_display = nullptr;

// After the last separator of either kind.
TString FileNamePart(const TString& path) {
  const size_t cut = path.find_last_of(u"/\\");
  return cut == TString::npos ? path : TString(path.substr(cut + 1));
}

// At least two digits: 5 gives "05", 12 gives "12", 123 gives "123". GetFileName and
// ListSavegameNumbers both rely on this one spelling, so a change here makes existing files vanish
// from the list.
std::string SlotDigits(int32_t number) { return (number < 10 ? "0" : "") + std::to_string(number); }

// Magic, then the three fields, each ended by a NUL.
constexpr char kIdentityMagic[] = "KESGAMEID1";
constexpr size_t kIdentityLimit = 64 * 1024;

}  // namespace

TSavegameIdentity IdentityOfGame(const TKesObjRef& game) {
  return {game.GetStr(GameId), game.GetStr(GameCompanyName), game.GetStr(GameGameName)};
}

void WriteSavegameIdentity(const TSavegameIdentity& identity, TMemoryBuffer& out) {
  // sizeof counts the NUL that closes the literal, so 11 bytes are written: ten characters and a
  // zero. The parser compares the same 11.
  out.AddData(kIdentityMagic, sizeof kIdentityMagic);
  for (const TString* field : {&identity.gameId, &identity.company, &identity.gameName}) {
    const std::string text = Utf8FromWide(*field);
    out.AddData(text.data(), uint32_t(text.size()));
    out.AddByte(0);
  }
}

// Accepts the magic, exactly three NUL-ended fields and nothing after them, so the shortest valid
// block is 11 + 3 = 14 bytes with all fields empty. The result is assigned only once everything
// has matched; on failure the caller's identity is untouched.
bool ParseSavegameIdentity(const uint8_t* bytes, size_t size, TSavegameIdentity& out) {
  if (bytes == nullptr || size < sizeof kIdentityMagic || size > kIdentityLimit ||
      std::memcmp(bytes, kIdentityMagic, sizeof kIdentityMagic) != 0) {
    return false;
  }
  TSavegameIdentity parsed;
  size_t at = sizeof kIdentityMagic;
  for (TString* field : {&parsed.gameId, &parsed.company, &parsed.gameName}) {
    // The end was found within the remaining bytes each time, so at never passes size and the
    // subtraction cannot wrap. When nothing remains, the search covers zero bytes and the block is
    // refused.
    const void* end = std::memchr(bytes + at, 0, size - at);
    if (end == nullptr) return false;
    const size_t length = size_t(static_cast<const uint8_t*>(end) - (bytes + at));
    *field = Wide(std::string(reinterpret_cast<const char*>(bytes + at), length));
    at += length + 1;
  }
  if (at != size) return false;
  out = parsed;
  return true;
}

// Reads from whichever file the savegame container holds, so the caller has to open the wanted
// slot first.
bool ReadSavegameIdentity(TSavegameIdentity& out) {
  TComposedFile& container = GetSavegameContainer();
  // The count is known once the index has been read.
  container.GetEntry(0);
  const int32_t count = container.GetEntryCount();
  // Entry 0 is the saved data; the identity, when there is one, is last.
  if (count < 2) return false;
  // A container written without a game has no identity, and its last entry may be the screenshot;
  // the magic check in ParseSavegameIdentity turns that down.
  TComposedEntry* entry = container.GetEntry(count - 1);
  // Both sizes come from the file's index, so they are checked before the entry is opened and
  // read.
  if (entry == nullptr || entry->uncompressedSize > kIdentityLimit || entry->storedSize > kIdentityLimit) return false;
  TFile file;
  if (!container.OpenEntry(file, u"ktp_gameid", count - 1)) return false;
  TMemoryBuffer bytes;
  file.ReadAll(bytes, uint32_t(kIdentityLimit) + 1);
  return ParseSavegameIdentity(bytes.GetData(), size_t(bytes.GetLength()), out);
}

// When both sides have an id, the ids alone decide, even if the names differ. If either lacks one,
// company and game name must both match.
bool IsSameGame(const TSavegameIdentity& saved, const TSavegameIdentity& running) {
  if (!saved.gameId.empty() && !running.gameId.empty()) return saved.gameId == running.gameId;
  return saved.company == running.company && saved.gameName == running.gameName;
}

void SetSavegameDisplay(TSavegameDisplay* display) { g_display = display; }

TSavegameDisplay& GetSavegameDisplay() {
  static TGameControlDisplay fallback;
  return g_display ? *g_display : fallback;
}

// ---- the slot -------------------------------------------------------------------

TMSavegame::TMSavegame(bool bookmark, int32_t number, int32_t screenshotWidth, int32_t screenshotHeight,
                       TKestraluneGame* game)
    : number_(number),
      screenshotWidth_(screenshotWidth),
      screenshotHeight_(screenshotHeight),
      game_(game),
      bookmark_(bookmark) {
  screenshot_.SetPath(TCompactString(ScreenshotEntryName()));
  screenshot_.SetTransparency(0, 0);
}

TMSavegame::~TMSavegame() {
  // The manager may be absent when a slot is destroyed, hence the check.
  if (GraphicsManager) GraphicsManager->RemoveCachedTexture(screenshot_.GetCacheKey());
}

TString TMSavegame::ScreenshotEntryName() const {
  // The part before the first "#" has to stay the same as the name Write gives the picture entry,
  // such as "ktp_savepic5.webp" for slot 5. DataEntryName is tied to the XML entry in the same
  // way.
  return Wide("ktp_savepic" + std::to_string(number_) + ".webp#g#-01#00001#");
}

TString TMSavegame::DataEntryName() const {
  return Wide("ktp_savedata" + std::to_string(number_) + ".xml#g#-01#00000#");
}

TString TMSavegame::GetFileName() const {
  // Slot 5 becomes "/savegame05.dat" or "/bookmark05.dat" under the folder, so a savegame and a
  // bookmark can share a number.
  return g_folder + Wide((bookmark_ ? "/bookmark" : "/savegame") + SlotDigits(number_) + ".dat");
}

bool TMSavegame::Exists() const { return FileExists(GetFileName()); }

// Needs the savegame container opened on this slot's file, as ReadInfo and SetActive do
// beforehand. It first decodes just three fields and falls back to loading a whole database; the
// caption is changed only when the result is true.
bool TMSavegame::ReadCaption(TSavegameCaption& caption) {
  const TString entry = DataEntryName();
  // The game object stands at the document's start: only its fields are
  // decoded, against the running game's layout when there is one.
  {
    // Built at the first caption read without a running game and then kept, so listing many slots
    // does not build a database for each.
    static TKestraluneGame* layouts = nullptr;
    const TKestralune* layout = game_;
    if (!layout) {
      if (!layouts) layouts = new TKestraluneGame();
      layout = layouts;
    }
    // The order matters: the results are picked up below as fields[0], fields[1] and fields[2].
    std::vector<TBinaryGameField> fields{{GameSaveGameName}, {GameComposedFile}, {GameCurrentScene}};
    TFile file;
    if (OpenFileInContainer(file, entry) && ReadBinaryGameFields(*layout, file, fields)) {
      caption.savedName = fields[0].found ? fields[0].text.ToWide() : TString();
      caption.gameFileName = fields[1].found ? FileNamePart(fields[1].text.ToWide()) : TString();
      caption.savedScene = fields[2].found ? TObjectId(fields[2].linkId, fields[2].linkTable) : TObjectId();
      return true;
    }
  }
  // Other forms (and other versions) through a whole database.
  TKestraluneGame scratch;
  // The reader keeps the database it loaded into; it goes back to the one
  // it had before the scratch database is gone.
  TKestralune* const reader = TProjectFileReader::GetDatabase();
  const bool loaded = scratch.LoadSavegame(entry, GetSavegamePassword());
  // Put back before the result is looked at, so a failed load does not leave the reader pointing
  // at the scratch database either.
  TProjectFileReader::SetDatabase(reader);
  if (!loaded) return false;
  const TKesObjRef game = scratch.GetGameObject();
  caption.savedName = game.GetStr(GameSaveGameName);
  caption.gameFileName = FileNamePart(game.GetPath(GameComposedFile));
  // The identity the link holds: the scratch database has no scenes.
  caption.savedScene = game.Get() ? game.Get()->GetLinkValue(GameCurrentScene).GetTarget() : TObjectId();
  return true;
}

// Fills in the caption without activating the slot or touching its texture. If the file cannot be
// opened or read, the earlier values stay.
void TMSavegame::ReadInfo() {
  TSavegameCaption caption;
  if (!OpenSavegameContainer(GetFileName(), GetSavegamePassword()) || !ReadCaption(caption)) return;
  savedName_ = caption.savedName;
  gameFileName_ = caption.gameFileName;
  savedScene_ = caption.savedScene;
}

void TMSavegame::DropScreenshotTexture() {
  if (GraphicsManager) GraphicsManager->RemoveCachedTexture(screenshot_.GetCacheKey());
}

// Does nothing for bookmarks or when the state is unchanged, so a refresh means switching off and
// on again. The slot counts as active even when its file could not be opened.
void TMSavegame::SetActive(bool active) {
  if (active == active_ || bookmark_) return;
  if (active) {
    if (OpenSavegameContainer(GetFileName(), GetSavegamePassword())) {
      TSavegameDisplay& display = GetSavegameDisplay();
      const TKesObjRef font = display.GetShownScene().GetLink(SceneSavegameFont);
      TSavegameCaption caption;
      // Without a savegame font in the shown scene the caption is not read, and the name and its
      // offset stay as they were.
      if (!font.IsEmpty() && ReadCaption(caption)) {
        savedName_ = caption.savedName;
        gameFileName_ = caption.gameFileName;
        savedScene_ = caption.savedScene;
        int32_t width = 0, height = 0;
        if (TFontManager* fonts = display.GetFontManager()) {
          fonts->SetCurrentFont(font, true);
          fonts->MeasureText(savedName_, width, height);
        }
        // Centres the name under the screenshot: at 160 wide, a 100 wide name starts at 80 - 50 =
        // 30. A 200 wide name gives -20 and sticks out equally on both sides.
        nameOffset_ = screenshotWidth_ / 2 - width / 2;
      }
      // The constructor sets the path, so the first activation waits for the texture. After a
      // deactivation the path is empty and loading is left to DrawScreenshot.
      if (screenshot_.GetPath().Size() > 0 && GraphicsManager) screenshot_.WaitForTexture(0);
    }
  } else {
    screenshot_.ReleaseTexture();
    DropScreenshotTexture();
    screenshot_.SetPath(TCompactString());
  }
  active_ = active;
}

// Uses the name offset that SetActive measured last, so it has to be called after activation for
// the name to be centred.
void TMSavegame::SetRect(const TRect& rect) {
  screenshot_.SetPosition(TPoint(rect.x, rect.y));
  const int32_t offsetY = game_ ? game_->GetGameObject().GetInt(GameSaveNameOffsetY) : 0;
  // The last row of the rectangle plus the game's own offset: y 100, height 120 and offset 5 give
  // 224.
  namePosition_ = TPoint(rect.x + nameOffset_, rect.y + rect.height - 1 + offsetY);
}

void TMSavegame::DrawScreenshot(const TMatrix3& transform) {
  // Loads at the first draw that finds no texture. A file that cannot be opened marks the slot
  // broken, which spares further attempts at each draw until Write clears the mark.
  if (!screenshot_.GetTextureEntry() && !broken_ && GraphicsManager) {
    screenshot_.SetPath(TCompactString(ScreenshotEntryName()));
    const TString file = GetFileName();
    if (OpenSavegameContainer(file, GetSavegamePassword()) || OpenSavegameContainer(file, TString())) {
      screenshot_.Load(ScreenshotEntryName(), 0);
    } else {
      broken_ = true;
    }
  }
  // Without a texture nothing is drawn (and nothing read from whichever
  // file the savegame container holds now).
  if (!screenshot_.GetTextureEntry()) return;
  TPictureDrawParams params;
  params.transform = &transform;
  screenshot_.Draw(params);
}

void TMSavegame::DrawName() {
  TSavegameDisplay& display = GetSavegameDisplay();
  const TKesObjRef font = display.GetShownScene().GetLink(SceneSavegameFont);
  TFontManager* fonts = display.GetFontManager();
  if (font.IsEmpty() || !fonts) return;
  // The font manager is shared with other users, so the font is selected again before each
  // drawing.
  fonts->SetCurrentFont(font, true);
  fonts->DrawText(TMatrix3(), savedName_, 0, namePosition_, 1.0f);
}

namespace {

// The last screenshot at the given size; false when there is none.
bool ScaleScreenshot(int32_t width, int32_t height, TPictureMEM& scaled) {
  if (!GraphicsManager || width <= 0 || height <= 0) return false;
  // Only a picture that keeps its pixels in memory can be scaled; for another kind the cast gives
  // null and there is no screenshot.
  auto* shot = dynamic_cast<TPictureMEM*>(GraphicsManager->GetScreenshotPicture());
  if (!shot || !shot->GetPixels() || shot->GetPixelWidth() <= 0 || shot->GetPixelHeight() <= 0) return false;
  // A capture keeps the rows in the order the device read them (bottom
  // first for OpenGL); the encoder turns a bottom-up picture the right way.
  return scaled.ScaleFrom(*shot, TPoint(width, height), shot->IsBottomUp());
}

}  // namespace

bool TMSavegame::EncodeScreenshot(TMemoryBuffer& out) {
  TPictureMEM scaled;
  return ScaleScreenshot(screenshotWidth_, screenshotHeight_, scaled) &&
         TPictureWebP::EncodeToMemory(scaled, scaled.GetPixelWidth(), scaled.GetPixelHeight(), out);
}

bool TMSavegame::SaveScreenshot(const TString& path) {
  TPictureMEM scaled;
  if (!ScaleScreenshot(screenshotWidth_, screenshotHeight_, scaled)) return false;
  TPictureWebP format;
  return format.Save(path, scaled, scaled.GetPixelWidth(), scaled.GetPixelHeight(), scaled.GetBytesPerPixel(),
                     scaled.GetBytesPerPixel() == 4);
}

bool TMSavegame::Write(TXMLStringWriter& writer) {
  // The screenshot is encoded in memory: no file outside the target.
  TMemoryBuffer picture;
  if (!bookmark_ && !EncodeScreenshot(picture)) {
    KES_LOG(kLogWarning, "SaveGame: Saving snapshot failed");
    return false;
  }
  TComposedFile builder;
  builder.BeginBuild(-1, kContainerSavegame, true);
  TString qualified;
  // Entry order is part of the format: ReadSavegameIdentity expects the saved data at 0 and the
  // identity last. That puts the identity at 2 for a savegame and at 1 for a bookmark, which has
  // no screenshot.
  builder.AddBuffer(&writer.GetBuffer(), Wide("ktp_savedata" + std::to_string(number_) + ".xml"), 0, qualified);
  if (!bookmark_) builder.AddBuffer(&picture, Wide("ktp_savepic" + std::to_string(number_) + ".webp"), 0, qualified);
  // Declared outside the block below, so the buffer passed by address still exists when the
  // builder writes.
  TMemoryBuffer identity;
  if (game_ != nullptr) {
    WriteSavegameIdentity(IdentityOfGame(game_->GetGameObject()), identity);
    builder.AddBuffer(&identity, Wide("ktp_gameid" + std::to_string(number_) + ".bin"), 0, qualified);
  }
  writeError_.clear();
  syncError_.clear();
  // Said as the cause: the write below would only report the missing folder.
  if (!DirExists(g_folder) && !MakeDirectories(g_folder, 0777)) {
    writeError_ = "the savegame folder " + Utf8FromWide(ShownPath(g_folder)) + " could not be made (" +
                  std::strerror(errno) + ")";
    KES_LOG(kLogWarning, "SaveGame: Write to disk failed");
    return false;
  }
  RemoveStaleSavegameParts();
  // Cleared so that an error left by an earlier call is not reported as the reason for this write.
  // If it is still 0 after a failure, writeError_ stays empty.
  errno = 0;
  const bool written = builder.Write(GetFileName(), GetSavegamePassword());
  if (!written) {
    // The first failing call of the write left its reason.
    if (errno != 0) writeError_ = std::strerror(errno);
    KES_LOG(kLogWarning, "SaveGame: Write to disk failed");
    return false;
  }
  // A failed sync of the folder does not fail the save: its reason is kept apart from writeError_
  // and the result is still true.
  if (builder.FolderSyncError() != 0) syncError_ = std::strerror(builder.FolderSyncError());
  // A shown slot picks up the new name and screenshot; a slot drawn before
  // its file existed is no longer broken.
  broken_ = false;
  screenshot_.ReleaseTexture();
  DropScreenshotTexture();
  // Switching off empties the screenshot path, and switching on reads the new caption, so the next
  // DrawScreenshot loads from the new file. A savegame slot that was inactive before ends up
  // active; a bookmark ignores both calls.
  SetActive(false);
  SetActive(true);
  return true;
}

bool TMSavegame::Delete() {
  const TString file = GetFileName();
  const TStoreClientHooks& store = GetStoreClientHooks();
  // The store functions may be unset, so both are checked before the first is called. The cloud
  // copy's removal is not reported; the result speaks for the local file alone.
  if (store.steamAvailable && store.deleteCloudFile && store.steamAvailable()) store.deleteCloudFile(file);
  return RemoveFile(file);
}

// ---- the folder and its listing -------------------------------------------

void RemoveStaleSavegameParts() {
  TDirectoryScan scan;
  TString name;
  // Names are collected first and removed after the scan, so the folder does not change while it
  // is being read.
  std::vector<TString> stale;
  if (DirExists(g_folder) && scan.OpenDirectory(g_folder) && scan.Open(name, u"*.dat.part", kScanFiles)) {
    do {
      // Only the slots' own partial files: nothing else in the folder is ours.
      const std::string text = Utf8FromWide(name);
      // The search pattern also matches foreign files: "savegame05.dat.part" is taken,
      // "notes.dat.part" is left alone.
      if (text.ends_with(".dat.part") && (text.starts_with("savegame") || text.starts_with("bookmark")))
        stale.push_back(name);
    } while (scan.GetNext(name));
  }
  for (const TString& file : stale) {
    const TString path = g_folder + u"/" + file;
    if (RemoveFile(path)) {
      KES_LOG(kLogWarning, "SaveGame: removed '%s', left by a save that did not finish", ShownPath(path));
    }
  }
}

void InitSavegameDirectory() {
  g_folder = TStandardPaths().GetSavegameDir();
  RemoveStaleSavegameParts();
}
const TString& GetSavegameDirectory() { return g_folder; }
// Only switches the path: the folder is not created until Write needs it, and partial files in it
// are not cleared here.
void SetSavegameDirectory(const TString& folder) { g_folder = folder; }

// Gives the numbers in ascending order without duplicates, which the set provides. A missing
// folder yields an empty list and false.
bool ListSavegameNumbers(std::vector<int32_t>& numbers) {
  numbers.clear();
  std::set<int32_t> found;
  TDirectoryScan scan;
  TString name;
  if (DirExists(g_folder) && scan.OpenDirectory(g_folder) && scan.Open(name, u"savegame*.*", kScanFiles)) {
    do {
      // "savegame", decimal digits, ".dat", and only the number's own file:
      // savegame5.dat, savegame005.dat and savegame12b.dat are no slots.
      const std::string text = Utf8FromWide(name);
      // 13 is the shortest possible name: 8 letters, one digit and 4 characters of extension.
      if (text.size() < 13 || text.compare(0, 8, "savegame") != 0 || text.compare(text.size() - 4, 4, ".dat") != 0)
        continue;
      const std::string digits = text.substr(8, text.size() - 12);
      // Nine digits reach at most 999999999, which fits an int32_t. The digit check also keeps out
      // signs and spaces, which strtol would accept.
      if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) continue;
      const int32_t number = int32_t(std::strtol(digits.c_str(), nullptr, 10));
      if (SlotDigits(number) != digits) continue;
      found.insert(number);
    } while (scan.GetNext(name));
  }
  numbers.assign(found.begin(), found.end());
  return !numbers.empty();
}

bool AnySavegameExists() {
  std::vector<int32_t> numbers;
  return ListSavegameNumbers(numbers);
}

// ---- default names ----------------------------------------------------------

void SetLocalTimeSource(TLocalTimeSource source) { g_timeSource = std::move(source); }

TString MakeDefaultSavegameName(const TKesObjRef& scene) {
  TString name = scene.IsEmpty() ? TString() : TTextRef(scene.GetLink(SceneName)).GetText();
  std::tm now{};
  if (g_timeSource) {
    now = g_timeSource();
  } else {
    const std::time_t t = std::time(nullptr);
    localtime_r(&t, &now);
  }
  // tm_mon counts from 0 and tm_year from 1900: mday 7, mon 2, year 124, 14 hours and 5 minutes
  // give " 7.3.2024, 14:05h". The leading space separates it from the scene name and stays when
  // there is none.
  const std::string time = " " + std::to_string(now.tm_mday) + "." + std::to_string(now.tm_mon + 1) + "." +
                           std::to_string(now.tm_year + 1900) + ", " + std::to_string(now.tm_hour) +
                           (now.tm_min < 10 ? ":0" : ":") + std::to_string(now.tm_min) + "h";
  return name + Wide(time);
}
