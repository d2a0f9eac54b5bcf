#pragma once
// A database whose layouts hold every field kind, for the tests, benchmarks
// and fuzzing of the project file forms (XML and binary, projects and
// savegames):
// - the game object;
// - "Scenes" (index 0): every kind, most stored in both kinds of file, one
//   field of each single kind of file, a legacy field of older data versions
//   and a state-defaults callback that counts its calls;
// - "Props" (index 1): projects only, the scenes' children;
// - "Loadings" (index 21): the loading screens, which the first load phase reads;
// - "Saves" (index 24): savegames only, at the index and with the ids that
//   older savegames name "TextsSave" and "TextSave".
// Its XML names are registered by RegisterNames; ids must come in order, so
// that happens once per process, before any other words above the generic ones.
#include <cstdint>

#include "objectmodel/data_group.h"
#include "objectmodel/database.h"
#include "objectmodel/kes_object.h"
#include "objectmodel/object_ref.h"
#include "objectmodel/table.h"

namespace everykind {

constexpr int32_t kProgramVersion = 198;
// A version below the retirement of the legacy fields.
constexpr int32_t kOldVersion = 120;

constexpr int32_t kScenes = 0;
constexpr int32_t kProps = 1;
constexpr int32_t kLoadings = 21;
constexpr int32_t kSaves = 24;

// XML name ids of the root, the game object and the tables.
enum Element : int32_t {
  kRoot = 100,  // "KestraluneAdventure"
  kGameElement = 116,
  kScenesDescription = 120,
  kSceneElement,
  kPropsDescription,
  kPropElement,
  kLoadingsDescription = 126,
  kLoadingElement,
  kSaveElement = 531,
  kSavesDescription,
};

enum Field : int32_t {
  GameTitle = 300,     // string, both kinds of file
  GameScenes = 301,    // link list of the top-level scenes, both
  GameFlag = 302,      // bool, projects only
  GameScore = 303,     // int, savegames only
  GameOld = 304,       // string of old versions (legacy below 140)
                       // 305: no layout defines it
  GameLoadings = 306,  // link list of the loading screens, projects only
  SceneBool = 310,
  SceneInt,
  SceneString,
  ScenePath,
  SceneFloat,
  SceneRects,
  SceneSprites,
  ScenePoints,
  SceneStrings,
  SceneInts,
  ScenePaths,
  SceneFloats,
  ScenePoint,
  SceneRect,
  SceneSprite,
  SceneLink,   // reference to another scene
  SceneProps,  // link list of child props
  SceneTexts = 327,
  SceneChildren = 328,  // link list of child scenes, projects only
  SceneBools = 329,
  SceneOld = 330,     // string of the versions before the program's
  SceneVisits = 331,  // int, savegames only
  SceneNote = 332,    // string, projects only
  SceneRefs = 333,    // link list of references to scenes, both
  PropInt = 340,
  PropScene = 341,  // reference to a scene
  PropLabel = 342,
  SaveInt = 350,
  SaveScene = 351,  // reference to a scene
  SaveLabel = 352,
  LoadingPath = 360,
  LoadingInt = 361,
};

// The highest XML name id that RegisterNames gives a word.
constexpr int32_t kLastId = 536;

class TEveryKindDb : public TKestralune {
 public:
  TEveryKindDb();
  void SetDataVersion(int32_t version) override;
  bool NameAnimations() override { return nameAnimations; }

  // A scene among `parent`'s children, or among the game's when there is none.
  TKesObjRef NewScene(const TKesObjRef& parent = TKesObjRef());
  // A loading screen among the game's.
  TKesObjRef NewLoading();
  TKesObjRef Scene(int32_t id) const;

  bool nameAnimations = true;
  // Raised by the scenes' state-defaults callback on each call.
  static int32_t stateDefaultsRuns;
};

// Scenes with every kind set to values derived from the index, `propsPerScene`
// props under each (the first scene's props refer back), one loading screen
// per ten scenes and, with `withSaves`, one save record per scene.
void Fill(TEveryKindDb& db, int32_t scenes, int32_t propsPerScene, bool withSaves);

// A small project whose values test the edges of the text form: negative and
// large numbers, escapes, inverted sizes, empty lists, any links, parent links,
// a colour-key sprite, child scenes and a prop, a loading screen.
void FillEdgeValues(TEveryKindDb& db);

// Registers the generic words and a word for every id up to kLastId.
void RegisterNames();

}  // namespace everykind
