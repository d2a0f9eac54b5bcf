// The movie's I/O context: FFmpeg reads the movie through these callbacks,
// from the engine's file layer in the player and from memory in the fuzz
// target, with the scrambled head of a protected movie undone in memory.
#pragma once

#include <cstdint>

#include "foundation/platform/ffmpeg_api.h"

class TMovieSource {
 public:
  virtual ~TMovieSource() = default;
  virtual int64_t GetPosition() = 0;
  // Bytes read, 0 at the end, negative on failure.
  virtual int32_t Read(uint8_t* buffer, uint32_t count) = 0;
  // origin is SEEK_SET, SEEK_CUR or SEEK_END.
  virtual bool Seek(int64_t offset, int origin) = 0;
  virtual int64_t GetSize() = 0;
};

constexpr int kMovieHeadBytes = 300;

struct TMovieIo {
  TMovieSource* source = nullptr;
  bool unscramble = false;
  uint8_t key[kMovieHeadBytes] = {};
};

// An I/O context over io (which must outlive it) with a buffer from
// av_malloc; null when out of memory. FreeMovieIo frees both.
AVIOContext* CreateMovieIo(TMovieIo* io);
void FreeMovieIo(AVIOContext** avio);

// Opens *ic, made by avformat_alloc_context, over avio, with nested opens
// refused. On failure FFmpeg has freed *ic and it is null.
int OpenMovieInput(AVFormatContext** ic, AVIOContext* avio);
