// The whole binary project reader on arbitrary payloads, into a small
// database that already holds a project. The first byte picks the kind of
// file and the phases; the rest is the payload, stored as it is so that the
// fuzzer works on the decoder rather than on zlib.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "foundation/log.h"
#include "foundation/values/value_memory.h"
#include "objectmodel/binary_project.h"
#include "objectmodel/support/every_kind_db.h"
#include "objectmodel/xml_writer.h"

namespace {

std::string g_path;

void PutLE32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// Seeds: the payloads of a written project and savegame, when asked for.
void WriteSeeds(const char* folder) {
  everykind::TEveryKindDb db;
  everykind::Fill(db, 3, 2, true);
  for (int savegame = 0; savegame < 2; ++savegame) {
    TXMLStringWriter writer;
    if (!WriteBinaryProject(db, TString(), nullptr, savegame != 0, &writer)) continue;
    TMemoryBuffer& out = writer.GetBuffer();
    const uint32_t size = uint32_t(out.GetData()[8]) | (uint32_t(out.GetData()[9]) << 8) |
                          (uint32_t(out.GetData()[10]) << 16) | (uint32_t(out.GetData()[11]) << 24);
    TMemoryBuffer payload;
    payload.AddData(out.GetData() + 16, uint32_t(out.GetLength() - 16));
    if (!payload.Deompress(int32_t(size))) continue;
    const std::string name = std::string(folder) + (savegame ? "/savegame" : "/project");
    FILE* f = std::fopen(name.c_str(), "wb");
    if (!f) continue;
    const uint8_t mode = savegame ? 1 : 0;
    std::fwrite(&mode, 1, 1, f);
    std::fwrite(payload.GetData(), 1, size_t(payload.GetLength()), f);
    std::fclose(f);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SetLogLevel(-1);
  everykind::RegisterNames();
  g_path = "/dev/shm/kes_fuzz_binary_project_" + std::to_string(getpid()) + ".xob";
  if (const char* seeds = std::getenv("KES_FUZZ_SEED_DIR")) WriteSeeds(seeds);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool savegame = (data[0] & 1) != 0;
  const bool phased = (data[0] & 2) != 0;
  std::vector<uint8_t> file = {'K', 'B', 'I', 'N', 0, 0, 0, 0};
  PutLE32(file, uint32_t(size - 1));
  PutLE32(file, uint32_t(size - 1));
  file.insert(file.end(), data + 1, data + size);
  FILE* f = std::fopen(g_path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(file.data(), 1, file.size(), f);
  std::fclose(f);

  everykind::TEveryKindDb db;
  everykind::Fill(db, 1, 1, true);
  TXodFile in;
  if (!in.OpenForRead(WideFromUtf8(g_path.c_str()))) return 0;
  in.SetSavegame(savegame);
  // A project's values are carved from value memory, as the database's load does.
  std::optional<TValueMemoryScope> carving;
  if (!savegame) carving.emplace();
  if (phased && !savegame) {
    if (ReadBinaryProject(db, in, 0, nullptr, nullptr, nullptr))
      ReadBinaryProject(db, in, 1, nullptr, nullptr, nullptr);
  } else {
    ReadBinaryProject(db, in, 2, nullptr, nullptr, nullptr);
  }
  db.SetupParents();
  db.SortLinkRecords();
  ReleaseKeptBinaryPayload();
  return 0;
}
