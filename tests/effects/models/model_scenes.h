/*
 * Builds small Assimp scenes by hand, so that code taking an aiScene can be fed exact meshes,
 * bones, nodes, materials and animations without reading a file. Meshes are made first and
 * decorated with colours, texture coordinates and bones, then handed with the materials to the
 * scene builder, which takes ownership. Child nodes and animations are attached to the finished
 * scene afterwards. Pointers returned for attached parts are for further editing only, since the
 * parent's destructor deletes them.
 */
#pragma once
// Assimp scenes built in memory for the model tests, the fuzzer and the
// benchmark. Everything is allocated the way aiReleaseImport frees it.
#include <assimp/cimport.h>
#include <assimp/material.h>
#include <assimp/scene.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace modeltest {

// A strip of triangles (0, 1, 2), (1, 2, 3), ... over `vertices` points
// (i, 2i, 3i); normals (0, 0, 1) unless left out.
inline aiMesh* MakeMesh(uint32_t vertices, bool normals = true) {
  // The points lie on one line, so the triangles have no area; the positions serve to tell
  // vertices apart, vertex 4 being (4, 8, 12). The material index stays at aiMesh's default of 0
  // until the caller changes it.
  auto* mesh = new aiMesh();
  mesh->mPrimitiveTypes = aiPrimitiveType_TRIANGLE;
  mesh->mNumVertices = vertices;
  mesh->mVertices = new aiVector3D[vertices];
  for (uint32_t i = 0; i < vertices; ++i) mesh->mVertices[i] = aiVector3D(float(i), float(2 * i), float(3 * i));
  if (normals) {
    mesh->mNormals = new aiVector3D[vertices];
    for (uint32_t i = 0; i < vertices; ++i) mesh->mNormals[i] = aiVector3D(0, 0, 1);
  }
  // Five vertices give 3 faces, the last being (2, 3, 4). Below three the count is forced to 0, as
  // the unsigned subtraction would wrap for 0 or 1.
  const uint32_t faces = vertices >= 3 ? vertices - 2 : 0;
  mesh->mNumFaces = faces;
  mesh->mFaces = faces ? new aiFace[faces] : nullptr;
  for (uint32_t f = 0; f < faces; ++f) {
    mesh->mFaces[f].mNumIndices = 3;
    mesh->mFaces[f].mIndices = new unsigned int[3]{f, f + 1, f + 2};
  }
  return mesh;
}

// Fills colour set 0 with one colour per vertex. The mesh should have no colours yet, because the
// array pointer is overwritten.
inline void SetColours(aiMesh* mesh, const aiColor4D& colour) {
  mesh->mColors[0] = new aiColor4D[mesh->mNumVertices];
  for (uint32_t i = 0; i < mesh->mNumVertices; ++i) mesh->mColors[0][i] = colour;
}

inline void SetTexCoords(aiMesh* mesh, float u, float v) {
  // Two components mark the set as plain UV; the third coordinate written below is just 0.
  mesh->mNumUVComponents[0] = 2;
  mesh->mTextureCoords[0] = new aiVector3D[mesh->mNumVertices];
  for (uint32_t i = 0; i < mesh->mNumVertices; ++i) mesh->mTextureCoords[0][i] = aiVector3D(u, v, 0);
}

// Appends a bone with the given (vertex, weight) pairs.
inline aiBone* AddBone(aiMesh* mesh, const char* name, std::initializer_list<std::pair<uint32_t, float>> weights,
                       const aiMatrix4x4& offset = aiMatrix4x4()) {
  // Assimp keeps a bare pointer array with a count, so appending means copying into an array one
  // longer. Only the array is replaced: the existing bones stay where they are and earlier
  // returned pointers remain valid.
  auto** bones = new aiBone*[mesh->mNumBones + 1];
  for (uint32_t i = 0; i < mesh->mNumBones; ++i) bones[i] = mesh->mBones[i];
  delete[] mesh->mBones;
  auto* bone = new aiBone();
  bone->mName = aiString(name);
  bone->mOffsetMatrix = offset;
  bone->mNumWeights = static_cast<unsigned>(weights.size());
  bone->mWeights = weights.size() ? new aiVertexWeight[weights.size()] : nullptr;
  uint32_t k = 0;
  // Vertex numbers are stored unchecked, and weights are not normalised, so a test can pass sums
  // other than 1.
  for (const auto& [vertex, weight] : weights) bone->mWeights[k++] = aiVertexWeight(vertex, weight);
  bones[mesh->mNumBones++] = bone;
  mesh->mBones = bones;
  return bone;
}

// The numbers index the scene's mesh array. A mesh listed here is also on the root when the scene
// comes from MakeScene, so it is referenced twice unless the root's list is changed.
inline aiNode* MakeNode(const char* name, std::initializer_list<uint32_t> meshes = {}) {
  auto* node = new aiNode(name);
  node->mNumMeshes = static_cast<unsigned>(meshes.size());
  node->mMeshes = meshes.size() ? new unsigned int[meshes.size()] : nullptr;
  uint32_t k = 0;
  for (uint32_t m : meshes) node->mMeshes[k++] = m;
  return node;
}

inline void AddChild(aiNode* parent, aiNode* child) {
  auto** children = new aiNode*[parent->mNumChildren + 1];
  for (uint32_t i = 0; i < parent->mNumChildren; ++i) children[i] = parent->mChildren[i];
  delete[] parent->mChildren;
  children[parent->mNumChildren++] = child;
  parent->mChildren = children;
  // The back link lets code walk from a node up to the root, for instance to accumulate
  // transforms.
  child->mParent = parent;
}

// A material with a diffuse colour (unless null) and a diffuse texture name
// (unless null).
inline aiMaterial* MakeMaterial(const aiColor4D* diffuse, const char* texture = nullptr,
                                const char* normalMap = nullptr) {
  auto* material = new aiMaterial();
  if (diffuse) material->AddProperty(diffuse, 1, AI_MATKEY_COLOR_DIFFUSE);
  if (texture) {
    // AddProperty copies the bytes, so this local string may go out of scope.
    aiString name(texture);
    material->AddProperty(&name, AI_MATKEY_TEXTURE_DIFFUSE(0));
  }
  if (normalMap) {
    aiString name(normalMap);
    material->AddProperty(&name, AI_MATKEY_TEXTURE_NORMALS(0));
  }
  return material;
}

// A scene of the meshes and materials with every mesh on its root node.
inline aiScene* MakeScene(std::vector<aiMesh*> meshes, std::vector<aiMaterial*> materials = {}) {
  auto* scene = new aiScene();
  scene->mNumMeshes = static_cast<unsigned>(meshes.size());
  scene->mMeshes = meshes.empty() ? nullptr : new aiMesh*[meshes.size()];
  // The scene deletes each entry on destruction, so a pointer must appear only once and must not
  // be shared with another scene.
  for (size_t i = 0; i < meshes.size(); ++i) scene->mMeshes[i] = meshes[i];
  scene->mNumMaterials = static_cast<unsigned>(materials.size());
  scene->mMaterials = materials.empty() ? nullptr : new aiMaterial*[materials.size()];
  for (size_t i = 0; i < materials.size(); ++i) scene->mMaterials[i] = materials[i];
  scene->mRootNode = new aiNode("root");
  scene->mRootNode->mNumMeshes = scene->mNumMeshes;
  scene->mRootNode->mMeshes = meshes.empty() ? nullptr : new unsigned int[meshes.size()];
  for (uint32_t i = 0; i < scene->mNumMeshes; ++i) scene->mRootNode->mMeshes[i] = i;
  return scene;
}

// Keys for one node as (time in ticks, value) pairs. The three lists may differ in length, and an
// empty one becomes a null array with count 0.
struct TKeys {
  std::vector<std::pair<double, aiVector3D>> positions;
  std::vector<std::pair<double, aiQuaternion>> rotations;
  std::vector<std::pair<double, aiVector3D>> scalings;
};

// Appends an animation of one channel per (node name, keys).
inline aiAnimation* AddAnimation(aiScene* scene, const char* name, double duration, double ticksPerSecond,
                                 const std::vector<std::pair<std::string, TKeys>>& channels) {
  auto* animation = new aiAnimation();
  animation->mName = aiString(name);
  // Duration is in ticks like the key times: 10 ticks at 5 per second last 2 seconds.
  animation->mDuration = duration;
  animation->mTicksPerSecond = ticksPerSecond;
  animation->mNumChannels = static_cast<unsigned>(channels.size());
  animation->mChannels = channels.empty() ? nullptr : new aiNodeAnim*[channels.size()];
  for (size_t c = 0; c < channels.size(); ++c) {
    auto* channel = new aiNodeAnim();
    // A channel finds its node by name alone, so this must match the name given to the node.
    channel->mNodeName = aiString(channels[c].first);
    const TKeys& keys = channels[c].second;
    channel->mNumPositionKeys = static_cast<unsigned>(keys.positions.size());
    channel->mPositionKeys = keys.positions.empty() ? nullptr : new aiVectorKey[keys.positions.size()];
    for (size_t k = 0; k < keys.positions.size(); ++k)
      channel->mPositionKeys[k] = aiVectorKey(keys.positions[k].first, keys.positions[k].second);
    channel->mNumRotationKeys = static_cast<unsigned>(keys.rotations.size());
    channel->mRotationKeys = keys.rotations.empty() ? nullptr : new aiQuatKey[keys.rotations.size()];
    for (size_t k = 0; k < keys.rotations.size(); ++k)
      channel->mRotationKeys[k] = aiQuatKey(keys.rotations[k].first, keys.rotations[k].second);
    channel->mNumScalingKeys = static_cast<unsigned>(keys.scalings.size());
    channel->mScalingKeys = keys.scalings.empty() ? nullptr : new aiVectorKey[keys.scalings.size()];
    for (size_t k = 0; k < keys.scalings.size(); ++k)
      channel->mScalingKeys[k] = aiVectorKey(keys.scalings[k].first, keys.scalings[k].second);
    animation->mChannels[c] = channel;
  }
  auto** list = new aiAnimation*[scene->mNumAnimations + 1];
  for (uint32_t i = 0; i < scene->mNumAnimations; ++i) list[i] = scene->mAnimations[i];
  delete[] scene->mAnimations;
  list[scene->mNumAnimations++] = animation;
  scene->mAnimations = list;
  return animation;
}

}  // namespace modeltest
