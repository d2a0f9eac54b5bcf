// The whole XML load of a file into a small database of every field kind,
// as a project or as a savegame. A load must never crash or escape with an
// exception, and a refused file must leave the database as it was.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "foundation/log.h"
#include "objectmodel/project_reader.h"
#include "objectmodel/support/every_kind_db.h"

namespace {

const std::string& Path() {
  static const std::string path = "/tmp/fuzz_xml_loader_" + std::to_string(getpid()) + ".xod";
  return path;
}

std::string Filled() {
  everykind::TEveryKindDb db;
  everykind::FillEdgeValues(db);
  return Utf8FromWide(db.SaveToString());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = (SetLogLevel(-1), true);
  (void)quiet;
  static const std::string before = Filled();
  FILE* f = std::fopen(Path().c_str(), "wb");
  if (!f) return 0;
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
  everykind::TEveryKindDb db;
  everykind::FillEdgeValues(db);
  const bool savegame = size % 3 == 0;
  const bool ok =
      db.Load(WideFromUtf8(Path().c_str()), TString(), savegame, kLoadPhaseSingle, nullptr, nullptr, nullptr);
  if (!ok && Utf8FromWide(db.SaveToString()) != before) __builtin_trap();
  return 0;
}
