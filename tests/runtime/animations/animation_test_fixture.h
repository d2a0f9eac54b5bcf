#pragma once
// A game database with one scene and one object on it, animation data
// objects made by the tests, and recording stand-ins for the calls the
// animations make out: actions through the scene runtime services, sounds
// into a recording sound interface.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/support/recording_sound.h"
#include "objectmodel/field_value.h"
#include "runtime/animations/running_animations.h"
#include "runtime/runtime_sound.h"
#include "runtime/trace_flags.h"
#include "scene/entities/runtime_services.h"
#include "schema/game_ids.h"
#include "schema/schema_data.h"
#include "schema/support/game_db.h"
#include "schema/typed_handles.h"

namespace animtest {

using namespace schema::id;
namespace table = schema::table;

struct RecordingServices : TSceneRuntimeServices {
  void ReleaseAnimationOwner(TDrawableAnimation*, TEntity) override {}
  int32_t GetCharacterDirection(TEntity) override { return 0; }
  void UpdateAnimationPlacement(TEntity) override {}
  void AddAction(const TKesObjRef& action) override { actions.emplace_back(action.GetName().c_str()); }
  std::vector<std::string> actions;
};

class AnimationTest : public ::testing::Test {
 public:
  void SetUp() override {
    SetSceneRuntimeServices(&services);
    SetRuntimeSoundInterface(&sound);
    SetConsoleTraceFlags(kTraceAnimations);
    SeedRandom15(1);
    scene = db.Make(table::Scenes, u"hall");
    object = db.Make(table::Objects, u"door", scene, SceneObjects);
    db.GetGameObject().SetLink(GameCurrentScene, scene, false);
  }
  void TearDown() override {
    DeleteAllAnimations();
    SetAnimationStartedHandler(TString());
    SetAnimationStoppedHandler(TString());
    SetRuntimeSoundInterface(nullptr);
    SetSceneRuntimeServices(nullptr);
    SetConsoleTraceFlags(0);
  }

  // An animation of `frames` frames ("f0.png" ...) under the object, or under
  // `parent`'s `field`.
  TKesObjRef MakeAnimation(const char16_t* name, int32_t frames, int32_t pause, int32_t loops,
                           TKesObjRef parent = TKesObjRef(), int32_t field = ObjectAnimations) {
    TKesObjRef a = db.Make(table::Animations, name, parent.IsNull() ? object : parent, field);
    TSpriteList sprites;
    for (int32_t i = 0; i < frames; ++i) {
      TSprite sprite;
      sprite.SetPath(TCompactString(("f" + std::to_string(i) + ".png").c_str()));
      sprites.push_back(sprite);
    }
    a.SetSprites(AnimationSprites, sprites, kSetSilent);
    a.SetInt(AnimationPause, pause, kSetSilent);
    a.SetInt(AnimationNumberOfLoops, loops, kSetSilent);
    return a;
  }

  int32_t ActiveObjectCount() const {
    TKesObjRefList list;
    db.GetTableObjects(table::ActiveAnimations, list, false);
    return static_cast<int32_t>(list.size());
  }

  gametest::TGameDb db;
  TKesObjRef scene;
  TKesObjRef object;
  RecordingServices services;
  soundtest::RecordingSound sound;
  std::vector<std::string>& sounds = sound.calls;
};

}  // namespace animtest
