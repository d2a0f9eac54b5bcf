// Arbitrary bytes as a container file: the index reader, entry ranges,
// memory loads and the decoding of every entry.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "foundation/container/composed_file.h"
#include "foundation/io/file.h"
#include "foundation/io/memory_buffer.h"
#include "foundation/log.h"
#include "foundation/text/tstring.h"

namespace {

const std::string& FuzzPath() {
  static const std::string path = [] {
    const char* tmp = getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/kes-fuzz-container-" + std::to_string(getpid()) + ".kes";
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SetLogLevel(-1);
  if (size == 0) return 0;
  // The first byte picks the password; the rest is the file.
  const TString password = data[0] & 1 ? TString(u"pw") : TString();
  FILE* f = std::fopen(FuzzPath().c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data + 1, 1, size - 1, f);
  std::fclose(f);

  TComposedFile container;
  if (container.Open(WideFromUtf8(FuzzPath().c_str()), password, -1)) {
    int32_t count = container.GetEntryCount();
    for (int32_t i = 0; i < count && i < 64; ++i) {
      TFile entry;
      if (container.OpenEntry(entry, u"e.png#k#-01#00000#", i)) {
        TMemoryBuffer bytes;
        entry.ReadAll(bytes);
        uint32_t word = 0;
        entry.Seek(-4, SEEK_END);
        entry.ReadUInt32(&word);
      }
      TMemoryFile memory;
      container.LoadEntryToMemory(memory, u"e", i);
      TMemoryBuffer content;
      container.LoadEntryContent(i, content);
    }
  }
  std::remove(FuzzPath().c_str());
  return 0;
}
