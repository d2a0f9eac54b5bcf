#pragma once
// For test programs that listen to what OpenAL Soft plays: a temporary
// folder for the whole program, with the wave writer pointed into it before
// the first test (OpenAL Soft reads its configuration once).
#include <gtest/gtest.h>

#include <memory>

#include "audio/support/openal_device.h"
#include "support/temp_tree.h"

namespace audiotest {

class TWaveOutputEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    tree_ = std::make_unique<TempTree>();
    UseOpenALDriver("wave", tree_->Root());
  }
  void TearDown() override { tree_.reset(); }
  // Null outside the test run.
  TempTree* Tree() const { return tree_.get(); }

 private:
  std::unique_ptr<TempTree> tree_;
};

// Registers one with gtest, which owns it.
inline TWaveOutputEnvironment* AddWaveOutputEnvironment() {
  auto* environment = new TWaveOutputEnvironment;
  testing::AddGlobalTestEnvironment(environment);
  return environment;
}

}  // namespace audiotest
