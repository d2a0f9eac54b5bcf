// Mesh conversion of scenes built in memory: the vertex layout and its rules,
// skipped and refused meshes, texture lists and a second read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "effects/models/model.h"
#include "model_fixture.h"
#include "model_scenes.h"
#include "pictures/support/picture_io_fixture.h"

namespace {

using namespace modeltest;

// Builds Assimp scenes in memory, passes them to a model with ImportScene and Read, and examines
// the bytes that reach the recording buffers and textures of the test device. TVertex mirrors one
// vertex in those buffers, and VertexOf copies a single one out for the checks. ReadScene joins
// the two steps in the order they need: a scene has to be imported before it can be read. The
// tests then cover the rules for colours, weights and bone numbers, the meshes that are skipped,
// reads that fail or are repeated, and the handling of texture names.
struct TVertex {
  float position[4];
  float normal[3];
  uint8_t colour[4];
  float uv[2];
  float bones[4];
  float weights[4];
};
// The struct is filled by memcpy, so it must match the buffer's stride exactly: 16 + 12 + 4 + 8 +
// 16 + 16 = 72 bytes with no padding. A change to the model's vertex format stops the build here.
static_assert(sizeof(TVertex) == kModelVertexBytes);

// A buffer too short for the index records a failure and gives a vertex of zeros, so nothing is
// read past the end. It uses EXPECT because gtest's ASSERT macros only work in functions that
// return void.
TVertex VertexOf(const TModelMesh* mesh, uint32_t index) {
  TVertex v{};
  const auto* buffer = static_cast<const TRecordingBuffer*>(mesh->vertexBuffer);
  EXPECT_GE(buffer->bytes.size(), (index + 1) * sizeof(TVertex));
  if (buffer->bytes.size() >= (index + 1) * sizeof(TVertex))
    std::memcpy(&v, buffer->bytes.data() + index * sizeof(TVertex), sizeof v);
  return v;
}

class ModelMeshTest : public ModelTest {
 public:
  // Imports the scene under a name in the tree and reads it.
  bool ReadScene(TModel& model, aiScene* scene) {
    // The import is part of the setup and is expected to succeed; only the result of Read goes
    // back to the caller, since some tests want it to fail. The name puts the model in the tree's
    // models folder, which decides the texture files it may load.
    EXPECT_TRUE(model.ImportScene(tree.Wide("models/m.fbx"), TKesObjRef(), scene));
    return model.Read();
  }
};

TEST_F(ModelMeshTest, TheVertexLayoutAndTheIndexBuffer) {
  // As the checks below show, vertex i of a made mesh sits at (i, 2i, 3i), and the two faces are 0
  // 1 2 and 1 2 3.
  aiMesh* mesh = MakeMesh(4);
  SetColours(mesh, aiColor4D(0.2f, 0.4f, 0.6f, 0.8f));
  SetTexCoords(mesh, 0.5f, -0.25f);
  // Vertex 0 gets weights from both bones, vertex 1 from the first only, and vertices 2 and 3 from
  // none.
  AddBone(mesh, "a", {{0, 0.5f}, {1, 1.0f}});
  AddBone(mesh, "b", {{0, 0.25f}});
  TModel model;
  ASSERT_TRUE(ReadScene(model, MakeScene({mesh})));
  ASSERT_EQ(model.GetMeshCount(), 1);
  const TModelMesh* record = model.GetMeshes()[0];
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->vertexCount, 4);
  EXPECT_EQ(record->faceCount, 2);
  EXPECT_EQ(record->boneCount, 2);
  const TVertex v0 = VertexOf(record, 0), v3 = VertexOf(record, 3);
  EXPECT_EQ(v3.position[0], 3);
  EXPECT_EQ(v3.position[1], 6);
  EXPECT_EQ(v3.position[2], 9);
  EXPECT_EQ(v3.position[3], 1);
  EXPECT_EQ(v3.normal[2], 1);
  // Each component times 255 in float, truncated.
  EXPECT_EQ(v0.colour[0], 51);
  EXPECT_EQ(v0.colour[1], 102);
  EXPECT_EQ(v0.colour[2], 153);
  EXPECT_EQ(v0.colour[3], 204);
  EXPECT_EQ(v0.uv[0], 0.5f);
  EXPECT_EQ(v0.uv[1], 0.75f);  // 1 - |-0.25|
  // Vertex 0: bone 0 then bone 1, in bone order; vertex 3 has no bone.
  EXPECT_EQ(v0.bones[0], 0);
  EXPECT_EQ(v0.weights[0], 0.5f);
  EXPECT_EQ(v0.bones[1], 1);
  // Weights are stored as given: 0.5 and 0.25 are not scaled up to a sum of 1.
  EXPECT_EQ(v0.weights[1], 0.25f);
  EXPECT_EQ(v0.weights[2], 0);
  EXPECT_EQ(VertexOf(record, 1).weights[0], 1.0f);
  EXPECT_EQ(v3.weights[0], 0);
  const auto* indices = static_cast<const TRecordingBuffer*>(record->indexBuffer);
  // Two triangles of three 32-bit indices: 2 * 3 * 4 = 24 bytes.
  ASSERT_EQ(indices->bytes.size(), 24u);
  uint32_t i[6];
  std::memcpy(i, indices->bytes.data(), sizeof i);
  EXPECT_EQ(std::vector<uint32_t>(i, i + 6), (std::vector<uint32_t>{0, 1, 2, 1, 2, 3}));
  // The positions stay for the projections, with w = 1.
  ASSERT_EQ(record->positions.size(), 16u);
  // Four floats per vertex, so element 13 = 3 * 4 + 1 is the y of vertex 3, and element 15 is its
  // w.
  EXPECT_EQ(record->positions[13], 6);
  EXPECT_EQ(record->positions[15], 1);
  // The largest z belongs to vertex 3, 3 * 3 = 9, and the smallest x to vertex 0.
  EXPECT_EQ(model.GetBoundsMax()[2], 9);
  EXPECT_EQ(model.GetBoundsMin()[0], 0);
}

struct TColourCase {
  const char* name;
  // When set, the mesh itself carries the colour below; otherwise the colour goes into the
  // material, if the case has one.
  bool vertexColours;
  aiColor4D colour;
  int material;  // -1: none, 0: with "$clr.diffuse", 1: without it
  // Expected bytes in the order red, green, blue, alpha.
  uint8_t want[4];
};

TEST_F(ModelMeshTest, ColourRules) {
  // NaN fails every comparison, so an ordinary clamp could let it through, and converting it to an
  // integer is undefined. The expected byte for it is 0.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Vertex colours are used with their alpha. A material's colour gives only red, green and blue,
  // so its alpha of 0.1 still ends as 255. With neither, the vertex is mid grey, 127. Fractions
  // are cut off: 0.5 * 255 = 127.5 gives 127 and 0.25 * 255 = 63.75 gives 63.
  const TColourCase cases[] = {
      {"vertex colours", true, {1.0f, 0.5f, 0.0f, 1.0f}, -1, {255, 127, 0, 255}},
      {"material colour", false, {1.0f, 0.5f, 0.25f, 0.1f}, 0, {255, 127, 63, 255}},
      {"material without colour", false, {}, 1, {127, 127, 127, 255}},
      {"no material", false, {}, -1, {127, 127, 127, 255}},
      {"out of range", true, {-0.5f, 2.0f, nan, 1e30f}, -1, {0, 255, 0, 255}},
      {"material out of range", false, {-3.0f, 7.0f, nan, 1.0f}, 0, {0, 255, 0, 255}},
  };
  for (const TColourCase& c : cases) {
    aiMesh* mesh = MakeMesh(3);
    if (c.vertexColours) SetColours(mesh, c.colour);
    std::vector<aiMaterial*> materials;
    if (c.material == 0) materials.push_back(MakeMaterial(&c.colour));
    if (c.material == 1) materials.push_back(MakeMaterial(nullptr));
    // Without a material the index points past the list.
    mesh->mMaterialIndex = c.material < 0 ? 3 : 0;
    TModel model;
    ASSERT_TRUE(ReadScene(model, MakeScene({mesh}, materials))) << c.name;
    // Looks at the last of the three vertices, so a colour written only to the first would be
    // noticed.
    const TVertex v = VertexOf(model.GetMeshes()[0], 2);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(v.colour[k], c.want[k]) << c.name << " component " << k;
  }
}

TEST_F(ModelMeshTest, WithoutTextureCoordinatesUvIsZero) {
  TModel model;
  ASSERT_TRUE(ReadScene(model, MakeScene({MakeMesh(3)})));
  const TVertex v = VertexOf(model.GetMeshes()[0], 1);
  EXPECT_EQ(v.uv[0], 0);
  // The flip 1 - |v| isn't applied to absent coordinates; it would give 1 here.
  EXPECT_EQ(v.uv[1], 0);
}

TEST_F(ModelMeshTest, FourWeightsReadFiveFailTheRead) {
  // A vertex has room for four bones. A fifth weight on one vertex fails the whole read, whereas a
  // mesh with bad faces is only skipped.
  for (int weights : {4, 5}) {
    aiMesh* mesh = MakeMesh(3);
    // Each bone weighs on vertex 1 alone, with 0.1, 0.2, 0.3 and so on, so a slot shows which bone
    // it came from.
    for (int b = 0; b < weights; ++b) AddBone(mesh, ("b" + std::to_string(b)).c_str(), {{1, 0.1f * (b + 1)}});
    TLogCapture log;
    TModel model;
    const bool read = ReadScene(model, MakeScene({mesh}));
    EXPECT_EQ(read, weights == 4);
    EXPECT_EQ(model.IsRead(), weights == 4);
    EXPECT_EQ(log.Has("has invalid bone weights and is not loaded."), weights == 5) << log.Joined();
    if (weights == 4) {
      const TVertex v = VertexOf(model.GetMeshes()[0], 1);
      for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(v.bones[k], float(k));
        EXPECT_FLOAT_EQ(v.weights[k], 0.1f * (k + 1));
      }
    }
  }
}

TEST_F(ModelMeshTest, BoneSixtyIsStoredAsBoneZeroWithItsWeight) {
  aiMesh* mesh = MakeMesh(3);
  // Makes bones 0 to 60. Only the last two have weights: 59, the highest number stored as it is,
  // and 60, the first that isn't.
  for (int b = 0; b < 61; ++b) {
    const std::string name = "bone" + std::to_string(b);
    if (b == 59)
      AddBone(mesh, name.c_str(), {{1, 0.75f}});
    else if (b == 60)
      AddBone(mesh, name.c_str(), {{0, 0.5f}});
    else
      AddBone(mesh, name.c_str(), {});
  }
  TModel model;
  ASSERT_TRUE(ReadScene(model, MakeScene({mesh})));
  const TVertex v0 = VertexOf(model.GetMeshes()[0], 0), v1 = VertexOf(model.GetMeshes()[0], 1);
  // Vertex 0 is weighted by bone 60 alone, so the 0 here is that bone's replaced number, while its
  // weight of 0.5 is kept.
  EXPECT_EQ(v0.bones[0], 0);
  EXPECT_EQ(v0.weights[0], 0.5f);
  EXPECT_EQ(v1.bones[0], 59);
  EXPECT_EQ(v1.weights[0], 0.75f);
  // The vertex is found by its position; the made vertices all have different ones, so the match
  // is unique.
  EXPECT_EQ(model.GetBoneSlot(v1.position, 0), 59);
  EXPECT_EQ(model.GetBoneSlot(v1.position, 7), 59);  // any other slot reads slot 0
}

// Meshes that are skipped: each leaves its entry empty, logs its line (or
// none), and the other meshes still convert.
TEST_F(ModelMeshTest, SkippedMeshesKeepTheirPlace) {
  struct TCase {
    const char* name;
    // A function and not a finished mesh, so that each case builds its own just before the scene
    // receives it.
    aiMesh* (*make)();
    const char* message;
  } cases[] = {
      {"no normals", [] { return MakeMesh(3, false); }, "Mesh 0 of model \"%s\" has no normals and is not loaded."},
      {"no vertices",
       [] {
         aiMesh* m = MakeMesh(3);
         // An aiMesh frees its arrays with delete[] when it is destroyed, so the array is released
         // the same way and the pointer set to null to prevent a second release.
         delete[] m->mVertices;
         m->mVertices = nullptr;
         return m;
       },
       "Mesh 0 of model \"%s\" has no vertices and is not loaded."},
      {"no faces array",
       [] {
         aiMesh* m = MakeMesh(3);
         delete[] m->mFaces;
         m->mFaces = nullptr;
         return m;
       },
       "Mesh 0 of model \"%s\" has no polygon faces and is not loaded."},
      {"index past the vertices",
       [] {
         aiMesh* m = MakeMesh(4);
         // Four vertices allow the indices 0 to 3, so 4 is the first one out of range.
         m->mFaces[1].mIndices[2] = 4;
         return m;
       },
       "Mesh 0 of model \"%s\" has invalid faces and is not loaded."},
      {"face of two indices",
       [] {
         aiMesh* m = MakeMesh(4);
         // Only the count is lowered; the index array keeps its three entries and is freed as
         // usual.
         m->mFaces[0].mNumIndices = 2;
         return m;
       },
       "Mesh 0 of model \"%s\" has invalid faces and is not loaded."},
      {"weight past the vertices",
       [] {
         aiMesh* m = MakeMesh(3);
         // Vertex 3 doesn't exist in a mesh of three. The expected line is the one for invalid
         // faces, although the bad number is in a bone.
         AddBone(m, "a", {{0, 1.0f}, {3, 1.0f}});
         return m;
       },
       "Mesh 0 of model \"%s\" has invalid faces and is not loaded."},
      {"no faces",
       [] {
         aiMesh* m = MakeMesh(3);
         // The face array is still there and only its count is zero. This mesh is skipped without
         // a line in the log, unlike the one with no array.
         m->mNumFaces = 0;
         return m;
       },
       nullptr},
  };
  for (const TCase& c : cases) {
    TLogCapture log;
    TModel model;
    ASSERT_TRUE(ReadScene(model, MakeScene({c.make(), MakeMesh(5)}))) << c.name;
    // The skipped mesh keeps its entry, so the second one stays at index 1 and mesh numbers still
    // agree with the scene.
    ASSERT_EQ(model.GetMeshCount(), 2);
    EXPECT_EQ(model.GetMeshes()[0], nullptr) << c.name;
    ASSERT_NE(model.GetMeshes()[1], nullptr) << c.name;
    EXPECT_EQ(model.GetMeshes()[1]->vertexCount, 5);
    if (c.message) {
      std::string want = c.message;
      // Puts the model's name in place of the placeholder to get the full line expected in the
      // log.
      want.replace(want.find("%s"), 2, U(model.GetName()));
      EXPECT_TRUE(log.Has(want)) << c.name << "\n" << log.Joined();
    } else {
      EXPECT_FALSE(log.Has("Mesh 0")) << c.name << "\n" << log.Joined();
    }
  }
}

TEST_F(ModelMeshTest, ReadingTwiceTouchesNothing) {
  TModel model;
  ASSERT_TRUE(ReadScene(model, MakeScene({MakeMesh(3)})));
  // An unchanged number of device calls shows that the second Read asked nothing of the device.
  const size_t calls = device->calls.size();
  TBuffer* buffer = model.GetMeshes()[0]->vertexBuffer;
  EXPECT_TRUE(model.Read());
  EXPECT_EQ(device->calls.size(), calls);
  EXPECT_EQ(model.GetMeshes()[0]->vertexBuffer, buffer);
}

TEST_F(ModelMeshTest, ReadFailures) {
  {
    TModel model;  // never imported
    EXPECT_FALSE(model.Read());
  }
  {
    TLogCapture log;
    TModel model;
    // Without a scene the import fails, and the later Read must fail as well and log the name
    // given here.
    EXPECT_FALSE(model.ImportScene(u"x.fbx", TKesObjRef(), nullptr));
    EXPECT_FALSE(model.Read());
    EXPECT_TRUE(log.Has("Error reading model \"x.fbx\".")) << log.Joined();
  }
  {
    TLogCapture log;
    // The device now refuses this shader pack, so Read gets as far as creating the shader and
    // fails there.
    device->refusedPacks = {"3d_diffuse.bin"};
    TModel model;
    EXPECT_FALSE(ReadScene(model, MakeScene({MakeMesh(3)})));
    EXPECT_TRUE(log.Has("Error creating shader m_pDiffuseShader for model")) << log.Joined();
    // Cleared before the retry, which uses the same model: the imported scene is still held after
    // a failed Read, so no new import is needed.
    device->refusedPacks.clear();
    // A second try builds everything again, once.
    EXPECT_TRUE(model.Read());
    EXPECT_NE(model.GetShader(TModelShader::Diffuse), nullptr);
  }
}

TEST_F(ModelMeshTest, TextureFilesAgainstMaterials) {
  tree.MakeDir("models");
  tree.MakeDir("other");
  TRgbaImage image(4, 2);
  // Paints only the second row, so an image stored upside down would be noticed.
  for (int x = 0; x < 4; ++x) image.At(x, 1)[0] = 200, image.At(x, 1)[3] = 255;
  for (const char* name : {"models/a.png", "models/b.png", "models/c.png", "other/d.png"})
    WritePictureFile(tree.At(name), image, false);
  const TCompactString a(tree.Wide("models/a.png")), b(tree.Wide("models/b.png")), c(tree.Wide("models/c.png"));
  {
    // Three files for two materials: none is loaded.
    TLogCapture log;
    TModel model;
    // Set before Read, which compares the number of files with the number of materials.
    model.SetTextureFiles({a, b, c});
    ASSERT_TRUE(ReadScene(model, MakeScene({MakeMesh(3)}, {MakeMaterial(nullptr), MakeMaterial(nullptr)})));
    EXPECT_TRUE(model.GetTextures().empty());
    EXPECT_TRUE(log.Has("The number of textures in the XOD file and the model file")) << log.Joined();
  }
  {
    // Two for three: both load, the third material is untextured.
    TModel model;
    model.SetTextureFiles({a, b});
    ASSERT_TRUE(ReadScene(
        model, MakeScene({MakeMesh(3)}, {MakeMaterial(nullptr), MakeMaterial(nullptr), MakeMaterial(nullptr)})));
    // The list has one entry for each file given, not for each material.
    ASSERT_EQ(model.GetTextures().size(), 2u);
    for (const TModelTexture& t : model.GetTextures()) {
      ASSERT_NE(t.texture, nullptr);
      auto* texture = static_cast<TRecordingTexture*>(t.texture);
      EXPECT_EQ(texture->width, 4);
      EXPECT_EQ(texture->height, 2);
      ASSERT_EQ(texture->channels, 4);
      // Rows from the top: the second row is the red one.
      EXPECT_EQ(texture->pixels[4 * 4], 200);
      EXPECT_EQ(texture->pixels[0], 0);
    }
  }
  {
    // Names that leave the folder they belong to, and a missing file: each
    // entry stays empty with the not-found line.
    TLogCapture log;
    TModel model;
    // other/d.png exists, so its empty entry comes from its place outside the model's folder and
    // not from a missing file.
    const std::vector<TCompactString> files = {TCompactString(tree.Wide("other/d.png")), TCompactString("..\\d.png"),
                                               TCompactString("models\\..\\..\\d.png"),
                                               TCompactString(tree.Wide("models/none.png"))};
    model.SetTextureFiles(files);
    std::vector<aiMaterial*> materials;
    // One material per file, because more files than materials would load none and the names would
    // never be tried.
    for (size_t i = 0; i < files.size(); ++i) materials.push_back(MakeMaterial(nullptr));
    ASSERT_TRUE(ReadScene(model, MakeScene({MakeMesh(3)}, materials)));
    ASSERT_EQ(model.GetTextures().size(), files.size());
    for (size_t i = 0; i < files.size(); ++i) {
      EXPECT_EQ(model.GetTextures()[i].texture, nullptr) << i;
      // Named with the system's separators.
      std::string shown = files[i].c_str();
      std::replace(shown.begin(), shown.end(), '\\', '/');
      EXPECT_TRUE(log.Has("The texture file \"" + shown + "\" of model")) << i << "\n" << log.Joined();
    }
  }
}

TEST_F(ModelMeshTest, MaterialTextureListsAndPathText) {
  const aiColor4D grey(0.5f, 0.5f, 0.5f, 1);
  aiScene* scene = MakeScene({MakeMesh(3)}, {MakeMaterial(&grey, "skin.png", "skin_n.png"), MakeMaterial(&grey),
                                             MakeMaterial(nullptr, "sub/hair.png")});
  TModel model;
  ASSERT_TRUE(model.ImportScene(u"models/hero.fbx", TKesObjRef(), scene));
  std::vector<TCompactString> out;
  model.CollectMaterialTextures(out);
  // One entry per material, in order. A material without a texture gives just the folder, which
  // keeps the positions in step.
  ASSERT_EQ(out.size(), 3u);
  EXPECT_STREQ(out[0].c_str(), "models\\skin.png");
  EXPECT_STREQ(out[1].c_str(), "models\\");
  EXPECT_STREQ(out[2].c_str(), "models\\sub\\hair.png");
  // Only materials that name a second texture add to this list, so its positions don't follow the
  // material numbers.
  ASSERT_EQ(model.GetSecondTextureFiles().size(), 1u);
  EXPECT_STREQ(model.GetSecondTextureFiles()[0].c_str(), "models\\skin_n.png");
  // The doubled backslash in the first name comes out single; each name is quoted and commas
  // separate them.
  EXPECT_EQ(FormatPathList({TCompactString("a\\\\b.png"), TCompactString("c.png")}), u"'a\\b.png','c.png'");
  // The model's file name is replaced by the texture's, and slashes become backslashes.
  EXPECT_EQ(MakeMaterialTexturePath(u"x/y/z.obj", "t.png"), u"x\\y\\t.png");
  // Data may not leave the game's folder.
  EXPECT_TRUE(IsModelTexturePathAllowed(u"models\\skin.png"));
  EXPECT_FALSE(IsModelTexturePathAllowed(u"\\etc\\passwd"));
  EXPECT_FALSE(IsModelTexturePathAllowed(u"/etc/passwd"));
  // One folder down and two up ends above the start, so it is refused although it begins inside.
  EXPECT_FALSE(IsModelTexturePathAllowed(u"models\\..\\..\\x.png"));
}

}  // namespace
