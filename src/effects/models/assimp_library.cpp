/*
 * Loads Assimp's C functions by name from a shared library and shares them as one process-wide
 * table. The table, its error text and the tried flag sit in a single static state behind a mutex,
 * and an atomic pointer to the finished table lets later callers skip that mutex. A failed load is
 * remembered, so AssimpApi returns null without another attempt until ReopenAssimp runs. The node
 * search uses none of this state.
 */
#include "effects/models/assimp_library.h"

#include <dlfcn.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <type_traits>
#include <vector>

#include "foundation/log.h"

bool OpenAssimpLibrary(const char* library, TAssimpApi& api, std::string& error) {
  api = TAssimpApi();
  error.clear();
  // RTLD_NOW makes unresolved symbols fail here instead of at a later call; RTLD_LOCAL keeps the
  // library's symbols out of the lookups of libraries loaded afterwards.
  void* handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    error = why ? why : std::string(library) + " not found";
    return false;
  }
  TAssimpApi found;
  bool all = true;
  // After the first missing name the remaining calls do nothing, so the error names that one.
  auto take = [&](auto& slot, const char* name) {
    if (!all) return;
    slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(dlsym(handle, name));
    if (!slot) {
      error = std::string(library) + " has no " + name;
      all = false;
    }
  };
  take(found.importFileExWithProperties, "aiImportFileExWithProperties");
  take(found.releaseImport, "aiReleaseImport");
  take(found.getErrorString, "aiGetErrorString");
  take(found.createPropertyStore, "aiCreatePropertyStore");
  take(found.releasePropertyStore, "aiReleasePropertyStore");
  take(found.setImportPropertyInteger, "aiSetImportPropertyInteger");
  take(found.setImportPropertyFloat, "aiSetImportPropertyFloat");
  take(found.getMaterialColor, "aiGetMaterialColor");
  take(found.getMaterialTexture, "aiGetMaterialTexture");
  take(found.getImportFormatCount, "aiGetImportFormatCount");
  take(found.getImportFormatDescription, "aiGetImportFormatDescription");
  if (all) api = found;
  return all;
}

namespace {

struct TAssimpState {
  std::mutex lock;
  bool tried = false;
  TAssimpApi api;
  std::string error;
  // Set once the table is complete; the fast path reads only this.
  std::atomic<const TAssimpApi*> ready{nullptr};
};

TAssimpState& State() {
  static TAssimpState state;
  return state;
}

// Under state.lock.
void Open(TAssimpState& state, const char* library) {
  state.tried = true;
  // The published pointer leads into state.api, which is refilled in place, so it is withdrawn
  // before the table changes.
  state.ready.store(nullptr, std::memory_order_release);
  if (OpenAssimpLibrary(library, state.api, state.error)) {
    state.ready.store(&state.api, std::memory_order_release);
  } else {
    KES_LOG(kLogError, "assimp could not be loaded: %s", state.error.c_str());
  }
}

}  // namespace

const TAssimpApi* AssimpApi() {
  TAssimpState& state = State();
  // Pairs with the release store in Open: a thread that sees the pointer also sees the filled
  // table.
  if (const TAssimpApi* api = state.ready.load(std::memory_order_acquire)) return api;
  std::lock_guard<std::mutex> hold(state.lock);
  if (!state.tried) Open(state, kAssimpLibrary);
  return state.ready.load(std::memory_order_relaxed);
}

std::string AssimpLoadError() {
  TAssimpState& state = State();
  std::lock_guard<std::mutex> hold(state.lock);
  return state.ready.load(std::memory_order_relaxed) ? std::string() : state.error;
}

bool ReopenAssimp(const char* library) {
  TAssimpState& state = State();
  std::lock_guard<std::mutex> hold(state.lock);
  Open(state, library);
  return state.ready.load(std::memory_order_relaxed) != nullptr;
}

const aiNode* FindSceneNode(const aiNode* root, const aiString& name) {
  // A stack of our own: a file decides how deep the tree goes.
  std::vector<const aiNode*> pending;
  if (root) pending.push_back(root);
  while (!pending.empty()) {
    const aiNode* node = pending.back();
    pending.pop_back();
    if (std::strcmp(node->mName.data, name.data) == 0) return node;
    if (!node->mChildren) continue;
    // Pushed last to first, so the first child is popped next: for children A and B, all of A's
    // subtree is searched before B.
    for (unsigned int i = node->mNumChildren; i-- > 0;)
      if (node->mChildren[i]) pending.push_back(node->mChildren[i]);
  }
  return nullptr;
}
