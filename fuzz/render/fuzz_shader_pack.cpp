// Shader pack texts and embedded "KSCBIN" packs from untrusted scripts and
// files: every record of every language and stage is asked for, and the
// input is also unpacked as an embedded pack whose result is parsed again.
#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/log.h"
#include "render/shader_pack.h"

namespace {

void ParseAll(const std::string& text) {
  static const char* const backends[] = {"glsl", "hlsl3", "hlsl4", "pssl", ""};
  static const char* const stages[] = {"vs", "ps"};
  for (const char* b : backends)
    for (const char* s : stages) {
      TShaderSource out;
      if (ParseShaderPack(text, "fuzz", b, s, out)) {
        volatile size_t sink = out.code.size() + out.uniforms.size() + out.attributes.size();
        (void)sink;
      }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Refused inputs are the rule here: their lines would only slow the run.
  static bool quiet = (SetLogLevel(-1), true);
  (void)quiet;
  std::string text(reinterpret_cast<const char*>(data), size);
  ParseAll(text);
  // As a pack with the header in front, so that the record reader is reached.
  ParseAll("KSBIN\n" + text);
  std::string unpacked = UnpackEmbeddedShaderPack("KSCBIN" + text);
  if (!unpacked.empty()) ParseAll(unpacked);
  UnpackEmbeddedShaderPack(text);
  return 0;
}
