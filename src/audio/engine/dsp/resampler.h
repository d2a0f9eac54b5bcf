#pragma once
// The linear resampler of the source buses: positions carry 12 fraction
// bits (4096 = one source sample).
#include <cstdint>

namespace soundengine {

constexpr int32_t kFractionBits = 12;
constexpr int32_t kFractionOne = 1 << kFractionBits;
constexpr int32_t kFractionMask = kFractionOne - 1;

// dst[k] = src[p] + (src[p + 1] - src[p]) * fraction / 4096, then fraction
// advances by step and p by its whole part. Reads src up to the sample after
// the last position used. The state is unused (always null). Returns dst.
using TResampler = const float* (*)(const void* state, const float* src, uint32_t fraction, uint32_t step, float* dst,
                                    int32_t count);

const float* ResampleLinear(const void* state, const float* src, uint32_t fraction, uint32_t step, float* dst,
                            int32_t count);

// Kind 1 is linear, the only kind the engine asks for; others give it too.
TResampler SelectResampler(int32_t kind);

}  // namespace soundengine
