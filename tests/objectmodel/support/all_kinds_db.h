#pragma once
// A database for the project-file tests: the game object, a "Rooms" table
// whose objects have a field of every kind, a loading-screen table at the
// index the first load phase reads, and a savegame-only table at the index
// older savegames name "TextsSave". Its XML names are registered by
// RegisterAllKindsNames (ids must come in order, so once per process).
#include <cstdint>
#include <string>

#include "objectmodel/database.h"
#include "objectmodel/object_ref.h"

namespace kinds {

constexpr int32_t kProgramVersion = 198;

constexpr int32_t kRooms = 0;
constexpr int32_t kLoadings = 21;
constexpr int32_t kActiveTable = 24;

// XML name ids.
enum Id : int32_t {
  kRoot = 100,  // "KestraluneAdventure"
  kRoomsTable = 101,
  kRoomElement = 102,
  kLoadingsTable = 103,
  kLoadingElement = 104,
  kGame = 116,
  // game object
  GameRooms = 120,     // link list of rooms, parent links
  GameTitle = 121,     // string
  GameLoadings = 122,  // link list of loading screens, parent links
  GameState = 123,     // int, given by the state-defaults callback
  // rooms: one field of every kind
  RBool = 130,
  RInt = 131,
  RStr = 132,
  RPath = 133,
  RFloat = 134,
  RRects = 135,
  RSprites = 136,
  RPoints = 137,
  RStrings = 138,
  RInts = 139,
  RPaths = 140,
  RFloats = 141,
  RPoint = 142,
  RRect = 143,
  RSprite = 144,
  RLink = 145,    // reference to a room
  RLinks = 146,   // child rooms, parent links
  RTexts = 147,
  RBools = 148,
  RRefs = 149,    // references to rooms, also in savegames
  ROld = 150,     // string of data versions before 198 only
  RCount = 151,   // int, also in savegames
  // loading screens
  LPicture = 160,  // path
  // active texts (savegame only)
  ATText = 170,   // string
  ATRoom = 171,   // reference to a room
  kActiveText = 531,
  kActiveTexts = 532,
  kLastId = 536,
};

// Generic words, then this schema's words (and placeholders) up to kLastId.
void RegisterAllKindsNames();

class TAllKindsDb : public TKestralune {
 public:
  TAllKindsDb();
  void SetDataVersion(int32_t version) override;
  bool NameAnimations() override { return nameAnimations; }

  TKesObjRef NewRoom(const TKesObjRef& parent = TKesObjRef());
  TKesObjRef NewLoading();
  TKesObjRef Room(int32_t id) const;

  bool nameAnimations = true;
  // Set by the rooms' state-defaults callback on each call.
  static int32_t stateDefaultsRuns;
};

// A project with every field kind filled with values that test the edges
// of the text form (negative and large numbers, escapes, inverted sizes,
// empty lists, any links, parent links, a colour-key sprite, ...).
void FillAllKinds(TAllKindsDb& db);

}  // namespace kinds
