// InitPlayer on the game fixture in this process: the start scene of option
// `sc` (the first object of the scene at a positive position, an unknown
// name), the title of a game without a name, and the savegame of option `s`.
#include <SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/game/game_control.h"
#include "app/savegames/savegame.h"
#include "app/screen/cursor_control.h"
#include "app/screen/scene_control.h"
#include "app/shell/command_line_options.h"
#include "app/shell/frame_loop.h"
#include "app/shell/player_main.h"
#include "app/shell/player_state.h"
#include "audio/sound/sound_ffmpeg.h"
#include "effects/tweens/field_tween.h"
#include "foundation/container/composed_file.h"
#include "foundation/container/container_passwords.h"
#include "foundation/io/file_name.h"
#include "foundation/io/paths.h"
#include "lua/commands/command_registry.h"
#include "lua/host/host_hooks.h"
#include "lua/host/lua_host.h"
#include "objectmodel/xml_writer.h"
#include "pictures/preload_queue.h"
#include "pictures/support/picture_io_fixture.h"
#include "render/graphics_device.h"
#include "render/graphics_manager.h"
#include "runtime/actions/game_services.h"
#include "runtime/actions/running_actions.h"
#include "runtime/animations/animation_models.h"
#include "runtime/characters/character.h"
#include "scene/entities/entity_hooks.h"
#include "scene/entities/entity_world.h"
#include "scene/scenes/scene.h"
#include "scene/scenes/scene_game_services.h"
#include "scene/way_system.h"
#include "schema/game_database.h"
#include "schema/game_ids.h"
#include "schema/schema_data.h"
#include "support/log_capture.h"
#include "support/temp_tree.h"
#include "support/test_paths.h"
#include "tavro/compiler/name_map.h"
#include "tavro/compiler/script_loading.h"
#include "tavro/support/tree_builder.h"

namespace player_start_test {

namespace {

namespace id = schema::id;

std::string Fixture() { return TempTree::ReadFile(std::string(KES_TEST_DATA_DIR) + "/game_fixture.xml"); }

void Replace(std::string& text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  ASSERT_NE(at, std::string::npos) << from;
  text.replace(at, from.size(), to);
}

// The shore scene gets a second object: the door moves to (0, 100), a post
// stands at (50, 60).
std::string FixtureWithTwoSceneObjects() {
  std::string text = Fixture();
  Replace(text, "<ObjectPosition x=\"300\" y=\"200\"/>", "<ObjectPosition x=\"0\" y=\"100\"/>");
  Replace(text, "<Link parentLink=\"T\" id=\"0\" tableId=\"6\" LinkAny=\"F\"/>\r\n\t\t\t</SceneObjects>",
          "<Link parentLink=\"T\" id=\"0\" tableId=\"6\" LinkAny=\"F\"/>\r\n"
          "\t\t\t\t<Link parentLink=\"T\" id=\"2\" tableId=\"6\" LinkAny=\"F\"/>\r\n\t\t\t</SceneObjects>");
  Replace(text, "<Objects newId=\"2\"", "<Objects newId=\"3\"");
  Replace(
      text, "\t</Objects>",
      "\t\t<Object name=\"Post\" id=\"2\" order=\"0\" lastModified=\"-1\" ObjectDirection=\"-1\" ObjectCenter=\"-1\" "
      "ObjectIsItem=\"F\" ObjectConditionNegate=\"F\" ObjectIsWalkable=\"F\" ObjectScrollFactorX=\"100\" "
      "ObjectScrollFactorY=\"100\" ObjectModel=\"\" ObjectValueOperator=\"-1\" ObjectValueInt=\"-1\">\r\n"
      "\t\t\t<ObjectPosition x=\"50\" y=\"60\"/>\r\n\t\t</Object>\r\n\t</Objects>");
  return text;
}

class PlayerStart : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("LP_NUM_THREADS", "0", 0);
    setenv("ALSOFT_DRIVERS", "null", 1);
    setenv("XDG_DATA_HOME", tree.At("home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", tree.At("config").c_str(), 1);
    tree.MakeDir("home");
    tree.MakeDir("config");
    ASSERT_EQ(SDL_Init(SDL_INIT_TIMER | SDL_INIT_VIDEO | SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER), 0)
        << SDL_GetError();
    PlayerState = TPlayerState();
  }
  void TearDown() override {
    ShutdownPlayer(false);
    PlayerState = TPlayerState();
  }

  // InitPlayer as Main calls it, on the file with the options before it.
  bool Init(const std::string& file, const std::string& content, std::vector<std::string> options) {
    tree.WriteFile(file, content);
    std::vector<std::string> arguments{"kesplayer", "-w"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.push_back(tree.At(file));
    std::vector<const char*> argv;
    for (const std::string& argument : arguments) argv.push_back(argument.c_str());
    TCmdLineParser parser;
    BuildCommandLineOptions(int32_t(argv.size()), argv.data(), parser);
    return InitPlayer(u"kesplayer", PlayerState.WindowSize, PlayerState.GameResolution, int(argv.size()), argv.data(),
                      parser);
  }

  // Ends a scene change that start-up began.
  static TGameControl& SettledControl() {
    TGameControl* control = GetGameControl();
    control->GetSceneControl().StopTransition();
    return *control;
  }

  // Starts the game without its intro, the keeper in the Shore (option
  // "sc"), and gives the keeper's way system, whose one polygon has
  // `corners` corners.
  const TGWaySystem* KeeperWaysOnTheShore(std::string game, size_t corners) {
    Replace(game, "GameIntro=\"videos/intro.ogv\"", "GameIntro=\"\"");
    if (!Init("game.xod", game, {"-sc", "Shore"})) return nullptr;
    TGCharacter* character = SettledControl().GetCurrentCharacter();
    if (!character) return nullptr;
    const TGWaySystem& ways = character->GetWaySystem();
    if (ways.GetBorders().Size() != 1 || ways.GetBorders()[0].size() != corners) return nullptr;
    return &ways;
  }

  // The walks between the corners that the way system does not keep.
  static int64_t OpenWalks(const TGWaySystem& ways, size_t corners) {
    int64_t count = 0;
    for (size_t i = 0; i < corners; ++i)
      for (size_t j = 0; j < corners; ++j) count += ways.GetKeptCornerWalk(i, j) == 0 ? 1 : 0;
    return count;
  }

  TempTree tree;
};

// Warnings and errors, which differ between runs only by what the options
// did; sorted, as sounds load on a thread of their own. Start-up leaves the
// pictures it queued to the preload workers, which log those they cannot
// read: the lines are taken once the workers have none left. The intro
// video is opened on the movie's thread, so its lines may come after the
// capture.
std::vector<std::string> Complaints(const TLogCapture& capture) {
  if (TPreloadQueue* queue = GraphicsManager ? GraphicsManager->GetPreloadQueue() : nullptr) {
    const auto busy = [queue] { return queue->GetPendingCount() > 0 || queue->GetDecodingCount() > 0; };
    for (int i = 0; i < 2000 && busy(); ++i) SDL_Delay(5);
    EXPECT_FALSE(busy()) << "the preload workers still have pictures";
  }
  std::vector<std::string> lines;
  for (const std::string& line : capture.Lines()) {
    if (line.find("intro.ogv") == std::string::npos) lines.push_back(line);
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

// What start-up installs for the subsystems it links, and what shutdown
// takes down again after the game control (whose buttons and scenes still
// call their services and hooks as they go). First of the tests, as the
// stand-ins log once per process.
TEST_F(PlayerStart, TheScriptHostAndTheEngineHooksLiveAsLongAsThePlayer) {
  TRgbaImage image(24, 16);
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 24; ++x) image.Set(x, y, 200, 100, 50);
  WritePictureFile(tree.At("pic.png"), image, false);
  ASSERT_TRUE(Init("game.xod", Fixture(), {}));
  lua_State* L = GetLuaState();
  ASSERT_NE(L, nullptr);
  EXPECT_NE(EntityMediaHooks().openMovie, nullptr);
  EXPECT_NE(EntityMediaHooks().closeMovie, nullptr);
  EXPECT_NE(EntityMediaHooks().drawMovie, nullptr);
  // Outfit models reach the model manager.
  EXPECT_EQ(RuntimeEffectsHooks().createModelInstance, &CreateManagedModelInstance);
  EXPECT_EQ(RuntimeEffectsHooks().releaseModelInstance, &ReleaseManagedModelInstance);

  // A Lua sprite's texture comes through the picture objects.
  const std::string code = "local s = createSprite('" + tree.At("pic.png") +
                           "') local size = s:getSize() local r = s:getInnerRect() "
                           "return size.x .. 'x' .. size.y .. ' ' .. r.width .. 'x' .. r.height";
  const int top = lua_gettop(L);
  ASSERT_TRUE(RunLuaString(code.c_str()));
  ASSERT_GT(lua_gettop(L), top);
  EXPECT_STREQ(lua_tostring(L, -1), "24x16 24x16");
  lua_settop(L, top);

  // A script's tween (the effects' Lua method) joins the game control's list.
  TGameControl* control = GetGameControl();
  ASSERT_NE(GetFieldTweenSink(), nullptr);
  ASSERT_TRUE(RunLuaString("game:to(500, {GameFadeDelay = 300})"));
  ASSERT_EQ(control->GetFieldTweens().size(), 1u);
  EXPECT_EQ(control->GetFieldTweens()[0].field, id::GameFadeDelay);

  // The inventory's one button, found in the interfaces that hold it; the
  // character's interfaces are the active ones.
  TKesObjRefList buttons;
  control->GetGame()->GetTableObjects(schema::table::Buttons, buttons, true);
  ASSERT_EQ(buttons.size(), 1u);
  std::vector<TEntity> entities;
  GetSceneGameServices().FindButtonEntities(buttons[0], entities);
  ASSERT_EQ(entities.size(), 1u);
  EXPECT_NE(entities[0], kNoEntity);
  EXPECT_EQ(control->GetEntityOfObject(buttons[0]), entities[0]);

  TLogCapture capture(kLogError);
  ShutdownPlayer(false);
  for (const std::string& line : capture.lines) {
    EXPECT_EQ(line.find("installed"), std::string::npos) << line;
    EXPECT_EQ(line.find("not available yet"), std::string::npos) << line;
  }
  EXPECT_EQ(GetLuaState(), nullptr);
  EXPECT_EQ(GetFieldTweenSink(), nullptr);
  EXPECT_EQ(EntityMediaHooks().openMovie, nullptr);
  EXPECT_EQ(LuaHostHooks().findSpriteTexture, nullptr);
  EXPECT_EQ(RuntimeEffectsHooks().createModelInstance, nullptr);
}

// The compiled scripts through the player's own start-up: the built-ins are
// declared before the game data loads its script block, the game's
// behaviour component starts a script behaviour, which the game control
// updates every frame and releases at shutdown (LSan sees the rest).
TEST_F(PlayerStart, AGameBehaviourFromTheScriptBlockIsUpdatedEachFrame) {
  using namespace tavro_test;
  const bpType intType(TypeKind::Int);
  ClassDef* mover = Class("Mover", {"GameBehaviour"});
  FunctionDef* update = Method("Update", "Mover", bpType(TypeKind::Void), {Param("delta", intType)},
                               Block({Assign(Member(Var("Seen"), "last"), Var("delta"))}));
  update->isOverride = 1;
  mover->functions = {update};
  ClassDef* seen = Class("Seen");
  seen->fields = {Field("last", &intType, Int(-1), true)};
  const std::string code = CodeText({mover, seen});
  delete mover;
  delete seen;
  ASSERT_FALSE(code.empty());

  std::string game = Fixture();
  // Without the intro video the first frame updates.
  Replace(game, "GameIntro=\"videos/intro.ogv\"", "GameIntro=\"\"");
  Replace(game, "BlockContainerCode=\"-- generated\"", "BlockContainerCode=\"" + code + "\"");
  Replace(game, "<GameBehaviours>\r\n",
          "<GameBehaviours>\r\n\t\t\t<Link parentLink=\"F\" id=\"1\" tableId=\"43\" LinkAny=\"F\"/>\r\n");
  Replace(game, "<Components newId=\"1\"", "<Components newId=\"2\"");
  Replace(
      game, "\t</Components>",
      "\t\t<Component name=\"MoverBehaviour\" id=\"1\" order=\"1\" lastModified=\"-1\" ComponentType=\"8\" "
      "ComponentData=\"{&apos;sh&apos;:&apos;Mover&apos;}\">\r\n\t\t\t<ComponentLinks>\r\n\t\t\t</ComponentLinks>\r\n"
      "\t\t</Component>\r\n\t</Components>");
  TLogCapture errors(kLogError);
  ASSERT_TRUE(Init("game.xod", game, {}));
  // The fixture's media are not all readable here; the scripts log nothing.
  // (The preload workers may still be logging.)
  for (const std::string& line : errors.Lines()) {
    EXPECT_EQ(line.find("decompressing"), std::string::npos) << line;
    EXPECT_EQ(line.find("resolve"), std::string::npos) << line;
  }
  ClassDef* loaded = ScriptClassTable().Lookup("Seen");
  ASSERT_NE(loaded, nullptr);
  ASSERT_FALSE(loaded->staticData.empty());
  EXPECT_EQ(static_cast<int32_t>(loaded->staticData[0]), -1);
  TGameControl& control = SettledControl();
  ASSERT_EQ(control.GetScriptListeners().size(), 1u);
  control.Update();
  EXPECT_GE(static_cast<int32_t>(loaded->staticData[0]), 0);
  ShutdownPlayer(false);
  EXPECT_EQ(ScriptClassTable().Lookup("Seen"), nullptr);
}

// Replacing the game ends the old game's behaviours: the game control
// keeps none of them, and they get no Update from the new game's frames.
TEST_F(PlayerStart, ReplacingTheGameEndsItsBehaviours) {
  using namespace tavro_test;
  const bpType intType(TypeKind::Int);
  ClassDef* mover = Class("Mover", {"GameBehaviour"});
  FunctionDef* update = Method("Update", "Mover", bpType(TypeKind::Void), {Param("delta", intType)},
                               Block({Assign(Member(Var("Seen"), "last"), Var("delta"))}));
  update->isOverride = 1;
  mover->functions = {update};
  ClassDef* seen = Class("Seen");
  seen->fields = {Field("last", &intType, Int(-1), true)};
  const std::string code = CodeText({mover, seen});
  delete mover;
  delete seen;
  ASSERT_FALSE(code.empty());

  std::string game = Fixture();
  Replace(game, "GameIntro=\"videos/intro.ogv\"", "GameIntro=\"\"");
  std::string plain = game;
  Replace(game, "BlockContainerCode=\"-- generated\"", "BlockContainerCode=\"" + code + "\"");
  Replace(game, "<GameBehaviours>\r\n",
          "<GameBehaviours>\r\n\t\t\t<Link parentLink=\"F\" id=\"1\" tableId=\"43\" LinkAny=\"F\"/>\r\n");
  Replace(game, "<Components newId=\"1\"", "<Components newId=\"2\"");
  Replace(
      game, "\t</Components>",
      "\t\t<Component name=\"MoverBehaviour\" id=\"1\" order=\"1\" lastModified=\"-1\" ComponentType=\"8\" "
      "ComponentData=\"{&apos;sh&apos;:&apos;Mover&apos;}\">\r\n\t\t\t<ComponentLinks>\r\n\t\t\t</ComponentLinks>\r\n"
      "\t\t</Component>\r\n\t</Components>");
  tree.WriteFile("next.xod", plain);
  ASSERT_TRUE(Init("game.xod", game, {}));
  ClassDef* loaded = ScriptClassTable().Lookup("Seen");
  ASSERT_NE(loaded, nullptr);
  ASSERT_FALSE(loaded->staticData.empty());
  TGameControl& control = SettledControl();
  ASSERT_EQ(control.GetScriptListeners().size(), 1u);
  control.Update();
  ASSERT_GE(static_cast<int32_t>(loaded->staticData[0]), 0);

  ASSERT_TRUE(control.RequestGameSwitch(TFileName(u"next.xod")));
  loaded->staticData[0] = static_cast<TavroWord>(-7);
  control.Update();
  EXPECT_TRUE(control.GetScriptListeners().empty());
  control.GetSceneControl().StopTransition();
  control.Update();
  EXPECT_EQ(static_cast<int32_t>(loaded->staticData[0]), -7) << "the old game's behaviour was updated";
}

// An object behaviour from a scene object's behaviour component: the scene
// start wakes it, a contact of the object's entity reaches its OnContact,
// and releasing the scene runs its OnDestroy while the scripts are loaded.
TEST_F(PlayerStart, AnObjectBehaviourFromASceneObjectGetsAwakeAContactAndOnDestroy) {
  using namespace tavro_test;
  const bpType intType(TypeKind::Int);
  const bpType voidType(TypeKind::Void);
  auto bump = [](const char* counter) {
    INode* sum = Call(Member(Member(Var("Seen"), counter), "Add"), {Int(1)});
    return Block({Assign(Member(Var("Seen"), counter), sum)});
  };
  ClassDef* toucher = Class("Toucher", {"ObjectBehaviour"});
  FunctionDef* awake = Method("Awake", "Toucher", voidType, {}, bump("awake"));
  FunctionDef* contact =
      Method("OnContact", "Toucher", voidType, {Param("contact", ClassT("b2Contact"))}, bump("contacts"));
  FunctionDef* destroy = Method("OnDestroy", "Toucher", voidType, {}, bump("destroyed"));
  for (FunctionDef* f : {awake, contact, destroy}) f->isOverride = 1;
  toucher->functions = {awake, contact, destroy};
  ClassDef* seen = Class("Seen");
  seen->fields = {Field("awake", &intType, Int(0), true), Field("contacts", &intType, Int(0), true),
                  Field("destroyed", &intType, Int(0), true)};
  const std::string code = CodeText({toucher, seen});
  delete toucher;
  delete seen;
  ASSERT_FALSE(code.empty());

  std::string game = Fixture();
  Replace(game, "GameIntro=\"videos/intro.ogv\"", "GameIntro=\"\"");
  Replace(game, "BlockContainerCode=\"-- generated\"", "BlockContainerCode=\"" + code + "\"");
  // The door (the shore's one scene object) carries the behaviour component.
  Replace(game, "<Link parentLink=\"T\" id=\"0\" tableId=\"43\" LinkAny=\"F\"/>\r\n\t\t\t</ObjectComponents>",
          "<Link parentLink=\"T\" id=\"0\" tableId=\"43\" LinkAny=\"F\"/>\r\n"
          "\t\t\t\t<Link parentLink=\"T\" id=\"1\" tableId=\"43\" LinkAny=\"F\"/>\r\n\t\t\t</ObjectComponents>");
  Replace(game, "<Components newId=\"1\"", "<Components newId=\"2\"");
  Replace(
      game, "\t</Components>",
      "\t\t<Component name=\"ToucherBehaviour\" id=\"1\" order=\"1\" lastModified=\"-1\" ComponentType=\"8\" "
      "ComponentData=\"{&apos;sh&apos;:&apos;Toucher&apos;}\">\r\n\t\t\t<ComponentLinks>\r\n\t\t\t</ComponentLinks>\r\n"
      "\t\t</Component>\r\n\t</Components>");
  TLogCapture errors(kLogError);
  ASSERT_TRUE(Init("game.xod", game, {}));
  for (const std::string& line : errors.Lines()) {
    EXPECT_EQ(line.find("decompressing"), std::string::npos) << line;
    EXPECT_EQ(line.find("resolve"), std::string::npos) << line;
  }
  ClassDef* loaded = ScriptClassTable().Lookup("Seen");
  ASSERT_NE(loaded, nullptr);
  ASSERT_EQ(loaded->fields.size(), 3u);
  auto counter = [&](size_t i) { return *reinterpret_cast<const int32_t*>(loaded->fields[i]->staticAddress); };
  TGameControl& control = SettledControl();
  EXPECT_EQ(counter(0), 1) << "Awake";
  EXPECT_EQ(counter(1), 0);

  TKesObjRefList objects;
  control.GetGame()->GetTableObjects(schema::table::Objects, objects, true);
  const auto door =
      std::find_if(objects.begin(), objects.end(), [](const TKesObjRef& o) { return o.GetName().ToWide() == u"Door"; });
  ASSERT_NE(door, objects.end());
  const TEntity entity = control.GetEntityOfObject(*door);
  ASSERT_NE(entity, kNoEntity);
  // The physics system hands the engine's contact to both bodies' entities
  // this way; the behaviour only receives the pointer.
  alignas(void*) unsigned char contactBytes[64] = {};
  GetEntityWorld().Dispatch(entity, EventTypeId<TBeginContactEvent>(), contactBytes);
  GetEntityWorld().Dispatch(entity, EventTypeId<TBeginContactEvent>(), contactBytes);
  EXPECT_EQ(counter(1), 2) << "OnContact";
  EXPECT_EQ(counter(2), 0);

  control.GetSceneControl().ReleaseScenes();
  EXPECT_EQ(counter(2), 1) << "OnDestroy";
  EXPECT_EQ(counter(0), 1);
  ShutdownPlayer(false);
  EXPECT_EQ(ScriptClassTable().Lookup("Seen"), nullptr);
}

// The game's scripts run in the one state that start-up made, with the
// script commands and modules; shutdown stops the script system.
TEST_F(PlayerStart, TheGamesScriptsRunWithTheScriptCommands) {
  std::string game = Fixture();
  Replace(game, "ScriptScript=\"function greet()",
          "ScriptScript=\"startedAt = getTime() "
          "inside = isPointInsidePolygon({x=1, y=1}, {{x=0, y=0}, {x=4, y=0}, {x=4, y=4}, {x=0, y=4}}) "
          "shown = getProperty(&quot;display_resolution&quot;) "
          "function greet()");
  ASSERT_TRUE(Init("game.xod", game, {}));
  lua_State* L = GetLuaState();
  ASSERT_NE(L, nullptr);
  const std::string code =
      "return math.type(startedAt) .. ' ' .. tostring(inside) .. ' ' .. shown.width .. 'x' .. shown.height .. ' ' "
      ".. type(lfs) .. ' ' .. type(getObject)";
  const int top = lua_gettop(L);
  ASSERT_TRUE(RunLuaString(code.c_str()));
  ASSERT_GT(lua_gettop(L), top);
  const TPoint resolution = GetGameControl()->GetGameObject().GetPoint(id::GameWindowResolution);
  EXPECT_EQ(std::string(lua_tostring(L, -1)),
            "integer true " + std::to_string(resolution.x) + "x" + std::to_string(resolution.y) + " table function");
  lua_settop(L, top);
  EXPECT_NE(GetCommandHistory(), nullptr);
  ShutdownPlayer(false);
  EXPECT_EQ(GetLuaState(), nullptr);
  EXPECT_EQ(GetCommandHistory(), nullptr);
  EXPECT_FALSE(FindCommandSyntax("getTime"));
}

TEST_F(PlayerStart, TheStartSceneTakesTheFirstObjectAtAPositivePosition) {
  ASSERT_TRUE(Init("game.xod", FixtureWithTwoSceneObjects(), {"-sc", "Shore"}));
  TGameControl& control = SettledControl();
  TGCharacter* keeper = control.GetCurrentCharacter();
  ASSERT_NE(keeper, nullptr);
  EXPECT_EQ(control.GetGameObject().GetLink(id::GameCurrentScene).GetName().ToWide(), u"Shore");
  EXPECT_EQ(keeper->GetPosition().x, 50);
  EXPECT_EQ(keeper->GetPosition().y, 60);
}

TEST_F(PlayerStart, AnUnknownStartSceneStartsNormallyAndLogsNothing) {
  std::vector<std::string> plain, unknown;
  {
    TLogCapture capture(kLogWarning);
    ASSERT_TRUE(Init("game.xod", FixtureWithTwoSceneObjects(), {}));
    plain = Complaints(capture);
  }
  const TPoint before = SettledControl().GetCurrentCharacter()->GetPosition();
  ShutdownPlayer(false);
  {
    TLogCapture capture(kLogWarning);
    ASSERT_TRUE(Init("game.xod", FixtureWithTwoSceneObjects(), {"-sc", "Nowhere"}));
    unknown = Complaints(capture);
  }
  EXPECT_EQ(unknown, plain);
  EXPECT_FALSE(unknown.empty());
  TGameControl& control = SettledControl();
  EXPECT_EQ(control.GetGameObject().GetLink(id::GameCurrentScene).GetName().ToWide(), u"Shore");
  EXPECT_EQ(control.GetCurrentCharacter()->GetPosition().x, before.x);
  EXPECT_EQ(control.GetCurrentCharacter()->GetPosition().y, before.y);
}

// A first scene that the game does not have stops the start with a reason
// that names it, instead of a black window; the reader's line says where the
// link stands.
TEST_F(PlayerStart, AFirstSceneThatDoesNotExistStopsTheStartAndIsNamed) {
  std::string game = Fixture();
  Replace(game, "<GameFirstScene parentLink=\"F\" id=\"0\" tableId=\"4\"",
          "<GameFirstScene parentLink=\"F\" id=\"5\" tableId=\"4\"");
  TLogCapture capture(kLogWarning);
  EXPECT_FALSE(Init("game.xod", game, {}));
  const std::string why = GetStartFailure();
  EXPECT_NE(why.find("The game's first scene (GameFirstScene) names object 5 of Scenes, which does not exist"),
            std::string::npos)
      << why;
  EXPECT_TRUE(
      capture.Has("Warning reading project file: GameFirstScene (id=\"5\" tableId=\"4\") names no object: "
                  "Scenes has no object 5 (" +
                  tree.At("game.xod") + ", line 20, column 4)"))
      << capture.Joined();
}

// A packed game whose project entry the player cannot read is refused by the
// entry's form: no byte of what it holds reaches the log or the reason.
TEST_F(PlayerStart, APackedProjectItCannotReadIsNamedByItsFormNotItsBytes) {
  const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x10\0\0\0\x10\x08\x06\0\0\0", 33);
  const struct {
    const char* name;
    int32_t flags;
    std::string content;
    const char* form;
  } cases[] = {
      {"compressed whole", kEntryCompressed, Fixture(), "The project is stored compressed as a whole (flag 1)"},
      {"a picture last", 0, png, "(a PNG picture, not XML text)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tree.WriteFile("entry.bin", c.content);
    TComposedFile builder;
    builder.BeginBuild(-1, kContainerGame, true);
    TAddedFiles added(1);
    TString qualified;
    ASSERT_TRUE(builder.AddFile(WideFromUtf8(tree.At("entry.bin").c_str()), qualified, added, c.flags));
    ASSERT_TRUE(builder.Write(WideFromUtf8(tree.At("game.kes").c_str()), DefaultGameDataPassword()));
    const std::string path = tree.At("game.kes");
    const char* argv[] = {"kesplayer", "-w", path.c_str()};
    TCmdLineParser parser;
    BuildCommandLineOptions(3, argv, parser);
    TLogCapture capture(kLogWarning);
    EXPECT_FALSE(InitPlayer(u"kesplayer", PlayerState.WindowSize, PlayerState.GameResolution, 3, argv, parser));
    const std::string why = GetStartFailure();
    EXPECT_TRUE(capture.Has(c.form)) << capture.Joined();
    std::vector<std::string> said = capture.Lines();
    said.push_back(why);
    for (const std::string& line : said) {
      EXPECT_EQ(line.find("\x89PNG"), std::string::npos) << line;
      for (unsigned char ch : line) EXPECT_GE(ch, 0x20) << "a raw byte in: " << line;
    }
    ShutdownPlayer(false);
    PlayerState = TPlayerState();
  }
}

// A game that selects no cursor of its own would have no pointer at all:
// the frames show the system pointer until the game has a current cursor,
// and again once it has none.
TEST_F(PlayerStart, TheSystemPointerShowsWhileTheGameHasNoCursorOfItsOwn) {
  std::string game = Fixture();
  Replace(game, "GameIntro=\"videos/intro.ogv\"", "GameIntro=\"\"");
  ASSERT_TRUE(Init("game.xod", game, {}));
  TGameControl& control = SettledControl();
  TCursorControl* cursor = control.GetCursorControl();
  ASSERT_NE(cursor, nullptr);
  ASSERT_FALSE(cursor->GetCursors().empty());
  ASSERT_TRUE(cursor->GetCurrentCursor().IsEmpty()) << "the fixture selects no cursor";
  std::unique_ptr<TFrameClient> client = MakePlayerFrameClient();
  PlayerState.Running = true;
  PlayerState.WindowShown = true;
  PlayerState.HasFocus = true;
  auto frames = [&] {
    for (int i = 0; i < 3; ++i) RunFrame(*client);
    return SDL_ShowCursor(SDL_QUERY);
  };
  EXPECT_EQ(frames(), SDL_ENABLE);
  cursor->SelectCursor(false, cursor->GetCursors()[0]->cursor);
  ASSERT_FALSE(cursor->GetCurrentCursor().IsEmpty());
  EXPECT_EQ(frames(), SDL_DISABLE);
  cursor->SelectCursor(false, TKesObjRef());
  EXPECT_EQ(frames(), SDL_ENABLE);
  ASSERT_TRUE(PlayerState.Running);
  PlayerState.Running = false;
}

// A relative game path is the user's: from the folder they stand in when
// the file is there, else from the player's folder.
TEST_F(PlayerStart, ARelativeGamePathIsTakenFromTheCurrentFolderWhenTheFileIsThere) {
  tree.MakeDir("here");
  tree.WriteFile("here/notes.xod", Fixture());
  char before[4096];
  ASSERT_NE(getcwd(before, sizeof before), nullptr);
  ASSERT_EQ(chdir(tree.At("here").c_str()), 0);
  auto start = [](const char* name) {
    const char* argv[] = {"kesplayer", "-w", name};
    TCmdLineParser parser;
    BuildCommandLineOptions(3, argv, parser);
    return InitPlayer(u"kesplayer", PlayerState.WindowSize, PlayerState.GameResolution, 3, argv, parser);
  };
  const bool here = start("notes.xod");
  const std::string opened = GetGameControl() != nullptr ? PosixPath(GetGameControl()->GetGamePath()) : "";
  ShutdownPlayer(false);
  const bool elsewhere = start("elsewhere.xod");
  const std::string why = GetStartFailure();
  ShutdownPlayer(false);
  ASSERT_EQ(chdir(before), 0);
  EXPECT_TRUE(here);
  EXPECT_EQ(opened, tree.At("here/notes.xod"));
  EXPECT_FALSE(elsewhere);
  // The player's folder is this test's.
  EXPECT_EQ(why, "The game file elsewhere.xod was not found; it was looked for in " + tree.At("here") +
                     "/ (the current folder) and " + PosixPath(GetBasePath()) + " (the player's folder)")
      << why;
}

TEST_F(PlayerStart, AGameWithoutANameTakesTheFileNameAsItsTitle) {
  std::string text = Fixture();
  Replace(text, "GameGameName=\"Lighthouse\"", "GameGameName=\"\"");
  ASSERT_TRUE(Init("lantern.xod", text, {}));
  EXPECT_EQ(PlayerState.GameName, u"lantern");
  ASSERT_NE(MainWindow, nullptr);
  EXPECT_STREQ(SDL_GetWindowTitle(MainWindow), "lantern");
  // The user folders are named after it too.
  EXPECT_TRUE(TempTree::Exists(tree.At("home/Kestrel Works/lantern")));
}

TEST_F(PlayerStart, AGameWithANameShowsIt) {
  ASSERT_TRUE(Init("lantern.xod", Fixture(), {}));
  EXPECT_EQ(PlayerState.GameName, u"Lighthouse");
  EXPECT_STREQ(SDL_GetWindowTitle(MainWindow), "Lighthouse");
}

TEST_F(PlayerStart, OptionSRestoresSavegameSlotZeroWhateverItsNumber) {
  ASSERT_TRUE(Init("game.xod", Fixture(), {}));
  TGameControl* control = GetGameControl();
  ASSERT_EQ(control->GetGameObject().GetInt(id::GameScrollSpeed), 4);
  control->GetGameObject().SetInt(id::GameScrollSpeed, 9, kSetSilent);
  control->StoreRuntimeState();
  TXMLStringWriter writer;
  ASSERT_TRUE(control->GetGame()->WriteSavegame(writer));
  // A savegame carries a picture of the screen.
  control->Tick(true);
  ASSERT_TRUE(GraphicsManager->CaptureScreenshot(true));
  {
    TMSavegame slot(false, 0, 64, 48, control->GetGame());
    ASSERT_TRUE(slot.Write(writer));
    ASSERT_TRUE(slot.Exists());
  }
  ShutdownPlayer(false);

  ASSERT_TRUE(Init("game.xod", Fixture(), {"-s", "3"}));
  EXPECT_EQ(GetGameControl()->GetGameObject().GetInt(id::GameScrollSpeed), 9) << "slot 0 was not restored";
  ShutdownPlayer(false);
  // Without the option the game starts from its file.
  ASSERT_TRUE(Init("game.xod", Fixture(), {}));
  EXPECT_EQ(GetGameControl()->GetGameObject().GetInt(id::GameScrollSpeed), 4);
}

// In a window, -r takes the window's size; a word for a full-screen mode is
// refused with one line, and a malformed value with one line of its own,
// not followed by the full-screen one.
TEST_F(PlayerStart, OptionRInAWindowSetsItsSizeAndAMistakeGetsOneLine) {
  const struct {
    const char* value;
    int width, height;  // 0: the game's own size
    const char* line;
    const char* notLine;
  } rows[] = {
      {"800x600", 800, 600, nullptr, "resolution"},
      {"1280", 0, 0, "'1280' is none of game, auto, desktop or a size", "can only be used in fullscreen mode"},
      {"game", 0, 0, "can only be used in fullscreen mode", "Invalid value"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.value);
    TLogCapture log(kLogWarning);
    ASSERT_TRUE(Init("game.xod", Fixture(), {"-r", row.value}));
    ASSERT_NE(MainWindow, nullptr);
    int width = 0, height = 0;
    SDL_GetWindowSize(MainWindow, &width, &height);
    if (row.width > 0) {
      EXPECT_EQ(width, row.width);
      EXPECT_EQ(height, row.height);
    } else {
      EXPECT_NE(width, 800);
    }
    if (row.line) {
      EXPECT_EQ(log.Count(row.line), 1) << log.Joined();
    }
    EXPECT_EQ(log.Count(row.notLine), 0) << log.Joined();
    ShutdownPlayer(false);
    PlayerState = TPlayerState();
  }
}

// A start with option `s` runs no start action, so nothing but the restore
// can select the cursor: the savegame's cursor is current again and drawn
// in place of the system pointer.
TEST_F(PlayerStart, OptionSShowsTheCursorTheSavegameHad) {
  std::string game = Fixture();
  Replace(game, "GameIntro=\"videos/intro.ogv\"", "GameIntro=\"\"");
  ASSERT_TRUE(Init("game.xod", game, {}));
  {
    TGameControl& control = SettledControl();
    TCursorControl* cursor = control.GetCursorControl();
    ASSERT_NE(cursor, nullptr);
    ASSERT_FALSE(cursor->GetCursors().empty());
    ASSERT_TRUE(cursor->GetCurrentCursor().IsEmpty()) << "the fixture selects no cursor";
    control.SetCursor(cursor->GetCursors()[0]->cursor);
    ASSERT_FALSE(cursor->GetCurrentCursor().IsEmpty());
    control.StoreRuntimeState();
    TXMLStringWriter writer;
    ASSERT_TRUE(control.GetGame()->WriteSavegame(writer));
    control.Tick(true);
    ASSERT_TRUE(GraphicsManager->CaptureScreenshot(true));
    TMSavegame slot(false, 0, 64, 48, control.GetGame());
    ASSERT_TRUE(slot.Write(writer));
  }
  ShutdownPlayer(false);

  ASSERT_TRUE(Init("game.xod", game, {"-s", "0"}));
  TGameControl& control = SettledControl();
  TCursorControl* cursor = control.GetCursorControl();
  ASSERT_NE(cursor, nullptr);
  ASSERT_FALSE(cursor->GetCurrentCursor().IsEmpty()) << "the restore selected no cursor";
  EXPECT_EQ(U(cursor->GetCurrentCursor().GetName().ToWide()), "Arrow");
  std::unique_ptr<TFrameClient> client = MakePlayerFrameClient();
  PlayerState.Running = true;
  PlayerState.WindowShown = true;
  PlayerState.HasFocus = true;
  for (int i = 0; i < 3; ++i) RunFrame(*client);
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE) << "the frames fell back to the system pointer";
  PlayerState.Running = false;
}

// A save killed before its rename leaves its partial file beside the slot;
// the next start removes it, with a line naming it.
TEST_F(PlayerStart, AStartRemovesPartialSavegamesThatAKillLeft) {
  ASSERT_TRUE(Init("game.xod", Fixture(), {}));
  const std::string slot = PosixPath(TMSavegame(false, 4, 0, 0, GetGameControl()->GetGame()).GetFileName());
  const std::string bookmark = PosixPath(TMSavegame(true, 1, 0, 0, GetGameControl()->GetGame()).GetFileName());
  ShutdownPlayer(false);
  std::filesystem::create_directories(std::filesystem::path(slot).parent_path());
  for (const std::string& partial : {slot + ".part", bookmark + ".part"}) std::ofstream(partial) << "cut short";
  TLogCapture log(kLogWarning);
  ASSERT_TRUE(Init("game.xod", Fixture(), {}));
  EXPECT_FALSE(std::filesystem::exists(slot + ".part"));
  EXPECT_FALSE(std::filesystem::exists(bookmark + ".part"));
  EXPECT_EQ(log.Count("left by a save that did not finish"), 2) << log.Joined();
}

// A savegame of option `s` that cannot be loaded leaves the game as without
// the option: its scene is entered and its start action runs, and the file
// stays as it was.
TEST_F(PlayerStart, ASavegameThatCannotBeLoadedStartsTheGameFromItsBeginning) {
  ASSERT_TRUE(Init("game.xod", Fixture(), {}));
  const std::string slotPath = PosixPath(TMSavegame(false, 0, 0, 0, GetGameControl()->GetGame()).GetFileName());
  const std::string scene = U(SettledControl().GetGameObject().GetLink(id::GameCurrentScene).GetName().ToWide());
  const size_t actions = GetRunningActions().size();
  ASSERT_NE(SettledControl().GetScene(), nullptr);
  ASSERT_FALSE(scene.empty());
  // Another game's savegame: the same game under another GameId.
  std::string foreignSave;
  {
    TGameControl* control = GetGameControl();
    control->GetGameObject().SetStr(id::GameId, TString(u"42"), kSetSilent);
    control->StoreRuntimeState();
    TXMLStringWriter writer;
    ASSERT_TRUE(control->GetGame()->WriteSavegame(writer));
    control->Tick(true);
    ASSERT_TRUE(GraphicsManager->CaptureScreenshot(true));
    TMSavegame slot(false, 0, 64, 48, control->GetGame());
    ASSERT_TRUE(slot.Write(writer));
    foreignSave = TempTree::ReadFile(slotPath);
  }
  ShutdownPlayer(false);

  struct Row {
    const char* what;
    const std::string* content;  // null: no file
    std::vector<std::string> options;
    std::string logged;
    std::vector<std::string> notLogged;
  };
  const std::string garbage = "garbage bytes, not a savegame", empty, truncated = foreignSave.substr(0, 40);
  const std::string beginning = "; the game starts from its beginning.";
  const Row rows[] = {
      // No savegame is no failure to open one: only this line names the file.
      {"missing",
       nullptr,
       {"-s", "0"},
       "There is no savegame in place 0 (" + slotPath + ")" + beginning,
       {"could not be loaded", "Loading savegame"}},
      {"no container", &garbage, {"-s", "0"}, "could not be loaded" + beginning, {}},
      {"empty", &empty, {"-s", "0"}, "could not be loaded" + beginning, {}},
      {"truncated", &truncated, {"-s", "0"}, "could not be loaded" + beginning, {}},
      {"another game's", &foreignSave, {"-s", "0"}, "failed: it belongs to another game", {}},
      {"not a number", &foreignSave, {"-s", "abc"}, "'abc' is no place number (0 or more)" + beginning, {}},
      {"negative", &foreignSave, {"-s", "-1"}, "'-1' is no place number (0 or more)" + beginning, {}},
      {"too large",
       &foreignSave,
       {"-s", "99999999999"},
       "'99999999999' is no place number (0 or more)" + beginning,
       {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::filesystem::remove(slotPath);
    if (row.content != nullptr) {
      std::ofstream(slotPath, std::ios::binary) << *row.content;
    }
    TLogCapture capture(kLogWarning);
    ASSERT_TRUE(Init("game.xod", Fixture(), row.options));
    TGameControl& control = SettledControl();
    EXPECT_NE(control.GetScene(), nullptr) << "no scene was entered";
    EXPECT_EQ(U(control.GetGameObject().GetLink(id::GameCurrentScene).GetName().ToWide()), scene);
    EXPECT_EQ(GetRunningActions().size(), actions);
    EXPECT_EQ(capture.Count(row.logged), 1) << capture.Joined();
    for (const std::string& part : row.notLogged) EXPECT_EQ(capture.Count(part), 0) << capture.Joined();
    if (row.content == nullptr) {
      EXPECT_EQ(capture.Count(slotPath), 1) << capture.Joined();
    }
    if (row.content != nullptr) {
      EXPECT_EQ(TempTree::ReadFile(slotPath), *row.content);
    } else {
      EXPECT_FALSE(TempTree::Exists(slotPath));
    }
    ShutdownPlayer(false);
  }
}

// Action part 151 scrolls the shown menu scene's savegame list.
TEST_F(PlayerStart, TheSavegameListOfAMenuSceneScrolls) {
  std::string menu = Fixture();
  Replace(menu, "SceneIsMenu=\"F\"", "SceneIsMenu=\"T\"");
  ASSERT_TRUE(Init("game.xod", menu, {}));
  TXMLStringWriter writer;
  ASSERT_TRUE(GetGameControl()->GetGame()->WriteSavegame(writer));
  GetGameControl()->Tick(true);
  ASSERT_TRUE(GraphicsManager->CaptureScreenshot(true));
  for (int32_t number = 0; number < 3; ++number) {
    TMSavegame slot(false, number, 64, 48, GetGameControl()->GetGame());
    ASSERT_TRUE(slot.Write(writer));
  }
  ShutdownPlayer(false);
  ASSERT_TRUE(Init("game.xod", menu, {}));
  TGScene* scene = SettledControl().GetScene();
  ASSERT_NE(scene, nullptr);
  ASSERT_EQ(scene->GetSavegameSlots().size(), 3u);
  const int32_t opened = scene->GetSavegameScroll();
  ASSERT_GT(opened, 0) << "a menu opens on its last page";
  GetActionGameServices().ScrollSavegames(true);
  EXPECT_EQ(scene->GetSavegameScroll(), opened - 1);
  GetActionGameServices().ScrollSavegames(false);
  EXPECT_EQ(scene->GetSavegameScroll(), opened);
}

// An idle game keeps no core awake: with nothing playing, the audio thread
// of the started player passes at most 20 times a second of frames.
TEST_F(PlayerStart, AnIdleGamesAudioThreadSleeps) {
  std::string game = Fixture();
  Replace(game, "GameIntro=\"videos/intro.ogv\"", "GameIntro=\"\"");
  ASSERT_TRUE(Init("game.xod", game, {}));
  TGameControl& control = SettledControl();
  auto* sound = dynamic_cast<TSoundFFMPEG*>(control.GetSoundInterface());
  ASSERT_NE(sound, nullptr);
  ASSERT_TRUE(sound->HasAudioDevice());
  {
    TMutexLocker hold(sound->GetListMutex());
    for (const auto& item : sound->GetSoundItems()) ASSERT_FALSE(item->IsPlaying()) << "an idle game plays nothing";
  }
  const auto frames = [&control](int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
      control.Update();
      control.Tick(true);
      SDL_Delay(20);
    }
  };
  frames(5);
  const uint64_t before = sound->GetThreadPassCount();
  const auto start = std::chrono::steady_clock::now();
  frames(50);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const uint64_t passes = sound->GetThreadPassCount() - before;
  EXPECT_LE(double(passes), 20.0 * seconds) << passes << " passes in " << seconds << " s";
}

// A border of four corners (16 walks, one frame's share) takes no filler:
// the first frame tests its walks itself.
TEST_F(PlayerStart, TheFirstFrameTestsTheWalksOfASmallBorderItself) {
  const TGWaySystem* ways = KeeperWaysOnTheShore(Fixture(), 4);
  ASSERT_NE(ways, nullptr);
  EXPECT_GT(OpenWalks(*ways, 4), 0);
  TGameControl& control = *GetGameControl();
  control.Update();
  control.Tick(true);
  EXPECT_FALSE(ways->IsFillingKeptWalks());
  EXPECT_EQ(OpenWalks(*ways, 4), 0);
}

// The way system's walks between border corners are tested on a filler
// thread after the scene's start, so that its first click finds them tested
// and no frame pays for them: a border of 140 corners (19,600 walks) is kept
// whole after some frames, not at the start; the frame that starts the
// filler tests none itself.
TEST_F(PlayerStart, AFillerThreadTestsTheWaySystemsCornerWalksAfterTheStart) {
  std::string game = Fixture();
  std::string border = "<WaySystemBorder>\r\n";
  for (int32_t k = 0; k < 140; ++k) {
    // The walkable band at the foot of the scene, its upper edge a saw.
    const int32_t x = k < 70 ? k * 640 / 69 : (139 - k) * 640 / 69;
    const int32_t y = k < 70 ? 400 + (k % 2) * 12 : 478;
    border += "\t\t\t\t<point x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\"/>\r\n";
  }
  Replace(game,
          "<WaySystemBorder>\r\n\t\t\t\t<point x=\"0\" y=\"400\"/>\r\n\t\t\t\t<point x=\"640\" y=\"400\"/>\r\n"
          "\t\t\t\t<point x=\"640\" y=\"480\"/>\r\n\t\t\t\t<point x=\"0\" y=\"480\"/>\r\n",
          border);
  const TGWaySystem* found = KeeperWaysOnTheShore(game, 140);
  ASSERT_NE(found, nullptr);
  const TGWaySystem& ways = *found;
  TGameControl& control = *GetGameControl();
  auto missing = [&ways] { return OpenWalks(ways, 140); };
  const int64_t atStart = missing();
  EXPECT_GT(atStart, TGWaySystem::kKeptWalksPerFrame);
  EXPECT_FALSE(ways.IsFillingKeptWalks());
  control.Update();
  control.Tick(true);
  EXPECT_TRUE(ways.IsFillingKeptWalks());
  EXPECT_EQ(missing(), atStart) << "the frame left the walks to the filler";
  int32_t frames = 1;
  while ((missing() > 0 || ways.IsFillingKeptWalks()) && frames < 1000) {
    SDL_Delay(5);
    control.Update();
    control.Tick(true);
    ++frames;
  }
  EXPECT_EQ(missing(), 0) << frames << " frames";
  EXPECT_FALSE(ways.IsFillingKeptWalks());
}

}  // namespace

}  // namespace player_start_test
