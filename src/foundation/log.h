#pragma once
// The program's one log. Each call writes one whole line, "H:MM:SS.mmm: "
// (local time, mmm its milliseconds) and the message, to standard output, to the hook
// (errors and warnings only), to the editor link as "LOGM", and to the log
// file with a line end and a flush, in that order, before it returns.
//
// The level test is the caller's, before it builds its arguments. KES_LOG
// makes it and checks the arguments against the format at compile time:
//   KES_LOG(kLogWarning, u"no such scene %s", name);      // wide format
//   KES_LOG(kLogError, "texture of %dx%d pixels", w, h);  // UTF-8 format
// Log itself writes whatever it is given.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <type_traits>

#include "foundation/text/format.h"
#include "foundation/text/tstring.h"

class TMutex;

enum TLogLevelValue : int32_t {
  kLogError = 0,
  kLogWarning = 1,
  kLogInfo = 2,
  kLogMax = 3,  // the most detailed lines
};

// Starts at 3; a line of level N is meant to be written when LogLevel >= N.
// A negative level silences everything.
extern std::atomic<int32_t> LogLevel;
void SetLogLevel(int32_t level);

// Room of the line buffer in UTF-16 units, terminator included; a longer
// line is cut.
constexpr uint32_t kLogBufferUnits = 100024;

// ---- The checked front end ----------------------------------------------
//
// KES_LOG(level, format, args...): when LogLevel >= level, LogChecked(level,
// format, args...); otherwise nothing, and no argument is evaluated. `level`
// is evaluated twice.
//
// LogChecked(level, format, args...): the format must be a literal; its
// conversions are matched against the arguments at compile time, and a
// mismatch does not compile (the error names a function in log_format_error
// that says what is wrong).
//
// A wide format (u"...") follows the engine's formatter (format.h), and the
// fixed-buffer engine that Log uses:
//   %d %i %u %o %x %X %c  an integer (or enum) of at most 32 bits; with "ll"
//                         or "I64" (not %c) one of 64 bits. A single "l"
//                         still means 32 bits.
//   %s                    text: const char16_t*, TString (TFileName ...),
//                         std::u16string; UTF-8 text (const char*,
//                         std::string) is converted first, as the TString
//                         form of Log does.
//   %f %g                 float or double
//   %p %P                 a pointer that is not text
//   %%                    no argument
// Any other conversion does not compile (the engine would print nothing).
//
// A UTF-8 format ("...") follows the C library's printf; the finished text
// is the line's message. Integers of at most 32 bits go with no length,
// "h" or "hh"; 64-bit ones with "l", "ll", "j", "z" or "t"; %s takes UTF-8
// text (const char*, std::string) or wide text (converted to UTF-8); "*"
// widths and precisions take a 32-bit integer; %n does not compile.
#define KES_LOG(level, ...)                                      \
  do {                                                           \
    if (::LogLevel.load(std::memory_order_relaxed) >= (level)) { \
      ::LogChecked((level), __VA_ARGS__);                        \
    }                                                            \
  } while (0)

namespace log_detail {

// What an argument is to a format: the type the checks see and the type of
// a checked format's arguments. Integers become int32_t or int64_t by size,
// floating values double (long double stays), text const char16_t* or const
// char*, other pointers const void*; anything else stays itself (and fails
// every conversion).
template <class T>
struct KindOf {
  using type = T;
};
template <class T>
requires(std::is_integral_v<T> || std::is_enum_v<T>) struct KindOf<T> {
  using type = std::conditional_t<(sizeof(T) <= 4), int32_t, int64_t>;
};
template <class T>
requires std::is_floating_point_v<T>
struct KindOf<T> {
  using type = std::conditional_t<std::is_same_v<T, long double>, long double, double>;
};
template <class T>
requires std::is_pointer_v<T>
struct KindOf<T> {
  using P = std::remove_cv_t<std::remove_pointer_t<T>>;
  using type = std::conditional_t<std::is_same_v<P, char16_t>, const char16_t*,
                                  std::conditional_t<std::is_same_v<P, char>, const char*, const void*>>;
};
template <class T>
requires std::is_base_of_v<std::u16string, T>
struct KindOf<T> {
  using type = const char16_t*;
};
template <class T>
requires std::is_base_of_v<std::string, T>
struct KindOf<T> {
  using type = const char*;
};

}  // namespace log_detail

template <class T>
using TLogArgKind = typename log_detail::KindOf<std::decay_t<T>>::type;

namespace log_format_error {
// Never defined: a format check that fails calls one of these, which ends
// the compile-time evaluation with the function's name in the message.
void too_few_arguments_for_the_format();
void too_many_arguments_for_the_format();
void conversion_needs_an_integer_of_at_most_32_bits();
void conversion_needs_a_64_bit_integer();
void conversion_needs_a_float_or_double();
void conversion_needs_a_long_double();
void conversion_needs_text();
void conversion_needs_a_pointer_that_is_not_text();
void unknown_conversion();
void format_ends_inside_a_conversion();
void conversion_not_supported_by_the_log();
}  // namespace log_format_error

enum class TLogFormatCheck {
  kOk,
  kTooFewArguments,
  kTooManyArguments,
  kNeedsInt32,
  kNeedsInt64,
  kNeedsDouble,
  kNeedsLongDouble,
  kNeedsText,
  kNeedsPointer,
  kUnknownConversion,
  kEndsInsideConversion,
  kNotSupported,
};

namespace log_detail {

enum class TArg { kInt32, kInt64, kDouble, kLongDouble, kWideText, kUtf8Text, kPointer, kOther, kNone };

template <class K>
consteval TArg ArgOf() {
  if constexpr (std::is_same_v<K, int32_t>)
    return TArg::kInt32;
  else if constexpr (std::is_same_v<K, int64_t>)
    return TArg::kInt64;
  else if constexpr (std::is_same_v<K, double>)
    return TArg::kDouble;
  else if constexpr (std::is_same_v<K, long double>)
    return TArg::kLongDouble;
  else if constexpr (std::is_same_v<K, const char16_t*>)
    return TArg::kWideText;
  else if constexpr (std::is_same_v<K, const char*>)
    return TArg::kUtf8Text;
  else if constexpr (std::is_same_v<K, const void*>)
    return TArg::kPointer;
  else
    return TArg::kOther;
}

constexpr bool IsDigit(char32_t c) { return c >= U'0' && c <= U'9'; }

// The engine formatter's grammar (format.cpp), conversion by conversion.
template <class Char>
constexpr TLogFormatCheck CheckWide(const Char* f, const TArg* args, size_t count) {
  size_t next = 0;
  auto take = [&](bool ok, TLogFormatCheck wrong) {
    if (next == count) return TLogFormatCheck::kTooFewArguments;
    return ok ? TLogFormatCheck::kOk : wrong;
  };
  while (*f != 0) {
    if (*f++ != u'%') continue;
    while (*f == u'-' || *f == u'+' || *f == u'#' || *f == u'0') ++f;
    while (IsDigit(*f)) ++f;
    if (*f == u'.') {
      ++f;
      while (IsDigit(*f)) ++f;
    }
    const int size = SkipLengthModifiers(f);
    const char32_t conv = *f;
    if (conv == 0) return TLogFormatCheck::kEndsInsideConversion;
    ++f;
    if (conv == U'%') continue;
    TLogFormatCheck r = TLogFormatCheck::kOk;
    const TArg a = next < count ? args[next] : TArg::kNone;
    switch (conv) {
      case U'c':
        r = take(a == TArg::kInt32, TLogFormatCheck::kNeedsInt32);
        break;
      case U'd':
      case U'i':
      case U'u':
      case U'o':
      case U'x':
      case U'X':
        r = size == 2 ? take(a == TArg::kInt64, TLogFormatCheck::kNeedsInt64)
                      : take(a == TArg::kInt32, TLogFormatCheck::kNeedsInt32);
        break;
      case U'p':
      case U'P':
        r = take(a == TArg::kPointer, TLogFormatCheck::kNeedsPointer);
        break;
      case U'f':
      case U'g':
        r = take(a == TArg::kDouble, TLogFormatCheck::kNeedsDouble);
        break;
      case U's':
        r = take(a == TArg::kWideText || a == TArg::kUtf8Text, TLogFormatCheck::kNeedsText);
        break;
      default:
        return TLogFormatCheck::kUnknownConversion;
    }
    if (r != TLogFormatCheck::kOk) return r;
    ++next;
  }
  return next == count ? TLogFormatCheck::kOk : TLogFormatCheck::kTooManyArguments;
}

// The C library's printf grammar, for UTF-8 formats.
constexpr TLogFormatCheck CheckUtf8(const char* f, const TArg* args, size_t count) {
  size_t next = 0;
  auto take = [&](bool ok, TLogFormatCheck wrong) {
    if (next == count) return TLogFormatCheck::kTooFewArguments;
    if (!ok) return wrong;
    ++next;
    return TLogFormatCheck::kOk;
  };
  auto at = [&]() { return next < count ? args[next] : TArg::kNone; };
  while (*f != 0) {
    if (*f++ != '%') continue;
    if (*f == '%') {
      ++f;
      continue;
    }
    while (*f == '-' || *f == '+' || *f == ' ' || *f == '#' || *f == '0' || *f == '\'') ++f;
    TLogFormatCheck r = TLogFormatCheck::kOk;
    if (*f == '*') {
      ++f;
      if ((r = take(at() == TArg::kInt32, TLogFormatCheck::kNeedsInt32)) != TLogFormatCheck::kOk) return r;
    }
    while (IsDigit(*f)) ++f;
    if (*f == '.') {
      ++f;
      if (*f == '*') {
        ++f;
        if ((r = take(at() == TArg::kInt32, TLogFormatCheck::kNeedsInt32)) != TLogFormatCheck::kOk) return r;
      }
      while (IsDigit(*f)) ++f;
    }
    // 0 none, 1 h or hh, 2 a 64-bit length, 3 L
    int length = 0;
    if (f[0] == 'h') {
      length = 1;
      f += f[1] == 'h' ? 2 : 1;
    } else if (f[0] == 'l') {
      length = 2;
      f += f[1] == 'l' ? 2 : 1;
    } else if (f[0] == 'j' || f[0] == 'z' || f[0] == 't' || f[0] == 'q') {
      length = 2;
      ++f;
    } else if (f[0] == 'L') {
      length = 3;
      ++f;
    }
    const char conv = *f;
    if (conv == 0) return TLogFormatCheck::kEndsInsideConversion;
    ++f;
    switch (conv) {
      case 'd':
      case 'i':
      case 'u':
      case 'o':
      case 'x':
      case 'X':
        if (length == 3) return TLogFormatCheck::kNotSupported;
        r = length == 2 ? take(at() == TArg::kInt64, TLogFormatCheck::kNeedsInt64)
                        : take(at() == TArg::kInt32, TLogFormatCheck::kNeedsInt32);
        break;
      case 'c':
        if (length != 0) return TLogFormatCheck::kNotSupported;
        r = take(at() == TArg::kInt32, TLogFormatCheck::kNeedsInt32);
        break;
      case 's':
        if (length != 0) return TLogFormatCheck::kNotSupported;
        r = take(at() == TArg::kUtf8Text || at() == TArg::kWideText, TLogFormatCheck::kNeedsText);
        break;
      case 'f':
      case 'F':
      case 'e':
      case 'E':
      case 'g':
      case 'G':
      case 'a':
      case 'A':
        if (length == 1 || length == 2) return TLogFormatCheck::kNotSupported;
        r = length == 3 ? take(at() == TArg::kLongDouble, TLogFormatCheck::kNeedsLongDouble)
                        : take(at() == TArg::kDouble, TLogFormatCheck::kNeedsDouble);
        break;
      case 'p':
        if (length != 0) return TLogFormatCheck::kNotSupported;
        r = take(at() == TArg::kPointer, TLogFormatCheck::kNeedsPointer);
        break;
      case 'n':
        return TLogFormatCheck::kNotSupported;
      default:
        return TLogFormatCheck::kUnknownConversion;
    }
    if (r != TLogFormatCheck::kOk) return r;
  }
  return next == count ? TLogFormatCheck::kOk : TLogFormatCheck::kTooManyArguments;
}

consteval void Report(TLogFormatCheck result) {
  using namespace log_format_error;
  switch (result) {
    case TLogFormatCheck::kOk:
      break;
    case TLogFormatCheck::kTooFewArguments:
      too_few_arguments_for_the_format();
      break;
    case TLogFormatCheck::kTooManyArguments:
      too_many_arguments_for_the_format();
      break;
    case TLogFormatCheck::kNeedsInt32:
      conversion_needs_an_integer_of_at_most_32_bits();
      break;
    case TLogFormatCheck::kNeedsInt64:
      conversion_needs_a_64_bit_integer();
      break;
    case TLogFormatCheck::kNeedsDouble:
      conversion_needs_a_float_or_double();
      break;
    case TLogFormatCheck::kNeedsLongDouble:
      conversion_needs_a_long_double();
      break;
    case TLogFormatCheck::kNeedsText:
      conversion_needs_text();
      break;
    case TLogFormatCheck::kNeedsPointer:
      conversion_needs_a_pointer_that_is_not_text();
      break;
    case TLogFormatCheck::kUnknownConversion:
      unknown_conversion();
      break;
    case TLogFormatCheck::kEndsInsideConversion:
      format_ends_inside_a_conversion();
      break;
    case TLogFormatCheck::kNotSupported:
      conversion_not_supported_by_the_log();
      break;
  }
}

}  // namespace log_detail

// The check on its own, for tests: the result for a format and argument
// types (as TLogArgKind gives them).
template <class... Kinds>
constexpr TLogFormatCheck CheckLogFormat(const char16_t* format) {
  constexpr log_detail::TArg args[] = {log_detail::ArgOf<Kinds>()..., log_detail::TArg::kNone};
  return log_detail::CheckWide(format, args, sizeof...(Kinds));
}
template <class... Kinds>
constexpr TLogFormatCheck CheckLogFormat(const char* format) {
  constexpr log_detail::TArg args[] = {log_detail::ArgOf<Kinds>()..., log_detail::TArg::kNone};
  return log_detail::CheckUtf8(format, args, sizeof...(Kinds));
}

// A format checked against argument kinds; made only from a literal (or
// another constant), at compile time. A function that passes its own
// arguments on can take one as a parameter:
//   template <class... Args>
//   void Warn(TWideLogFormat<std::type_identity_t<Args>...> format, const Args&... args) {
//     KES_LOG(kLogWarning, format, args...);
//   }
template <class Char, class... Kinds>
class TLogFormat {
 public:
  consteval TLogFormat(const Char* text) : text_(text) { log_detail::Report(CheckLogFormat<Kinds...>(text)); }
  const Char* c_str() const { return text_; }

 private:
  const Char* text_;
};

template <class... Args>
using TWideLogFormat = TLogFormat<char16_t, TLogArgKind<Args>...>;
template <class... Args>
using TUtf8LogFormat = TLogFormat<char, TLogArgKind<Args>...>;

namespace log_detail {

// Arguments as the engine formatter reads them. Text stays (or becomes) a
// string for the whole call; PassHeld() then hands out what va_arg reads.
template <class T>
decltype(auto) HoldWide(const T& arg) {
  using D = std::decay_t<T>;
  if constexpr (std::is_base_of_v<std::u16string, D>) {
    return static_cast<const std::u16string&>(arg);
  } else if constexpr (std::is_base_of_v<std::string, D>) {
    return wide_format::FromUtf8(arg.c_str());
  } else if constexpr (std::is_same_v<TLogArgKind<T>, const char*>) {
    return wide_format::FromUtf8(arg);
  } else if constexpr (std::is_same_v<TLogArgKind<T>, const char16_t*>) {
    return static_cast<const char16_t*>(arg);
  } else if constexpr (std::is_enum_v<D>) {
    using U = std::underlying_type_t<D>;
    return static_cast<std::conditional_t<(sizeof(U) <= 4), std::conditional_t<std::is_signed_v<U>, int32_t, uint32_t>,
                                          std::conditional_t<std::is_signed_v<U>, int64_t, uint64_t>>>(arg);
  } else if constexpr (std::is_integral_v<D>) {
    return static_cast<std::conditional_t<(sizeof(D) <= 4), std::conditional_t<std::is_signed_v<D>, int32_t, uint32_t>,
                                          std::conditional_t<std::is_signed_v<D>, int64_t, uint64_t>>>(arg);
  } else if constexpr (std::is_floating_point_v<D>) {
    return static_cast<double>(arg);
  } else {
    return static_cast<const void*>(arg);
  }
}

// Arguments as the C library's printf reads them; wide text becomes UTF-8.
template <class T>
decltype(auto) HoldUtf8(const T& arg) {
  using D = std::decay_t<T>;
  if constexpr (std::is_base_of_v<std::string, D>) {
    return static_cast<const std::string&>(arg);
  } else if constexpr (std::is_base_of_v<std::u16string, D>) {
    return Utf8FromWide(TString(arg));
  } else if constexpr (std::is_same_v<TLogArgKind<T>, const char16_t*>) {
    const char16_t* text = arg;
    return Utf8FromWide(TString(text ? text : u""));
  } else if constexpr (std::is_same_v<TLogArgKind<T>, const char*>) {
    return static_cast<const char*>(arg);
  } else if constexpr (std::is_enum_v<D>) {
    using U = std::underlying_type_t<D>;
    return static_cast<std::conditional_t<(sizeof(U) <= 4), std::conditional_t<std::is_signed_v<U>, int, unsigned>,
                                          std::conditional_t<std::is_signed_v<U>, long long, unsigned long long>>>(arg);
  } else if constexpr (std::is_integral_v<D>) {
    return static_cast<std::conditional_t<(sizeof(D) <= 4), std::conditional_t<std::is_signed_v<D>, int, unsigned>,
                                          std::conditional_t<std::is_signed_v<D>, long long, unsigned long long>>>(arg);
  } else if constexpr (std::is_same_v<D, long double>) {
    return arg;
  } else if constexpr (std::is_floating_point_v<D>) {
    return static_cast<double>(arg);
  } else {
    return static_cast<const void*>(arg);
  }
}

template <class T>
decltype(auto) PassHeld(const T& held) {
  if constexpr (std::is_same_v<T, std::u16string> || std::is_same_v<T, TString> || std::is_same_v<T, std::string>) {
    return held.c_str();
  } else {
    return held;
  }
}

// The message formatted by the C library, then written as Log(level, u"%s").
// Only LogChecked calls it, after its own check of the format.
void LogUtf8(int32_t level, const char* format, ...);

template <class... Held>
void WriteWide(int32_t level, const char16_t* format, const Held&... held);
template <class... Held>
void WriteUtf8(int32_t level, const char* format, const Held&... held) {
  LogUtf8(level, format, PassHeld(held)...);
}

}  // namespace log_detail

template <class... Args>
void LogChecked(int32_t level, TWideLogFormat<std::type_identity_t<Args>...> format, const Args&... args) {
  log_detail::WriteWide(level, format.c_str(), log_detail::HoldWide(args)...);
}
template <class... Args>
void LogChecked(int32_t level, TUtf8LogFormat<std::type_identity_t<Args>...> format, const Args&... args) {
  log_detail::WriteUtf8(level, format.c_str(), log_detail::HoldUtf8(args)...);
}

// ---- The unchecked forms --------------------------------------------------

// Wide printf-style format of the engine's own formatter (%s takes a
// const char16_t*). A line equal to the one before (level and message), or
// a group of up to eight lines that comes again in the same order, does not
// reach the console, the editor link or the file again: the repetitions are
// counted, and "the same line N more times" ("the same K lines N more times")
// is written at most once a second and before the next other line.
void Log(int32_t level, const char16_t* format, ...);

// The same with a TString format; TString arguments pass their text, UTF-8
// std::string and const char* arguments are converted first.
template <class F, class... Args>
requires std::is_same_v<std::remove_cvref_t<F>, TString>
void Log(int32_t level, const F& format, const Args&... args);

// ---- Sinks ------------------------------------------------------------------

// Installs the file sink: a cell holding the stream; null removes it. The
// cell stays the installer's; the log only writes through it.
void SetLogFile(FILE** cell);
// Empties the log's file sink and writes on from its start, under the same
// lock as the writers, so no gap of zero bytes appears and no line is cut.
// False without a file sink or when it cannot be emptied.
bool EmptyLogFile();

// Receives (level, UTF-8 line) of errors and warnings, repeats included;
// empty by default.
using TLogHook = std::function<void(int32_t level, const std::string& line)>;
void SetLogHook(TLogHook hook);

// For test captures (tests/support/log_capture.h), not a sink of the
// player: receives (level, UTF-8 message without the time prefix) of every
// line Log writes, whatever its level and repeats included, after the four
// sinks and under the log's mutexes. Empty by default; the player never sets it, and it leaves
// the hook and the other sinks as they are. LogDebugString does not reach it.
using TLogTap = std::function<void(int32_t level, const std::string& message)>;
void SetLogTap(TLogTap tap);

// A line without a level to standard output and the log file only (no hook,
// no editor link); the line stays within 10024 units.
void LogDebugString(const char16_t* format, ...);

// Narrow C-library format with one argument, the ticks since lastTicks;
// written as a level-3 line. Sets lastTicks to now and returns it.
uint32_t LogElapsed(uint32_t& lastTicks, const char* format);
// Arguments (value, elapsed ticks); no line while the ticks still equal
// lastTicks. Sets lastTicks to now and returns the elapsed ticks.
uint32_t LogElapsedWithValue(uint32_t& lastTicks, const char* format, int32_t value);

// The two mutexes of the log, both recursive. Lock order, everywhere: the
// editor link's receive mutex, the script editors' styling lock
// (EditorStylingLock), link-and-file mutex, then format mutex, then the
// editor link's own send mutex. Log takes the last three in that order and
// never the receive mutex, so a receiver that holds that one for a whole
// exchange may log at any time, and so may a holder of the styling lock (an
// analysis script that fails while styling). Whoever holds a log mutex
// never takes the styling lock: the hook and the tap must not touch an
// editor, and the Log page reads the file under the format mutex but shows
// what it read after letting the mutex go.
TMutex& GetLogLinkAndFileMutex();
TMutex& GetLogFormatMutex();

namespace log_detail {
template <class... Held>
void LogHeld(int32_t level, const char16_t* format, const Held&... held) {
  Log(level, format, wide_format::Pass(held)...);
}
template <class... Held>
void WriteWide(int32_t level, const char16_t* format, const Held&... held) {
  Log(level, format, PassHeld(held)...);
}
}  // namespace log_detail

template <class F, class... Args>
requires std::is_same_v<std::remove_cvref_t<F>, TString>
void Log(int32_t level, const F& format, const Args&... args) {
  log_detail::LogHeld(level, format.c_str(), wide_format::Hold(args)...);
}
