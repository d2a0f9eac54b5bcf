// Loading a generated project of 100,000 objects through the database's
// Load, in the XML and in the binary form, against rapidxml's parse of the
// same XML bytes alone.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <rapidxml/rapidxml.hpp>
#include <string>
#include <vector>

#include "foundation/log.h"
#include "objectmodel/binary_project.h"
#include "objectmodel/support/every_kind_db.h"

namespace {

using everykind::TEveryKindDb;

// 25,000 scenes with every field kind and three props each.
constexpr int32_t kScenes = 25000;
constexpr int32_t kPropsPerScene = 3;

long MinorFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

int64_t FileSize(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  return in ? int64_t(in.tellg()) : 0;
}

struct TProjectFiles {
  std::string xml;
  std::string binary;
  std::vector<char> xmlBytes;
  int64_t binaryBytes = 0;
  int32_t objects = 0;

  TProjectFiles() {
    // Every benchmark here runs on warm memory: the heap keeps what is freed
    // (below the largest size it maps on its own) instead of handing it back
    // to the system, so the next iteration does not time the page faults
    // that fetch it again, which on virtual machines can cost more than the
    // work being measured. What the loads map for themselves (the XML text of
    // this project) still comes and goes with each load.
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    SetLogLevel(kLogError);
    TEveryKindDb db;
    everykind::Fill(db, kScenes, kPropsPerScene, false);
    for (const TTable* table : db.TableOrder()) objects += table->GetObjectCount();
    const std::string stem = "/tmp/kes_bench_projectfile_" + std::to_string(getpid());
    xml = stem + ".xod";
    binary = stem + ".xob";
    db.Save(WideFromUtf8(xml.c_str()), nullptr);
    db.Save(WideFromUtf8(binary.c_str()), nullptr);
    std::ifstream in(xml, std::ios::binary);
    xmlBytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    binaryBytes = FileSize(binary);
  }
  ~TProjectFiles() {
    std::remove(xml.c_str());
    std::remove(binary.c_str());
  }
};

const TProjectFiles& Files() {
  static TProjectFiles files;
  return files;
}

void LoadThroughDatabase(benchmark::State& state, const std::string& path, int64_t bytes) {
  const TProjectFiles& files = Files();
  auto db = std::make_unique<TEveryKindDb>();
  // The first load of a process faults in all the memory it needs, which
  // costs more than the load itself on some machines; the parse below is
  // timed on memory already in use as well, so both are timed warm.
  if (!db->Load(WideFromUtf8(path.c_str()), TString(), false, 2, nullptr, nullptr, nullptr)) {
    state.SkipWithError("load failed");
  }
  const long faultsBefore = MinorFaults();
  for (auto _ : state) {
    if (!db->Load(WideFromUtf8(path.c_str()), TString(), false, 2, nullptr, nullptr, nullptr)) {
      state.SkipWithError("load failed");
    }
  }
  state.counters["faults_per_load"] =
      double(MinorFaults() - faultsBefore) / double(std::max<int64_t>(state.iterations(), 1));
  state.SetBytesProcessed(state.iterations() * bytes);
  state.counters["objects"] = files.objects;
  state.counters["file_bytes"] = double(bytes);
}

void BM_LoadXmlProject(benchmark::State& state) {
  LoadThroughDatabase(state, Files().xml, int64_t(Files().xmlBytes.size()));
}
BENCHMARK(BM_LoadXmlProject)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

void BM_LoadBinaryProject(benchmark::State& state) { LoadThroughDatabase(state, Files().binary, Files().binaryBytes); }
BENCHMARK(BM_LoadBinaryProject)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

// The parse alone, in place on a fresh copy of the bytes as the loader does.
void BM_RapidXmlParseOnly(benchmark::State& state) {
  const std::vector<char>& bytes = Files().xmlBytes;

  std::vector<char> text;
  for (auto _ : state) {
    text.assign(bytes.begin(), bytes.end());
    text.push_back(0);
    rapidxml::xml_document<char> document;
    document.parse<rapidxml::parse_default>(text.data());
    benchmark::DoNotOptimize(document.first_node());
  }
  state.SetBytesProcessed(state.iterations() * int64_t(bytes.size()));
}
BENCHMARK(BM_RapidXmlParseOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

void BM_WriteBinaryProject(benchmark::State& state) {
  TEveryKindDb db;
  everykind::Fill(db, kScenes, kPropsPerScene, false);
  const std::string path = "/tmp/kes_bench_projectfile_write_" + std::to_string(getpid()) + ".xob";
  for (auto _ : state) {
    if (!WriteBinaryProject(db, WideFromUtf8(path.c_str()), nullptr, false, nullptr))
      state.SkipWithError("write failed");
  }
  state.SetBytesProcessed(state.iterations() * FileSize(path));
  std::remove(path.c_str());
}
BENCHMARK(BM_WriteBinaryProject)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
