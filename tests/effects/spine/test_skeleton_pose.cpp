// Set-up poses, world transforms, world vertices and texture coordinates,
// from the fixtures in both exporter versions' forms.
#include <cmath>

#include "effects/spine/spine_fixtures.h"

using namespace spine;
using namespace spine_test;

namespace {

const char* const kPoseVersions[] = {"3.8", "4.2"};

// root at (10, 20) turned 90°: x axis up, y axis left. upper (x = 5 on the
// root, scale x 2): x axis (0, 2), y axis (-1, 0), at (10, 25). Every lower
// bone sits at upper's (3, 0), so at (10, 31), turned 30°.
struct ChainCase {
  const char* bone;
  Affine want;
};
const ChainCase kChain[] = {
    {"root", {0, -1, 1, 0, 10, 20}},
    {"upper", {0, -1, 2, 0, 10, 25}},
    // upper × rotation 30°: a = -sin30, b = -cos30, c = 2 cos30, d = -2 sin30.
    {"lowerNormal", {-0.5f, -0.866025f, 1.732051f, -1, 10, 31}},
    // x axis at 30 + 15 = 45°, y axis at 30 + 90 + 15 = 135°, through upper.
    {"lowerSheared", {-0.707107f, -0.707107f, 1.414214f, -1.414214f, 10, 31}},
    // Rotation in the skeleton's frame, nothing of the parent's.
    {"lowerOnlyTranslation", {0.866025f, -0.5f, 0.5f, 0.866025f, 10, 31}},
    // upper's rotation (90°) taken out, its scale kept: with s = det / |x axis|² = 0.5,
    // the frame is [0 1; 2 0] at -90°: a = sin60, b = -sin30, c = 2 cos60, d = 2 cos30.
    {"lowerNoRotation", {0.866025f, -0.5f, 1, 1.732051f, 10, 31}},
    // upper's axes turned by 30°: (-0.5, 1.732051) normalised = (-0.277350, 0.960769),
    // its y axis a quarter turn further; no scale.
    {"lowerNoScale", {-0.277350f, -0.960769f, 0.960769f, -0.277350f, 10, 31}},
    {"lowerNoScaleOrReflection", {-0.277350f, -0.960769f, 0.960769f, -0.277350f, 10, 31}},
};

}  // namespace

TEST(SpinePose, ChainSetupPoseInEveryInheritModeAndBothForms) {
  YDown up(false);
  for (const char* version : kPoseVersions) {
    Loaded chain = LoadChain(version);
    ASSERT_TRUE(chain.data);
    Skeleton skeleton(chain.data.get());
    skeleton.updateWorldTransform();
    for (const ChainCase& c : kChain) {
      Bone* bone = skeleton.findBone(c.bone);
      ASSERT_NE(bone, nullptr) << c.bone;
      ExpectBone(*bone, c.want, std::string(version) + " " + c.bone);
    }
  }
}

TEST(SpinePose, YDownMirrorsEveryBone) {
  for (const char* version : kPoseVersions) {
    Loaded chain = LoadChain(version);
    ASSERT_TRUE(chain.data);
    YDown down(true);
    Skeleton skeleton(chain.data.get());
    skeleton.setPosition(0, 7);
    skeleton.updateWorldTransform();
    // World y points down: every y coordinate and y row turns over; the skeleton's own y is added after.
    for (const ChainCase& c : kChain) {
      Affine want = {c.want.a, c.want.b, -c.want.c, -c.want.d, c.want.x, 7 - c.want.y};
      ExpectBone(*skeleton.findBone(c.bone), want, std::string(version) + " y down " + c.bone);
    }
  }
}

TEST(SpinePose, SkeletonPositionAndRootScaleMoveTheChain) {
  YDown up(false);
  Loaded chain = LoadChain("4.2");
  ASSERT_TRUE(chain.data);
  Skeleton skeleton(chain.data.get());
  skeleton.setPosition(100, -50);
  skeleton.getRootBone()->setScaleX(-1);  // a mirrored skeleton
  skeleton.updateWorldTransform();
  // root: x axis (0, -1) after the mirror, y axis (-1, 0); at (110, -30).
  ExpectBone(*skeleton.getRootBone(), {0, -1, -1, 0, 110, -30}, "root");
  // upper at root's (5, 0) = (110, -35), x axis (0, -2).
  ExpectBone(*skeleton.findBone("upper"), {0, -1, -2, 0, 110, -35}, "upper");
}

TEST(SpinePose, RegionVerticesAndUVsFromARotatedTrimmedAtlasRegion) {
  YDown up(false);
  for (const char* version : kPoseVersions) {
    Loaded rig = LoadRig(version);
    ASSERT_TRUE(rig.data);
    Skeleton skeleton(rig.data.get());
    skeleton.updateWorldTransform();
    Slot* body = skeleton.findSlot("body");
    ASSERT_NE(body->getAttachment(), nullptr);
    ASSERT_EQ(body->getAttachment()->getType(), AttachmentType::Region);
    auto* region = static_cast<RegionAttachment*>(body->getAttachment());
    // The kept 8 × 12 part lies 1 right of and 2 above the original 10 × 16
    // picture's bottom left; the attachment is 10 × 16 around (2, -1) on hip (100, 50).
    float world[8];
    region->computeWorldVertices(body->getBone(), world, 0, 2);
    const float want[8] = {98, 43, 98, 55, 106, 55, 106, 43};  // BL, UL, UR, BR
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(world[i], want[i], 1e-4) << version << " vertex float " << i;
    // Packed turned a quarter counter-clockwise: 12 × 8 pixels at (10, 4) of 64 × 32.
    // u 10/64..22/64, v 4/32..12/32; the picture's top left lies at the page's bottom left.
    const float uvs[8] = {0.34375f, 0.375f, 0.15625f, 0.375f, 0.15625f, 0.125f, 0.34375f, 0.125f};
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(region->getUVs()[i], uvs[i], 1e-6) << version << " uv " << i;
    EXPECT_EQ(region->getRendererObject(), rig.atlas->findRegion("arm"));
  }
}

TEST(SpinePose, RegionSetUpByHandFollowsItsTrim) {
  // A picture trimmed to (3, 5)-(53, 45) of 60 × 60: offset (3, 15), 50 × 40 of 60 × 60.
  RegionAttachment region("trimmed");
  region.setWidth(60);
  region.setHeight(60);
  region.setRegionOffsetX(3);
  region.setRegionOffsetY(15);
  region.setRegionWidth(50);
  region.setRegionHeight(40);
  region.setRegionOriginalWidth(60);
  region.setRegionOriginalHeight(60);
  region.setRotation(90);
  region.updateOffset();
  // Unturned corners: left -30 + 3 = -27, bottom -30 + 15 = -15, right 23, top 25;
  // turned 90°: (x, y) becomes (-y, x).
  const float want[8] = {15, -27, -25, -27, -25, 23, 15, 23};
  for (int i = 0; i < 8; ++i) EXPECT_NEAR(region.getOffset()[i], want[i], 1e-4) << i;
  region.setUVs(0.1f, 0.2f, 0.3f, 0.4f, false);
  const float uvs[8] = {0.1f, 0.4f, 0.1f, 0.2f, 0.3f, 0.2f, 0.3f, 0.4f};
  for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(region.getUVs()[i], uvs[i]) << i;
}

TEST(SpinePose, WeightedMeshWorldVertices) {
  YDown up(false);
  for (const char* version : kPoseVersions) {
    Loaded rig = LoadRig(version);
    ASSERT_TRUE(rig.data);
    Skeleton skeleton(rig.data.get());
    skeleton.updateWorldTransform();
    Slot* slot = skeleton.findSlot("skin");
    auto* mesh = static_cast<MeshAttachment*>(slot->getAttachment());
    ASSERT_EQ(mesh->getType(), AttachmentType::Mesh);
    ASSERT_EQ(mesh->getWorldVerticesLength(), 6u);
    // b1 at (10, 0) turned 90° ([0 -1; 1 0]), b2 at (0, 10) unturned.
    // v0: b1 (1, 0) → (10, 1). v1: half b1 (0, 2) → (8, 0), half b2 (2, 0) → (2, 10): (5, 5). v2: b2 (0, 0) → (0, 10).
    float world[6];
    mesh->computeWorldVertices(*slot, world);
    const float want[6] = {10, 1, 5, 5, 0, 10};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(world[i], want[i], 1e-4) << version << " " << i;
    // A part of the vertices, with a stride, lands where asked.
    float part[6] = {-1, -1, -1, -1, -1, -1};
    mesh->computeWorldVertices(*slot, 2, 4, part, 1, 3);
    EXPECT_NEAR(part[1], 5, 1e-4);
    EXPECT_NEAR(part[2], 5, 1e-4);
    EXPECT_NEAR(part[4], 0, 1e-4);
    EXPECT_NEAR(part[5], 10, 1e-4);
    EXPECT_EQ(part[0], -1);
    EXPECT_EQ(part[3], -1);
    // A range beyond the mesh writes nothing.
    float untouched[2] = {-7, -7};
    mesh->computeWorldVertices(*slot, 4, 4, untouched, 0, 2);
    EXPECT_EQ(untouched[0], -7);
  }
}

TEST(SpinePose, MeshUVsSpanTheOriginalPictureOfTrimmedAndTurnedRegions) {
  for (const char* version : kPoseVersions) {
    Loaded rig = LoadRig(version);
    ASSERT_TRUE(rig.data);
    Skin* skin = rig.data->getDefaultSkin();
    ASSERT_NE(skin, nullptr);
    int cloth = rig.data->findSlot("cloth")->index;
    // cloth: 20 × 10 kept at (30, 2) of an original 24 × 12 trimmed 2 left, 1 below
    // (so 2 right, 1 above): the original spans pixels (28, 1)-(52, 13).
    auto* plain = static_cast<MeshAttachment*>(skin->getAttachment(size_t(cloth), "plain"));
    const float plainUVs[8] = {0.4375f, 0.03125f, 0.8125f, 0.03125f, 0.8125f, 0.40625f, 0.4375f, 0.40625f};
    ASSERT_EQ(plain->getUVs().size(), 8u);
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(plain->getUVs()[i], plainUVs[i], 1e-6) << version << " plain " << i;
    // The linked mesh has the parent's shape and the arm's picture: the 10 × 16 original
    // turned counter-clockwise spans 16 × 10 pixels (8, 3)-(24, 13); its top left at the bottom left.
    auto* linked = static_cast<MeshAttachment*>(skin->getAttachment(size_t(cloth), "plainLinked"));
    ASSERT_EQ(linked->getParentMesh(), plain);
    EXPECT_EQ(linked->getDeformAttachment(), plain);
    EXPECT_EQ(linked->getTriangles(), plain->getTriangles());
    const float linkedUVs[8] = {0.125f, 0.40625f, 0.125f, 0.09375f, 0.375f, 0.09375f, 0.375f, 0.40625f};
    ASSERT_EQ(linked->getUVs().size(), 8u);
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(linked->getUVs()[i], linkedUVs[i], 1e-6) << version << " linked " << i;
  }
}

TEST(SpinePose, TwoBoneIkReachesItsTargetAndBendsEitherWay) {
  YDown up(false);
  for (const char* version : kPoseVersions) {
    Loaded rig = LoadRig(version);
    ASSERT_TRUE(rig.data);
    Skeleton skeleton(rig.data.get());
    Bone* upper = skeleton.findBone("upper");
    Bone* lower = skeleton.findBone("lower");
    auto tip = [&](float& x, float& y) {
      x = lower->a * 10 + lower->worldX;
      y = lower->c * 10 + lower->worldY;
    };
    struct Case {
      float targetX, targetY;
      int bend;
      float elbowX, elbowY, tipX, tipY;
    };
    const Case cases[] = {
        // Both 10 long, target (10, 10): positive bend keeps upper level and turns lower up.
        {10, 10, 1, 10, 0, 10, 10},
        // Negative bend: upper up, lower turns right.
        {10, 10, -1, 0, 10, 10, 10},
        // Out of reach: the arm points straight at the target.
        {30, 40, 1, 6, 8, 12, 16},
        // (0, 14.142136) at distance √200: the elbow at 45° off the line.
        {0, 14.142136f, 1, 7.071068f, 7.071068f, 0, 14.142136f},
    };
    for (const Case& c : cases) {
      skeleton.setToSetupPose();
      skeleton.findIkConstraint("armIk")->bendDirection = c.bend;
      skeleton.findBone("target")->setX(c.targetX);
      skeleton.findBone("target")->setY(c.targetY);
      skeleton.updateWorldTransform();
      float x, y;
      tip(x, y);
      std::string what = std::string(version) + " target " + std::to_string(c.targetX) + "," +
                         std::to_string(c.targetY) + " bend " + std::to_string(c.bend);
      EXPECT_NEAR(lower->worldX, c.elbowX, 1e-3) << what;
      EXPECT_NEAR(lower->worldY, c.elbowY, 1e-3) << what;
      EXPECT_NEAR(x, c.tipX, 1e-3) << what;
      EXPECT_NEAR(y, c.tipY, 1e-3) << what;
      // The local pose stays what animations set; only the applied pose follows the IK.
      EXPECT_EQ(upper->getRotation(), 0);
      EXPECT_EQ(lower->getRotation(), 0);
    }
  }
}

TEST(SpinePose, IkUnderYDownAndAMirroredParentStillReaches) {
  Loaded rig = LoadRig("4.2");
  ASSERT_TRUE(rig.data);
  for (bool down : {false, true}) {
    for (float mirror : {1.0f, -1.0f}) {
      YDown yDown(down);
      Skeleton skeleton(rig.data.get());
      skeleton.getRootBone()->setScaleX(mirror);
      skeleton.findBone("target")->setX(5);
      skeleton.findBone("target")->setY(12);
      skeleton.updateWorldTransform();
      Bone* lower = skeleton.findBone("lower");
      Bone* target = skeleton.findBone("target");
      float x = lower->a * 10 + lower->worldX, y = lower->c * 10 + lower->worldY;
      EXPECT_NEAR(x, target->worldX, 1e-3) << down << " " << mirror;
      EXPECT_NEAR(y, target->worldY, 1e-3) << down << " " << mirror;
    }
  }
}

TEST(SpinePose, OneBoneIkAimsAndStretches) {
  YDown up(false);
  const std::string json = R"({"skeleton": {"spine": "4.1.0"},
    "bones": [{"name": "root"}, {"name": "arm", "parent": "root", "length": 10, "x": 2, "rotation": 20, "shearX": 10},
              {"name": "goal", "parent": "root", "x": 2, "y": 20}],
    "ik": [{"name": "aim", "bones": ["arm"], "target": "goal", "stretch": true}]})";
  Loaded loaded = Read(json);
  ASSERT_TRUE(loaded.data) << loaded.error;
  Skeleton skeleton(loaded.data.get());
  skeleton.updateWorldTransform();
  Bone* arm = skeleton.findBone("arm");
  // The x axis points straight up at the goal 20 away: rotation 90 - shear 10, scale 2.
  EXPECT_NEAR(arm->arotation, 80, 1e-3);
  EXPECT_NEAR(arm->ascaleX, 2, 1e-4);
  EXPECT_NEAR(arm->a * 10 + arm->worldX, 2, 1e-3);
  EXPECT_NEAR(arm->c * 10 + arm->worldY, 20, 1e-3);
}

TEST(SpinePose, SkinsAttachmentsAndTheOlderSkinMapForm) {
  // The older form keys skins by name; "default" is the default skin.
  const std::string json = R"({"skeleton": {"spine": "3.8.75"},
    "bones": [{"name": "root"}],
    "slots": [{"name": "s", "bone": "root", "attachment": "box"}],
    "skins": {"default": {"s": {"box": {"type": "boundingbox", "vertexCount": 3, "vertices": [0, 0, 4, 0, 0, 4]},
                                "pt": {"type": "point", "x": 3, "y": 4, "rotation": 45}}},
              "red": {"s": {"box": {"type": "boundingbox", "vertexCount": 2, "vertices": [1, 1, 2, 2]}}}}})";
  Loaded loaded = Read(json);
  ASSERT_TRUE(loaded.data) << loaded.error;
  ASSERT_EQ(loaded.data->getSkins().size(), 2u);
  Skeleton skeleton(loaded.data.get());
  Slot* slot = skeleton.findSlot("s");
  ASSERT_NE(slot->getAttachment(), nullptr);
  EXPECT_EQ(slot->getAttachment()->getType(), AttachmentType::BoundingBox);
  Attachment* defaultBox = slot->getAttachment();
  // Switching skins swaps what the slot shows for the new skin's one of the same name.
  EXPECT_TRUE(skeleton.setSkin("red"));
  ASSERT_NE(slot->getAttachment(), defaultBox);
  EXPECT_EQ(static_cast<VertexAttachment*>(slot->getAttachment())->getWorldVerticesLength(), 4u);
  EXPECT_FALSE(skeleton.setSkin("blue"));
  EXPECT_EQ(skeleton.getSkin()->getName(), "red");
  // The point falls back to the default skin.
  EXPECT_TRUE(skeleton.setAttachment("s", "pt"));
  EXPECT_EQ(slot->getAttachment()->getType(), AttachmentType::Point);
  EXPECT_FALSE(skeleton.setAttachment("s", "none such"));
  EXPECT_FALSE(skeleton.setAttachment("no slot", "pt"));
  EXPECT_EQ(slot->getAttachment()->getType(), AttachmentType::Point);
  EXPECT_TRUE(skeleton.setAttachment("s", ""));
  EXPECT_EQ(slot->getAttachment(), nullptr);
}

TEST(SpinePose, ScaleMultipliesLengthsPositionsAndVertices) {
  YDown up(false);
  Loaded rig = LoadRig("4.2", 2);
  ASSERT_TRUE(rig.data);
  Skeleton skeleton(rig.data.get());
  skeleton.updateWorldTransform();
  EXPECT_NEAR(skeleton.findBone("hip")->worldX, 200, 1e-4);
  Slot* slot = skeleton.findSlot("skin");
  float world[6];
  static_cast<MeshAttachment*>(slot->getAttachment())->computeWorldVertices(*slot, world);
  const float want[6] = {20, 2, 10, 10, 0, 20};
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(world[i], want[i], 1e-4) << i;
}

TEST(SpinePose, RendererObjectsAreDisposedWithTheirOwner) {
  static int disposed = 0;
  disposed = 0;
  auto dispose = [](void* object) {
    ++disposed;
    delete static_cast<int*>(object);
  };
  {
    Loaded rig = LoadRig("3.8");
    ASSERT_TRUE(rig.data);
    rig.atlas->getPages()[0]->setRendererObject(new int(1), dispose);
    RegionAttachment region("r");
    region.setRendererObject(new int(2), dispose);
    region.setRendererObject(new int(3), dispose);  // replacing disposes the first
    EXPECT_EQ(disposed, 1);
  }
  EXPECT_EQ(disposed, 3);
}
