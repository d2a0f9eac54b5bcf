#pragma once
// The running game's object database: the game object and the 44 tables of
// the adventure game's data model, laid out for a data version, with the
// defaults that new objects and freshly loaded objects get.
#include <cstdint>
#include <string>

#include "foundation/text/tstring.h"
#include "objectmodel/database.h"

class EventHandler;
class TSignalSlot;

class TKestraluneGame : public TKestralune {
 public:
  TKestraluneGame();
  ~TKestraluneGame() override;

  // Rebuilds every layout and the field-id table for a data version; the
  // same version as the current layout changes nothing.
  void SetDataVersion(int32_t version) override;
  // Before the XML form is written: each outfit's animation lists get order
  // numbers by direction, and items' animations take the item's name.
  bool NameAnimations() override;
  // Pastes the system clipboard's objects under the parent's field with new
  // ids (see TKestraluneClipboard::PasteInto); false, with the game
  // unchanged, when the clipboard holds no usable clipboard text.
  bool PasteFromSystemClipboard(const TKesObjRef& parent, int32_t parentFieldId, TKesObjRefList& pasted);

  // Loading (game_loading.cpp). The project file is opened by its bare file
  // name; changeFolder first makes its folder the current one. Data of an
  // older version is upgraded and then laid out for the program's version;
  // the modified flag is clear afterwards. Progress events "ProgressLoad",
  // "ProgressUpdateVersion" and "ProgressLoadFinalizing" go to eventHandler.
  // Mode 2 skips the upgrade's game checks.
  bool LoadProject(const TString& path, const TString& password, int32_t mode, bool changeFolder,
                   TSignalSlot* progressReceiver, EventHandler* eventHandler);
  bool UpgradeData(int32_t version, bool skipGameChecks);
  // A savegame read and brought up to date; its layout stays that of the
  // savegame's version.
  bool LoadSavegame(const TString& path, const TString& password, TLoadGate* gate = nullptr);
  bool UpgradeSavegame(int32_t version);
};

namespace schema {

// Lays out a table (-1: the game object) for a data version and installs
// its callbacks.
void DefineTable(TTypeGroup& group, int32_t tableIndex, int32_t version);

// Runs a table's default steps (-1: the game object) on an object:
// `onCreate` picks the on-create list and its extra logic, otherwise the
// state defaults.
void RunTableDefaults(TKestraluneObject* object, int32_t tableIndex, bool onCreate);

// The counts the data model promises, checked on a database that registered
// it: 806 names for ids 100..905 of which 81 name no table, element or field,
// 44 tables, 45 object elements, 635 field names, 158 game-object fields.
// False with a description of the first mismatch.
bool CheckGameDatabaseCounts(const TKestralune& db, std::string* problem);

// Empty when the game's first scene is unset or a scene of the game; else the
// error naming the scene it asks for, which the game cannot start without.
TString FirstSceneProblem(const TKestralune& db);

// Empty when the game's hold time (GameHoldTime) is above 0; else the warning
// that every click then counts as a hold, which a hand-written project that
// leaves the field out meets without a word otherwise; `file` is named in it.
TString HoldTimeProblem(const TKestralune& db, const TString& file);

}  // namespace schema
