// Loading a game's project file and a savegame into the game database.
#include <string>

#include "foundation/io/file_handle.h"
#include "foundation/io/file_name.h"
#include "foundation/io/paths.h"
#include "foundation/text/format.h"
#include "objectmodel/kes_object.h"
#include "objectmodel/load_progress.h"
#include "schema/game_database.h"
#include "schema/game_ids.h"
#include "schema/game_upgrade.h"
#include "schema/schema_data.h"

namespace {

void PostStep(EventHandler* handler, const char16_t* text) {
  if (!handler) return;
  LoadSaveProgressEvent event;
  event.Text = TString(std::u16string(text));
  event.TableIndex = 0;
  event.PerTable = 0;
  EventHandler::PostEvent(handler, event);
}

// The text after the last backslash, or after the last '/' when there is
// none.
TString BareFileName(const TString& path) {
  // A backslash wins even when a '/' comes later: "a\b/c.xml" gives "b/c.xml", while "a/b/c.xml"
  // gives "c.xml". A path that ends in the separator gives an empty name.
  size_t cut = path.rfind(u'\\');
  if (cut == TString::npos) cut = path.rfind(u'/');
  return cut == TString::npos ? path : TString(path.substr(cut + 1));
}

}  // namespace

bool TKestraluneGame::LoadProject(const TString& path, const TString& password, int32_t mode, bool changeFolder,
                                  TSignalSlot* progressReceiver, EventHandler* eventHandler) {
  if (changeFolder) {
    const TFileName whole(path);
    if (!FileExists(whole)) return false;
    SetCwd(whole);
  }
  // The folder part is dropped even when changeFolder is false, so such a caller has to have made
  // the project's folder current beforehand.
  const TFileName name(BareFileName(path));
  PostStep(eventHandler, u"ProgressLoad");
  int32_t loadedVersion = -1;
  if (!Load(name, password, false, mode, &loadedVersion, progressReceiver, eventHandler)) return false;
  PostStep(eventHandler, u"ProgressUpdateVersion");
  // Runs before the version is raised and the legacy blocks go, so the values of retired fields
  // are still there for the upgrade. A false result does not stop the steps below: the data stays
  // loaded and takes the new version, and the return value alone tells the caller.
  const bool upgraded = UpgradeData(loadedVersion, mode == 2);
  PostStep(eventHandler, u"ProgressLoadFinalizing");
  if (loadedVersion != schema::kProgramDataVersion) {
    SetDataVersion(schema::kProgramDataVersion);
    // The values of fields the program's version no longer has.
    DropLegacyBlocks();
  }
  // Comes last because the upgrade and the version change may have marked the database as
  // modified.
  SetModified(false);
  return upgraded;
}

bool TKestraluneGame::UpgradeData(int32_t version, bool skipGameChecks) {
  return schema::UpgradeGameData(*this, version, skipGameChecks);
}

bool TKestraluneGame::LoadSavegame(const TString& path, const TString& password, TLoadGate* gate) {
  int32_t loadedVersion = -1;
  // A savegame is loaded under its whole path with mode 2 fixed and no progress reports, and the
  // current folder stays as it is.
  if (!Load(path, password, true, 2, &loadedVersion, nullptr, nullptr, gate)) return false;
  return UpgradeSavegame(loadedVersion);
}

bool TKestraluneGame::UpgradeSavegame(int32_t version) { return schema::UpgradeSavegameData(*this, version); }

TString schema::FirstSceneProblem(const TKestralune& db) {
  const TKestraluneObject* game = db.GameObject();
  if (!game || !game->GetDataGroup()) return TString();
  const TLink& link = game->GetLinkValue(id::GameFirstScene);
  const TObjectId target = link.GetTarget();
  // A link to any object, or to none, is no problem, which an empty string reports.
  if (link.IsAny() || target.IsNone()) return TString();
  const int32_t index = target.GetTableIndex();
  const bool exists = db.FindObject(target) != nullptr;
  if (index == table::Scenes && exists) return TString();
  std::string tableName = index >= 0 && db.TableAt(index) ? db.GetTablePluralName(index, false) : std::string();
  // An index without a table, say 50, is named "table 50" in the message.
  if (tableName.empty()) tableName = "table " + std::to_string(index);
  return FormatWide(u"The game's first scene (GameFirstScene) names object %d of %s, which %s", target.GetObjectId(),
                    WideFromUtf8(tableName.c_str()).c_str(), exists ? u"is no scene" : u"does not exist");
}

TString schema::HoldTimeProblem(const TKestralune& db, const TString& file) {
  const TKestraluneObject* game = db.GameObject();
  if (!game || !game->GetDataGroup()) return TString();
  const int32_t holdTime = game->GetInt(id::GameHoldTime);
  // 1 is the lowest value that passes; 0 and negative values give the message.
  if (holdTime > 0) return TString();
  return FormatWide(
      u"GameHoldTime is %d in %s: every click counts as a hold: buttons and dialog choices take no click; a new "
      u"game's value is 600",
      holdTime, file.c_str());
}
