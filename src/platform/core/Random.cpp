/*
 * Draws integers and floats from one engine shared by all callers, seeded from the system's random
 * device until Seed replaces that state.
 */
#include "platform/core/Random.h"

#include <random>

namespace lab {

namespace {
std::mt19937& Engine() {
  static std::mt19937 engine{std::random_device{}()};
  return engine;
}
}  // namespace

int Random::Range(int minInclusive, int maxExclusive) {
  if (maxExclusive <= minInclusive) return minInclusive;
  // The distribution includes both ends, hence the minus one: Range(0, 3) yields 0, 1 or 2.
  std::uniform_int_distribution<int> d(minInclusive, maxExclusive - 1);
  return d(Engine());
}

float Random::RangeFloat(float min, float max) {
  if (max <= min) return min;
  std::uniform_real_distribution<float> d(min, max);
  return d(Engine());
}

void Random::Seed(std::uint32_t seed) { Engine().seed(seed); }

}  // namespace lab
