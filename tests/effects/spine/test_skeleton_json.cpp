// Reading skeleton files: versions, what is read past, and damaged input
// refused whole with an error text.
#include <string>

#include "effects/spine/spine_fixtures.h"
#include "support/log_capture.h"

using namespace spine;
using namespace spine_test;

namespace {

// A small skeleton that uses every checked index: a parent, a slot's bone,
// a skin's slot, mesh triangles and weights, a deform, an IK constraint, a
// draw-order offset, a linked mesh.
const char* const kBase = R"({
"skeleton": {"spine": "4.2.0"},
"bones": [{"name": "root"}, {"name": "b", "parent": "root", "x": 1}],
"slots": [{"name": "s", "bone": "b", "attachment": "m"}, {"name": "t", "bone": "root"}],
"ik": [{"name": "k", "bones": ["b"], "target": "root"}],
"skins": [{"name": "default", "attachments": {"s": {
  "m": {"type": "mesh", "uvs": [0, 0, 1, 0, 0, 1], "triangles": [0, 1, 2], "vertices": [0, 0, 1, 0, 0, 1], "hull": 3},
  "w": {"type": "mesh", "uvs": [0, 0, 1, 0], "triangles": [], "vertices": [1, 1, 0, 0, 1, 2, 0, 1, 0, 0.5, 1, 0, 0, 0.5]},
  "l": {"type": "linkedmesh", "parent": "m"},
  "box": {"type": "boundingbox", "vertexCount": 3, "vertices": [0, 0, 4, 0, 0, 4]}}}}],
"animations": {"a": {
  "bones": {"b": {"rotate": [{"value": 1}, {"time": 1, "value": 2}]}},
  "attachments": {"default": {"s": {"m": {"deform": [{"time": 0, "offset": 2, "vertices": [1, 1]}]}}}},
  "drawOrder": [{"time": 0.5, "offsets": [{"slot": "s", "offset": 1}]}]
}}
})";

// Returns null on refusal; otherwise the caller owns the data, which outlives the loader and the
// reader that made it. The error is copied out before the reader goes, and each call overwrites
// what the caller's string held.
SkeletonData* ReadWith(const std::string& json, std::string& error) {
  PlainLoader loader;
  SkeletonJson reader(&loader);
  SkeletonData* data = reader.readSkeletonData(json);
  error = reader.getError();
  return data;
}

// Changes the first occurrence only. If the wanted piece is not there the test fails, so a case
// cannot go on unnoticed after an edit to the base text has removed its spot. The check is an
// EXPECT because a fatal assertion cannot be used in a function that returns a value.
std::string Replaced(const std::string& text, const std::string& from, const std::string& to) {
  size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at == std::string::npos) return text;
  return text.substr(0, at) + to + text.substr(at + from.size());
}

}  // namespace

// The damaged cases further down each change one spot of this text, so they prove something only
// while the unchanged text reads.
TEST(SpineJson, TheBaseReadsAndIsChecked) {
  std::string error;
  std::unique_ptr<SkeletonData> data(ReadWith(kBase, error));
  ASSERT_TRUE(data) << error;
  EXPECT_EQ(data->getVersion(), "4.2.0");
  EXPECT_EQ(data->getBones().size(), 2u);
  EXPECT_EQ(data->getAnimations().size(), 1u);
  // Posing the skeleton puts the bones and the IK constraint to use, beyond merely having been
  // read.
  Skeleton skeleton(data.get());
  skeleton.updateWorldTransform();
  auto* weighted = static_cast<MeshAttachment*>(data->getDefaultSkin()->getAttachment(0, "w"));
  // For each vertex the list holds its bone count, then its bone indices; positions and weights
  // are kept out of it. The first vertex of "w" has one bone, 1, and the second has two, 0 and 1,
  // which gives 1, 1, 2, 0, 1.
  EXPECT_EQ(weighted->getBones(), (std::vector<int>{1, 1, 2, 0, 1}));
}

TEST(SpineJson, VersionsAreToldApartAndOthersRefused) {
  struct Case {
    const char* version;
    bool read;
  };
  // The minor number is compared as a whole and not as a prefix: "3.8" reads without a patch
  // number, while "3.81.0" is refused. An empty version gets the same message as one that is not
  // supported.
  const Case cases[] = {{"3.8.99", true},  {"3.8", true},     {"4.0.64", true}, {"4.1.24", true},  {"4.2.22", true},
                        {"3.7.94", false}, {"3.81.0", false}, {"4.3.0", false}, {"2.1.27", false}, {"", false}};
  for (const Case& c : cases) {
    // The rest of the file is as small as it can be and the same for each version, so only the
    // version decides the result.
    std::string json = std::string(R"({"skeleton": {"spine": ")") + c.version + R"("}, "bones": [{"name": "root"}]})";
    std::string error;
    std::unique_ptr<SkeletonData> data(ReadWith(json, error));
    EXPECT_EQ(bool(data), c.read) << c.version << ": " << error;
    if (!c.read) {
      // Makes sure that the version was the reason for the refusal and not some other fault in the
      // text.
      EXPECT_NE(error.find("is not read"), std::string::npos) << error;
    }
  }
  std::string error;
  // A missing "skeleton" object and a missing "spine" entry are told apart: the error names the
  // key that was not found.
  EXPECT_EQ(ReadWith(R"({"bones": []})", error), nullptr);
  EXPECT_NE(error.find("\"skeleton\""), std::string::npos) << error;
  EXPECT_EQ(ReadWith(R"({"skeleton": {"hash": "x"}})", error), nullptr);
  EXPECT_NE(error.find("\"spine\""), std::string::npos) << error;
}

TEST(SpineJson, WhatIsReadPastIsNamedInOneLogLine) {
  // Holds each feature that is read past: a slot's dark colour and an rgba2 timeline, a transform
  // and a physics constraint, and an event with a key. None of them may make the read fail.
  const std::string json = R"({"skeleton": {"spine": "4.2.1", "hash": "h"},
    "bones": [{"name": "root"}],
    "slots": [{"name": "s", "bone": "root", "dark": "102030"}],
    "transform": [{"name": "t", "bones": ["root"], "target": "root"}],
    "physics": [{"name": "p", "bone": "root"}],
    "events": {"step": {}},
    "animations": {"a": {"events": [{"time": 3, "name": "step"}],
                         "slots": {"s": {"rgba2": [{"light": "ffffffff", "dark": "000000"},
                                                   {"time": 1, "light": "00000000", "dark": "ffffff"}]}}}}})";
  // Has to exist before the read, since the line is logged while reading.
  TLogCapture log;
  std::string error;
  std::unique_ptr<SkeletonData> data(ReadWith(json, error));
  ASSERT_TRUE(data) << error;
  std::vector<std::string> lines;
  for (const auto& line : log.lines) {
    if (line.find("read past") != std::string::npos) lines.push_back(line);
  }
  // All the features share one line. Dark tints occur twice in the file, on the slot and in the
  // timeline, and still add no second line.
  ASSERT_EQ(lines.size(), 1u);
  for (const char* feature : {"dark tints", "events", "physics constraints", "transform constraints"})
    EXPECT_NE(lines[0].find(feature), std::string::npos) << feature << " in " << lines[0];
  // The events' keys still count toward the length; the light colour still plays.
  EXPECT_FLOAT_EQ(data->findAnimation("a")->getDuration(), 3);
  Skeleton skeleton(data.get());
  data->findAnimation("a")->apply(skeleton, 0.5f, false);
  // Red runs from ff at time 0 to 00 at time 1, so halfway it is 0.5. The dark colour runs the
  // other way and has no part in this.
  EXPECT_NEAR(skeleton.findSlot("s")->getColor().r, 0.5f, 1e-5);
}

TEST(SpineJson, EveryCutOfAFixtureIsRefusedWithAnError) {
  for (const char* name : {"rig-3.8.json", "rig-4.2.json"}) {
    const std::string text = ReadFixture(name);
    // Steps of 10 keep the number of reads down; the first cut is the empty text. The cut that
    // drops just the last character is left out, because if that is a newline the rest is still a
    // whole JSON text.
    for (size_t n = 0; n + 1 < text.size(); n += 10) {
      std::string error;
      SkeletonData* data = ReadWith(text.substr(0, n), error);
      EXPECT_EQ(data, nullptr) << name << " cut at " << n;
      // Does nothing after a proper refusal; it frees the data when the expectation above has
      // failed.
      delete data;
      EXPECT_FALSE(error.empty()) << name << " cut at " << n;
    }
  }
}

// Each case puts one fault into the base text. The two large numbers for "x" meet different
// limits: 1e400 does not fit a double and fails in the JSON parser, while 1e39 parses but is above
// the largest float, about 3.4e38, and is refused when the value is taken.
TEST(SpineJson, DamagedInputIsRefusedWithItsErrorText) {
  struct Case {
    const char* what;
    // Must occur in the base text, and its first occurrence is the one changed. That is why some
    // pieces carry a neighbouring key, such as "attachment" after "bone": they pick out one spot
    // among similar ones.
    const char* from;
    // Apart from the cases that expect a JSON error, the result must still be well-formed JSON, or
    // the parser would refuse it before the check in question is reached. The skins case therefore
    // moves the old array to a spare key "x".
    const char* to;
    // Names the check that should refuse the input; a refusal by a different check fails the case.
    const char* error;
  };
  // Many cases sit just past a limit. Mesh "m" has 3 vertices, so index 3 and hull 4 are the first
  // refused. Its deform covers 6 numbers: two values from offset 5 would end at 7, and offset 7
  // starts beyond the end. Slot "s" is first of two, so a draw-order offset of 1 moves it last and
  // 2 moves it out. With two bones, bone index 2 is out of range. Six uvs ask for three weighted
  // vertices where "w" has two.
  const Case cases[] = {
      // Wrong types.
      {"bones an object", R"("bones": [{"name": "root"}, {"name": "b", "parent": "root", "x": 1}])",
       R"("bones": {"root": {}})", "bones is not an array"},
      {"bone name a number", R"({"name": "b", )", R"({"name": 5, )", "name is not a text"},
      {"position a text", R"("x": 1})", R"("x": "1"})", "\"x\" is not a number"},
      {"slot colour a number", R"("attachment": "m"})", R"("attachment": "m", "color": 7})", "colour is not a text"},
      {"slot colour not hex", R"("attachment": "m"})", R"("attachment": "m", "color": "ffffffzz"})", "is not a colour"},
      {"skins a number", R"("skins": [)", R"("skins": 3, "x": [)", "neither a list nor an object"},
      {"triangle a text", R"("triangles": [0, 1, 2])", R"("triangles": [0, "1", 2])", "triangle index is not a number"},
      {"curve an object", R"({"value": 1})", R"({"value": 1, "curve": {}})", "curve is not an array"},
      {"bend a number", R"("target": "root")", R"("target": "root", "bendPositive": 1)", "is not true or false"},
      {"unknown attachment type", R"("type": "boundingbox")", R"("type": "sprite")", "unknown attachment type"},
      {"unknown inherit mode", R"("parent": "root")", R"("parent": "root", "inherit": "sideways")", "unknown inherit"},
      {"unknown bone timeline", R"("rotate": [)", R"("spin": [)", "unknown bone timeline"},
      // Indices out of range.
      {"parent later", R"({"name": "root"}, {"name": "b", "parent": "root")",
       R"({"name": "root", "parent": "b"}, {"name": "b", "parent": "root")", "not an earlier bone"},
      {"slot bone missing", R"("bone": "b", "attachment")", R"("bone": "c", "attachment")", "bone c does not exist"},
      {"skin slot missing", R"("attachments": {"s": {)", R"("attachments": {"u": {)", "slot u does not exist"},
      {"triangle index = vertex count", R"("triangles": [0, 1, 2])", R"("triangles": [0, 1, 3])",
       "triangle index is out of range"},
      {"negative triangle index", R"("triangles": [0, 1, 2])", R"("triangles": [0, -1, 2])", "out of range"},
      {"weighted bone index = bone count", R"([1, 1, 0, 0, 1, 2, 0, 1,)", R"([1, 2, 0, 0, 1, 2, 0, 1,)",
       "bone index is out of range"},
      {"weighted vertices short of the uvs", R"("uvs": [0, 0, 1, 0], "triangles": [])",
       R"("uvs": [0, 0, 1, 0, 1, 1], "triangles": [])", "fewer weighted vertices"},
      {"uvs odd", R"("uvs": [0, 0, 1, 0, 0, 1])", R"("uvs": [0, 0, 1, 0, 0])", "bad number of uvs"},
      {"hull beyond the vertices", R"("hull": 3)", R"("hull": 4)", "hull is out of range"},
      {"deform past its mesh", R"("offset": 2, "vertices": [1, 1])", R"("offset": 5, "vertices": [1, 1])",
       "run past the attachment"},
      {"deform offset beyond", R"("offset": 2, "vertices": [1, 1])", R"("offset": 7, "vertices": [])",
       "offset is out of range"},
      {"deform of a missing attachment", R"({"m": {"deform")", R"({"q": {"deform")", "no such vertex attachment"},
      {"deform skin missing", R"("attachments": {"default": {"s")", R"("attachments": {"other": {"s")",
       "skin other does not exist"},
      {"ik bone missing", R"("bones": ["b"])", R"("bones": ["c"])", "bone c does not exist"},
      {"ik target missing", R"("target": "root")", R"("target": "nobody")", "target nobody does not exist"},
      {"ik of three bones", R"("bones": ["b"])", R"("bones": ["root", "b", "b"])", "neither one bone nor two"},
      {"ik pair not parent and child", R"("bones": ["b"])", R"("bones": ["b", "root"])", "is not a child of"},
      {"draw order beyond the slots", R"("offset": 1})", R"("offset": 2})", "out of range or onto another"},
      {"draw order slot missing", R"({"slot": "s",)", R"({"slot": "x",)", "slot x does not exist"},
      {"linked parent missing", R"("parent": "m"})", R"("parent": "zz"})", "parent mesh zz does not exist"},
      {"animated bone missing", R"("bones": {"b": {"rotate")", R"("bones": {"z": {"rotate")", "bone z does not exist"},
      {"keys out of order", R"({"time": 1, "value": 2})", R"({"time": -1, "value": 2})", "keys are out of order"},
      {"attachment twice", R"("l": {"type": "linkedmesh", "parent": "m"},)",
       R"("l": {"type": "linkedmesh", "parent": "m"}, "l": {"type": "linkedmesh", "parent": "m"},)", "there twice"},
      // Numbers that are not numbers, or not floats.
      {"NaN", R"("x": 1})", R"("x": NaN})", "JSON error"},
      {"beyond a double", R"("x": 1})", R"("x": 1e400})", "JSON error"},
      {"beyond a float", R"("x": 1})", R"("x": 1e39})", "out of range"},
      {"fraction as an index", R"("triangles": [0, 1, 2])", R"("triangles": [0, 1.5, 2])", "out of range"},
      // Counts far beyond their arrays.
      {"box vertex count", R"("vertexCount": 3)", R"("vertexCount": 10000000)", "bone count is out of range"},
      {"box vertex count beyond int", R"("vertexCount": 3)", R"("vertexCount": 1e12)", "vertex count is out of range"},
      {"weighted bone count", R"([1, 1, 0, 0, 1, 2,)", R"([100000, 1, 0, 0, 1, 2,)", "bone count"},
      {"draw order offset", R"("offset": 1})", R"("offset": 1000000000})", "offset is out of range"},
  };
  for (const Case& c : cases) {
    std::string json = Replaced(kBase, c.from, c.to);
    std::string error;
    // The huge counts must be refused by comparing them with what the arrays hold, not by first
    // making room for them.
    SkeletonData* data = ReadWith(json, error);
    EXPECT_EQ(data, nullptr) << c.what;
    delete data;
    EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
  }
}

// Nesting needs a limit of its own, because a parser that calls itself for each level would run
// out of stack on input like this.
TEST(SpineJson, DeepNestingAndNonObjectsAreRefused) {
  std::string error;
  std::string deep(100000, '[');
  // The brackets are balanced, so depth is the only thing wrong with this text as JSON.
  EXPECT_EQ(ReadWith(deep + std::string(100000, ']'), error), nullptr);
  EXPECT_NE(error.find("nests deeper"), std::string::npos) << error;
  // Here the brackets are inside "bones" and never closed. The error is still about depth, which
  // shows that the limit is met before the end of the text.
  EXPECT_EQ(ReadWith(R"({"skeleton": {"spine": "4.2.0"}, "bones": )" + deep, error), nullptr);
  EXPECT_NE(error.find("nests deeper"), std::string::npos) << error;
  // An empty text, three JSON values that are not objects, and an object with more text after it.
  for (const char* text : {"", "[]", "42", "null", "{\"skeleton\": {\"spine\": \"4.2.0\"}} x"}) {
    EXPECT_EQ(ReadWith(text, error), nullptr) << text;
    EXPECT_FALSE(error.empty()) << text;
  }
  PlainLoader loader;
  SkeletonJson reader(&loader);
  // ReadWith takes a std::string and cannot pass a null pointer, so the reader is called directly.
  // Null is refused with an error even though the length says 10.
  EXPECT_EQ(reader.readSkeletonData(nullptr, 10), nullptr);
  EXPECT_FALSE(reader.getError().empty());
}

// The atlas has regions only for "arm" and "cloth", so changing one attachment's path to "sleeve"
// leaves it without a picture. The whole file is then refused, and the error names the path that
// was looked for.
TEST(SpineJson, AMissingAtlasRegionRefusesTheFile) {
  const std::string atlas = ReadFixture("rig-4.atlas");
  Loaded loaded =
      Read(Replaced(ReadFixture("rig-4.2.json"), R"("path": "cloth", "width")", R"("path": "sleeve", "width")"), atlas);
  EXPECT_FALSE(loaded.data);
  EXPECT_NE(loaded.error.find("region not found in atlas: sleeve"), std::string::npos) << loaded.error;
}
