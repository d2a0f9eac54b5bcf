/*
 * Builds a database of a game object and two linked tables, rooms and things, for object-model
 * tests. The constructor hands the tables type groups that hold no fields yet, SetDataVersion then
 * fills them, and ResetDatabase comes last. SetDataVersion can run again for another version,
 * because it resets the groups before refilling them. NewRoom hangs a room under the game object,
 * while NewThing takes parent and field from its caller.
 */
#include "objectmodel/support/two_table_db.h"

#include "foundation/log.h"
#include "objectmodel/support/project_files.h"

namespace testdb {

namespace {
TFieldDescriptor F(int32_t id, int32_t kind, int32_t from = -1, int32_t to = -1) {
  return TFieldDescriptor::Construct(id, kind, from, to);
}
TFieldDescriptor L(int32_t id, int32_t kind, int32_t table) {
  return TFieldDescriptor::ConstructLink(id, kind, table, -1, -1);
}
}  // namespace

TKestralune::TFileLayout GameLikeFileLayout() {
  TKestralune::TFileLayout files;
  files.projectRootId = projfiles::kProjectRootId;
  files.gameElementId = kGameElement;
  files.firstPhaseTable = 21;
  files.tableOrder = {3,  16, -1, 0,  25, 1,  2,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 31, 14,
                      15, 17, 18, 19, 20, 21, 34, 22, 23, 24, 26, 35, 27, 28, 29, 30, 32, 33};
  return files;
}

TTwoTableDb::TTwoTableDb(bool withActiveField) : TKestralune(new TTypeGroup(), kProgramVersion) {
  SetFileLayout(GameLikeFileLayout());
  GetGameTypeGroup()->ConstructShort(&GetFieldIdTable(), kGameElement, -1, -1, -1);
  Reserve(2);
  auto* rooms = new TTypeGroup();
  rooms->ConstructShort(&GetFieldIdTable(), kRoomElement, kRooms, -1, -1);
  auto* things = new TTypeGroup();
  things->ConstructShort(&GetFieldIdTable(), kThingElement, kThings, -1, -1);
  AddTable(kRoomsDescription, kRooms, u"eRooms", u"Room", u"Rooms", rooms, -1, false);
  // Without the active field the table gets -1 in place of ThingActive, though SetDataVersion adds
  // that field to the layout either way.
  AddTable(kThingsDescription, kThings, u"eThings", u"Thing", u"Things", things, withActiveField ? ThingActive : -1,
           false);
  // Must follow both AddTable calls, because SetDataVersion reaches the type groups through the
  // tables. During construction the call runs this class's own override, even for an object of a
  // derived class.
  SetDataVersion(kProgramVersion);
  ResetDatabase();
}

void TTwoTableDb::SetDataVersion(int32_t version) {
  GetFieldIdTable().Reset(1000);
  TTypeGroup* game = GetGameTypeGroup();
  game->Reset(version, kProgramVersion);
  game->AddField(L(GameRooms, kFieldLinkList, kRooms));
  game->AddField(F(GameTitle, kFieldString));

  TTypeGroup* rooms = Rooms()->GetTypeGroup();
  rooms->Reset(version, kProgramVersion);
  rooms->AddField(F(RoomInt, kFieldInt));
  rooms->AddField(F(RoomFloat, kFieldFloat));
  rooms->AddField(F(RoomStr, kFieldString));
  rooms->AddField(F(RoomPath, kFieldPath));
  rooms->AddField(F(RoomPoint, kFieldPoint));
  rooms->AddField(L(RoomThings, kFieldLinkList, kThings));
  rooms->AddField(L(RoomFavorite, kFieldLink, kThings));
  // The one field here with version bounds, 30 to 140. Version 120 falls between them, while
  // kProgramVersion, 198, lies past the end.
  rooms->AddField(F(RoomOld, kFieldString, 30, 140));
  rooms->AddField(F(RoomInts, kFieldIntList));
  rooms->AddField(F(RoomPaths, kFieldPathList));

  TTypeGroup* things = Things()->GetTypeGroup();
  things->Reset(version, kProgramVersion);
  things->AddField(L(ThingOwner, kFieldLink, kRooms));
  things->AddField(L(ThingChild, kFieldLink, kThings));
  things->AddField(L(ThingParts, kFieldLinkList, kThings));
  things->AddField(L(ThingRefs, kFieldLinkList, kThings));
  things->AddField(L(ThingActive, kFieldLink, kThings));
  things->AddField(F(ValueInt, kFieldInt));
  things->AddField(F(ValueFloat, kFieldFloat));
  things->AddField(L(ComponentLinks, kFieldLinkList, kThings));
  SetDataVersionField(version);
}

TKesObjRef TTwoTableDb::NewRoom() { return CreateObject(kRooms, GetGameObject(), GameRooms, false); }

TKesObjRef TTwoTableDb::NewThing(const TKesObjRef& parent, int32_t field) {
  return CreateObject(kThings, parent, field, false);
}

}  // namespace testdb
