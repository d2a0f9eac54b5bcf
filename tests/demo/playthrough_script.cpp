#include "playthrough_script.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sstream>

namespace {

bool ParseInt(const std::string& word, int32_t low, int32_t& out) {
  if (word.empty()) return false;
  char* end = nullptr;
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
  step.frames = kDefaultWaitFrames;
  if (words.size() >= 2 && words[words.size() - 2] == "within") {
    if (!ParseInt(words.back(), 1, step.frames)) {
      error = "the time-out after 'within' is not a frame count: '" + words.back() + "'";
      return false;
    }
    words.resize(words.size() - 2);
  }
  size_t at = 0;
  if (at < words.size() && words[at] == "not") {
    step.condition.negated = true;
    ++at;
  }
  if (at >= words.size()) {
    error = "wait-until needs a condition (scene, text, held, dialog or field)";
    return false;
  }
  const std::string kind = words[at++];
  step.condition.kind = kind;
  step.condition.words.assign(words.begin() + static_cast<std::ptrdiff_t>(at), words.end());
  const size_t n = step.condition.words.size();
  if (kind == "scene") {
    if (n != 1) {
      error = "'scene' takes one scene name";
      return false;
    }
  } else if (kind == "text" || kind == "held" || kind == "dialog") {
    if (n > 1) {
      error = "'" + kind + "' takes at most one word (quote a text with blanks)";
      return false;
    }
  } else if (kind == "field") {
    if (n != 5 || !IsOperator(step.condition.words[3])) {
      error = "'field' takes TABLE OBJECT FIELD OP VALUE, OP one of = != has lacks < <= > >=";
      return false;
    }
  } else {
    error = "unknown condition '" + kind + "' (scene, text, held, dialog or field)";
    return false;
  }
  return true;
}

bool ParseStep(const std::vector<std::string>& words, TStep& step, std::string& error) {
  const std::string& kind = words[0];
  const size_t n = words.size() - 1;
  if (kind == "click" || kind == "right-click") {
    step.kind = kind == "click" ? TStepKind::kClick : TStepKind::kRightClick;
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
    if (n != 1 || !ParseInt(words[1], 0, step.frames) || step.frames > 60000) {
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
    // The name becomes a file name in the output and reference folders.
    for (char c : step.name) {
      const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                         c == '-' || c == '.';
      if (!plain || step.name[0] == '.') {
        error = "a screenshot name has only letters, digits, '_', '-' and '.', and does not start with '.'";
        return false;
      }
    }
    return true;
  }
  error = "unknown step '" + kind + "' (click, right-click, key, wait, wait-until, screenshot, save-screenshot)";
  return false;
}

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

bool ParseScript(const std::string& text, std::vector<TStep>& steps, std::string& error) {
  steps.clear();
  std::istringstream in(text);
  std::string line;
  int32_t number = 0;
  while (std::getline(in, line)) {
    ++number;
    const std::string trimmed = Trim(line);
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
