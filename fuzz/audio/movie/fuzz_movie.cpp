// A movie opened from memory through the player's I/O context and decoded
// on one thread: every packet of every stream through its decoder, drained
// at the end, subtitle texts through the player's ASS reduction.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "audio/movie/movie_io.h"
#include "audio/movie/movie_state.h"
#include "foundation/log.h"

namespace {

// A read-only cursor over the input bytes, which it neither copies nor owns, so the buffer must
// outlive it. The cursor at_ stays within 0 to size_: Read moves it by no more than what is left,
// and Seek refuses a target outside that range.
class TMemorySource final : public TMovieSource {
 public:
  TMemorySource(const uint8_t* data, size_t size) : data_(data), size_(int64_t(size)) {}
  int64_t GetPosition() override { return at_; }
  int32_t Read(uint8_t* buffer, uint32_t count) override {
    // The request is clipped to what remains: with 10 bytes and the cursor at 8, a request for 4
    // gives 2, and the next one gives 0 as the end.
    const int64_t n = std::min<int64_t>(count, size_ - at_);
    if (n <= 0) return 0;
    std::memcpy(buffer, data_ + at_, size_t(n));
    at_ += n;
    return int32_t(n);
  }
  bool Seek(int64_t offset, int origin) override {
    const int64_t base = origin == SEEK_SET ? 0 : origin == SEEK_END ? size_ : at_;
    // Bounding the offset before adding keeps base + offset from overflowing, since base is itself
    // within 0 to size_. A refused seek leaves the cursor where it was.
    if (offset > size_ || offset < -size_) return false;
    const int64_t to = base + offset;
    if (to < 0 || to > size_) return false;
    at_ = to;
    return true;
  }
  int64_t GetSize() override { return size_; }

 private:
  const uint8_t* data_;
  int64_t size_;
  int64_t at_ = 0;
};

// Bounds the work one input can cause, however many packets its container yields.
constexpr int kMaxPackets = 3000;
// Streams numbered 16 and up get no decoder; their packets are still read, then dropped.
constexpr int kMaxStreams = 16;

// Takes frames until the decoder reports that it needs more input, has ended or has failed.
// Emptying it after each packet keeps the next send from being turned away because output is
// waiting.
void Drain(AVCodecContext* c, AVFrame* frame) {
  while (avcodec_receive_frame(c, frame) >= 0) av_frame_unref(frame);
}

void DecodeSubtitle(AVCodecContext* c, AVPacket* pkt) {
  AVSubtitle sub;
  int got = 0;
  // The subtitle is filled in only when got is set, so it is read and freed only inside this
  // branch.
  if (avcodec_decode_subtitle2(c, &sub, &got, pkt) >= 0 && got) {
    for (unsigned i = 0; i < sub.num_rects; ++i) {
      if (sub.rects[i]->ass) ExtractAssText(sub.rects[i]->ass);
      if (sub.rects[i]->text) ExtractAssEventText(sub.rects[i]->text);
    }
    avsubtitle_free(&sub);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SetLogLevel(-1);
  av_log_set_level(AV_LOG_QUIET);
  TMemorySource source(data, size);
  TMovieIo io;
  io.source = &source;
  // The head is unscrambled with a zero key: the bytes stay as given, so
  // seeds stay movies, while reads and seeks across the head run through
  // the unscrambling's index arithmetic.
  io.unscramble = true;
  AVIOContext* avio = CreateMovieIo(&io);
  AVFormatContext* ic = avformat_alloc_context();
  if (!avio || !ic) {
    avformat_free_context(ic);
    FreeMovieIo(&avio);
    return 0;
  }
  if (OpenMovieInput(&ic, avio) < 0) {
    FreeMovieIo(&avio);
    return 0;
  }
  AVCodecContext* codecs[kMaxStreams] = {};
  AVFrame* frame = av_frame_alloc();
  AVPacket* pkt = av_packet_alloc();
  if (avformat_find_stream_info(ic, nullptr) >= 0 && frame && pkt) {
    for (unsigned i = 0; i < ic->nb_streams && i < kMaxStreams; ++i) {
      AVStream* st = ic->streams[i];
      const AVMediaType kind = st->codecpar->codec_type;
      if (kind != AVMEDIA_TYPE_VIDEO && kind != AVMEDIA_TYPE_AUDIO && kind != AVMEDIA_TYPE_SUBTITLE) continue;
      const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
      if (!codec) continue;
      AVCodecContext* c = avcodec_alloc_context3(nullptr);
      if (!c) continue;
      AVDictionary* opts = nullptr;
      av_dict_set(&opts, "threads", "1", 0);
      c->pkt_timebase = st->time_base;
      // A failure here frees the context and nulls c, so the stream's slot stays null and its
      // packets are skipped below.
      if (avcodec_parameters_to_context(c, st->codecpar) < 0 || avcodec_open2(c, codec, &opts) < 0)
        avcodec_free_context(&c);
      av_dict_free(&opts);
      codecs[i] = c;
    }
    for (int n = 0; n < kMaxPackets && av_read_frame(ic, pkt) >= 0; ++n) {
      const int s = pkt->stream_index;
      AVCodecContext* c = s >= 0 && s < kMaxStreams ? codecs[s] : nullptr;
      if (c && c->codec_type == AVMEDIA_TYPE_SUBTITLE) {
        DecodeSubtitle(c, pkt);
      } else if (c && avcodec_send_packet(c, pkt) >= 0) {
        Drain(c, frame);
      }
      av_packet_unref(pkt);
    }
    for (AVCodecContext* c : codecs) {
      if (!c || c->codec_type == AVMEDIA_TYPE_SUBTITLE) continue;
      // A null packet switches the decoder to draining, which brings out frames it was holding
      // back for reordering or delay.
      if (avcodec_send_packet(c, nullptr) >= 0) Drain(c, frame);
    }
  }
  for (AVCodecContext*& c : codecs) avcodec_free_context(&c);
  av_packet_free(&pkt);
  av_frame_free(&frame);
  // The format context reads through avio, so it is closed before avio is freed.
  avformat_close_input(&ic);
  FreeMovieIo(&avio);
  return 0;
}
