// A runtime character on its scene: the reactions to its data fields, the
// walking sound, comment sets, items, scene changes and restoring from the
// data fields after a savegame was read.
#include "scene/entities/entity_components.h"
#include "runtime/animations/animation.h"
#include "runtime/characters/character_test_fixture.h"
#include "support/log_capture.h"

namespace chartest {
namespace {

// Writes data fields of a placed character and checks what the runtime makes of them in its entity
// components, the recorded service calls and the recorded sound calls. A field set with
// notification, or a link set with `true`, reacts at once, while a silent write waits until
// something reads it; several tests depend on that difference in their setup. The restore test
// writes everything silently and then applies it in one call.
class CharacterFieldTest : public CharacterTest {
 public:
  void SetUp() override {
    CharacterTest::SetUp();
    // Makes the id of the first sound predictable, so the walking test can look for "configure 4
    // ".
    sound.nextId = 4;
    BuildRoom(false);
  }
  // An alias of the base fixture's record, not a copy, so it shows calls as they arrive.
  std::vector<std::string>& sounds = sound.calls;
};

TEST_F(CharacterFieldTest, TintBecomesTheEntityColour) {
  THCharacter& h = Place({100, 150});
  // Red is the lowest byte and blue the highest: 255 is pure red, and 0x800000 is blue at 128 /
  // 255.
  struct Case {
    int32_t tint;
    float r, g, b;
  } cases[] = {{255, 1, 0, 0}, {0x00FF00, 0, 1, 0}, {0x800000, 0, 0, 128 / 255.0f}, {0xFFFFFF, 1, 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tint);
    character.SetInt(CharacterTint, c.tint, kSetNotify);
    const RColor& colour = GetEntityWorld().Get<RColor>(h.entity);
    EXPECT_FLOAT_EQ(colour.red, c.r);
    EXPECT_FLOAT_EQ(colour.green, c.g);
    EXPECT_FLOAT_EQ(colour.blue, c.b);
  }
}

TEST_F(CharacterFieldTest, FieldReactions) {
  MakeAnimation(u"stand", OutfitStandingAnimations, 0);
  TKesObjRef turn = MakeAnimation(u"turn", OutfitTurnAnimations, 0, 2);
  turn.SetInt(AnimationEndDirection, 90, kSetSilent);
  THCharacter& h = Place({100, 150}, 0);
  TEntityWorld& world = GetEntityWorld();

  character.SetInt(CharacterVisibility, 40, kSetNotify);
  EXPECT_FLOAT_EQ(world.Get<RColor>(h.entity).alpha, 0.4f);
  // The time is written silently before the target, because the notifying write that follows
  // starts the fade and needs the time to be there.
  character.SetInt(CharacterTimeToDestVisibility, 500, kSetSilent);
  character.SetInt(CharacterDestVisibility, 100, kSetNotify);
  EXPECT_TRUE(world.Has<RToDestAlpha>(h.entity));

  TKesObjRef panel = db().Make(table::Interfaces, u"panel", db().GetGameObject(), GameInterfaces);
  TKesObjRef look = db().Make(table::Buttons, u"look", panel, InterfaceButtons);
  character.SetLink(CharacterActiveCommand, look, true);
  // The character's command is passed on to the game object.
  EXPECT_TRUE(db().GetGameObject().GetLink(GameActiveCommand).Equals(look));

  TKesObjRef bus = db().Make(table::AudioBusses, u"voices", db().GetGameObject(), GameAudioMixLinks);
  character.SetLink(CharacterAudioBus, bus, true);
  character.SetPoint(CharacterPosition, TPoint(120, 160), kSetNotify);
  // One entry from the audio bus and one from the new position, in the order they were written.
  EXPECT_EQ(services.log, (std::vector<std::string>{"buses", "follow Hero"}));
  EXPECT_EQ(world.Get<EWalkPosition>(h.entity).x, 120);
  // The depth follows y, so a character lower on the screen has the greater depth.
  EXPECT_FLOAT_EQ(world.Get<EParent>(h.entity).Depth, 160.0f);

  // A direction written by a script turns the character.
  character.SetInt(CharacterDirection, 90, kSetNotify);
  EXPECT_EQ(character.GetInt(CharacterDirection), 90);
  // The field already holds 90 while the turn animation from 0 to 90 is still playing.
  EXPECT_EQ(h.GetWalkState(), kWalkTurning);
  ASSERT_NE(h.GetCurrentAnimation(), nullptr);
  EXPECT_STREQ(h.GetCurrentAnimation()->AnimationData().GetName().c_str(), "turn");

  character.SetBool(CharacterActive, true, kSetNotify);
  ASSERT_NE(h.GetCurrentAnimation(), nullptr);
  character.SetBool(CharacterActive, false, kSetNotify);
  EXPECT_FALSE(world.Has<EActive>(h.entity));
  // Deactivating removes the component and also stops the animation; activating again brings the
  // component back.
  EXPECT_EQ(h.GetCurrentAnimation(), nullptr);
  character.SetBool(CharacterActive, true, kSetNotify);
  EXPECT_TRUE(world.Has<EActive>(h.entity));
}

TEST_F(CharacterFieldTest, SceneChanges) {
  TKesObjRef cellar = db().Make(table::Scenes, u"cellar", db().GetGameObject(), GameSceneLinks);
  TKesObjRef attic = db().Make(table::Scenes, u"attic", db().GetGameObject(), GameSceneLinks);
  // Made before the barrel, so it is the first object of the cellar and its position (33, 44) is
  // where the character is sent. The attic has no objects and the character keeps its own (100,
  // 150).
  TKesObjRef stairs = db().Make(table::Objects, u"stairs", cellar, SceneObjects);
  stairs.SetPoint(ObjectPosition, TPoint(33, 44), kSetSilent);
  TKesObjRef barrel = db().Make(table::Objects, u"barrel", cellar, SceneObjects);
  barrel.SetPoint(ObjectPosition, TPoint(55, 66), kSetSilent);
  struct Case {
    const char* name;
    bool current;
    TKesObjRef scene;
    std::string call;
  } cases[] = {
      {"other character, scene with objects", false, cellar, "move Hero cellar 33,44"},
      {"other character, empty scene", false, attic, "move Hero attic 100,150"},
      {"current character", true, cellar, "change cellar 33,44 270"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    services.log.clear();
    THCharacter& h = Place({100, 150}, 270);
    // This link alone decides between moving only the character and changing the shown scene; a
    // null link makes it a character other than the current one.
    db().GetGameObject().SetLink(GameCurrentCharacter, c.current ? character : TKesObjRef(), false);
    character.SetLink(CharacterScene, c.scene, true);
    // The field keeps the old scene until the change is carried out.
    EXPECT_TRUE(character.GetLink(CharacterScene).Equals(f.scene));
    EXPECT_EQ(services.log, (std::vector<std::string>{c.call}));
    // Only the request is made here, so the position stays as it was too.
    EXPECT_EQ(h.GetPosition(), TPoint(100, 150));
  }
}

TEST_F(CharacterFieldTest, WalkingSoundLevels) {
  // The volume is 20 * log10(size / 100), so half size gives about -6. The balance runs from -100
  // to 100 over 800 pixels of screen: (x - scroll - 400) / 4. For x 200 that is -50, and for x 50
  // with scroll 200 it would be -137, so it is held at -100.
  struct Case {
    float size;
    int32_t x, scroll;
    int32_t volume, balance;
  } cases[] = {
      {50, 400, 0, -6, 0},       // about -6 dB, centre
      {100, 0, 0, 0, -100},      // left edge
      {100, 900, 100, 0, 100},   // right edge after the scroll
      {100, 50, 200, 0, -100},   // left of the screen is held to the edge
      {0, 200, 0, -100, -50},    // no minus infinity at size 0
      {250, 600, 0, 0, 50},      // sizes above 100 count as 100
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " " + std::to_string(c.x));
    character.SetFloat(CharacterSize, c.size, kSetSilent);
    services.scroll = TPoint(c.scroll, 0);
    THCharacter& h = Place({c.x, 150});
    EXPECT_EQ(h.WalkingSoundVolume(), c.volume);
    EXPECT_EQ(h.WalkingSoundBalance(), c.balance);
  }
}

TEST_F(CharacterFieldTest, WalkingSoundPlaysWhileWalking) {
  THCharacter& h = Place({100, 150});
  character.SetPath(CharacterWalkingSound, u"steps.ogg", kSetNotify);
  // A path alone makes no sound while the character stands.
  Frame(10);
  EXPECT_TRUE(sounds.empty());
  character.SetPoint(CharacterDestination, TPoint(200, 150), kSetNotify);
  Frame(100);
  Frame(100);
  for (int i = 0; i < 20 && h.GetWalkState() == kWalkWalking; ++i) Frame(100);
  // A further frame after the walk has ended, so the stop call is in the record before it is read.
  Frame(100);
  // The checks below read the first, second and last entries, so the test ends here if there are
  // too few.
  ASSERT_GE(sounds.size(), 3u);
  // At x 100 the balance is (100 - 400) / 4 = -75, and the full size gives volume 0.
  EXPECT_EQ(sounds.front(), "play steps.ogg 0 -75 1 3 0");
  EXPECT_EQ(sounds[1].substr(0, 12), "configure 4 ");
  EXPECT_EQ(sounds.back(), "stop steps.ogg");
  // The sound is started once and then only adjusted as the character moves, not restarted with
  // each frame.
  EXPECT_EQ(std::count_if(sounds.begin(), sounds.end(), [](const std::string& s) { return s.rfind("play", 0) == 0; }),
            1);
  EXPECT_FALSE(h.IsWalkingSoundPlaying());
}

TEST_F(CharacterFieldTest, CommentsComeFromTheCommandsGroupOrTheDefault) {
  TKesObjRef panel = db().Make(table::Interfaces, u"panel", db().GetGameObject(), GameInterfaces);
  TKesObjRef look = db().Make(table::Buttons, u"look", panel, InterfaceButtons);
  TKesObjRef take = db().Make(table::Buttons, u"take", panel, InterfaceButtons);
  TKesObjRef verbs = db().Make(table::Buttons, u"verbs", panel, InterfaceButtons);
  TKesObjRef push = db().Make(table::Buttons, u"push", panel, InterfaceButtons);
  // Together with the `ButtonGroup` links below, this makes `verbs` stand for its member `push`.
  verbs.SetInt(ButtonType, 5, kSetSilent);
  TKesObjRefList members;
  members.PushBack(push, false);
  verbs.SetLinks(ButtonGroup, members, false);
  // Shows up as the trailing 2 in the expected texts.
  db().GetGameObject().SetInt(GameTextAlignment, 2, kSetSilent);
  TKesObjRef set = db().Make(table::CommentSets, u"remarks", character, CharacterCommentSets);
  // Adds one entry to the set, with the text belonging to the entry. A null command makes it the
  // default.
  auto entry = [&](const TKesObjRef& command, const char* text) {
    TKesObjRef e = db().Make(table::CommentSetEntries, u"entry", set, CommentSetEntries);
    e.SetLink(CommentSetEntryCommand, command, false);
    e.SetLink(CommentSetEntryText, gametest::MakeText(db(), e, -1, text), false);
  };
  entry(TKesObjRef(), "Hmm.");
  entry(look, "Nice.");
  entry(verbs, "Too heavy.");
  THCharacter& h = Place({100, 150});
  // Called while no comment set is chosen yet, so there is no text to pick from.
  h.SayComment(look);
  character.SetLink(CharacterCurrentCommentSet, set, true);
  ASSERT_EQ(h.GetCommentGroups().size(), 3u);
  // `look` has its own entry, `take` has none and falls back to the default, and `push` is found
  // through the group of `verbs`.
  struct Case {
    TKesObjRef command;
    const char* said;
  } cases[] = {{look, "text Hero Nice. 2"}, {take, "text Hero Hmm. 2"}, {push, "text Hero Too heavy. 2"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    services.log.clear();
    h.SayComment(c.command);
    EXPECT_EQ(services.log, (std::vector<std::string>{c.said}));
  }
  // Without texts nothing is said.
  TKesObjRef silent = db().Make(table::CommentSets, u"silent", character, CharacterCommentSets);
  // This set has no entries, so not even a default is available.
  character.SetLink(CharacterCurrentCommentSet, silent, true);
  services.log.clear();
  h.SayComment(take);
  EXPECT_TRUE(services.log.empty());
}

TEST_F(CharacterFieldTest, ItemsPassBetweenCharacters) {
  THCharacter& h = Place({100, 150});
  THCharacter& o = Other(u"Smith", f.scene, {200, 150});
  TKesObjRef key = db().Make(table::Objects, u"key", f.scene, SceneObjects);
  TKesObjRef coin = db().Make(table::Objects, u"coin", f.scene, SceneObjects);
  TCharacterRef(character).AddItem(key, false);
  TCharacterRef(character).AddItem(coin, false);
  // Without a receiver the call fails and the key stays, as the next call can still give it away.
  EXPECT_FALSE(h.GiveItem(TKesObjRef(), key));
  EXPECT_TRUE(h.GiveItem(o, key));
  EXPECT_FALSE(TCharacterRef(character).HasItem(key));
  EXPECT_TRUE(TCharacterRef(o).HasItem(key));
  // Only the coin is left by now, and afterwards the list is empty.
  h.GiveAllItems(o);
  EXPECT_EQ(character.GetListCount(CharacterItems), 0);
  EXPECT_TRUE(TCharacterRef(o).HasItem(coin));
}

TEST_F(CharacterFieldTest, RestoreFromData) {
  MakeAnimation(u"walk", OutfitWalkAnimations, 0);
  MakeAnimation(u"stand", OutfitStandingAnimations, 0);
  // The data fields as a savegame left them: walking to (300, 150).
  THCharacter& h = Place({100, 150}, 0);
  // All these writes are silent, so the runtime still stands at (100, 150) until `RestoreFromData`
  // reads them.
  character.SetPoint(CharacterPosition, TPoint(150, 150), kSetSilent);
  character.SetPoint(CharacterDestination, TPoint(300, 150), kSetSilent);
  character.SetInt(CharacterState, kWalkWalking, kSetSilent);
  character.SetInt(CharacterAnimState, kAnimRandom, kSetSilent);
  character.SetInt(CharacterVisibility, 30, kSetSilent);
  character.SetInt(CharacterDestVisibility, 80, kSetSilent);
  character.SetInt(CharacterTimeToDestVisibility, 1000, kSetSilent);
  character.SetBool(CharacterActive, false, kSetSilent);
  character.SetPath(CharacterWalkingSound, u"steps.ogg", kSetSilent);
  h.RestoreFromData();
  TEntityWorld& world = GetEntityWorld();
  EXPECT_EQ(h.GetPosition(), TPoint(150, 150));
  EXPECT_EQ(world.Get<EWalkPosition>(h.entity).x, 150);
  EXPECT_EQ(h.GetWalkState(), kWalkWalking);
  // The way is computed again from the restored position to the saved destination.
  EXPECT_EQ(h.GetWaySystem().GetDestination(), TPoint(300, 150));
  // The saved animation kind is not taken over; the character chooses one that suits its state.
  EXPECT_NE(character.GetInt(CharacterAnimState), kAnimRandom);
  EXPECT_FALSE(world.Has<EActive>(h.entity));
  // Starts from the saved visibility of 30, with the fade towards 80 under way again.
  EXPECT_FLOAT_EQ(world.Get<RColor>(h.entity).alpha, 0.3f);
  EXPECT_TRUE(world.Has<RToDestAlpha>(h.entity));
  EXPECT_EQ(h.GetWalkingSoundPath(), u"steps.ogg");
  // Only the path is restored. The sound itself starts with the next frame of the walk, as the
  // last check shows.
  EXPECT_FALSE(h.IsWalkingSoundPlaying());
  EXPECT_EQ(h.GetRandomTimer(), 0);
  // The walk goes on from where it was.
  Frame(100);
  // Ten pixels in 100 ms, counted from the restored 150 and not from where the character was
  // placed.
  EXPECT_EQ(h.GetPosition(), TPoint(160, 150));
  EXPECT_EQ(sounds.front().substr(0, 15), "play steps.ogg ");
}

}  // namespace
}  // namespace chartest
