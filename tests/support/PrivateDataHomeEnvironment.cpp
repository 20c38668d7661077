// Linked into every test executable: each test process gets its own data
// folder before its first test starts (see PrivateDataHome).

#include <gtest/gtest.h>

#include <memory>

#include "support/PrivateDataHome.h"

namespace {

class PrivateDataEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { home_ = std::make_unique<lab::test::PrivateDataHome>(); }
  void TearDown() override { home_.reset(); }

 private:
  std::unique_ptr<lab::test::PrivateDataHome> home_;
};

// GoogleTest owns registered environments.
[[maybe_unused]] ::testing::Environment* const kPrivateData =
    ::testing::AddGlobalTestEnvironment(new PrivateDataEnvironment);

}  // namespace
