/*
 * Resamples one channel by linear interpolation at a fixed-point step.
 */
#include "audio/engine/dsp/resampler.h"

#include <cstddef>

namespace soundengine {

const float* ResampleLinear(const void*, const float* src, uint32_t fraction, uint32_t step, float* dst,
                            int32_t count) {
  constexpr float kScale = 1.0f / kFractionOne;
  size_t p = 0;
  for (int32_t k = 0; k < count; ++k) {
    dst[k] = src[p] + (src[p + 1] - src[p]) * (float(fraction) * kScale);
    // From fraction 2048, a step of 6144 gives 8192: p moves 2 samples and the fraction becomes 0.
    fraction += step;
    p += fraction >> kFractionBits;
    fraction &= kFractionMask;
  }
  return dst;
}

TResampler SelectResampler(int32_t) { return ResampleLinear; }

}  // namespace soundengine
