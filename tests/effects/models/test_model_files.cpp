// Models from Debian's assimp-testmodels: imported through the model's own
// file system, compared with Assimp's own import of the same file; the
// package's broken files, damaged copies, files that name others outside
// their folder, and files kept from Assimp because it would try every reader
// on them.
#include <assimp/cimport.h>
#include <assimp/config.h>
#include <assimp/importerdesc.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "effects/models/model.h"
#include "effects/models/model_format.h"
#include "foundation/io/paths.h"
#include "model_fixture.h"

namespace {

using namespace modeltest;

// Runs real and hand-made model files through TModel::Import and then Read, and checks the result
// against Assimp's own C interface or against values worked out by hand. A TOpenLog created before
// an import records the file names the import asks for and whether they were served, which is how
// the tests see what stays inside the model's folder. TReferenceScene gives the expected counts
// and positions for packaged files. The later tests hand raw bytes to ModelFileRefusal, then let
// TAssimpTry run Assimp itself on accepted files to confirm it kept to the readers of their
// extension.
const std::string kModels = "/usr/share/assimp/models/";

// Binary mode keeps the bytes as they are on disk. A file that can't be opened gives an empty
// string instead of an error, so a test that depends on the content has to check it, as the
// box.obj test does by its size.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Assimp's own import of the file from the disk, with the model's settings.
class TReferenceScene {
 public:
  explicit TReferenceScene(const std::string& path) {
    aiPropertyStore* props = aiCreatePropertyStore();
    // The flags and properties have to stay in step with the ones the model imports with.
    // Smoothing and the removal of primitives change how many vertices and meshes come out, so a
    // difference here would break the count comparisons.
    aiSetImportPropertyInteger(props, AI_CONFIG_IMPORT_TER_MAKE_UVS, 1);
    aiSetImportPropertyFloat(props, AI_CONFIG_PP_GSN_MAX_SMOOTHING_ANGLE, 80.0f);
    // Point and line primitives are dropped, which leaves only polygon meshes to compare.
    aiSetImportPropertyInteger(props, AI_CONFIG_PP_SBP_REMOVE, aiPrimitiveType_POINT | aiPrimitiveType_LINE);
    scene = aiImportFileExWithProperties(path.c_str(), kModelImportFlags, nullptr, props);
    // The store is needed only while the import runs; the scene doesn't refer to it afterwards.
    aiReleasePropertyStore(props);
  }
  ~TReferenceScene() {
    if (scene) aiReleaseImport(scene);
  }
  // Null when Assimp could not import the file. The destructor releases it, so meshes reached
  // through it must not be used after this object is gone.
  const aiScene* scene = nullptr;
};

// Everything the model's import asked for.
struct TOpenLog {
  // Each requested name with whether it was served, in the order of the requests.
  std::vector<std::pair<std::string, bool>> opens;
  TOpenLog() {
    // The observer is a plain function plus a pointer, so the lambda captures nothing and gets the
    // log back through self. The object must therefore stay at the same address until its
    // destructor unsets the observer.
    SetModelFileObserver([](const char* name, bool served,
                            void* self) { static_cast<TOpenLog*>(self)->opens.emplace_back(name, served); },
                         this);
  }
  // Without this a later import would write into a log that no longer exists.
  ~TOpenLog() { SetModelFileObserver(nullptr, nullptr); }
  // True when at least one request for exactly this name was served; refused requests for the same
  // name don't matter.
  bool Served(const std::string& name) const {
    for (const auto& [n, s] : opens)
      if (n == name && s) return true;
    return false;
  }
};

class ModelFileTest : public ModelTest {};

TEST_F(ModelFileTest, PackagedModelsMatchAssimpsOwnImport) {
  const char* files[] = {"OBJ/box.obj", "glTF2/BoxTextured-glTF/BoxTextured.gltf", "glTF2/simple_skin/simple_skin.gltf",
                         "FBX/spider.fbx"};
  for (const char* file : files) {
    const std::string path = kModels + file;
    TReferenceScene reference(path);
    // A failure here means the packaged file is absent or Assimp can't read it, before the model
    // has been tried at all.
    ASSERT_NE(reference.scene, nullptr) << file;
    // Created before Import, since requests made earlier would not be recorded.
    TOpenLog opens;
    TModel model;
    ASSERT_TRUE(model.Import(W(path), TKesObjRef())) << file;
    ASSERT_TRUE(model.Read()) << file;
    const aiScene* own = model.GetScene();
    // Stops the test on a mismatch, because the loop below uses one index for both mesh lists.
    ASSERT_EQ(own->mNumMeshes, reference.scene->mNumMeshes) << file;
    EXPECT_EQ(own->mNumMaterials, reference.scene->mNumMaterials) << file;
    EXPECT_EQ(own->mNumAnimations, reference.scene->mNumAnimations) << file;
    ASSERT_EQ(model.GetMeshCount(), int32_t(reference.scene->mNumMeshes)) << file;
    // Starting from reversed limits lets the first vertex replace both ends, so no special first
    // step is needed.
    float low[3] = {1e10f, 1e10f, 1e10f}, high[3] = {-1e10f, -1e10f, -1e10f};
    for (uint32_t i = 0; i < reference.scene->mNumMeshes; ++i) {
      const aiMesh* want = reference.scene->mMeshes[i];
      const TModelMesh* got = model.GetMeshes()[i];
      // A null entry marks a mesh the model skipped; none of these files may have one.
      ASSERT_NE(got, nullptr) << file << " mesh " << i;
      EXPECT_EQ(got->vertexCount, int32_t(want->mNumVertices)) << file << " mesh " << i;
      EXPECT_EQ(got->faceCount, int32_t(want->mNumFaces)) << file << " mesh " << i;
      EXPECT_EQ(got->boneCount, int32_t(want->mNumBones)) << file << " mesh " << i;
      for (uint32_t v = 0; v < want->mNumVertices; ++v) {
        // These are the mesh's own coordinates with no node transform applied, so the model's
        // bounds are expected in that same space.
        const float p[3] = {want->mVertices[v].x, want->mVertices[v].y, want->mVertices[v].z};
        for (int k = 0; k < 3; ++k) {
          low[k] = std::min(low[k], p[k]);
          high[k] = std::max(high[k], p[k]);
        }
      }
    }
    for (int k = 0; k < 3; ++k) {
      // Exact equality is right here: the minimum and maximum pick one of the input floats and do
      // no arithmetic that could round.
      EXPECT_EQ(model.GetBoundsMin()[k], low[k]) << file << " axis " << k;
      EXPECT_EQ(model.GetBoundsMax()[k], high[k]) << file << " axis " << k;
    }
    // The animator has to exist exactly when the scene has animations.
    EXPECT_EQ(model.GetAnimator() != nullptr, reference.scene->mNumAnimations > 0) << file;
    // Nothing outside the model's folder was asked for and served.
    for (const auto& [name, served] : opens.opens) {
      // Refused requests may carry a name that leads elsewhere; only served ones must lie inside
      // the folder.
      if (served) {
        EXPECT_TRUE(IsPathInsideFolder(W(name))) << file << ": " << name;
      }
    }
  }
}

TEST_F(ModelFileTest, TheGltfBufferAndTextureComeFromTheModelsFolder) {
  TOpenLog opens;
  TModel model;
  ASSERT_TRUE(model.Import(W(kModels + "glTF2/BoxTextured-glTF/BoxTextured.gltf"), TKesObjRef()));
  // Names reach the observer relative to the model's folder, and the model file itself is among
  // them.
  EXPECT_TRUE(opens.Served("BoxTextured.gltf"));
  EXPECT_TRUE(opens.Served("BoxTextured0.bin"));
  std::vector<TCompactString> files;
  // The texture list is available after Import alone, while the textures themselves are checked
  // only after Read.
  model.CollectMaterialTextures(files);
  ASSERT_FALSE(files.empty());
  // The path is the model's folder joined with the name in the glTF, written with backslashes even
  // on a system that uses slashes.
  EXPECT_STREQ(files[0].c_str(), "\\usr\\share\\assimp\\models\\glTF2\\BoxTextured-glTF\\CesiumLogoFlat.png");
  ASSERT_TRUE(model.Read());
  ASSERT_FALSE(model.GetTextures().empty());
  ASSERT_NE(model.GetTextures()[0].texture, nullptr);
  EXPECT_EQ(model.GetTextures()[0].texture->width, 211);  // the logo's size
  EXPECT_EQ(model.GetTextures()[0].texture->height, 211);
}

// simple_skin: joint 1 sits at (0, 1, 0) and joint 2 under it turns about z
// (keys every 0.5 s: 0, 45, 90, 90, 45, 0 ... degrees); both inverse bind
// matrices move by (-0.5, -1, 0). A bone matrix is the joint's global
// transform times its inverse bind matrix, the mesh's node being the identity.
TEST_F(ModelFileTest, SimpleSkinBoneMatricesAtItsKeyTimes) {
  TModel model;
  ASSERT_TRUE(model.Import(W(kModels + "glTF2/simple_skin/simple_skin.gltf"), TKesObjRef()));
  ASSERT_TRUE(model.Read());
  const aiScene* scene = model.GetScene();
  ASSERT_EQ(scene->mNumAnimations, 1u);
  TModelAnimator* animator = model.GetAnimator();
  ASSERT_NE(animator, nullptr);
  // A std::function, because a lambda held by auto could not call itself by name. It walks depth
  // first and returns the first node that carries a mesh, or null when there is none.
  std::function<const aiNode*(const aiNode*)> meshNode = [&](const aiNode* n) -> const aiNode* {
    if (n->mNumMeshes) return n;
    for (uint32_t i = 0; i < n->mNumChildren; ++i)
      if (const aiNode* f = meshNode(n->mChildren[i])) return f;
    return nullptr;
  };
  const aiNode* node = meshNode(scene->mRootNode);
  ASSERT_NE(node, nullptr);
  // The node's first mesh is the one whose matrices are asked for below with index 0, so its bone
  // order is the order of the returned matrices.
  const aiMesh* mesh = scene->mMeshes[node->mMeshes[0]];
  ASSERT_EQ(mesh->mNumBones, 2u);
  // Which bone is the turning joint: the one whose node lies deeper.
  auto depth = [&](const aiBone* bone) {
    // Counts the nodes from the bone's node up to the root, both included. A bone without a node
    // would give 0.
    int d = 0;
    for (const aiNode* n = scene->mRootNode->FindNode(bone->mName); n; n = n->mParent) ++d;
    return d;
  };
  // The order of the two bones in the mesh isn't assumed. The index of the other bone is then 1 -
  // turning.
  const int turning = depth(mesh->mBones[1]) > depth(mesh->mBones[0]) ? 1 : 0;
  const double rate = scene->mAnimations[0]->mTicksPerSecond;
  // Cosine and sine of 22.5 degrees.
  const float c225 = 0.9238795f, s225 = 0.3826834f;
  struct TCase {
    int32_t ms;
    // The upper three rows of the expected matrix, with the translation in the last column. At 250
    // ms it is x = -0.5 * 0.924 + 0.383 = -0.079 and y = -0.5 * 0.383 - 0.924 + 1 = -0.115. At
    // 4000 ms, turned by -90 degrees, (-0.5, -1) becomes (-1, 0.5), and the joint's height of 1
    // makes that (-1, 1.5).
    float turn[3][4];
  } cases[] = {
      {0, {{1, 0, 0, -0.5f}, {0, 1, 0, 0}, {0, 0, 1, 0}}},
      // 90 degrees: R (-0.5, -1, 0) = (1, -0.5, 0), then up by 1.
      {1000, {{0, -1, 0, 1}, {1, 0, 0, 0.5f}, {0, 0, 1, 0}}},
      // Halfway between 0 and 45 degrees: 22.5.
      {250, {{c225, -s225, 0, -0.5f * c225 + s225}, {s225, c225, 0, -0.5f * s225 - c225 + 1}, {0, 0, 1, 0}}},
      {4000, {{0, 1, 0, -1}, {-1, 0, 0, 1.5f}, {0, 0, 1, 0}}},  // -90 degrees
  };
  for (const TCase& c : cases) {
    model.SetAnimation(0);
    animator->Evaluate(c.ms, rate);
    const std::vector<TBoneMatrix> bones = animator->GetBoneMatrices(node, 0);
    ASSERT_EQ(bones.size(), 2u);
    const TBoneMatrix& fixed = bones[size_t(1 - turning)];
    const TBoneMatrix& turn = bones[size_t(turning)];
    // The joint's height of +1 and the inverse bind's -1 cancel in y, which leaves only -0.5 in x.
    // It is the same for each time because this joint doesn't turn.
    const float fixedWant[3][4] = {{1, 0, 0, -0.5f}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    for (int r = 0; r < 3; ++r)
      for (int k = 0; k < 4; ++k) {
        // The file's quaternions are rounded to three places.
        EXPECT_NEAR(fixed.m[r][k], fixedWant[r][k], 2e-3) << c.ms << " ms, fixed [" << r << "][" << k << "]";
        EXPECT_NEAR(turn.m[r][k], c.turn[r][k], 2e-3) << c.ms << " ms, turning [" << r << "][" << k << "]";
      }
    // The loop covers three rows only; this checks the last element of the fourth.
    EXPECT_EQ(turn.m[3][3], 1);
  }
}

// The package's broken files either fail to import or read values that are
// all finite.
TEST_F(ModelFileTest, BrokenPackagedFilesFailCleanly) {
  const char* files[] = {"glTF2/IndexOutOfRange/IndexOutOfRange.gltf",
                         "glTF2/IndexOutOfRange/AllIndicesOutOfRange.gltf",
                         "glTF2/BoxWithInfinites-glTF-Binary/BoxWithInfinites.glb",
                         "glTF2/MissingBin/BoxTextured.gltf",
                         "glTF2/RecursiveNodes/RecursiveNodes.gltf",
                         "glTF2/wrongTypes/badArray.gltf",
                         "glTF2/wrongTypes/badExtension.gltf",
                         "glTF2/wrongTypes/badNumber.gltf",
                         "glTF2/wrongTypes/badObject.gltf",
                         "glTF2/wrongTypes/badString.gltf",
                         "glTF2/wrongTypes/badUint.gltf"};
  for (const char* file : files) {
    // A fresh capture for each file, so that an error line from an earlier one can't satisfy the
    // check.
    TLogCapture log;
    TModel model;
    // A failed import is a good outcome here, but it has to leave an error line in the log.
    if (!model.Import(W(kModels + file), TKesObjRef())) {
      EXPECT_TRUE(log.Has("Error loading model")) << file;
      continue;
    }
    // A failed read is accepted too; only a model that was read has values worth checking.
    if (!model.Read()) continue;
    for (const TModelMesh* mesh : model.GetMeshes()) {
      if (!mesh) continue;
      for (float v : mesh->positions) ASSERT_TRUE(std::isfinite(v)) << file;
    }
    // Projects whatever was read onto a 400 by 300 area. The width must not come out negative,
    // even if no mesh was converted.
    TRect rect = model.GetScreenRect(TRect(0, 0, 400, 300));
    EXPECT_GE(rect.width, 0) << file;
  }
}

TEST_F(ModelFileTest, CutAndFlippedCopiesOfBoxObj) {
  const std::string box = ReadAll(kModels + "OBJ/box.obj");
  // Keeps box.size() - 40 from wrapping round below zero. A cut longer than the file is harmless,
  // since substr stops at the end.
  ASSERT_GT(box.size(), 300u);
  std::vector<std::string> copies;
  // The cuts run from an empty file to one that lacks just its last byte. The ul suffixes give the
  // constants the same type as box.size(), which a braced list in a range loop needs.
  for (size_t cut : {0ul, 1ul, 40ul, 200ul, 250ul, 330ul, box.size() / 2, box.size() - 40, box.size() - 1})
    copies.push_back(box.substr(0, cut));
  // Damages one byte per copy, at offsets 0, 37, 74 and so on, which samples the file without
  // making a copy for every byte.
  for (size_t at = 0; at < box.size(); at += 37) {
    std::string flipped = box;
    // The mask is not zero, so the byte always changes, and its top bit turns an ASCII character
    // into a non-ASCII one: 'v', 0x76, becomes 0xD3.
    flipped[at] = static_cast<char>(flipped[at] ^ 0xA5);
    copies.push_back(flipped);
  }
  std::string huge = box;
  // Replaces the nine characters of one face with a face whose last index lies far beyond a box's
  // corners. If the face text were not in the file, find would return npos and replace would
  // throw, so the case can't drop out unnoticed.
  huge.replace(huge.find("f 4 3 2 1"), 9, "f 4 3 2 99999999");
  copies.push_back(huge);
  for (size_t i = 0; i < copies.size(); ++i) {
    tree.WriteFile("copy.obj", copies[i]);
    TModel model;
    // Either step may refuse a damaged copy. A copy that gets through must still give finite
    // positions.
    if (!model.Import(tree.Wide("copy.obj"), TKesObjRef()) || !model.Read()) continue;
    for (const TModelMesh* mesh : model.GetMeshes()) {
      if (!mesh) continue;
      for (float v : mesh->positions) EXPECT_TRUE(std::isfinite(v)) << "copy " << i;
    }
  }
}

// A model that names files outside its folder, by an absolute path or by
// climbing out: those are never opened, even though they exist. A file beside
// the model is.
TEST_F(ModelFileTest, NamedFilesOutsideTheFolderAreNotOpened) {
  tree.MakeDir("game/models");
  // Written at the root of the tree, two levels above game/models, so "../../outside.mtl" really
  // leads to it.
  tree.WriteFile("outside.mtl", "newmtl red\nKd 1 0 0\n");
  // Both libraries call their material "red", so the colour and not the name tells which of them
  // was used.
  tree.WriteFile("game/models/inside.mtl", "newmtl red\nKd 0 1 0\n");
  const std::string faces = "v 0 0 0\nv 1 0 0\nv 0 1 0\nvn 0 0 1\nusemtl red\nf 1//1 2//1 3//1\n";
  struct TCase {
    std::string mtllib;
    bool served;
    // Expected green byte of the vertex colour: 255 only when the library beside the model was
    // applied.
    uint8_t green;
  } cases[] = {
      {tree.At("outside.mtl"), false, 0},
      {"../../outside.mtl", false, 0},
      {"..\\..\\outside.mtl", false, 0},
      {"inside.mtl", true, 255},
  };
  for (const TCase& c : cases) {
    tree.WriteFile("game/models/m.obj", "mtllib " + c.mtllib + "\n" + faces);
    TOpenLog opens;
    TModel model;
    ASSERT_TRUE(model.Import(tree.Wide("game/models/m.obj"), TKesObjRef())) << c.mtllib;
    ASSERT_TRUE(model.Read()) << c.mtllib;
    // Guards against an empty pass: if the import never asked for a library, the checks on served
    // would have nothing to look at.
    bool askedForLibrary = false;
    for (const auto& [name, served] : opens.opens) {
      // The model file itself is served in each case, so it is left out of the comparison with
      // c.served.
      if (name == "m.obj") continue;
      if (name.find("outside") != std::string::npos) {
        EXPECT_FALSE(served) << name;
      }
      if (name.find(".mtl") != std::string::npos) askedForLibrary = true;
      EXPECT_EQ(served, c.served) << c.mtllib << ": " << name;
    }
    EXPECT_TRUE(askedForLibrary) << c.mtllib;
    ASSERT_NE(model.GetMeshes()[0], nullptr);
    // The fixture's device creates buffers that keep the bytes written to them, which is what
    // makes this cast possible.
    const auto* buffer = static_cast<const TRecordingBuffer*>(model.GetMeshes()[0]->vertexBuffer);
    // Red from outside never shows; green from beside the model does.
    EXPECT_NE(buffer->bytes[28], 255) << c.mtllib;
    EXPECT_EQ(buffer->bytes[29] == 255, c.green == 255) << c.mtllib;
  }
  // A glTF whose buffer lies outside imports nothing.
  std::string gltf = ReadAll(kModels + "glTF2/BoxTextured-glTF/BoxTextured.gltf");
  // A full copy of the real buffer, so only its place can be the reason for the failed import.
  tree.WriteFile("outside.bin", ReadAll(kModels + "glTF2/BoxTextured-glTF/BoxTextured0.bin"));
  for (const std::string& uri : {tree.At("outside.bin"), std::string("../../outside.bin")}) {
    std::string text = gltf;
    // 16 is the length of "BoxTextured0.bin"; the rest of the glTF stays as packaged.
    text.replace(text.find("BoxTextured0.bin"), 16, uri);
    tree.WriteFile("game/models/box.gltf", text);
    TOpenLog opens;
    TModel model;
    // Unlike a material library, which the model can do without, a refused buffer makes the whole
    // import fail.
    EXPECT_FALSE(model.Import(tree.Wide("game/models/box.gltf"), TKesObjRef())) << uri;
    for (const auto& [name, served] : opens.opens) {
      if (name != "box.gltf") {
        EXPECT_FALSE(served) << uri << ": " << name;
      }
    }
  }
}

// One entry per registered reader, each holding all the extensions of that reader in one string
// separated by spaces. ModelFileRefusal takes the list to find out which extensions have a reader.
std::vector<std::string> AssimpReaders() {
  std::vector<std::string> readers;
  for (size_t i = 0; i < aiGetImportFormatCount(); ++i)
    readers.emplace_back(aiGetImportFormatDescription(i)->mFileExtensions);
  return readers;
}

// Assimp's own import of a file from the disk, with its log: whether it went
// past the readers of the file's extension to try every reader it has.
struct TAssimpTry {
  bool triedEveryReader = false;
  bool imported = false;
  explicit TAssimpTry(const std::string& path) {
    std::string log;
    // Assimp hands the user pointer back as char*, so the string's address goes through a cast in
    // both directions. The string has to outlive the attached stream.
    aiLogStream stream{[](const char* line, char* user) { *reinterpret_cast<std::string*>(user) += line; },
                       reinterpret_cast<char*>(&log)};
    // Verbose logging is a setting of the whole process, so it is switched on for this one import
    // and off again afterwards.
    aiEnableVerboseLogging(AI_TRUE);
    aiAttachLogStream(&stream);
    // No post-processing flags: only the choice of reader matters here.
    const aiScene* scene = aiImportFile(path.c_str(), 0);
    // Detached before the string it writes to goes out of scope.
    aiDetachLogStream(&stream);
    aiEnableVerboseLogging(AI_FALSE);
    imported = scene != nullptr;
    if (scene) aiReleaseImport(scene);
    // The answer rests on the wording of Assimp's log: both phrases have to appear.
    triedEveryReader = log.find("trying signature-based detection") != std::string::npos &&
                       log.find("File extension not known") != std::string::npos;
  }
};

// Builds a binary glTF: a 12-byte header, a JSON chunk padded with spaces to a multiple of four,
// and by default a BIN chunk of four zero bytes. The 27 characters of the smallest JSON below
// become 28, the chunks take 36 + 12 bytes and the header states 60. lengthOff changes only that
// stated length, which makes files whose header disagrees with their size.
std::string Glb(const std::string& json, uint32_t version = 2, bool bin = true, int32_t lengthOff = 0) {
  std::string body = json;
  while (body.size() % 4) body += ' ';
  // Writes the number low byte first, as the format requires; each cast keeps the lowest eight
  // bits.
  auto le = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
  std::string chunks = le(uint32_t(body.size())) + "JSON" + body;
  // The explicit length keeps the zero byte that ends the chunk's type, which a plain C string
  // would drop.
  if (bin) chunks += le(4) + std::string("BIN\0", 4) + std::string(4, '\0');
  return "glTF" + le(version) + le(uint32_t(12 + chunks.size() + lengthOff)) + chunks;
}

// Which files go to Assimp. Every file let through is one Assimp reads with
// the readers of its extension alone (its log shows no turn to every reader).
TEST_F(ModelFileTest, FilesAssimpWouldTryEveryReaderOnAreRefused) {
  // The smallest JSON the check accepts; the other JSON cases vary it.
  const std::string v2 = R"({"asset":{"version":"2.0"}})";
  // The length is given because a zero byte sits in the middle. The literal is split after \xfb
  // because the following c would otherwise be read as another hex digit.
  const std::string opengex = std::string(
      "geometrynode\0ar\xfb"
      "chyt ",
      20);
  // The nesting cases sit on both sides of the limit: the outer object is one level, so 63
  // brackets make 64 and pass, while 64 make 65 and are refused. Brackets inside a string don't
  // count, so a hundred of them pass. In the "no BIN chunk" case the header's length is raised by
  // 12, exactly the bytes appended, so the length agrees and the refusal comes from what follows
  // the JSON chunk.
  struct TCase {
    // The name matters as well as the bytes: capitals in the extension make no difference,
    // "m.mesh.xml" passes where "m.ogex.xml" with the same bytes doesn't, and a name without a dot
    // has no extension.
    const char* name;
    std::string bytes;
    const char* refusal;  // part of the reason, or null when let through
  } cases[] = {
      {"m.gltf", opengex, "not a glTF file"},
      {"m.gltf", "{ \"Metric\": GeometryNode }", "does not parse"},
      {"m.gltf", " \n" + v2, nullptr},
      {"M.GLTF", v2, nullptr},
      {"m.gltf", v2 + " GeometryNode", "does not parse"},
      {"m.gltf", "[" + v2 + "]", "not an object"},
      {"m.gltf", R"({"GeometryNode":{"version":"2.0"}})", "no asset object"},
      {"m.gltf", R"({"asset":{"version":2}})", "no version"},
      {"m.gltf", R"({"asset":{"version":"1.0"}, "scene":"GeometryNode"})", "glTF 1"},
      {"m.gltf", R"({"asset":{"version":"3.0"}})", "version"},
      {"m.gltf", R"({"asset":{"version":"2.0","profile":"GeometryNode"}})", "profile"},
      {"m.gltf", "", "empty"},
      {"m.gltf", R"({"asset":{"version":"2.0"},"extras":)" + std::string(63, '[') + std::string(63, ']') + "}",
       nullptr},
      {"m.gltf", R"({"asset":{"version":"2.0"},"extras":)" + std::string(64, '[') + std::string(64, ']') + "}",
       "deeper than 64"},
      {"m.gltf", std::string(100000, '['), "deeper than 64"},
      {"m.gltf", R"({"asset":{"version":"2.0"},"extras":")" + std::string(100, '[') + "\"}", nullptr},
      {"m.glb", Glb(v2), nullptr},
      {"m.glb", Glb(v2, 2, false), nullptr},
      {"m.glb", Glb(v2, 2, false, 12) + "GeometryNode", "no BIN chunk"},
      {"m.glb", Glb(v2, 1), "version 2"},
      {"m.glb", Glb(v2, 2, true, 4), "length"},
      {"m.glb", Glb(v2, 2, true, -4), "length"},
      {"m.glb", Glb("GeometryNode"), "does not parse"},
      {"m.glb", v2, "no glTF header"},
      {"m.xml", "<?xml version=\"1.0\"?>\n<COLLADA version=\"1.4.1\"></COLLADA>", nullptr},
      {"m.xml", "<?xml version=\"1.0\"?>\n<GeometryNode/>", "reader of .xml"},
      {"m.mesh.xml", "<mesh></mesh>", nullptr},
      {"m.ogex.xml", "<mesh></mesh>", "reader of .xml"},
      {"m.obj", opengex, nullptr},
      {"m.OBJ", opengex, nullptr},
      {"m.ogex", opengex, nullptr},
      {"m.unknown", opengex, "no model reader"},
      {"gltf", opengex, "no model reader"},
      {"m", opengex, "no model reader"},
  };
  const std::vector<std::string> readers = AssimpReaders();
  for (const TCase& c : cases) {
    const std::string label = std::string(c.name) + " \"" + c.bytes.substr(0, 24) + "\"";
    // An empty string means the file may go to Assimp; otherwise it holds the reason for the
    // refusal.
    const std::string refusal =
        ModelFileRefusal(c.name, reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), readers);
    // Refused bytes are not handed to Assimp, so the loop goes on to the next case here.
    if (c.refusal) {
      EXPECT_NE(refusal.find(c.refusal), std::string::npos) << label << ": " << refusal;
      continue;
    }
    EXPECT_EQ(refusal, "") << label;
    // The OpenGEX reader overruns its buffer on these bytes even when the
    // extension names it; only the turn to every reader is kept from it.
    if (std::string(c.name) == "m.ogex") continue;
    tree.WriteFile(c.name, c.bytes);
    // Whether Assimp manages to import the file is of no interest, only that it kept to the
    // readers of the extension.
    EXPECT_FALSE(TAssimpTry(tree.At(c.name)).triedEveryReader) << label;
  }
}

// The package's glTF 2, glb and XML models that Assimp reads with their own
// readers are all let through.
TEST_F(ModelFileTest, PackagedModelsWithSharedExtensionsAreLetThrough) {
  const std::vector<std::string> readers = AssimpReaders();
  int checked = 0;
  for (const char* folder : {"glTF2", "Collada", "IRRMesh", "IRR", "Ogre"}) {
    // The iterator throws when a folder is absent, so a missing part of the package fails the
    // test.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(kModels + folder)) {
      const std::string path = entry.path().string();
      const std::string extension = entry.path().extension().string();
      if (!entry.is_regular_file() || (extension != ".gltf" && extension != ".glb" && extension != ".xml")) continue;
      const TAssimpTry assimp(path);
      // Files on which Assimp itself tries every reader, or which it can't import, don't have to
      // be let through, so they are passed over.
      if (assimp.triedEveryReader || !assimp.imported) continue;
      const std::string bytes = ReadAll(path);
      EXPECT_EQ(ModelFileRefusal(entry.path().filename().string(), reinterpret_cast<const uint8_t*>(bytes.data()),
                                 bytes.size(), readers),
                "")
          << path;
      ++checked;
    }
  }
  // Guards against a pass in which the filters left almost nothing to check.
  EXPECT_GT(checked, 30);
}

// The player's own import: a damaged .gltf the OpenGEX reader would take is
// refused by one line naming the file and the reason, before Assimp opens it.
TEST_F(ModelFileTest, ImportRefusesAFileAssimpWouldTryEveryReaderOn) {
  tree.MakeDir("game/models");
  tree.WriteFile("game/models/box.gltf", std::string("geometrynode\0ar\xfb"
                                                     "chyt ",
                                                     20));
  TLogCapture log(kLogWarning);
  TOpenLog opens;
  TModel model;
  EXPECT_FALSE(model.Import(tree.Wide("game/models/box.gltf"), TKesObjRef()));
  EXPECT_TRUE(opens.opens.empty());
  // Exactly one line at the captured level: the refusal must not be followed by a second, general
  // error.
  ASSERT_EQ(log.lines.size(), 1u) << log.Joined();
  EXPECT_NE(log.lines[0].find("box.gltf"), std::string::npos) << log.lines[0];
  EXPECT_NE(log.lines[0].find("not a glTF file"), std::string::npos) << log.lines[0];
  // Its valid neighbour still imports.
  const std::string dir = kModels + "glTF2/BoxTextured-glTF/";
  // Overwrites the same path and imports with the same TModel, so a refused import must leave the
  // object fit for another try.
  tree.WriteFile("game/models/box.gltf", ReadAll(dir + "BoxTextured.gltf"));
  // The buffer has to lie beside the model for the import to succeed. The texture isn't copied,
  // and Import doesn't need it.
  tree.WriteFile("game/models/BoxTextured0.bin", ReadAll(dir + "BoxTextured0.bin"));
  EXPECT_TRUE(model.Import(tree.Wide("game/models/box.gltf"), TKesObjRef()));
}

}  // namespace
