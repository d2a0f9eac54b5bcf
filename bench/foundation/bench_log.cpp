// Cost of a log call site whose level is filtered out, and of a line that is
// written to standard output and the log file.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "foundation/log.h"

namespace {

void BM_LogSuppressed(benchmark::State& state) {
  SetLogLevel(1);
  int value = 0;
  for (auto _ : state) {
    KES_LOG(kLogInfo, u"value %d", value);
    benchmark::DoNotOptimize(++value);
  }
  SetLogLevel(3);
}
BENCHMARK(BM_LogSuppressed);

// Standard output and the file both go to /dev/null, so the figure is the
// log's own work plus two writes and a flush.
void BM_LogWrittenLine(benchmark::State& state) {
  fflush(stdout);
  int saved = dup(1);
  int devnull = open("/dev/null", O_WRONLY);
  dup2(devnull, 1);
  FILE* file = fopen("/dev/null", "w");
  SetLogFile(&file);
  SetLogLevel(3);
  int value = 0;
  const char16_t* name = u"Szene_01";
  for (auto _ : state) {
    KES_LOG(kLogInfo, u"loaded scene %s with %d objects", name, value++);
  }
  SetLogFile(nullptr);
  fclose(file);
  fflush(stdout);
  dup2(saved, 1);
  close(saved);
  close(devnull);
}
BENCHMARK(BM_LogWrittenLine);

}  // namespace
