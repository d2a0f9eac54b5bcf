// The model manager and its instances: sharing by name, replacing, loading
// once, instance counts, durations, destruction, and a model removed while an
// animation still holds an instance of it.
#include <gtest/gtest.h>

#include "effects/models/model_manager.h"
#include "model_fixture.h"
#include "model_scenes.h"

namespace model_manager_test {

using namespace modeltest;

const TString kBox = u"/usr/share/assimp/models/OBJ/box.obj";
const TString kSkin = u"/usr/share/assimp/models/glTF2/simple_skin/simple_skin.gltf";

class ModelManagerTest : public ModelTest {
 public:
  void TearDown() override {
    TModelManager::Destroy();
    ModelTest::TearDown();
  }
};

TEST_F(ModelManagerTest, ModelsAreSharedByNameAndReplacedOnRequest) {
  TModelManager* manager = TModelManager::Instance();
  EXPECT_EQ(TModelManager::Instance(), manager);
  TModel* first = manager->AddModel(kBox, TKesObjRef(), false);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(manager->AddModel(kBox, TKesObjRef(), false), first);
  EXPECT_TRUE(manager->HasModel(kBox));
  EXPECT_FALSE(manager->HasModel(u"/usr/share/assimp/models/OBJ/BOX.obj"));  // names compare exactly
  TModel* second = manager->AddModel(kBox, TKesObjRef(), true);
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(second->IsImported());
  EXPECT_EQ(manager->GetRetiredCount(), 0);  // the first had no instances: gone
  // A file that does not import leaves no entry.
  EXPECT_EQ(manager->AddModel(u"/nonexistent/model.obj", TKesObjRef(), false), nullptr);
  EXPECT_FALSE(manager->HasModel(u"/nonexistent/model.obj"));
}

TEST_F(ModelManagerTest, LoadModelIsTrueOnce) {
  TModelManager* manager = TModelManager::Instance();
  ASSERT_NE(manager->AddModel(kBox, TKesObjRef(), false), nullptr);
  EXPECT_TRUE(manager->LoadModel(kBox));
  EXPECT_FALSE(manager->LoadModel(kBox));
  EXPECT_FALSE(manager->LoadModel(u"absent.obj"));
}

TEST_F(ModelManagerTest, InstancesCountTheirHolders) {
  TModelManager* manager = TModelManager::Instance();
  TModel* model = manager->AddModel(kSkin, TKesObjRef(), false);
  ASSERT_NE(model, nullptr);
  ASSERT_TRUE(manager->LoadModel(kSkin));
  TModelInstance* a = manager->CreateInstance(kSkin, 0);
  TModelInstance* b = manager->CreateInstance(kSkin, 0);
  ASSERT_EQ(a, b);
  EXPECT_EQ(a->GetReferenceCount(), 2);
  EXPECT_EQ(model->GetUseCount(), 2);
  EXPECT_EQ(a->GetAnimationIndex(), 0);
  EXPECT_EQ(a->GetRenderTarget(), model->GetMainTarget());
  EXPECT_EQ(a->GetPicture(), model->GetPicture());
  EXPECT_EQ(a->GetModelName(), kSkin);
  EXPECT_GT(a->GetDurationTicks(), 0);
  manager->ReleaseInstance(a);
  ASSERT_EQ(model->Instances().size(), 1u);
  EXPECT_EQ(model->GetUseCount(), 1);
  manager->ReleaseInstance(a);
  EXPECT_TRUE(model->Instances().empty());
  EXPECT_EQ(model->GetUseCount(), 0);
  // Out of range: index -1, no duration, 15 ticks per second, no target.
  for (int32_t index : {1, -1, 7}) {
    TModelInstance* none = manager->CreateInstance(kSkin, index);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->GetAnimationIndex(), -1) << index;
    EXPECT_EQ(none->GetDurationTicks(), 0);
    EXPECT_EQ(none->GetStoredTicksPerSecond(), 15.0);
    EXPECT_EQ(none->GetRenderTarget(), nullptr);
    EXPECT_TRUE(none->GetAnimationName().empty());
  }
  EXPECT_EQ(manager->CreateInstance(u"absent", 0), nullptr);
  manager->ReleaseInstance(nullptr);
}

TEST_F(ModelManagerTest, DurationsAndRates) {
  TModelInstance instance;
  instance.SetDurationTicks(30);
  instance.SetTicksPerSecond(0);
  EXPECT_EQ(instance.GetDurationMs(0), 2000);  // 0 counts as 15
  instance.SetTicksPerSecond(25);
  EXPECT_EQ(instance.GetDurationMs(0), 1200);
  EXPECT_EQ(instance.GetDurationMs(60), 500);  // a speed above 0 wins
  EXPECT_EQ(instance.GetTicksPerSecond(-3), 25);
  instance.SetDurationTicks(1e30);
  EXPECT_EQ(instance.GetDurationMs(0), INT32_MAX);  // saturates
  instance.SetDurationTicks(std::nan(""));
  EXPECT_EQ(instance.GetDurationMs(0), 0);
}

TEST_F(ModelManagerTest, DestroyTwiceAndAfresh) {
  TModelManager::Destroy();  // none yet: nothing
  TModelManager* manager = TModelManager::Instance();
  ASSERT_NE(manager->AddModel(kBox, TKesObjRef(), false), nullptr);
  TModelManager::Destroy();
  TModelManager::Destroy();
  EXPECT_FALSE(TModelManager::Instance()->HasModel(kBox));
}

// A read that fails removes the model, but the animation that asked for an
// instance first still holds it: the model lives on, out of the map, draws
// nothing, and goes with the last release.
TEST_F(ModelManagerTest, AFailedReadWithAnInstanceHeld) {
  TModelManager* manager = TModelManager::Instance();
  ASSERT_NE(manager->AddModel(kSkin, TKesObjRef(), false), nullptr);
  TModelInstance* held = manager->CreateInstance(kSkin, 0);
  ASSERT_NE(held, nullptr);
  device->refusedPacks = {"3d_diffuse.bin"};
  EXPECT_FALSE(manager->LoadModel(kSkin));
  EXPECT_FALSE(manager->HasModel(kSkin));
  EXPECT_EQ(manager->GetRetiredCount(), 1);
  device->calls.clear();
  int32_t frame = 4;
  held->Draw(500, 0, &frame);
  held->DrawAndSync(500, 0);
  held->ApplyViewAngle(10);
  EXPECT_EQ(device->Count("DrawIndexedTriangles"), 0);
  EXPECT_EQ(held->GetCurrentFrame(), 4);
  EXPECT_TRUE(held->IsTransparentAt(TPoint(1, 1), TRect(0, 0, 4, 4)));
  // The name can be added again at once, as a new model.
  device->refusedPacks.clear();
  TModel* fresh = manager->AddModel(kSkin, TKesObjRef(), false);
  ASSERT_NE(fresh, nullptr);
  EXPECT_NE(fresh, held->GetModel());
  manager->ReleaseInstance(held);
  EXPECT_EQ(manager->GetRetiredCount(), 0);
  // Replacing and releasing a model with instances held do the same.
  TModelInstance* again = manager->CreateInstance(kSkin, 0);
  manager->AddModel(kSkin, TKesObjRef(), true);
  EXPECT_EQ(manager->GetRetiredCount(), 1);
  manager->ReleaseInstance(again);
  EXPECT_EQ(manager->GetRetiredCount(), 0);
}

TEST_F(ModelManagerTest, UseCountsAndHits) {
  TModelManager* manager = TModelManager::Instance();
  TModel* model = manager->AddModel(kBox, TKesObjRef(), false);
  ASSERT_NE(model, nullptr);
  manager->AddModelReference(kBox);
  manager->AddModelReference(kBox);
  manager->ReleaseModel(kBox);
  EXPECT_TRUE(manager->HasModel(kBox));
  manager->ReleaseModel(kBox);
  EXPECT_FALSE(manager->HasModel(kBox));
  ASSERT_NE(manager->AddModel(kBox, TKesObjRef(), false), nullptr);
  manager->ReleaseAllModels();  // use count 0 - 1: not 0, kept
  EXPECT_TRUE(manager->HasModel(kBox));
  TModel never;
  EXPECT_TRUE(never.IsTransparentAt(TPoint(1, 1), TRect(0, 0, 4, 4)));
  EXPECT_FALSE(manager->AddModel(kBox, TKesObjRef(), false)->IsTransparentAt(TPoint(-50, 9), TRect(0, 0, 4, 4)));
}

}  // namespace model_manager_test
