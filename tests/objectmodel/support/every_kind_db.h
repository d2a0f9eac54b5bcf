#pragma once
// A database whose layouts hold every field kind, for the tests, benchmarks
// and fuzzing of the project file forms: the game object, "Scenes" (every
// kind, stored in projects and savegames), "Props" (projects only), "Saves"
// (savegames only) and "Loadings" at the game's loading-screen index.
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
constexpr int32_t kSaves = 5;
constexpr int32_t kLoadings = 21;

constexpr int32_t kScenesDescription = 120;
constexpr int32_t kSceneElement = 121;
constexpr int32_t kPropsDescription = 122;
constexpr int32_t kPropElement = 123;
constexpr int32_t kSavesDescription = 124;
constexpr int32_t kSaveElement = 125;
constexpr int32_t kLoadingsDescription = 126;
constexpr int32_t kLoadingElement = 127;

enum Field : int32_t {
  GameTitle = 300,   // string, both kinds of file
  GameScenes = 301,  // link list of child scenes, both
  GameFlag = 302,    // bool, projects only
  GameScore = 303,   // int, savegames only
  GameOld = 304,     // string of old versions (legacy below 140)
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
  SceneBools = 329,
  SceneOld = 330,     // string of old versions
  SceneVisits = 331,  // int, savegames only
  SceneNote = 332,    // string, projects only
  PropInt = 340,
  PropScene = 341,  // reference to a scene
  PropLabel = 342,
  SaveInt = 350,
  SaveScene = 351,  // reference to a scene
  SaveLabel = 352,
  LoadingPath = 360,
  LoadingInt = 361,
  kLastId = 361,
};

class TEveryKindDb : public TKestralune {
 public:
  TEveryKindDb();
  void SetDataVersion(int32_t version) override;
};

// Scenes with every kind set to values derived from the index, `propsPerScene`
// props under each (the first scene's props refer back), one loading screen
// per ten scenes and, with `withSaves`, one save record per scene.
void Fill(TEveryKindDb& db, int32_t scenes, int32_t propsPerScene, bool withSaves);

// Registers the generic words and a word for every id up to kLastId.
void RegisterNames();

}  // namespace everykind
