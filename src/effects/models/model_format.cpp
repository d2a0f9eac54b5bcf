#include "effects/models/model_format.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <sstream>

#include "foundation/text/json_document.h"

namespace {

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return text;
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

uint32_t Le32(const uint8_t* at) {
  return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

// Assimp's JSON parser recurses once per level; glTF files nest a few.
constexpr int kMaxJsonDepth = 64;

bool NestsDeeperThan(const std::string& text, int limit) {
  int depth = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

// Assimp's glTF 2 reader takes a document that parses (as its JSON parser
// does, up to a NUL) to an object whose "asset" is an object with a
// "version" text starting with 2. glTF 1 is refused: its reader loads the
// whole model to decide, so any fault in it sends the file on to every other
// reader.
std::string GltfJsonRefusal(const char* json, size_t size) {
  const std::string text(json, strnlen(json, size));
  if (NestsDeeperThan(text, kMaxJsonDepth)) return "its JSON nests deeper than 64 levels";
  TJsonDocument document;
  document.Parse<rapidjson::kParseIterativeFlag>(text.c_str(), text.size());
  if (document.HasParseError()) return "not a glTF file: its JSON does not parse";
  if (!document.IsObject()) return "not a glTF file: its JSON is not an object";
  const auto asset = document.FindMember("asset");
  if (asset == document.MemberEnd() || !asset->value.IsObject()) return "not a glTF file: it has no asset object";
  const auto version = asset->value.FindMember("version");
  if (version == asset->value.MemberEnd() || !version->value.IsString())
    return "not a glTF file: its asset has no version";
  const char* number = version->value.GetString();
  if (number[0] == '1') return "glTF 1 files are not read";
  if (number[0] != '2') return "unknown glTF version";
  const auto profile = asset->value.FindMember("profile");
  if (profile != asset->value.MemberEnd() && !profile->value.IsObject())
    return "not a glTF file: its asset's profile is not an object";
  return {};
}

// The binary form: the 12-byte header ("glTF", version 2, total length), the
// JSON chunk, and nothing after it or a BIN chunk.
std::string GlbRefusal(const uint8_t* bytes, size_t size) {
  if (size < 20 || std::memcmp(bytes, "glTF", 4) != 0) return "not a glb file: no glTF header";
  if (Le32(bytes + 4) != 2) return "glb files other than version 2 are not read";
  if (Le32(bytes + 8) != size) return "damaged glb file: its length is not the file's";
  const uint64_t jsonSize = Le32(bytes + 12);
  if (std::memcmp(bytes + 16, "JSON", 4) != 0 || 20 + jsonSize > size) return "damaged glb file: no JSON chunk";
  const uint64_t body = 20 + jsonSize + (4 - jsonSize % 4) % 4;
  if (body < size && (body + 8 > size || std::memcmp(bytes + body + 4, "BIN\0", 4) != 0))
    return "damaged glb file: what follows the JSON chunk is no BIN chunk";
  return GltfJsonRefusal(reinterpret_cast<const char*>(bytes + 20), size_t(jsonSize));
}

// The readers that share ".xml" each look for their own word in the first
// 200 bytes.
std::string XmlRefusal(const std::string& name, const uint8_t* bytes, size_t size) {
  const std::string head = Lower(std::string(reinterpret_cast<const char*>(bytes), std::min<size_t>(size, 200)));
  std::vector<const char*> words = {"<collada", "irrmesh", "irr_scene"};
  if (EndsWith(name, ".mesh.xml")) words.push_back("<mesh>");
  for (const char* word : words)
    if (head.find(word) != std::string::npos) return {};
  return "not a model file any reader of .xml files takes";
}

}  // namespace

std::string ModelFileRefusal(const std::string& name, const uint8_t* bytes, size_t size,
                             const std::vector<std::string>& readerExtensions) {
  const std::string lower = Lower(name);
  int claims = 0;
  for (const std::string& list : readerExtensions) {
    std::istringstream words(Lower(list));
    std::string extension;
    bool claimed = false;
    while (words >> extension) claimed = claimed || EndsWith(lower, "." + extension);
    claims += claimed ? 1 : 0;
  }
  if (claims == 0) return "no model reader takes files with this extension";
  if (claims == 1) return {};
  if (size == 0 || bytes == nullptr) return "the file is empty";
  if (EndsWith(lower, ".gltf")) return GltfJsonRefusal(reinterpret_cast<const char*>(bytes), size);
  if (EndsWith(lower, ".glb")) return GlbRefusal(bytes, size);
  if (EndsWith(lower, ".xml")) return XmlRefusal(lower, bytes, size);
  return "several model readers claim files with this extension";
}
