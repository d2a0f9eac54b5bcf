// Game data that LoadPlugins reads as text: the input up to its first 0 byte
// is a behaviour's ComponentData turned into constructor arguments, the rest
// a plugin's config.ini with its action-part list. Nothing may crash, and
// the part names must keep their rules.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/io/ini_document.h"
#include "foundation/log.h"
#include "lua/bindings/behaviour_data.h"
#include "lua/bindings/plugins.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SetLogLevel(-1);
  const char* bytes = reinterpret_cast<const char*>(data);
  const char* nul = static_cast<const char*>(std::memchr(bytes, 0, size));
  const size_t split = nul ? size_t(nul - bytes) : size;

  TBehaviourData behaviour;
  if (ReadBehaviourData(std::string(bytes, split), behaviour)) {
    static const TypeKind kTypes[] = {TypeKind::Bool, TypeKind::Int, TypeKind::Float, TypeKind::String,
                                      TypeKind::Double};
    for (const auto& [name, member] : behaviour.members)
      for (TypeKind type : kTypes) {
        const TavroWord word = BehaviourArgument(behaviour, name, type);
        if (type == TypeKind::Bool && word > 1) std::abort();
        if ((type == TypeKind::String || type == TypeKind::Double) && word != 0) std::abort();
        if (word > 0xFFFFFFFFu) std::abort();  // 4-byte kinds fill only the low half
      }
    if (BehaviourArgument(behaviour, "\x01 no such member", TypeKind::Int) != 0) std::abort();
  }

  if (split < size) {
    TIniDocument info;
    info.Parse(bytes + split + 1, int32_t(size - split - 1), true);
    std::vector<std::string> parts;
    if (ReadPluginInfo(info, parts))
      for (const std::string& part : parts)
        if (part.empty() || part.find(',') != std::string::npos) std::abort();
  }
  return 0;
}
