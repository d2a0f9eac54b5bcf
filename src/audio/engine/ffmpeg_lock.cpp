/*
 * Holds one process-wide mutex, built on the first call.
 */
#include "audio/engine/ffmpeg_lock.h"

#include "foundation/platform/thread.h"

TMutex& GetFFmpegLock() {
  static TMutex lock;
  return lock;
}
