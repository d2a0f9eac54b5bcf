// Scenes built from the input bytes, as a damaged or hostile importer result
// would look (counts that disagree with the data are not made: aiScene's own
// destructor must be able to free it), read by a model on the recording
// device, posed at several times, with bone matrices for every mesh slot of
// every node, a draw and the screen projections. Vertex indices, bone-weight vertex
// ids, mesh numbers of nodes, key times and values are the input's.
#include <assimp/cimport.h>
#include <assimp/scene.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "effects/models/model.h"
#include "foundation/log.h"
#include "render/graphics_manager.h"
#include "render/recording/recording_device.h"

namespace {

// A cursor over the input that gives zeros once the bytes run out, so a short input still builds a
// complete scene. The order of the reads is the input format: adding or moving one changes what
// existing seeds mean.
struct TInput {
  const uint8_t* p;
  const uint8_t* end;
  uint8_t Byte() { return p < end ? *p++ : 0; }
  // The limit is included: Small(3) gives 0 to 3, and a byte of 7 gives 7 % 4 = 3.
  uint32_t Small(uint32_t limit) { return Byte() % (limit + 1); }
  // The first byte is the highest: 0, 0, 1, 2 gives 258.
  uint32_t Word() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | Byte();
    return v;
  }
  float Float() {
    const uint32_t w = Word();
    float f;
    std::memcpy(&f, &w, 4);
    return f;
  }
  // Mostly plain small values, sometimes any bit pattern (NaN, inf, huge).
  float Value() { return (Byte() & 7) == 0 ? Float() : (int(Byte()) - 128) / 16.0f; }
};

// Render targets without pixels and clears that fill nothing: the recording
// device's 4 MiB images would take most of each run.
class TFuzzTarget : public TFramebuffer {
 public:
  // Valid as soon as either create call has recorded a positive width; no image stands behind it.
  bool IsValid() override { return width > 0; }
  void CreateMultisampled(bool, bool, int32_t w, int32_t h) override { width = w, height = h; }
  void Create(bool, bool, bool, int32_t w, int32_t h) override { width = w, height = h; }
  void BindAsTarget() override {}
  void BindColour(int32_t) override {}
  void BindDepth(int32_t) override {}
  void BlitTo(TFramebuffer*) override {}
  void GenerateMipmaps() override {}
  TTexture* TakeColourTexture() override { return nullptr; }
};

// The entry point casts GraphicsDevice to TRecordingDevice to empty its call list, so this class
// has to keep that base.
class TFuzzDevice : public TRecordingDevice {
 public:
  TFramebuffer* CreateFramebuffer() override { return new TFuzzTarget(); }
  // The recording device fills its back-buffer image on every clear.
  void Clear(bool) override {}
};

std::string NodeName(uint32_t i) { return "n" + std::to_string(i); }

// Builds the scene in one pass over the input and hands the caller ownership. Each array is
// allocated with new at exactly the length stored beside it, or left null for a count of 0,
// because Assimp's destructors delete by those counts.
aiScene* BuildScene(TInput& in) {
  auto* scene = new aiScene();
  const uint32_t meshes = in.Small(3);
  scene->mNumMeshes = meshes;
  scene->mMeshes = meshes ? new aiMesh*[meshes] : nullptr;
  // Between 1 and 8 nodes, so a root always exists. The count is read ahead of the meshes because
  // bones choose their names from it.
  const uint32_t nodeCount = 1 + in.Small(7);
  for (uint32_t m = 0; m < meshes; ++m) {
    auto* mesh = new aiMesh();
    const uint32_t vertices = in.Small(24);
    mesh->mNumVertices = vertices;
    if (vertices) {
      // The low two bits take parts away and the next two add them. A value of 6 gives positions
      // and colours, but no normals or texture coordinates.
      const uint8_t parts = in.Byte();
      if (!(parts & 1)) mesh->mVertices = new aiVector3D[vertices];
      if (!(parts & 2)) mesh->mNormals = new aiVector3D[vertices];
      if (parts & 4) mesh->mColors[0] = new aiColor4D[vertices];
      if (parts & 8) mesh->mTextureCoords[0] = new aiVector3D[vertices];
      for (uint32_t v = 0; v < vertices; ++v) {
        if (mesh->mVertices) mesh->mVertices[v] = aiVector3D(in.Value(), in.Value(), in.Value());
        if (mesh->mNormals) mesh->mNormals[v] = aiVector3D(0, 0, 1);
        if (mesh->mColors[0]) mesh->mColors[0][v] = aiColor4D(in.Value(), in.Value(), in.Value(), in.Value());
        if (mesh->mTextureCoords[0]) mesh->mTextureCoords[0][v] = aiVector3D(in.Value(), in.Value(), 0);
      }
    }
    const uint32_t faces = in.Small(16);
    mesh->mNumFaces = faces;
    mesh->mFaces = faces ? new aiFace[faces] : nullptr;
    for (uint32_t f = 0; f < faces; ++f) {
      const uint32_t n = in.Small(4);
      mesh->mFaces[f].mNumIndices = n;
      mesh->mFaces[f].mIndices = n ? new unsigned int[n] : nullptr;
      // A byte with its top bit set leads to any 32-bit index, otherwise the index is 0 to 30. A
      // mesh has at most 24 vertices, so even the small indices can point past the end.
      for (uint32_t k = 0; k < n; ++k) mesh->mFaces[f].mIndices[k] = (in.Byte() & 0x80) ? in.Word() : in.Small(30);
    }
    const uint32_t bones = in.Small(7);
    mesh->mNumBones = bones;
    mesh->mBones = bones ? new aiBone*[bones] : nullptr;
    for (uint32_t b = 0; b < bones; ++b) {
      auto* bone = new aiBone();
      // The limit is nodeCount itself, one more than the last node's number: with 3 nodes, n0 to
      // n2 exist and a bone named n3 matches none.
      bone->mName = aiString(NodeName(in.Small(nodeCount)));
      bone->mOffsetMatrix = aiMatrix4x4(in.Value(), 0, 0, in.Value(), 0, 1, 0, in.Value(), 0, 0, 1, 0, 0, 0, 0, 1);
      const uint32_t weights = in.Small(6);
      bone->mNumWeights = weights;
      bone->mWeights = weights ? new aiVertexWeight[weights] : nullptr;
      for (uint32_t w = 0; w < weights; ++w)
        bone->mWeights[w] = aiVertexWeight((in.Byte() & 0x80) ? in.Word() : in.Small(30), in.Value());
      mesh->mBones[b] = bone;
    }
    // Up to 3, while there are at most 2 materials, so a mesh can name a material that does not
    // exist.
    mesh->mMaterialIndex = in.Small(3);
    scene->mMeshes[m] = mesh;
  }
  const uint32_t materials = in.Small(2);
  scene->mNumMaterials = materials;
  scene->mMaterials = materials ? new aiMaterial*[materials] : nullptr;
  for (uint32_t i = 0; i < materials; ++i) {
    auto* material = new aiMaterial();
    if (in.Byte() & 1) {
      const aiColor4D colour(in.Value(), in.Value(), in.Value(), in.Value());
      // The material copies the property's bytes, so the local colour may go out of scope.
      material->AddProperty(&colour, 1, AI_MATKEY_COLOR_DIFFUSE);
    }
    scene->mMaterials[i] = material;
  }
  // A tree: every node after the first hangs under an earlier one.
  std::vector<aiNode*> nodes;
  // Children are gathered here first because each node's child array is allocated once, at its
  // final size.
  std::vector<std::vector<aiNode*>> children(nodeCount);
  for (uint32_t i = 0; i < nodeCount; ++i) {
    auto* node = new aiNode(NodeName(i));
    node->mTransformation = aiMatrix4x4(1, 0, 0, in.Value(), 0, 1, 0, in.Value(), 0, 0, 1, in.Value(), 0, 0, 0, 1);
    const uint32_t refs = in.Small(2);
    node->mNumMeshes = refs;
    node->mMeshes = refs ? new unsigned int[refs] : nullptr;
    // Numbers go up to 4 while a scene has at most 3 meshes, so 3 and 4 are always out of range.
    for (uint32_t r = 0; r < refs; ++r) node->mMeshes[r] = in.Small(4);
    // The remainder by i picks a lower-numbered parent: node 3 with byte 7 hangs under node 1.
    // Every node thus has one parent, no cycle can form, and deleting the root frees each node
    // once. The test for i > 0 also avoids a remainder by zero.
    if (i > 0) children[in.Byte() % i].push_back(node);
    nodes.push_back(node);
  }
  for (uint32_t i = 0; i < nodeCount; ++i) {
    if (children[i].empty()) continue;
    nodes[i]->mNumChildren = static_cast<unsigned>(children[i].size());
    nodes[i]->mChildren = new aiNode*[children[i].size()];
    for (size_t c = 0; c < children[i].size(); ++c) {
      nodes[i]->mChildren[c] = children[i][c];
      children[i][c]->mParent = nodes[i];
    }
  }
  scene->mRootNode = nodes[0];
  const uint32_t animations = in.Small(2);
  scene->mNumAnimations = animations;
  scene->mAnimations = animations ? new aiAnimation*[animations] : nullptr;
  for (uint32_t a = 0; a < animations; ++a) {
    auto* animation = new aiAnimation();
    // Usually 0 to 60, but the 0x40 bit allows a negative, infinite or NaN duration. The tick rate
    // below can be 0 as well.
    animation->mDuration = (in.Byte() & 0x40) ? in.Value() : in.Small(60);
    animation->mTicksPerSecond = in.Small(40);
    const uint32_t channels = in.Small(4);
    animation->mNumChannels = channels;
    animation->mChannels = channels ? new aiNodeAnim*[channels] : nullptr;
    for (uint32_t c = 0; c < channels; ++c) {
      auto* channel = new aiNodeAnim();
      // As with bones, the name may match no node, and two channels may name the same one.
      channel->mNodeName = aiString(NodeName(in.Small(nodeCount)));
      // The three counts are independent, so a channel may have keys of one kind and none of
      // another. Key times are drawn one by one, so they may be out of order, repeated or later
      // than the duration.
      const uint32_t p = in.Small(5), r = in.Small(5), s = in.Small(5);
      channel->mNumPositionKeys = p;
      channel->mPositionKeys = p ? new aiVectorKey[p] : nullptr;
      for (uint32_t k = 0; k < p; ++k)
        channel->mPositionKeys[k] = aiVectorKey(in.Small(60), aiVector3D(in.Value(), in.Value(), in.Value()));
      channel->mNumRotationKeys = r;
      channel->mRotationKeys = r ? new aiQuatKey[r] : nullptr;
      for (uint32_t k = 0; k < r; ++k)
        channel->mRotationKeys[k] =
            aiQuatKey(in.Small(60), aiQuaternion(in.Value(), in.Value(), in.Value(), in.Value()));
      channel->mNumScalingKeys = s;
      channel->mScalingKeys = s ? new aiVectorKey[s] : nullptr;
      for (uint32_t k = 0; k < s; ++k)
        channel->mScalingKeys[k] = aiVectorKey(in.Small(60), aiVector3D(in.Value(), in.Value(), in.Value()));
      animation->mChannels[c] = channel;
    }
    scene->mAnimations[a] = animation;
  }
  return scene;
}

// Asks for one slot more than the node has meshes, so the first number past the end is tried on
// every node visited. BuildScene makes at most 8 nodes, so its trees end well before the depth
// limit.
void PoseEveryNode(TModelAnimator& animator, const aiNode* node, int depth) {
  if (!node || depth > 16) return;
  for (uint32_t slot = 0; slot <= node->mNumMeshes; ++slot) animator.GetBoneMatrices(node, slot);
  for (uint32_t i = 0; i < node->mNumChildren; ++i) PoseEveryNode(animator, node->mChildren[i], depth + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TGraphicsManager* manager = [] {
    SetLogLevel(-1);
    GraphicsDevice = new TFuzzDevice();
    auto* made = new TGraphicsManager(false, false, 4096, 0, 1024, false, false, false, 640, 480);
    GraphicsManager = made;
    TPoint render(640, 480);
    TRect viewport;
    made->Init(TPoint(640, 480), render, viewport);
    return made;
  }();
  (void)manager;
  // The device outlives each input, so its record is emptied at the start, which also covers runs
  // that return early.
  static_cast<TRecordingDevice*>(GraphicsDevice)->calls.clear();
  TInput in{data, data + size};
  TModel model;
  // BuildScene advances the same cursor that the calls below read from, so the animation number,
  // times and draw values come from the bytes after the scene.
  if (!model.ImportScene(u"fuzz.fbx", TKesObjRef(), BuildScene(in))) return 0;
  // Up to 3, with at most 2 animations in the scene, so 2 and 3 always name a missing one.
  model.SetAnimation(in.Small(3));
  // The result is not checked, so posing, drawing and projecting also run on a model whose Read
  // failed.
  model.Read();
  if (TModelAnimator* animator = model.GetAnimator()) {
    for (int i = 0; i < 4; ++i) {
      // The word is taken as a signed time, so it can be negative and can jump backwards from one
      // round to the next.
      animator->Evaluate(static_cast<int32_t>(in.Word()), in.Small(50));
      PoseEveryNode(*animator, model.GetScene()->mRootNode, 0);
    }
  }
  model.Update(static_cast<int32_t>(in.Word()));
  model.Draw(static_cast<int32_t>(in.Word()), in.Small(30), nullptr);
  model.GetScreenRect(TRect(0, 0, 800, 600));
  model.GetOriginPoint();
  return 0;
}
