/*
 * Gives each thread its own buffers, zeroed at first use.
 */
#include "audio/engine/dsp/engine_buffers.h"

namespace soundengine {

TEngineBuffers& GetEngineBuffers() {
  thread_local TEngineBuffers buffers{};
  return buffers;
}

}  // namespace soundengine
