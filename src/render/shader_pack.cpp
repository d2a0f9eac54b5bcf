#include "render/shader_pack.h"

#include <zlib.h>

#include <cstring>

#include "foundation/io/read_file.h"
#include "foundation/log.h"
#include "foundation/text/base64.h"

namespace {

const char kHeader[] = "KSBIN\n";
constexpr size_t kHeaderSize = 6;

// Reads a token and tells whether its separator was there.
bool ReadTerminated(const std::string& text, size_t& pos, char sep, std::string& token) {
  if (pos >= text.size()) {
    token.clear();
    pos = text.size();
    return false;
  }
  size_t end = text.find(sep, pos);
  if (end == std::string::npos) {
    token = text.substr(pos);
    pos = text.size();
    return false;
  }
  token = text.substr(pos, end - pos);
  pos = end + 1;
  return true;
}

bool ReadLength(const std::string& text, size_t& pos, int32_t& value) {
  std::string token;
  if (!ReadTerminated(text, pos, ';', token)) return false;
  value = ParseInt(token);
  return true;
}

void ParseDescription(const std::string& desc, TShaderSource& out) {
  size_t hash = desc.find('#');
  std::string inputs = desc.substr(0, hash);
  size_t pos = 0;
  while (true) {
    std::string name = ReadToken(inputs, pos, ';');
    if (name.empty()) break;
    TShaderAttribute a;
    a.name = name;
    a.components = ReadIntField(inputs, pos);
    a.componentSize = ReadIntField(inputs, pos);
    a.semantic = ReadToken(inputs, pos, ';');
    out.attributes.push_back(std::move(a));
  }
  if (hash == std::string::npos) return;
  pos = hash + 1;
  while (pos < desc.size()) {
    std::string name = ReadToken(desc, pos, ';');
    if (name == "#size") {
      out.size = ReadIntField(desc, pos);
      break;
    }
    TShaderUniform u;
    u.name = name;
    u.offset = ReadIntField(desc, pos);
    if (pos < desc.size() && desc[pos] >= '0' && desc[pos] <= '9') u.count = ReadIntField(desc, pos);
    out.uniforms.push_back(std::move(u));
  }
}

const char* Safe(const char* s) { return s ? s : ""; }

// Inflates exactly `size` bytes; false when the stream is bad or has
// another length.
bool InflateExact(const unsigned char* data, size_t dataSize, uint32_t size, std::string& out) {
  // No zlib stream inflates more than about 1032 times its own size.
  if (static_cast<uint64_t>(size) > static_cast<uint64_t>(dataSize) * 1032u + 64u) return false;
  out.assign(size, '\0');
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) return false;
  zs.next_in = const_cast<unsigned char*>(data);
  zs.avail_in = static_cast<uInt>(dataSize);
  zs.next_out = reinterpret_cast<unsigned char*>(out.data());
  zs.avail_out = size;
  int rc = inflate(&zs, Z_FINISH);
  bool ok = rc == Z_STREAM_END && zs.total_out == size;
  inflateEnd(&zs);
  if (!ok) out.clear();
  return ok;
}

}  // namespace

std::string ReadToken(const std::string& text, size_t& position, char separator) {
  std::string token;
  ReadTerminated(text, position, separator, token);
  return token;
}

std::string ReadBytes(const std::string& text, size_t& position, int32_t n) {
  if (n <= 0) return std::string();
  std::string out;
  if (position < text.size()) out = text.substr(position, static_cast<size_t>(n));
  position += static_cast<size_t>(n);
  return out;
}

int32_t ReadIntField(const std::string& text, size_t& position) { return ParseInt(ReadToken(text, position, ';')); }

int32_t ParseInt(const std::string& text) {
  size_t i = 0;
  bool negative = false;
  if (!text.empty() && text[0] == '-') {
    negative = true;
    i = 1;
  }
  uint32_t value = 0;
  for (; i < text.size() && text[i] != ';'; ++i)
    value = value * 10u + static_cast<uint32_t>(static_cast<int32_t>(text[i]) - '0');
  if (negative) value = 0u - value;
  return static_cast<int32_t>(value);
}

bool ParseShaderPack(const std::string& text, const char* packName, const char* backend, const char* stage,
                     TShaderSource& out) {
  out = TShaderSource();
  packName = Safe(packName);
  if (text.size() <= kHeaderSize) {
    KES_LOG(kLogError, "Shader Binary doesnt exist %s", packName);
    return false;
  }
  if (text.compare(0, kHeaderSize, kHeader) != 0) {
    KES_LOG(kLogError, "Shader Binary incompatible %s", packName);
    return false;
  }
  const std::string wantBackend = Safe(backend), wantStage = Safe(stage);
  size_t pos = kHeaderSize;
  while (pos < text.size()) {
    std::string recBackend, recStage;
    int32_t descLen = 0, codeLen = 0;
    bool ok = ReadTerminated(text, pos, ';', recBackend) && ReadTerminated(text, pos, ';', recStage) &&
              ReadLength(text, pos, descLen) && descLen >= 0 && static_cast<size_t>(descLen) <= text.size() - pos;
    if (ok) {
      std::string desc = text.substr(pos, static_cast<size_t>(descLen));
      pos += static_cast<size_t>(descLen);
      // The last record may lack its closing newline: one byte short.
      ok = ReadLength(text, pos, codeLen) && codeLen >= 0 && static_cast<size_t>(codeLen) <= text.size() - pos + 1;
      if (ok && recBackend == wantBackend && recStage == wantStage) {
        ParseDescription(desc, out);
        out.code = text.substr(pos, static_cast<size_t>(codeLen));
        out.code.resize(static_cast<size_t>(codeLen), '\0');
        return true;
      }
    }
    if (!ok) {
      out = TShaderSource();
      KES_LOG(kLogError, "Shader Binary damaged %s", packName);
      return false;
    }
    pos += static_cast<size_t>(codeLen);
  }
  KES_LOG(kLogError, "Shader Binary doesnt contain %s %s", wantBackend.c_str(), packName);
  return false;
}

std::string UnpackEmbeddedShaderPack(const std::string& text) {
  if (text.find("KSCBIN") == std::string::npos) return std::string();
  std::string decoded = text.size() > 6 ? Base64Decode(text.substr(6)) : std::string();
  std::string out;
  if (decoded.size() >= 4) {
    const auto* d = reinterpret_cast<const unsigned char*>(decoded.data());
    uint32_t size = static_cast<uint32_t>(d[0]) | static_cast<uint32_t>(d[1]) << 8 | static_cast<uint32_t>(d[2]) << 16 |
                    static_cast<uint32_t>(d[3]) << 24;
    if (InflateExact(d + 4, decoded.size() - 4, size, out)) return out;
  }
  KES_LOG(kLogError, "decompressing shader failed");
  return std::string();
}

bool FindBuiltInShader(std::string& packText, const char* name) {
  if (!name) return false;
  for (int32_t i = 0; i < BuiltInShaderCount; ++i) {
    const TBuiltInShader& e = BuiltInShaders[i];
    if (std::strcmp(e.name, name) != 0) continue;
    return InflateExact(e.packed, e.packedSize, e.unpackedSize, packText);
  }
  return false;
}

std::string ReadShaderPackByName(const char* name) {
  std::string pack;
  if (!name) return pack;
  if (!FindBuiltInShader(pack, name)) pack = ReadFileToString(name);
  return pack;
}
