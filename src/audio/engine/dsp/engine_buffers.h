#pragma once
// The working buffers of a source bus render: A (interleaved source
// samples), B (one channel) and C (resampler output), 2048 floats plus the
// resampler's margin; and the block a voice renders its root into. One set
// per thread, so that renders on different threads cannot overwrite each
// other's samples.
#include <cstdint>

namespace soundengine {

constexpr int32_t kEngineBufferFloats = 2076;

struct TEngineBuffers {
  alignas(16) float a[kEngineBufferFloats];
  alignas(16) float b[kEngineBufferFloats];
  alignas(16) float c[kEngineBufferFloats];
  alignas(16) float scratch[2048];
};

TEngineBuffers& GetEngineBuffers();

}  // namespace soundengine
