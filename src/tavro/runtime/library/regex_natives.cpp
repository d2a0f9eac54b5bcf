#include "tavro/runtime/library/regex_natives.h"

#include <cstdio>
#include <new>
#include <type_traits>

#include "tavro/compiler/interpreter.h"
#include "tavro/compiler/runtime_hooks.h"
#include "tavro/runtime/bridge/kes_obj.h"

namespace regex_natives {

namespace {

pcre2_match_context* SharedContext() {
  static pcre2_match_context* context = [] {
    pcre2_match_context* c = pcre2_match_context_create(nullptr);
    if (c == nullptr) throw std::bad_alloc();
    pcre2_set_depth_limit(c, kDepthLimit);
    return c;
  }();
  return context;
}

bool IsUtfError(int rc) { return rc <= PCRE2_ERROR_UTF8_ERR1 && rc >= PCRE2_ERROR_UTF8_ERR21; }

// The byte length of the UTF-8 character that starts at `at` (1 for a stray
// byte), so an empty match is stepped over whole.
int32_t CharLength(const std::string& s, int32_t at) {
  const auto lead = static_cast<unsigned char>(s[static_cast<size_t>(at)]);
  int32_t n = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  const int32_t left = static_cast<int32_t>(s.size()) - at;
  return n < left ? n : left;
}

// One matching step, over the copy of `text`. A new address is a new
// subject, read from 0; the same address whose bytes changed keeps its
// position but is checked again, since every match after a subject's first
// skips the UTF-8 check. The whole-text walks know their text is unchanged.
bool Step(TvRegex* r, const std::string& text, bool unchanged = false) {
  if (&text != r->subject) {
    r->subject = &text;
    r->position = 0;
    r->utf = TvRegex::Utf::kUnknown;
    r->text = text;
  } else if (!unchanged && r->text != text) {
    r->utf = TvRegex::Utf::kUnknown;
    r->text = text;
  }
  r->length = static_cast<int32_t>(text.size());
  r->matched = false;
  if (r->position >= r->length || r->utf == TvRegex::Utf::kInvalid) return false;

  uint32_t flags = r->utf == TvRegex::Utf::kValid ? PCRE2_NO_UTF_CHECK : 0;
  const int rc = pcre2_match(r->code, reinterpret_cast<PCRE2_SPTR>(r->text.data()), r->text.size(),
                             static_cast<PCRE2_SIZE>(r->position), flags, r->data, SharedContext());
  if (r->utf == TvRegex::Utf::kUnknown) r->utf = IsUtfError(rc) ? TvRegex::Utf::kInvalid : TvRegex::Utf::kValid;
  if (rc < 0) return false;

  const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(r->data);
  const uint32_t pairs = pcre2_get_ovector_count(r->data);
  for (int32_t g = 0; g < r->groups; ++g) {
    const bool set = static_cast<uint32_t>(g) < pairs && static_cast<uint32_t>(g) < static_cast<uint32_t>(rc) &&
                     ov[2 * g] != PCRE2_UNSET;
    r->captures[2 * g] = set ? static_cast<int32_t>(ov[2 * g]) : -1;
    r->captures[2 * g + 1] = set ? static_cast<int32_t>(ov[2 * g + 1]) : -1;
  }
  r->matched = true;
  const int32_t start = r->captures[0], end = r->captures[1];
  // An empty match would be found again at the same place.
  r->position = end == start ? end + (end < r->length ? CharLength(r->text, end) : 1) : end;
  return true;
}

constexpr ScriptRange kNoRange{-1, -1, 1, 0};

bool GroupSet(const TvRegex* r, int32_t index) {
  return r->matched && index >= 0 && index < r->groups && r->captures[2 * index] >= 0;
}

std::string Slice(const TvRegex* r, int32_t from, int32_t to) {
  if (from >= to) return {};
  return r->text.substr(static_cast<size_t>(from), static_cast<size_t>(to - from));
}

using N2 = TavroWord (*)(TavroWord, TavroWord);
using N3 = TavroWord (*)(TavroWord, TavroWord, TavroWord);

// A function value's call entry is its vtable's entry 1: bytecode of a
// closure class, or a native; the value itself goes ahead of the words.
TavroWord Invoke(TavroWord function, TavroWord a, TavroWord b, int32_t words) {
  if (function == 0) NullCheckFail();
  const TavroWord entry = (*reinterpret_cast<const TavroWord* const*>(function))[1];
  if (IsBytecodeEntry(entry)) {
    // Argument k lies k - 1 words below the first.
    const TavroWord stack[3] = {b, a, function};
    return InterpretFrom(entry, &stack[2]).e;
  }
  return words == 1 ? reinterpret_cast<N2>(entry)(function, a) : reinterpret_cast<N3>(entry)(function, a, b);
}

void Reset(TvRegex* r) {
  r->position = 0;
  r->subject = nullptr;
}

}  // namespace

TvRegex::~TvRegex() {
  pcre2_match_data_free(data);
  pcre2_code_free(code);
}

TvRegex* RegexInit(const std::string& pattern, const std::string& options) {
  uint32_t flags = PCRE2_UTF;
  for (char c : options) {
    switch (c) {
      case 'i':
        flags |= PCRE2_CASELESS;
        break;
      case 'm':
        flags |= PCRE2_MULTILINE;
        break;
      case 's':
        flags |= PCRE2_DOTALL;
        break;
      case 'g':  // every operation is global anyway
      case 'u':  // UTF-8 is always on
        break;
      default:
        return nullptr;
    }
  }
  TvRegex* r = TvRegex::Create();
  int error = 0;
  PCRE2_SIZE offset = 0;
  r->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), flags, &error, &offset, nullptr);
  if (r->code == nullptr) {
    TvRegex::Discard(r);
    PCRE2_UCHAR message[256];
    if (pcre2_get_error_message(error, message, sizeof message) < 0) message[0] = 0;
    char line[400];
    std::snprintf(line, sizeof line, "regex compile fail at %d: %s", static_cast<int>(offset),
                  reinterpret_cast<const char*>(message));
    ScriptFail(line);
  }
  uint32_t count = 0;
  pcre2_pattern_info(r->code, PCRE2_INFO_CAPTURECOUNT, &count);
  r->groups = static_cast<int32_t>(count) + 1;
  r->captures.assign(static_cast<size_t>(2 * r->groups), -1);
  r->data = pcre2_match_data_create_from_pattern(r->code, nullptr);
  if (r->data == nullptr) {
    TvRegex::Discard(r);
    throw std::bad_alloc();
  }
  return r;
}

bool RegexMatch(TvRegex* r, const std::string& text) {
  if (r == nullptr) NullCheckFail();
  return Step(r, text);
}

ScriptRange RegexGroup(TvRegex* r, int32_t index) {
  if (r == nullptr) NullCheckFail();
  if (!GroupSet(r, index)) return kNoRange;
  return {r->captures[2 * index], r->captures[2 * index + 1] - 1, 1, 0};
}

std::string RegexGroupText(TvRegex* r, int32_t index) {
  if (r == nullptr) NullCheckFail();
  if (!GroupSet(r, index)) return {};
  return Slice(r, r->captures[2 * index], r->captures[2 * index + 1]);
}

ScriptRange RegexBeforeMatch(TvRegex* r) {
  if (r == nullptr) NullCheckFail();
  if (!r->matched) return kNoRange;
  return {0, r->captures[0] - 1, 1, 0};
}

std::string RegexBeforeMatchText(TvRegex* r) {
  if (r == nullptr) NullCheckFail();
  return r->matched ? Slice(r, 0, r->captures[0]) : std::string();
}

ScriptRange RegexAfterMatch(TvRegex* r) {
  if (r == nullptr) NullCheckFail();
  if (!r->matched) return kNoRange;
  return {r->captures[1], r->length - 1, 1, 0};
}

std::string RegexAfterMatchText(TvRegex* r) {
  if (r == nullptr) NullCheckFail();
  return r->matched ? Slice(r, r->captures[1], r->length) : std::string();
}

void RegexMatchAll(TvRegex* r, const std::string& text, TavroWord callback) {
  if (r == nullptr) NullCheckFail();
  // A callback may drop the last reference the script had to the Regex or
  // to itself.
  const ScriptHold regex(reinterpret_cast<TavroWord>(r)), called(callback);
  // The callback may change the string it came from; the walk reads a copy.
  const std::string subject = text;
  Reset(r);
  while (Step(r, subject, true)) Invoke(callback, reinterpret_cast<TavroWord>(r), 0, 1);
  // The cursor names the script's string, not the copy that dies here.
  r->subject = &text;
}

std::string RegexReplace(TvRegex* r, const std::string& text, const std::string& replace) {
  if (r == nullptr) NullCheckFail();
  const bool tmpl = replace.find('$') != std::string::npos;
  std::string out;
  size_t copy = 0;
  Reset(r);
  while (Step(r, text, true)) {
    out.append(text, copy, static_cast<size_t>(r->captures[0]) - copy);
    if (!tmpl) {
      out += replace;
    } else {
      for (size_t k = 0; k < replace.size(); ++k) {
        const char c = replace[k];
        if (c != '$' || k + 1 == replace.size()) {
          out += c;
          continue;
        }
        const char d = replace[++k];
        if (d >= '0' && d <= '9') {
          const int32_t g = d - '0' < r->groups ? d - '0' : 0;
          if (GroupSet(r, g)) out += Slice(r, r->captures[2 * g], r->captures[2 * g + 1]);
        } else {
          out += '$';
          out += d;
        }
      }
    }
    copy = static_cast<size_t>(r->captures[1]);
  }
  out.append(text, copy, std::string::npos);
  return out;
}

std::string RegexMap(TvRegex* r, const std::string& text, TavroWord replace) {
  if (r == nullptr) NullCheckFail();
  const ScriptHold regex(reinterpret_cast<TavroWord>(r)), called(replace);
  const std::string subject = text;
  std::string out;
  size_t copy = 0;
  Reset(r);
  while (Step(r, subject, true)) {
    out.append(subject, copy, static_cast<size_t>(r->captures[0]) - copy);
    const size_t end = static_cast<size_t>(r->captures[1]);
    // The callback constructs its string result in this storage.
    alignas(std::string) unsigned char storage[sizeof(std::string)];
    const TavroWord result = reinterpret_cast<TavroWord>(storage);
    Invoke(replace, result, reinterpret_cast<TavroWord>(r), 2);
    std::string* piece = std::launder(reinterpret_cast<std::string*>(storage));
    out += *piece;
    piece->~basic_string();
    copy = end;
  }
  out.append(subject, copy, std::string::npos);
  r->subject = &text;
  return out;
}

std::vector<std::string> RegexSplitPieces(TvRegex* r, const std::string& text) {
  if (r == nullptr) NullCheckFail();
  std::vector<std::string> pieces;
  size_t from = 0;
  Reset(r);
  while (Step(r, text, true)) {
    pieces.push_back(text.substr(from, static_cast<size_t>(r->captures[0]) - from));
    from = static_cast<size_t>(r->captures[1]);
  }
  pieces.push_back(text.substr(from));
  return pieces;
}

TavroWord RegexSplit(TvRegex* r, const std::string& text) { return NewStringArray(RegexSplitPieces(r, text)); }

}  // namespace regex_natives
