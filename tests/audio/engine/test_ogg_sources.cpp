// The Ogg Vorbis and Ogg Opus readers over files made by oggenc and ffmpeg.
#include <gtest/gtest.h>
#include <opus/opusfile.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstring>

#include "audio/engine/data_source_opus.h"
#include "audio/engine/data_source_vorbis.h"
#include "audio/support/audio_fixtures.h"
#include "support/log_capture.h"
#include "support/temp_tree.h"

using namespace audiotest;
using soundengine::AudioDataSource;
using soundengine::AudioDataSourceOggOpus;
using soundengine::AudioDataSourceOggVorbis;
using soundengine::CreateDataSource;

namespace {

// Encodes `frames` of a tone with `channels` channels at `rate`; `encoder`
// is "vorbis" (oggenc), "opus" (ffmpeg's libopus) or "vorbis-small-pages"
// and "opus-small-pages" (ffmpeg, pages of 20 ms). A non-negative
// `onlyChannel` leaves every other channel silent.
Bytes Encode(const TempTree& tree, const std::string& encoder, int32_t channels, int32_t rate, int32_t frames,
             int32_t onlyChannel = -1) {
  std::vector<int16_t> tone = Tone(frames, channels, rate, 440);
  if (onlyChannel >= 0) {
    for (size_t i = 0; i < tone.size(); ++i)
      if (int32_t(i % size_t(channels)) != onlyChannel) tone[i] = 0;
  }
  WriteBytes(tree.At("in.wav"), SimpleWave(1, uint16_t(channels), uint32_t(rate), 16, AsBytes(tone)));
  const std::string out = tree.At("out.ogg");
  std::remove(out.c_str());
  const std::string ffmpeg = "ffmpeg -y -i " + tree.At("in.wav");
  // Three and five channels need their layout named for the surround mapping.
  const std::string family = channels == 3   ? " -af channelmap=channel_layout=3.0 -mapping_family 1"
                             : channels == 5 ? " -af channelmap=channel_layout=5.0 -mapping_family 1"
                                             : "";
  std::string command;
  if (encoder == "vorbis") {
    command = "oggenc -Q -q 4 -o " + out + " " + tree.At("in.wav");
  } else if (encoder == "opus") {
    command = ffmpeg + " -c:a libopus -b:a 96k" + family + " " + out;
  } else if (encoder == "vorbis-small-pages") {
    command = ffmpeg + " -c:a libvorbis -page_duration 20000 " + out;
  } else {
    command = ffmpeg + " -c:a libopus -page_duration 20000 " + out;
  }
  EXPECT_TRUE(RunTool(command)) << command;
  return ReadBytes(out);
}

}  // namespace

TEST(OggSources, VorbisDecodesTheTone) {
  TempTree tree;
  struct Case {
    int32_t channels, rate;
    int32_t alFormat;
  };
  const Case cases[] = {{1, 44100, 0x1101}, {2, 44100, 0x1103}, {2, 22050, 0x1103}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.channels << " channels at " << c.rate);
    const Bytes file = Encode(tree, "vorbis", c.channels, c.rate, c.rate);
    std::unique_ptr<AudioDataSource> source = CreateDataSource(file.data(), int64_t(file.size()));
    ASSERT_NE(source, nullptr);
    ASSERT_NE(dynamic_cast<AudioDataSourceOggVorbis*>(source.get()), nullptr);
    EXPECT_EQ(source->GetChannels(), c.channels);
    EXPECT_EQ(source->GetSampleRate(), c.rate);
    EXPECT_EQ(source->GetALFormat(), c.alFormat);
    EXPECT_EQ(source->GetLength(), 1000);
    EXPECT_EQ(source->Describe().rfind("OGG Vorbis V0 " + std::to_string(c.rate) + "Hz " + std::to_string(c.channels) +
                                           " Channels 1.00s Bitrate: ",
                                       0),
              0u)
        << source->Describe();
    const std::vector<int16_t> tone = Tone(c.rate, c.channels, c.rate, 440);
    const std::vector<int16_t> got = DecodeAll(*source);
    // The stream keeps its exact length; lossy samples stay near the tone.
    EXPECT_EQ(got.size(), tone.size());
    EXPECT_LT(RmsDifference(got, tone), 0.05 * Rms(tone));
    EXPECT_EQ(source->GetPosition(), 1000);

    // Back into the middle: the samples there follow.
    EXPECT_EQ(source->Seek(500), 0);
    EXPECT_EQ(source->GetPosition(), 500);
    std::vector<int16_t> rest = DecodeAll(*source);
    const std::vector<int16_t> wanted(tone.begin() + std::ptrdiff_t(tone.size() / 2), tone.end());
    EXPECT_EQ(rest.size(), wanted.size());
    EXPECT_LT(RmsDifference(rest, wanted), 0.05 * Rms(tone));
  }
}

TEST(OggSources, OpusIsAlways48000Hz) {
  TempTree tree;
  struct Case {
    int32_t channels, rate;
  };
  const Case cases[] = {{1, 24000}, {2, 24000}, {2, 48000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.channels << " channels at " << c.rate);
    const Bytes file = Encode(tree, "opus", c.channels, c.rate, c.rate);
    ASSERT_GT(file.size(), 28u);
    EXPECT_EQ(file[28], 'O');
    std::unique_ptr<AudioDataSource> source = CreateDataSource(file.data(), int64_t(file.size()));
    ASSERT_NE(source, nullptr);
    ASSERT_NE(dynamic_cast<AudioDataSourceOggOpus*>(source.get()), nullptr);
    EXPECT_EQ(source->GetChannels(), c.channels);
    EXPECT_EQ(source->GetSampleRate(), 48000);
    EXPECT_NEAR(source->GetLength(), 1000, 5);
    EXPECT_EQ(source->Describe().rfind("OGG Opus 48000Hz " + std::to_string(c.channels) + " Channels 1.00s Bitrate: "),
              0u)
        << source->Describe();
    const std::vector<int16_t> got = DecodeAll(*source);
    EXPECT_NEAR(double(got.size()), 48000.0 * c.channels, 48.0 * c.channels);
    // The same tone at the new rate.
    const std::vector<int16_t> tone = Tone(48000, c.channels, 48000, 440);
    EXPECT_NEAR(Rms(got), Rms(tone), 0.1 * Rms(tone));
    EXPECT_EQ(source->Seek(250), 0);
    EXPECT_EQ(source->GetPosition(), 250);
  }
}

TEST(OggSources, ChannelLayouts) {
  TempTree tree;
  struct Case {
    std::string encoder;
    int32_t channels;
    int32_t only;  // the one channel that sounds (wave order)
    bool left, right;
  };
  const Case cases[] = {
      {"vorbis", 6, 0, true, false},  // front left
      {"vorbis", 6, 2, true, true},   // centre
      {"vorbis", 6, 5, false, true},  // back right
      {"vorbis", 4, 2, true, false},  // back left
      {"vorbis", 8, 7, false, true},  // side right
      {"opus", 6, 0, true, false},   {"opus", 6, 1, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.encoder << " " << c.channels << " channels, only " << c.only);
    const Bytes file = Encode(tree, c.encoder, c.channels, 48000, 4800, c.only);
    std::unique_ptr<AudioDataSource> source = CreateDataSource(file.data(), int64_t(file.size()));
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->GetChannels(), 2);
    EXPECT_EQ(source->GetALFormat(), 0x1103);
    const std::vector<int16_t> got = DecodeAll(*source);
    EXPECT_NEAR(double(got.size()), 2 * 4800.0, 20.0);
    const double left = Rms(got, 2, 0), right = Rms(got, 2, 1), loud = std::max(left, right);
    ASSERT_GT(loud, 1000.0);
    EXPECT_EQ(left > 0.2 * loud, c.left) << left << " " << right;
    EXPECT_EQ(right > 0.2 * loud, c.right) << left << " " << right;
  }
  // Three and five channels have no OpenAL layout and no fold.
  for (const char* encoder : {"vorbis", "opus"}) {
    for (int32_t channels : {3, 5}) {
      SCOPED_TRACE(testing::Message() << encoder << " " << channels);
      const Bytes file = Encode(tree, encoder, channels, 48000, 4800);
      ASSERT_FALSE(file.empty());
      TLogCapture log;
      EXPECT_EQ(CreateDataSource(file.data(), int64_t(file.size())), nullptr);
      EXPECT_TRUE(log.Has("File contained more channels than we support (" + std::to_string(channels) + ")."))
          << log.Joined();
    }
  }
}

// A page lost in the middle: the read that meets the gap still returns the
// samples before it; the error follows with the next read, and the stream
// goes on after it.
TEST(OggSources, ErrorAfterSamplesComesWithTheNextRead) {
  TempTree tree;
  for (const char* encoder : {"vorbis", "opus"}) {
    SCOPED_TRACE(encoder);
    Bytes file = Encode(tree, std::string(encoder) + "-small-pages", 1, 48000, 48000);
    // An audio page well after the headers; its checksum is broken.
    size_t page = 0;
    int seen = 0;
    for (size_t i = 0; i + 4 < file.size(); ++i) {
      if (std::memcmp(file.data() + i, "OggS", 4) == 0 && ++seen == 10) {
        page = i;
        break;
      }
    }
    ASSERT_NE(page, 0u);
    file[page + 30] ^= 0xFF;
    std::unique_ptr<AudioDataSource> source = CreateDataSource(file.data(), int64_t(file.size()));
    ASSERT_NE(source, nullptr);
    std::vector<uint8_t> buffer(48000 * 2 * 2);
    const int32_t first = source->Read(buffer.data(), int32_t(buffer.size()));
    EXPECT_GT(first, 0);
    EXPECT_LT(first, int32_t(buffer.size()));
    const int32_t second = source->Read(buffer.data(), int32_t(buffer.size()));
    EXPECT_LT(second, 0);
    EXPECT_GT(source->Read(buffer.data(), int32_t(buffer.size())), 0);
  }
}

TEST(OggSources, DamagedFilesFailCleanlyOrGiveWhatIsThere) {
  TempTree tree;
  for (const char* encoder : {"vorbis", "opus"}) {
    SCOPED_TRACE(encoder);
    const Bytes whole = Encode(tree, std::string(encoder) + "-small-pages", 1, 48000, 4800);
    size_t opened = 0;
    for (size_t cut = 0; cut < whole.size(); cut += 10) {
      const Bytes part(whole.begin(), whole.begin() + std::ptrdiff_t(cut));
      std::unique_ptr<AudioDataSource> source = CreateDataSource(part.data(), int64_t(part.size()));
      if (source == nullptr) continue;
      ++opened;
      const std::vector<int16_t> got = DecodeAll(*source);
      EXPECT_LE(got.size(), size_t(4800 + 960)) << cut;
      source->Seek(50);
      DecodeAll(*source);
      source->GetLength();
      source->Describe();
    }
    // Cuts after the headers open and decode the pages that are there.
    EXPECT_GT(opened, 0u);
  }
  // Heads that claim a codec the rest does not hold.
  Bytes fakeOpus = {'O', 'g', 'g', 'S'};
  fakeOpus.resize(64, 0);
  fakeOpus[28] = 'O';
  Bytes fakeVorbis = fakeOpus;
  fakeVorbis[28] = 'v';
  const struct {
    Bytes bytes;
    const char* message;
  } heads[] = {{fakeOpus, "Ogg/Opus failed"},
               {fakeVorbis, "Ogg/Vorbis failed"},
               {Bytes{'O', 'g', 'g', 'S'}, "Ogg/Vorbis failed"}};
  for (const auto& h : heads) {
    TLogCapture log;
    EXPECT_EQ(CreateDataSource(h.bytes.data(), int64_t(h.bytes.size())), nullptr);
    EXPECT_TRUE(log.Has(h.message)) << log.Joined();
  }
}

// Packaged sounds with one byte of the setup header changed and the page
// checksums made right again. vorbisfile opens many such files, and then
// divides by zero in the first read after any seek. Every copy is refused,
// or opens, seeks and reads to its end.
TEST(OggSources, DamagedVorbisSetupHeadersAreRefusedOrPlayOut) {
  size_t refusedBySeek = 0, opened = 0, copies = 0;
  for (const char* name : {"bell", "message", "dialog-warning", "complete"}) {
    SCOPED_TRACE(name);
    const Bytes whole = PackagedSound(name);
    ASSERT_FALSE(whole.empty());
    const TSetupHeader setup = FindVorbisSetupHeader(whole);
    ASSERT_NE(setup.audio, 0u);
    for (size_t at = setup.start + 7; at < setup.audio; at += 13) {
      if (InOggPageHeader(whole, at)) continue;
      SCOPED_TRACE(at);
      Bytes copy = whole;
      copy[at] ^= 0x5A;
      FixOggChecksums(copy);
      ++copies;
      TLogCapture log(kLogError);
      std::unique_ptr<AudioDataSource> source = CreateDataSource(copy.data(), int64_t(copy.size()));
      if (source == nullptr) {
        refusedBySeek += size_t(log.Has("Ogg/Vorbis failed: seeking to the start gave"));
        continue;
      }
      ++opened;
      DecodeAll(*source);
      EXPECT_EQ(source->Seek(0), 0);
      DecodeAll(*source);
      EXPECT_EQ(source->Seek(source->GetLength() / 2), 0);
      DecodeAll(*source);
    }
  }
  // Some copies are refused only by the seek to the start; some still play.
  EXPECT_GT(refusedBySeek, copies / 10);
  EXPECT_GT(opened, 0u);
}

// A packaged sound in Opus pages of 20 ms with the granule position of one
// page changed (checksums made right): some copies open but fail a seek into
// the middle. From then on the source gives the end, whatever is sought
// after. (vorbisfile seeks through such pages; see the damaged chains.)
TEST(OggSources, AFailedOpusSeekLeavesTheSourceAtItsEnd) {
  TempTree tree;
  const Bytes bell = PackagedSound("bell");
  ASSERT_FALSE(bell.empty());
  WriteBytes(tree.At("bell.oga"), bell);
  const std::string command =
      "ffmpeg -y -i " + tree.At("bell.oga") + " -c:a libopus -page_duration 20000 " + tree.At("bell.opus");
  ASSERT_TRUE(RunTool(command)) << command;
  const Bytes opus = ReadBytes(tree.At("bell.opus"));
  const std::vector<size_t> pages = OggPages(opus);
  ASSERT_GT(pages.size(), 4u);
  bool found = false;
  for (size_t page = 2; page < pages.size() && !found; ++page) {
    for (size_t byte = 6; byte < 14 && !found; ++byte) {
      Bytes copy = opus;
      copy[pages[page] + byte] ^= 0x80;
      FixOggChecksums(copy);
      TLogCapture log(kLogError);
      std::unique_ptr<AudioDataSource> source = CreateDataSource(copy.data(), int64_t(copy.size()));
      if (source == nullptr) continue;
      const int32_t length = source->GetLength();
      for (int32_t k = 1; k < 8 && !log.Has("Ogg/Opus seek failed"); ++k)
        EXPECT_EQ(source->Seek(int32_t(int64_t(length) * k / 8)), 0);
      if (!log.Has("Ogg/Opus seek failed")) continue;
      found = true;
      SCOPED_TRACE(testing::Message() << "page " << page << ", byte " << byte);
      std::vector<uint8_t> buffer(8192);
      EXPECT_EQ(source->Read(buffer.data(), int32_t(buffer.size())), 0);
      EXPECT_EQ(source->Seek(0), 0);
      EXPECT_EQ(source->Read(buffer.data(), int32_t(buffer.size())), 0);
    }
  }
  EXPECT_TRUE(found) << "no copy failed a seek";
}

// The same damage in Vorbis pages: vorbisfile seeks through it, but a
// granule position near 2^63 makes a length in samples that overflowed when
// it became milliseconds. Lengths and positions stay in range.
TEST(OggSources, VorbisLengthsOfDamagedGranulesStayInRange) {
  TempTree tree;
  WriteBytes(tree.At("bell.oga"), PackagedSound("bell"));
  const std::string command =
      "ffmpeg -y -i " + tree.At("bell.oga") + " -c:a libvorbis -page_duration 20000 " + tree.At("bell.ogg");
  ASSERT_TRUE(RunTool(command)) << command;
  const Bytes vorbis = ReadBytes(tree.At("bell.ogg"));
  const std::vector<size_t> pages = OggPages(vorbis);
  ASSERT_GT(pages.size(), 4u);
  int32_t longest = 0;
  TLogCapture quiet;
  for (size_t page = 2; page < pages.size(); ++page) {
    Bytes copy = vorbis;
    copy[pages[page] + 13] ^= 0x40;  // the top byte of the granule position
    FixOggChecksums(copy);
    std::unique_ptr<AudioDataSource> source = CreateDataSource(copy.data(), int64_t(copy.size()));
    if (source == nullptr) continue;
    const int32_t length = source->GetLength();
    EXPECT_GE(length, 0) << page;
    longest = std::max(longest, length);
    for (int32_t k = 0; k <= 4; ++k) {
      source->Seek(int32_t(int64_t(length) * k / 4));
      EXPECT_GE(source->GetPosition(), 0) << page;
    }
  }
  // The last page's granule gives the length: that copy claims far more.
  EXPECT_EQ(longest, INT32_MAX);
}

// The reader's memory callbacks keep the position inside the data.
TEST(OggSources, VorbisCallbacksStayInsideTheData) {
  const uint8_t bytes[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  AudioDataSourceOggVorbis source;
  EXPECT_FALSE(source.Open(bytes, 10));  // leaves data and size set
  struct Case {
    int64_t offset;
    int whence;
    long position;
  };
  const Case cases[] = {{4, SEEK_SET, 4},   {3, SEEK_CUR, 7},   {-2, SEEK_END, 8}, {5, SEEK_END, 10},
                        {-50, SEEK_CUR, 0}, {99, SEEK_SET, 10}, {3, 7, 10},        {INT64_MAX, SEEK_END, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.offset << " from " << c.whence);
    EXPECT_EQ(source.CallbackSeek(c.offset, c.whence), 0);
    EXPECT_EQ(source.CallbackTell(), c.position);
  }
  uint8_t out[8] = {};
  source.CallbackSeek(3, SEEK_SET);
  EXPECT_EQ(source.CallbackRead(out, 3, 5), 6u);  // only whole elements: two of the seven bytes left
  EXPECT_EQ(out[0], 3);
  EXPECT_EQ(out[5], 8);
  EXPECT_EQ(source.CallbackRead(out, 3, 5), 0u);
  EXPECT_EQ(source.CallbackTell(), 9);
}
