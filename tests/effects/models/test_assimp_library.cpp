// Assimp opened at the first import: the entry table from a library that is
// missing, one without the entry points and the real one; the player's model
// import with no importer to open (a clean failure, then back); the node
// search that stands in for the library's own, against it.
#include <assimp/scene.h>
#include <gtest/gtest.h>

#include <pthread.h>

#include <memory>
#include <string>
#include <vector>

#include "effects/models/assimp_library.h"
#include "effects/models/model.h"
#include "effects/models/model_manager.h"
#include "model_fixture.h"

namespace {

using namespace modeltest;

const char* kMissing = "libkes-no-such-importer.so.5";
const TString kBox = u"/usr/share/assimp/models/OBJ/box.obj";

TEST(AssimpLibrary, TheTableIsWholeOrEmptyWithTheReason) {
  struct TCase {
    const char* library;
    bool opens;
    const char* error;  // a part of the reason
  };
  const TCase cases[] = {{kMissing, false, kMissing},
                         {"libm.so.6", false, "libm.so.6 has no aiImportFileExWithProperties"},
                         {kAssimpLibrary, true, ""}};
  for (const TCase& c : cases) {
    TAssimpApi api;
    api.releaseImport = reinterpret_cast<decltype(api.releaseImport)>(&c);  // must be cleared on failure
    std::string error = "stale";
    EXPECT_EQ(OpenAssimpLibrary(c.library, api, error), c.opens) << c.library;
    EXPECT_NE(error.find(c.error), std::string::npos) << c.library << ": " << error;
    const void* entries[] = {reinterpret_cast<const void*>(api.importFileExWithProperties),
                             reinterpret_cast<const void*>(api.releaseImport),
                             reinterpret_cast<const void*>(api.getErrorString),
                             reinterpret_cast<const void*>(api.createPropertyStore),
                             reinterpret_cast<const void*>(api.releasePropertyStore),
                             reinterpret_cast<const void*>(api.setImportPropertyInteger),
                             reinterpret_cast<const void*>(api.setImportPropertyFloat),
                             reinterpret_cast<const void*>(api.getMaterialColor),
                             reinterpret_cast<const void*>(api.getMaterialTexture)};
    for (const void* entry : entries) EXPECT_EQ(entry != nullptr, c.opens) << c.library;
    if (c.opens) {
      EXPECT_TRUE(error.empty()) << error;
    }
  }
}

class AssimpMissingTest : public ModelTest {
 public:
  void TearDown() override {
    TModelManager::Destroy();
    // Whatever the test did, the process gets the real importer back.
    EXPECT_TRUE(ReopenAssimp(kAssimpLibrary));
    ModelTest::TearDown();
  }
};

TEST_F(AssimpMissingTest, ImportsFailWithTheReasonUntilTheLibraryIsBack) {
  {
    TLogCapture log;
    EXPECT_FALSE(ReopenAssimp(kMissing));
    EXPECT_EQ(AssimpApi(), nullptr);
    EXPECT_NE(AssimpLoadError().find(kMissing), std::string::npos) << AssimpLoadError();
    EXPECT_EQ(log.Count("assimp could not be loaded: "), 1) << log.Joined();
    EXPECT_EQ(log.Count(kMissing), 1) << log.Joined();
  }
  {
    TLogCapture log;
    TModel model;
    EXPECT_FALSE(model.Import(kBox, TKesObjRef()));
    EXPECT_EQ(model.GetScene(), nullptr);
    EXPECT_FALSE(model.Read());
    EXPECT_EQ(model.GetMeshCount(), 0);
    // The reason is in the import's own line; the library is not tried again.
    EXPECT_EQ(log.Count("Error loading model"), 1) << log.Joined();
    EXPECT_EQ(log.Count(kMissing), 1) << log.Joined();
    EXPECT_EQ(log.Count("assimp could not be loaded"), 0) << log.Joined();
  }
  // The manager keeps no entry for a model it could not import.
  EXPECT_EQ(TModelManager::Instance()->AddModel(kBox, TKesObjRef(), false), nullptr);
  EXPECT_FALSE(TModelManager::Instance()->HasModel(kBox));

  ASSERT_TRUE(ReopenAssimp(kAssimpLibrary));
  EXPECT_TRUE(AssimpLoadError().empty());
  TModel model;
  ASSERT_TRUE(model.Import(kBox, TKesObjRef()));
  ASSERT_TRUE(model.Read());
  EXPECT_GT(model.GetMeshCount(), 0);
}

// Nodes that own nothing: the test's arrays hold the children, and are
// emptied before the nodes go (aiNode's destructor deletes its children).
class TNodeForest {
 public:
  aiNode* Add(const char* name) {
    nodes_.push_back(std::make_unique<aiNode>(name));
    return nodes_.back().get();
  }
  void Link(aiNode* parent, std::vector<aiNode*> children) {
    auto& kept = children_.emplace_back(std::move(children));
    parent->mChildren = kept.data();
    parent->mNumChildren = static_cast<unsigned int>(kept.size());
  }
  ~TNodeForest() {
    for (auto& node : nodes_) {
      node->mChildren = nullptr;
      node->mNumChildren = 0;
    }
  }

 private:
  std::vector<std::unique_ptr<aiNode>> nodes_;
  std::vector<std::vector<aiNode*>> children_;
};

TEST(AssimpLibrary, NodeSearchFindsWhatTheLibrarysOwnSearchFinds) {
  // root { a { b, c { b } }, c, "" { d } }: names that repeat in other
  // branches and depths, an empty name.
  TNodeForest forest;
  aiNode* root = forest.Add("root");
  aiNode* a = forest.Add("a");
  aiNode* b = forest.Add("b");
  aiNode* c = forest.Add("c");
  aiNode* deepB = forest.Add("b");
  aiNode* laterC = forest.Add("c");
  aiNode* unnamed = forest.Add("");
  aiNode* d = forest.Add("d");
  forest.Link(root, {a, laterC, unnamed});
  forest.Link(a, {b, c});
  forest.Link(c, {deepB});
  forest.Link(unnamed, {d});
  struct TCase {
    const char* name;
    const aiNode* found;
  };
  const TCase cases[] = {{"root", root}, {"a", a},  {"b", b},       {"c", c},     {"d", d},
                         {"", unnamed},  {"e", nullptr}, {"bb", nullptr}, {"ro", nullptr}};
  for (const TCase& t : cases) {
    const aiString name(t.name);
    EXPECT_EQ(FindSceneNode(root, name), t.found) << '"' << t.name << '"';
    EXPECT_EQ(FindSceneNode(root, name), root->FindNode(name)) << '"' << t.name << '"';
  }
  // Below the root only its own subtree is searched.
  EXPECT_EQ(FindSceneNode(c, aiString("b")), deepB);
  EXPECT_EQ(FindSceneNode(c, aiString("d")), nullptr);
  EXPECT_EQ(FindSceneNode(nullptr, aiString("root")), nullptr);
}

// Runs `work` on a thread whose stack is `bytes` long.
void RunOnSmallStack(size_t bytes, void (*work)(void*), void* context) {
  struct TCall {
    void (*work)(void*);
    void* context;
  } call{work, context};
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, bytes), 0);
  pthread_t thread;
  ASSERT_EQ(pthread_create(
                &thread, &attributes,
                [](void* c) -> void* {
                  auto* call = static_cast<TCall*>(c);
                  call->work(call->context);
                  return nullptr;
                },
                &call),
            0);
  pthread_attr_destroy(&attributes);
  ASSERT_EQ(pthread_join(thread, nullptr), 0);
}

TEST(AssimpLibrary, NodeSearchWalksATreeDeeperThanAStackWould) {
  // A file decides the depth: a chain this long overflows the thread's
  // 256 KiB stack when walked by recursion.
  constexpr int kDepth = 20000;
  TNodeForest forest;
  aiNode* top = forest.Add("top");
  aiNode* parent = top;
  for (int i = 1; i < kDepth; ++i) {
    aiNode* child = forest.Add(i == kDepth - 1 ? "bottom" : "link");
    forest.Link(parent, {child});
    parent = child;
  }
  struct TSearch {
    const aiNode* top;
    const aiNode* bottom = nullptr;
    const aiNode* nowhere = top;
  } search{top};
  RunOnSmallStack(
      256 * 1024,
      [](void* s) {
        auto* search = static_cast<TSearch*>(s);
        search->bottom = FindSceneNode(search->top, aiString("bottom"));
        search->nowhere = FindSceneNode(search->top, aiString("nowhere"));
      },
      &search);
  EXPECT_EQ(search.bottom, parent);
  EXPECT_EQ(search.nowhere, nullptr);
}

}  // namespace
