#pragma once
// Skeletal poses of an imported model: a node tree that mirrors the scene's
// hierarchy, key evaluation of the selected animation at a time, and the bone
// matrices of each mesh. Assimp's types stay in the .cpp; matrices here are
// laid out as Assimp's (row-major, translation in the fourth column).
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct aiAnimation;
struct aiNode;
struct aiScene;
struct aiString;

struct TBoneMatrix {
  float m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  bool operator==(const TBoneMatrix& o) const;
};

struct TModelAnimNode {
  std::string name;
  TModelAnimNode* parent = nullptr;
  std::vector<TModelAnimNode*> children;  // owned
  TBoneMatrix local;
  TBoneMatrix global;
  int32_t channel = -1;

  // The node and its subtree, children first.
  static void Delete(TModelAnimNode* node);
};

class TModelAnimator {
 public:
  // The scene is not owned and must outlive the animator.
  TModelAnimator(const aiScene* scene, int32_t animationIndex);
  ~TModelAnimator();
  TModelAnimator(const TModelAnimator&) = delete;
  TModelAnimator& operator=(const TModelAnimator&) = delete;

  // Rebuilds the node tree for the animation; the same index does nothing.
  void SetAnimIndex(int32_t index);
  // Poses the tree at elapsed milliseconds (looping over the animation); a
  // rate of 0 counts as 15 ticks per second. The key index reached.
  int32_t Evaluate(int32_t elapsedMs, double ticksPerSecond);
  // The bone matrices of the node's mesh slot, in the mesh's bone order.
  const std::vector<TBoneMatrix>& GetBoneMatrices(const aiNode* node, uint32_t slot);
  // The identity for nodes without a tree node.
  const TBoneMatrix& GetGlobalTransform(const aiNode* node) const;

  // Poses the node and its subtree; a node whose channel has no pose in the
  // list keeps its subtree as it is.
  void UpdateTransforms(TModelAnimNode* node, const std::vector<TBoneMatrix>& poses);
  // The tree node made for an imported node; null when there is none.
  const TModelAnimNode* FindNode(const aiNode* node) const;

  int32_t GetCurrentIndex() const { return currentIndex_; }
  double GetLastTime() const { return lastTime_; }
  // The channels' local poses of the last evaluation.
  const std::vector<TBoneMatrix>& GetPoses() const { return poses_; }
  TModelAnimNode* GetRoot() const { return root_; }

 private:
  TModelAnimNode* CreateNodeTree(const aiNode* node, TModelAnimNode* parent);
  static void CalculateGlobalTransform(TModelAnimNode* node);

  std::map<const aiNode*, TModelAnimNode*> nodesBySource_;
  // Keyed by the name inside each bone, so every bone has its own entry.
  std::map<const aiString*, const aiNode*> boneNodes_;
  double lastTime_ = 0;
  std::vector<std::array<uint32_t, 3>> keyCache_;
  std::vector<TBoneMatrix> poses_;
  TBoneMatrix identity_;
  const aiScene* scene_;
  TModelAnimNode* root_ = nullptr;
  int32_t currentIndex_ = -1;
  const aiAnimation* currentAnimation_ = nullptr;
};
