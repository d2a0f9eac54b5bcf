/*
 * Checks the name built for a running player and the refusal of a second one from the same path,
 * plus the operating system's description. The refusal is seen both as an error in the log and as
 * a message box caught by a hook.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/shell/single_instance.h"
#include "foundation/platform/system_description.h"
#include "render/d3d/d3d_facade.h"
#include "support/log_capture.h"

namespace single_instance_test {

TEST(SingleInstance, NameReplacesSeparatorsAndColons) {
  // Each backslash and the colon become a dash. The path's leading backslash follows the dash
  // after the user's name, hence the two in a row.
  EXPECT_EQ(SingleInstanceName(u"anna", u"\\opt\\kes:1\\kesplayer"),
            u"Kestralune Player-anna--opt-kes-1-kesplayer");
}

TEST(SingleInstance, ASecondInstanceIsRefusedWhileACopyElsewhereRuns) {
  std::vector<std::pair<std::string, std::string>> boxes;
  SetD3DMessageBoxHook([&](const std::string& caption, const std::string& text) {
    boxes.emplace_back(caption, text);
  });
  const TString here = u"\\tmp\\kes-single-instance-test\\a\\kesplayer";
  const TString there = u"\\tmp\\kes-single-instance-test\\b\\kesplayer";
  auto first = AcquireSingleInstance(here);
  ASSERT_NE(first, nullptr);
  auto copy = AcquireSingleInstance(there);
  EXPECT_NE(copy, nullptr);
  EXPECT_TRUE(boxes.empty());
  {
    TLogCapture capture(kLogError);
    EXPECT_EQ(AcquireSingleInstance(here), nullptr);
    EXPECT_EQ(capture.lines, std::vector<std::string>{"Application is already running!"});
  }
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].first, "");
  EXPECT_EQ(boxes[0].second, "The application is already running.");
  // Letting go of the first holder frees its path at once, while the copy is still held.
  first.reset();
  EXPECT_NE(AcquireSingleInstance(here), nullptr);
  SetD3DMessageBoxHook(nullptr);
}

TEST(SystemDescription, KernelNameReleaseAndBitness) {
  const std::string name = GetOperatingSystemName();
  EXPECT_EQ(name.rfind("Linux ", 0), 0u) << name;
  // Leaves room for "Linux " and " 64bit", six characters each, with something between them.
  ASSERT_GT(name.size(), 12u);
  EXPECT_EQ(name.substr(name.size() - 6), " 64bit");
}

}  // namespace single_instance_test
