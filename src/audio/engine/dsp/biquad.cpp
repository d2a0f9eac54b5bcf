/*
 * Computes biquad coefficients for shelves and peaks and runs blocks of samples through them. The
 * two Calc functions yield the rcpQ that ALfilterState_setParams takes. The state then keeps its
 * coefficients until they are set again, while ALfilterState_process carries the last inputs and
 * outputs from one block to the next.
 */
#include "audio/engine/dsp/biquad.h"

#include <algorithm>
#include <cmath>

namespace soundengine {

void ALfilterState_setParams(ALfilterState* filter, ALfilterType type, float gain, float freqMult, float rcpQ) {
  // At -100 dB and below the filter is as good as silent; 0 would divide.
  gain = std::max(gain, 0.00001f);
  const float w0 = 2.0f * float(M_PI) * freqMult;
  const float cosW0 = std::cos(w0);
  const float alpha = std::sin(w0) / 2.0f * rcpQ;
  // An unlisted type keeps these values, which pass the input through unchanged.
  float b[3] = {1, 0, 0};
  float a[3] = {1, 0, 0};
  switch (type) {
    case ALfilterType_HighShelf: {
      const float root = 2.0f * std::sqrt(gain) * alpha;
      b[0] = gain * ((gain + 1) + (gain - 1) * cosW0 + root);
      b[1] = -2.0f * gain * ((gain - 1) + (gain + 1) * cosW0);
      b[2] = gain * ((gain + 1) + (gain - 1) * cosW0 - root);
      a[0] = (gain + 1) - (gain - 1) * cosW0 + root;
      a[1] = 2.0f * ((gain - 1) - (gain + 1) * cosW0);
      a[2] = (gain + 1) - (gain - 1) * cosW0 - root;
      break;
    }
    case ALfilterType_LowShelf: {
      const float root = 2.0f * std::sqrt(gain) * alpha;
      b[0] = gain * ((gain + 1) - (gain - 1) * cosW0 + root);
      b[1] = 2.0f * gain * ((gain - 1) - (gain + 1) * cosW0);
      b[2] = gain * ((gain + 1) - (gain - 1) * cosW0 - root);
      a[0] = (gain + 1) + (gain - 1) * cosW0 + root;
      a[1] = -2.0f * ((gain - 1) + (gain + 1) * cosW0);
      a[2] = (gain + 1) + (gain - 1) * cosW0 - root;
      break;
    }
    case ALfilterType_Peaking: {
      // The cookbook's A is the square root of the gain at the centre.
      const float root = std::sqrt(gain);
      // With gain 4, freqMult 0.25 and rcpQ 1, root is 2 and alpha 0.5: b0 becomes 2 / 1.25 = 1.6,
      // b2 0 and a2 0.6, so the centre gets 1.6 / (1 - 0.6) = 4.
      b[0] = 1 + alpha * root;
      b[1] = -2.0f * cosW0;
      b[2] = 1 - alpha * root;
      a[0] = 1 + alpha / root;
      a[1] = -2.0f * cosW0;
      a[2] = 1 - alpha / root;
      break;
    }
  }
  // Dividing by a[0] here spares the sample loop a division.
  filter->b0 = b[0] / a[0];
  filter->b1 = b[1] / a[0];
  filter->b2 = b[2] / a[0];
  filter->a1 = a[1] / a[0];
  filter->a2 = a[2] / a[0];
}

// Slope 1 gives the square root of 2 at any gain; gain and slope must be above 0.
float CalcRcpQFromSlope(float gain, float slope) {
  return std::sqrt((1.0f / gain + gain) * (1.0f / slope - 1.0f) + 2.0f);
}

float CalcRcpQFromBandwidth(float freqMult, float width) {
  const float w0 = 2.0f * float(M_PI) * freqMult;
  return 2.0f * std::sinh(std::log(2.0f) / 2.0f * width * w0 / std::sin(w0));
}

void ALfilterState_process(ALfilterState* f, float* dst, const float* src, int32_t count) {
  float x1 = f->x[0], x2 = f->x[1], y1 = f->y[0], y2 = f->y[1];
  for (int32_t i = 0; i < count; ++i) {
    // The input is read before dst[i] is written, which is what allows dst to be src.
    const float x = src[i];
    const float y = f->b0 * x + f->b1 * x1 + f->b2 * x2 - f->a1 * y1 - f->a2 * y2;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    dst[i] = y;
  }
  f->x[0] = x1;
  f->x[1] = x2;
  f->y[0] = y1;
  f->y[1] = y2;
}

void ResetBlownHistory(ALfilterState* filter) {
  for (float& y : filter->y) {
    // The negated test also catches NaN, for which every comparison is false.
    if (!(y >= -1.0f && y <= 1.0f)) y = 0.0f;
  }
}

const float* DoFilters(ALfilterState* lowpass, ALfilterState* highpass, float* dst, const float* src, int32_t count,
                       int32_t activeFilters) {
  switch (activeFilters & 3) {
    case 1:
      ALfilterState_process(lowpass, dst, src, count);
      return dst;
    case 2:
      ALfilterState_process(highpass, dst, src, count);
      return dst;
    case 3:
      ALfilterState_process(lowpass, dst, src, count);
      ALfilterState_process(highpass, dst, dst, count);
      return dst;
    default:
      // Nothing is copied to dst here, so callers must go on with the returned pointer.
      return src;
  }
}

}  // namespace soundengine
