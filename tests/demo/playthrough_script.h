#pragma once
// The step script of the automatic play-through (STEPS.md): its words, its
// steps and their check before anything runs, so that a bad line is named
// before the game starts.
#include <cstdint>
#include <string>
#include <vector>

enum class TStepKind {
  kClick,
  kRightClick,
  kQuickClick,
  kKey,
  kType,
  kWait,
  kSleep,
  kWaitUntil,
  kScreenshot,
  kSaveScreenshot,
  kExpectColour,
  kExpectChange,
  kExpectSound,
  kRemoteConsole,
  kCloseWindow,
  kPlayerOption
};

// A condition of wait-until; `words` are its arguments after the kind word.
struct TStepCondition {
  bool negated = false;
  // scene, text, held, dialog, field, console, console-line, console-log, overlay, tools, tools-page, tools-line,
  // video
  std::string kind;
  std::vector<std::string> words;
};

struct TStep {
  int32_t line = 0;
  std::string source;  // the line as written, without blanks around it
  TStepKind kind = TStepKind::kWait;
  int32_t x = 0, y = 0;  // clicks
  int32_t frames = 0;    // wait; the time-out of wait-until; sleep's and expect-sound's milliseconds
  std::string name;      // key name, typed text, screenshot name, remote-console record (Console, Diag, Char, Down),
                         // option
  std::string other;     // expect-change: the second screenshot; remote-console: the text or key name
  // expect-colour: X Y W H R G B TOLERANCE COUNT; expect-change: X Y W H COUNT;
  // expect-sound: HZ LOW HIGH; remote-console Console and Diag: the value
  std::vector<int32_t> numbers;
  TStepCondition condition;
};

constexpr int32_t kDefaultWaitFrames = 500;
// How long expect-sound listens when no time-out is given, and at most.
constexpr int32_t kDefaultSoundWaitMs = 3000;
constexpr int32_t kMaxSleepMs = 60000;

// Splits a line into words; double quotes keep blanks, and a backslash
// inside them takes the next quote or backslash as it is. False with
// `error` on an unclosed quote.
bool SplitWords(const std::string& line, std::vector<std::string>& words, std::string& error);

// The steps of the whole text; false with "LINE: message" in `error` for
// the first line that is not a step.
bool ParseScript(const std::string& text, std::vector<TStep>& steps, std::string& error);

// Region checks on RGBA pictures of width x height; the rectangle is clipped
// to the picture. Pixels whose red, green and blue each lie within
// `tolerance` of the colour:
int64_t CountColourPixels(const std::vector<uint8_t>& rgba, int32_t width, int32_t height, int32_t x, int32_t y,
                          int32_t w, int32_t h, const uint8_t colour[3], int32_t tolerance);
// Pixels where some channel of the two pictures differs by more than
// kChangeThreshold (beyond what resampling and blending noise move):
constexpr int32_t kChangeThreshold = 24;
int64_t CountChangedPixels(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int32_t width, int32_t height,
                           int32_t x, int32_t y, int32_t w, int32_t h);

// The sound checks read the wave output: stereo 32-bit floats, the rate the
// runner asks for. The last `frames` left-channel samples of the RIFF file
// at `path`, which may still be written (its data size not yet filled in);
// empty when it has no data chunk yet.
constexpr int32_t kWaveRate = 44100;
std::vector<float> ReadWaveTail(const std::string& path, size_t frames);
// The amplitude (1 is full scale) of one frequency in the samples
// (Goertzel), for samples at `rate` per second.
double ToneLevel(const float* samples, size_t count, double hz, int32_t rate);
// The window expect-sound measures: the last 200 ms.
constexpr size_t kSoundWindowFrames = kWaveRate / 5;
