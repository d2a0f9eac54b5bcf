// Timelines at and between their keys, the same rig in both exporter
// versions' forms, and the one-track animation state.
#include <algorithm>
#include <cmath>

#include "effects/spine/animation_state.h"
#include "effects/spine/spine_fixtures.h"

using namespace spine;
using namespace spine_test;

namespace {

const char* const kVersions[] = {"3.8", "4.2"};

struct Pose {
  float time;
  float rotation, x, y, scaleX, scaleY, shearX, shearY;  // the spin bone
  float red, alpha;                                      // body's colour (green stays 1, blue follows red)
  const char* attachment;                                // spinSlot's, null for none
  const char* firstDrawn;                                // the first slot of the draw order
  float deformX, deformY;                                // cloth's second vertex
  float upper, lower;                                    // applied rotations of the IK bones
};

// spin's set-up: (50, 0) turned 10°. Rotation keys 0, 90, 45 at 0, 1, 2; the
// first segment eases in and out by the Bézier (0.25, 0)-(0.75, 1), which at
// t = 0.25 gives 16.412052 (bisection on the curve's x, outside this
// program) and at t = 0.5 half way. Translate is stepped from 0 to 1. Scale
// (1, 1) to (2, 0.5), shear (0, 0) to (20, 10), body's colour white to
// (0, 1, 0, 0) over 2 s. spinSlot shows "a", nothing from 1, "b" from 1.5.
// body is drawn third from 1 to 1.5. cloth's second vertex (24, 0) moves by
// (4, 4) at 1. The IK's mix rises from 0 to 1 over the first second with a
// negative bend: upper 90°, lower -90° at full mix.
const Pose kPoses[] = {
    {0, 10, 50, 0, 1, 1, 0, 0, 1, 1, "a", "body", 24, 0, 0, 0},
    {0.25f, 26.412052f, 50, 0, 1.125f, 0.9375f, 2.5f, 1.25f, 0.875f, 0.875f, "a", "body", 25, 1, 22.5f, -22.5f},
    {0.5f, 55, 50, 0, 1.25f, 0.875f, 5, 2.5f, 0.75f, 0.75f, "a", "body", 26, 2, 45, -45},
    {1, 100, 60, 20, 1.5f, 0.75f, 10, 5, 0.5f, 0.5f, nullptr, "skin", 28, 4, 90, -90},
    {1.5f, 77.5f, 65, 10, 1.75f, 0.625f, 15, 7.5f, 0.25f, 0.25f, "b", "body", 28, 4, 90, -90},
    {2, 55, 70, 0, 2, 0.5f, 20, 10, 0, 0, "b", "body", 28, 4, 90, -90},
};

void ExpectPose(Skeleton& skeleton, const Pose& p, const std::string& what) {
  Bone& spin = *skeleton.findBone("spin");
  EXPECT_NEAR(spin.getRotation(), p.rotation, 1e-3) << what;
  EXPECT_NEAR(spin.getX(), p.x, 1e-4) << what;
  EXPECT_NEAR(spin.getY(), p.y, 1e-4) << what;
  EXPECT_NEAR(spin.getScaleX(), p.scaleX, 1e-5) << what;
  EXPECT_NEAR(spin.getScaleY(), p.scaleY, 1e-5) << what;
  EXPECT_NEAR(spin.shearX, p.shearX, 1e-4) << what;
  EXPECT_NEAR(spin.shearY, p.shearY, 1e-4) << what;
  const Color& body = skeleton.findSlot("body")->getColor();
  EXPECT_NEAR(body.r, p.red, 1e-5) << what;
  EXPECT_NEAR(body.g, 1, 1e-5) << what;
  EXPECT_NEAR(body.b, p.red, 1e-5) << what;
  EXPECT_NEAR(body.a, p.alpha, 1e-5) << what;
  Attachment* shown = skeleton.findSlot("spinSlot")->getAttachment();
  if (p.attachment) {
    ASSERT_NE(shown, nullptr) << what;
    EXPECT_EQ(shown->getName(), p.attachment) << what;
  } else {
    EXPECT_EQ(shown, nullptr) << what;
  }
  EXPECT_EQ(skeleton.getDrawOrder()[0]->getData().name, p.firstDrawn) << what;
  const std::vector<float>& deform = skeleton.findSlot("cloth")->getDeform();
  ASSERT_EQ(deform.size(), 8u) << what;
  EXPECT_NEAR(deform[2], p.deformX, 1e-4) << what;
  EXPECT_NEAR(deform[3], p.deformY, 1e-4) << what;
  EXPECT_NEAR(deform[4], 24, 1e-4) << what;  // unkeyed vertices keep their set-up place
  EXPECT_NEAR(skeleton.findBone("upper")->arotation, p.upper, 1e-3) << what;
  EXPECT_NEAR(skeleton.findBone("lower")->arotation, p.lower, 1e-3) << what;
}

void PoseAt(Skeleton& skeleton, const Animation& animation, float time, bool loop = false) {
  skeleton.setToSetupPose();
  animation.apply(skeleton, time, loop);
  skeleton.updateWorldTransform();
}

}  // namespace

TEST(SpineAnimation, EveryTimelineAtItsKeysAndBetween) {
  YDown up(false);
  for (const char* version : kVersions) {
    Loaded rig = LoadRig(version);
    ASSERT_TRUE(rig.data);
    Animation* keys = rig.data->findAnimation("keys");
    ASSERT_NE(keys, nullptr);
    EXPECT_FLOAT_EQ(keys->getDuration(), 2);
    Skeleton skeleton(rig.data.get());
    for (const Pose& p : kPoses) {
      PoseAt(skeleton, *keys, p.time);
      ExpectPose(skeleton, p, std::string(version) + " at " + std::to_string(p.time));
    }
  }
}

TEST(SpineAnimation, DrawOrderMovesTheListedSlotAndKeepsTheOthersInOrder) {
  Loaded rig = LoadRig("4.2");
  ASSERT_TRUE(rig.data);
  Skeleton skeleton(rig.data.get());
  PoseAt(skeleton, *rig.data->findAnimation("keys"), 1.2f);
  std::vector<std::string> names;
  for (Slot* slot : skeleton.getDrawOrder()) names.push_back(slot->getData().name);
  EXPECT_EQ(names, (std::vector<std::string>{"skin", "cloth", "body", "spinSlot"}));
}

TEST(SpineAnimation, DeformMovesMeshWorldVerticesAndFollowsALinkedMesh) {
  YDown up(false);
  for (const char* version : kVersions) {
    Loaded rig = LoadRig(version);
    ASSERT_TRUE(rig.data);
    Skeleton skeleton(rig.data.get());
    Animation& keys = *rig.data->findAnimation("keys");
    PoseAt(skeleton, keys, 0.5f);
    Slot& cloth = *skeleton.findSlot("cloth");
    float world[8];
    static_cast<MeshAttachment*>(cloth.getAttachment())->computeWorldVertices(cloth, world);
    const float want[8] = {0, 0, 26, 2, 24, 12, 0, 12};
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(world[i], want[i], 1e-4) << version << " " << i;
    // The linked mesh follows its parent's deform keys.
    skeleton.setToSetupPose();
    ASSERT_TRUE(skeleton.setAttachment("cloth", "plainLinked"));
    keys.apply(skeleton, 1, false);
    skeleton.updateWorldTransform();
    static_cast<MeshAttachment*>(cloth.getAttachment())->computeWorldVertices(cloth, world);
    EXPECT_NEAR(world[2], 28, 1e-4) << version;
    EXPECT_NEAR(world[3], 4, 1e-4) << version;
    // Before the first key the set-up shape comes back.
    keys.apply(skeleton, -1, false);
    EXPECT_TRUE(cloth.getDeform().empty());
    // A time that is not a number poses nothing.
    keys.apply(skeleton, 1, false);
    keys.apply(skeleton, std::nanf(""), false);
    EXPECT_FALSE(cloth.getDeform().empty());
    EXPECT_FLOAT_EQ(skeleton.findBone("spin")->getRotation(), 100);
  }
}

TEST(SpineAnimation, BothFormsGiveEqualPosesAtTenTimes) {
  YDown up(false);
  Loaded old = LoadRig("3.8"), current = LoadRig("4.2");
  ASSERT_TRUE(old.data && current.data);
  Skeleton a(old.data.get()), b(current.data.get());
  const float times[10] = {0, 0.1f, 0.25f, 0.4f, 0.75f, 1, 1.2f, 1.5f, 1.9f, 2.5f};
  for (const char* name : {"keys", "wave"}) {
    for (float t : times) {
      PoseAt(a, *old.data->findAnimation(name), t, true);
      PoseAt(b, *current.data->findAnimation(name), t, true);
      std::string what = std::string(name) + " at " + std::to_string(t);
      for (size_t i = 0; i < a.getBones().size(); ++i) {
        const Bone& x = *a.getBones()[i];
        ExpectBone(*b.getBones()[i], {x.a, x.b, x.c, x.d, x.worldX, x.worldY}, what + " " + x.getData().name, 1e-4f);
      }
      for (size_t i = 0; i < a.getSlots().size(); ++i) {
        const Slot& x = *a.getSlots()[i];
        const Slot& y = *b.getSlots()[i];
        EXPECT_EQ(x.getColor(), y.getColor()) << what;
        EXPECT_EQ(x.getAttachment() ? x.getAttachment()->getName() : "",
                  y.getAttachment() ? y.getAttachment()->getName() : "")
            << what;
        EXPECT_EQ(x.getDeform(), y.getDeform()) << what;
        EXPECT_EQ(a.getDrawOrder()[i]->getData().index, b.getDrawOrder()[i]->getData().index) << what;
      }
    }
  }
}

TEST(SpineAnimation, ThreeEightTurnsTheShortWayBetweenKeysAndFourXDoesNot) {
  const std::string bones = R"("bones": [{"name": "root"}], "animations": {"turn": {"bones": {"root": {"rotate": [)";
  Loaded old =
      Read(R"({"skeleton": {"spine": "3.8.99"}, )" + bones + R"({"angle": 170}, {"time": 1, "angle": -170}]}}}}})");
  Loaded current =
      Read(R"({"skeleton": {"spine": "4.0.64"}, )" + bones + R"({"value": 170}, {"time": 1, "value": -170}]}}}}})");
  ASSERT_TRUE(old.data) << old.error;
  ASSERT_TRUE(current.data) << current.error;
  Skeleton a(old.data.get()), b(current.data.get());
  old.data->findAnimation("turn")->apply(a, 0.5f, false);
  current.data->findAnimation("turn")->apply(b, 0.5f, false);
  EXPECT_NEAR(std::fmod(a.getRootBone()->getRotation() + 360, 360.0f), 180, 1e-3);
  EXPECT_NEAR(b.getRootBone()->getRotation(), 0, 1e-3);
}

TEST(SpineAnimationState, StepsSeekBackStopAtZeroWrapLoopsAndHoldEnds) {
  YDown up(false);
  Loaded rig = LoadRig("4.2");
  ASSERT_TRUE(rig.data);
  Skeleton skeleton(rig.data.get());
  AnimationStateData stateData(rig.data.get());
  AnimationState state(&stateData);
  EXPECT_FALSE(state.apply(skeleton));  // nothing to play
  EXPECT_TRUE(state.getTracks().empty());
  EXPECT_EQ(state.setAnimation(1, "keys", false), nullptr);  // one track only
  EXPECT_EQ(state.setAnimation(0, "no such", false), nullptr);
  TrackEntry* entry = state.setAnimation(0, "keys", false);
  ASSERT_NE(entry, nullptr);
  ASSERT_EQ(state.getTracks().size(), 1u);
  EXPECT_EQ(state.getTracks()[0]->getAnimation()->getName(), "keys");
  auto poseAt = [&](float step, float trackTime, float rotation) {
    state.update(step);
    EXPECT_NEAR(state.getCurrent(0)->getTrackTime(), trackTime, 1e-5) << "after " << step;
    skeleton.setToSetupPose();
    EXPECT_TRUE(state.apply(skeleton));
    EXPECT_NEAR(skeleton.findBone("spin")->getRotation(), rotation, 1e-3) << "after " << step;
  };
  poseAt(1.5f, 1.5f, 77.5f);
  poseAt(-1, 0.5f, 55);    // a replay seeks back
  poseAt(-5, 0, 10);       // and stops at 0
  poseAt(2.5f, 2.5f, 55);  // a non-looping animation holds its end
  EXPECT_TRUE(entry->isComplete());
  EXPECT_FLOAT_EQ(entry->getAnimationTime(), 2);
  poseAt(-2.5f, 0, 10);  // a replay to 0
  // Setting another animation replaces the first at once, from time 0.
  state.update(0.7f);
  entry = state.setAnimation(0, "wave", true);
  EXPECT_EQ(entry->getTrackTime(), 0);
  EXPECT_EQ(state.getTracks().size(), 1u);
  // wave keys 0, 40, 0 at 0, 0.5, 1 and loops: 1.25 plays as 0.25.
  poseAt(1.25f, 1.25f, 30);
  poseAt(1, 2.25f, 30);
  poseAt(0.25f, 2.5f, 50);
  EXPECT_FALSE(entry->isComplete());
  // A time scale multiplies the steps.
  state.setTimeScale(2);
  poseAt(0.125f, 2.75f, 30);
}

TEST(SpineAnimationState, ASecondAnimationChangesOnlyWhatItKeys) {
  YDown up(false);
  Loaded rig = LoadRig("3.8");
  ASSERT_TRUE(rig.data);
  Skeleton alone(rig.data.get()), laid(rig.data.get());
  AnimationStateData stateData(rig.data.get());
  AnimationState main(&stateData), overlay(&stateData);
  main.setAnimation(0, "keys", false);
  overlay.setAnimation(0, "overlay", false);
  main.update(1.5f);
  overlay.update(0.3f);
  for (Skeleton* s : {&alone, &laid}) {
    s->setToSetupPose();
    main.apply(*s);
  }
  overlay.apply(laid);
  alone.updateWorldTransform();
  laid.updateWorldTransform();
  for (size_t i = 0; i < alone.getBones().size(); ++i) {
    const Bone& x = *alone.getBones()[i];
    const Bone& y = *laid.getBones()[i];
    if (x.getData().name == "spin") {
      EXPECT_FLOAT_EQ(y.getScaleX(), 3);
      EXPECT_FLOAT_EQ(y.getScaleY(), 3);
      EXPECT_FLOAT_EQ(y.getRotation(), x.getRotation());
      EXPECT_FLOAT_EQ(y.getX(), x.getX());
      EXPECT_FLOAT_EQ(y.shearX, x.shearX);
      continue;
    }
    ExpectBone(y, {x.a, x.b, x.c, x.d, x.worldX, x.worldY}, x.getData().name, 0);
  }
  for (size_t i = 0; i < alone.getSlots().size(); ++i) {
    EXPECT_EQ(alone.getSlots()[i]->getColor(), laid.getSlots()[i]->getColor());
    EXPECT_EQ(alone.getSlots()[i]->getAttachment(), laid.getSlots()[i]->getAttachment());
    EXPECT_EQ(alone.getSlots()[i]->getDeform(), laid.getSlots()[i]->getDeform());
    EXPECT_EQ(alone.getDrawOrder()[i]->getData().index, laid.getDrawOrder()[i]->getData().index);
  }
}

TEST(SpineAnimation, BezierCurvesMatchValuesComputedOutsideTheProgram) {
  // Rotations from 0 to 90 over one second; the values come from bisection
  // on the curves' time in high precision, done apart from this program.
  struct Case {
    const char* curve;
    float values[7];
  };
  const float times[7] = {0.01f, 0.02f, 0.1f, 0.3f, 0.6f, 0.97f, 0.995f};
  const Case cases[] = {
      {"[0.25, 0, 0.75, 90]", {0.046361f, 0.179387f, 3.580978f, 21.704358f, 56.914820f, 89.609025f, 89.988209f}},
      // Standing still in time at the start: the value leaps first.
      {"[0, 60, 0.05, 90]", {29.680166f, 37.770179f, 61.541389f, 79.132011f, 87.557952f, 89.989824f, 89.999722f}},
      // Overshooting below 0 and above 90.
      {"[0.9, -20, 1, 110]", {-0.216759f, -0.422507f, -1.655513f, -1.079173f, 13.277988f, 81.441783f, 91.415479f}},
  };
  for (const Case& c : cases) {
    Loaded loaded = Read(std::string(R"({"skeleton": {"spine": "4.1.0"}, "bones": [{"name": "root"}],
      "animations": {"a": {"bones": {"root": {"rotate": [{"curve": )") +
                         c.curve + R"(}, {"time": 1, "value": 90}]}}}}})");
    ASSERT_TRUE(loaded.data) << loaded.error;
    Skeleton skeleton(loaded.data.get());
    for (int i = 0; i < 7; ++i) {
      loaded.data->findAnimation("a")->apply(skeleton, times[i], false);
      EXPECT_NEAR(skeleton.getRootBone()->getRotation(), c.values[i], 1e-3) << c.curve << " at " << times[i];
    }
  }
}

// Keys beyond the fixtures' few: timelines of 1, 5, 9 and 12 keys (a run of
// four, two runs, the search beyond them), mixed curves, one property keyed
// twice (the later timeline wins) and a bone the skeleton does not have.
// The animation applies copies of its bone timelines' keys in one pass; the
// timelines applied one by one must pose the bones exactly alike.
TEST(SpineAnimation, ManyKeysMixedCurvesAndRepeatedPropertiesPoseAsTheTimelinesOneByOne) {
  using P = BoneTimeline::Property;
  SkeletonData data;
  data.bones.push_back(std::make_unique<BoneData>(0, "root", nullptr));
  for (int i = 1; i < 4; ++i) {
    data.bones.push_back(std::make_unique<BoneData>(i, "b" + std::to_string(i), data.bones[size_t(i - 1)].get()));
    BoneData& bone = *data.bones.back();
    bone.x = 5.0f * i;
    bone.rotation = 30;
    bone.scaleX = 2;
    bone.scaleY = 0.5f;
    bone.shearX = 1;
  }
  std::vector<std::unique_ptr<Timeline>> timelines;
  std::vector<const Timeline*> inOrder;
  auto add = [&](std::unique_ptr<BoneTimeline> timeline) {
    inOrder.push_back(timeline.get());
    timelines.push_back(std::move(timeline));
  };
  {  // 12 linear keys, 10 degrees each tenth of a second
    auto t = std::make_unique<BoneTimeline>(12, P::Rotate, 1);
    for (int i = 0; i < 12; ++i) {
      float v = 10.0f * i;
      t->setFrame(size_t(i), 0.1f * i, &v);
    }
    add(std::move(t));
  }
  {  // 5 stepped keys worth 1 to 5, a fifth of a second apart
    auto t = std::make_unique<BoneTimeline>(5, P::TranslateX, 2);
    for (int i = 0; i < 5; ++i) {
      float v = 1.0f + i;
      t->setFrame(size_t(i), 0.2f * i, &v);
      t->setStepped(size_t(i));
    }
    add(std::move(t));
  }
  {  // 9 keys of both channels, Bézier, linear and stepped in turn
    auto t = std::make_unique<BoneTimeline>(9, P::Scale, 2);
    for (int i = 0; i < 9; ++i) {
      const float v[2] = {1 + 0.1f * (i % 4), 1 - 0.05f * (i % 3)};
      t->setFrame(size_t(i), 0.15f * i, v);
    }
    for (int i = 0; i + 1 < 9; ++i) {
      if (i % 3 == 1) continue;  // linear
      if (i % 3 == 2) {
        t->setStepped(size_t(i));
        continue;
      }
      const float x0 = t->getTime(size_t(i)), x1 = t->getTime(size_t(i) + 1);
      for (int c = 0; c < 2; ++c) {
        const float y0 = t->getValue(size_t(i), c), y1 = t->getValue(size_t(i) + 1, c);
        t->setBezier(size_t(i), c, x0 + 0.3f * (x1 - x0), y0 - 0.2f * c, x0 + 0.6f * (x1 - x0), y1 + 0.1f, y0, y1);
      }
    }
    add(std::move(t));
  }
  {  // one key: its value from its time on
    auto t = std::make_unique<BoneTimeline>(1, P::Translate, 1);
    const float v[2] = {3, -4};
    t->setFrame(0, 0.2f, v);
    add(std::move(t));
  }
  {  // shear eased over the first second, then shearX again, linear: the later wins
    auto t = std::make_unique<BoneTimeline>(2, P::Shear, 3);
    const float v0[2] = {0, 0}, v1[2] = {20, 8};
    t->setFrame(0, 0, v0);
    t->setFrame(1, 1, v1);
    t->setBezier(0, 0, 0.25f, 0, 0.75f, 20, 0, 20);
    t->setBezier(0, 1, 0.25f, 0, 0.75f, 8, 0, 8);
    add(std::move(t));
    auto x = std::make_unique<BoneTimeline>(2, P::ShearX, 3);
    const float x0 = 0, x1 = 10;
    x->setFrame(0, 0, &x0);
    x->setFrame(1, 1, &x1);
    add(std::move(x));
  }
  {  // a bone index beyond the skeleton's four changes nothing
    auto t = std::make_unique<BoneTimeline>(2, P::ShearY, 7);
    const float v0 = 0, v1 = 50;
    t->setFrame(0, 0, &v0);
    t->setFrame(1, 1, &v1);
    add(std::move(t));
  }
  Animation animation("mixed", std::move(timelines), 1.65f);
  Skeleton together(&data), oneByOne(&data);
  for (int k = 0; k < 31; ++k) {
    const float time = -0.3f + 0.061f * k;
    const std::string at = "at " + std::to_string(time);
    together.setToSetupPose();
    oneByOne.setToSetupPose();
    animation.apply(together, time, false);
    for (const Timeline* timeline : inOrder) timeline->apply(oneByOne, time);
    for (size_t i = 0; i < together.getBones().size(); ++i) {
      const Bone& p = *together.getBones()[i];
      const Bone& q = *oneByOne.getBones()[i];
      const std::string what = at + " " + p.getData().name;
      EXPECT_EQ(p.x, q.x) << what;
      EXPECT_EQ(p.y, q.y) << what;
      EXPECT_EQ(p.rotation, q.rotation) << what;
      EXPECT_EQ(p.scaleX, q.scaleX) << what;
      EXPECT_EQ(p.scaleY, q.scaleY) << what;
      EXPECT_EQ(p.shearX, q.shearX) << what;
      EXPECT_EQ(p.shearY, q.shearY) << what;
    }
    const Bone& b1 = *together.getBones()[1];
    const Bone& b2 = *together.getBones()[2];
    const Bone& b3 = *together.getBones()[3];
    const float rotation = time < 0 ? 0 : 100 * std::min(time, 1.1f);
    EXPECT_NEAR(b1.rotation, 30 + rotation, 1e-3) << at;
    EXPECT_EQ(b1.x, time < 0.2f ? 5.0f : 8.0f) << at;
    EXPECT_EQ(b1.y, time < 0.2f ? 0.0f : -4.0f) << at;
    const float step = time < 0 ? 0 : 1.0f + std::min(int(time / 0.2f), 4);
    EXPECT_EQ(b2.x, 10 + step) << at;
    EXPECT_NEAR(b3.shearX, 1 + 10 * std::clamp(time, 0.0f, 1.0f), 1e-4) << at;
    if (time <= 0 || time >= 1) {
      EXPECT_EQ(b3.shearY, time <= 0 ? 0.0f : 8.0f) << at;
    } else {
      EXPECT_GT(b3.shearY, 0) << at;
      EXPECT_LT(b3.shearY, 8) << at;
    }
    // Stepped keys of the scale hold their value; linear ones go half way at the middle.
    if (time > 0.3f && time < 0.45f) {
      EXPECT_FLOAT_EQ(b2.scaleX, 2 * 1.2f) << at;
      EXPECT_FLOAT_EQ(b2.scaleY, 0.5f * 0.9f) << at;
    }
  }
  // Between the stepped scale's neighbours: 0.15..0.3 is linear from (1.1, 0.95) to (1.2, 0.9).
  together.setToSetupPose();
  animation.apply(together, 0.225f, false);
  EXPECT_NEAR(together.getBones()[2]->scaleX, 2 * 1.15f, 1e-5);
  EXPECT_NEAR(together.getBones()[2]->scaleY, 0.5f * 0.925f, 1e-5);
  // The eased shear is symmetric about the middle of its second.
  animation.apply(together, 0.5f, false);
  EXPECT_NEAR(together.getBones()[3]->shearY, 4, 1e-4);
}
