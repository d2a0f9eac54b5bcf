/*
 * Builds a richer test schema of scenes, props, loading screens and saves, and offers two ways to
 * fill it. The constructor registers names, adds the tables, and lets SetDataVersion give them
 * fields before ResetDatabase runs. The storage mode of a table or field decides whether it
 * belongs to project files, savegames or both, so one database serves tests of either. Fill makes
 * bulk data whose values follow from the loop index, while FillEdgeValues makes a few objects with
 * hard-to-write values. Names and the callback counter are shared across the process.
 */
#include "objectmodel/support/every_kind_db.h"

#include <climits>
#include <map>
#include <string>

#include "objectmodel/support/two_table_db.h"
#include "objectmodel/xml_names.h"

namespace everykind {

// Counts over the databases of the process and is not cleared on construction, so tests should
// compare against a starting value.
int32_t TEveryKindDb::stateDefaultsRuns = 0;

namespace {

// The four -1 arguments leave the version bounds unset, so the field does not depend on the data
// version.
TFieldDescriptor Both(int32_t id, int32_t kind, int32_t linkTable = kNoLinkTable) {
  return TFieldDescriptor::ConstructFull(id, kind, kStoredInBoth, -1, -1, -1, -1, linkTable);
}
TFieldDescriptor ProjectOnly(int32_t id, int32_t kind, int32_t from = -1, int32_t to = -1) {
  return TFieldDescriptor::Construct(id, kind, from, to);
}
TFieldDescriptor ProjectLink(int32_t id, int32_t kind, int32_t linkTable) {
  return TFieldDescriptor::ConstructLink(id, kind, linkTable, -1, -1);
}
TFieldDescriptor SavegameOnly(int32_t id, int32_t kind, int32_t linkTable = kNoLinkTable) {
  return TFieldDescriptor::ConstructFull(id, kind, kStoredInSavegames, -1, -1, -1, -1, linkTable);
}

// The mode applies to the whole table: scenes go to both kinds of file, props and loading screens
// to projects, saves to savegames. Fields are added later by SetDataVersion, so the returned group
// has none yet.
TTypeGroup* Layout(TFieldIdTable* ids, int32_t element, int32_t group, int32_t mode) {
  auto* layout = new TTypeGroup();
  layout->Construct(ids, element, group, mode, -1, -1, -1, -1);
  return layout;
}

void CountStateDefaults(TKestraluneObject*) { ++TEveryKindDb::stateDefaultsRuns; }

// Everything follows from `i`, so a test can rebuild the expected sprite. For i = 3 the name is
// "part3", the pause 3, the position (3, -3) and the transparency a colour key; for i = 8 the
// pause is 1 and the transparency alpha. The file name holds a backslash, unlike the forward
// slashes used elsewhere in the test data.
TSprite MakeSprite(int32_t i) {
  TSprite s(TCompactString(("pics\\s" + std::to_string(i) + ".png").c_str()));
  s.SetName(TCompactString(("part" + std::to_string(i)).c_str()));
  s.SetPause(i % 7);
  s.SetPosition(TPoint(i, -i));
  if (i % 2)
    s.SetTransparency(eTransparencyColorKey, 0x00FF00FFu);
  else
    s.SetTransparency(eTransparencyAlpha, 0);
  return s;
}

TCompactString Text(const std::string& s) { return TCompactString(s.c_str()); }

}  // namespace

void RegisterNames() {
  RegisterGenericXMLNames();
  // The registry outlives a single database, so once it reaches kLastId later constructors add
  // nothing.
  if (XMLNameCount() >= kLastId) return;
  const std::map<int32_t, const char16_t*> words = {
      {kRoot, u"KestraluneAdventure"},
      {kGameElement, u"Game"},
      {kScenesDescription, u"Scenes"},
      {kSceneElement, u"Scene"},
      {kPropsDescription, u"Props"},
      {kPropElement, u"Prop"},
      {kLoadingsDescription, u"Loadings"},
      {kLoadingElement, u"Loading"},
      {GameTitle, u"Title"},
      {GameScenes, u"SceneList"},
      {GameFlag, u"Ready"},
      {GameScore, u"Score"},
      {GameOld, u"OldTitle"},
      {GameLoadings, u"LoadingList"},
      {SceneBool, u"Flag"},
      {SceneInt, u"Count"},
      {SceneString, u"Label"},
      {ScenePath, u"File"},
      {SceneFloat, u"Scale"},
      {SceneRects, u"Areas"},
      {SceneSprites, u"Frames"},
      {ScenePoints, u"Spots"},
      {SceneStrings, u"Words"},
      {SceneInts, u"Numbers"},
      {ScenePaths, u"Files"},
      {SceneFloats, u"Weights"},
      {ScenePoint, u"Anchor"},
      {SceneRect, u"Bounds"},
      {SceneSprite, u"Picture"},
      {SceneLink, u"Favorite"},
      {SceneProps, u"PropList"},
      {SceneTexts, u"Lines"},
      {SceneChildren, u"Children"},
      {SceneBools, u"Switches"},
      {SceneOld, u"OldLabel"},
      {SceneVisits, u"Visits"},
      {SceneNote, u"Note"},
      {SceneRefs, u"Refs"},
      {PropInt, u"Weight"},
      {PropScene, u"Home"},
      {PropLabel, u"Caption"},
      {SaveInt, u"Turn"},
      {SaveScene, u"Speaker"},
      {SaveLabel, u"Message"},
      {LoadingPath, u"Image"},
      {LoadingInt, u"Rank"},
      {kSaveElement, u"Save"},
      {kSavesDescription, u"Saves"},
      // The ids that the older savegames' names of the other active-object tables stand for.
      {533, u"ActiveAction"},
      {534, u"ActiveActions"},
      {535, u"ActiveAnimation"},
      {536, u"ActiveAnimations"},
  };
  // Names must be added in id order without holes, so ids that have no word here are filled with
  // "Unused". An entry whose id is at or below the current count is never looked up.
  for (int32_t id = XMLNameCount() + 1; id <= kLastId; ++id) {
    auto it = words.find(id);
    AddXMLName(it != words.end() ? TString(it->second) : TString(u"Unused"), id);
  }
}

// Tables have to exist before SetDataVersion, which fetches them with TableAt, and the layouts
// have to be complete before ResetDatabase. Moving either call up would leave it without tables or
// fields to work on.
TEveryKindDb::TEveryKindDb() : TKestralune(new TTypeGroup(), kProgramVersion) {
  RegisterNames();
  SetFileLayout(testdb::GameLikeFileLayout());
  GetGameTypeGroup()->Construct(&GetFieldIdTable(), kGameElement, -1, kStoredInBoth, -1, -1, -1, -1);
  Reserve(kSaves + 1);
  TTypeGroup* scenes = Layout(&GetFieldIdTable(), kSceneElement, kScenes, kStoredInBoth);
  // Scenes alone get the callback, so props, saves and loading screens do not raise the counter.
  scenes->SetStateDefaults(CountStateDefaults);
  // The game registers the loading screens first.
  AddTable(kLoadingsDescription, kLoadings, u"eLoadings", u"Loading", u"Loadings",
           Layout(&GetFieldIdTable(), kLoadingElement, kLoadings, kStoredInProjects), -1, false);
  AddTable(kScenesDescription, kScenes, u"eScenes", u"Scene", u"Scenes", scenes, -1, false);
  AddTable(kPropsDescription, kProps, u"eProps", u"Prop", u"Props",
           Layout(&GetFieldIdTable(), kPropElement, kProps, kStoredInProjects), -1, false);
  AddTable(kSavesDescription, kSaves, u"eSaves", u"Save", u"Saves",
           Layout(&GetFieldIdTable(), kSaveElement, kSaves, kStoredInSavegames), -1, false);
  SetDataVersion(kProgramVersion);
  ResetDatabase();
}

// Starts from an empty field id table and empty groups, so that a repeated call with another
// version leaves no fields behind from the previous one. The groups hold a pointer to that id
// table, which is why it is reset in place and before any AddField.
void TEveryKindDb::SetDataVersion(int32_t version) {
  GetFieldIdTable().Reset(1000);
  TTypeGroup* game = GetGameTypeGroup();
  game->Reset(version, kProgramVersion);
  game->AddField(Both(GameTitle, kFieldString));
  game->AddField(Both(GameScenes, kFieldLinkList, kScenes));
  game->AddField(ProjectOnly(GameFlag, kFieldBool));
  game->AddField(SavegameOnly(GameScore, kFieldInt));
  // The bounds 30 and 140 make the game layout differ with the version passed in, unlike the
  // unbounded fields around it.
  game->AddField(ProjectOnly(GameOld, kFieldString, 30, 140));
  game->AddField(ProjectLink(GameLoadings, kFieldLinkList, kLoadings));

  TTypeGroup* scenes = TableAt(kScenes)->GetTypeGroup();
  scenes->Reset(version, kProgramVersion);
  const int32_t kinds[] = {kFieldBool,     kFieldInt,        kFieldString,    kFieldPath,       kFieldFloat,
                           kFieldRectList, kFieldSpriteList, kFieldPointList, kFieldStringList, kFieldIntList,
                           kFieldPathList, kFieldFloatList,  kFieldPoint,     kFieldRect,       kFieldSprite};
  // Ids are handed out by counting up from SceneBool, so the fifteen enumerators must be
  // consecutive and in the same order as `kinds`. The fifth kind, kFieldFloat, gets SceneBool + 4,
  // which has to be SceneFloat; inserting a kind in the middle would shift the ids after it.
  int32_t id = SceneBool;
  for (int32_t kind : kinds) scenes->AddField(Both(id++, kind));
  scenes->AddField(Both(SceneLink, kFieldLink, kScenes));
  scenes->AddField(Both(SceneProps, kFieldLinkList, kProps));
  scenes->AddField(Both(SceneTexts, kFieldTextList));
  scenes->AddField(Both(SceneBools, kFieldBoolList));
  scenes->AddField(ProjectOnly(SceneOld, kFieldString, -1, kProgramVersion));
  scenes->AddField(SavegameOnly(SceneVisits, kFieldInt));
  scenes->AddField(ProjectOnly(SceneNote, kFieldString));
  scenes->AddField(ProjectLink(SceneChildren, kFieldLinkList, kScenes));
  // Same kind and table as SceneChildren, but this list is also stored in savegames and is filled
  // with references rather than with child scenes.
  scenes->AddField(Both(SceneRefs, kFieldLinkList, kScenes));

  TTypeGroup* props = TableAt(kProps)->GetTypeGroup();
  props->Reset(version, kProgramVersion);
  props->AddField(ProjectOnly(PropInt, kFieldInt));
  props->AddField(ProjectLink(PropScene, kFieldLink, kScenes));
  props->AddField(ProjectOnly(PropLabel, kFieldString));

  TTypeGroup* saves = TableAt(kSaves)->GetTypeGroup();
  saves->Reset(version, kProgramVersion);
  saves->AddField(SavegameOnly(SaveInt, kFieldInt));
  saves->AddField(SavegameOnly(SaveScene, kFieldLink, kScenes));
  saves->AddField(SavegameOnly(SaveLabel, kFieldString));

  TTypeGroup* loadings = TableAt(kLoadings)->GetTypeGroup();
  loadings->Reset(version, kProgramVersion);
  loadings->AddField(ProjectOnly(LoadingPath, kFieldPath));
  loadings->AddField(ProjectOnly(LoadingInt, kFieldInt));
  SetDataVersionField(version);
}

// With a parent the new scene joins that scene's SceneChildren; with an empty one it joins the
// game object's GameScenes.
TKesObjRef TEveryKindDb::NewScene(const TKesObjRef& parent) {
  if (parent) return CreateObject(kScenes, parent, SceneChildren, false);
  return CreateObject(kScenes, GetGameObject(), GameScenes, false);
}

TKesObjRef TEveryKindDb::NewLoading() { return CreateObject(kLoadings, GetGameObject(), GameLoadings, false); }

TKesObjRef TEveryKindDb::Scene(int32_t id) const { return TKesObjRef(FindObject(TObjectId(id, kScenes))); }

// Creates `scenes` top-level scenes with `propsPerScene` props apiece, plus one save per scene on
// request. Values depend on the indices alone, so two databases filled with the same arguments
// hold the same data. SceneChildren and SceneRefs stay unfilled here; FillEdgeValues covers them.
void Fill(TEveryKindDb& db, int32_t scenes, int32_t propsPerScene, bool withSaves) {
  TKesObjRef game = db.GetGameObject();
  game.SetStr(GameTitle, u"The <Game> & \"more\"", kSetSilent);
  game.SetBool(GameFlag, true, kSetSilent);
  game.SetInt(GameScore, 42, kSetSilent);
  db.SetProjectType(1);
  db.SetRevision(7);
  TKesObjRef first;
  for (int32_t i = 0; i < scenes; ++i) {
    TKesObjRef scene = db.NewScene();
    const std::string n = std::to_string(i);
    scene.SetName(Text("Scene" + n));
    scene.SetBool(SceneBool, i % 2 == 1, kSetSilent);
    // Starts at -7 for scene 0 and goes on with 993 and 1993, so both signs occur.
    scene.SetInt(SceneInt, i * 1000 - 7, kSetSilent);
    // Scenes 0, 5, 10 and so on get an empty label, to mix empty and filled strings in the same
    // field.
    scene.SetStrValue(SceneString, i % 5 == 0 ? TCompactString() : Text("text " + n), kSetSilent);
    scene.SetPath(ScenePath, TString(u"rooms/room") + IntToWide(i) + u".png", kSetSilent);
    scene.SetFloat(SceneFloat, float(i) * 0.25f - 3.5f, kSetSilent);
    scene.SetRects(SceneRects, {TRect(i, 1, 2, 3), TRect(-1, -2, 30, 40)}, kSetSilent);
    // Neighbouring numbers differ in parity, so the list always holds one colour-key sprite and
    // one alpha sprite.
    scene.SetSprites(SceneSprites, {MakeSprite(i), MakeSprite(i + 1)}, kSetSilent);
    scene.SetPoints(ScenePoints, {TPoint(i, 2), TPoint(3, -i), TPoint(0, 0)}, kSetSilent);
    scene.SetStrs(SceneStrings, {Text("alpha"), Text("beta " + n)}, kSetSilent);
    scene.SetInts(SceneInts, {i, -i, 65536}, kSetSilent);
    scene.SetPaths(ScenePaths, {Text("snd/a.ogg"), Text("snd/b" + n + ".ogg")}, kSetSilent);
    scene.SetFloats(SceneFloats, {0.5f, float(i) * 0.125f}, kSetSilent);
    scene.SetPoint(ScenePoint, TPoint(i * 3, i * -5), kSetSilent);
    scene.SetRect(SceneRect, TRect(1, 2, i, 4), kSetSilent);
    // Adding 7 keeps the pause of sprite `i`, since it is taken modulo 7, but flips the parity and
    // with it the transparency.
    scene.SetSprite(SceneSprite, MakeSprite(i + 7), kSetSilent);
    TTextList texts(2);
    texts[0].text = Text("Hello " + n);
    texts[0].sound = Text("voice/" + n + ".ogg");
    texts[0].language = 0;
    texts[1].text = Text("Hallo");
    texts[1].language = 1;
    scene.SetTexts(SceneTexts, texts, kSetSilent);
    TBoolList bits;
    // Thirty-five flags are more than one 32-bit word can hold. The pattern shifts with the scene:
    // scene 0 sets flags 0, 3, 6 up to 33, scene 1 sets 2, 5, 8 up to 32.
    for (int32_t b = 0; b < 35; ++b) bits.PushBack((b + i) % 3 == 0);
    scene.SetBools(SceneBools, bits, kSetSilent);
    scene.SetInt(SceneVisits, i + 1, kSetSilent);
    scene.SetStrValue(SceneNote, Text("note " + n), kSetSilent);
    // Scene 0 has nothing earlier to point to and becomes the target; the later scenes link back
    // to it.
    if (first) {
      scene.SetLink(SceneLink, first, false);
    } else {
      first = scene;
    }
    for (int32_t p = 0; p < propsPerScene; ++p) {
      TKesObjRef prop = db.CreateObject(kProps, scene, SceneProps, false);
      prop.SetName(Text("Prop" + n + "_" + std::to_string(p)));
      prop.SetInt(PropInt, p * 11 + i, kSetSilent);
      // `first` is already set when the props are made, even for scene 0, whose props therefore
      // link to their own parent.
      prop.SetLink(PropScene, first, false);
      prop.SetStrValue(PropLabel, Text("label " + std::to_string(p)), kSetSilent);
    }
    if (withSaves) {
      // Saves get no parent and no parent field, so they are reached through their table and not
      // through the game object.
      TKesObjRef save = db.CreateObject(kSaves, TKesObjRef(), -1, false);
      save.SetName(Text("Save" + n));
      save.SetInt(SaveInt, -i, kSetSilent);
      save.SetLink(SaveScene, scene, false);
      save.SetStrValue(SaveLabel, Text("saved " + n), kSetSilent);
    }
    // One loading screen per ten scenes, beginning with scene 0: 25 scenes give three, for 0, 10
    // and 20. They are made without a parent, whereas NewLoading puts them in the game's list.
    if (i % 10 == 0) {
      TKesObjRef loading = db.CreateObject(kLoadings, TKesObjRef(), -1, false);
      loading.SetName(Text("Loading" + n));
      loading.SetPath(LoadingPath, TString(u"screens/l") + IntToWide(i) + u".png", kSetSilent);
      loading.SetInt(LoadingInt, i, kSetSilent);
    }
  }
  // Without scenes there is no object to put the link on, and only the game values have been set.
  if (!first) return;
  // A link with both flags is kept exactly.
  first.SetLinkAny(SceneLink, false);
}

// Complements Fill with one small tree: hall holds cellar as a child scene and lamp as a prop,
// while empty stays bare as a link target. It expects a fresh database, since it adds objects
// without clearing earlier ones.
void FillEdgeValues(TEveryKindDb& db) {
  db.SetProjectType(0);
  db.SetRevision(5);
  TKesObjRef game = db.GetGameObject();
  game.SetName(TString());  // loading gives the game object no name
  game.SetStr(GameTitle, TString(u"Quest & <\"Co\"> \u00e9t\u00e9"), kSetSilent);
  game.SetBool(GameFlag, true, kSetSilent);
  game.SetInt(GameScore, 3, kSetSilent);
  TKesObjRef loading = db.NewLoading();
  loading.SetName(TString(u"Intro"));
  loading.SetPath(LoadingPath, TString(u"load/one.png"), kSetSilent);
  loading.SetInt(LoadingInt, -1, kSetSilent);

  TKesObjRef hall = db.NewScene();
  TKesObjRef cellar = db.NewScene(hall);
  TKesObjRef empty = db.NewScene();
  hall.SetName(TString(u"Hall"));
  cellar.SetName(TString(u"Cellar \"deep\" <&>"));
  hall.SetRevision(4);

  hall.SetBool(SceneBool, true, kSetSilent);
  // The two ends of the 32-bit range sit in different scenes, and both appear again inside the
  // SceneInts list below.
  hall.SetInt(SceneInt, INT_MIN, kSetSilent);
  cellar.SetInt(SceneInt, INT_MAX, kSetSilent);
  hall.SetStr(SceneString, TString(u"a<b>&\"c\"'d \u00e9"), kSetSilent);
  hall.SetPath(ScenePath, TString(u"pics/hall.png"), kSetSilent);
  hall.SetFloat(SceneFloat, -0.25f, kSetSilent);
  cellar.SetFloat(SceneFloat, 1234.5f, kSetSilent);
  hall.SetRects(SceneRects, TRectList{TRect(1, 2, 3, 4), TRect(-5, -6, 0, 0)}, kSetSilent);

  TSprite keyed(TCompactString("sprites/a.png"));
  keyed.SetName(TCompactString("first"));
  // The key has a high byte of 0x7F, so a reader or writer that keeps only the lower 24 bits would
  // change the value.
  keyed.SetColorKey(0x7F00FF00u);
  keyed.SetPosition(TPoint(3, -4));
  keyed.SetPause(5);
  TSprite plain(TCompactString("sprites/b.png"));
  hall.SetSprites(SceneSprites, TSpriteList{keyed, plain}, kSetSilent);
  hall.SetSprite(SceneSprite, keyed, kSetSilent);
  cellar.SetSprite(SceneSprite, plain, kSetSilent);

  hall.SetPoints(ScenePoints, TPointList{TPoint(1, 2), TPoint(-1, -1)}, kSetSilent);
  hall.SetStrs(SceneStrings, TStringList{TCompactString("x"), TCompactString("y\\z & w")}, kSetSilent);
  hall.SetInts(SceneInts, TIntList{1, -2, INT_MIN, INT_MAX}, kSetSilent);
  hall.SetPaths(ScenePaths, TStringList{TCompactString("sounds/q.ogg")}, kSetSilent);
  hall.SetFloats(SceneFloats, TFloatList{0.5f, -3.0f}, kSetSilent);
  hall.SetPoint(ScenePoint, TPoint(7, -8), kSetSilent);
  hall.SetRect(SceneRect, TRect(10, 20, 30, 40), kSetSilent);
  // Hall links to a definite scene and cellar to any scene, so both forms of the same field occur
  // in one file.
  hall.SetLink(SceneLink, empty, false);
  cellar.SetLinkAny(SceneLink, false);
  TLanguageText hello;
  hello.text = TCompactString("Hello \"you\"");
  hello.sound = TCompactString("speech/h.ogg");
  hello.language = 1;
  // The default second text has nothing set, so dropping blank entries would shorten the list from
  // two to one.
  hall.SetTexts(SceneTexts, TTextList{hello, TLanguageText()}, kSetSilent);
  TBoolList bits;
  for (bool b : {true, false, true}) bits.PushBack(b);
  hall.SetBools(SceneBools, bits, kSetSilent);
  // Adds plain references through the data group. Cellar remains a child of hall and empty remains
  // under the game object.
  hall->GetDataGroup()->AddReferenceLink(SceneRefs, cellar.GetId(), false);
  hall->GetDataGroup()->AddReferenceLink(SceneRefs, empty.GetId(), false);
  // Visits belong to savegames only and the note below to projects only, so neither kind of file
  // carries both values.
  hall.SetInt(SceneVisits, 2, kSetSilent);
  hall.SetStr(SceneNote, TString(u"mind the <step> & \"door\""), kSetSilent);

  TKesObjRef lamp = db.CreateObject(kProps, hall, SceneProps, false);
  lamp.SetName(TString(u"Lamp"));
  lamp.SetInt(PropInt, -7, kSetSilent);
  // The prop sits in hall but links to cellar, so mixing up its parent and its link would show.
  lamp.SetLink(PropScene, cellar, false);
  lamp.SetStr(PropLabel, TString(u"oil & wick"), kSetSilent);
  db.TableAt(kScenes)->SetVersionedId(2);
}

}  // namespace everykind
