#pragma once
// A small database for object-model tests: the game object and two tables,
// "Rooms" (index 0) and "Things" (index 1), with fields of most kinds.
#include <cstdint>
#include <string>
#include <vector>

#include "objectmodel/data_group.h"
#include "objectmodel/database.h"
#include "objectmodel/kes_object.h"
#include "objectmodel/object_ref.h"
#include "objectmodel/table.h"

namespace testdb {

constexpr int32_t kRooms = 0;
constexpr int32_t kThings = 1;
constexpr int32_t kProgramVersion = 198;

enum Field : int32_t {
  // game object
  GameRooms = 200,  // link list, children (rooms)
  GameTitle = 201,  // string
  // rooms
  RoomInt = 210,
  RoomFloat = 211,
  RoomStr = 212,
  RoomPath = 213,
  RoomPoint = 214,
  RoomThings = 215,    // link list, children (things)
  RoomFavorite = 216,  // link to a thing, reference
  RoomOld = 217,       // string retired at version 140 (legacy block below that)
  RoomInts = 218,      // int list
  RoomPaths = 219,     // path list
  // things
  ThingOwner = 230,   // link to a room, reference
  ThingChild = 231,   // link, a single child thing
  ThingParts = 232,   // link list, children (things)
  ThingRefs = 233,    // link list, references
  ThingActive = 234,  // link: the saved object an active thing runs for
  ValueInt = kFieldIdValueInt,
  ValueFloat = kFieldIdValueFloat,
  ComponentLinks = kFieldIdComponentLinks,
};

// Table, element and group ids.
constexpr int32_t kRoomsDescription = 101;
constexpr int32_t kRoomElement = 102;
constexpr int32_t kThingsDescription = 103;
constexpr int32_t kThingElement = 104;
constexpr int32_t kGameElement = 116;

// The file layout of the game, which the test databases copy: project root
// 100, game element 116, loading screens in table 21 and the game's order.
TKestralune::TFileLayout GameLikeFileLayout();

class TTwoTableDb : public TKestralune {
 public:
  // `withActiveField`: the Things table names its saved object in ThingActive.
  explicit TTwoTableDb(bool withActiveField = true);
  void SetDataVersion(int32_t version) override;

  TTable* Rooms() const { return TableAt(kRooms); }
  TTable* Things() const { return TableAt(kThings); }
  TKesObjRef NewRoom();
  TKesObjRef NewThing(const TKesObjRef& parent = TKesObjRef(), int32_t field = -1);
};

// Records field changes.
class TRecorder : public TEventHandlerInterface {
 public:
  struct Call {
    int32_t fieldId;
    TKestraluneObject* related;
  };
  void OnFieldChanged(int32_t fieldId, TKestraluneObject* related) override { calls.push_back({fieldId, related}); }
  std::vector<Call> calls;
};

}  // namespace testdb
