// 60 s of stereo decoded through each data source against the bare library
// loop on the same bytes: ov_read, op_read_stereo, and an avcodec decode loop
// with the same conversion to 16-bit 48000 Hz stereo. Each source's
// "vs_bare" counter is its speed as a share of the bare loop's (target at
// least 0.9); the fixtures are made once by oggenc and ffmpeg.
#include <benchmark/benchmark.h>
#include <opus/opusfile.h>
#include <vorbis/vorbisfile.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
}

#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "audio/engine/audio_data_source.h"
#include "audio/support/audio_fixtures.h"
#include "support/temp_tree.h"

using namespace audiotest;

namespace {

constexpr int32_t kSeconds = 60;
// Bytes per output block, the same for sources and bare loops, so that neither gains by larger
// reads: 8192 bytes hold 2048 stereo pairs of 16-bit samples.
constexpr int32_t kBlock = 8192;

// Makes the encoded bytes on the first request for a kind and hands out the kept copy afterwards.
// The reference stays valid while other kinds are added, because std::map does not move its
// elements. An empty result is kept too and is not tried again.
const Bytes& Fixture(const std::string& kind) {
  static std::map<std::string, Bytes> made;
  auto found = made.find(kind);
  if (found != made.end()) return found->second;
  TempTree tree;
  WriteBytes(tree.At("in.wav"), SimpleWave(1, 2, 48000, 16, AsBytes(Tone(48000 * kSeconds, 2, 48000, 440))));
  const std::string in = tree.At("in.wav");
  const std::string out = tree.At("out");
  if (kind == "vorbis") RunTool("oggenc -Q -q 4 -o " + out + " " + in);
  // The output name has no extension to tell ffmpeg the container, so -f has to name it.
  if (kind == "opus") RunTool("ffmpeg -y -i " + in + " -c:a libopus -b:a 128k -f ogg " + out);
  if (kind == "mp3") RunTool("ffmpeg -y -i " + in + " -c:a libmp3lame -b:a 192k -f mp3 " + out);
  if (kind == "wave") return made[kind] = ReadBytes(in);
  return made[kind] = ReadBytes(out);
}

// Seconds per iteration of each bare loop, for the ratio of its source.
std::map<std::string, double>& BareSeconds() {
  static std::map<std::string, double> seconds;
  return seconds;
}

template <class Loop>
void Measure(benchmark::State& state, const std::string& kind, bool bare, Loop loop) {
  // Fetched before the timed loop, so making the fixture is not measured.
  const Bytes& file = Fixture(kind);
  if (file.empty()) {
    state.SkipWithError("the fixture could not be made");
    return;
  }
  int64_t bytes = 0;
  double total = 0;
  int64_t runs = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    bytes += loop(file);
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++runs;
  }
  state.SetBytesProcessed(bytes);
  const double each = total / double(runs);
  // Seconds of audio decoded per second of work: 0.05 s for the 60 s fixture gives 1200.
  state.counters["x_realtime"] = kSeconds / each;
  if (bare) {
    // The library may call a benchmark several times while it settles the iteration count; each
    // call overwrites the entry, so the last one counts.
    BareSeconds()[kind] = each;
  } else if (BareSeconds().count(kind)) {
    // Bare time over source time, so a slower source falls below 1: 0.050 s against 0.055 s gives
    // about 0.91. Without an earlier bare run, as when a filter leaves it out, the counter is
    // absent.
    state.counters["vs_bare"] = BareSeconds()[kind] / each;
  }
}

// Creating the source is part of the measured time, just as opening the stream is in the bare
// decoders.
int64_t ThroughSource(const Bytes& file) {
  auto source = soundengine::CreateDataSource(file.data(), int64_t(file.size()));
  if (source == nullptr) return 0;
  static uint8_t block[kBlock];
  int64_t bytes = 0;
  for (int32_t got; (got = source->Read(block, kBlock)) > 0;) bytes += got;
  benchmark::DoNotOptimize(block);
  return bytes;
}

// ---- the bare loops ----

struct TMemory {
  const Bytes* file;
  size_t at = 0;
};

int64_t BareVorbis(const Bytes& file) {
  TMemory m{&file};
  // Zeroed, so close_func stays null and ov_clear leaves the memory to its owner.
  ov_callbacks callbacks{};
  callbacks.read_func = [](void* out, size_t size, size_t count, void* self) -> size_t {
    auto* mem = static_cast<TMemory*>(self);
    const size_t n = std::min(size * count, mem->file->size() - mem->at);
    std::memcpy(out, mem->file->data() + mem->at, n);
    mem->at += n;
    return n;
  };
  callbacks.seek_func = [](void* self, ogg_int64_t offset, int whence) -> int {
    auto* mem = static_cast<TMemory*>(self);
    const int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? int64_t(mem->at) : int64_t(mem->file->size());
    mem->at = size_t(std::clamp<int64_t>(base + offset, 0, int64_t(mem->file->size())));
    return 0;
  };
  callbacks.tell_func = [](void* self) -> long { return long(static_cast<TMemory*>(self)->at); };
  OggVorbis_File vf;
  if (ov_open_callbacks(&m, &vf, nullptr, 0, callbacks) != 0) return 0;
  static char block[kBlock];
  int64_t bytes = 0;
  int section = 0;
  // The arguments ask for little-endian, 2-byte, signed samples. One call may fill less than the
  // block, so the returned byte count is added; zero or a negative code ends the loop.
  for (long got; (got = ov_read(&vf, block, kBlock, 0, 2, 1, &section)) > 0;) bytes += got;
  ov_clear(&vf);
  return bytes;
}

int64_t BareOpus(const Bytes& file) {
  OggOpusFile* of = op_open_memory(file.data(), file.size(), nullptr);
  if (of == nullptr) return 0;
  static opus_int16 block[kBlock / 2];
  int64_t bytes = 0;
  // The size passed counts 16-bit values, not bytes, while the result counts samples per channel:
  // 960 returned means 960 pairs, or 3840 bytes.
  for (int got; (got = op_read_stereo(of, block, kBlock / 2)) > 0;) bytes += got * 4;
  op_free(of);
  return bytes;
}

int64_t BareFfmpeg(const Bytes& file) {
  TMemory m{&file};
  auto* buffer = static_cast<uint8_t*>(av_malloc(4096));
  AVIOContext* io = avio_alloc_context(
      buffer, 4096, 0, &m,
      [](void* self, uint8_t* out, int size) -> int {
        auto* mem = static_cast<TMemory*>(self);
        const size_t n = std::min(size_t(size), mem->file->size() - mem->at);
        // The end must be reported as AVERROR_EOF; a custom read callback should not return 0 for
        // it.
        if (n == 0) return AVERROR_EOF;
        std::memcpy(out, mem->file->data() + mem->at, n);
        mem->at += n;
        return int(n);
      },
      nullptr,
      [](void* self, int64_t offset, int whence) -> int64_t {
        auto* mem = static_cast<TMemory*>(self);
        // FFmpeg asks for the total size through this flag, and the position must not move.
        if (whence & AVSEEK_SIZE) return int64_t(mem->file->size());
        whence &= ~AVSEEK_FORCE;
        const int64_t base = whence == SEEK_SET   ? 0
                             : whence == SEEK_CUR ? int64_t(mem->at)
                                                  : int64_t(mem->file->size());
        mem->at = size_t(std::clamp<int64_t>(base + offset, 0, int64_t(mem->file->size())));
        return int64_t(mem->at);
      });
  AVFormatContext* format = avformat_alloc_context();
  format->pb = io;
  int64_t bytes = 0;
  if (avformat_open_input(&format, "", nullptr, nullptr) == 0 && avformat_find_stream_info(format, nullptr) >= 0) {
    const int stream = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    const AVCodec* decoder = avcodec_find_decoder(format->streams[stream]->codecpar->codec_id);
    AVCodecContext* codec = avcodec_alloc_context3(decoder);
    avcodec_parameters_to_context(codec, format->streams[stream]->codecpar);
    avcodec_open2(codec, decoder, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    SwrContext* swr = nullptr;
    static uint8_t block[kBlock];
    uint8_t* out[1] = {block};
    auto drain = [&] {
      while (avcodec_receive_frame(codec, frame) == 0) {
        // The converter is set up from the first decoded frame, which carries the actual layout,
        // sample format and rate.
        if (swr == nullptr) {
          AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
          swr_alloc_set_opts2(&swr, &stereo, AV_SAMPLE_FMT_S16, 48000, &frame->ch_layout, AVSampleFormat(frame->format),
                              frame->sample_rate, 0, nullptr);
          swr_init(swr);
        }
        bytes += int64_t(swr_convert(swr, out, kBlock / 4, const_cast<const uint8_t**>(frame->extended_data),
                                     frame->nb_samples)) *
                 4;
        av_frame_unref(frame);
      }
    };
    while (av_read_frame(format, packet) >= 0) {
      // Frames are taken out after each packet until the decoder wants more input, so that it can
      // accept the next packet.
      if (packet->stream_index == stream && avcodec_send_packet(codec, packet) == 0) drain();
      av_packet_unref(packet);
    }
    // A null packet switches the decoder to draining, and the second drain collects the frames it
    // still held back.
    avcodec_send_packet(codec, nullptr);
    drain();
    swr_free(&swr);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
  }
  avformat_close_input(&format);
  // Closing the input does not free a caller's own AVIOContext. The buffer is freed through io,
  // because FFmpeg may have replaced the one allocated above.
  av_freep(&io->buffer);
  avio_context_free(&io);
  return bytes;
}

int64_t BareWaveCopy(const Bytes& file) {
  // The plain copy of the sample bytes in blocks.
  static uint8_t block[kBlock];
  int64_t bytes = 0;
  // Starts after the 44-byte header of a plain PCM wave file. The 11,520,000 sample bytes make
  // 1406 full blocks and a last one of 2048.
  for (size_t at = 44; at < file.size(); at += kBlock) {
    const size_t n = std::min<size_t>(kBlock, file.size() - at);
    std::memcpy(block, file.data() + at, n);
    bytes += int64_t(n);
  }
  benchmark::DoNotOptimize(block);
  return bytes;
}

void VorbisBare(benchmark::State& s) { Measure(s, "vorbis", true, BareVorbis); }
void VorbisSource(benchmark::State& s) { Measure(s, "vorbis", false, ThroughSource); }
void OpusBare(benchmark::State& s) { Measure(s, "opus", true, BareOpus); }
void OpusSource(benchmark::State& s) { Measure(s, "opus", false, ThroughSource); }
void Mp3Bare(benchmark::State& s) { Measure(s, "mp3", true, BareFfmpeg); }
void Mp3Source(benchmark::State& s) { Measure(s, "mp3", false, ThroughSource); }
void WaveBare(benchmark::State& s) { Measure(s, "wave", true, BareWaveCopy); }
void WaveSource(benchmark::State& s) { Measure(s, "wave", false, ThroughSource); }

}  // namespace

// Benchmarks run in the order of registration, so each bare loop must stand before its source for
// the ratio to exist.
BENCHMARK(VorbisBare)->Unit(benchmark::kMillisecond);
BENCHMARK(VorbisSource)->Unit(benchmark::kMillisecond);
BENCHMARK(OpusBare)->Unit(benchmark::kMillisecond);
BENCHMARK(OpusSource)->Unit(benchmark::kMillisecond);
BENCHMARK(Mp3Bare)->Unit(benchmark::kMillisecond);
BENCHMARK(Mp3Source)->Unit(benchmark::kMillisecond);
BENCHMARK(WaveBare)->Unit(benchmark::kMillisecond);
BENCHMARK(WaveSource)->Unit(benchmark::kMillisecond);
