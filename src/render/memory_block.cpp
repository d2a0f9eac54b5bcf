/*
 * Allocates raw pixel memory without throwing and reports one fixed pixel layout.
 */
#include "render/memory_block.h"

#include <new>

#include "foundation/log.h"

TMemoryBlock::TMemoryBlock(int32_t size, const char* what) {
  if (size > 0) buffer.reset(new (std::nothrow) uint8_t[static_cast<size_t>(size)]);
  if (size < 0 || (size > 0 && !buffer)) {
    KES_LOG(kLogError, "%s: %d bytes could not be allocated", what ? what : "memory block", size);
    return;
  }
  // Failures returned above, so a nonzero size here has its buffer.
  capacity = size;
}

void GetPixelLayout(bool& rgbOrder, bool& bottomUp) {
  rgbOrder = true;
  bottomUp = false;
}
