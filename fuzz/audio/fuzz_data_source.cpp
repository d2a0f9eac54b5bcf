// Sound files are outside data: whatever the bytes, choosing and opening a
// decoder, reading, seeking and describing must stay inside them.
// Run with LSAN_OPTIONS=suppressions=fuzz/audio/lsan.supp: vorbisfile itself
// loses 8 bytes in some failed opens.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "audio/engine/audio_data_source.h"
#include "foundation/log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    av_log_set_level(AV_LOG_QUIET);
    SetLogLevel(-1);
    return true;
  }();
  (void)quiet;
  if (size < 2) return 0;
  // The first two bytes steer the reads and the seek; the rest is the file,
  // copied to exactly its size so that any read past it is caught.
  const int32_t readSize = 2 + (data[0] % 64) * 128;
  const int32_t seekMs = (data[1] - 128) * 37;
  std::vector<uint8_t> file(data + 2, data + size);
  std::unique_ptr<soundengine::AudioDataSource> source =
      soundengine::CreateDataSource(file.empty() ? nullptr : file.data(), int64_t(file.size()));
  if (source == nullptr) return 0;
  std::vector<uint8_t> buffer(static_cast<size_t>(readSize));
  for (int pass = 0; pass < 2; ++pass) {
    for (int i = 0; i < 32; ++i) {
      const int32_t got = source->Read(buffer.data(), readSize);
      if (got > readSize) __builtin_trap();
      if (got == 0) break;
    }
    source->Seek(seekMs);
    source->GetPosition();
  }
  source->GetLength();
  source->Describe();
  return 0;
}
