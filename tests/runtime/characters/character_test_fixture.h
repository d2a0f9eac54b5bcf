#pragma once
// A scene with a way system (a 400 x 300 room, optionally with a hole and
// way points around it), a character with one outfit on it, animation data
// objects made by the tests, and recording stand-ins for the game control
// and the interaction logic.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "objectmodel/field_value.h"
#include "runtime/animations/running_animations.h"
#include "runtime/characters/character.h"
#include "runtime/characters/character_services.h"
#include "audio/support/recording_sound.h"
#include "runtime/runtime_sound.h"
#include "scene/entities/runtime_services.h"
#include "scene/support/way_fixture.h"
#include "schema/game_ids.h"
#include "schema/schema_data.h"
#include "schema/typed_handles.h"

namespace chartest {

using namespace schema::id;
namespace table = schema::table;
using scenetest::Box;

// Each request becomes one line in the log, so tests can compare both content and order. The
// wording of these lines is part of what they compare; changing it changes the expected texts.
struct RecordingCharacterServices : TCharacterServices {
  bool IsCharacterTalking(const TKesObjRef&) override { return talking; }
  bool IsFreeOfTextAndDialog() override { return free; }
  void ExecuteDestinationCommand(const TKesObjRef& character, const TKesObjRef& target) override {
    log.push_back("execute " + std::string(character.GetName().c_str()) + " on " + target.GetName().c_str());
  }
  void RememberDestinationCommand(const TKesObjRef& character, int32_t event) override {
    log.push_back("remember " + std::string(character.GetName().c_str()) + " " + std::to_string(event));
  }
  void AddAction(const TKesObjRef& action) override { log.push_back("action " + std::string(action.GetName().c_str())); }
  // Logs the text of language entry 0, followed by the alignment as a number.
  void ShowText(const TKesObjRef& character, const TTextRef& text, int32_t alignment) override {
    log.push_back("text " + std::string(character.GetName().c_str()) + " " + text.FindLanguageEntry(0).text.c_str() +
                  " " + std::to_string(alignment));
  }
  void ChangeSceneWithCharacter(const TKesObjRef& scene, const TPoint& p, int32_t direction) override {
    log.push_back("change " + std::string(scene.GetName().c_str()) + " " + std::to_string(p.x) + "," +
                  std::to_string(p.y) + " " + std::to_string(direction));
  }
  void SetCharacterToScene(const TKesObjRef& character, const TKesObjRef& scene, const TPoint& p) override {
    log.push_back("move " + std::string(character.GetName().c_str()) + " " + scene.GetName().c_str() + " " +
                  std::to_string(p.x) + "," + std::to_string(p.y));
  }
  void SetFollowState(const TKesObjRef& character) override {
    log.push_back("follow " + std::string(character.GetName().c_str()));
  }
  // Reports success with the two points below: no scrolling and 800 x 600 unless a test sets other
  // values.
  bool GetScrollAndResolution(TPoint& s, TPoint& r) override {
    s = scroll;
    r = resolution;
    return true;
  }
  void ApplyCharacterAudioBuses() override { log.push_back("buses"); }
  void ActionAreaEvent(bool entered, const TKesObjRef& area, const TKesObjRef& character) override {
    log.push_back(std::string("area ") + (entered ? "entered " : "left ") + area.GetName().c_str() + " " +
                  character.GetName().c_str());
  }
  // Answers a test may change between steps. By default no character is talking and no text or
  // dialog is open.
  bool talking = false;
  bool free = true;
  TPoint scroll{0, 0};
  TPoint resolution{800, 600};
  std::vector<std::string> log;
};

// The scene services of the animations, answered by the characters.
struct CharacterSceneServices : TSceneRuntimeServices {
  // The leading :: is needed: without it the name would find this member, which would call itself
  // without end.
  void ReleaseAnimationOwner(TDrawableAnimation* a, TEntity e) override { ::ReleaseAnimationOwner(a, e); }
  int32_t GetCharacterDirection(TEntity e) override { return GetCharacterDirectionOfEntity(e); }
  void UpdateAnimationPlacement(TEntity e) override { UpdateCharacterAnimationPlacement(e); }
  // Actions raised by animations are dropped here; those that reach the log come through the
  // character services.
  void AddAction(const TKesObjRef&) override {}
};

class CharacterTest : public ::testing::Test {
 public:
  void SetUp() override {
    SetCharacterServices(&services);
    SetSceneRuntimeServices(&sceneServices);
    SetRuntimeSoundInterface(&sound);
    // A fixed seed gives each test the same run of random numbers. The line after it clears a
    // destination kept in static state, which would otherwise carry over from the test before.
    SeedRandom15(1);
    TGCharacter::ResetLastUnreachableDestination();
    db().GetGameObject().SetLink(GameCurrentScene, f.scene, false);
    character = db().Make(table::Characters, u"Hero", db().GetGameObject(), GameCharacterLinks);
    outfit = db().Make(table::Outfits, u"Plain", character, CharacterOutfits);
    outfit.SetInt(OutfitCharacterSpeed, 100, kSetSilent);
    outfit.SetBool(OutfitSlideWalkAnimation, true, kSetSilent);
    character.SetLink(CharacterCurrentOutfit, outfit, false);
    character.SetFloat(CharacterSize, 100.0f, kSetSilent);
    character.SetInt(CharacterDirection, 0, kSetSilent);
    // Set on purpose, since (0, 0) is a corner of the room and so a real place, while (-1, -1)
    // lies outside it.
    character.SetPoint(CharacterActionDestPosition, TPoint(-1, -1), kSetSilent);
  }
  void TearDown() override {
    // Characters go first, while the services and their animations still exist, then the remaining
    // animations. The service pointers are cleared last, because they point into this fixture.
    hero.reset();
    others.clear();
    DeleteAllAnimations();
    SetSceneRuntimeServices(nullptr);
    SetCharacterServices(nullptr);
    SetRuntimeSoundInterface(nullptr);
  }

  gametest::TGameDb& db() { return f.db; }

  // The room, with a hole of 100 x 100 in its middle and way points on a
  // ring around it when `hole`.
  void BuildRoom(bool hole) {
    f.AddPolygon(Box(0, 0, 400, 300));
    if (hole) {
      // The hole spans 150..250 by 100..200. The way points lie 50 outside its edges on both axes,
      // so the four sides of the ring stay clear of it.
      f.AddPolygon(Box(150, 100, 250, 200));
      TKesObjRef a = f.AddPoint({100, 50}), b = f.AddPoint({300, 50}), c = f.AddPoint({300, 250}),
                 d = f.AddPoint({100, 250});
      // Neighbours are linked and the ring is closed, which leaves two ways round. Opposite
      // corners are not linked: the line from (100, 50) to (300, 250) would cross the hole at
      // (200, 150).
      f.Relate(a, b);
      f.Relate(b, c);
      f.Relate(c, d);
      f.Relate(d, a);
    }
  }

  // An animation of `frames` frames under the outfit's `field`.
  TKesObjRef MakeAnimation(const char16_t* name, int32_t field, int32_t direction, int32_t frames = 3,
                           int32_t pause = 100, TKesObjRef parent = TKesObjRef()) {
    // Without a parent the animation goes to the hero's outfit; another character's outfit has to
    // be passed in.
    TKesObjRef a = db().Make(table::Animations, name, parent.IsNull() ? outfit : parent, field);
    TSpriteList sprites;
    for (int32_t i = 0; i < frames; ++i) {
      TSprite sprite;
      sprite.SetPath(TCompactString(("f" + std::to_string(i) + ".png").c_str()));
      sprites.push_back(sprite);
    }
    a.SetSprites(AnimationSprites, sprites, kSetSilent);
    a.SetInt(AnimationPause, pause, kSetSilent);
    // Zero loops means endless, so the animation runs until something stops it.
    a.SetInt(AnimationNumberOfLoops, 0, kSetSilent);
    a.SetInt(AnimationDirection, direction, kSetSilent);
    return a;
  }

  // The character placed at `at` on the fixture scene.
  THCharacter& Place(const TPoint& at, int32_t direction = -1) {
    // A second call replaces the hero, and references returned earlier are then no longer valid.
    hero = std::make_unique<THCharacter>(character, f.scene);
    hero->PlaceOnScene(f.scene, at, direction);
    hero->SetOutfit(outfit);
    return *hero;
  }

  // Another character on `scene`.
  THCharacter& Other(const char16_t* name, const TKesObjRef& scene, const TPoint& at) {
    TKesObjRef data = db().Make(table::Characters, name, db().GetGameObject(), GameCharacterLinks);
    data.SetFloat(CharacterSize, 100.0f, kSetSilent);
    data.SetPoint(CharacterActionDestPosition, TPoint(-1, -1), kSetSilent);
    TKesObjRef clothes = db().Make(table::Outfits, u"Coat", data, CharacterOutfits);
    clothes.SetInt(OutfitCharacterSpeed, 100, kSetSilent);
    clothes.SetBool(OutfitSlideWalkAnimation, true, kSetSilent);
    data.SetLink(CharacterCurrentOutfit, clothes, false);
    // The list holds pointers, so a returned reference stays valid when more characters are added.
    others.push_back(std::make_unique<THCharacter>(data, scene));
    others.back()->PlaceOnScene(scene, at, -1);
    others.back()->SetOutfit(clothes);
    return *others.back();
  }

  // One frame: the animations, then the characters.
  void Frame(int32_t ms) {
    // Characters see the animation state of the same step, since the animations have already moved
    // on by the same time.
    UpdateAnimations(ms);
    // A test may work with the other characters alone and leave the hero unplaced.
    if (hero) hero->Update(ms);
    for (auto& o : others) o->Update(ms);
  }

  // Declared first and therefore destroyed last, after the object references and characters below
  // that depend on its database.
  scenetest::TWayFixture f;
  RecordingCharacterServices services;
  CharacterSceneServices sceneServices;
  soundtest::RecordingSound sound;
  TKesObjRef character;
  TKesObjRef outfit;
  std::unique_ptr<THCharacter> hero;
  std::vector<std::unique_ptr<THCharacter>> others;
};

}  // namespace chartest
