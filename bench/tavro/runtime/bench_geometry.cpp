// The two mat4 Mul natives through their typed entries, as compiled code
// calls them, against TMatrix4::Transform and Multiply called directly, in
// the same run.
#include <benchmark/benchmark.h>

#include <string>

#include "render/vector_math.h"
#include "tavro/runtime/registry/geometry_natives.h"
#include "tavro/runtime/registry/native_registry.h"

namespace {

using namespace geometry_natives;

// Finds the native mat4 Mul whose params[1] has the type `second`, which tells the vec4 overload
// from the mat4 one. A method list ends at an entry with a null name. Returns null when no class
// or overload matches.
const NativeMethod* Mul(int32_t second) {
  for (int32_t i = 0; i < kNativeClassCount; ++i) {
    if (std::string(NativeClasses()[i].name) != "mat4") continue;
    for (const NativeMethod* m = NativeClasses()[i].methods; m->name != nullptr; ++m)
      if (std::string(m->name) == "Mul" && m->params[1].type == second) return m;
  }
  return nullptr;
}

// Fills the matrix with fixed values, the same at each call: element 7 is 0.25 * 2 + 0.1 * 7 =
// 1.2.
TMatrix4 Sample() {
  TMatrix4 m;
  for (int i = 0; i < 16; ++i) m.m[i] = 0.25f * float(i % 5) + 0.1f * float(i);
  return m;
}

void BM_TransformBaseline(benchmark::State& state) {
  const TMatrix4 m = Sample();
  const TVector4 v{1, 2, 3, 1};
  for (auto _ : state) {
    TVector4 r = TMatrix4::Transform(m, v);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_TransformBaseline);

void BM_Mat4MulVec4ThroughItsEntry(benchmark::State& state) {
  const NativeMethod* mul = Mul(tc::Vec4);
  if (mul == nullptr) state.SkipWithError("no mat4 Mul(vec4)");
  using Entry = TavroWord (*)(TavroWord, TavroWord, TavroWord);
  // With no method found `entry` is null, but the loop below does not call it: after SkipWithError
  // it runs zero rounds.
  const auto entry = mul != nullptr ? reinterpret_cast<Entry>(mul->native.entry) : nullptr;
  const TMatrix4 m = Sample();
  const Vec4 v{{1, 2, 3, 1}};
  Vec4 r;
  for (auto _ : state) {
    // The result is written through the first word, the address of r; the receiver and the
    // argument follow, also as addresses.
    entry(reinterpret_cast<TavroWord>(&r), reinterpret_cast<TavroWord>(&m), reinterpret_cast<TavroWord>(&v));
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_Mat4MulVec4ThroughItsEntry);

void BM_MultiplyBaseline(benchmark::State& state) {
  const TMatrix4 a = Sample(), b = Sample();
  for (auto _ : state) {
    // The operands stand in the reverse order of the entry's call below, which passes a and then
    // b. Both are the same Sample matrix, so the product is the same either way.
    TMatrix4 r = Multiply(b, a);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_MultiplyBaseline);

void BM_Mat4MulMat4ThroughItsEntry(benchmark::State& state) {
  const NativeMethod* mul = Mul(tc::Mat4);
  if (mul == nullptr) state.SkipWithError("no mat4 Mul(mat4)");
  using Entry = TavroWord (*)(TavroWord, TavroWord, TavroWord);
  const auto entry = mul != nullptr ? reinterpret_cast<Entry>(mul->native.entry) : nullptr;
  const TMatrix4 a = Sample(), b = Sample();
  Mat4 r;
  for (auto _ : state) {
    entry(reinterpret_cast<TavroWord>(&r), reinterpret_cast<TavroWord>(&a), reinterpret_cast<TavroWord>(&b));
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_Mat4MulMat4ThroughItsEntry);

}  // namespace
