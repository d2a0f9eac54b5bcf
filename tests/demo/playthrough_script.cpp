/*
 * Turns a line-based demo script into a list of typed steps, and measures captured pictures and
 * sound for comparison against expected values. Text runs from ParseScript through SplitWords,
 * which cuts a line into words, to ParseStep, which checks those words and fills one TStep; the
 * first bad line ends the parse with a message. The pixel counters, the wave reader and the tone
 * meter sit apart from the parser: they work on the buffers or path passed in and keep no state
 * between calls. ReadWaveTail returns samples in the form that ToneLevel takes.
 */
#include "playthrough_script.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

// Accepts a word only if the whole of it is a decimal number from low to INT32_MAX; "12px" fails
// because strtol stops at the 'p'. On failure out keeps its old value, so a default set beforehand
// survives.
bool ParseInt(const std::string& word, int32_t low, int32_t& out) {
  if (word.empty()) return false;
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so a value left by an earlier
  // call would otherwise reject a good number.
  errno = 0;
  const long value = std::strtol(word.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || value < low || value > INT32_MAX) return false;
  out = static_cast<int32_t>(value);
  return true;
}

bool IsOperator(const std::string& word) {
  static const char* const kOperators[] = {"=", "!=", "has", "lacks", "<", "<=", ">", ">="};
  for (const char* op : kOperators)
    if (word == op) return true;
  return false;
}

// The condition words after "wait-until", the time-out taken off the end.
bool ParseCondition(std::vector<std::string> words, TStep& step, std::string& error) {
  // The default goes in first; ParseInt replaces it when a valid "within N" follows.
  step.frames = kDefaultWaitFrames;
  // The time-out is recognised only as the last two words, and it comes off before the condition
  // is looked at. "scene Map within 300" sets frames to 300 and leaves "scene Map", so the word
  // counts checked below do not include it.
  if (words.size() >= 2 && words[words.size() - 2] == "within") {
    if (!ParseInt(words.back(), 1, step.frames)) {
      error = "the time-out after 'within' is not a frame count: '" + words.back() + "'";
      return false;
    }
    words.resize(words.size() - 2);
  }
  size_t at = 0;
  // One "not" is taken. A second one would be read as the condition's kind and refused as unknown.
  if (at < words.size() && words[at] == "not") {
    step.condition.negated = true;
    ++at;
  }
  if (at >= words.size()) {
    error =
        "wait-until needs a condition (scene, text, held, dialog, field, console, console-line, console-log, "
        "overlay, tools, tools-page, tools-line or video)";
    return false;
  }
  const std::string kind = words[at++];
  step.condition.kind = kind;
  // The cast gives the iterator offset a signed type. The range may be empty, which the kinds that
  // need no words rely on.
  step.condition.words.assign(words.begin() + static_cast<std::ptrdiff_t>(at), words.end());
  const size_t n = step.condition.words.size();
  if (kind == "scene") {
    if (n != 1) {
      error = "'scene' takes one scene name";
      return false;
    }
  } else if (kind == "text" || kind == "held" || kind == "dialog") {
    // Zero words is allowed here, unlike for "scene", so the condition can also be written without
    // a text.
    if (n > 1) {
      error = "'" + kind + "' takes at most one word (quote a text with blanks)";
      return false;
    }
  } else if (kind == "field") {
    // The count is tested before the operator is read at index 3; swapping the two tests would
    // read past the end of a short list.
    if (n != 5 || !IsOperator(step.condition.words[3])) {
      error = "'field' takes TABLE OBJECT FIELD OP VALUE, OP one of = != has lacks < <= > >=";
      return false;
    }
  } else if (kind == "console" || kind == "console-log" || kind == "overlay" || kind == "tools" || kind == "video") {
    if (n != 0) {
      error = "'" + kind + "' takes no words";
      return false;
    }
  } else if (kind == "console-line" || kind == "tools-page" || kind == "tools-line") {
    if (n != 1) {
      error = "'" + kind + "' takes one word (quote a text with blanks)";
      return false;
    }
  } else {
    error = "unknown condition '" + kind +
            "' (scene, text, held, dialog, field, console, console-line, console-log, overlay, tools, tools-page, "
            "tools-line or video)";
    return false;
  }
  return true;
}

// A screenshot name becomes a file name in the output and reference folders.
bool IsShotName(const std::string& name, std::string& error) {
  // Slashes and backslashes fall outside the permitted set, so a name cannot point into another
  // folder, and the ban on a leading '.' also rules out "..".
  for (char c : name) {
    const bool plain =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
    if (!plain || name[0] == '.') {
      error = "a screenshot name has only letters, digits, '_', '-' and '.', and does not start with '.'";
      return false;
    }
  }
  return true;
}

// Expects at least one word, since words[0] is read unchecked; ParseScript ensures this by
// skipping blank lines. The meaning of the shared TStep fields depends on the kind: frames holds a
// frame count for "wait" and "wait-until" but milliseconds for "sleep" and "expect-sound", while
// name and other hold whatever texts the kind takes. After a false return the step may be partly
// filled.
bool ParseStep(const std::vector<std::string>& words, TStep& step, std::string& error) {
  const std::string& kind = words[0];
  const size_t n = words.size() - 1;
  if (kind == "click" || kind == "right-click" || kind == "quick-click") {
    step.kind = kind == "click"         ? TStepKind::kClick
                : kind == "right-click" ? TStepKind::kRightClick
                                        : TStepKind::kQuickClick;
    if (n != 2 || !ParseInt(words[1], 0, step.x) || !ParseInt(words[2], 0, step.y)) {
      error = "'" + kind + "' takes two pixel coordinates X Y";
      return false;
    }
    return true;
  }
  if (kind == "key") {
    step.kind = TStepKind::kKey;
    if (n != 1) {
      error = "'key' takes one key name";
      return false;
    }
    step.name = words[1];
    return true;
  }
  if (kind == "type") {
    step.kind = TStepKind::kType;
    if (n != 1 || words[1].empty()) {
      error = "'type' takes one text that is not empty (quote a text with blanks)";
      return false;
    }
    step.name = words[1];
    return true;
  }
  if (kind == "wait") {
    step.kind = TStepKind::kWait;
    if (n != 1 || !ParseInt(words[1], 0, step.frames)) {
      error = "'wait' takes a frame count";
      return false;
    }
    return true;
  }
  if (kind == "sleep") {
    step.kind = TStepKind::kSleep;
    // The upper limit is checked after ParseInt has stored the value, so the order inside this
    // condition matters.
    if (n != 1 || !ParseInt(words[1], 0, step.frames) || step.frames > kMaxSleepMs) {
      error = "'sleep' takes milliseconds, at most 60000";
      return false;
    }
    return true;
  }
  if (kind == "wait-until") {
    step.kind = TStepKind::kWaitUntil;
    return ParseCondition(std::vector<std::string>(words.begin() + 1, words.end()), step, error);
  }
  if (kind == "screenshot" || kind == "save-screenshot") {
    step.kind = kind == "screenshot" ? TStepKind::kScreenshot : TStepKind::kSaveScreenshot;
    if (n != 1) {
      error = "'" + kind + "' takes one name";
      return false;
    }
    step.name = words[1];
    return IsShotName(step.name, error);
  }
  if (kind == "expect-colour" || kind == "expect-change") {
    const bool colour = kind == "expect-colour";
    step.kind = colour ? TStepKind::kExpectColour : TStepKind::kExpectChange;
    // The words are the step name, then one or two shot names, then the numbers. For
    // "expect-colour" the first number is words[2], for "expect-change" words[3], which is what 1
    // + names + i works out to.
    const size_t names = colour ? 1 : 2;
    const size_t count = colour ? 9 : 5;
    if (n != names + count) {
      error = colour ? "'expect-colour' takes SHOT X Y W H R G B TOLERANCE COUNT"
                     : "'expect-change' takes SHOT1 SHOT2 X Y W H COUNT";
      return false;
    }
    step.name = words[1];
    if (!colour) step.other = words[2];
    if (!IsShotName(step.name, error) || (!colour && !IsShotName(step.other, error))) return false;
    for (size_t i = 0; i < count; ++i) {
      int32_t v = 0;
      // For "expect-colour", indexes 4 to 7 are R, G, B and TOLERANCE, which are held to 255 like
      // a colour channel. X, Y, W, H and COUNT may go up to INT32_MAX.
      if (!ParseInt(words[1 + names + i], 0, v) || (colour && i >= 4 && i < 8 && v > 255)) {
        error = "'" + kind + "': '" + words[1 + names + i] + "' is not a count" + (colour ? " or channel value" : "");
        return false;
      }
      step.numbers.push_back(v);
    }
    return true;
  }
  if (kind == "expect-sound") {
    // HZ LOW HIGH [within MS]: levels in thousandths of full scale.
    step.kind = TStepKind::kExpectSound;
    step.frames = kDefaultSoundWaitMs;
    std::vector<std::string> rest(words.begin() + 1, words.end());
    bool ok = true;
    // The optional time-out is looked for only when there are exactly five words. Cutting back to
    // three lets the loop below treat both spellings alike.
    if (rest.size() == 5 && rest[3] == "within") {
      ok = ParseInt(rest[4], 1, step.frames) && step.frames <= kMaxSleepMs;
      rest.resize(3);
    }
    for (size_t i = 0; ok && i < rest.size(); ++i) {
      int32_t v = 0;
      // The frequency must be at least 1, while the two levels may be 0.
      ok = ParseInt(rest[i], i == 0 ? 1 : 0, v);
      step.numbers.push_back(v);
    }
    // The first two tests guard the indexing after them: numbers holds three entries only when ok
    // is true and rest has three words. The frequency must stay below half the sample rate, the
    // highest that samples can represent.
    if (!ok || rest.size() != 3 || step.numbers[0] >= kWaveRate / 2 || step.numbers[1] > step.numbers[2]) {
      error =
          "'expect-sound' takes HZ LOW HIGH [within MS]: a frequency below 22050, two levels in thousandths "
          "(LOW at most HIGH), at most 60000 ms";
      return false;
    }
    return true;
  }
  if (kind == "remote-console") {
    // The editor's remote console records: Console 0|1, Diag 0|1, Char TEXT, Down KEY.
    step.kind = TStepKind::kRemoteConsole;
    // The record name is read only if present, so a bare "remote-console" reaches the usage
    // message instead of indexing past the end.
    const std::string record = n >= 1 ? words[1] : std::string();
    if (n == 2 && (record == "Console" || record == "Diag") && (words[2] == "0" || words[2] == "1")) {
      step.name = record;
      step.numbers.push_back(words[2] == "1" ? 1 : 0);
      return true;
    }
    if (n == 2 && record == "Char") {
      // A record ends at its ';', and an empty one types nothing.
      if (words[2].empty() || words[2].find(';') != std::string::npos) {
        error = "'remote-console Char' takes a text that is not empty and has no ';'";
        return false;
      }
      step.name = record;
      step.other = words[2];
      return true;
    }
    if (n == 2 && record == "Down") {
      step.name = record;
      step.other = words[2];
      return true;
    }
    error = "'remote-console' takes Console 0|1, Diag 0|1, Char TEXT or Down KEY";
    return false;
  }
  if (kind == "close-window") {
    step.kind = TStepKind::kCloseWindow;
    if (n != 0) {
      error = "'close-window' takes no words";
      return false;
    }
    return true;
  }
  if (kind == "player-option") {
    // Applied when the player starts, wherever the line stands.
    step.kind = TStepKind::kPlayerOption;
    if (n != 1 || words[1] != "-nv") {
      error = "'player-option' takes -nv";
      return false;
    }
    step.name = words[1];
    return true;
  }
  error = "unknown step '" + kind +
          "' (click, right-click, key, type, wait, wait-until, screenshot, save-screenshot, expect-colour, "
          "expect-change, expect-sound, remote-console, close-window, player-option)";
  return false;
}

// Carriage returns count as blanks, so a script with Windows line ends parses the same as one
// without.
std::string Trim(const std::string& s) {
  const size_t a = s.find_first_not_of(" \t\r");
  if (a == std::string::npos) return std::string();
  const size_t b = s.find_last_not_of(" \t\r");
  return s.substr(a, b - a + 1);
}

}  // namespace

bool SplitWords(const std::string& line, std::vector<std::string>& words, std::string& error) {
  words.clear();
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
      ++i;
      continue;
    }
    std::string word;
    if (line[i] == '"') {
      ++i;
      bool closed = false;
      while (i < line.size()) {
        const char c = line[i++];
        if (c == '"') {
          closed = true;
          break;
        }
        if (c == '\\' && i < line.size() && (line[i] == '"' || line[i] == '\\')) {
          word += line[i++];
          continue;
        }
        word += c;
      }
      if (!closed) {
        error = "a quote is not closed";
        return false;
      }
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') word += line[i++];
    }
    words.push_back(word);
  }
  return true;
}

// Stops at the first bad line with "number: reason: line" in error; steps then still holds the
// lines parsed before it, so callers must go by the return value.
bool ParseScript(const std::string& text, std::vector<TStep>& steps, std::string& error) {
  steps.clear();
  std::istringstream in(text);
  std::string line;
  int32_t number = 0;
  while (std::getline(in, line)) {
    // Counted before blank and comment lines are skipped, so the number matches the line in an
    // editor, starting at 1.
    ++number;
    const std::string trimmed = Trim(line);
    // A '#' starts a comment only as the first character of the trimmed line; later in a line it
    // is part of a word.
    if (trimmed.empty() || trimmed[0] == '#') continue;
    std::vector<std::string> words;
    std::string why;
    TStep step;
    step.line = number;
    step.source = trimmed;
    if (!SplitWords(trimmed, words, why) || !ParseStep(words, step, why)) {
      error = std::to_string(number) + ": " + why + ": " + trimmed;
      return false;
    }
    steps.push_back(step);
  }
  return true;
}

namespace {

// The rectangle clipped to the picture, as [x0, x1) x [y0, y1).
void Clip(int32_t width, int32_t height, int32_t x, int32_t y, int32_t w, int32_t h, int32_t& x0, int32_t& y0,
          int32_t& x1, int32_t& y1) {
  // width and height must not be negative, as std::clamp needs its low bound at or below its high
  // one.
  x0 = std::clamp(x, 0, width);
  y0 = std::clamp(y, 0, height);
  // The sum is made in 64 bits because x + w can exceed INT32_MAX. Using x0 as the low bound makes
  // a rectangle outside the picture empty rather than reversed. With width 100, x 90 and w 20 give
  // [90, 100).
  x1 = int32_t(std::clamp(int64_t(x) + w, int64_t(x0), int64_t(width)));
  y1 = int32_t(std::clamp(int64_t(y) + h, int64_t(y0), int64_t(height)));
}

}  // namespace

int64_t CountColourPixels(const std::vector<uint8_t>& rgba, int32_t width, int32_t height, int32_t x, int32_t y,
                          int32_t w, int32_t h, const uint8_t colour[3], int32_t tolerance) {
  // A buffer too small for the stated size counts as no matches, so a result of 0 does not tell a
  // bad picture from an absent colour.
  if (rgba.size() < size_t(width) * size_t(height) * 4) return 0;
  int32_t x0, y0, x1, y1;
  Clip(width, height, x, y, w, h, x0, y0, x1, y1);
  int64_t count = 0;
  for (int32_t row = y0; row < y1; ++row)
    for (int32_t column = x0; column < x1; ++column) {
      const uint8_t* p = &rgba[(size_t(row) * size_t(width) + size_t(column)) * 4];
      bool near = true;
      // Each of the three colour channels must be within the tolerance on its own, bounds
      // included; the fourth byte, alpha, is ignored.
      for (int k = 0; k < 3; ++k) near = near && std::abs(int(p[k]) - int(colour[k])) <= tolerance;
      count += near;
    }
  return count;
}

int64_t CountChangedPixels(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int32_t width, int32_t height,
                           int32_t x, int32_t y, int32_t w, int32_t h) {
  const size_t size = size_t(width) * size_t(height) * 4;
  // Both pictures are indexed with the same width and height, so both must be large enough;
  // otherwise the result is 0, the same as for no change.
  if (a.size() < size || b.size() < size) return 0;
  int32_t x0, y0, x1, y1;
  Clip(width, height, x, y, w, h, x0, y0, x1, y1);
  int64_t count = 0;
  for (int32_t row = y0; row < y1; ++row)
    for (int32_t column = x0; column < x1; ++column) {
      const size_t i = (size_t(row) * size_t(width) + size_t(column)) * 4;
      bool changed = false;
      // One channel differing by more than kChangeThreshold is enough; a difference equal to it
      // does not count.
      for (int k = 0; k < 3; ++k) changed = changed || std::abs(int(a[i + k]) - int(b[i + k])) > kChangeThreshold;
      count += changed;
    }
  return count;
}

// Returns up to the last `frames` samples of the first channel, or an empty vector if the file
// cannot be read or has no data chunk. The format chunk is not consulted: the data must be
// interleaved pairs of 32-bit floats, 8 bytes a frame.
std::vector<float> ReadWaveTail(const std::string& path, size_t frames) {
  std::vector<float> left;
  std::ifstream in(path, std::ios::binary);
  if (!in) return left;
  in.seekg(0, std::ios::end);
  // The length is taken once, so a file that grows during the call is read only up to this point.
  // A failed tellg gives -1, which the length test below turns away.
  const int64_t length = int64_t(in.tellg());
  char head[12];
  in.seekg(0);
  if (length < 12 || !in.read(head, 12) || std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0)
    return left;
  int64_t at = 12;
  while (at + 8 <= length) {
    char chunk[8];
    in.seekg(at);
    if (!in.read(chunk, 8)) return left;
    uint32_t size = 0;
    std::memcpy(&size, chunk + 4, 4);
    if (std::memcmp(chunk, "data", 4) == 0) {
      // While the writer runs the size is a placeholder: the file's end counts.
      const int64_t whole = (length - at - 8) / 8;
      const int64_t from = std::max<int64_t>(0, whole - int64_t(frames));
      std::vector<float> pairs(size_t(whole - from) * 2);
      in.seekg(at + 8 + from * 8);
      if (!pairs.empty() && !in.read(reinterpret_cast<char*>(pairs.data()), std::streamsize(pairs.size() * 4)))
        return left;
      for (size_t k = 0; k < pairs.size(); k += 2) left.push_back(pairs[k]);
      return left;
    }
    // RIFF chunks are padded to an even length, and the size field leaves the pad byte out: a size
    // of 5 moves on by 14. The 64-bit sum keeps a large size from wrapping, so the position always
    // moves forward.
    at += 8 + int64_t(size) + (size & 1);
  }
  return left;
}

// Measures the amplitude of one frequency with the Goertzel algorithm, a single-bin Fourier
// transform that needs just two running values. The result is on the scale of the samples: 0, 1,
// 0, -1 at a quarter of the rate ends with s1 = -2 and s2 = 0, giving 2 * 2 / 4 = 1. The reading
// is exact for whole cycles and approximate otherwise.
double ToneLevel(const float* samples, size_t count, double hz, int32_t rate) {
  if (count == 0 || rate <= 0) return 0;
  const double w = 2 * M_PI * hz / rate, c = 2 * std::cos(w);
  double s1 = 0, s2 = 0;
  for (size_t i = 0; i < count; ++i) {
    const double s0 = samples[i] + c * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  // Rounding can push the squared magnitude slightly below zero for a near-silent tone, and the
  // square root would then give NaN; max prevents that.
  return 2 * std::sqrt(std::max(0.0, s1 * s1 + s2 * s2 - c * s1 * s2)) / double(count);
}
