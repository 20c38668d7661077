#pragma once
// A deterministic engine and its scene, fresh for each test.

#include <gtest/gtest.h>

#include "platform/core/Engine.h"

namespace lab::test {

class EngineFixture : public ::testing::Test {
 protected:
  Engine engine{{.deterministic = true}};
  Scene& scene = engine.GetScene();
};

}  // namespace lab::test
