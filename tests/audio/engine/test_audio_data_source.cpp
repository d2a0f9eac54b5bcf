// Choosing the decoder by the first bytes, and the OpenAL formats.
#include <gtest/gtest.h>

#include <cstring>

#include "audio/engine/audio_data_source.h"
#include "audio/engine/data_source_ffmpeg.h"
#include "audio/engine/data_source_opus.h"
#include "audio/engine/data_source_vorbis.h"
#include "audio/engine/data_source_wave.h"
#include "audio/support/audio_fixtures.h"
#include "support/log_capture.h"

using namespace audiotest;
using namespace soundengine;

// Checks three things playback depends on: the OpenAL format number for a channel count and sample
// size, the decoder picked from the first bytes, and the weights that fold surround sound to
// stereo. Each test runs a table of cases through the engine's free functions, and the tests share
// no state. A refusal looks the same from every decoder, a null source, so the logged message is
// what tells which one was chosen.
TEST(AudioDataSource, OpenALFormats) {
  struct Case {
    int32_t channels, bytes, format;
  };
  // Sample sizes can share a number: one and two bytes agree for mono, two and three for stereo,
  // while four bytes get their own. Channel counts without a format give -1.
  const Case cases[] = {{1, 2, 0x1101},  {1, 1, 0x1101}, {1, 4, 0x10010}, {2, 2, 0x1103}, {2, 3, 0x1103},
                        {2, 4, 0x10011}, {4, 2, 0x1205}, {6, 2, 0x120B},  {7, 2, 0x120E}, {8, 4, 0x1211},
                        {0, 2, -1},      {3, 2, -1},     {5, 2, -1},      {9, 2, -1},     {-1, 2, -1}};
  for (const Case& c : cases) EXPECT_EQ(ALFormatForChannels(c.channels, c.bytes), c.format) << c.channels;
}

// Bytes that are not a file of the kind their head claims: the choice shows
// in the message of the decoder that refused them.
TEST(AudioDataSource, TheFirstBytesChooseTheDecoder) {
  auto head = [](const char* magic, size_t size, size_t at28 = 0, uint8_t byte = 0) {
    Bytes b(size, 0);
    std::memcpy(b.data(), magic, std::min<size_t>(4, size));
    // The default zero means no extra byte, which keeps the magic at index 0 intact; the size test
    // keeps the write inside short buffers.
    if (at28 < size && byte != 0) b[at28] = byte;
    return b;
  };
  struct Case {
    const char* what;
    Bytes bytes;
    const char* message;
  };
  const Case cases[] = {
      {"RIFF but not WAVE", head("RIFF", 40), "Error: RIFF file but not a wave file"},
      {"OggS with O at 28", head("OggS", 40, 28, 'O'), "Ogg/Opus failed"},
      {"OggS with another byte at 28", head("OggS", 40, 28, 'v'), "Ogg/Vorbis failed"},
      {"OggS of 28 bytes: no byte 28", head("OggS", 28), "Ogg/Vorbis failed"},
      {"anything else", head("ID3\x03", 40), "avformat_open_input failed"},
      {"three bytes of RIFF", head("RIF", 3), "avformat_open_input failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh capture for each case, so an earlier case's message cannot satisfy this one.
    TLogCapture log;
    EXPECT_EQ(CreateDataSource(c.bytes.data(), int64_t(c.bytes.size())), nullptr);
    EXPECT_TRUE(log.Has(c.message)) << log.Joined();
  }
  EXPECT_EQ(CreateDataSource(nullptr, 10), nullptr);
  const uint8_t none[1] = {0};
  EXPECT_EQ(CreateDataSource(none, 0), nullptr);
  const Bytes wave = SimpleWave(1, 2, 44100, 16, Bytes(400, 0));
  auto source = CreateDataSource(wave.data(), int64_t(wave.size()));
  ASSERT_NE(source, nullptr);
  EXPECT_NE(dynamic_cast<AudioDataSourceWave*>(source.get()), nullptr);
}

TEST(AudioDataSource, DownmixWeights) {
  // Each side is scaled by the sum of its weights: a signal on every speaker
  // of one side comes out at its own level.
  struct Case {
    int32_t channels;
    TSpeakerOrder order;
    std::vector<int16_t> in;
    int16_t left, right;
  };
  // Seven channels, back centre alone: the side's weights sum to 1 + 0.7071 + 0.7071 + 0.5 =
  // 2.9142, so -32768 * 0.5 / 2.9142 gives -5622 on both sides. The LFE sits at index 3 in wave
  // order but at 5 in Vorbis order, so mixing up the orders would make it audible.
  const Case cases[] = {
      {4, TSpeakerOrder::kWave, {1000, 0, 1000, 0}, 1000, 0},
      {4, TSpeakerOrder::kWave, {0, 0, 0, -2000}, 0, -828},     // back right: 0.7071 / 1.7071
      {6, TSpeakerOrder::kWave, {0, 0, 0, 30000, 0, 0}, 0, 0},  // the LFE is left out
      {6, TSpeakerOrder::kVorbis, {0, 0, 0, 0, 0, 30000}, 0, 0},
      {6, TSpeakerOrder::kVorbis, {0, 2414, 0, 0, 0, 0}, 707, 707},  // centre: 0.7071 / 2.4142
      {8, TSpeakerOrder::kWave, {32767, 32767, 32767, 32767, 32767, 32767, 32767, 32767}, 32767, 32767},
      {7, TSpeakerOrder::kWave, {0, 0, 0, 0, -32768, 0, 0}, -5622, -5622},  // back centre: 0.5 / 2.9142
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.channels << " channels, case " << (&c - cases));
    ASSERT_TRUE(IsDownmixedLayout(c.channels));
    int16_t out[2];
    DownmixToStereo(c.in.data(), c.channels, c.order, out);
    EXPECT_EQ(out[0], c.left);
    EXPECT_EQ(out[1], c.right);
  }
  for (int32_t channels : {1, 2, 3, 5, 9}) EXPECT_FALSE(IsDownmixedLayout(channels)) << channels;
}
