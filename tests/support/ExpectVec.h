#pragma once
// Component-wise comparison of vectors, so a failure names the component.

#include <gtest/gtest.h>

#include <glm/glm.hpp>

namespace lab::test {

inline void ExpectVec(const glm::vec3& a, const glm::vec3& b, float eps = 1e-4f) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

}  // namespace lab::test
