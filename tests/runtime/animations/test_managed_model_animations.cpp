// Model animations on real model instances through the managed hooks: the
// outfit's model registered with its textures and read when the animation is
// made, one instance shared per animation index, the draw pass's direction
// turning the model, clicks, releases; and a read that fails, which leaves
// the animation an instance that draws nothing and cannot be clicked.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <string>

#include "effects/models/model_fixture.h"
#include "effects/models/model_manager.h"
#include "pictures/picture_io.h"
#include "render/graphics_manager.h"
#include "render/recording/recording_device.h"
#include "runtime/animations/animation.h"
#include "runtime/animations/animation_models.h"
#include "runtime/animations/animation_test_fixture.h"
#include "runtime/scene_runtime_services.h"
#include "support/log_capture.h"

namespace animtest {
namespace {

const TString kSkin = u"/usr/share/assimp/models/glTF2/simple_skin/simple_skin.gltf";
constexpr double kPi = 3.14159265358979323846;

// Shader packs named in the device's `refusedPacks` do not build, so a
// model's read fails.
using TPackRefusingDevice = modeltest::TModelTestDevice;

class ManagedModelTest : public AnimationTest {
 public:
  void SetUp() override {
    // The graphics manager deletes its device.
    device = new TPackRefusingDevice();
    GraphicsDevice = device;
    graphics = std::make_unique<TGraphicsManager>(false, false, 4096, 1, 1024, false, false, false, 640, 480);
    GraphicsManager = graphics.get();
    TPoint render(640, 480);
    TRect viewport;
    ASSERT_TRUE(graphics->Init(TPoint(640, 480), render, viewport));
    InstallPictureHooks();
    AnimationTest::SetUp();
    TRuntimeEffectsHooks hooks;
    hooks.createModelInstance = CreateManagedModelInstance;
    hooks.releaseModelInstance = ReleaseManagedModelInstance;
    SetRuntimeEffectsHooks(hooks);
    character = db.Make(table::Characters, u"hero");
    outfit = db.Make(table::Outfits, u"coat", character, CharacterOutfits);
    outfit.SetPath(OutfitModel, kSkin, kSetSilent);
  }
  void TearDown() override {
    AnimationTest::TearDown();
    SetRuntimeEffectsHooks(TRuntimeEffectsHooks());
    TModelManager::Destroy();
    graphics->ClearTextureCache();
    graphics.reset();
    GraphicsManager = nullptr;
  }
  TGAnimation* Start(const char16_t* name, int32_t index, int32_t speed) {
    TKesObjRef data = MakeAnimation(name, 0, 100, 0, outfit, OutfitCharacterAnimations);
    data.SetInt(AnimationModelAnimIndex, index, kSetSilent);
    data.SetInt(AnimationModelAnimSpeed, speed, kSetSilent);
    return AddAnimation(data, kNoEntity, false, 100.0f, -1);
  }
  static TModelInstance* Instance(TGAnimation* a) { return ManagedModelInstance(a->GetModel()); }
  void Draw(TGAnimation* a, int32_t direction) {
    TMatrix3 identity;
    SetIdentity(identity);
    a->Draw(identity, 1.0f, -1, direction, nullptr);
  }

  TPackRefusingDevice* device = nullptr;
  std::unique_ptr<TGraphicsManager> graphics;
  TKesObjRef character;
  TKesObjRef outfit;
  TRuntimeSceneServices runtime;
};

TEST_F(ManagedModelTest, AnOutfitsModelIsReadSharedTurnedAndReleased) {
  TStringList textures;
  textures.push_back(TCompactString("skin.png"));
  outfit.SetPaths(OutfitModelTextures, textures, kSetSilent);
  TGAnimation* a = Start(u"wave", 0, 0);
  ASSERT_NE(a, nullptr);
  ASSERT_TRUE(a->IsModelAnimation());
  TModelInstance* instance = Instance(a);
  ASSERT_NE(instance, nullptr);
  TModel* model = instance->GetModel();
  ASSERT_NE(model, nullptr);
  EXPECT_TRUE(TModelManager::Instance()->HasModel(instance->GetModelName()));
  // The animation read the model; the outfit's textures went with it.
  EXPECT_TRUE(model->IsRead());
  EXPECT_EQ(model->GetTextureFiles().size(), 1u);
  EXPECT_EQ(instance->GetAnimationIndex(), 0);
  // Speed 0 is written back as the animation's own rate; frames are its ticks.
  const int32_t rate = a->AnimationData().GetInt(AnimationModelAnimSpeed);
  EXPECT_EQ(rate, std::lround(instance->GetTicksPerSecond(0)));
  EXPECT_GT(rate, 0);
  EXPECT_EQ(a->GetFrameCount(), instance->GetDurationTicks());

  // A second animation of the same index holds the same instance; another
  // index gets one of its own on the same model.
  TGAnimation* b = Start(u"wave again", 0, 7);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(Instance(b), instance);
  EXPECT_EQ(instance->GetReferenceCount(), 2);
  EXPECT_EQ(b->AnimationData().GetInt(AnimationModelAnimSpeed), 7);
  TGAnimation* unanimated = Start(u"stand", -1, 0);
  ASSERT_NE(unanimated, nullptr);
  EXPECT_NE(Instance(unanimated), instance);
  EXPECT_EQ(Instance(unanimated)->GetModel(), model);

  // Each draw turns the model to the direction the draw pass gives.
  device->calls.clear();
  Draw(a, 90);
  EXPECT_GT(device->Count("DrawIndexedTriangles"), 0);
  EXPECT_NEAR(model->GetRotationAngle(), kPi, 1e-5);
  Draw(a, 0);
  EXPECT_NEAR(model->GetRotationAngle(), kPi / 2, 1e-5);
  EXPECT_EQ(a->GetPicture(), instance->GetPicture());
  // Every point of a drawn model counts as hit.
  EXPECT_TRUE(runtime.IsAnimationOpaqueAt(a, TPoint(0, 0)));
  EXPECT_TRUE(runtime.IsAnimationOpaqueAt(a, TPoint(-40, 900)));

  DeleteAllAnimations();
  EXPECT_TRUE(model->Instances().empty());
  EXPECT_EQ(model->GetUseCount(), 0);
  // The model stays registered for the outfit's next animation.
  EXPECT_TRUE(TModelManager::Instance()->HasModel(model->GetName()));
}

TEST_F(ManagedModelTest, AFailedReadLeavesAnInstanceThatDrawsNothing) {
  device->refusedPacks = {"3d_diffuse.bin"};
  TGAnimation* a = Start(u"wave", 0, 0);
  ASSERT_NE(a, nullptr);
  ASSERT_TRUE(a->IsModelAnimation());
  TModelInstance* instance = Instance(a);
  ASSERT_NE(instance, nullptr);
  TModelManager* manager = TModelManager::Instance();
  EXPECT_FALSE(manager->HasModel(instance->GetModelName()));
  EXPECT_EQ(manager->GetRetiredCount(), 1);
  device->calls.clear();
  TLogCapture capture;
  Draw(a, 45);
  UpdateAnimations(100);
  Draw(a, 45);
  // Neither the meshes nor the model's stale picture are drawn, and the
  // turn before each draw says nothing.
  EXPECT_EQ(device->Count("DrawIndexedTriangles"), 0);
  EXPECT_EQ(a->GetPicture(), nullptr);
  EXPECT_EQ(capture.Count("Update error"), 0);
  EXPECT_FALSE(runtime.IsAnimationOpaqueAt(a, TPoint(0, 0)));
  // The last release frees the removed model (ASan sees any later use).
  DeleteAllAnimations();
  EXPECT_EQ(manager->GetRetiredCount(), 0);
}

TEST_F(ManagedModelTest, AModelThatDoesNotImportGivesNoInstance) {
  outfit.SetPath(OutfitModel, TString(u"/nonexistent/hero.glb"), kSetSilent);
  TGAnimation* a = Start(u"wave", 0, 0);
  ASSERT_NE(a, nullptr);
  EXPECT_FALSE(a->IsModelAnimation());
  EXPECT_TRUE(a->IsPictureAnimation());
  EXPECT_EQ(CreateManagedModelInstance(TKesObjRef(), 0), nullptr);
  ReleaseManagedModelInstance(nullptr);
}

}  // namespace
}  // namespace animtest
