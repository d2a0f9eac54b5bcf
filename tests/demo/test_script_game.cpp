// A game whose scripts meet it as the player starts it (the play-through
// runner, through InitPlayer): a game behaviour compiled by kestool from
// tests/data/script_game that records its constructor's string, double,
// long, bool and object arguments in game values (and, each update, its
// static properties of wide types), two behaviour components
// that are refused (a missing class, a class that is no behaviour) while
// the game plays on, a particle description with expressions, and a Lua
// script that assigns to the steam object and reads the global game.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "objectmodel/project_tools.h"
#include "schema/game_database.h"
#include "schema/game_ids.h"
#include "schema/schema_data.h"
#include "support/temp_tree.h"
#include "support/test_paths.h"
#include "tiny_game.h"
#include "tools/kestool_run.h"

namespace {

using namespace tiny_game;

constexpr int32_t kGameBehaviourComponent = 8, kParticlesComponent = 2, kTransformComponent = 0;

TKesObjRef Value(TKestraluneGame& db, const char16_t* name) {
  TKesObjRef value = db.CreateObject(tb::Values, db.GetGameObject(), -1, false);
  value.SetName(TString(name));
  value.SetInt(ValueInt, 0, kSetSilent);
  return value;
}

TKesObjRef Component(TKestraluneGame& db, const TKesObjRef& owner, int32_t listField, const char16_t* name,
                     int32_t type, const char16_t* data) {
  TKesObjRef component = Make(db, tb::Components, name, owner, listField);
  component.SetInt(ComponentType, type, kSetSilent);
  component.SetStr(ComponentData, data, kSetSilent);
  return component;
}

// The lamp's spark: white, so that the description's colours show.
void WriteSpark(const std::string& path) {
  std::vector<uint8_t> rgba(8 * 8 * 4, 255);
  WriteRgbaPng(path, 8, 8, rgba);
}

// Sparks in the sky, from a description whose numbers are expressions.
const char16_t kSparks[] =
    u"{warmup = 6 * 10, creationRate = math.floor(math.pi + 1), maximum = 150 + 150, transferMode = 'blend',"
    u" images = {'kespath:' .. 'spark.png'}, imageChoice = 0,"
    u" emitter = {emitterType = 'circle', center = {0, 0}, radius = 10 / 2, innerRadius = 0, duration = 1,"
    u" loops = 0, emissionDirection = {0, -math.pi / 2, -10000, 0, -1.25}, visibility = {0, 1, -10000, 0, 1},"
    u" velocity = {0, 0.4, -10000, 0, 0.8}, life = {0, 1.5, -10000, 0, 2}, size = {0, 8, -10000, 0, 12},"
    u" velocityOverLife = {0, 1}, sizeOverLife = {0, 1}, visibilityOverLife = {0, 1, 1, 1},"
    u" numberOfEmitted = {0, 0.5 + 0.5}, colorOverLife = {0, 0xa0f0ff, 1, 0xa0f0ff}}}";

void WriteScriptGame(const std::string& folder, const std::string& code) {
  WritePng(folder + "/beach.png", kWidth, kHeight);
  WriteSpark(folder + "/spark.png");
  TKestraluneGame db;
  TKesObjRef game = db.GetGameObject();
  TKesObjRef font = StartGame(db, u"Recorder");
  font.SetInt(FontColor, 0xFFFFFF, kSetSilent);
  game.SetLink(GameObjectFont, font, false);
  game.SetLink(GameActionTextFont, font, false);
  for (const char16_t* name : {u"Word", u"Half", u"Big", u"Flag", u"Target", u"Absent", u"None", u"TavroName",
                               u"OwnerName", u"LuaName", u"SteamX", u"Corner"})
    Value(db, name);

  TKesObjRef scene = AddBeachWithHero(db, game, font, TPoint(60, 200));

  // The shell answers a click, so the run shows the game playing on.
  TKesObjRef shell = Make(db, tb::Objects, u"Shell", scene, SceneObjects);
  TPointList outline;
  for (TPoint p : {TPoint(140, 150), TPoint(180, 150), TPoint(180, 190), TPoint(140, 190)}) outline.push_back(p);
  shell.SetPoints(ObjectPolygon, outline, kSetSilent);
  TKesObjRef look = Make(db, tb::Actions, u"Look", shell, ObjectActions);
  look.SetInt(ActionExecutionType, 7, kSetSilent);
  TKesObjRef say = Make(db, tb::ActionParts, u"Say", look, ActionActionParts);
  say.SetInt(ActionPartCommand, 71, kSetSilent);
  say.SetInt(ActionPartInt, 20, kSetSilent);
  say.SetInt(ActionPartAltInt, 40, kSetSilent);
  say.SetLink(ActionPartAltLink, font, false);
  TKesObjRef text = db.CreateObject(tb::Texts, say, -1, false);
  TTextList entries(1);
  entries[0].text = TCompactString("A pink shell.");
  entries[0].language = game.GetLink(GameStandardLanguage).GetId().GetObjectId();
  text.SetTexts(TextTextLanguages, entries, kSetSilent);
  say.SetLink(ActionPartLink, text, false);

  // The lamp in the sky with its sparks.
  TKesObjRef container = Make(db, tb::ParticleContainers, u"Sparks", game, GameParticleContainerLinks);
  container.SetStr(ParticleContainerSettings, kSparks, kSetSilent);
  TKesObjRef lamp = Make(db, tb::Objects, u"Lamp", scene, SceneObjects);
  Component(db, lamp, ObjectComponents, u"In the sky", kTransformComponent, u"{'pos':{'x':240,'y':70},'rot':0,'sc':1}");
  TKesObjRef sparks = Component(db, lamp, ObjectComponents, u"Sparks", kParticlesComponent, u"{'pt':0}");
  TKesObjRefList links;
  links.PushBack(container, false);
  sparks.SetLinks(ComponentLinks, links, false);

  // A rock whose behaviour names a class that was never compiled.
  TKesObjRef rock = Make(db, tb::Objects, u"Rock", scene, SceneObjects);
  Component(db, rock, ObjectComponents, u"Rolling", kGameBehaviourComponent, u"{'sh':'RollingStone'}");

  TKesObjRef block = Make(db, tb::BlockContainers, u"Recorder", game, GameBlockContainers);
  block.SetStr(BlockContainerCode, TString::ConstructFromUtf8(code), kSetSilent);
  Component(db, game, GameBehaviours, u"Recording", kGameBehaviourComponent,
            u"{'sh':'Recorder','word':'shell','half':2.5,'big':9000000001,'flag':true,'target':1}");
  Component(db, game, GameBehaviours, u"Counting", kGameBehaviourComponent, u"{'sh':'Tally'}");

  TKesObjRef script = Make(db, tb::Scripts, u"Start", game, GameScriptLinks);
  script.SetInt(ScriptType, 1, kSetSilent);
  script.SetStr(ScriptScript,
                u"steam.x = 5\n"
                u"Values.SteamX.ValueInt = steam.x == nil and 1 or 2\n"
                u"Values.LuaName.ValueString = game.GameName",
                kSetSilent);

  std::string error;
  ASSERT_TRUE(WriteProjectFile(db, TString::ConstructFromUtf8(folder + "/game.xml"), false, TProjectForm::Xml, &error))
      << error;
}

TEST(ScriptGame, BehaviourArgumentsRefusedBehavioursParticlesAndTheStoreObject) {
  TempTree tree;
  const std::string folder = tree.At("recorder");
  ASSERT_EQ(std::system(("mkdir -p '" + folder + "'").c_str()), 0);
  const ToolRun compiled = RunKestool(
      folder, {"tavro", std::string(KES_TEST_DATA_DIR) + "/script_game/recorder.tav", folder + "/recorder.code"});
  ASSERT_EQ(compiled.status, 0) << compiled.err;
  WriteScriptGame(folder, ReadWholeFile(folder + "/recorder.code"));
  if (HasFatalFailure()) return;
  ASSERT_EQ(RunKestool(folder, {"pack", "recorder.kes", "beach.png", "spark.png", "game.xml"}).status, 0);
  const std::string script = folder + "/steps.txt";
  std::ofstream(script) << "wait-until scene Beach within 50\n"
                           "wait-until field Values Word ValueString = shell within 1\n"
                           "wait-until field Values Half ValueString = 2.5 within 1\n"
                           "wait-until field Values Big ValueString = 9000000001 within 1\n"
                           "wait-until field Values Flag ValueInt = 1 within 1\n"
                           "wait-until field Values Target ValueInt = 1 within 1\n"
                           "wait-until field Values Absent ValueInt = 1 within 1\n"
                           "wait-until field Values None ValueInt = 1 within 1\n"
                           "wait-until field Values TavroName ValueString = Recorder within 1\n"
                           "wait-until field Values OwnerName ValueString = Recorder within 1\n"
                           "wait-until field Values LuaName ValueString = Recorder within 1\n"
                           "wait-until field Values SteamX ValueInt = 1 within 1\n"
                           "wait-until field Values Corner ValueString = \"corner (3,4)\" within 1\n"
                           // The mouse over the game, then a click: it plays on.
                           "click 160 170\n"
                           "wait-until text \"A pink shell.\" within 100\n"
                           "wait 20\n"
                           "save-screenshot sky\n"
                           // Sparks round the lamp at (240, 70), in the sky.
                           "expect-colour sky 200 20 80 90 255 240 160 50 10\n";
  const std::string out = folder + "/out";
  const TRunnerRun run = RunRunner(folder, {"--game", folder + "/recorder.kes", "--script", script, "--out", out});
  const std::string log = ReadWholeFile(out + "/messages.log");
  EXPECT_TRUE(Has(run.out, "18 steps, 0 failed")) << run.out << run.err << log;
  EXPECT_FALSE(Has(run.out, "stand-in")) << run.out;
  // The two refused behaviours are the run's only script errors, one line
  // each, naming the owner, the component and the class.
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  EXPECT_EQ(CountOf(run.out, "playthrough: script error in messages.log: "), 2) << run.out;
  EXPECT_EQ(CountOf(log,
                    "Game behaviour of 'the game', component 'Counting', class 'Tally' is not started: the "
                    "class is not derived from GameBehaviour"),
            1)
      << log;
  EXPECT_EQ(CountOf(log,
                    "Object behaviour of 'Beach: Rock', component 'Rolling', class 'RollingStone' is not "
                    "started: no compiled class of that name"),
            1)
      << log;
}

}  // namespace
