// The skeleton cache: one player per skeleton file or outfit file set,
// handed out with a reference count. RapidJSON stays in this file.
#include <algorithm>
#include <cstring>

#include "effects/skeletons/bones_system.h"
#include "effects/spine/spine_extension.h"
#include "foundation/container/game_files.h"
#include "foundation/io/file_name.h"
#include "foundation/io/memory_buffer.h"
#include "foundation/io/paths.h"
#include "foundation/text/json_document.h"

namespace {

TString Normalised(const TString& name) {
  const size_t hash = name.find(u'#');
  TString out = hash == TString::npos ? name : TString(name.substr(0, hash));
  for (char16_t& c : out)
    if (c == u'\\') c = u'/';
  return out;
}

// A player reaching a count below 0 is deleted; true when it was.
bool Drop(BonesSystem* player) {
  if (--player->referenceCount >= 0) return false;
  delete player;
  return true;
}

}  // namespace

BonesSystem* CreateBonesSystem(const char* text, size_t size) {
  if (!text) return nullptr;
  static constexpr char kKey[] = "\"skeleton\"";
  constexpr size_t kKeyLength = sizeof kKey - 1;
  const char* end = text + size;
  const char* found = std::search(text, end, kKey, kKey + kKeyLength);
  if (found != end && found - text < 20) return new BonesSystem_Spine;
  TJsonDocument document;
  document.Parse<rapidjson::kParseIterativeFlag>(text, size);
  if (document.HasParseError() || !document.IsObject()) return nullptr;
  return document.HasMember("skeleton") ? new BonesSystem_Spine : nullptr;
}

TSpineCache::~TSpineCache() { Clear(); }

void TSpineCache::Clear() {
  for (auto& [path, player] : byPath) delete player;
  for (auto& [id, player] : byId) delete player;
  for (BonesSystem* player : retired) delete player;
  byPath.clear();
  byId.clear();
  retired.clear();
}

BonesSystem* TSpineCache::Load(const TString& path) {
  if (auto it = byPath.find(path); it != byPath.end()) {
    ++it->second->referenceCount;
    return it->second;
  }
  TMemoryFile file;
  if (!LoadMemoryFile(file, path) || !file.GetBuffer()) return nullptr;
  const uint8_t* json = file.GetBuffer();
  int32_t jsonSize = file.GetSize();
  const uint8_t* atlasBytes = nullptr;
  int32_t atlasSize = 0;
  TMemoryFile atlas;
  if (IsGameFileComposed()) {
    // A container has no file beside the entry: the atlas follows the JSON
    // after a byte 1 in the same entry, as for outfit files.
    if (const void* one = std::memchr(json, 1, size_t(jsonSize))) {
      const int32_t cut = int32_t(static_cast<const uint8_t*>(one) - json);
      atlasBytes = json + cut + 1;
      atlasSize = jsonSize - cut - 1;
      jsonSize = cut;
    }
  } else {
    TString atlasPath = path;
    SetExt(atlasPath, u"atlas");
    if (LoadMemoryFile(atlas, atlasPath) && atlas.GetBuffer()) {
      atlasBytes = atlas.GetBuffer();
      atlasSize = atlas.GetSize();
    }
  }
  BonesSystem* player = CreateBonesSystem(reinterpret_cast<const char*>(json), size_t(jsonSize));
  if (!player) return nullptr;
  TString folder = GetPath(TFileName(path));
  // GetPath keeps the trailing separator; the player adds its own.
  if (!folder.empty() && (folder.back() == u'\\' || folder.back() == u'/')) folder.pop_back();
  player->LoadFromMemory(path, folder, json, jsonSize, atlasBytes, atlasSize);
  player->referenceCount = 0;
  byPath[path] = player;
  return player;
}

BonesSystem* TSpineCache::LoadFiles(int32_t id, const std::vector<TString>& files) {
  std::vector<TString> normalised;
  normalised.reserve(files.size());
  for (const TString& name : files) normalised.push_back(Normalised(name));
  if (auto it = byId.find(id); it != byId.end()) {
    BonesSystem* stored = it->second;
    if (stored->fileNames == normalised) {
      ++stored->referenceCount;
      return stored;
    }
    // Its holders still use it: it goes at their last release.
    byId.erase(it);
    retired.push_back(stored);
  }
  if (files.empty()) return nullptr;
  TMemoryFile file;
  if (!LoadMemoryFile(file, files.front()) || !file.GetBuffer()) return nullptr;
  BonesSystem* player = CreateBonesSystem(reinterpret_cast<const char*>(file.GetBuffer()), size_t(file.GetSize()));
  if (!player) return nullptr;
  player->LoadFiles(files);
  player->referenceCount = 0;
  byId[id] = player;
  return player;
}

void TSpineCache::Release(BonesSystem* player) {
  if (!player) return;
  for (auto it = byPath.begin(); it != byPath.end(); ++it)
    if (it->second == player) {
      if (Drop(player)) byPath.erase(it);
      return;
    }
  for (auto it = byId.begin(); it != byId.end(); ++it)
    if (it->second == player) {
      if (Drop(player)) byId.erase(it);
      return;
    }
  for (auto it = retired.begin(); it != retired.end(); ++it)
    if (*it == player) {
      if (Drop(player)) retired.erase(it);
      return;
    }
}

TSpineCache& GetSpineCache() {
  static TSpineCache cache;
  return cache;
}

spine::SpineExtension* GetDefaultSpineExtension() {
  static spine::DefaultSpineExtension extension;
  return &extension;
}
