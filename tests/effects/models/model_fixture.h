#pragma once
// Model tests over a graphics manager on the recording device, with the
// picture layer's hooks, a device that can be told to refuse named shader
// packs, and the game fixture's outfit "Coat" for the view settings.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "pictures/picture_io.h"
#include "render/graphics_manager.h"
#include "render/recording/recording_device.h"
#include "schema/game_database.h"
#include "schema/game_ids.h"
#include "schema/schema_data.h"
#include "support/log_capture.h"
#include "support/temp_tree.h"
#include "support/test_paths.h"

namespace modeltest {

class TFailingShader : public TRecordingShader {
 public:
  TFailingShader(TRecordingDevice* device, const std::set<std::string>* refused)
      : TRecordingShader(device), refused_(refused) {}
  bool Load(const char* name) override {
    if (name && refused_->count(name)) return false;
    return TRecordingShader::Load(name);
  }

 private:
  const std::set<std::string>* refused_;
};

class TModelTestDevice : public TRecordingDevice {
 public:
  TShader* CreateShader() override {
    auto* shader = new TFailingShader(this, &refusedPacks);
    shader->id = nextId++;
    return shader;
  }
  // Shader packs whose programs do not build.
  std::set<std::string> refusedPacks;
};

class ModelTest : public ::testing::Test {
 public:
  void SetUp() override {
    device = new TModelTestDevice();
    GraphicsDevice = device;
    manager = std::make_unique<TGraphicsManager>(false, false, 4096, 1, 1024, false, false, false, 640, 480);
    GraphicsManager = manager.get();
    TPoint render(640, 480);
    TRect viewport;
    ASSERT_TRUE(manager->Init(TPoint(640, 480), render, viewport));
    InstallPictureHooks();
  }
  void TearDown() override {
    if (manager) manager->ClearTextureCache();
    manager.reset();
    GraphicsManager = nullptr;
  }

  // The game fixture's database and its outfit "Coat".
  void LoadCoat() {
    const auto before = std::filesystem::current_path();
    std::filesystem::current_path(KES_TEST_DATA_DIR);
    int32_t version = -1;
    game = std::make_unique<TKestraluneGame>();
    const bool loaded = game->Load(u"game_fixture.xml", TString(), false, 2, &version, nullptr, nullptr);
    std::filesystem::current_path(before);
    ASSERT_TRUE(loaded);
    coat = TKesObjRef(game->FindObject(TObjectId(0, schema::table::Outfits)));
    ASSERT_FALSE(coat.IsEmpty());
    ASSERT_EQ(coat.GetName(), "Coat");
  }

  TModelTestDevice* device = nullptr;
  std::unique_ptr<TGraphicsManager> manager;
  std::unique_ptr<TKestraluneGame> game;
  TKesObjRef coat;
  TempTree tree;
};

}  // namespace modeltest
