#pragma once
// The biquad filters of the source buses, in the form OpenAL Soft's own
// filters take: high and low shelves and peaking bands from the Audio EQ
// Cookbook, with the gain standing where the cookbook has A.
#include <cstdint>

namespace soundengine {

enum ALfilterType : int32_t {
  ALfilterType_HighShelf = 0,
  ALfilterType_LowShelf = 1,
  ALfilterType_Peaking = 2,
};

struct ALfilterState {
  float x[2] = {0, 0};  // the last two inputs, newest first
  float y[2] = {0, 0};  // the last two outputs, newest first
  float b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
};

// Coefficients for a filter at `freqMult` of the sample rate; the history
// is kept. Shelves reach gain squared beyond their corner (gain at it);
// a peak reaches gain at its centre.
void ALfilterState_setParams(ALfilterState* filter, ALfilterType type, float gain, float freqMult, float rcpQ);
// rcpQ of a shelf of the given gain and slope.
float CalcRcpQFromSlope(float gain, float slope);
// rcpQ of a peak `width` octaves wide at `freqMult`.
float CalcRcpQFromBandwidth(float freqMult, float width);

// y = b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2 over count samples; dst may be src.
void ALfilterState_process(ALfilterState* filter, float* dst, const float* src, int32_t count);

// Output history above 1, below -1 or not a number is set to 0, so that a
// filter that blew up recovers.
void ResetBlownHistory(ALfilterState* filter);

// Active filters: bit 0 the low-pass state, bit 1 the high-pass state, run
// in that order. Returns src when none is active, else dst.
const float* DoFilters(ALfilterState* lowpass, ALfilterState* highpass, float* dst, const float* src, int32_t count,
                       int32_t activeFilters);

}  // namespace soundengine
