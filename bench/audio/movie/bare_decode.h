#pragma once
// The yardstick of the movie benchmarks: a clip's pictures decoded by FFmpeg
// alone, with nothing queued, converted or drawn.
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

// The number of pictures decoded; 0 when the file does not open.
inline int BareDecode(const std::string& path) {
  AVFormatContext* ic = nullptr;
  if (avformat_open_input(&ic, path.c_str(), nullptr, nullptr) < 0) return 0;
  avformat_find_stream_info(ic, nullptr);
  const int stream = av_find_best_stream(ic, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  const AVCodec* codec = avcodec_find_decoder(ic->streams[stream]->codecpar->codec_id);
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  avcodec_parameters_to_context(ctx, ic->streams[stream]->codecpar);
  AVDictionary* opts = nullptr;
  av_dict_set(&opts, "threads", "auto", 0);
  avcodec_open2(ctx, codec, &opts);
  av_dict_free(&opts);
  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  int pictures = 0;
  auto drain = [&] {
    while (avcodec_receive_frame(ctx, frame) >= 0) {
      ++pictures;
      av_frame_unref(frame);
    }
  };
  while (av_read_frame(ic, pkt) >= 0) {
    if (pkt->stream_index == stream) {
      avcodec_send_packet(ctx, pkt);
      drain();
    }
    av_packet_unref(pkt);
  }
  avcodec_send_packet(ctx, nullptr);
  drain();
  av_frame_free(&frame);
  av_packet_free(&pkt);
  avcodec_free_context(&ctx);
  avformat_close_input(&ic);
  return pictures;
}
