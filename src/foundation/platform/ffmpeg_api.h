#pragma once
// FFmpeg is opened on first use rather than linked: its libraries and
// theirs (well over a hundred) would otherwise be mapped and relocated at
// every start, also for games that never play a movie or a compressed sound.
// Code that decodes includes this header instead of FFmpeg's own; the names
// of the functions below then call through the table of the opened
// libraries. An entry point checks Load() once and fails cleanly when the
// libraries are not there.
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libavutil/time.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace kes::ffmpeg {

enum TFfmpegLibrary { kAvUtil, kAvCodec, kAvFormat, kSwResample, kSwScale, kLibraryCount };

// Every FFmpeg function the player calls, with the library that has it.
#define KES_FFMPEG_FUNCTIONS(X)                   \
  X(kAvUtil, av_channel_layout_check)             \
  X(kAvUtil, av_channel_layout_compare)           \
  X(kAvUtil, av_channel_layout_copy)              \
  X(kAvUtil, av_channel_layout_default)           \
  X(kAvUtil, av_channel_layout_uninit)            \
  X(kAvUtil, av_dict_free)                        \
  X(kAvUtil, av_dict_get)                         \
  X(kAvUtil, av_dict_set)                         \
  X(kAvUtil, av_fast_malloc)                      \
  X(kAvUtil, av_frame_alloc)                      \
  X(kAvUtil, av_frame_free)                       \
  X(kAvUtil, av_frame_move_ref)                   \
  X(kAvUtil, av_frame_unref)                      \
  X(kAvUtil, av_free)                             \
  X(kAvUtil, av_freep)                            \
  X(kAvUtil, av_get_bytes_per_sample)             \
  X(kAvUtil, av_get_sample_fmt_name)              \
  X(kAvUtil, av_gettime_relative)                 \
  X(kAvUtil, av_image_get_buffer_size)            \
  X(kAvUtil, av_log_set_flags)                    \
  X(kAvUtil, av_malloc)                           \
  X(kAvUtil, av_rescale_q)                        \
  X(kAvUtil, av_samples_get_buffer_size)          \
  X(kAvCodec, av_packet_alloc)                    \
  X(kAvCodec, av_packet_free)                     \
  X(kAvCodec, av_packet_move_ref)                 \
  X(kAvCodec, av_packet_ref)                      \
  X(kAvCodec, av_packet_unref)                    \
  X(kAvCodec, avcodec_alloc_context3)             \
  X(kAvCodec, avcodec_decode_subtitle2)           \
  X(kAvCodec, avcodec_find_decoder)               \
  X(kAvCodec, avcodec_flush_buffers)              \
  X(kAvCodec, avcodec_free_context)               \
  X(kAvCodec, avcodec_open2)                      \
  X(kAvCodec, avcodec_parameters_to_context)      \
  X(kAvCodec, avcodec_receive_frame)              \
  X(kAvCodec, avcodec_send_packet)                \
  X(kAvCodec, avsubtitle_free)                    \
  X(kAvFormat, av_find_best_stream)               \
  X(kAvFormat, av_format_inject_global_side_data) \
  X(kAvFormat, av_guess_frame_rate)               \
  X(kAvFormat, av_guess_sample_aspect_ratio)      \
  X(kAvFormat, av_read_frame)                     \
  X(kAvFormat, av_read_pause)                     \
  X(kAvFormat, av_read_play)                      \
  X(kAvFormat, av_seek_frame)                     \
  X(kAvFormat, avformat_alloc_context)            \
  X(kAvFormat, avformat_close_input)              \
  X(kAvFormat, avformat_find_stream_info)         \
  X(kAvFormat, avformat_free_context)             \
  X(kAvFormat, avformat_open_input)               \
  X(kAvFormat, avformat_seek_file)                \
  X(kAvFormat, avio_alloc_context)                \
  X(kAvFormat, avio_context_free)                 \
  X(kAvFormat, avio_feof)                         \
  X(kSwResample, swr_alloc_set_opts2)             \
  X(kSwResample, swr_convert)                     \
  X(kSwResample, swr_free)                        \
  X(kSwResample, swr_init)                        \
  X(kSwResample, swr_set_compensation)            \
  X(kSwScale, sws_freeContext)                    \
  X(kSwScale, sws_getCachedContext)               \
  X(kSwScale, sws_getContext)                     \
  X(kSwScale, sws_scale)

struct TApi {
#define KES_FFMPEG_POINTER(library, name) decltype(&::name) name = nullptr;
  KES_FFMPEG_FUNCTIONS(KES_FFMPEG_POINTER)
#undef KES_FFMPEG_POINTER
};

// Opens the libraries once for the process. False when one of them or one of
// the functions is missing; the reason is logged once and kept for
// LoadError().
bool Load();
const std::string& LoadError();
// The table, opening the libraries on first use. Its entries are null when
// Load() failed, so callers check Load() before their first call.
const TApi& Api();

// The sonames of the headers we were built against: another major version
// has another ABI.
extern const char* const kSonames[kLibraryCount];

// Opens `sonames` (one a library, in TFfmpegLibrary order) and fills `api`;
// false with the reason in `error` when one is missing. `api` is left as it
// was then. Load() uses it with the sonames we were built against.
bool LoadLibraries(const char* const (&sonames)[kLibraryCount], TApi& api, std::string& error);

}  // namespace kes::ffmpeg

#ifndef KES_FFMPEG_DIRECT
#define av_channel_layout_check (::kes::ffmpeg::Api().av_channel_layout_check)
#define av_channel_layout_compare (::kes::ffmpeg::Api().av_channel_layout_compare)
#define av_channel_layout_copy (::kes::ffmpeg::Api().av_channel_layout_copy)
#define av_channel_layout_default (::kes::ffmpeg::Api().av_channel_layout_default)
#define av_channel_layout_uninit (::kes::ffmpeg::Api().av_channel_layout_uninit)
#define av_dict_free (::kes::ffmpeg::Api().av_dict_free)
#define av_dict_get (::kes::ffmpeg::Api().av_dict_get)
#define av_dict_set (::kes::ffmpeg::Api().av_dict_set)
#define av_fast_malloc (::kes::ffmpeg::Api().av_fast_malloc)
#define av_frame_alloc (::kes::ffmpeg::Api().av_frame_alloc)
#define av_frame_free (::kes::ffmpeg::Api().av_frame_free)
#define av_frame_move_ref (::kes::ffmpeg::Api().av_frame_move_ref)
#define av_frame_unref (::kes::ffmpeg::Api().av_frame_unref)
#define av_free (::kes::ffmpeg::Api().av_free)
#define av_freep (::kes::ffmpeg::Api().av_freep)
#define av_get_bytes_per_sample (::kes::ffmpeg::Api().av_get_bytes_per_sample)
#define av_get_sample_fmt_name (::kes::ffmpeg::Api().av_get_sample_fmt_name)
#define av_gettime_relative (::kes::ffmpeg::Api().av_gettime_relative)
#define av_image_get_buffer_size (::kes::ffmpeg::Api().av_image_get_buffer_size)
#define av_log_set_flags (::kes::ffmpeg::Api().av_log_set_flags)
#define av_malloc (::kes::ffmpeg::Api().av_malloc)
#define av_rescale_q (::kes::ffmpeg::Api().av_rescale_q)
#define av_samples_get_buffer_size (::kes::ffmpeg::Api().av_samples_get_buffer_size)
#define av_packet_alloc (::kes::ffmpeg::Api().av_packet_alloc)
#define av_packet_free (::kes::ffmpeg::Api().av_packet_free)
#define av_packet_move_ref (::kes::ffmpeg::Api().av_packet_move_ref)
#define av_packet_ref (::kes::ffmpeg::Api().av_packet_ref)
#define av_packet_unref (::kes::ffmpeg::Api().av_packet_unref)
#define avcodec_alloc_context3 (::kes::ffmpeg::Api().avcodec_alloc_context3)
#define avcodec_decode_subtitle2 (::kes::ffmpeg::Api().avcodec_decode_subtitle2)
#define avcodec_find_decoder (::kes::ffmpeg::Api().avcodec_find_decoder)
#define avcodec_flush_buffers (::kes::ffmpeg::Api().avcodec_flush_buffers)
#define avcodec_free_context (::kes::ffmpeg::Api().avcodec_free_context)
#define avcodec_open2 (::kes::ffmpeg::Api().avcodec_open2)
#define avcodec_parameters_to_context (::kes::ffmpeg::Api().avcodec_parameters_to_context)
#define avcodec_receive_frame (::kes::ffmpeg::Api().avcodec_receive_frame)
#define avcodec_send_packet (::kes::ffmpeg::Api().avcodec_send_packet)
#define avsubtitle_free (::kes::ffmpeg::Api().avsubtitle_free)
#define av_find_best_stream (::kes::ffmpeg::Api().av_find_best_stream)
#define av_format_inject_global_side_data (::kes::ffmpeg::Api().av_format_inject_global_side_data)
#define av_guess_frame_rate (::kes::ffmpeg::Api().av_guess_frame_rate)
#define av_guess_sample_aspect_ratio (::kes::ffmpeg::Api().av_guess_sample_aspect_ratio)
#define av_read_frame (::kes::ffmpeg::Api().av_read_frame)
#define av_read_pause (::kes::ffmpeg::Api().av_read_pause)
#define av_read_play (::kes::ffmpeg::Api().av_read_play)
#define av_seek_frame (::kes::ffmpeg::Api().av_seek_frame)
#define avformat_alloc_context (::kes::ffmpeg::Api().avformat_alloc_context)
#define avformat_close_input (::kes::ffmpeg::Api().avformat_close_input)
#define avformat_find_stream_info (::kes::ffmpeg::Api().avformat_find_stream_info)
#define avformat_free_context (::kes::ffmpeg::Api().avformat_free_context)
#define avformat_open_input (::kes::ffmpeg::Api().avformat_open_input)
#define avformat_seek_file (::kes::ffmpeg::Api().avformat_seek_file)
#define avio_alloc_context (::kes::ffmpeg::Api().avio_alloc_context)
#define avio_context_free (::kes::ffmpeg::Api().avio_context_free)
#define avio_feof (::kes::ffmpeg::Api().avio_feof)
#define swr_alloc_set_opts2 (::kes::ffmpeg::Api().swr_alloc_set_opts2)
#define swr_convert (::kes::ffmpeg::Api().swr_convert)
#define swr_free (::kes::ffmpeg::Api().swr_free)
#define swr_init (::kes::ffmpeg::Api().swr_init)
#define swr_set_compensation (::kes::ffmpeg::Api().swr_set_compensation)
#define sws_freeContext (::kes::ffmpeg::Api().sws_freeContext)
#define sws_getCachedContext (::kes::ffmpeg::Api().sws_getCachedContext)
#define sws_getContext (::kes::ffmpeg::Api().sws_getContext)
#define sws_scale (::kes::ffmpeg::Api().sws_scale)
#endif
