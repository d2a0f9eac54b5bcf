// Loading a generated project of 100,000 objects in its binary form.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "foundation/file.h"
#include "foundation/log.h"
#include "objectmodel/binary_project.h"
#include "objectmodel/support/every_kind_db.h"

namespace {

using everykind::TEveryKindDb;

// 25,000 scenes with every field kind and three props each.
constexpr int32_t kScenes = 25000;
constexpr int32_t kPropsPerScene = 3;

struct TProjectFiles {
  std::string binary;
  int64_t binaryBytes = 0;
  int32_t objects = 0;

  TProjectFiles() {
    SetLogLevel(kLogError);
    TEveryKindDb db;
    everykind::Fill(db, kScenes, kPropsPerScene, false);
    for (const TTable* table : db.TableOrder()) objects += table->GetObjectCount();
    const std::string stem = "/tmp/kes_bench_projectfile_" + std::to_string(getpid());
    binary = stem + ".xob";
    WriteBinaryProject(db, WideFromUtf8(binary.c_str()), nullptr, false, nullptr);
    binaryBytes = FileSize(binary);
  }
  ~TProjectFiles() { std::remove(binary.c_str()); }

  static int64_t FileSize(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return 0;
    std::fseek(f, 0, SEEK_END);
    const long size = std::ftell(f);
    std::fclose(f);
    return size;
  }
};

const TProjectFiles& Files() {
  static TProjectFiles files;
  return files;
}

void BM_LoadBinaryProject(benchmark::State& state) {
  const TProjectFiles& files = Files();
  auto db = std::make_unique<TEveryKindDb>();
  for (auto _ : state) {
    TXodFile file;
    file.OpenForRead(WideFromUtf8(files.binary.c_str()));
    if (!ReadBinaryProject(*db, file, 2, nullptr, nullptr, nullptr)) state.SkipWithError("load failed");
    db->SetupParents();
    db->SortLinkRecords();
  }
  state.SetBytesProcessed(state.iterations() * files.binaryBytes);
  state.counters["objects"] = files.objects;
  state.counters["file_bytes"] = double(files.binaryBytes);
}
BENCHMARK(BM_LoadBinaryProject)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WriteBinaryProject(benchmark::State& state) {
  TEveryKindDb db;
  everykind::Fill(db, kScenes, kPropsPerScene, false);
  const std::string path = "/tmp/kes_bench_projectfile_write_" + std::to_string(getpid()) + ".xob";
  for (auto _ : state) {
    if (!WriteBinaryProject(db, WideFromUtf8(path.c_str()), nullptr, false, nullptr)) state.SkipWithError("write failed");
  }
  state.SetBytesProcessed(state.iterations() * TProjectFiles::FileSize(path));
  std::remove(path.c_str());
}
BENCHMARK(BM_WriteBinaryProject)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
