#pragma once
// The runner's tests' tiny game, written as a project file by the test, and
// the runner started on it as a child process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "objectmodel/project_tools.h"
#include "schema/game_database.h"
#include "schema/game_ids.h"
#include "schema/schema_data.h"
#include "tools/kestool_run.h"

namespace tiny_game {

using namespace schema::id;
namespace tb = schema::table;

inline constexpr int32_t kWidth = 320, kHeight = 240;

inline void WriteRgbaPng(const std::string& path, int32_t width, int32_t height, const std::vector<uint8_t>& rgba) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = png_uint_32(width);
  png.height = png_uint_32(height);
  png.format = PNG_FORMAT_RGBA;
  ASSERT_TRUE(png_image_write_to_file(&png, path.c_str(), 0, rgba.data(), 0, nullptr)) << path;
}

inline void WritePng(const std::string& path, int32_t width, int32_t height) {
  std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      uint8_t* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
      // Sky over sand, so a frame that shows the scene is not one colour.
      const bool sky = y < height / 2;
      p[0] = sky ? 90 : 220;
      p[1] = sky ? 160 : 200;
      p[2] = sky ? 230 : 140;
      p[3] = 255;
    }
  }
  WriteRgbaPng(path, width, height, rgba);
}

inline TKesObjRef Make(TKestraluneGame& db, int32_t table, const char16_t* name, const TKesObjRef& parent, int32_t field) {
  TKesObjRef o = db.CreateObject(table, parent, field, false);
  o.SetName(TString(name));
  if (field >= 0) {
    TKesObjRefList links;
    parent.GetLinks(field, links, false);
    bool there = false;
    for (const TKesObjRef& l : links) there = there || l.Equals(o);
    EXPECT_TRUE(there) << "the new object is not linked from its parent";
  }
  return o;
}

// The game object's window, name and language, and the 16 px DejaVu Sans
// font it returns: what each tiny game starts with.
inline TKesObjRef StartGame(TKestraluneGame& db, const char16_t* name) {
  TKesObjRef game = db.GetGameObject();
  game.SetPoint(GameWindowResolution, TPoint(kWidth, kHeight), kSetSilent);
  game.SetStr(GameGameName, name, kSetSilent);
  TKesObjRef english = Make(db, tb::Languages, u"English", game, GameLanguages);
  game.SetLink(GameStandardLanguage, english, false);
  TKesObjRef font = Make(db, tb::Fonts, u"Sans", game, GameFontLinks);
  font.SetBool(FontTrueTypeFont, true, kSetSilent);
  font.SetPath(FontTrueTypeFontPath, u"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", kSetSilent);
  font.SetFloat(FontSize, 16.0f, kSetSilent);
  return font;
}

// The game's first scene, the beach with its picture, and the hero standing
// in it at `heroAt`, speaking in `font`.
inline TKesObjRef AddBeachWithHero(TKestraluneGame& db, TKesObjRef game, const TKesObjRef& font, TPoint heroAt) {
  TKesObjRef scene = Make(db, tb::Scenes, u"Beach", game, GameSceneLinks);
  game.SetLink(GameFirstScene, scene, false);
  TSprite sprite;
  sprite.SetPath(TCompactString(u"beach.png"));
  scene.SetSprite(SceneSprite, sprite, kSetSilent);
  TKesObjRef hero = Make(db, tb::Characters, u"Hero", game, GameCharacterLinks);
  game.SetLink(GameFirstCharacter, hero, false);
  hero.SetLink(CharacterScene, scene, false);
  hero.SetPoint(CharacterPosition, heroAt, kSetSilent);
  hero.SetLink(CharacterFont, font, false);
  return scene;
}

// The beach: a scene with a picture and a shell that says "A pink shell."
// when clicked, in a font of the system's DejaVu.
// With `luaScript` the game also has that Lua game script; `more` adds to
// the game before it is written.
inline void WriteGame(const std::string& folder, const char16_t* luaScript = nullptr,
                      const std::function<void(TKestraluneGame&)>& more = nullptr) {
  WritePng(folder + "/beach.png", kWidth, kHeight);
  TKestraluneGame db;
  TKesObjRef game = db.GetGameObject();
  TKesObjRef font = StartGame(db, u"Beach");
  font.SetInt(FontColor, 0xFFFFFF, kSetSilent);
  font.SetInt(FontLetterSpacing, 0, kSetSilent);
  game.SetLink(GameObjectFont, font, false);
  game.SetLink(GameActionTextFont, font, false);

  TKesObjRef scene = AddBeachWithHero(db, game, font, TPoint(60, 200));

  TKesObjRef shell = Make(db, tb::Objects, u"Shell", scene, SceneObjects);
  TPointList outline;
  for (TPoint p : {TPoint(140, 150), TPoint(180, 150), TPoint(180, 190), TPoint(140, 190)}) outline.push_back(p);
  shell.SetPoints(ObjectPolygon, outline, kSetSilent);
  TKesObjRef click = Make(db, tb::Actions, u"Look", shell, ObjectActions);
  click.SetInt(ActionExecutionType, 7, kSetSilent);  // a left click, at once
  TKesObjRef say = Make(db, tb::ActionParts, u"Say", click, ActionActionParts);
  say.SetInt(ActionPartCommand, 71, kSetSilent);  // narration text at a point, in a font
  say.SetInt(ActionPartInt, 20, kSetSilent);
  say.SetInt(ActionPartAltInt, 40, kSetSilent);
  say.SetInt(ActionPartAltInt2, 0, kSetSilent);
  say.SetLink(ActionPartAltLink, font, false);
  TKesObjRef text = db.CreateObject(tb::Texts, say, -1, false);
  TTextList entries(1);
  entries[0].text = TCompactString("A pink shell.");
  entries[0].language = game.GetLink(GameStandardLanguage).GetId().GetObjectId();
  text.SetTexts(TextTextLanguages, entries, kSetSilent);
  say.SetLink(ActionPartLink, text, false);
  if (luaScript != nullptr) {
    TKesObjRef script = Make(db, tb::Scripts, u"Start", game, GameScriptLinks);
    script.SetInt(ScriptType, 1, kSetSilent);  // Lua
    script.SetStr(ScriptScript, luaScript, kSetSilent);
  }

  if (more) more(db);

  std::string error;
  ASSERT_TRUE(WriteProjectFile(db, TString::ConstructFromUtf8(folder + "/game.xml"), false, TProjectForm::Xml, &error))
      << error;
}

using TRunnerRun = ToolRun;

// The runner in `folder` with the arguments, killed after two minutes.
inline TRunnerRun RunRunner(const std::string& folder, const std::vector<std::string>& args,
                            const std::vector<std::string>& environment = {}) {
  return RunInFolder(KES_PLAYTHROUGH_RUNNER, folder, args, environment, 120);
}

inline bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// How often `part` stands in `text`, without overlaps.
inline int CountOf(const std::string& text, const std::string& part) {
  int count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

}  // namespace tiny_game
