#pragma once
// Shader packs: one text per effect holding, for each shading language and
// stage, a description of the stage's vertex inputs and uniforms and its code.
//
//   "KSBIN\n" then records of
//   backend ';' stage ';' descLen ';' desc[descLen] codeLen ';' code[codeLen]
//
// where the code ends with the newline that closes the record (counted in
// codeLen; the last record of a pack may lack it).
#include <cstdint>
#include <string>
#include <vector>

struct TShaderUniform {
  std::string name;
  int32_t offset = 0;
  int32_t count = 0;
};

struct TShaderAttribute {
  std::string semantic;
  std::string name;
  int32_t components = 0;
  int32_t componentSize = 0;
};

// One record of a pack, read for one language and stage.
struct TShaderSource {
  std::string code;
  std::vector<TShaderUniform> uniforms;
  std::vector<TShaderAttribute> attributes;
  int32_t size = 0;
};

// The record (backend, stage) of a pack. False with one log line when the
// pack is missing, not a pack, damaged or has no such record.
bool ParseShaderPack(const std::string& packText, const char* packName, const char* backend, const char* stage,
                     TShaderSource& out);

// The pack behind a "KSCBIN" marker (Base64 of a little-endian 32-bit size
// and a zlib stream); empty when there is none or it does not unpack.
std::string UnpackEmbeddedShaderPack(const std::string& text);

// The unpacked built-in pack of that name (exact, case-sensitive).
bool FindBuiltInShader(std::string& packText, const char* name);

// What a back end's Load reads: the built-in pack of that name, else the
// file of that name (empty when neither exists).
std::string ReadShaderPackByName(const char* name);

// Field readers of the pack text; each advances `position`.
std::string ReadToken(const std::string& text, size_t& position, char separator);
std::string ReadBytes(const std::string& text, size_t& position, int32_t n);
int32_t ReadIntField(const std::string& text, size_t& position);
// An optional '-', then every character up to ';' or the end taken as a
// decimal digit without checking it ("1x" gives 82). Wraps on overflow.
int32_t ParseInt(const std::string& text);

// The built-in table, in its fixed order.
struct TBuiltInShader {
  const char* name;
  const unsigned char* packed;
  uint32_t unpackedSize;
  uint32_t packedSize;
};
extern const TBuiltInShader BuiltInShaders[];
extern const int32_t BuiltInShaderCount;
