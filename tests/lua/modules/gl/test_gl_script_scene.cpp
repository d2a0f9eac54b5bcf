// What scripts change of a scene drawn on a live OpenGL device, read back:
// an entity shader's callback sees each object before it is drawn (it sets
// the shader's tint by the object), a light-map callback's (1, 0, 0) turns a
// light-mapped entity red through the colour's low byte, and "matrix1"
// scales and moves the scene with its objects.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "lua/modules/script_modules.h"
#include "lua/support/lua_session.h"
#include "pictures/picture_io.h"
#include "pictures/support/picture_fixtures.h"
#include "pictures/support/picture_io_fixture.h"
#include "render/gl/gl_device.h"
#include "render/gl/support/gl_manager.h"
#include "render/graphics_manager.h"
#include "render/script_render_state.h"
#include "scene/entities/entity_components.h"
#include "scene/entities/entity_systems.h"
#include "scene/scenes/scene.h"
#include "scene/scenes/scene_object.h"
#include "scene/support/scene_fakes.h"
#include "schema/game_ids.h"
#include "schema/schema_data.h"
#include "schema/support/game_db.h"
#include "support/temp_tree.h"

namespace gl_script_scene_test {

using namespace schema::id;

// Builds one scene with two objects in a game database, draws it through the entity systems into a
// framebuffer and compares single pixels after scripts have changed the drawing. SetUp opens the
// device, then the Lua session, then the scene; Frame runs the systems, draws and stores the
// pixels, and At reads one of them as text. At answers from the last stored frame, so a test calls
// Frame again after each change. The transforms, the script shaders and the light-map callback's
// name live outside the fixture, and TearDown empties them for the next test.
constexpr int32_t kWidth = 160, kHeight = 120;

class GLScriptScene : public ::testing::Test {
 public:
  void SetUp() override {
    InstallPictureHooks();
    ASSERT_TRUE(gl.Open(kWidth, kHeight)) << gl.error;
    SetupEntityWorld();
    fakes.game.game = db.GetGameObject();
    fakes.game.resolution = TPoint(kWidth, kHeight);
    ScriptModuleHooks() = TScriptModuleHooks();
    session = std::make_unique<luatest::TLuaSession>(luatest::TSessionData::kEmptyGame);
    OpenScriptModules(session->L());

    // A grey background, red (depth 1) at (30, 20) under blue (depth 2) at
    // (50, 30), each 40 x 40.
    sceneObject = db.Make(schema::table::Scenes, u"Cellar");
    sceneObject.SetInt(SceneBrightness, 100, kSetSilent);
    sceneObject.SetSprite(SceneSprite, Solid("back.png", TPoint(0, 0), kWidth, kHeight, 64, 64, 64), kSetSilent);
    // The light map is magenta all over, so a lit white entity shows 255,0,255 wherever it stands,
    // and the callback's pure red can be told from it by the missing blue.
    TRgbaImage map(kWidth, kHeight);
    for (int32_t y = 0; y < kHeight; ++y)
      for (int32_t x = 0; x < kWidth; ++x) map.Set(x, y, 255, 0, 255);
    WritePictureFile(tree.At("light.png"), map, false);
    sceneObject.SetPath(SceneLightMap, tree.Wide("light.png"), kSetSilent);
    // Both pictures are white in spite of their names, so any colour comes from the shader. The
    // two areas overlap from x 50 to 69 and y 30 to 59, where a pixel tells which object is in
    // front.
    red = Object(u"Red", Solid("red.png", TPoint(30, 20), 40, 40, 255, 255, 255), 1, TRect(30, 20, 40, 40));
    blue = Object(u"Blue", Solid("blue.png", TPoint(50, 30), 40, 40, 255, 255, 255), 2, TRect(50, 30, 40, 40));
    TKesObjRefList objects;
    // Linked in the reverse of the drawing order, so the Red,Blue that the shader test expects
    // does not simply follow the links.
    objects.PushBack(blue, false);
    objects.PushBack(red, false);
    sceneObject.SetLinks(SceneObjects, objects, false);
    scene = std::make_unique<THScene>(sceneObject);
    scene->Attach(sceneObject);
    scene->Start();
  }
  void TearDown() override {
    ScriptTransforms.clear();
    LightmapCallbackName().clear();
    // The shaders were made by the device, so they are deleted while it is still open; gl.Close
    // comes last.
    for (TShader* shader : scriptShaders) delete shader;
    scriptShaders.clear();
    // Set only by the light-map test. The entity's sprite holds a bare pointer to lamp's picture,
    // so the entity goes before lamp is reset.
    if (lit != kNoEntity) GetEntityWorld().DestroyEntity(lit);
    if (scene) scene->End();
    scene.reset();
    lamp.reset();
    session.reset();
    GetEntityWorld().SetCurrentParent(kNoEntity);
    gl.Close();
  }
  // Writes a one-colour picture into the temporary tree and returns a sprite that refers to it by
  // path. Each picture needs its own name, as the name alone tells the files apart.
  TSprite Solid(const std::string& name, TPoint position, int32_t w, int32_t h, uint8_t r, uint8_t g, uint8_t b) {
    TRgbaImage image(w, h);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) image.Set(x, y, r, g, b);
    WritePictureFile(tree.At(name), image, false);
    TSprite sprite;
    sprite.SetPath(TCompactString(tree.Wide(name)));
    sprite.SetPosition(position);
    return sprite;
  }
  // Makes an object row under the scene and a separate sprite row linked to it. sceneObject must
  // exist already, since its id becomes the parent. The depth goes into ObjectCenter, and the
  // polygon is the area's corners clockwise from the top left: (30, 20), (70, 20), (70, 60), (30,
  // 60) for red.
  TKesObjRef Object(const char16_t* name, const TSprite& picture, int32_t depth, const TRect& area) {
    TKesObjRef object = db.Make(schema::table::Objects, name);
    object.SetParentId(sceneObject.GetId());
    TKesObjRef sprite = db.Make(schema::table::Sprites, name);
    sprite.SetSprite(SpriteSprite, picture, kSetSilent);
    object.SetLinkValue(ObjectSprite, sprite.GetId(), false);
    object.SetInt(ObjectCenter, depth, kSetSilent);
    object.SetInt(ObjectScrollFactorX, 100, kSetSilent);
    object.SetInt(ObjectScrollFactorY, 100, kSetSilent);
    object.SetInt(ObjectVisibility, 100, kSetSilent);
    object.SetInt(ObjectDestVisibility, 100, kSetSilent);
    object.SetFloat(ObjectScaleX, 1, kSetSilent);
    object.SetFloat(ObjectScaleY, 1, kSetSilent);
    object.SetFloat(ObjectRotation, 0, kSetSilent);
    object.SetPoints(ObjectPolygon,
                     TPointList{TPoint(area.x, area.y), TPoint(area.x + area.width, area.y),
                                TPoint(area.x + area.width, area.y + area.height), TPoint(area.x, area.y + area.height)},
                     kSetSilent);
    return object;
  }
  // The frame is cleared to transparent black, so a pixel that nothing covers reads 0,0,0,0.
  void Frame() {
    RunEntitySystems(0, TPoint(0, 0));
    gl.manager->GetCurrentFramebuffer()->BindAsTarget();
    GraphicsDevice->SetClearColor(0, 0, 0, 0);
    GraphicsDevice->Clear(false);
    gl.manager->BeginFrame(false, 0);
    RenderEntities(scene->entity);
    pixels = ReadFramebufferTopDown(kWidth, kHeight);
  }
  // Rows run from the top, so (35, 25) is entry 25 * 160 + 35 = 4035. The coordinates are not
  // checked, and pixels is empty until Frame has run.
  std::string At(int x, int y) const {
    const TPixelRgba& p = pixels[static_cast<size_t>(y * kWidth + x)];
    return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]) + "," +
           std::to_string(p[3]);
  }

  TGLManagerSetup gl;
  TempTree tree;
  gametest::TGameDb db;
  std::vector<std::string> log;
  // Takes the address of log, which is therefore declared before it and destroyed after it.
  scenetest::TInstalledFakes fakes{&log};
  std::unique_ptr<luatest::TLuaSession> session;
  TKesObjRef sceneObject, red, blue;
  std::unique_ptr<THScene> scene;
  std::unique_ptr<TPictureIO> lamp;
  TEntity lit = kNoEntity;
  std::vector<TPixelRgba> pixels;
};

TEST_F(GLScriptScene, AShaderCallbackSeesEachObjectBeforeItIsDrawn) {
  TShader* shader = GraphicsDevice->CreateShader();
  // The script below calls this shader 1, as the first entry of scriptShaders. That holds only
  // while the list starts out empty.
  scriptShaders.push_back(shader);
  // The fragment source comes first, then the vertex source. The fragment uses only the picture's
  // alpha, so the white drops out and a tint of {1, 0, 0, 1} reads back as 255,0,0,255.
  ASSERT_TRUE(shader->CompileSource("uniform sampler2D texel;\nuniform vec4 tint;\nvarying vec2 v_uv;\n"
                                    "void main() { gl_FragColor = texture2D(texel, v_uv).a * tint; }\n",
                                    "uniform mat4 mvp_mat;\nattribute vec2 position;\nattribute vec2 uv;\n"
                                    "varying vec2 v_uv;\n"
                                    "void main() { v_uv = uv; gl_Position = mvp_mat * vec4(position, 0.0, 1.0); }\n",
                                    nullptr, nullptr));
  // Both white objects drawn with it: the callback makes one red, the other blue.
  ASSERT_EQ(session->Eval("seen = {} function tintFor(object) seen[#seen + 1] = object.name"
                          " graphics.shaderUniform(1, 'tint', object.name == 'Red' and {1, 0, 0, 1} or {0, 0, 1, 1})"
                          " end graphics.shaderCallback(1, 'tintFor') return 1"),
            "1");
  TEntityWorld& world = GetEntityWorld();
  // The background's entity gets no shader, so it keeps its grey and its name must not turn up in
  // seen.
  for (const TKesObjRef& object : {red, blue}) world.Emplace<TShader*>(scene->FindEntity(object), shader);
  Frame();
  EXPECT_EQ(At(5, 5), "64,64,64,255") << "the background, drawn without it";
  EXPECT_EQ(At(35, 25), "255,0,0,255") << "red alone";
  EXPECT_EQ(At(60, 45), "0,0,255,255") << "the overlap: blue in front";
  EXPECT_EQ(At(85, 65), "0,0,255,255") << "blue alone";
  // In drawing order, back to front.
  EXPECT_EQ(session->Eval("return table.concat(seen, ',')"), "Red,Blue");
}

TEST_F(GLScriptScene, ALightMapCallbacksRedTintsThroughTheLowByte) {
  // A white entity lit by the magenta light map at its walk position.
  TEntityWorld& world = GetEntityWorld();
  lamp = std::make_unique<TPictureIO>(Solid("white.png", TPoint(120, 80), 10, 10, 255, 255, 255), false);
  // The current parent is set just for this creation: the entity must hang under the scene's
  // entity to be drawn with it, and later entities must not.
  world.SetCurrentParent(scene->entity);
  lit = world.CreateEntity();
  world.SetCurrentParent(kNoEntity);
  world.Get<EParent>(lit).Depth = 5;
  world.Emplace<ERenderable>(lit);
  world.Emplace<EActive>(lit);
  world.Emplace<RTransform>(lit);
  world.Emplace<RColor>(lit);
  world.Emplace<RSprite>(lit, RSprite{lamp.get()});
  world.Emplace<RLightmapAffected>(lit);
  world.Emplace<EWalkPosition>(lit, EWalkPosition{120, 80});
  // This is the object the callback receives, which is why its name arrives as Red although the
  // entity shows another picture.
  world.Emplace<TKestraluneObject*>(lit, red.Get());
  Frame();
  EXPECT_EQ(At(125, 85), "255,0,255,255") << "the light map's magenta";
  // The callback gets the light map's colour as fractions, so 255,0,255 arrives as 1.0 0.0 1.0,
  // and what it returns takes that colour's place.
  ASSERT_EQ(session->Eval("function redLight(object, r, g, b) given = object.name .. ' ' .. r .. ' ' .. g .. ' ' .. b"
                          " return 1, 0, 0 end graphics.lightmapCallback('redLight') return 1"),
            "1");
  Frame();
  EXPECT_EQ(At(125, 85), "255,0,0,255") << "red from the callback";
  EXPECT_EQ(session->Eval("return given"), "Red 1.0 0.0 1.0");
  session->Eval("graphics.lightmapCallback('')");
  Frame();
  EXPECT_EQ(At(125, 85), "255,0,255,255") << "the callback removed";
}

TEST_F(GLScriptScene, Matrix1ScalesAndMovesTheSceneAndItsObjects) {
  Frame();
  EXPECT_EQ(At(35, 25), "255,255,255,255");
  // Twice the size, then 10 right and 6 down.
  session->Eval("graphics.matrix1 = {2, 0, 0, 0, 2, 0, 10, 6, 1}");
  Frame();
  // A point (x, y) lands at (2x + 10, 2y + 6), so the background's corner moves to (10, 6). That
  // leaves (5, 5) bare and puts (12, 8) just inside.
  EXPECT_EQ(At(5, 5), "0,0,0,0") << "left of and above the moved background";
  EXPECT_EQ(At(12, 8), "64,64,64,255") << "the background";
  // The red object's corner (30, 20) is now at (70, 46), 80 x 80 in size.
  EXPECT_EQ(At(69, 45), "64,64,64,255");
  EXPECT_EQ(At(71, 47), "255,255,255,255");
  // This pixel now shows scene point (12.5, 9.5), which lies left of and above the red object.
  EXPECT_EQ(At(35, 25), "64,64,64,255") << "where it was";
  // Eight numbers: no transform again.
  session->Eval("graphics.matrix1 = {2, 0, 0, 0, 2, 0, 10, 6}");
  Frame();
  EXPECT_EQ(At(35, 25), "255,255,255,255");
}

}  // namespace gl_script_scene_test
