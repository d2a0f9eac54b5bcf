#pragma once
// Bringing game data and savegames written by older versions of the program
// up to the program's data version. Both run on a database whose tables are
// still laid out for the version found in the file, so fields that the
// current version no longer has can be read and those it added written.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "objectmodel/object_id.h"
#include "schema/schema_data.h"

class TKestralune;
class TKesObjRef;

namespace schema {

// kProgramDataVersion (198) comes from the schema data.
constexpr int32_t kOldestGameDataVersion = 99;

// Runs every step above `version` in increasing order, then the fix-ups of
// every load. False for data below 99 (nothing changed) and for a game with
// scenes but no first character (unless skipGameChecks).
bool UpgradeGameData(TKestralune& db, int32_t version, bool skipGameChecks);

// The savegame chain: refuses (changing nothing) only the versions that
// SavegameVersionSupported refuses, so a caller can ask before the load.
bool SavegameVersionSupported(int32_t version);
bool UpgradeSavegameData(TKestralune& db, int32_t version);

// A volume in percent as decibels, rounded half away from zero. Silence and
// anything below it give -100 dB, the floor of the decibel scale, rather than
// a value no later computation can use.
int32_t VolumeDecibels(int32_t percent);

// min + r mod (max - min + 1) without overflow; an empty range (max one below
// min) has nothing to draw from and gives min.
int32_t RandomInRange(int32_t min, int32_t max, uint32_t r);

// Audio bus settings of data below 194 are rewritten by the sound engine,
// which sits above this library and registers itself here. The writer builds
// the bus (as a mixer or effect when `mixer`), writes its JSON text and the ids
// of the objects it refers to, and returns false when it cannot build it.
// Without a writer, or when it fails, a bus keeps its stored settings.
using TAudioBusSettingsWriter =
    std::function<bool(const TKesObjRef& bus, bool mixer, std::string& json, std::vector<TObjectId>& ids)>;
void SetAudioBusSettingsWriter(TAudioBusSettingsWriter writer);

}  // namespace schema
