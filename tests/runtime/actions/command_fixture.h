/*
 * Runs commands against a small live game in which characters move, animations advance and scene
 * changes fade. CommandTest extends ActionTest: SetUp registers the character and scene services
 * and the marker handler, fills the database, and then points the fake game at the runtime scene
 * and characters. A test begins a list of parts with Start and moves time on with GameFrame. What
 * happened shows in the marks, in the calls logged by the fake game and in the placements noted by
 * the scene services. The runtime objects are released before the services are unregistered.
 */
#pragma once
// A small game for the scene, character, text and interface commands: two
// scenes with way systems (Harbour, shown, and Market), a menu scene, two
// runtime characters (Hero, current, and Mia) with outfits of walk, talk,
// standing and turn animations, objects, an interface of each of two
// classes with command buttons, a text and values; the recording game
// control of action_fixture.h answers for the game control.
#include <memory>
#include <string>
#include <vector>

#include "runtime/actions/action_fixture.h"
#include "runtime/animations/running_animations.h"
#include "runtime/characters/character_test_fixture.h"
#include "scene/polygon_tools.h"
#include "scene/scenes/scene.h"

namespace actiontest {

// The scene services of characters, with the placement a shown scene asks
// for done on the character itself.
struct CommandSceneServices : chartest::CharacterSceneServices {
  TKestraluneObject* GetCharacterObject(TGCharacter* c) override { return c ? c->Get() : nullptr; }
  TEntity GetCharacterEntity(TGCharacter* c) override { return c ? c->entity : kNoEntity; }
  void PlaceCharacter(TGCharacter* c, const TKesObjRef& scene, const TPoint& p, int32_t direction) override {
    // The request is noted before the character moves, so the line holds the values asked for and
    // not the outcome. Placing Hero in Market at (50, 100) facing 90 adds "Hero Market 50,100 90".
    placed.push_back(std::string(c->GetName().c_str()) + " " + scene.GetName().c_str() + " " +
                     std::to_string(p.x) + "," + std::to_string(p.y) + " " + std::to_string(direction));
    c->PlaceOnScene(scene, p, direction);
  }
  // Entering and leaving a scene have no effect here; a test sees a change of scene through
  // PlaceCharacter.
  void EnterScene(TGCharacter*) override {}
  void LeaveScene(TGCharacter*) override {}
  void StopWalking(TGCharacter* c) override { c->StopWalking(); }
  std::vector<std::string> placed;
};

class CommandTest : public ActionTest {
 protected:
  void SetUp() override {
    // The base class goes first: it empties the action list and registers the fake game before
    // anything is added.
    ActionTest::SetUp();
    // Both services are registered before the characters are made further down, since building and
    // placing a character may call on them.
    SetCharacterServices(&characterServices);
    SetSceneRuntimeServices(&sceneServices);
    SetActionCommandHandler(kMark, MarkHandler);
    // The marks survive from the test before, so they have to go here.
    Marks().clear();
    TKesObjRef g = GameObject();
    harbour = MakeScene(u"Harbour");
    market = MakeScene(u"Market");
    // Built by hand because MakeScene would add a way system; the menu has none.
    menu = db.CreateObject(tb::Scenes, g, id::GameSceneLinks, false);
    menu.SetName(TString(u"Menu"));
    menu.SetBool(id::SceneIsMenu, true, kSetSilent);
    g.SetLink(id::GameCurrentScene, harbour, false);
    // The two objects cover both cases of placement: the door has an offset and a direction of
    // 180, the crate a zero offset and -1.
    door = MakeObject(harbour, u"Door", {300, 150}, {10, 0}, 180);
    crate = MakeObject(market, u"Crate", {50, 100}, {0, 0}, -1);
    text = db.CreateObject(tb::Texts, g, -1, false);
    text.SetName(TString(u"Hello"));

    inventory = db.CreateObject(tb::InterfaceClasses, g, id::GameInterfaceClasses, false);
    inventory.SetName(TString(u"Inventory"));
    verbsClass = db.CreateObject(tb::InterfaceClasses, g, id::GameInterfaceClasses, false);
    verbsClass.SetName(TString(u"VerbsClass"));
    // Bag and SpareBag share a class, but only Bag is given to the hero below. SpareBag is thus an
    // interface of a class the hero already has and can stand in for Bag.
    bag = MakeInterface(u"Bag", inventory);
    spareBag = MakeInterface(u"SpareBag", inventory);
    verbs = MakeInterface(u"Verbs", verbsClass);
    look = db.CreateObject(tb::Buttons, verbs, id::InterfaceButtons, false);
    look.SetName(TString(u"Look"));
    use = db.CreateObject(tb::Buttons, verbs, id::InterfaceButtons, false);
    use.SetName(TString(u"Use"));
    // Active and standard command both start as Look, so a test that selects Use can tell a change
    // from a reset.
    verbs.SetLink(id::InterfaceActiveCommand, look, false);
    verbs.SetLink(id::InterfaceStandardCommand, look, false);

    hero = MakeCharacter(u"Hero", harbour, {100, 150});
    mia = MakeCharacter(u"Mia", harbour, {200, 200});
    // Only the hero gets interfaces; Mia's list stays as it was created.
    TKesObjRefList heroInterfaces;
    heroInterfaces.PushBack(bag, false);
    heroInterfaces.PushBack(verbs, false);
    hero->SetLinks(id::CharacterInterfaces, heroInterfaces, false);
    g.SetLink(id::GameCurrentCharacter, *hero, false);

    shownScene = std::make_unique<TGScene>(harbour);
    RSceneScroll* scroll = shownScene->GetSceneScroll();
    // The size is set by hand. At 640 by 480 the screen is larger than the 400 by 300 floor.
    scroll->screenWidth = 640;
    scroll->screenHeight = 480;
    game.runtimeScene = shownScene.get();
    // The fake game answers from its own fields and does not read the database, so the current
    // scene and character are set in both places and must agree.
    game.shownScene = harbour;
    game.currentCharacter = *hero;
    game.runtimeCharacters.PushBack(*hero, false);
    game.runtimeCharacters.PushBack(*mia, false);
  }

  void TearDown() override {
    // The order matters. Actions go first because they may still refer to the characters;
    // characters, scene and animations follow while their services are registered; the base class
    // comes last and takes away the fake game.
    DeleteAllActions();
    hero.reset();
    mia.reset();
    shownScene.reset();
    DeleteAllAnimations();
    SetActionCommandHandler(kMark, nullptr);
    SetSceneRuntimeServices(nullptr);
    SetCharacterServices(nullptr);
    ActionTest::TearDown();
  }

  TKesObjRef MakeScene(const char16_t* name) {
    TKesObjRef scene = db.CreateObject(tb::Scenes, GameObject(), id::GameSceneLinks, false);
    scene.SetName(TString(name));
    TKesObjRef way = db.CreateObject(tb::WaySystems, scene, id::SceneWaySystems, false);
    way.SetName(TString(u"Floor"));
    // Both scenes get the same floor, so a point inside one is inside the other. The door, the
    // crate and the starting places of both characters all lie within it.
    const TPolygon room = scenetest::Box(0, 0, 400, 300);
    way.SetPoints(id::WaySystemBorder, TPointList(room.begin(), room.end()), kSetSilent);
    scene.SetLink(id::SceneCurrentWaySystem, way, false);
    return scene;
  }

  TKesObjRef MakeObject(const TKesObjRef& scene, const char16_t* name, const TPoint& at, const TPoint& offset,
                        int32_t direction) {
    TKesObjRef o = db.CreateObject(tb::Objects, scene, id::SceneObjects, false);
    o.SetName(TString(name));
    o.SetPoint(id::ObjectPosition, at, kSetSilent);
    o.SetPoint(id::ObjectOffset, offset, kSetSilent);
    o.SetInt(id::ObjectDirection, direction, kSetSilent);
    return o;
  }

  TKesObjRef MakeInterface(const char16_t* name, const TKesObjRef& interfaceClass) {
    TKesObjRef i = db.CreateObject(tb::Interfaces, GameObject(), id::GameInterfaces, false);
    i.SetName(TString(name));
    i.SetLink(id::InterfaceInterfaceClass, interfaceClass, false);
    i.SetBool(id::InterfaceVisible, true, kSetSilent);
    return i;
  }

  TKesObjRef MakeAnimation(const TKesObjRef& parent, int32_t field, const char16_t* name, int32_t frames,
                           int32_t loops, int32_t direction = 0) {
    TKesObjRef a = db.CreateObject(tb::Animations, parent, field, false);
    a.SetName(TString(name));
    // `frames` must not be negative, since the cast would turn it into a huge size. All frames
    // share one path, so animations are told apart by object, not by picture.
    TSpriteList sprites(static_cast<size_t>(frames));
    for (int32_t i = 0; i < frames; ++i) sprites[static_cast<size_t>(i)].SetPath(TCompactString("f.png"));
    a.SetSprites(id::AnimationSprites, sprites, kSetSilent);
    a.SetInt(id::AnimationPause, 100, kSetSilent);
    a.SetInt(id::AnimationNumberOfLoops, loops, kSetSilent);
    a.SetInt(id::AnimationDirection, direction, kSetSilent);
    return a;
  }

  // A character with an outfit of walk, talk, standing, a turn from 0 to 90
  // degrees and a waving animation, standing on `scene`.
  std::unique_ptr<THCharacter> MakeCharacter(const char16_t* name, const TKesObjRef& scene, const TPoint& at) {
    TKesObjRef c = db.CreateObject(tb::Characters, GameObject(), id::GameCharacterLinks, false);
    c.SetName(TString(name));
    c.SetFloat(id::CharacterSize, 100.0f, kSetSilent);
    c.SetInt(id::CharacterDirection, 0, kSetSilent);
    c.SetPoint(id::CharacterActionDestPosition, TPoint(-1, -1), kSetSilent);
    TKesObjRef outfit = db.CreateObject(tb::Outfits, c, id::CharacterOutfits, false);
    outfit.SetName(TString(u"Plain"));
    outfit.SetInt(id::OutfitCharacterSpeed, 100, kSetSilent);
    outfit.SetBool(id::OutfitSlideWalkAnimation, true, kSetSilent);
    MakeAnimation(outfit, id::OutfitWalkAnimations, u"walk", 3, 0);
    MakeAnimation(outfit, id::OutfitTalkAnimations, u"talk", 2, 0);
    MakeAnimation(outfit, id::OutfitStandingAnimations, u"stand", 1, 0);
    TKesObjRef turn = MakeAnimation(outfit, id::OutfitTurnAnimations, u"turn", 2, 1);
    // The start is the default direction 0 from MakeAnimation. No other turn, such as 0 to 180,
    // has an animation in this outfit.
    turn.SetInt(id::AnimationEndDirection, 90, kSetSilent);
    MakeAnimation(outfit, id::OutfitCharacterAnimations, u"wave", 3, 1);
    c.SetLink(id::CharacterCurrentOutfit, outfit, false);
    // The outfit is complete and linked in the database before the runtime character is built on
    // it. The caller owns only the runtime character; the object beneath it stays in the database.
    auto runtime = std::make_unique<THCharacter>(c, scene);
    runtime->PlaceOnScene(scene, at, 0);
    runtime->SetOutfit(outfit);
    return runtime;
  }

  TKesObjRef OutfitAnimation(const TGCharacter& c, int32_t field) {
    TKesObjRefList list;
    c.GetLink(id::CharacterCurrentOutfit).GetLinksSorted(field, list);
    // Gives the first animation in sorted order, or a null reference when the outfit has none in
    // that field.
    return list.empty() ? TKesObjRef() : list[0];
  }

  // One frame of the game: the fade, animations, characters, then actions.
  void GameFrame(int32_t ms) {
    // Actions run last and so see the state of this same frame. With fadeFrames = 1, a scene
    // change made by an action is over in the next frame before the actions run again.
    game.Tick();
    UpdateAnimations(ms);
    hero->Update(ms);
    mia->Update(ms);
    RunActions(ms, false);
    RemoveFinishedActions();
  }

  // Runs one action once and returns it (null when it finished and went).
  TGAction* Start(const std::vector<P>& parts, bool skip = false, TActionSkipContext* context = nullptr) {
    TKesObjRef action = MakeAction(u"Scene", parts);
    TGAction* running = AddAction(action);
    TActionSkipContext local;
    // No time passes in this first run. Pass a context to look at the skip state afterwards or to
    // share it between calls; the local one is lost on return.
    ExecuteActionParts(running, 0, skip, context ? *context : local);
    return running;
  }

  // The services are declared before the characters and the scene and are therefore destroyed
  // after them.
  chartest::RecordingCharacterServices characterServices;
  CommandSceneServices sceneServices;
  TKesObjRef harbour, market, menu, door, crate, text;
  TKesObjRef inventory, verbsClass, bag, spareBag, verbs, look, use;
  std::unique_ptr<THCharacter> hero;
  std::unique_ptr<THCharacter> mia;
  std::unique_ptr<TGScene> shownScene;
};

}  // namespace actiontest
