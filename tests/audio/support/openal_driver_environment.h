#pragma once
// For test programs that open OpenAL Soft on one driver (the null device, the
// wave writer or none that exists): a temporary folder for the whole
// program, with the configuration naming the driver written into it before
// the first test (OpenAL Soft reads its configuration once).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include "audio/support/openal_device.h"
#include "support/temp_tree.h"

namespace audiotest {

class TOpenALDriverEnvironment : public testing::Environment {
 public:
  explicit TOpenALDriverEnvironment(std::string driver) : driver_(std::move(driver)) {}
  void SetUp() override {
    tree_ = std::make_unique<TempTree>();
    UseOpenALDriver(driver_, tree_->Root());
  }
  void TearDown() override { tree_.reset(); }
  // Null outside the test run.
  TempTree* Tree() const { return tree_.get(); }

 private:
  std::string driver_;
  std::unique_ptr<TempTree> tree_;
};

// Registers one with gtest, which owns it.
inline TOpenALDriverEnvironment* AddOpenALDriverEnvironment(const std::string& driver) {
  auto* environment = new TOpenALDriverEnvironment(driver);
  testing::AddGlobalTestEnvironment(environment);
  return environment;
}

}  // namespace audiotest
