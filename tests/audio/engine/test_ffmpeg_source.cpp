// The FFmpeg reader: MP3 and FLAC made by ffmpeg, delivered at 48000 Hz;
// seeking; nested opens refused; damaged input.
#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
}

#include <cstdio>
#include <cstring>

#include "audio/engine/data_source_ffmpeg.h"
#include "audio/support/audio_fixtures.h"
#include "support/log_capture.h"
#include "support/temp_tree.h"

using namespace audiotest;
using soundengine::AudioDataSource;
using soundengine::AudioDataSourceFFMPEG;
using soundengine::CreateDataSource;

namespace {

// A tone as `codec` in `container`, and ffmpeg's own decode of it to 48000 Hz
// 16-bit samples with `outChannels` channels.
struct TEncoded {
  Bytes file;
  // Interleaved, so its size is frames times channels.
  std::vector<int16_t> reference;
};

// Writes the tone as a wave file, encodes it, then lets ffmpeg decode the result for comparison.
// The file names are fixed and -y overwrites them, so one tree serves many calls, but each call
// replaces the files of the one before. A failed tool is recorded without stopping the function.
TEncoded Encode(const TempTree& tree, const std::string& args, const std::string& extension, int32_t channels,
                int32_t rate, int32_t frames, int32_t outChannels) {
  WriteBytes(tree.At("in.wav"),
             SimpleWave(1, uint16_t(channels), uint32_t(rate), 16, AsBytes(Tone(frames, channels, rate, 440))));
  const std::string out = tree.At("out." + extension);
  EXPECT_TRUE(RunTool("ffmpeg -y -i " + tree.At("in.wav") + " " + args + " " + out));
  EXPECT_TRUE(RunTool("ffmpeg -y -i " + out + " -f s16le -ar 48000 -ac " + std::to_string(outChannels) + " " +
                      tree.At("ref.raw")));
  TEncoded e;
  e.file = ReadBytes(out);
  const Bytes raw = ReadBytes(tree.At("ref.raw"));
  // Two bytes make a sample; an odd last byte is dropped here and by the copy below.
  e.reference.resize(raw.size() / 2);
  std::memcpy(e.reference.data(), raw.data(), e.reference.size() * 2);
  return e;
}

}  // namespace

TEST(FfmpegSource, DecodesAt48000Hz) {
  TempTree tree;
  struct Case {
    const char* what;
    std::string args, extension;
    int32_t channels, rate, outChannels;
    const char* codec;
  };
  const Case cases[] = {
      {"MP3 mono", "-c:a libmp3lame -b:a 128k", "mp3", 1, 44100, 1, "mp3"},
      {"MP3 stereo", "-c:a libmp3lame -b:a 128k", "mp3", 2, 44100, 2, "mp3"},
      // FLAC frames of 4096 samples overfill the conversion buffer.
      {"FLAC stereo", "-c:a flac", "flac", 2, 44100, 2, "flac"},
      {"FLAC six channels", "-c:a flac", "flac", 6, 48000, 2, "flac"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // As many frames as the rate makes one second, which the length and the description are
    // checked against.
    const TEncoded e = Encode(tree, c.args, c.extension, c.channels, c.rate, c.rate, c.outChannels);
    std::unique_ptr<AudioDataSource> source = CreateDataSource(e.file.data(), int64_t(e.file.size()));
    ASSERT_NE(source, nullptr);
    ASSERT_NE(dynamic_cast<AudioDataSourceFFMPEG*>(source.get()), nullptr);
    EXPECT_EQ(source->GetChannels(), c.outChannels);
    EXPECT_EQ(source->GetSampleRate(), 48000);
    EXPECT_EQ(source->GetALFormat(), c.outChannels == 1 ? 0x1101 : 0x1103);
    EXPECT_NEAR(source->GetLength(), 1000, 60);  // MP3 durations count the encoder's padding
    const std::string description = source->Describe();
    // Finding the name at position 0 means that the description starts with it.
    EXPECT_EQ(description.rfind(c.codec, 0), 0u) << description;
    EXPECT_NE(description.find(" 48000Hz " + std::to_string(c.outChannels) + " Channels 1."), std::string::npos)
        << description;
    // A read of an odd size still gives whole frames.
    std::vector<int16_t> got(4099);
    const int32_t first = source->Read(reinterpret_cast<uint8_t*>(got.data()), 4099);
    // Mono frames take 2 bytes, so 4099 is cut to 4098; stereo frames take 4, so it is cut to
    // 4096.
    EXPECT_EQ(first, 4096 + (c.outChannels == 1 ? 2 : 0));
    got.resize(size_t(first) / 2);
    // Carries on from the odd read, so a byte lost there would shift all that follows against the
    // reference.
    const std::vector<int16_t> rest = DecodeAll(*source, 4092);
    got.insert(got.end(), rest.begin(), rest.end());
    EXPECT_EQ(got.size() % size_t(c.outChannels), 0u);
    EXPECT_NEAR(double(got.size()), double(e.reference.size()), 4.0 * c.outChannels);
    // The six-channel case is checked for its sample count and loudness, not sample by sample.
    if (c.channels <= 2) {
      // Nothing lost or repeated at the conversion buffer's edges.
      EXPECT_LT(RmsDifference(got, e.reference), 0.02 * Rms(e.reference));
    }
    EXPECT_GT(Rms(got), 2000.0);
  }
}

TEST(FfmpegSource, SeekStartsAtThePacketAfterTheTime) {
  TempTree tree;
  const TEncoded e = Encode(tree, "-c:a libmp3lame -b:a 128k", "mp3", 2, 48000, 96000, 2);
  std::unique_ptr<AudioDataSource> source = CreateDataSource(e.file.data(), int64_t(e.file.size()));
  ASSERT_NE(source, nullptr);
  std::vector<uint8_t> buffer(40000);
  // 40000 bytes are 10000 stereo frames, which is not a whole number of 1152-sample packets.
  ASSERT_EQ(source->Read(buffer.data(), 40000), 40000);  // leaves converted bytes behind
  // Goes forwards, back to the start, forwards and back again, and last past the end of the 2000
  // ms tone.
  for (int32_t ms : {1000, 0, 1500, 1000, 5000}) {
    SCOPED_TRACE(ms);
    EXPECT_EQ(source->Seek(ms), 0);
    // Taken before decoding, which moves the position on.
    const int32_t position = source->GetPosition();
    const std::vector<int16_t> rest = DecodeAll(*source);
    // Seeking past the end still returns 0. The size counts both channels, so 2 * 1152 values are
    // one stereo packet at most.
    if (ms >= 2000) {
      EXPECT_LE(rest.size(), 2u * 1152);
      continue;
    }
    // MP3 packets are 1152 samples (24 ms) long.
    EXPECT_GT(position, ms);
    // 1152 / 48000 is 24 ms, and one more allows for rounding. Even a seek to 0 lands after 0, by
    // up to 25 ms.
    EXPECT_LE(position, ms + 24 + 1);
    // There are 48 frames to a millisecond: from position 1020, 980 * 48 = 47040 frames should
    // follow, give or take two packets.
    EXPECT_NEAR(double(rest.size()) / 2, (2000.0 - position) * 48, 1152 * 2);
  }
}

TEST(FfmpegSource, NestedOpensAreRefused) {
  TempTree tree;
  const TEncoded e = Encode(tree, "-c:a libmp3lame", "mp3", 1, 44100, 4410, 1);
  // The segment is a real, playable file, so an empty result below cannot be blamed on a missing
  // or broken target.
  WriteBytes(tree.At("segment.mp3"), e.file);
  const std::string segment = tree.At("segment.mp3");
  const std::string texts[] = {
      "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:0.1,\n" + segment + "\n#EXT-X-ENDLIST\n",
      "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:0.1,\nfile://" + segment + "\n#EXT-X-ENDLIST\n",
      "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nhttp://127.0.0.1:9/x.m3u8\n",
      "ffconcat version 1.0\nfile '" + segment + "'\n",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    TLogCapture log;
    const Bytes bytes(text.begin(), text.end());
    auto source = CreateDataSource(bytes.data(), int64_t(bytes.size()));
    if (source != nullptr) {
      // Opened as something else: it must not have read the segment.
      EXPECT_TRUE(DecodeAll(*source).empty());
    } else {
      EXPECT_TRUE(log.Has("avformat_open_input failed") || log.Has("no audio stream found")) << log.Joined();
    }
  }
}

TEST(FfmpegSource, DamagedInputFailsCleanlyOrGivesWhatIsThere) {
  TempTree tree;
  const TEncoded e = Encode(tree, "-c:a libmp3lame -b:a 64k", "mp3", 1, 44100, 8820, 1);
  // Starts with no bytes at all and grows by ten, so cuts fall inside headers as well as inside
  // audio frames.
  for (size_t cut = 0; cut < e.file.size(); cut += 10) {
    const Bytes part(e.file.begin(), e.file.begin() + std::ptrdiff_t(cut));
    auto source = CreateDataSource(part.data(), int64_t(part.size()));
    if (source == nullptr) continue;
    const std::vector<int16_t> got = DecodeAll(*source);
    // 2400 samples are 50 ms of mono at 48000 Hz, the slack allowed over the whole file's decode.
    EXPECT_LE(got.size(), e.reference.size() + 2400) << cut;
    // The result is left unchecked, as a cut file may not reach 100 ms; what matters is that
    // seeking and reading again after the end do no harm.
    source->Seek(100);
    DecodeAll(*source);
  }
  // Noise, and a damaged middle.
  Bytes noise(5000);
  uint32_t x = 12345;
  // A fixed seed gives the same noise on each run. Unsigned arithmetic wraps, and the top byte of
  // each step is used.
  for (uint8_t& b : noise) b = uint8_t((x = x * 1103515245 + 12345) >> 24);
  EXPECT_EQ(CreateDataSource(noise.data(), int64_t(noise.size())), nullptr);
  Bytes broken = e.file;
  // The first third stays whole, so the file must still open.
  for (size_t i = broken.size() / 3; i < broken.size() / 2; i += 7) broken[i] ^= 0x5A;
  auto source = CreateDataSource(broken.data(), int64_t(broken.size()));
  ASSERT_NE(source, nullptr);
  int32_t last = 0;
  // Negative results do not stop the loop, since reading may go on after an error; only 0 does.
  // The tone is 0.2 s, about 19200 bytes, so 100 reads are ample. The noise buffer is reused as
  // scratch space.
  for (int i = 0; i < 100 && (last = source->Read(noise.data(), 4096)) != 0; ++i) {
  }
  // Once the end is reached, further reads must keep giving 0.
  EXPECT_EQ(source->Read(noise.data(), 4096), 0);
}

// Rates far beyond any real file would make the conversion itself the
// damage: such frames end the stream with the converter's message.
TEST(FfmpegSource, ImplausibleRatesAreNotConverted) {
  TempTree tree;
  WriteBytes(tree.At("tone.raw"), AsBytes(Tone(800, 1, 8000, 200)));
  ASSERT_TRUE(RunTool("sox -D -t raw -r 8000 -e signed -b 16 -c 1 " + tree.At("tone.raw") + " -e u-law " +
                      tree.At("mulaw.wav")));
  const Bytes good = ReadBytes(tree.At("mulaw.wav"));
  struct Case {
    uint32_t rate;
    bool plays;
  };
  // 768000 and 768001 stand on either side of the highest rate that is converted.
  for (const Case& c : {Case{8000, true}, Case{768000, true}, Case{768001, false}, Case{0x52321F40, false}}) {
    SCOPED_TRACE(c.rate);
    Bytes file = good;
    // The offset patched below holds only if the format chunk comes first: 12, plus 8 for its
    // header, plus 4 for the format tag and channel count, makes 24.
    ASSERT_EQ(std::memcmp(file.data() + 12, "fmt ", 4), 0);
    // Least significant byte first, as RIFF stores numbers.
    for (int i = 0; i < 4; ++i) file[24 + i] = uint8_t(c.rate >> (8 * i));
    TLogCapture log;
    auto source = CreateDataSource(file.data(), int64_t(file.size()));
    // The bad rate does not stop the file from opening; it shows when the samples are read.
    ASSERT_NE(source, nullptr);
    int32_t last = 0;
    const std::vector<int16_t> got = DecodeAll(*source, 4096, &last);
    EXPECT_EQ(!got.empty(), c.plays);
    EXPECT_EQ(log.Has("Cannot create sample rate converter for conversion of " + std::to_string(c.rate) + " Hz"),
              !c.plays)
        << log.Joined();
    if (!c.plays) {
      // An error, so that a refused conversion differs from the plain end, which reads as 0.
      EXPECT_EQ(last, -1);
    }
  }
}

TEST(FfmpegSource, MemoryCallbacks) {
  const uint8_t bytes[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  AudioDataSourceFFMPEG source;
  EXPECT_FALSE(source.Open(bytes, 10));  // leaves data and size set
  struct Case {
    int64_t offset;
    int whence;
    int64_t result;
  };
  // The rows depend on their order, as each starts where the last one stopped: 4, then 3 further
  // on is 7. AVSEEK_SIZE reports the size, and AVSEEK_FORCE does not alter the meaning of
  // SEEK_SET. Targets outside the data are clamped to 0 or 10, and the last row would overflow if
  // the offset were simply added to position 10.
  const Case cases[] = {{0, AVSEEK_SIZE, 10},
                        {4, SEEK_SET, 4},
                        {3, SEEK_CUR, 7},
                        {-2, SEEK_END, 8},
                        {1, SEEK_SET | AVSEEK_FORCE, 1},
                        {-50, SEEK_CUR, 0},
                        {99, SEEK_SET, 10},
                        {INT64_MAX, SEEK_CUR, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.offset << " from " << c.whence);
    EXPECT_EQ(source.CallbackSeek(c.offset, c.whence), c.result);
  }
  uint8_t out[8] = {};
  EXPECT_EQ(source.CallbackSeek(6, SEEK_SET), 6);
  // From position 6 only four of the eight bytes asked for are left, so the read is short.
  EXPECT_EQ(source.CallbackRead(out, 8), 4);
  EXPECT_EQ(out[0], 6);
  EXPECT_EQ(out[3], 9);
  // With nothing left the callback reports the end by FFmpeg's own code, not by 0.
  EXPECT_EQ(source.CallbackRead(out, 8), AVERROR_EOF);
}
