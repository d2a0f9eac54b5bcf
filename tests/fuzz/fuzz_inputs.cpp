// Runs the inputs kept for one fuzz target (every file of its folder in
// tests/data/fuzz/) through the target's own entry point, built with the
// program under test: an input that once stopped the fuzzer fails here again
// under the sanitizers of the test build when its fault comes back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
// Only some targets have one.
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

std::vector<std::string> KeptInputs() {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(KES_FUZZ_INPUTS, error))
    if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class FuzzInputs : public testing::TestWithParam<std::string> {
 protected:
  static void SetUpTestSuite() {
    if (LLVMFuzzerInitialize != nullptr) {
      int argc = 1;
      char name[] = "fuzz_inputs";
      char* args[] = {name, nullptr};
      char** argv = args;
      LLVMFuzzerInitialize(&argc, &argv);
    }
  }
};

TEST(FuzzInputFolder, HoldsInputs) { EXPECT_FALSE(KeptInputs().empty()) << KES_FUZZ_INPUTS; }

TEST_P(FuzzInputs, RunsThrough) {
  std::ifstream in(std::string(KES_FUZZ_INPUTS) + "/" + GetParam(), std::ios::binary);
  ASSERT_TRUE(in.good());
  // A copy of the exact size, so that reading past the input is caught.
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<uint8_t> data(bytes.begin(), bytes.end());
  EXPECT_EQ(LLVMFuzzerTestOneInput(data.data(), data.size()), 0);
}

INSTANTIATE_TEST_SUITE_P(Kept, FuzzInputs, testing::ValuesIn(KeptInputs()),
                         [](const testing::TestParamInfo<std::string>& info) {
                           std::string name = info.param;
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

}  // namespace
