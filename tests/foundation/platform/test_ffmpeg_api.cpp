// FFmpeg through the table of libraries opened on first use.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

#include "foundation/platform/ffmpeg_api.h"

namespace ffmpeg_api_test {

namespace {

// The function names are macros here, so the table is looked at as a whole.
size_t NullEntries(const kes::ffmpeg::TApi& api) {
  // A size that is a whole number of pointers lets the table be copied into a pointer array and
  // counted there. 0 means fully filled, the array's length means fully empty.
  static_assert(sizeof(api) % sizeof(void*) == 0);
  void* entries[sizeof(api) / sizeof(void*)];
  std::memcpy(entries, &api, sizeof(api));
  return static_cast<size_t>(std::count(std::begin(entries), std::end(entries), nullptr));
}

TEST(FfmpegApi, OpensTheLibrariesAndCallsThroughTheTable) {
  ASSERT_TRUE(kes::ffmpeg::Load()) << kes::ffmpeg::LoadError();
  EXPECT_EQ(kes::ffmpeg::LoadError(), "");
  EXPECT_EQ(NullEntries(kes::ffmpeg::Api()), 0u);
  // One function of each library, called by its own name.
  EXPECT_STREQ(av_get_sample_fmt_name(AV_SAMPLE_FMT_S16), "s16");
  AVCodecContext* codec = avcodec_alloc_context3(avcodec_find_decoder(AV_CODEC_ID_FLAC));
  ASSERT_NE(codec, nullptr);
  // This call takes the pointer's address and nulls it, while avformat_free_context below takes
  // the pointer itself and leaves the variable as it was.
  avcodec_free_context(&codec);
  EXPECT_EQ(codec, nullptr);
  AVFormatContext* format = avformat_alloc_context();
  ASSERT_NE(format, nullptr);
  avformat_free_context(format);
  SwrContext* resampler = nullptr;
  AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
  // The output side comes first: 44100 Hz float stereo is turned into 48000 Hz 16-bit stereo. The
  // null pointer passed in makes the call allocate the context, which swr_free releases.
  ASSERT_EQ(
      swr_alloc_set_opts2(&resampler, &stereo, AV_SAMPLE_FMT_S16, 48000, &stereo, AV_SAMPLE_FMT_FLT, 44100, 0, nullptr),
      0);
  EXPECT_EQ(swr_init(resampler), 0);
  swr_free(&resampler);
  SwsContext* scaler =
      sws_getContext(4, 4, AV_PIX_FMT_RGBA, 2, 2, AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
  ASSERT_NE(scaler, nullptr);
  sws_freeContext(scaler);
}

TEST(FfmpegApi, AMissingLibraryFailsWithItsNameAndLeavesTheTable) {
  const auto& good = kes::ffmpeg::kSonames;
  struct TCase {
    int library;
    const char* soname;
    const char* expected;  // in the error
  };
  // The second expected text stops at the prefix sws_, so the case doesn't depend on which missing
  // function is reported.
  const TCase cases[] = {
      {kes::ffmpeg::kAvCodec, "libkes-no-such-codec.so.1", "libkes-no-such-codec.so.1"},
      // A library that is there but lacks the functions.
      {kes::ffmpeg::kSwScale, "libz.so.1", "libz.so.1 has no sws_"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.soname);
    // Each case starts from the working names and replaces just one, so the failure can come only
    // from that library.
    const char* sonames[kes::ffmpeg::kLibraryCount];
    std::memcpy(sonames, good, sizeof(sonames));
    sonames[c.library] = c.soname;
    kes::ffmpeg::TApi api;
    std::string error;
    EXPECT_FALSE(kes::ffmpeg::LoadLibraries(sonames, api, error));
    EXPECT_NE(error.find(c.expected), std::string::npos) << error;
    // Failure is all or nothing: entries of the libraries that could be opened must be null too.
    EXPECT_EQ(NullEntries(api), sizeof(api) / sizeof(void*));
  }
  // The failed attempts must not spoil a later load with the right names.
  kes::ffmpeg::TApi api;
  std::string error;
  EXPECT_TRUE(kes::ffmpeg::LoadLibraries(good, api, error)) << error;
  EXPECT_EQ(NullEntries(api), 0u);
}

}  // namespace

}  // namespace ffmpeg_api_test
