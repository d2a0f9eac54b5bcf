/*
 * Records timed sections of a frame and sends them to the editor as one text message. Sections
 * with a negative lane nest: each begin hangs a sample under the innermost open one, and each end
 * closes that one. Sections with a lane of 0 or more go into a flat list shared by threads under
 * laneMutex. The tree has no lock, so it must stay on one thread. The report closes, sorts, writes
 * and drops what was recorded, then restarts the time base from which start times are counted.
 */
#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

#include "foundation/link/editor_link.h"

namespace {

struct TProfileSample {
  int32_t category = 0;
  uint64_t startCounter = 0;
  std::string name;
  double startMs = 0;
  double durationMs = 0;
  int32_t lane = -1;
  // A flat section is closed once; later ends of its lane look further back.
  bool ended = false;
  // Held by pointer so that a sample keeps its address when the list grows; openStack relies on
  // that.
  std::vector<std::unique_ptr<TProfileSample>> children;
};

uint64_t SdlCounter() { return SDL_GetPerformanceCounter(); }

std::atomic<uint64_t (*)()> counterNow{&SdlCounter};
// 0 means not known yet; TicksPerMs then asks SDL and keeps the answer.
std::atomic<uint64_t> counterFrequency{0};
// Read by lane threads while the report resets it.
std::atomic<uint64_t> frameBaseCounter{0};

// Main thread only.
std::vector<std::unique_ptr<TProfileSample>> roots;
// Points into the samples that roots owns, outermost first, so it must be empty whenever roots is
// cleared.
std::vector<TProfileSample*> openStack;

std::atomic<void (*)(int32_t, std::string_view, int32_t)> observeBegin{nullptr};
std::atomic<void (*)(int32_t, int32_t)> observeEnd{nullptr};
std::atomic<void (*)()> observeReport{nullptr};

std::mutex laneMutex;
std::vector<std::unique_ptr<TProfileSample>> laneSamples;

uint64_t CounterNow() { return counterNow.load(std::memory_order_relaxed)(); }

double TicksPerMs() {
  uint64_t frequency = counterFrequency.load(std::memory_order_relaxed);
  if (frequency == 0) {
    frequency = SDL_GetPerformanceFrequency();
    counterFrequency.store(frequency, std::memory_order_relaxed);
  }
  return double(frequency) / 1000.0;
}

std::unique_ptr<TProfileSample> MakeSample(int32_t category, std::string_view name, int32_t lane) {
  auto sample = std::make_unique<TProfileSample>();
  sample->category = category;
  // Copied, because the caller's text need not outlive the section.
  sample->name = name;
  sample->lane = lane;
  sample->startCounter = CounterNow();
  sample->startMs = ElapsedMs(frameBaseCounter.load(std::memory_order_relaxed));
  return sample;
}

// An end without an open section has nothing to close.
void CloseInnermost() {
  if (openStack.empty()) return;
  TProfileSample* sample = openStack.back();
  sample->durationMs = ElapsedMs(sample->startCounter);
  openStack.pop_back();
}

// Longest first; the stable sort leaves sections of equal duration in begin order.
void SortByDuration(std::vector<std::unique_ptr<TProfileSample>>& list, int depth) {
  std::stable_sort(list.begin(), list.end(),
                   [](const auto& a, const auto& b) { return a->durationMs > b->durationMs; });
  // The child lists of the first four levels are sorted; deeper ones keep
  // their begin order.
  if (depth >= 5) return;
  for (auto& sample : list) SortByDuration(sample->children, depth + 1);
}

void AppendF(std::string& out, const char* format, double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, value);
  out += buffer;
}

void AppendInt(std::string& out, int64_t value) {
  out += std::to_string(value);
  out += ';';
}

// The byte count goes first, so a name may itself contain ';': "draw" becomes "4;draw;".
void AppendString(std::string& out, const std::string& text) {
  AppendInt(out, int64_t(text.size()));
  out += text;
  out += ';';
}

// Depth first, each list led by its count, so a leaf ends in "0;". One childless section of
// category 3 named "hud", 1.5 ms long and begun at 0.25 ms, gives
// "1;3;1.500000;0.250000;3;hud;0;".
void AppendTree(std::string& out, const std::vector<std::unique_ptr<TProfileSample>>& list) {
  AppendInt(out, int64_t(list.size()));
  for (const auto& sample : list) {
    AppendInt(out, sample->category);
    AppendF(out, "%f;", sample->durationMs);
    AppendF(out, "%f;", sample->startMs);
    AppendString(out, sample->name);
    AppendTree(out, sample->children);
  }
}

}  // namespace

void SetFrameProfilingOn(bool on) {
  std::atomic<bool>& profilingOn = TEditorLink::frameProfilingOn;
  // The base is set before the flag, so a thread that sees profiling on finds it ready. Switching
  // on twice does not restart the frame.
  if (on && !profilingOn.load()) frameBaseCounter = CounterNow();
  profilingOn.store(on);
  if (on) return;
  openStack.clear();
  roots.clear();
  std::lock_guard<std::mutex> lock(laneMutex);
  laneSamples.clear();
}

void SetProfilerObserver(const TProfilerObserver& observer) {
  observeBegin.store(observer.begin);
  observeEnd.store(observer.end);
  observeReport.store(observer.report);
}

bool IsFrameProfilingOn() { return TEditorLink::frameProfilingOn.load(std::memory_order_relaxed); }

// The signed cast makes a counter slightly ahead of now a small negative time instead of a huge
// one: 1500 against 1000 at 1000 ticks per millisecond gives -0.5.
double ElapsedMs(uint64_t counter) { return double(int64_t(CounterNow() - counter)) / TicksPerMs(); }

void SetProfilerCounter(uint64_t (*now)(), uint64_t ticksPerSecond) {
  counterNow.store(now ? now : &SdlCounter);
  counterFrequency.store(now ? ticksPerSecond : 0);
  // The old base came from another counter and cannot be compared with the new one.
  frameBaseCounter = CounterNow();
}

void TEditorLink::BeginSampleOn(int32_t category, std::string_view name, int32_t lane) {
  if (auto observe = observeBegin.load()) observe(category, name, lane);
  if (lane < 0) {
    std::unique_ptr<TProfileSample> sample = MakeSample(category, name, lane);
    TProfileSample* raw = sample.get();
    (openStack.empty() ? roots : openStack.back()->children).push_back(std::move(sample));
    openStack.push_back(raw);
    return;
  }
  // Made before the lock is taken, so threads do not wait for each other's allocation.
  std::unique_ptr<TProfileSample> sample = MakeSample(category, name, lane);
  std::lock_guard<std::mutex> lock(laneMutex);
  laneSamples.push_back(std::move(sample));
}

void TEditorLink::EndSampleOn(int32_t category, int32_t lane) {
  if (auto observe = observeEnd.load()) observe(category, lane);
  if (lane < 0) {
    // The category is not compared: whatever is innermost gets closed.
    CloseInnermost();
    return;
  }
  std::lock_guard<std::mutex> lock(laneMutex);
  // Newest first, so sections nested within one lane close inside out: after A and B begin on lane
  // 2, the first end closes B, the second A.
  for (auto it = laneSamples.rbegin(); it != laneSamples.rend(); ++it) {
    TProfileSample& sample = **it;
    if (sample.lane != lane || sample.ended) continue;
    sample.durationMs = ElapsedMs(sample.startCounter);
    sample.ended = true;
    return;
  }
}

void TEditorLink::SendFrameProfile() {
  if (!IsFrameProfilingOn()) return;
  if (auto observe = observeReport.load()) observe();
  // Sections still open are closed now: the next frame must not nest into
  // samples that this report frees.
  while (!openStack.empty()) CloseInnermost();
  SortByDuration(roots, 1);
  double total = 0;
  // Only the roots are added up, since a child's time already lies within its parent's.
  for (const auto& root : roots) total += root->durationMs;
  std::string payload;
  AppendF(payload, "%f;", total);
  AppendTree(payload, roots);
  {
    std::lock_guard<std::mutex> lock(laneMutex);
    AppendInt(payload, int64_t(laneSamples.size()));
    for (const auto& sample : laneSamples) {
      AppendInt(payload, sample->category);
      AppendInt(payload, sample->lane);
      AppendF(payload, "%f;", sample->durationMs);
      AppendF(payload, "%f;", sample->startMs);
      AppendString(payload, sample->name);
    }
    laneSamples.clear();
  }
  // Sent after laneMutex is released, so a slow socket does not hold up threads that record lanes.
  GetEditorLink().Send(MakeMessageId("PFFR"), payload);
  roots.clear();
  // Taken last, so the next frame's start times leave out the building and sending of this report.
  frameBaseCounter = CounterNow();
}
