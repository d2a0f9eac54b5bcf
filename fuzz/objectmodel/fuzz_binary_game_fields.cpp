// The reading of a few game-object fields from a binary savegame (the
// captions of savegame slots) on arbitrary payloads. The first byte picks
// whether the payload is stored as it is or compressed, so that the fuzzer
// reaches both the decoder and the growing inflated prefix.
#include <unistd.h>
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/io/file.h"
#include "foundation/log.h"
#include "objectmodel/binary_project.h"
#include "objectmodel/support/every_kind_db.h"

namespace {

std::string g_path;
everykind::TEveryKindDb* g_db = nullptr;

void PutLE32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SetLogLevel(-1);
  everykind::RegisterNames();
  g_db = new everykind::TEveryKindDb();
  everykind::Fill(*g_db, 1, 1, true);
  g_path = "/dev/shm/kes_fuzz_binary_game_fields_" + std::to_string(getpid()) + ".xob";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  const uint8_t* payload = data + 1;
  const uLong n = uLong(size - 1);
  std::vector<uint8_t> stored(payload, payload + n);
  if (data[0] & 1) {
    uLongf bound = compressBound(n);
    stored.resize(bound);
    if (compress(stored.data(), &bound, payload, n) != Z_OK) return 0;
    stored.resize(bound);
  }
  std::vector<uint8_t> file = {'K', 'B', 'I', 'N', 0, 0, 0, 0};
  // The announced size may disagree with the stored bytes (bit 1).
  PutLE32(file, uint32_t(n) + ((data[0] & 2) ? 7u : 0u));
  PutLE32(file, uint32_t(stored.size()));
  file.insert(file.end(), stored.begin(), stored.end());
  FILE* f = std::fopen(g_path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(file.data(), 1, file.size(), f);
  std::fclose(f);

  TFile in;
  if (!in.OpenForRead(WideFromUtf8(g_path.c_str()))) return 0;
  std::vector<TBinaryGameField> fields{{everykind::GameTitle}, {everykind::GameScore}, {everykind::GameScenes}};
  ReadBinaryGameFields(*g_db, in, fields);
  return 0;
}
