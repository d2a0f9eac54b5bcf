#pragma once
// Sound fixtures for the audio tests and benchmarks: wave files built byte
// by byte, test signals, packaged encoders (sox, oggenc, ffmpeg) run into a
// temporary folder, and whole decodes of a data source.
#include <cstdint>
#include <string>
#include <vector>

#include "audio/engine/audio_data_source.h"

namespace audiotest {

using Bytes = std::vector<uint8_t>;

// A RIFF chunk: id and body; `declaredSize` < 0 writes the body's size.
struct TChunk {
  std::string id;
  Bytes body;
  int64_t declaredSize = -1;
};

// The 16-byte format body (and the 40-byte extensible one when subTag is
// not 0: tag 0xFFFE with the sub-format's first two bytes).
Bytes FormatBody(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, uint16_t subTag = 0);
// "RIFF" size "WAVE" and the chunks, each padded to an even size.
Bytes RiffWave(const std::vector<TChunk>& chunks);
// A plain PCM or float file of the given sample bytes.
Bytes SimpleWave(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, const Bytes& samples);

// Interleaved 16-bit sine tones: channel c at freq × (c + 1) Hz.
std::vector<int16_t> Tone(int32_t frames, int32_t channels, int32_t rate, double freq, double amplitude = 12000);
Bytes AsBytes(const std::vector<int16_t>& samples);

// Runs a shell command; true when it exits with 0. Output is discarded.
bool RunTool(const std::string& command);
Bytes ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const Bytes& bytes);

// The start of every Ogg page ("OggS" with a whole header and body inside
// the bytes), in file order.
std::vector<size_t> OggPages(const Bytes& file);
// Writes the right checksum into every page, so that a changed byte reaches
// the decoder instead of failing the page check.
void FixOggChecksums(Bytes& file);

// A packaged Ogg Vorbis sound (sound-theme-freedesktop) by name: "bell"
// reads /usr/share/sounds/freedesktop/stereo/bell.oga. Empty when missing.
Bytes PackagedSound(const std::string& name);
// Where the Vorbis setup header of a file starts (its packet type byte) and
// where the first page after the header pages starts; both 0 when either is
// not found.
struct TSetupHeader {
  size_t start = 0, audio = 0;
};
TSetupHeader FindVorbisSetupHeader(const Bytes& file);
// True when byte `at` lies in the header of a page: changing it would move
// the page boundaries rather than damage a packet.
bool InOggPageHeader(const Bytes& file, size_t at);

// Whole decode in reads of `chunk` bytes; stops at the first read that
// gives less than asked. `lastResult` gets the last read's result.
std::vector<int16_t> DecodeAll(soundengine::AudioDataSource& source, int32_t chunk = 8192,
                               int32_t* lastResult = nullptr);

// Root mean square of the difference of two signals over their common
// length, and of one signal.
double RmsDifference(const std::vector<int16_t>& a, const std::vector<int16_t>& b, size_t stride = 1,
                     size_t offset = 0);
double Rms(const std::vector<int16_t>& a, size_t stride = 1, size_t offset = 0);

}  // namespace audiotest
