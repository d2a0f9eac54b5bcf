// The checked front end of the log (KES_LOG, LogChecked), the test tap and
// the tests' capture that listens on it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/io/file_name.h"
#include "foundation/log.h"
#include "support/log_capture.h"

namespace log_checked_test {

namespace {

using C = TLogFormatCheck;
// The checker works on kinds, not on exact types: every static_assert below hands CheckLogFormat
// kinds, so two argument types that fold to one kind get the same verdict.
template <class T>
using K = TLogArgKind<T>;

// ---- the compile-time check -----------------------------------------------

// Argument kinds.
static_assert(std::is_same_v<K<int>, int32_t> && std::is_same_v<K<uint16_t>, int32_t> &&
              std::is_same_v<K<bool>, int32_t> && std::is_same_v<K<char16_t>, int32_t>);
// Signedness is no part of a kind. size_t and long both become int64_t, which is why %I64u and
// %lld can share one rule further down.
static_assert(std::is_same_v<K<long>, int64_t> && std::is_same_v<K<size_t>, int64_t>);
// A float is promoted to double in a variadic call, so both have one kind. long double keeps its
// own, because %Lf reads an object of another size.
static_assert(std::is_same_v<K<float>, double> && std::is_same_v<K<long double>, long double>);
// String objects take the kind of the pointer they are passed as, and an array the kind of the
// pointer it decays to.
static_assert(std::is_same_v<K<TString>, const char16_t*> && std::is_same_v<K<TFileName>, const char16_t*> &&
              std::is_same_v<K<std::u16string>, const char16_t*> && std::is_same_v<K<char16_t[4]>, const char16_t*>);
static_assert(std::is_same_v<K<std::string>, const char*> && std::is_same_v<K<char*>, const char*>);
// char* has the text kind above, and other object pointers fold to const void*. That split is what
// makes %p refuse a const char* below.
static_assert(std::is_same_v<K<int*>, const void*> && std::is_same_v<K<const void*>, const void*>);

// Wide formats: the engine formatter's rules.
static_assert(CheckLogFormat<>(u"plain 100%%") == C::kOk);
static_assert(CheckLogFormat<K<int>, K<unsigned>, K<int>, K<int>, K<char>>(u"%d %u %x %-08X %c") == C::kOk);
static_assert(CheckLogFormat<K<int>>(u"%ld") == C::kOk);  // one 'l' is still 32 bits
// The 64-bit argument is refused here, while the UTF-8 check of the same pair passes. The two
// formatters read a single 'l' differently, so a format can't be moved between the forms
// unchanged.
static_assert(CheckLogFormat<K<long>>(u"%ld") == C::kNeedsInt32);
static_assert(CheckLogFormat<K<int64_t>, K<uint64_t>>(u"%lld %I64u") == C::kOk);
static_assert(CheckLogFormat<K<int>>(u"%lld") == C::kNeedsInt64);
// In a wide format %s takes narrow and wide text alike, since the argument's kind tells the two
// apart.
static_assert(CheckLogFormat<K<TString>, K<std::string>, K<const char*>, K<const char16_t*>>(u"%s%s%5s%-s") == C::kOk);
static_assert(CheckLogFormat<K<int>>(u"%s") == C::kNeedsText);
static_assert(CheckLogFormat<K<float>, K<double>>(u"%f %.2g") == C::kOk);
static_assert(CheckLogFormat<K<int>>(u"%f") == C::kNeedsDouble);
static_assert(CheckLogFormat<K<int*>, K<void*>>(u"%p %P") == C::kOk);
static_assert(CheckLogFormat<K<const char*>>(u"%p") == C::kNeedsPointer);
static_assert(CheckLogFormat<>(u"%d") == C::kTooFewArguments);
// An argument that no conversion consumes is an error too, not just a missing one.
static_assert(CheckLogFormat<K<int>>(u"none") == C::kTooManyArguments);
static_assert(CheckLogFormat<K<int>>(u"%e") == C::kUnknownConversion);
static_assert(CheckLogFormat<K<int>>(u"%*d") == C::kUnknownConversion);  // no '*' in the engine
static_assert(CheckLogFormat<>(u"cut %") == C::kEndsInsideConversion);

// UTF-8 formats: the C library's printf.
static_assert(CheckLogFormat<K<int>, K<unsigned>, K<short>>("%d %u %hd") == C::kOk);
static_assert(CheckLogFormat<K<long>, K<size_t>, K<int64_t>>("%ld %zu %lld") == C::kOk);
// The reverse of the wide rule: the C library reads a long here, which is 64 bits wide, so an int
// does not fit.
static_assert(CheckLogFormat<K<int>>("%ld") == C::kNeedsInt64);
static_assert(CheckLogFormat<K<int64_t>>("%d") == C::kNeedsInt32);
static_assert(CheckLogFormat<K<const char*>, K<std::string>, K<TString>>("%s %.3s %s") == C::kOk);
// The '*' consumes an int of its own ahead of the text, so this single conversion needs two
// arguments.
static_assert(CheckLogFormat<K<int>, K<const char*>>("%.*s") == C::kOk);
static_assert(CheckLogFormat<K<double>, K<float>, K<long double>>("%e %5.1f %Lg") == C::kOk);
static_assert(CheckLogFormat<K<double>>("%Lf") == C::kNeedsLongDouble);
static_assert(CheckLogFormat<K<int*>>("%p") == C::kOk);
// %n would make printf store through the pointer. It is refused even though a pointer is supplied.
static_assert(CheckLogFormat<K<int*>>("%n") == C::kNotSupported);
static_assert(CheckLogFormat<K<int>>("%y") == C::kUnknownConversion);
static_assert(CheckLogFormat<>("100%%") == C::kOk);
static_assert(CheckLogFormat<>("%") == C::kEndsInsideConversion);

// A function that passes its format on.
template <class... Args>
void Prefixed(TWideLogFormat<const char16_t*, std::type_identity_t<Args>...> format, const Args&... args) {
  // The prefix is the first argument of the line, and the format type lists const char16_t* before
  // Args for that reason. A caller's format must therefore start its conversions with a %s for the
  // prefix. std::type_identity_t keeps Args from being deduced from the format, so they come from
  // the arguments alone.
  KES_LOG(kLogWarning, format, u"prefix: ", args...);
}

// ---- lines ------------------------------------------------------------------

class LogCheckedTest : public ::testing::Test {
 protected:
  // 3 equals kLogMax, the most detailed level, so nothing is filtered until a test lowers it.
  void SetUp() override { SetLogLevel(3); }
  // Level and hook outlast a single test, and the hooks set below capture locals of a test body by
  // reference. Both are put back before the next test can log.
  void TearDown() override {
    SetLogLevel(3);
    SetLogHook(nullptr);
  }
};

TEST_F(LogCheckedTest, WideFormsWriteWhatLogWrites) {
  TLogCapture log;
  const TString wide = u"Sz\u00e9ne";
  const TFileName path(TString(u"a\\b.txt"));
  const std::string utf8 = "caf\xc3\xa9";
  // This is the reference line, written with plain pointers. The two calls after it pass string
  // objects and narrower or signed integers for the same values and have to produce identical
  // bytes.
  Log(kLogInfo, u"%s|%s|%s|%d|%5u|%x|%lld|%c|%f", wide.c_str(), u"a\\b.txt", u"caf\u00e9", -4, 7u, 255u,
      int64_t(1) << 40, 'q', 1.5);
  LogChecked(kLogInfo, u"%s|%s|%s|%d|%5u|%x|%lld|%c|%f", wide, path, utf8, -4, 7u, 255u, int64_t(1) << 40, 'q', 1.5f);
  KES_LOG(kLogInfo, u"%s|%s|%s|%d|%5u|%x|%lld|%c|%f", wide.c_str(), path, "caf\xc3\xa9", int16_t(-4), uint8_t(7), 255,
          int64_t(1) << 40, u'q', 1.5);
  ASSERT_EQ(log.lines.size(), 3u);
  // The engine formatter fills a width with zeros, so %5u of 7 gives 00007. 1 << 40 comes out as
  // 1099511627776, which shows that %lld kept all 64 bits.
  EXPECT_EQ(log.lines[0], "Sz\xc3\xa9ne|a\\b.txt|caf\xc3\xa9|-4|00007|ff|1099511627776|q|1.500000");
  EXPECT_EQ(log.lines[1], log.lines[0]);
  EXPECT_EQ(log.lines[2], log.lines[0]);
}

TEST_F(LogCheckedTest, Utf8FormsFollowTheCLibrary) {
  TLogCapture log;
  // A TString also fits %s in a narrow format and comes out as UTF-8. The precision in %.2s cuts
  // "abc" to "ab".
  KES_LOG(kLogInfo, "%d|%5.2f|%-4d|%x|%zu|%s|%s|%.2s|%%", 3, 2.006, 7, 255u, size_t(12), std::string("caf\xc3\xa9"),
          TString(u"Sz\u00e9ne"), "abc");
  // The engine formatter would truncate 2.006 to "2.00" and zero-pad the
  // width; the C library rounds and pads with blanks.
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0], "3| 2.01|7   |ff|12|caf\xc3\xa9|Sz\xc3\xa9ne|ab|%");
}

TEST_F(LogCheckedTest, ASuppressedLineBuildsNoArgument) {
  TLogCapture log;
  int built = 0;
  // The lambda counts its own calls, so `built` tells whether a log statement evaluated its
  // argument at all.
  auto argument = [&] {
    ++built;
    return std::string("built");
  };
  SetLogLevel(kLogWarning);
  // The level has to be tested before the arguments are evaluated, for the wide and the narrow
  // form alike. Otherwise `built` would already be above 0 below.
  KES_LOG(kLogInfo, u"%s", argument());
  KES_LOG(kLogInfo, "%s", argument());
  EXPECT_EQ(built, 0);
  EXPECT_TRUE(log.lines.empty());
  KES_LOG(kLogWarning, u"%s", argument());
  // kLogError is 0, so a level of -1 silences even errors.
  SetLogLevel(-1);
  KES_LOG(kLogError, "%s", argument());
  EXPECT_EQ(built, 1);
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0], "built");
  // A statement of its own: it binds no else.
  SetLogLevel(3);
  if (built == 1)
    KES_LOG(kLogInfo, u"then");
  else
    KES_LOG(kLogInfo, u"else");
  EXPECT_EQ(log.lines.back(), "then");
}

TEST_F(LogCheckedTest, AFormatCanBePassedOn) {
  TLogCapture log;
  Prefixed(u"%sthe %s number %d", std::string("answer's"), 42);
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0], "prefix: the answer's number 42");
}

// ---- the tap and the capture ----------------------------------------------

TEST_F(LogCheckedTest, TheTapSeesEveryLevelAndTheHookStillOnlyErrorsAndWarnings) {
  std::vector<std::pair<int32_t, std::string>> tapped, hooked;
  SetLogTap([&](int32_t level, const std::string& message) { tapped.push_back({level, message}); });
  SetLogHook([&](int32_t level, const std::string& line) { hooked.push_back({level, line}); });
  for (int32_t level : {kLogError, kLogWarning, kLogInfo, kLogMax}) Log(level, u"level %d \u00e4", level);
  LogDebugString(u"debug line");
  SetLogTap(nullptr);
  Log(kLogError, u"after");
  // One message for each of the four levels. The debug string does not reach the tap, and "after"
  // was logged once the tap had been removed.
  ASSERT_EQ(tapped.size(), 4u);
  for (int32_t level = 0; level < 4; ++level) {
    EXPECT_EQ(tapped[size_t(level)].first, level);
    EXPECT_EQ(tapped[size_t(level)].second, "level " + std::to_string(level) + " \xc3\xa4");
  }
  // The error, the warning and the later "after". The info and kLogMax lines reach the tap but not
  // the hook.
  ASSERT_EQ(hooked.size(), 3u);
  EXPECT_EQ(hooked[0].first, kLogError);
  EXPECT_EQ(hooked[1].first, kLogWarning);
  // The hook has the whole line; the tap the message after the prefix.
  EXPECT_EQ(hooked[1].second.substr(hooked[1].second.find(": ") + 2), tapped[1].second);
  EXPECT_NE(hooked[2].second.find(": after"), std::string::npos);
}

TEST_F(LogCheckedTest, CapturesKeepTheirLevelAndNest) {
  TLogCapture all;
  {
    // The inner capture keeps warnings and errors only, while the outer one goes on receiving:
    // four lines in this block and one after it make the five checked below.
    TLogCapture warnings(kLogWarning);
    KES_LOG(kLogError, u"an error");
    KES_LOG(kLogWarning, u"a warning");
    KES_LOG(kLogInfo, u"some info");
    KES_LOG(kLogMax, u"a detail");
    EXPECT_EQ(warnings.lines, (std::vector<std::string>{"an error", "a warning"}));
    // Count gives the number of lines that contain the text, not of its occurrences: "a" stands
    // once in "an error" and twice in "a warning", yet the result is 2.
    EXPECT_EQ(warnings.Count("a"), 2);
    EXPECT_TRUE(warnings.Has("warn"));
    EXPECT_FALSE(warnings.Has("info"));
    EXPECT_EQ(warnings.Joined(), "an error\na warning\n");
  }
  KES_LOG(kLogInfo, u"after the inner one");
  EXPECT_EQ(all.lines.size(), 5u);
  EXPECT_EQ(all.lines.back(), "after the inner one");
  // The capture follows LogLevel, it does not change it.
  SetLogLevel(kLogError);
  KES_LOG(kLogWarning, u"not written");
  EXPECT_EQ(all.lines.size(), 5u);
  EXPECT_EQ(LogLevel.load(), kLogError);
}

TEST_F(LogCheckedTest, TheCaptureLeavesTheHookAlone) {
  std::vector<std::string> hooked;
  SetLogHook([&](int32_t, const std::string& line) { hooked.push_back(line); });
  {
    // The capture listens on the tap, so the hook installed before it still gets the line, and
    // also the one logged after the capture is gone.
    TLogCapture log;
    Log(kLogWarning, u"seen by both");
    EXPECT_EQ(log.lines.size(), 1u);
  }
  Log(kLogWarning, u"hook only");
  EXPECT_EQ(hooked.size(), 2u);
}

TEST_F(LogCheckedTest, LinesOfOtherThreadsArriveWhole) {
  TLogCapture log;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 200; ++i) KES_LOG(kLogInfo, u"thread %d line %d", t, i);
    });
  // The lines are read without a lock below, so every writer must have finished first. Four
  // threads with 200 lines each give 800, in any order.
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(log.lines.size(), 800u);
  EXPECT_EQ(log.Count("thread 3 line "), 200);
}

}  // namespace

}  // namespace log_checked_test
