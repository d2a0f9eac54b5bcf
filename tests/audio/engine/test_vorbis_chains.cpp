// A Vorbis chain whose later link is damaged: what the reader does once a
// read has failed.
#include <gtest/gtest.h>
#include <vorbis/vorbisfile.h>

#include <memory>
#include <vector>

#include "audio/engine/audio_data_source.h"
#include "audio/support/audio_fixtures.h"
#include "support/log_capture.h"

using namespace audiotest;
using soundengine::AudioDataSource;
using soundengine::CreateDataSource;

// vorbisfile 1.3.7 loses a serial-number list of 8 bytes inside some failed
// ov_open_callbacks calls on chains; the allocation never reaches the
// caller. Only this program opens such chains.
extern "C" const char* __lsan_default_suppressions() { return "leak:libvorbisfile.so\n"; }

// A chain of two packaged sounds whose second link has a damaged setup
// header: the first link plays, the read that reaches the second fails, and
// from then on the source gives the end, a seek back to the start included.
// A seek into the second link fails the same way.
TEST(VorbisChains, TheSourceStaysAtItsEndAfterAFailedRead) {
  const Bytes first = PackagedSound("bell");
  const Bytes second = PackagedSound("message");
  ASSERT_FALSE(first.empty());
  const TSetupHeader setup = FindVorbisSetupHeader(second);
  ASSERT_NE(setup.audio, 0u);
  bool tried = false;
  for (size_t at = setup.start + 7; at < setup.audio && !tried; at += 13) {
    if (InOggPageHeader(second, at)) continue;
    Bytes chain = first;
    chain.insert(chain.end(), second.begin(), second.end());
    chain[first.size() + at] ^= 0x5A;
    FixOggChecksums(chain);
    TLogCapture quiet;
    std::unique_ptr<AudioDataSource> source = CreateDataSource(chain.data(), int64_t(chain.size()));
    if (source == nullptr) continue;
    int32_t error = 0;
    const std::vector<int16_t> played = DecodeAll(*source, 8192, &error);
    std::vector<uint8_t> buffer(8192);
    // The read that meets the failure gives the samples before it; the
    // failure comes with the next one.
    if (error >= 0) error = source->Read(buffer.data(), int32_t(buffer.size()));
    if (error >= 0 || error == OV_HOLE) continue;  // this copy plays, or only has a gap
    tried = true;
    SCOPED_TRACE(at);
    EXPECT_FALSE(played.empty());  // the first link
    EXPECT_EQ(source->Read(buffer.data(), int32_t(buffer.size())), 0);
    for (int32_t ms : {0, 100, source->GetLength() - 10}) {
      EXPECT_EQ(source->Seek(ms), 0);
      EXPECT_EQ(source->Read(buffer.data(), int32_t(buffer.size())), 0) << ms;
    }
    // A seek straight into the second link (the length is the first
    // link's) fails there, before anything is decoded.
    TLogCapture log(kLogError);
    std::unique_ptr<AudioDataSource> fresh = CreateDataSource(chain.data(), int64_t(chain.size()));
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->Seek(fresh->GetLength() + 200), 0);
    EXPECT_TRUE(log.Has("Ogg/Vorbis seek failed")) << log.Joined();
    EXPECT_EQ(fresh->Read(buffer.data(), int32_t(buffer.size())), 0);
    EXPECT_EQ(fresh->Seek(0), 0);
    EXPECT_EQ(fresh->Read(buffer.data(), int32_t(buffer.size())), 0);
  }
  EXPECT_TRUE(tried) << "no damaged second link failed a read";
}
