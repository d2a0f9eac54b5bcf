/*
 * Checks the process-wide clipboard on both sides of SDL's video start: without video each call
 * fails, with it text survives a round trip. The first test asserts that video is not yet running,
 * and the second quits SDL at its end.
 */
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "foundation/log.h"
#include "foundation/platform/clipboard.h"
#include "support/capture_stdout.h"

namespace clipboard_test {

namespace {

TEST(ClipboardTest, WithoutVideoFailsWithOneLineEach) {
  ASSERT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
  int lines = 0;
  SetLogHook([&](int32_t, const std::string&) { lines++; });
  CaptureStdout out;
  // The old text must be gone after the failed read, so a caller can't mistake it for clipboard
  // content.
  TString text = u"stale";
  EXPECT_FALSE(TheClipboard->SetData(u"x"));
  EXPECT_FALSE(TheClipboard->GetData(text));
  out.Stop();
  SetLogHook(nullptr);
  EXPECT_TRUE(text.empty());
  EXPECT_EQ(lines, 2);
}

TEST(ClipboardTest, RoundTripKeepsNonAsciiText) {
  // Without a session bus, libdbus leaks its failed connection attempt;
  // the clipboard needs no bus.
  setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) GTEST_SKIP() << "no display: " << SDL_GetError();
  EXPECT_TRUE(TheClipboard->Open());
  EXPECT_TRUE(TheClipboard->IsSupported(1));
  TString sent = u"Gr\u00fc\u00dfe \u65e5\u672c \U0001F600 end";
  EXPECT_TRUE(TheClipboard->SetData(sent));
  TString got;
  EXPECT_TRUE(TheClipboard->GetData(got));
  EXPECT_EQ(got, sent);
  // Setting empty text counts as success, and the read must replace the previous text still in
  // got.
  EXPECT_TRUE(TheClipboard->SetData(u""));
  EXPECT_TRUE(TheClipboard->GetData(got));
  EXPECT_TRUE(got.empty());
  TheClipboard->Close();
  SDL_Quit();
}

}  // namespace

}  // namespace clipboard_test
