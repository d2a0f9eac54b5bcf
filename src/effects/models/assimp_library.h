#pragma once
// Assimp's C entry points, taken from the shared library when the first model
// is imported instead of being linked: the importer and what it brings along
// (draco, minizip and the rest) are several megabytes resident and their
// relocations at every start, which a game without models should not pay.
// The scene types are header-only structs; their few exported members are
// not used here (see FindSceneNode).
#include <assimp/cfileio.h>
#include <assimp/cimport.h>
#include <assimp/importerdesc.h>
#include <assimp/material.h>
#include <assimp/scene.h>

#include <string>

// The soname the headers were built for.
constexpr const char* kAssimpLibrary = "libassimp.so.5";

struct TAssimpApi {
  decltype(&::aiImportFileExWithProperties) importFileExWithProperties = nullptr;
  decltype(&::aiReleaseImport) releaseImport = nullptr;
  decltype(&::aiGetErrorString) getErrorString = nullptr;
  decltype(&::aiCreatePropertyStore) createPropertyStore = nullptr;
  decltype(&::aiReleasePropertyStore) releasePropertyStore = nullptr;
  decltype(&::aiSetImportPropertyInteger) setImportPropertyInteger = nullptr;
  decltype(&::aiSetImportPropertyFloat) setImportPropertyFloat = nullptr;
  decltype(&::aiGetMaterialColor) getMaterialColor = nullptr;
  decltype(&::aiGetMaterialTexture) getMaterialTexture = nullptr;
  decltype(&::aiGetImportFormatCount) getImportFormatCount = nullptr;
  decltype(&::aiGetImportFormatDescription) getImportFormatDescription = nullptr;
};

// Opens `library` and fills every entry of `api`; on failure `api` is left
// empty and `error` says why ("<library> has no aiReleaseImport", or the
// loader's own text). The library stays loaded for the process either way.
bool OpenAssimpLibrary(const char* library, TAssimpApi& api, std::string& error);

// The process's table, opened from kAssimpLibrary on the first call; null
// when it cannot be, after one error line "assimp could not be loaded: ..."
// in the log. Safe from any thread.
const TAssimpApi* AssimpApi();
// Why AssimpApi() is null; empty while it is not.
std::string AssimpLoadError();
// Opens the process's table from `library` instead, now (a test's way to see
// the player without the importer, and back). Only while no thread imports.
bool ReopenAssimp(const char* library);

// The first node named `name` in `root`'s tree, the node itself first and
// then its children in order, each with its whole subtree (aiNode::FindNode's
// answer without calling into the library).
const aiNode* FindSceneNode(const aiNode* root, const aiString& name);
