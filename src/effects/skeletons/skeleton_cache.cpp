// The skeleton cache: one player per skeleton file or outfit file set,
// handed out with a reference count. RapidJSON stays in this file.
#include <rapidjson/error/en.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "effects/skeletons/bones_system.h"
#include "effects/spine/spine_extension.h"
#include "foundation/container/game_files.h"
#include "foundation/io/file_name.h"
#include "foundation/io/memory_buffer.h"
#include "foundation/io/paths.h"
#include "foundation/log.h"
#include "foundation/text/json_document.h"

namespace {

// Hands out shared skeleton players and decides when they are deleted. A request by path or by id
// first looks for a stored player and raises its count; otherwise the file is read, its text is
// tested for being a skeleton, and a new player loads it and is stored. Release finds the player
// by its pointer and deletes it when the last holder is gone. A file set replaced under its id
// moves to a retired list, where its holders can still release it.
TString Normalised(const TString& name) {
  const size_t hash = name.find(u'#');
  TString out = hash == TString::npos ? name : TString(name.substr(0, hash));
  for (char16_t& c : out)
    if (c == u'\\') c = u'/';
  return out;
}

// A player reaching a count below 0 is deleted; true when it was.
bool Drop(BonesSystem* player) {
  // The count starts at 0 for the first user, so two loads give 1; the first release brings it to
  // 0 and keeps the player, the second to -1 and deletes it.
  if (--player->referenceCount >= 0) return false;
  delete player;
  return true;
}

// Why a loaded file gives no player, for the log line that names it.
std::string NoSkeletonReason(const uint8_t* bytes, size_t size) {
  if (bytes == nullptr || size == 0) return "the file is empty";
  TJsonDocument document;
  // The iterative parser keeps its nesting on the heap, so deeply nested input cannot exhaust the
  // call stack.
  document.Parse<rapidjson::kParseIterativeFlag>(reinterpret_cast<const char*>(bytes), size);
  if (document.HasParseError()) {
    return std::string("it is no JSON (") + rapidjson::GetParseError_En(document.GetParseError()) + " at byte " +
           std::to_string(document.GetErrorOffset()) + ")";
  }
  if (!document.IsObject()) return "its JSON is no object";
  return "its JSON has no \"skeleton\" member";
}

void LogNoSkeleton(const TString& path, const uint8_t* bytes, size_t size) {
  KES_LOG(kLogError, "spine: %s is no skeleton: %s", ShownPath(path), NoSkeletonReason(bytes, size).c_str());
}

}  // namespace

BonesSystem* CreateBonesSystem(const char* text, size_t size) {
  if (!text) return nullptr;
  static constexpr char kKey[] = "\"skeleton\"";
  constexpr size_t kKeyLength = sizeof kKey - 1;
  const char* end = text + size;
  const char* found = std::search(text, end, kKey, kKey + kKeyLength);
  // An export that opens with the key, as in {"skeleton": with the key at offset 1, is accepted
  // without parsing the text. A key further in may belong to a nested object, so the parse below
  // looks for it at the top level.
  if (found != end && found - text < 20) return new BonesSystem_Spine;
  TJsonDocument document;
  document.Parse<rapidjson::kParseIterativeFlag>(text, size);
  if (document.HasParseError() || !document.IsObject()) return nullptr;
  return document.HasMember("skeleton") ? new BonesSystem_Spine : nullptr;
}

TSpineCache::~TSpineCache() { Clear(); }

void TSpineCache::Clear() {
  // A player sits in one of the three containers, so each is deleted once. Pointers still held by
  // callers dangle afterwards.
  for (auto& [path, player] : byPath) delete player;
  for (auto& [id, player] : byId) delete player;
  for (BonesSystem* player : retired) delete player;
  byPath.clear();
  byId.clear();
  retired.clear();
}

// The path is compared as given, without normalising. Failures are not stored, so the next call
// for the same path reads the file again.
BonesSystem* TSpineCache::Load(const TString& path) {
  if (auto it = byPath.find(path); it != byPath.end()) {
    ++it->second->referenceCount;
    return it->second;
  }
  TMemoryFile file;
  if (!LoadMemoryFile(file, path)) return nullptr;
  if (!file.GetBuffer() || file.GetSize() <= 0) {
    LogNoSkeleton(path, nullptr, 0);
    return nullptr;
  }
  const uint8_t* json = file.GetBuffer();
  int32_t jsonSize = file.GetSize();
  const uint8_t* atlasBytes = nullptr;
  int32_t atlasSize = 0;
  // Declared outside the branch so that the atlas bytes stay alive until the player has loaded
  // them.
  TMemoryFile atlas;
  if (IsGameFileComposed()) {
    // A container has no file beside the entry: the atlas follows the JSON
    // after a byte 1 in the same entry, as for outfit files.
    if (const void* one = std::memchr(json, 1, size_t(jsonSize))) {
      // With the byte 1 at offset 500 of an 800 byte entry, the JSON is the first 500 bytes and
      // the atlas the 299 bytes from offset 501.
      const int32_t cut = int32_t(static_cast<const uint8_t*>(one) - json);
      atlasBytes = json + cut + 1;
      atlasSize = jsonSize - cut - 1;
      jsonSize = cut;
    }
  } else {
    TString atlasPath = path;
    SetExt(atlasPath, u"atlas");
    // Without an atlas file the pointer stays null and the size 0, and the player is loaded all
    // the same.
    if (LoadMemoryFile(atlas, atlasPath) && atlas.GetBuffer()) {
      atlasBytes = atlas.GetBuffer();
      atlasSize = atlas.GetSize();
    }
  }
  BonesSystem* player = CreateBonesSystem(reinterpret_cast<const char*>(json), size_t(jsonSize));
  if (!player) {
    LogNoSkeleton(path, json, size_t(jsonSize));
    return nullptr;
  }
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
    // The order of the names counts: the same files in another order make a new player.
    if (stored->fileNames == normalised) {
      ++stored->referenceCount;
      return stored;
    }
    // Its holders still use it: it goes at their last release.
    byId.erase(it);
    // This happens before the new files are read, so an empty list or a failed load leaves the id
    // without a player.
    retired.push_back(stored);
  }
  if (files.empty()) return nullptr;
  TMemoryFile file;
  if (!LoadMemoryFile(file, files.front())) return nullptr;
  const size_t size = file.GetBuffer() != nullptr && file.GetSize() > 0 ? size_t(file.GetSize()) : 0;
  // The first file alone decides whether a player is made; the others go to the player unchecked.
  BonesSystem* player = size > 0 ? CreateBonesSystem(reinterpret_cast<const char*>(file.GetBuffer()), size) : nullptr;
  if (!player) {
    LogNoSkeleton(files.front(), file.GetBuffer(), size);
    return nullptr;
  }
  player->LoadFiles(files);
  player->referenceCount = 0;
  byId[id] = player;
  return player;
}

// The search compares pointers without following them, so null or a pointer the cache does not
// hold is ignored.
void TSpineCache::Release(BonesSystem* player) {
  if (!player) return;
  for (auto it = byPath.begin(); it != byPath.end(); ++it)
    if (it->second == player) {
      // Erasing invalidates the iterator, so the loop must be left right after it.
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
  // Built on first use and destroyed at program exit, when its destructor clears what is left.
  static TSpineCache cache;
  return cache;
}

spine::SpineExtension* GetDefaultSpineExtension() {
  static spine::DefaultSpineExtension extension;
  return &extension;
}
