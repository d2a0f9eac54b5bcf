// Key evaluation, the node tree and bone matrices on scenes built in memory.
#include <gtest/gtest.h>

#include <cmath>

#include "effects/models/model.h"
#include "effects/models/model_animator.h"
#include "model_scenes.h"

namespace {

using namespace modeltest;

aiMatrix4x4 Ai(const TBoneMatrix& m) {
  aiMatrix4x4 a;
  std::memcpy(&a, m.m, sizeof a);
  return a;
}

void ExpectNear(const aiMatrix4x4& got, const aiMatrix4x4& want, float tolerance, const char* what) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(got[r][c], want[r][c], tolerance) << what << " [" << r << "][" << c << "]";
}

aiMatrix4x4 Translation(float x, float y, float z) {
  aiMatrix4x4 m;
  aiMatrix4x4::Translation(aiVector3D(x, y, z), m);
  return m;
}

// root -> a (mesh 0) -> b; b sits 5 above a. Animation 0 moves a along x
// with keys at 0, 10 and 20 (x 0, 10, 40) and turns b.
struct TRig {
  aiScene* scene = nullptr;
  aiNode* a = nullptr;
  aiNode* b = nullptr;

  TRig(double duration, double ticksPerSecond, bool withB = true) {
    aiMesh* mesh = MakeMesh(3);
    AddBone(mesh, "a", {{0, 1}});
    AddBone(mesh, "b", {{1, 1}}, Translation(0, -5, 0));
    AddBone(mesh, "nowhere", {{2, 1}});
    scene = MakeScene({mesh});
    scene->mRootNode->mNumMeshes = 0;
    a = MakeNode("a", {0});
    b = MakeNode("b");
    b->mTransformation = Translation(0, 5, 0);
    AddChild(scene->mRootNode, a);
    AddChild(a, b);
    TKeys moveA;
    moveA.positions = {{0, {0, 0, 0}}, {10, {10, 0, 0}}, {20, {40, 0, 0}}};
    TKeys turnB;
    turnB.rotations = {{0, aiQuaternion()}, {20, aiQuaternion(aiVector3D(0, 0, 1), 1.0f)}};
    std::vector<std::pair<std::string, TKeys>> channels = {{"a", moveA}};
    if (withB) channels.push_back({"b", turnB});
    AddAnimation(scene, "walk", duration, ticksPerSecond, channels);
  }
  ~TRig() { aiReleaseImport(scene); }
};

float TranslationX(const TBoneMatrix& m) { return m.m[0][3]; }

TEST(ModelAnimator, TimesAndKeys) {
  struct TCase {
    double duration, rate;
    int32_t elapsed;
    double wantTime;
    float wantX;  // NaN: not checked
    int32_t wantFrame;
  };
  const float any = std::nanf("");
  const TCase cases[] = {
      {100, 25, 5000, 25, any, -1},                               // 125 ticks modulo 100
      {100, 25, 4000, 0, 0, 0},     {100, 0, 2000, 30, any, -1},  // a rate of 0 counts as 15
      {30, 1, 15000, 15, 25, -1},                                 // halfway between x 10 and x 40
      {30, 1, 25000, 25, 20, -1},                                 // the wrap key: 40 back to 0 over a span of 10
      {30, 1, 5000, 5, 5, -1},
  };
  for (const TCase& c : cases) {
    TRig rig(c.duration, c.rate, false);
    TModelAnimator animator(rig.scene, 0);
    const int32_t frame = animator.Evaluate(c.elapsed, c.rate);
    const std::string what = std::to_string(c.elapsed) + " ms at " + std::to_string(c.rate);
    EXPECT_DOUBLE_EQ(animator.GetLastTime(), c.wantTime) << what;
    if (!std::isnan(c.wantX)) {
      EXPECT_FLOAT_EQ(TranslationX(animator.FindNode(rig.a)->local), c.wantX) << what;
    }
    if (c.wantFrame >= 0) {
      EXPECT_EQ(frame, c.wantFrame) << what;
    }
  }
}

TEST(ModelAnimator, KeyCacheFollowsTimeBothWays) {
  TRig rig(30, 1, false);
  TModelAnimator animator(rig.scene, 0);
  // Forward from the cached key, then back in time (a loop wrap) from key 0.
  EXPECT_EQ(animator.Evaluate(25000, 1), 2);
  EXPECT_FLOAT_EQ(TranslationX(animator.FindNode(rig.a)->local), 20);
  EXPECT_EQ(animator.Evaluate(5000, 1), 0);
  EXPECT_FLOAT_EQ(TranslationX(animator.FindNode(rig.a)->local), 5);
  EXPECT_EQ(animator.Evaluate(15000, 1), 1);
  EXPECT_FLOAT_EQ(TranslationX(animator.FindNode(rig.a)->local), 25);
}

TEST(ModelAnimator, GlobalsComposeAndUndrivenNodesKeepTheirTransform) {
  TRig rig(30, 1, false);
  TModelAnimator animator(rig.scene, 0);
  animator.Evaluate(15000, 1);
  // b has no channel: its imported transform, under a's pose.
  ExpectNear(Ai(animator.FindNode(rig.b)->local), Translation(0, 5, 0), 0, "b local");
  ExpectNear(Ai(animator.GetGlobalTransform(rig.b)), Translation(25, 5, 0), 1e-6f, "b global");
  EXPECT_TRUE(animator.GetGlobalTransform(nullptr) == TBoneMatrix());
}

TEST(ModelAnimator, ANodeWithoutItsPoseFreezesItsSubtree) {
  TRig rig(30, 1);
  TModelAnimator animator(rig.scene, 0);
  animator.Evaluate(10000, 1);
  const TBoneMatrix before = animator.FindNode(rig.b)->global;
  // One pose for two channels: a (channel 0) takes it, b (channel 1) and
  // everything under it stay as they were.
  TBoneMatrix pose;
  pose.m[1][3] = 100;
  animator.UpdateTransforms(animator.GetRoot(), {pose});
  EXPECT_EQ(animator.FindNode(rig.a)->global.m[1][3], 100);
  EXPECT_TRUE(animator.FindNode(rig.b)->global == before);
}

TEST(ModelAnimator, BoneMatricesOfAMeshWithThreeBones) {
  TRig rig(30, 1);
  TModelAnimator animator(rig.scene, 0);
  animator.Evaluate(20000, 1);  // a at x 40, b turned by 1 radian about z
  const std::vector<TBoneMatrix> bones = animator.GetBoneMatrices(rig.a, 0);
  ASSERT_EQ(bones.size(), 3u);  // two channels, three bones
  // inverse(global a) x global(bone node) x offset.
  ExpectNear(Ai(bones[0]), aiMatrix4x4(), 1e-6f, "bone a");
  // b's channel has rotation keys only, so its pose has no translation.
  const aiMatrix4x4 bLocal(aiQuaternion(aiVector3D(0, 0, 1), 1.0f).GetMatrix());
  ExpectNear(Ai(bones[1]), bLocal * Translation(0, -5, 0), 1e-5f, "bone b");
  // A bone without a node counts as the identity.
  ExpectNear(Ai(bones[2]), Translation(-40, 0, 0), 1e-5f, "bone without node");
  // Slots and meshes that do not exist give the list as it is.
  EXPECT_EQ(animator.GetBoneMatrices(rig.b, 0).size(), 3u);
  EXPECT_EQ(animator.GetBoneMatrices(rig.a, 1).size(), 3u);
  // The next evaluation takes the list back to one pose per channel.
  animator.Evaluate(0, 1);
  EXPECT_FLOAT_EQ(TranslationX(animator.FindNode(rig.a)->local), 0);
}

TEST(ModelAnimator, NothingToEvaluate) {
  TRig zero(0, 1);
  TModelAnimator animator(zero.scene, 0);
  EXPECT_EQ(animator.Evaluate(5000, 1), 0);
  EXPECT_EQ(animator.GetLastTime(), 0);
  ExpectNear(Ai(animator.FindNode(zero.a)->local), aiMatrix4x4(), 0, "unposed");
  TRig rig(30, 1);
  // -1 is the index before any selection: nothing is built or posed.
  TModelAnimator negative(rig.scene, -1);
  EXPECT_EQ(negative.Evaluate(15000, 1), 0);
  EXPECT_EQ(negative.FindNode(rig.a), nullptr);
  EXPECT_TRUE(negative.GetGlobalTransform(rig.a) == TBoneMatrix());
  // -2 selects: the tree is built on animation 0, but nothing is posed.
  TModelAnimator below(rig.scene, -2);
  EXPECT_EQ(below.Evaluate(15000, 1), 0);
  ASSERT_NE(below.FindNode(rig.a), nullptr);
  EXPECT_EQ(below.FindNode(rig.a)->channel, -1);
}

TEST(ModelAnimator, TheModelSelectsAnimations) {
  TRig rig(30, 1);
  AddAnimation(rig.scene, "run", 10, 5, {{"a", TKeys{{{0, {1, 2, 3}}}, {}, {}}}});
  TModel model;
  ASSERT_TRUE(model.ImportScene(u"rig.fbx", TKesObjRef(), rig.scene));
  rig.scene = MakeScene({});  // the model owns the rig now
  EXPECT_EQ(model.GetAnimationNames(), (std::vector<TString>{u"walk", u"run"}));
  EXPECT_TRUE(model.IsAnimationSelected(0));
  model.SetAnimation(5);  // past the list: only the number changes
  EXPECT_TRUE(model.IsAnimationSelected(5));
  EXPECT_FALSE(model.IsAnimationSelected(0));
}

}  // namespace
