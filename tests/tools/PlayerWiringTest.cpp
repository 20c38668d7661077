// The player's wiring: every step key the script format knows reaches its
// plugin, so the sequencer never meets a known key without a launcher.

#include <gtest/gtest.h>

#include "app/Connections.h"
#include "engine/StepLaunchers.h"
#include "platform/core/Log.h"

namespace {

TEST(PlayerWiring, EveryKnownStepKeyHasItsLauncher) {
  lab::Log::SetStderrEnabled(false);
  lab::ConnectSubsystems();
  lab::Log::SetStderrEnabled(true);
  ASSERT_FALSE(lab::StepLaunchers::KnownKeys().empty());
  for (std::string_view key : lab::StepLaunchers::KnownKeys())
    EXPECT_NE(lab::StepLaunchers::Find(key), nullptr) << "step key \"" << key << "\"";
}

}  // namespace
