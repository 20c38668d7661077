#pragma once
// One shared random source, seedable for tests.

#include <cstdint>

namespace lab {

class Random {
 public:
  // Uniform integer in [minInclusive, maxExclusive); minInclusive when the
  // range is empty.
  static int Range(int minInclusive, int maxExclusive);
  // Uniform float in [min, max].
  static float RangeFloat(float min, float max);
  static void Seed(std::uint32_t seed);
};

}  // namespace lab
