// The RIFF/WAVE reader: sample conversions, chunk walking, seeking, and
// files made by sox and ffmpeg.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "audio/engine/data_source_ffmpeg.h"
#include "audio/engine/data_source_wave.h"
#include "audio/support/audio_fixtures.h"
#include "support/log_capture.h"
#include "support/temp_tree.h"

using namespace audiotest;
using soundengine::AudioDataSourceWave;
using soundengine::CreateDataSource;

namespace {

// Builds WAVE files in memory, or has sox and ffmpeg write them, opens them with the wave reader
// or through CreateDataSource and compares the decoded 16-bit samples with known values. The
// helpers here produce little-endian sample bytes; RiffWave and SimpleWave wrap them in chunks.
// The byte buffer stays alive while a source reads from it. Broken headers must be refused
// outright, whereas a coding the reader does not know is refused with a flag and goes to FFmpeg.
Bytes Le(std::initializer_list<uint32_t> values, int width) {
  Bytes b;
  for (uint32_t v : values)
    for (int i = 0; i < width; ++i) b.push_back(uint8_t(v >> (8 * i)));
  return b;
}

Bytes Floats(std::initializer_list<float> values) {
  Bytes b;
  for (float f : values) {
    uint32_t u;
    // The bit pattern is copied, so NaN and values past full scale reach the file unchanged; 0.5f
    // is 0x3F000000 and is stored as 00 00 00 3F.
    std::memcpy(&u, &f, 4);
    Bytes one = Le({u}, 4);
    b.insert(b.end(), one.begin(), one.end());
  }
  return b;
}

Bytes Prefix(const Bytes& b, size_t n) { return Bytes(b.begin(), b.begin() + std::ptrdiff_t(n)); }

std::vector<int16_t> ReadAllOf(const Bytes& file) {
  AudioDataSourceWave wave;
  // EXPECT and not ASSERT, because an ASSERT returns without a value and this function has one to
  // return.
  EXPECT_TRUE(wave.Open(file.data(), int64_t(file.size())));
  return DecodeAll(wave);
}

}  // namespace

TEST(WaveSource, SampleConversions) {
  struct Case {
    const char* what;
    uint16_t tag;
    uint16_t subTag;
    uint16_t bits;
    Bytes samples;
    std::vector<int16_t> expected;
  };
  // NaN compares false with both limits, so clamping by comparison alone would let it through to
  // the integer conversion.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Worked values: 8-bit 0xFF is (255 - 128) * 256 = 32512. Wider integers are cut and not
  // rounded, so 0x123456 gives 0x1234. 0.5f * 32767 is 16383.5 and gives 16383. Full scale is not
  // symmetric: -1.0f gives -32767, while -7.5f saturates at -32768.
  const Case cases[] = {
      {"8-bit is unsigned", 1, 0, 8, {0x80, 0x00, 0xFF, 0x81}, {0, -32768, 32512, 256}},
      {"16-bit is copied", 1, 0, 16, Le({0x1234, 0x8000, 0xFFFF}, 2), {0x1234, -32768, -1}},
      {"24-bit keeps its upper two bytes", 1, 0, 24, Le({0x123456, 0x800000, 0xFFFFFF}, 3), {0x1234, -32768, -1}},
      {"32-bit integers keep their upper two bytes",
       1,
       0,
       32,
       Le({0x12345678, 0x80000000u, 0xFFFFFFFFu}, 4),
       {0x1234, -32768, -1}},
      {"floats scale by 32767 toward zero",
       3,
       0,
       32,
       Floats({0.5f, -1.0f, 0.99999f, -0.00001f}),
       {16383, -32767, 32766, 0}},
      {"floats past full scale saturate, NaN is silence",
       3,
       0,
       32,
       Floats({2.0f, -7.5f, nan, 1e30f}),
       {32767, -32768, 0, 32767}},
      {"extensible PCM takes the sub-format's tag", 0, 1, 24, Le({0x123456, 0xABCDEF}, 3), {0x1234, int16_t(0xABCD)}},
      {"extensible float takes the sub-format's tag", 0, 3, 32, Floats({0.25f, -0.5f}), {8191, -16383}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes file = RiffWave({{"fmt ", FormatBody(c.tag, 1, 8000, c.bits, c.subTag)}, {"data", c.samples}});
    AudioDataSourceWave wave;
    ASSERT_TRUE(wave.Open(file.data(), int64_t(file.size())));
    EXPECT_EQ(wave.GetChannels(), 1);
    EXPECT_EQ(wave.GetSampleRate(), 8000);
    EXPECT_EQ(DecodeAll(wave), c.expected);
  }
}

TEST(WaveSource, FormatsAndDescriptions) {
  struct Case {
    uint16_t tag, channels, bits;
    int32_t alFormat;
    const char* description;
  };
  // The bit rate is cut to whole kilobits: 44100 * 3 * 16 is 2116800 and prints 2116kb/s. Stereo
  // of 8 and of 16 bits expects the same format, as 8-bit samples are widened to 16 when read.
  // Three channels have no format and give -1, unlike the six-channel file in the fold test, which
  // becomes stereo.
  const Case cases[] = {
      {1, 1, 16, 0x1101, "WAV 16-Bit Signed 44100Hz Channels:1 1.00s 705kb/s"},
      {1, 2, 16, 0x1103, "WAV 16-Bit Signed 44100Hz Channels:2 1.00s 1411kb/s"},
      {1, 2, 8, 0x1103, "WAV 8-Bit Signed 44100Hz Channels:2 1.00s 705kb/s"},
      {3, 1, 32, 0x10010, "WAV 32-Bit Float 44100Hz Channels:1 1.00s 1411kb/s"},
      {3, 2, 32, 0x10011, "WAV 32-Bit Float 44100Hz Channels:2 1.00s 2822kb/s"},
      {1, 3, 16, -1, "WAV 16-Bit Signed 44100Hz Channels:3 1.00s 2116kb/s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    const Bytes file = SimpleWave(c.tag, c.channels, 44100, c.bits, Bytes(size_t(44100) * c.channels * c.bits / 8));
    AudioDataSourceWave wave;
    ASSERT_TRUE(wave.Open(file.data(), int64_t(file.size())));
    EXPECT_EQ(wave.GetALFormat(), c.alFormat);
    EXPECT_EQ(wave.GetLength(), 1000);
    EXPECT_EQ(wave.Describe(), c.description);
  }
  AudioDataSourceWave closed;
  EXPECT_EQ(closed.Describe(), "");
}

TEST(WaveSource, OddChunksBeforeFormatAndDataArePadded) {
  // RIFF starts chunks at even offsets, so the bodies of 5, 3 and 7 bytes are followed by a pad
  // byte that their size leaves out. A walk that went by the size alone would look for the next
  // chunk id one byte early. The chunk after the data must not be read as samples.
  const Bytes samples = Le({1, 2, 3, 4}, 2);
  const Bytes file = RiffWave({{"LIST", Bytes(5, 'x')},
                               {"fmt ", FormatBody(1, 1, 22050, 16)},
                               {"junk", Bytes(3, 0x55)},
                               {"data", samples},
                               {"id3 ", Bytes(7, 1)}});
  EXPECT_EQ(ReadAllOf(file), (std::vector<int16_t>{1, 2, 3, 4}));
}

TEST(WaveSource, SeekPositionAndLength) {
  // 2 s of 44100 Hz stereo 16-bit where each frame holds its own index.
  std::vector<int16_t> samples;
  for (int32_t f = 0; f < 88200; ++f) {
    // The index wraps at 32768 to stay within 16 bits: frame 44100 holds 11332. The right channel
    // is the negative, so swapped channels would show.
    samples.push_back(int16_t(f & 0x7FFF));
    samples.push_back(int16_t(-(f & 0x7FFF)));
  }
  const Bytes file = SimpleWave(1, 2, 44100, 16, AsBytes(samples));
  AudioDataSourceWave wave;
  ASSERT_TRUE(wave.Open(file.data(), int64_t(file.size())));
  EXPECT_EQ(wave.GetLength(), 2000);
  struct Case {
    int32_t ms;
    int32_t position;
    int32_t frame;  // the first frame read afterwards, -1 for none
  };
  // Seek rounds down to a frame and GetPosition rounds down again to milliseconds, so the position
  // can be 1 below the request: 1999 ms is frame 88155.9, cut to 88155, which is 1998.98 ms. The
  // largest int32_t needs wider arithmetic, since times 44100 it is about 9.5e13.
  const Case cases[] = {
      {1000, 1000, 44100},  // byte 176400
      {-5, 0, 0},
      {1, 0, 44},  // 44 frames are 0.998 ms
      {1999, 1998, 88155},
      {2000, 2000, -1},
      {5000, 5000, -1},  // no upper bound; nothing to read there
      {std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max() - 1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ms);
    EXPECT_EQ(wave.Seek(c.ms), 0);
    EXPECT_EQ(wave.GetPosition(), c.position);
    int16_t frame[2] = {0, 0};
    const int32_t got = wave.Read(reinterpret_cast<uint8_t*>(frame), 4);
    if (c.frame < 0) {
      EXPECT_EQ(got, 0);
    } else {
      ASSERT_EQ(got, 4);
      EXPECT_EQ(frame[0], int16_t(c.frame & 0x7FFF));
      EXPECT_EQ(frame[1], int16_t(-(c.frame & 0x7FFF)));
    }
  }
  // Reads give whole frames only.
  wave.Seek(0);
  uint8_t buffer[16];
  EXPECT_EQ(wave.Read(buffer, 7), 4);
  EXPECT_EQ(wave.Read(buffer, 3), 0);
}

TEST(WaveSource, MoreThanTwoChannelsFoldToStereo) {
  // Six channels in the wave order FL FR FC LFE BL BR: one speaker at a time.
  struct Case {
    int speaker;
    bool left, right;
  };
  // The centre goes to both sides, the low-frequency channel to neither, and each back channel to
  // its own side.
  const Case cases[] = {{0, true, false},  {1, false, true}, {2, true, true},
                        {3, false, false}, {4, true, false}, {5, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.speaker);
    std::vector<int16_t> frames(6 * 100, 0);
    for (int f = 0; f < 100; ++f) frames[size_t(f) * 6 + c.speaker] = 20000;
    const Bytes file = SimpleWave(1, 6, 48000, 16, AsBytes(frames));
    AudioDataSourceWave wave;
    ASSERT_TRUE(wave.Open(file.data(), int64_t(file.size())));
    EXPECT_EQ(wave.GetChannels(), 2);
    EXPECT_EQ(wave.GetALFormat(), 0x1103);
    const std::vector<int16_t> out = DecodeAll(wave);
    ASSERT_EQ(out.size(), 200u);
    // Only silent or not is compared, which leaves the mixing weights free to change.
    EXPECT_EQ(out[0] != 0, c.left);
    EXPECT_EQ(out[1] != 0, c.right);
    EXPECT_EQ(wave.GetLength(), 2);
  }
  // Every speaker at full scale: no clipping past full scale, no wrap.
  std::vector<int16_t> loud(6 * 10, 32767);
  const Bytes file = SimpleWave(1, 6, 48000, 16, AsBytes(loud));
  const std::vector<int16_t> out = ReadAllOf(file);
  ASSERT_EQ(out.size(), 20u);
  // Front left, centre and back left at full scale add up to 98301 when unweighted, far past 16
  // bits; the fold has to end near full scale instead.
  EXPECT_GE(out[0], 32000);
  EXPECT_GE(out[1], 32000);
}

TEST(WaveSource, RefusedHeaders) {
  const Bytes samples(64, 0);
  struct Case {
    const char* what;
    Bytes file;
    const char* message;  // null: refused without a line
  };
  Bytes notWave = SimpleWave(1, 1, 8000, 16, samples);
  // Bytes 0 to 3 hold RIFF, 4 to 7 the size and 8 to 11 the form type, so this leaves a RIFF file
  // of another kind.
  std::memcpy(notWave.data() + 8, "AVI ", 4);
  Bytes notRiff = SimpleWave(1, 1, 8000, 16, samples);
  std::memcpy(notRiff.data(), "RIFX", 4);
  // A third value in a chunk is the size written in place of the real one. 0xFFFFFFF0 taken as a
  // signed 32-bit number would be -16 and send the walk backwards; it has to end the walk, so the
  // format behind it is not found. Data is looked for only after the format, which is why the
  // reversed file reports a missing data chunk.
  const Case cases[] = {
      {"fewer than 30 bytes", Prefix(SimpleWave(1, 1, 8000, 16, samples), 29), nullptr},
      {"not RIFF", notRiff, "Error: not a RIFF file"},
      {"not WAVE", notWave, "Error: RIFF file but not a wave file"},
      {"no format chunk", RiffWave({{"data", samples}, {"LIST", Bytes(20, 0)}}), "without a format chunk"},
      {"no data chunk", RiffWave({{"fmt ", FormatBody(1, 1, 8000, 16)}, {"LIST", Bytes(20, 0)}}),
       "without a data chunk"},
      {"data before format", RiffWave({{"data", samples}, {"fmt ", FormatBody(1, 1, 8000, 16)}}),
       "without a data chunk"},
      {"format body of 14 bytes", RiffWave({{"fmt ", Prefix(FormatBody(1, 1, 8000, 16), 14)}, {"data", samples}}),
       "format chunk of 14 bytes"},
      {"format size past the end", RiffWave({{"data", samples}, {"fmt ", FormatBody(1, 1, 8000, 16), 0x7FFFFFF0}}),
       "does not fit the file"},
      {"chunk size past the end", RiffWave({{"LIST", Bytes(4, 0), 0xFFFFFFF0u}, {"fmt ", FormatBody(1, 1, 8000, 16)}}),
       "without a format chunk"},
      {"no channels", SimpleWave(1, 0, 8000, 16, samples), "0 channels"},
      {"rate 0", SimpleWave(1, 1, 0, 16, samples), "0 Hz"},
      {"4 bits", SimpleWave(1, 1, 8000, 4, samples), "4 bits"},
      {"12 bits", SimpleWave(1, 1, 8000, 12, samples), "12 bits"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TLogCapture log;
    AudioDataSourceWave wave;
    EXPECT_FALSE(wave.Open(c.file.data(), int64_t(c.file.size())));
    // A broken header is kept apart from an unknown coding: only the latter is meant for FFmpeg,
    // so CreateDataSource gives null here as well.
    EXPECT_FALSE(wave.HasForeignCoding());
    if (c.message != nullptr) {
      EXPECT_TRUE(log.Has(c.message)) << log.Joined();
    } else {
      EXPECT_TRUE(log.lines.empty()) << log.Joined();
    }
    // Runs after the log checks, so that its own lines can neither satisfy nor spoil them.
    EXPECT_EQ(CreateDataSource(c.file.data(), int64_t(c.file.size())), nullptr);
    uint8_t buffer[8];
    EXPECT_EQ(wave.Read(buffer, 8), 0);
    EXPECT_EQ(wave.Describe(), "");
  }
}

TEST(WaveSource, DataPastTheEndIsClampedToWholeFrames) {
  // The data chunk claims 1000 bytes; 9 are there: two whole stereo frames.
  Bytes file = RiffWave({{"fmt ", FormatBody(1, 2, 8000, 16)}, {"data", Le({1, 2, 3, 4, 5}, 2), 1000}});
  file.pop_back();  // the pad byte was not written by a writer that died
  file.pop_back();
  AudioDataSourceWave wave;
  ASSERT_TRUE(wave.Open(file.data(), int64_t(file.size())));
  EXPECT_EQ(DecodeAll(wave), (std::vector<int16_t>{1, 2, 3, 4}));
  // Two frames at 8000 Hz last 0.25 ms, which is cut to 0.
  EXPECT_EQ(wave.GetLength(), 0);
}

TEST(WaveSource, EveryCutOfAFileFailsCleanlyOrReadsWhatIsThere) {
  const std::vector<int16_t> tone = Tone(200, 2, 8000, 440);
  const Bytes whole =
      RiffWave({{"LIST", Bytes(9, 'a')}, {"fmt ", FormatBody(1, 2, 8000, 16)}, {"data", AsBytes(tone)}});
  for (size_t cut = 0; cut < whole.size(); cut += 10) {
    SCOPED_TRACE(cut);
    // A copy of exactly the cut length, so that reading past it is caught.
    const Bytes part(whole.begin(), whole.begin() + std::ptrdiff_t(cut));
    std::unique_ptr<soundengine::AudioDataSource> source = CreateDataSource(part.data(), int64_t(part.size()));
    if (source == nullptr) continue;
    const std::vector<int16_t> got = DecodeAll(*source);
    // Has to hold before std::equal below, which reads as many samples from tone as got has.
    ASSERT_LE(got.size(), tone.size());
    EXPECT_EQ(got.size() % 2, 0u);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), tone.begin()));
  }
}

// Files written by the packaged tools, in the layouts they choose (sox writes
// the extensible header above 16 bits and for more than two channels).
TEST(WaveSource, FilesMadeBySoxAndFfmpeg) {
  TempTree tree;
  const std::vector<int16_t> tone = Tone(4410, 2, 44100, 441);
  WriteBytes(tree.At("tone.raw"), AsBytes(tone));
  // -D turns dithering off; its noise would break the zero tolerances below. Raw input has no
  // header, so rate, sample type and channels are given as options.
  const std::string raw = "sox -D -t raw -r 44100 -e signed -b 16 -c 2 " + tree.At("tone.raw");
  struct Case {
    std::string command;
    int32_t channels;
    int32_t tolerance;  // largest difference from the 16-bit source
  };
  // Integer files of 16 bits and more come back exactly, since the reader keeps the upper two
  // bytes. Float files may be 1 off: 20000 is stored as 20000 / 32768, and times 32767 that is
  // 19999.4, cut to 19999. 8-bit files have steps of 256.
  const Case cases[] = {
      {raw + " -b 16 " + tree.At("out.wav"), 2, 0},
      {raw + " -b 24 " + tree.At("out.wav"), 2, 0},
      {raw + " -b 32 " + tree.At("out.wav"), 2, 0},
      {raw + " -e float -b 32 " + tree.At("out.wav"), 2, 1},
      {raw + " -b 8 -e unsigned " + tree.At("out.wav"), 2, 256},
      {raw + " -b 16 " + tree.At("out.wav") + " remix 1", 1, 0},
      {"ffmpeg -y -f s16le -ar 44100 -ac 2 -i " + tree.At("tone.raw") + " -c:a pcm_f32le " + tree.At("out.wav"), 2, 1},
      {"ffmpeg -y -f s16le -ar 44100 -ac 2 -i " + tree.At("tone.raw") + " -c:a pcm_s24le " + tree.At("out.wav"), 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    ASSERT_TRUE(RunTool(c.command));
    const Bytes file = ReadBytes(tree.At("out.wav"));
    AudioDataSourceWave wave;
    ASSERT_TRUE(wave.Open(file.data(), int64_t(file.size())));
    EXPECT_EQ(wave.GetChannels(), c.channels);
    EXPECT_EQ(wave.GetLength(), 100);
    const std::vector<int16_t> got = DecodeAll(wave);
    ASSERT_EQ(got.size(), size_t(4410) * c.channels);
    int32_t worst = 0;
    for (size_t i = 0; i < got.size(); ++i) {
      // remix 1 keeps the left channel, so mono sample i is compared with element 2 * i of the
      // interleaved tone.
      const int16_t want = c.channels == 2 ? tone[i] : tone[2 * i];
      worst = std::max(worst, std::abs(int32_t(got[i]) - want));
    }
    EXPECT_LE(worst, c.tolerance);
  }
}

// Codings the wave reader does not know go to FFmpeg.
TEST(WaveSource, ForeignCodingsGoToFfmpeg) {
  TempTree tree;
  const std::vector<int16_t> tone = Tone(8000, 1, 8000, 200);
  WriteBytes(tree.At("tone.raw"), AsBytes(tone));
  const std::string in = "-t raw -r 8000 -e signed -b 16 -c 1 " + tree.At("tone.raw");
  const std::string cases[] = {
      "sox -D " + in + " -e u-law " + tree.At("out.wav"),
      "sox -D " + in + " -e ms-adpcm " + tree.At("out.wav"),
      "ffmpeg -y -f s16le -ar 8000 -ac 1 -i " + tree.At("tone.raw") + " -c:a pcm_f64le " + tree.At("out.wav"),
  };
  for (const std::string& command : cases) {
    SCOPED_TRACE(command);
    ASSERT_TRUE(RunTool(command));
    const Bytes file = ReadBytes(tree.At("out.wav"));
    AudioDataSourceWave wave;
    // Refused like a broken file, but with the foreign-coding flag set; the dynamic_cast below
    // shows that CreateDataSource then picked the FFmpeg source.
    EXPECT_FALSE(wave.Open(file.data(), int64_t(file.size())));
    EXPECT_TRUE(wave.HasForeignCoding());
    auto source = CreateDataSource(file.data(), int64_t(file.size()));
    ASSERT_NE(source, nullptr);
    EXPECT_NE(dynamic_cast<soundengine::AudioDataSourceFFMPEG*>(source.get()), nullptr);
    EXPECT_EQ(source->GetChannels(), 1);
    EXPECT_EQ(source->GetSampleRate(), 48000);
    const std::vector<int16_t> got = DecodeAll(*source);
    // One second comes out at 48000 Hz although the file has 8000 Hz, with 25 ms of leeway. After
    // resampling no sample can be paired with a source sample, so loudness is compared, within 10
    // percent.
    EXPECT_NEAR(double(got.size()), 48000.0, 1200.0);
    EXPECT_NEAR(Rms(got), Rms(tone), Rms(tone) * 0.1);
  }
}
