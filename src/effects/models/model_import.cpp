// Import through Assimp and the conversion of the scene into device buffers.
//
// The 72-byte model vertex (the shader packs bind these names):
//   0  "inPosition"    x, y, z as imported, 1 (4 floats)
//   16 "inNormal"      the imported normal (3 floats)
//   28 "inColor"       red, green, blue, alpha (4 bytes, not normalised)
//   32 "inTexCoord"    u, 1 - |v| of the first set; 0, 0 without one
//   40 "inBoneIndices" four bone numbers as floats
//   56 "inBoneWeights" four weights
#include <assimp/config.h>
#include <assimp/postprocess.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "effects/models/assimp_library.h"
#include "effects/models/model.h"
#include "effects/models/model_format.h"
#include "foundation/container/game_files.h"
#include "foundation/io/file_name.h"
#include "foundation/io/memory_buffer.h"
#include "foundation/io/paths.h"
#include "foundation/log.h"
#include "pictures/picture_io.h"
#include "render/graphics_manager.h"

// Loads a 3D model file through Assimp and turns the resulting scene into buffers, textures and
// targets the renderer draws from. Import reads the file, asks ModelFileRefusal whether Assimp may
// have it, and keeps the scene in scene_; ImportScene adopts a ready-made scene instead. Read then
// works from scene_: it makes the targets, measures the bounds, converts each mesh, loads the
// textures and sets read_ last, so it needs a successful import first. While Assimp runs, its file
// requests come back through the callbacks below, which share one TImportFiles per import and one
// TImportFile per open file.
static_assert((aiProcess_JoinIdenticalVertices | aiProcess_Triangulate | aiProcess_GenSmoothNormals |
               aiProcess_SplitLargeMeshes | aiProcess_LimitBoneWeights | aiProcess_ValidateDataStructure |
               aiProcess_ImproveCacheLocality | aiProcess_RemoveRedundantMaterials | aiProcess_SortByPType |
               aiProcess_FindDegenerates | aiProcess_FindInvalidData | aiProcess_GenUVCoords |
               aiProcess_TransformUVCoords | aiProcess_FindInstances | aiProcess_OptimizeMeshes) == kModelImportFlags);

namespace {

// ---- the importer's file system ---------------------------------------------
//
// Assimp opens the model and every file the model names (an OBJ's material
// library, a glTF's buffers) through this: the model's own bytes, and names
// relative to the model's folder read through the game's containers. Absolute
// names and names that climb out are refused, so a model file can never make
// the player read elsewhere on the disk.

TModelFileObserver g_observer = nullptr;
// Handed back unchanged with each report. Both observer variables are shared by the whole process,
// not kept per model or per import.
void* g_observerContext = nullptr;

// What one import shares with its callbacks. It lives on Import's stack and borrows the model's
// bytes, so it and the loaded data have to outlast the Assimp call.
struct TImportFiles {
  aiFileIO io{};
  std::string modelName;  // the name Assimp is given for the model itself
  TString folder;         // the model's folder, with its trailing backslash
  const uint8_t* modelBytes = nullptr;
  size_t modelSize = 0;
};

// One open file. The bytes pointer refers either to the import's own copy of the model, which is
// borrowed, or to the buffer in owned, which goes away with this object. FileRead and FileSeek
// keep position at or below size, so the subtraction in FileRead can't wrap.
struct TImportFile {
  aiFile file{};
  TMemoryFile owned;
  const uint8_t* bytes = nullptr;
  size_t size = 0;
  size_t position = 0;
};

// Follows fread: the result counts whole elements, not bytes. With 30 bytes left, a request for 10
// elements of 4 bytes copies 28 bytes, returns 7 and leaves position 2 bytes before the end.
size_t FileRead(aiFile* f, char* buffer, size_t size, size_t count) {
  auto* file = reinterpret_cast<TImportFile*>(f->UserData);
  if (size == 0 || count == 0) return 0;
  const size_t left = file->size - file->position;
  // Dividing what is left by the element size avoids multiplying size by count, which could
  // overflow for a huge request.
  const size_t whole = std::min(count, left / size);
  // An empty file has no bytes to copy from (its pointer is null).
  if (whole == 0) return 0;
  std::memcpy(buffer, file->bytes + file->position, whole * size);
  file->position += whole * size;
  return whole;
}

// Reports zero elements written, so the model's bytes can't be changed through a file handle.
size_t FileWrite(aiFile*, const char*, size_t, size_t) { return 0; }
size_t FileTell(aiFile* f) { return reinterpret_cast<TImportFile*>(f->UserData)->position; }
size_t FileSize(aiFile* f) { return reinterpret_cast<TImportFile*>(f->UserData)->size; }
void FileFlush(aiFile*) {}

aiReturn FileSeek(aiFile* f, size_t offset, aiOrigin origin) {
  auto* file = reinterpret_cast<TImportFile*>(f->UserData);
  size_t base = 0;
  if (origin == aiOrigin_CUR)
    base = file->position;
  else if (origin == aiOrigin_END)
    base = file->size;
  else if (origin != aiOrigin_SET)
    return aiReturn_FAILURE;
  // An offset "back" from the end arrives as a wrapped size_t.
  const size_t target = base + offset;
  // One test covers both ends. From position 100, an offset of -4 wraps round to 96 and passes;
  // from position 2 it wraps to a huge number and fails. A target equal to size is allowed, since
  // that is how a reader seeks to the end. On failure the position stays as it was.
  if (target > file->size) return aiReturn_FAILURE;
  file->position = target;
  return aiReturn_SUCCESS;
}

// Serves the model itself from memory and other names from the model's folder. Returning null
// tells Assimp that the file can't be opened. Each open gets its own TImportFile, so two handles
// on the model share bytes but keep separate positions.
aiFile* OpenImportFile(aiFileIO* io, const char* name, const char* mode) {
  auto* files = reinterpret_cast<TImportFiles*>(io->UserData);
  const std::string requested = name ? name : "";
  auto file = std::make_unique<TImportFile>();
  bool served = false;
  if (mode && std::strchr(mode, 'w') == nullptr && std::strchr(mode, 'a') == nullptr && !requested.empty()) {
    // The comparison is with the exact name Import passed to Assimp, so the model's bytes are
    // served from memory without being loaded a second time.
    if (requested == files->modelName) {
      file->bytes = files->modelBytes;
      file->size = files->modelSize;
      served = true;
    } else {
      const TString relative = WideFromUtf8(requested.c_str());
      // This has to be checked before the folder is put in front: once joined, the name would no
      // longer show whether it was absolute or climbed out by itself.
      if (IsPathInsideFolder(relative)) {
        const TFileName path(files->folder + relative);
        if (GameFileExists(path) && LoadMemoryFile(file->owned, path)) {
          file->bytes = file->owned.GetSize() > 0 ? file->owned.GetBuffer() : nullptr;
          file->size = static_cast<size_t>(file->owned.GetSize());
          served = true;
        }
      }
    }
  }
  // Refused and missing files are reported too, with served false, so the observer sees each
  // request and not just the successful ones.
  if (g_observer) g_observer(requested.c_str(), served, g_observerContext);
  if (!served) return nullptr;
  // From here Assimp holds the file, and CloseImportFile deletes it. UserData has to carry the
  // TImportFile pointer, because the callbacks and the delete cast it back to that type.
  TImportFile* raw = file.release();
  raw->file.ReadProc = FileRead;
  raw->file.WriteProc = FileWrite;
  raw->file.TellProc = FileTell;
  raw->file.FileSizeProc = FileSize;
  raw->file.SeekProc = FileSeek;
  raw->file.FlushProc = FileFlush;
  raw->file.UserData = reinterpret_cast<aiUserData>(raw);
  return &raw->file;
}

void CloseImportFile(aiFileIO*, aiFile* f) {
  if (f) delete reinterpret_cast<TImportFile*>(f->UserData);
}

// Keeps one entry per reader, even an empty one for a reader that names no extensions.
// ModelFileRefusal counts entries to see how many readers claim a file, so joining the lists would
// make a shared extension look like a single claim.
std::vector<std::string> ReaderExtensions(const TAssimpApi& ai) {
  std::vector<std::string> readers;
  for (size_t i = 0, n = ai.getImportFormatCount(); i < n; ++i)
    if (const aiImporterDesc* reader = ai.getImportFormatDescription(i))
      readers.emplace_back(reader->mFileExtensions ? reader->mFileExtensions : "");
  return readers;
}

// Without a graphics manager there is no error to report, so importing can go on with no graphics
// set up.
bool HasGraphicsError() { return GraphicsManager && GraphicsManager->HasGraphicsError(0); }

// Float to byte is undefined outside 0..255: hold it there (NaN gives 0).
uint8_t ColourByte(float component) {
  // The fraction is cut off, not rounded: 0.5 gives 127.5 and so 127, the same grey as the
  // fallback colour in ConvertMesh.
  const float v = component * 255.0f;
  if (!(v > 0)) return 0;
  if (v >= 255) return 255;
  return static_cast<uint8_t>(v);
}

// Copies byte by byte through memcpy because the target is a plain byte buffer. The caller has to
// leave room for 4 bytes per value.
void PutFloats(uint8_t* at, std::initializer_list<float> values) {
  for (float v : values) {
    std::memcpy(at, &v, sizeof v);
    at += sizeof v;
  }
}

// Buffer sizes are passed to the device as int32_t. At 72 bytes a vertex, this allows 29,826,161
// vertices in one mesh.
constexpr int64_t kMaxBufferBytes = std::numeric_limits<int32_t>::max();

float GetFloat(const uint8_t* at) {
  float v;
  std::memcpy(&v, at, sizeof v);
  return v;
}

// The box of each bone slot's vertices, read from the device records as the
// diffuse program reads them: the fourth weight is what the first three
// leave, and a vertex without weights goes with slot 0.
void CollectSlotBoxes(const std::vector<uint8_t>& vertices, uint32_t count, TModelMesh& record) {
  std::array<std::array<float, 6>, kModelMaxBones> boxes;
  std::array<bool, kModelMaxBones> used{};
  // A weight this far below 0 or above 1 is rounding, which the draw
  // region's margin absorbs.
  constexpr float kSlack = 1e-4f;
  // slotBoxesHold is only ever cleared in this loop. Once one vertex has a position, weight or
  // bone number the boxes can't account for, they no longer hold for the mesh, though the loop
  // still goes on collecting.
  for (uint32_t v = 0; v < count; ++v) {
    const uint8_t* in = &vertices[size_t(v) * kModelVertexBytes];
    const float p[3] = {GetFloat(in), GetFloat(in + 4), GetFloat(in + 8)};
    float w[4] = {GetFloat(in + 56), GetFloat(in + 60), GetFloat(in + 64), 0};
    // Weights 0.5 and 0.5 leave 0 for the fourth, which is then skipped. A vertex with no weights
    // gets 0, 0, 0 and 1, and as its fourth bone number is 0 as well, it lands in slot 0.
    w[3] = 1.0f - (w[0] + w[1] + w[2]);
    if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) record.slotBoxesHold = false;
    for (int k = 0; k < 4; ++k) {
      // Unused places hold weight 0 and bone number 0. Without this skip they would pull each
      // vertex into the box of slot 0.
      if (w[k] == 0) continue;
      // Written as a negated range test so that a NaN weight, for which both comparisons are
      // false, also clears the flag.
      if (!(w[k] >= -kSlack && w[k] <= 1 + kSlack)) record.slotBoxesHold = false;
      const float index = GetFloat(in + 40 + 4 * k);
      // The range is tested while the number is still a float, since converting a NaN or an
      // out-of-range float to an integer is undefined.
      const int32_t slot = index >= 0 && index < kModelMaxBones ? static_cast<int32_t>(index) : -1;
      if (slot < 0) {
        record.slotBoxesHold = false;
        continue;
      }
      std::array<float, 6>& box = boxes[size_t(slot)];
      // The boxes start uninitialised, so the first vertex of a slot sets both corners: the
      // minimum in elements 0 to 2 and the maximum in 3 to 5.
      if (!used[size_t(slot)]) {
        box = {p[0], p[1], p[2], p[0], p[1], p[2]};
        used[size_t(slot)] = true;
      }
      for (int c = 0; c < 3; ++c) {
        box[size_t(c)] = std::min(box[size_t(c)], p[c]);
        box[size_t(c) + 3] = std::max(box[size_t(c) + 3], p[c]);
      }
    }
  }
  record.slotBoxes.clear();
  // Going through the slots in order leaves slotBoxes sorted by slot, with no entry for a slot
  // that no vertex uses.
  for (int32_t slot = 0; slot < kModelMaxBones; ++slot)
    if (used[size_t(slot)]) record.slotBoxes.emplace_back(slot, boxes[size_t(slot)]);
}

}  // namespace

// Not synchronised, so it shouldn't be called while another thread is importing. A null observer
// turns the reports off.
void SetModelFileObserver(TModelFileObserver observer, void* context) {
  g_observer = observer;
  g_observerContext = context;
}

// ---- import --------------------------------------------------------------------

bool TModel::Import(const TString& path, const TKesObjRef& outfit) {
  // Records that an import was tried, not that it worked. Read tells the two apart by whether
  // scene_ is set.
  imported_ = true;
  if (HasGraphicsError()) return false;
  name_ = path;
  outfit_ = outfit;
  if (!picture_) picture_ = new TPictureIO();
  const TAssimpApi* ai = AssimpApi();
  if (!ai) {
    KES_LOG(kLogWarning, u"Error loading model \"%s\" \"%s\".", ShownPath(path), AssimpLoadError().c_str());
    return false;
  }
  // The property store is made once and used again by later imports of this model. The sorting
  // setting drops points and lines, leaving triangles for ConvertMesh, and smooth normals are
  // generated up to an angle of 80 degrees.
  if (!properties_) {
    properties_ = ai->createPropertyStore();
    ai->setImportPropertyInteger(properties_, AI_CONFIG_IMPORT_TER_MAKE_UVS, 1);
    ai->setImportPropertyFloat(properties_, AI_CONFIG_PP_GSN_MAX_SMOOTHING_ANGLE, 80.0f);
    ai->setImportPropertyInteger(properties_, AI_CONFIG_PP_SBP_REMOVE, aiPrimitiveType_POINT | aiPrimitiveType_LINE);
    ai->setImportPropertyInteger(properties_, AI_CONFIG_GLOB_MEASURE_TIME, 1);
  }
  const TFileName fileName(path);
  TMemoryFile data;
  if (!LoadMemoryFile(data, fileName)) return false;

  // Assimp is given the bare file name (a container entry's name without
  // its "#..." place), so that it still picks the format by the extension
  // and asks for the model's other files relative to it.
  TString plain = fileName;
  TContainerRef ref;
  if (ParseContainerName(plain, ref)) {
    const size_t hash = plain.find(u'#');
    if (hash != TString::npos) plain.resize(hash);
  }
  TImportFiles files;
  files.modelName = Utf8FromWide(GetFullName(plain));
  // This name has no extension, so ModelFileRefusal turns it down because no reader claims it.
  if (files.modelName.empty()) files.modelName = "model";
  const std::string refusal = ModelFileRefusal(files.modelName, data.GetSize() > 0 ? data.GetBuffer() : nullptr,
                                               static_cast<size_t>(data.GetSize()), ReaderExtensions(*ai));
  if (!refusal.empty()) {
    KES_LOG(kLogWarning, u"Error loading model \"%s\" \"%s\".", ShownPath(path), refusal.c_str());
    return false;
  }
  // What is left after cutting off the bare name: "models\cat\cat.obj" gives "models\cat\". The
  // trailing backslash lets OpenImportFile simply append the requested name.
  files.folder = plain.substr(0, plain.size() - GetFullName(plain).size());
  files.modelBytes = data.GetSize() > 0 ? data.GetBuffer() : nullptr;
  files.modelSize = static_cast<size_t>(data.GetSize());
  files.io.OpenProc = OpenImportFile;
  files.io.CloseProc = CloseImportFile;
  files.io.UserData = reinterpret_cast<aiUserData>(&files);

  // The earlier scene is given up only now, so a file that can't be loaded or is refused leaves it
  // in place. If Assimp itself fails, scene_ ends up null.
  ReleaseScene();
  scene_ = const_cast<aiScene*>(
      ai->importFileExWithProperties(files.modelName.c_str(), kModelImportFlags, &files.io, properties_));
  if (!scene_) {
    KES_LOG(kLogWarning, u"Error loading model \"%s\" \"%s\".", ShownPath(path), ai->getErrorString());
    return false;
  }
  return FinishImport(path);
}

// Takes over the scene: it is released at once on a graphics error and otherwise held until
// ReleaseScene. It must not be the scene already held, because that one is released first. A null
// scene fails and leaves the held one alone.
bool TModel::ImportScene(const TString& path, const TKesObjRef& outfit, aiScene* scene) {
  imported_ = true;
  if (HasGraphicsError()) {
    if (scene && AssimpApi()) AssimpApi()->releaseImport(scene);
    return false;
  }
  name_ = path;
  outfit_ = outfit;
  if (!picture_) picture_ = new TPictureIO();
  if (!scene) return false;
  ReleaseScene();
  scene_ = scene;
  return FinishImport(path);
}

void TModel::ReleaseScene() {
  // A scene is only ever held once the library is open (it made the scene, or
  // the caller of ImportScene linked it); without one the scene is left.
  if (scene_)
    if (const TAssimpApi* ai = AssimpApi()) ai->releaseImport(scene_);
  scene_ = nullptr;
}

// The last step of both kinds of import. On failure the scene stays in scene_ and is released by a
// later ReleaseScene.
bool TModel::FinishImport(const TString& path) {
  if (HasGraphicsError()) {
    KES_LOG(kLogWarning, u"Error retrieving OpenGL procs for model \"%s\".", ShownPath(path));
    return false;
  }
  return true;
}

// ---- read ----------------------------------------------------------------------

void TModel::ComputeBounds(const aiNode* node, float* minimum, float* maximum, int depth) {
  // The same depth limit as the animator's tree: deeper nodes are not part of
  // the model.
  if (!node || depth > 512) return;
  // Only meshes some node refers to count towards the bounds, and their vertices are taken as
  // stored, without the node's transform. A mesh used by two nodes is measured twice with the same
  // result.
  if (node->mMeshes && scene_->mMeshes) {
    for (uint32_t i = 0; i < node->mNumMeshes; ++i) {
      const uint32_t index = node->mMeshes[i];
      if (index >= scene_->mNumMeshes || !scene_->mMeshes[index]) continue;
      const aiMesh* mesh = scene_->mMeshes[index];
      if (!mesh->mVertices) continue;
      for (uint32_t v = 0; v < mesh->mNumVertices; ++v) {
        const aiVector3D& p = mesh->mVertices[v];
        const float c[3] = {p.x, p.y, p.z};
        for (int k = 0; k < 3; ++k) {
          minimum[k] = std::min(minimum[k], c[k]);
          maximum[k] = std::max(maximum[k], c[k]);
        }
      }
    }
  }
  if (node->mChildren) {
    for (uint32_t i = 0; i < node->mNumChildren; ++i) ComputeBounds(node->mChildren[i], minimum, maximum, depth + 1);
  }
}

// Returns false for a mesh that can't be drawn, whose place in meshes_ then stays null while the
// rest of the model loads. Setting badWeights is stronger: Read gives up on the whole model. Needs
// meshes_ already sized to the scene's mesh count.
bool TModel::ConvertMesh(uint32_t index, bool& badWeights) {
  const aiMesh* mesh = scene_->mMeshes[index];
  if (!mesh || mesh->mNumFaces == 0 || mesh->mNumVertices == 0) return false;
  const int32_t number = static_cast<int32_t>(index);
  if (!mesh->mVertices) {
    KES_LOG(kLogWarning, u"Mesh %i of model \"%s\" has no vertices and is not loaded.", number, name_);
    return false;
  }
  if (!mesh->mNormals) {
    KES_LOG(kLogWarning, u"Mesh %i of model \"%s\" has no normals and is not loaded.", number, name_);
    return false;
  }
  if (!mesh->mFaces) {
    KES_LOG(kLogWarning, u"Mesh %i of model \"%s\" has no polygon faces and is not loaded.", number, name_);
    return false;
  }
  const uint32_t vertexCount = mesh->mNumVertices;
  const uint32_t faceCount = mesh->mNumFaces;
  const uint32_t boneCount = mesh->mBones ? mesh->mNumBones : 0;

  // The importer validates its own scenes; a scene made elsewhere may still
  // point past its vertices, which the device would read out of bounds.
  bool valid = int64_t(vertexCount) * kModelVertexBytes <= kMaxBufferBytes &&
               int64_t(faceCount) * 12 <= kMaxBufferBytes && (mesh->mNumBones == 0 || mesh->mBones);
  for (uint32_t f = 0; valid && f < faceCount; ++f) {
    const aiFace& face = mesh->mFaces[f];
    if (face.mNumIndices < 3 || !face.mIndices) {
      valid = false;
      break;
    }
    for (int k = 0; k < 3; ++k) valid = valid && face.mIndices[k] < vertexCount;
  }
  // Vertex numbers in the weights are checked here because the pairing step below uses them
  // directly as indices.
  for (uint32_t b = 0; valid && b < boneCount; ++b) {
    const aiBone* bone = mesh->mBones[b];
    if (!bone || (bone->mNumWeights > 0 && !bone->mWeights)) {
      valid = false;
      break;
    }
    for (uint32_t w = 0; valid && w < bone->mNumWeights; ++w) valid = bone->mWeights[w].mVertexId < vertexCount;
  }
  if (!valid) {
    KES_LOG(kLogWarning, u"Mesh %i of model \"%s\" has invalid faces and is not loaded.", number, name_);
    return false;
  }

  // Up to four (bone, weight) pairs per vertex, in bone order.
  std::vector<uint8_t> pairCount(boneCount ? vertexCount : 0, 0);
  std::vector<std::array<std::pair<uint32_t, float>, 4>> pairs(boneCount ? vertexCount : 0);
  for (uint32_t b = 0; b < boneCount; ++b) {
    const aiBone* bone = mesh->mBones[b];
    for (uint32_t w = 0; w < bone->mNumWeights; ++w) {
      const aiVertexWeight& weight = bone->mWeights[w];
      // A reference, so that the increment below raises the stored count for this vertex.
      uint8_t& n = pairCount[weight.mVertexId];
      // The record has room for four pairs, so a fifth weight on one vertex rejects the model.
      if (n == 4) {
        badWeights = true;
        return false;
      }
      pairs[weight.mVertexId][n++] = {b, weight.mWeight};
    }
  }

  // Used for meshes without vertex colours: mid grey, or the material's diffuse colour where it
  // can be read. Alpha stays 255 in either case.
  uint8_t fallback[4] = {127, 127, 127, 255};
  if (!mesh->mColors[0]) {
    if (scene_->mMaterials && mesh->mMaterialIndex < scene_->mNumMaterials &&
        scene_->mMaterials[mesh->mMaterialIndex]) {
      aiColor4D colour(0.5f, 0.5f, 0.5f, 1.0f);
      const TAssimpApi* ai = AssimpApi();
      if (!ai || ai->getMaterialColor(scene_->mMaterials[mesh->mMaterialIndex], AI_MATKEY_COLOR_DIFFUSE, &colour) !=
                     aiReturn_SUCCESS)
        colour = aiColor4D(0.5f, 0.5f, 0.5f, 1.0f);
      fallback[0] = ColourByte(colour.r);
      fallback[1] = ColourByte(colour.g);
      fallback[2] = ColourByte(colour.b);
    }
  }

  auto record = std::make_unique<TModelMesh>();
  record->materialIndex = static_cast<int32_t>(mesh->mMaterialIndex);
  record->faceCount = static_cast<int32_t>(faceCount);
  record->vertexCount = static_cast<int32_t>(vertexCount);
  record->boneCount = static_cast<int32_t>(boneCount);
  record->positions.resize(size_t(vertexCount) * 4);
  // Zero-filled because parts of a record may not be written: texture coordinates when the mesh
  // has none, and bone places a vertex doesn't use.
  std::vector<uint8_t> vertices(size_t(vertexCount) * kModelVertexBytes, 0);
  for (uint32_t v = 0; v < vertexCount; ++v) {
    const aiVector3D& p = mesh->mVertices[v];
    const aiVector3D& n = mesh->mNormals[v];
    float* position = &record->positions[size_t(v) * 4];
    position[0] = p.x;
    position[1] = p.y;
    position[2] = p.z;
    position[3] = 1;
    uint8_t* out = &vertices[size_t(v) * kModelVertexBytes];
    // Seven floats fill bytes 0 to 27, right up to the colour at byte 28.
    PutFloats(out, {p.x, p.y, p.z, 1.0f, n.x, n.y, n.z});
    if (mesh->mColors[0]) {
      const aiColor4D& c = mesh->mColors[0][v];
      out[28] = ColourByte(c.r);
      out[29] = ColourByte(c.g);
      out[30] = ColourByte(c.b);
      out[31] = ColourByte(c.a);
    } else {
      std::memcpy(out + 28, fallback, 4);
    }
    if (mesh->mTextureCoords[0]) {
      const aiVector3D& t = mesh->mTextureCoords[0][v];
      // The sign of v is dropped before flipping, so both 0.25 and -0.25 are stored as 0.75.
      PutFloats(out + 32, {t.x, 1.0f - std::fabs(t.y)});
    }
    if (boneCount) {
      for (uint8_t k = 0; k < pairCount[v]; ++k) {
        const auto& [bone, weight] = pairs[v][k];
        // A bone number beyond the available slots is stored as 0 while its weight is kept, so
        // CollectSlotBoxes counts the vertex to slot 0.
        PutFloats(out + 40 + 4 * k, {bone < uint32_t(kModelMaxBones) ? static_cast<float>(bone) : 0.0f});
        PutFloats(out + 56 + 4 * k, {weight});
      }
    }
  }
  // Has to follow the loop above, as it reads the finished records back.
  CollectSlotBoxes(vertices, vertexCount, *record);
  std::vector<uint32_t> indices(size_t(faceCount) * 3);
  for (uint32_t f = 0; f < faceCount; ++f)
    for (int k = 0; k < 3; ++k) indices[size_t(f) * 3 + k] = mesh->mFaces[f].mIndices[k];

  TGraphicsSubSystem* device = GraphicsDevice;
  if (device) {
    // Both sizes fit an int32_t because the check against kMaxBufferBytes has already passed.
    const int32_t indexBytes = static_cast<int32_t>(indices.size() * sizeof(uint32_t));
    const int32_t vertexBytes = static_cast<int32_t>(vertices.size());
    record->indexBuffer = device->CreateBuffer(true, false, indexBytes);
    if (record->indexBuffer) record->indexBuffer->Upload(indexBytes, indices.data());
    record->vertexBuffer = device->CreateBuffer(false, false, vertexBytes);
    if (record->vertexBuffer) record->vertexBuffer->Upload(vertexBytes, static_cast<const void*>(vertices.data()));
  }
  // Ownership goes to meshes_ here. Without a device the record is still kept, with its positions
  // and boxes but no uploaded data.
  meshes_[index] = record.release();
  return true;
}

// Makes the framebuffer once and gives it new storage on later calls, sized to the current
// targetBox_, which therefore has to be set first.
bool TModel::CreateMultisampleTarget() {
  if (!imported_) return false;
  TGraphicsSubSystem* device = GraphicsDevice;
  if (!multisampleTarget_ && device) multisampleTarget_ = device->CreateFramebuffer();
  if (multisampleTarget_) multisampleTarget_->samples = sampleCount_;
  if (multisampleTarget_)
    multisampleTarget_->CreateMultisampled(false, true, targetBox_.x1 - targetBox_.x0, targetBox_.y1 - targetBox_.y0);
  if (!multisampleTarget_ || !multisampleTarget_->IsValid() || HasGraphicsError()) {
    KES_LOG(kLogWarning, u"Error setting up rendering targets for model \"%s\".", name_);
    return false;
  }
  return true;
}

// Does nothing more once it has succeeded. After a failure read_ is still false, so another call
// starts again from the kept scene.
bool TModel::Read() {
  if (read_) return true;
  if (!imported_) return false;
  if (!scene_) {
    KES_LOG(kLogInfo, u"Error reading model \"%s\".", name_);
    return false;
  }
  // What an earlier, failed read made goes first.
  ReleaseReadState();
  delete animator_;
  animator_ = nullptr;

  TGraphicsSubSystem* device = GraphicsDevice;
  // New targets hold anything until a draw has cleared them.
  dirtyRegion_ = TModelImageRegion::Whole();
  // The first draw sizes the targets to the model; until then they hold one
  // step of the image.
  targetBox_ = {0, 0, kModelTargetStep, kModelTargetStep};
  mainTarget_ = device ? device->CreateFramebuffer() : nullptr;
  if (mainTarget_) {
    // The picture is the whole image; the target shows the box of it.
    mainTarget_->Create(false, false, false, kModelTargetSize, kModelTargetSize);
    if (picture_) picture_->AttachTexture(mainTarget_);
    mainTarget_->Create(false, false, false, kModelTargetStep, kModelTargetStep);
    ShowPaintedRegion(TModelImageRegion());
  }
  if (!mainTarget_ || !mainTarget_->IsValid() || HasGraphicsError()) {
    KES_LOG(kLogWarning, u"Error setting up the main rendering buffer for model \"%s\".", name_);
    return false;
  }

  // The box starts inside out, so the first vertex replaces both ends. A scene without usable
  // vertices leaves it that way, with the minimum above the maximum.
  for (int k = 0; k < 3; ++k) {
    boundsMin_[k] = 1e10f;
    boundsMax_[k] = -1e10f;
  }
  ComputeBounds(scene_->mRootNode, boundsMin_, boundsMax_, 0);

  meshCount_ = scene_->mMeshes ? static_cast<int32_t>(scene_->mNumMeshes) : 0;
  // Filled with nulls so that indices match the scene's mesh numbers even when ConvertMesh skips
  // some.
  meshes_.assign(static_cast<size_t>(meshCount_), nullptr);
  for (uint32_t i = 0; i < uint32_t(meshCount_); ++i) {
    bool badWeights = false;
    ConvertMesh(i, badWeights);
    if (badWeights) {
      KES_LOG(kLogWarning, u"Model \"%s\" has invalid bone weights and is not loaded.", name_);
      return false;
    }
  }

  if (scene_->mAnimations && scene_->mNumAnimations > 0) animator_ = new TModelAnimator(scene_, 0);
  if (!CreateMultisampleTarget()) return false;
  LoadTextures();
  if (!EnsureShader(TModelShader::Diffuse)) return false;

  read_ = true;
  KES_LOG(kLogInfo, u"Model \"%s\" loaded successfully.", name_);
  Update(0);
  return true;
}

// ---- textures ------------------------------------------------------------------

bool IsModelTexturePathAllowed(const TString& path) { return IsPathInsideFolder(path); }

namespace {

// Fills out only on success, handing over both the picture and the texture; on failure out is
// untouched and the picture is freed.
bool LoadTextureFile(const TString& path, const TString& modelFolder, TModelTexture& out) {
  // A relative name must stay in the game's folder; an absolute one is
  // taken only inside the model's own (absolute) folder.
  bool allowed = IsModelTexturePathAllowed(path);
  // With the model in "C:\m\", the path "C:\m\skin.png" is checked as "skin.png" and allowed,
  // while "C:\m\..\x.png" leaves "..\x.png", which climbs out and is refused.
  if (!allowed && !modelFolder.empty() && path.size() > modelFolder.size() && path.StartsWith(modelFolder))
    allowed = IsPathInsideFolder(path.substr(modelFolder.size()));
  if (!allowed) return false;
  auto picture = std::make_unique<TPictureIO>();
  if (!picture->Load(path, 2) || !picture->GetPixels()) return false;
  const int32_t width = picture->GetPixelWidth(), height = picture->GetPixelHeight();
  // Pictures with 4 bytes per pixel keep their alpha; others are uploaded as three channels.
  const int32_t channels = picture->GetBytesPerPixel() == 4 ? 4 : 3;
  if (width <= 0 || height <= 0 || !GraphicsDevice) return false;
  std::vector<uint8_t> pixels(size_t(width) * height * channels);
  uint8_t* out8 = pixels.data();
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* p = picture->GetRow(y);
    for (int32_t x = 0; x < width && p; ++x) {
      uint8_t r, g, b, a;
      p = picture->ReadPixel(p, r, g, b, a);
      *out8++ = r;
      *out8++ = g;
      *out8++ = b;
      if (channels == 4) *out8++ = a;
    }
  }
  TTexture* texture = GraphicsDevice->CreateTexture();
  if (!texture) return false;
  texture->Create(false, false, true, false, channels, width, height);
  texture->Upload(pixels.data());
  texture->SetMipFilter(false);
  texture->GenerateMipmaps();
  out.picture = picture.release();
  out.texture = texture;
  return true;
}

}  // namespace

void TModel::LoadTextures() {
  if (!imported_ || !scene_) return;
  ForgetPicture();
  const uint32_t materials = scene_->mMaterials ? scene_->mNumMaterials : 0;
  // More texture files than materials stops the loading before any old texture is freed. Fewer is
  // accepted.
  if (materials < textureFiles_.size()) {
    KES_LOG(kLogWarning, u"The number of textures in the XOD file and the model file \"%s\" differ.", name_);
    return;
  }
  TString plain = TFileName(name_);
  const TString folder = plain.substr(0, plain.size() - GetFullName(plain).size());
  auto load = [&](const std::vector<TCompactString>& files, std::vector<TModelTexture>& into, bool keepPicture) {
    for (TModelTexture& old : into) {
      delete old.texture;
      delete old.picture;
    }
    // One entry per file, so a blank name or a failed load leaves a default entry and the later
    // textures keep their numbers.
    into.assign(files.size(), TModelTexture());
    for (size_t i = 0; i < files.size(); ++i) {
      const TString path = files[i].GetWide();
      if (path.empty()) continue;
      if (!LoadTextureFile(path, folder, into[i])) {
        KES_LOG(kLogWarning, u"The texture file \"%s\" of model \"%s\" was not found.", ShownPath(path),
                ShownPath(name_));
        continue;
      }
      // The second textures are needed only on the device, so the decoded picture is swapped for
      // an empty one to free its pixels.
      if (!keepPicture) {
        delete into[i].picture;
        into[i].picture = new TPictureIO();
      }
    }
  };
  load(textureFiles_, textures_, true);
  load(secondTextureFiles_, secondTextures_, false);
}
