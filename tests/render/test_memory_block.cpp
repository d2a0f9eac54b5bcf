// Memory blocks: their sizes, the refusal of sizes they cannot have, and the
// pixel layout pictures are asked for.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstring>
#include <fstream>
#include <string>

#include "render/memory_block.h"
#include "support/log_capture.h"

// The refused allocation below must come back as null under the address
// and thread sanitizers too, rather than end the test.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
extern "C" const char* __tsan_default_options() { return "allocator_may_return_null=1"; }

namespace {

// The process's virtual size in bytes, from /proc.
int64_t VirtualBytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmSize:", 0) == 0) return std::stoll(line.substr(7)) * 1024;
  return -1;
}

TEST(MemoryBlock, SizesAndFillOffset) {
  struct Case {
    int32_t asked;
    int32_t capacity;
    bool hasBuffer;
    bool logs;
  };
  const Case cases[] = {
      {4096, 4096, true, false},
      {1, 1, true, false},
      {0, 0, false, false},
      {-5, 0, false, true},
  };
  for (const Case& c : cases) {
    TLogCapture log(kLogError);
    TMemoryBlock block(c.asked, "Test Block");
    EXPECT_EQ(block.capacity, c.capacity) << c.asked;
    EXPECT_EQ(block.fillOffset, 0) << c.asked;
    EXPECT_EQ(block.buffer != nullptr, c.hasBuffer) << c.asked;
    if (block.buffer) std::memset(block.buffer.get(), 0xAB, static_cast<size_t>(block.capacity));
    EXPECT_EQ(log.Has("Test Block"), c.logs) << log.Joined();
  }
  TMemoryBlock empty;
  EXPECT_EQ(empty.capacity, 0);
  EXPECT_EQ(empty.buffer, nullptr);
}

TEST(MemoryBlock, AllocationThatFailsLeavesAnEmptyBlockAndNamesIt) {
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_AS, &old), 0);
  int64_t now = VirtualBytes();
  ASSERT_GT(now, 0);
  rlimit tight = old;
  tight.rlim_cur = static_cast<rlim_t>(now + (64 << 20));
  if (old.rlim_cur != RLIM_INFINITY && old.rlim_cur < tight.rlim_cur) tight.rlim_cur = old.rlim_cur;
  ASSERT_EQ(setrlimit(RLIMIT_AS, &tight), 0);
  TLogCapture log(kLogError);
  TMemoryBlock block(1 << 30, "Texture Memory");
  setrlimit(RLIMIT_AS, &old);
  EXPECT_EQ(block.capacity, 0);
  EXPECT_EQ(block.buffer, nullptr);
  ASSERT_EQ(log.lines.size(), 1u) << log.Joined();
  EXPECT_NE(log.lines[0].find("Texture Memory"), std::string::npos) << log.lines[0];
}

TEST(MemoryBlock, PixelLayoutIsRgbTopDown) {
  bool rgbOrder = false, bottomUp = true;
  GetPixelLayout(rgbOrder, bottomUp);
  EXPECT_TRUE(rgbOrder);
  EXPECT_FALSE(bottomUp);
}

}  // namespace
