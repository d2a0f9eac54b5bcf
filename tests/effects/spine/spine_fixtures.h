/*
 * Builds skeletons for tests from text, through the real JSON reader. A fixture is read whole into
 * a string, parsed over an atlas and handed back with that atlas still alive, together with the
 * reader's error text. The rig loader picks the atlas that goes with the version, while the chain
 * loader passes no atlas text. Both record a failure when nothing was parsed, but callers must
 * still check the data before using it. Separate helpers compare a bone's world transform and set
 * the global y direction.
 */
#pragma once
// Loading the hand-written skeleton and atlas fixtures of tests/data/spine.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "effects/spine/atlas.h"
#include "effects/spine/attachment_loader.h"
#include "effects/spine/skeleton.h"
#include "effects/spine/skeleton_data.h"
#include "effects/spine/skeleton_json.h"
#include "support/test_paths.h"

namespace spine_test {

inline std::string ReadFixture(const std::string& name) {
  std::ifstream file(std::string(KES_TEST_DATA_DIR) + "/spine/" + name, std::ios::binary);
  // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value. An
  // unreadable file therefore records a failure and still returns an empty string.
  EXPECT_TRUE(file.good()) << name;
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Attachments in the data can point to atlas regions, so the atlas is declared first: members are
// destroyed in reverse order, and the data goes before it.
struct Loaded {
  std::unique_ptr<spine::Atlas> atlas;
  std::unique_ptr<spine::SkeletonData> data;
  std::string error;
};

// Reads a skeleton text over an atlas text (none when atlasText is empty).
inline Loaded Read(const std::string& json, const std::string& atlasText = "", float scale = 1) {
  Loaded out;
  out.atlas = std::make_unique<spine::Atlas>(atlasText.data(), atlasText.size(), "folder");
  spine::SkeletonJson reader(out.atlas.get());
  // The scale has to be set before reading, since it is applied while the JSON is parsed.
  reader.setScale(scale);
  out.data.reset(reader.readSkeletonData(json));
  out.error = reader.getError();
  return out;
}

// The rig in one exporter version's form: "3.8" or "4.2".
inline Loaded LoadRig(const std::string& version, float scale = 1) {
  Loaded out = Read(ReadFixture("rig-" + version + ".json"),
                    ReadFixture(version == "3.8" ? "rig-3.atlas" : "rig-4.atlas"), scale);
  EXPECT_TRUE(out.data) << version << ": " << out.error;
  return out;
}

inline Loaded LoadChain(const std::string& version) {
  Loaded out = Read(ReadFixture("chain-" + version + ".json"));
  EXPECT_TRUE(out.data) << version << ": " << out.error;
  return out;
}

struct Affine {
  float a, b, c, d, x, y;
};

// A tolerance of 0 demands equal values, which suits bones that must not have changed at all.
inline void ExpectBone(const spine::Bone& bone, const Affine& want, const std::string& what, float tolerance = 1e-4f) {
  EXPECT_NEAR(bone.a, want.a, tolerance) << what << " a";
  EXPECT_NEAR(bone.b, want.b, tolerance) << what << " b";
  EXPECT_NEAR(bone.c, want.c, tolerance) << what << " c";
  EXPECT_NEAR(bone.d, want.d, tolerance) << what << " d";
  EXPECT_NEAR(bone.worldX, want.x, tolerance) << what << " x";
  EXPECT_NEAR(bone.worldY, want.y, tolerance) << what << " y";
}

// Keeps the runtime's global y direction as each test found it.
struct YDown {
  // The flag is static on Bone and so shared by all skeletons. Give the guard a name: an unnamed
  // temporary would end before any pose is computed.
  explicit YDown(bool down) { spine::Bone::setYDown(down); }
  ~YDown() { spine::Bone::setYDown(false); }
};

}  // namespace spine_test

namespace spine_test {

// Makes plain attachments, as a program without atlases would (its pictures come later).
class PlainLoader : public spine::AttachmentLoader {
 public:
  // The path is ignored, so no atlas lookup can fail. The new attachment passes to the caller as a
  // raw pointer.
  spine::RegionAttachment* newRegionAttachment(spine::Skin&, const std::string& name, const std::string&) override {
    return new spine::RegionAttachment(name);
  }
  spine::MeshAttachment* newMeshAttachment(spine::Skin&, const std::string& name, const std::string&) override {
    return new spine::MeshAttachment(name);
  }
  spine::BoundingBoxAttachment* newBoundingBoxAttachment(spine::Skin&, const std::string& name) override {
    return new spine::BoundingBoxAttachment(name);
  }
  spine::PathAttachment* newPathAttachment(spine::Skin&, const std::string& name) override {
    return new spine::PathAttachment(name);
  }
  spine::PointAttachment* newPointAttachment(spine::Skin&, const std::string& name) override {
    return new spine::PointAttachment(name);
  }
  spine::ClippingAttachment* newClippingAttachment(spine::Skin&, const std::string& name) override {
    return new spine::ClippingAttachment(name);
  }
  void configureAttachment(spine::Attachment*) override { ++configured; }
  int configured = 0;
};

}  // namespace spine_test
