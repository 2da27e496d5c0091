#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/files.h"

namespace vorn::test {

// Base of the tests that run the built vorn tool (its path comes in VORN_TOOL, which ctest sets):
// fails when the tool is not named and runs it with arguments inside a fresh temporary directory.
class ToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tool_ = ToolPath();
    if (tool_.empty()) {
      GTEST_FAIL() << "VORN_TOOL is not set: run the tests through ctest, or set it to the vorn "
                      "program to test";
    }
  }
  // `vorn ARGUMENTS`, optionally behind a prefix such as {"env", "NAME=VALUE"}.
  CommandResult RunTool(std::vector<std::string> arguments,
                        const std::vector<std::string>& prefix = {}) {
    arguments.insert(arguments.begin(), tool_);
    arguments.insert(arguments.begin(), prefix.begin(), prefix.end());
    return RunCommand(dir_, arguments);
  }
  std::string tool_;
  TempDir dir_;
};

}  // namespace vorn::test
