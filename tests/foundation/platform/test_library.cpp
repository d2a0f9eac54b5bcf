/*
 * Checks loading a shared library, looking up its symbols and the log output of a failed load,
 * using a small plugin from the build tree. The first test needs the plugin not to be loaded
 * beforehand, since it starts by asking for an already loaded copy and expects null.
 */
#include <gtest/gtest.h>

#include <string>

#include "foundation/log.h"
#include "foundation/platform/library.h"
#include "support/capture_stdout.h"
#include "support/test_paths.h"

namespace {

// Has no file extension: MakeLibraryName appends it, as "client" becomes "client.so".
const std::string kPlugin = std::string(KES_BINARY_DIR) + "/tests/foundation/kes_test_plugin";

TString Wide(const std::string& s) { return WideFromUtf8(s.c_str()); }

TEST(LibraryTest, LoadLookUpAndAlreadyLoaded) {
  EXPECT_EQ(Utf8FromWide(MakeLibraryName(u"client")), "client.so");
  TString path = MakeLibraryName(Wide(kPlugin));
  // Not loaded yet: the already-loaded query loads nothing.
  EXPECT_EQ(LoadDynamicLibrary(path, kLibraryAlreadyLoaded), nullptr);

  TLibrary lib;
  ASSERT_TRUE(lib.Load(path));
  bool found = false;
  auto answer = reinterpret_cast<int (*)()>(lib.GetSymbol(u"kes_test_answer", &found));
  ASSERT_TRUE(found);
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);
  EXPECT_EQ(lib.GetSymbol(u"no_such_symbol", &found), nullptr);
  EXPECT_FALSE(found);
  EXPECT_EQ(lib.GetSymbol(u"no_such_symbol"), nullptr);  // found is optional

  // Now that lib holds the plugin, the same query succeeds with an equal handle and takes a
  // reference of its own, hence the two unloads below.
  TModuleHandle again = LoadDynamicLibrary(path, kLibraryAlreadyLoaded);
  EXPECT_EQ(again, lib.GetHandle());
  EXPECT_EQ(GetSymbol(again, u"kes_test_answer"), reinterpret_cast<void*>(answer));
  EXPECT_EQ(UnloadLibrary(again), 0);  // drops the reference the query took
  EXPECT_EQ(UnloadLibrary(lib.GetHandle()), 0);
}

TEST(LibraryTest, MissingLibraryGivesNullAndOneLineInTheLog) {
  int lines = 0;
  std::string seen;
  SetLogHook([&](int32_t level, const std::string& line) {
    lines++;
    seen = line;
    EXPECT_EQ(level, kLogWarning);
  });
  CaptureStdout out;
  TLibrary lib;
  EXPECT_FALSE(lib.Load(u"/no/such/library.so"));
  EXPECT_EQ(lib.GetSymbol(u"anything"), nullptr);
  EXPECT_EQ(GetSymbol(nullptr, u"anything"), nullptr);
  out.Stop();
  SetLogHook(nullptr);
  // Just the failed load writes a line; the lookups through the empty library and the null handle
  // return null silently.
  EXPECT_EQ(lines, 1);
  EXPECT_NE(seen.find("/no/such/library.so"), std::string::npos) << seen;
}

}  // namespace
