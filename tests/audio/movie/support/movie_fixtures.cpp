/*
 * Makes small test movies with ffmpeg, plays them, and captures the drawn pictures, the signals
 * and OpenAL's wave output for tests to check. A movie's picture runs through four colours in a
 * fixed order, and a captured picture is later turned back into one of those colours. The player
 * is tied to a recording output: refreshing the stream adds pictures to that output, and the wait
 * for a number of pictures counts them there. The OpenAL driver is chosen through a configuration
 * file and environment variables, which have to be in place before a device is opened.
 */
#include "audio/movie/support/movie_fixtures.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include "audio/support/audio_fixtures.h"

namespace movietest {

bool Ffmpeg(const std::string& args) { return audiotest::RunTool("ffmpeg -hide_banner -loglevel error -y " + args); }

// An empty `video` or `audio` leaves that track out. The picture is split into four equal parts at
// 10 frames a second: 4 seconds give four colours of 1 second, 10 frames apiece.
bool MakeMovie(const std::string& path, const std::string& video, const std::string& audio, const std::string& extra,
               double seconds, const std::string& size) {
  std::string in;
  std::string map;
  if (!video.empty()) {
    const double part = seconds / 4;
    std::string graph;
    // Same order as kColours in Classify, so part i comes back as colour i. "lime" is full green
    // (0, 255, 0); ffmpeg's "green" is darker and would not match.
    const char* colours[] = {"red", "lime", "blue", "white"};
    for (int i = 0; i < 4; ++i)
      graph += "color=c=" + std::string(colours[i]) + ":s=" + size + ":r=10:d=" + std::to_string(part) + "[c" +
               std::to_string(i) + "];";
    graph += "[c0][c1][c2][c3]concat=n=4:v=1:a=0[v]";
    in += " -filter_complex \"" + graph + "\"";
    map += " -map \"[v]\" " + video;
  }
  if (!audio.empty()) {
    in += " -f lavfi -i sine=frequency=440:sample_rate=44100:duration=" + std::to_string(seconds);
    // The sine is input 0 with or without a picture, because the colours come from the filter
    // graph and not from an -i input.
    map += " -map 0:a " + audio;
  }
  return Ffmpeg(in + map + " " + extra + " \"" + path + "\"");
}

// Leaves black when the picture has no area or fewer bytes than its size calls for.
void MeanRgb(const TDrawnPicture& p, double rgb[3]) {
  rgb[0] = rgb[1] = rgb[2] = 0;
  const size_t n = size_t(p.width) * size_t(p.height);
  // YUV holds a full-size Y plane, then U and V at half width and height: 64x48 needs 3072 + 2 *
  // 768 = 4608 bytes.
  const size_t need = p.rgb ? n * 3 : n + 2 * (size_t(p.width / 2) * size_t(p.height / 2));
  if (n == 0 || p.pixels.size() < need) return;
  if (p.rgb) {
    for (size_t i = 0; i < n; ++i)
      for (int c = 0; c < 3; ++c) rgb[c] += p.pixels[i * 3 + size_t(c)];
    for (int c = 0; c < 3; ++c) rgb[c] /= double(n);
    return;
  }
  const size_t cn = size_t(p.width / 2) * size_t(p.height / 2);
  double y = 0, u = 0, v = 0;
  for (size_t i = 0; i < n; ++i) y += p.pixels[i];
  for (size_t i = 0; i < cn; ++i) {
    u += p.pixels[n + i];
    v += p.pixels[n + cn + i];
  }
  // Limited-range BT.601. The conversion is linear, so converting the averages equals averaging
  // converted pixels. Red at Y 81, U 90, V 240 gives about (254, 0, -1); nothing is clamped.
  y = (y / double(n) - 16) * 1.164;
  u = u / double(cn) - 128;
  v = v / double(cn) - 128;
  rgb[0] = y + 1.596 * v;
  rgb[1] = y - 0.392 * u - 0.813 * v;
  rgb[2] = y + 2.017 * u;
}

TPictureColour Classify(const TDrawnPicture& picture) {
  static const double kColours[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
  double rgb[3];
  MeanRgb(picture, rgb);
  if (picture.pixels.empty()) return kUnknown;
  for (int k = 0; k < 4; ++k) {
    bool near = true;
    // The margin of 40 per channel absorbs lossy coding: (230, 20, 10) is still red, (210, 0, 0)
    // is unknown. Black, which MeanRgb gives for a short picture, matches none.
    for (int c = 0; c < 3; ++c) near = near && std::fabs(rgb[c] - kColours[k][c]) <= 40;
    // The index is the enum value, so the rows of kColours must keep the order of TPictureColour.
    if (near) return TPictureColour(k);
  }
  return kUnknown;
}

// What a TVideoFrame handle from this output really points to; the methods below cast it back.
struct TRecordingMovieOutput::TFrame {
  int width = 0, height = 0;
  std::vector<uint8_t> yuv;
  bool hasYuv = false;
};

TRecordingMovieOutput::TRecordingMovieOutput(int width, int height) : width_(width), height_(height) {}
TRecordingMovieOutput::~TRecordingMovieOutput() = default;

TVideoFrame* TRecordingMovieOutput::CreateVideoFrame(int32_t width, int32_t height, bool) {
  auto frame = std::make_unique<TFrame>();
  frame->width = width;
  frame->height = height;
  created.emplace_back(width, height);
  frames_.push_back(std::move(frame));
  // The frame lives on the heap, so the handle stays good when frames_ grows.
  return reinterpret_cast<TVideoFrame*>(frames_.back().get());
}

void TRecordingMovieOutput::ConvertVideoFrameYUV(TVideoFrame* handle, const uint8_t* planes) {
  auto* frame = reinterpret_cast<TFrame*>(handle);
  const size_t n = size_t(frame->width) * size_t(frame->height);
  const size_t cn = size_t(frame->width / 2) * size_t(frame->height / 2);
  // Copies tightly packed planes, with no row padding, so the caller may reuse its buffer.
  frame->yuv.assign(planes, planes + n + 2 * cn);
  frame->hasYuv = true;
  ++converted;
}

void TRecordingMovieOutput::DrawVideoFrame(TVideoFrame* handle, const uint8_t* rgbPixels, float x, float y, float width,
                                           float height, int32_t colour) {
  auto* frame = reinterpret_cast<TFrame*>(handle);
  TDrawnPicture p;
  p.width = frame->width;
  p.height = frame->height;
  p.x = x;
  p.y = y;
  p.w = width;
  p.h = height;
  p.colour = colour;
  p.blend = blend_;
  if (rgbPixels) {
    p.rgb = true;
    p.pixels.assign(rgbPixels, rgbPixels + size_t(frame->width) * size_t(frame->height) * 3);
  } else {
    // Without RGB pixels the last converted planes are recorded; a frame never converted gives an
    // empty picture, which Classify calls unknown.
    p.pixels = frame->yuv;
  }
  drawn.push_back(std::move(p));
}

// Only counts: the frame stays in frames_.
void TRecordingMovieOutput::DestroyVideoFrame(TVideoFrame*) { ++destroyed; }

void TRecordingMovieOutput::BeginFrame() { ++openFrames; }

void TRecordingMovieOutput::EndFrame() {
  --openFrames;
  ++frames;
}

// Mute questions are answered and counted but kept out of the records, so Records() lists only the
// other signals.
void TRecordingSlot::Receive(const TSignalRecord& record, TSignalAnswer& answer) {
  answer.code = 0;
  if (record.code == kSignalIsSoundMuted) {
    ++muteQuestions;
    answer.code = kSignalIsSoundMuted;
    answer.value = muted.load() ? 1 : 0;
    return;
  }
  std::lock_guard<std::mutex> hold(mutex_);
  records_.push_back(record);
}

std::vector<TSignalRecord> TRecordingSlot::Records() {
  // The copy is made under the lock, so a caller can walk it while signals still arrive.
  std::lock_guard<std::mutex> hold(mutex_);
  return records_;
}

// OpenAL Soft reads its configuration once, at first use, so this must run before that. An empty
// `waveFile` selects the null driver.
void ChooseOpenALDriver(const std::string& folder, const std::string& waveFile) {
  const std::string conf = folder + "/alsoft.conf";
  std::ofstream out(conf);
  if (waveFile.empty()) {
    out << "[general]\ndrivers=null\n";
  } else {
    out << "[general]\ndrivers=wave\nfrequency=44100\nchannels=stereo\nsample-type=int16\n[wave]\nfile=" << waveFile
        << "\n";
  }
  // Closing flushes the text to disk before the library is pointed at it.
  out.close();
  setenv("ALSOFT_CONF", conf.c_str(), 1);
  setenv("ALSOFT_DRIVERS", waveFile.empty() ? "null" : "wave", 1);
}

TOpenAL::TOpenAL(const std::string& folder, const std::string& waveFile) {
  ChooseOpenALDriver(folder, waveFile);
  ALCdevice* device = alcOpenDevice(nullptr);
  if (!device) return;
  ALCcontext* context = alcCreateContext(device, nullptr);
  if (!context || !alcMakeContextCurrent(context)) {
    if (context) alcDestroyContext(context);
    alcCloseDevice(device);
    return;
  }
  // Stored only once the context is current; after a failure the destructor finds no context and
  // does nothing.
  device_ = device;
  context_ = context;
}

TOpenAL::~TOpenAL() {
  if (!context_) return;
  alcMakeContextCurrent(nullptr);
  alcDestroyContext(static_cast<ALCcontext*>(context_));
  alcCloseDevice(static_cast<ALCdevice*>(device_));
}

// Keeps a reference to `out`, which must outlive the player: the destructor still calls it.
TPlayer::TPlayer(TRecordingMovieOutput& out) : state(std::make_unique<TMovieState>()), output(out) {
  ResetMovieOptions(state.get());
  state->output = &output;
#ifdef KES_MOVIE_TEST_TSAN
  // FFmpeg's frame threads hand frames over through atomics in code that is
  // not instrumented, which ThreadSanitizer cannot see; decoding on the
  // decoder threads alone leaves every hand-over ours, and checked.
  state->decoder_threads = "1";
#endif
}

TPlayer::~TPlayer() {
  CloseMovieStream(state.get());
  if (state->texture) output.DestroyVideoFrame(state->texture);
}

bool TPlayer::Open(const std::string& path) { return OpenMovieStream(state.get(), path.c_str(), nullptr) != nullptr; }

// True once a refresh reports the end, false when the scaled time runs out first.
bool TPlayer::PlayToEnd(double seconds, bool embedded) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds * kDeadlineScale);
  while (std::chrono::steady_clock::now() < until) {
    if (!RefreshMovie(state.get(), embedded)) return true;
    if (embedded) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// `count` is the output's total, so pictures drawn before this call count too. A stream that ends
// early still succeeds if enough were drawn.
bool TPlayer::PlayPictures(size_t count, double seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds * kDeadlineScale);
  while (output.drawn.size() < count && std::chrono::steady_clock::now() < until) {
    if (!RefreshMovie(state.get(), false)) return output.drawn.size() >= count;
  }
  return output.drawn.size() >= count;
}

std::vector<int16_t> ReadWave(const std::string& path, int& channels, int& rate) {
  audiotest::Bytes b = audiotest::ReadBytes(path);
  channels = 0;
  rate = 0;
  std::vector<int16_t> samples;
  if (b.size() < 12) return samples;
  // Skips "RIFF", the file size and "WAVE"; the chunks follow.
  size_t at = 12;
  while (at + 8 <= b.size()) {
    uint32_t size;
    std::memcpy(&size, &b[at + 4], 4);
    const std::string id(reinterpret_cast<const char*>(&b[at]), 4);
    const size_t body = at + 8;
    if (id == "fmt " && body + 16 <= b.size()) {
      uint16_t ch;
      uint32_t r;
      std::memcpy(&ch, &b[body + 2], 2);
      std::memcpy(&r, &b[body + 4], 4);
      channels = ch;
      rate = int(r);
    } else if (id == "data") {
      // The wave writer may leave the size open while it runs.
      const size_t end = size == 0 || body + size > b.size() ? b.size() : body + size;
      samples.resize((end - body) / 2);
      std::memcpy(samples.data(), &b[body], samples.size() * 2);
      break;
    }
    // Chunks are padded to an even length: a body of 5 bytes at 20 puts the next chunk at 26.
    at = body + size + (size & 1);
  }
  return samples;
}

}  // namespace movietest
