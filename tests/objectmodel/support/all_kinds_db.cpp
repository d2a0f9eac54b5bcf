/*
 * Builds a small game schema in code and fills it with awkward values for file tests. The
 * constructor registers the names, adds three tables and then has SetDataVersion give them their
 * fields, after which ResetDatabase readies the data. FillAllKinds then creates objects through
 * NewRoom and NewLoading and sets their fields. The field ids double as XML name ids, so the word
 * list and the layouts must stay in step. The name registry and the callback counter are shared by
 * the databases of a process.
 */
#include "objectmodel/support/all_kinds_db.h"

#include <climits>
#include <map>

#include "objectmodel/data_group.h"
#include "objectmodel/kes_object.h"
#include "objectmodel/table.h"
#include "objectmodel/xml_names.h"

namespace kinds {

// Static and not cleared by the constructor, so a test should zero it or compare before and after.
int32_t TAllKindsDb::stateDefaultsRuns = 0;

namespace {

TFieldDescriptor F(int32_t id, int32_t kind, int32_t from = -1, int32_t to = -1) {
  return TFieldDescriptor::Construct(id, kind, from, to);
}
TFieldDescriptor L(int32_t id, int32_t kind, int32_t table) {
  return TFieldDescriptor::ConstructLink(id, kind, table, -1, -1);
}
// For fields that must survive in project files and savegames alike. The link table matters for
// link kinds only, hence the default.
TFieldDescriptor Both(int32_t id, int32_t kind, int32_t table = kNoLinkTable) {
  return TFieldDescriptor::ConstructFull(id, kind, kStoredInBoth, -1, -1, -1, -1, table);
}
TFieldDescriptor SaveOnly(int32_t id, int32_t kind, int32_t table = kNoLinkTable) {
  return TFieldDescriptor::ConstructFull(id, kind, kStoredInSavegames, -1, -1, -1, -1, table);
}

void CountStateDefaults(TKestraluneObject*) { ++TAllKindsDb::stateDefaultsRuns; }

}  // namespace

void RegisterAllKindsNames() {
  RegisterGenericXMLNames();
  // A second database in the same process stops here, since the names up to kLastId are already in
  // place and must not be added twice.
  if (XMLNameCount() >= kLastId) return;
  const std::map<int32_t, const char16_t*> words = {
      {kRoot, u"KestraluneAdventure"}, {kRoomsTable, u"Rooms"}, {kRoomElement, u"Room"},
      {kLoadingsTable, u"Loadings"}, {kLoadingElement, u"Loading"}, {kGame, u"Game"},
      {GameRooms, u"RoomList"}, {GameTitle, u"Title"}, {GameLoadings, u"LoadingList"}, {GameState, u"State"},
      {RBool, u"Flag"}, {RInt, u"Count"}, {RStr, u"Label"}, {RPath, u"File"}, {RFloat, u"Scale"},
      {RRects, u"Areas"}, {RSprites, u"Frames"}, {RPoints, u"Spots"}, {RStrings, u"Words"},
      {RInts, u"Numbers"}, {RPaths, u"Files"}, {RFloats, u"Weights"}, {RPoint, u"Anchor"},
      {RRect, u"Bounds"}, {RSprite, u"Picture"}, {RLink, u"Favorite"}, {RLinks, u"Children"},
      {RTexts, u"Lines"}, {RBools, u"Switches"}, {RRefs, u"Refs"}, {ROld, u"OldLabel"}, {RCount, u"Visits"},
      {LPicture, u"Image"}, {ATText, u"Message"}, {ATRoom, u"Speaker"},
      {kActiveText, u"ActiveText"}, {kActiveTexts, u"ActiveTexts"}, {533, u"ActiveAction"},
      {534, u"ActiveActions"}, {535, u"ActiveAnimation"}, {536, u"ActiveAnimations"},
  };
  // Ids have to be added without gaps, so numbers missing from the map, such as 105, get the word
  // "Unused". Counting starts after the names already present, so a map entry at or below that
  // count would be skipped.
  for (int32_t id = XMLNameCount() + 1; id <= kLastId; ++id) {
    auto it = words.find(id);
    AddXMLName(it != words.end() ? TString(it->second) : TString(u"Unused"), id);
  }
}

// The order matters: SetDataVersion looks the tables up by index, so they must be added first, and
// ResetDatabase needs the finished layouts. The virtual call reaches this class's own version,
// because its constructor body is already running.
TAllKindsDb::TAllKindsDb() : TKestralune(new TTypeGroup(), kProgramVersion) {
  RegisterAllKindsNames();
  GetGameTypeGroup()->ConstructShort(&GetFieldIdTable(), kGame, -1, -1, -1);
  // The highest index is 24, so 25 slots are reserved although only 0, 21 and 24 receive a table.
  Reserve(kActiveTable + 1);
  auto* rooms = new TTypeGroup();
  rooms->ConstructShort(&GetFieldIdTable(), kRoomElement, kRooms, -1, -1);
  rooms->SetStateDefaults(CountStateDefaults);
  auto* loadings = new TTypeGroup();
  loadings->ConstructShort(&GetFieldIdTable(), kLoadingElement, kLoadings, -1, -1);
  auto* active = new TTypeGroup();
  active->Construct(&GetFieldIdTable(), kActiveText, kActiveTable, kStoredInSavegames, -1, -1, -1, -1);
  // Loading screens first, as the game registers them.
  AddTable(kLoadingsTable, kLoadings, u"eLoadings", u"Loading", u"Loadings", loadings, -1, false);
  AddTable(kRoomsTable, kRooms, u"eRooms", u"Room", u"Rooms", rooms, -1, false);
  AddTable(kActiveTexts, kActiveTable, u"eActiveTexts", u"ActiveText", u"ActiveTexts", active, -1, false);
  SetDataVersion(kProgramVersion);
  ResetDatabase();
}

// Rebuilds the layouts from nothing, so it can be called again to act as another data version. The
// shared field id table is reset before the groups that point to it are refilled. A new field
// needs an id in the header, a word in RegisterAllKindsNames and a line here.
void TAllKindsDb::SetDataVersion(int32_t version) {
  GetFieldIdTable().Reset(600);
  TTypeGroup* game = GetGameTypeGroup();
  game->Reset(version, kProgramVersion);
  game->AddField(L(GameRooms, kFieldLinkList, kRooms));
  game->AddField(F(GameTitle, kFieldString));
  game->AddField(L(GameLoadings, kFieldLinkList, kLoadings));
  game->AddField(F(GameState, kFieldInt));

  TTypeGroup* rooms = TableAt(kRooms)->GetTypeGroup();
  rooms->Reset(version, kProgramVersion);
  rooms->AddField(F(RBool, kFieldBool));
  rooms->AddField(F(RInt, kFieldInt));
  rooms->AddField(F(RStr, kFieldString));
  rooms->AddField(F(RPath, kFieldPath));
  rooms->AddField(F(RFloat, kFieldFloat));
  rooms->AddField(F(RRects, kFieldRectList));
  rooms->AddField(F(RSprites, kFieldSpriteList));
  rooms->AddField(F(RPoints, kFieldPointList));
  rooms->AddField(F(RStrings, kFieldStringList));
  rooms->AddField(F(RInts, kFieldIntList));
  rooms->AddField(F(RPaths, kFieldPathList));
  rooms->AddField(F(RFloats, kFieldFloatList));
  rooms->AddField(F(RPoint, kFieldPoint));
  rooms->AddField(F(RRect, kFieldRect));
  rooms->AddField(F(RSprite, kFieldSprite));
  rooms->AddField(L(RLink, kFieldLink, kRooms));
  rooms->AddField(L(RLinks, kFieldLinkList, kRooms));
  rooms->AddField(F(RTexts, kFieldTextList));
  rooms->AddField(F(RBools, kFieldBoolList));
  rooms->AddField(Both(RRefs, kFieldLinkList, kRooms));
  // The upper bound is 198 and the constructor asks for 198, so a test must choose a lower version
  // to get this field.
  rooms->AddField(F(ROld, kFieldString, -1, kProgramVersion));
  rooms->AddField(Both(RCount, kFieldInt));

  TTypeGroup* loadings = TableAt(kLoadings)->GetTypeGroup();
  loadings->Reset(version, kProgramVersion);
  loadings->AddField(F(LPicture, kFieldPath));

  TTypeGroup* active = TableAt(kActiveTable)->GetTypeGroup();
  active->Reset(version, kProgramVersion);
  active->AddField(SaveOnly(ATText, kFieldString));
  active->AddField(SaveOnly(ATRoom, kFieldLink, kRooms));
  SetDataVersionField(version);
}

// A room hangs either under another room through RLinks or, with an empty parent, under the game
// object through GameRooms.
TKesObjRef TAllKindsDb::NewRoom(const TKesObjRef& parent) {
  if (parent) return CreateObject(kRooms, parent, RLinks, false);
  return CreateObject(kRooms, GetGameObject(), GameRooms, false);
}

TKesObjRef TAllKindsDb::NewLoading() { return CreateObject(kLoadings, GetGameObject(), GameLoadings, false); }

TKesObjRef TAllKindsDb::Room(int32_t id) const { return TKesObjRef(FindObject(TObjectId(id, kRooms))); }

// The creation order is fixed: hall, its child cellar, then empty, which keeps no name or field
// values and serves as a link target.
void FillAllKinds(TAllKindsDb& db) {
  db.SetProjectType(0);
  db.SetRevision(5);
  TKesObjRef game = db.GetGameObject();
  game.SetName(TString());  // loading gives the game object no name
  game.SetStr(GameTitle, TString(u"Quest & <\"Co\"> \u00e9t\u00e9"), kSetSilent);
  game.SetInt(GameState, 3, kSetSilent);
  TKesObjRef loading = db.NewLoading();
  loading.SetName(TString(u"Intro"));
  loading.SetPath(LPicture, TString(u"load/one.png"), kSetSilent);

  TKesObjRef hall = db.NewRoom();
  TKesObjRef cellar = db.NewRoom(hall);
  TKesObjRef empty = db.NewRoom();
  hall.SetName(TString(u"Hall"));
  cellar.SetName(TString(u"Cellar \"deep\" <&>"));
  hall.SetRevision(4);

  hall.SetBool(RBool, true, kSetSilent);
  // INT_MIN has no positive counterpart in 32 bits, so a reader that parses the digits first and
  // negates afterwards would overflow.
  hall.SetInt(RInt, INT_MIN, kSetSilent);
  cellar.SetInt(RInt, INT_MAX, kSetSilent);
  hall.SetStr(RStr, TString(u"a<b>&\"c\"'d \u00e9"), kSetSilent);
  hall.SetPath(RPath, TString(u"pics/hall.png"), kSetSilent);
  hall.SetFloat(RFloat, -0.25f, kSetSilent);
  cellar.SetFloat(RFloat, 1234.5f, kSetSilent);
  hall.SetRects(RRects, TRectList{TRect(1, 2, 3, 4), TRect(-5, -6, 0, 0)}, kSetSilent);

  TSprite keyed(TCompactString("sprites/a.png"));
  keyed.SetName(TCompactString("first"));
  keyed.SetColorKey(0x7F00FF00u);
  keyed.SetPosition(TPoint(3, -4));
  keyed.SetPause(5);
  // Keeps the constructor's defaults beside the fully set sprite, so the list mixes both forms.
  TSprite plain(TCompactString("sprites/b.png"));
  hall.SetSprites(RSprites, TSpriteList{keyed, plain}, kSetSilent);
  hall.SetSprite(RSprite, keyed, kSetSilent);
  cellar.SetSprite(RSprite, plain, kSetSilent);

  hall.SetPoints(RPoints, TPointList{TPoint(1, 2), TPoint(-1, -1)}, kSetSilent);
  hall.SetStrs(RStrings, TStringList{TCompactString("x"), TCompactString("y\\z & w")}, kSetSilent);
  hall.SetInts(RInts, TIntList{1, -2, INT_MIN, INT_MAX}, kSetSilent);
  hall.SetPaths(RPaths, TStringList{TCompactString("sounds/q.ogg")}, kSetSilent);
  hall.SetFloats(RFloats, TFloatList{0.5f, -3.0f}, kSetSilent);
  hall.SetPoint(RPoint, TPoint(7, -8), kSetSilent);
  hall.SetRect(RRect, TRect(10, 20, 30, 40), kSetSilent);
  hall.SetLink(RLink, empty, false);
  cellar.SetLinkAny(RLink, false);
  TLanguageText hello;
  hello.text = TCompactString("Hello \"you\"");
  hello.sound = TCompactString("speech/h.ogg");
  hello.language = 1;
  // The second entry is a default text, which checks that an empty entry still counts in the list.
  hall.SetTexts(RTexts, TTextList{hello, TLanguageText()}, kSetSilent);
  TBoolList bits;
  for (bool b : {true, false, true}) bits.PushBack(b);
  hall.SetBools(RBools, bits, kSetSilent);
  // These are references, not parent links: cellar stays a child of hall through RLinks, and empty
  // stays under the game object.
  hall->GetDataGroup()->AddReferenceLink(RRefs, cellar.GetId(), false);
  hall->GetDataGroup()->AddReferenceLink(RRefs, empty.GetId(), false);
  hall.SetInt(RCount, 2, kSetSilent);
  db.TableAt(kRooms)->SetVersionedId(2);
}

}  // namespace kinds
