#pragma once
// One answer of the choice quiz, and the in-place shuffle of its list.

#include <string>
#include <utility>
#include <vector>

#include "platform/core/Json.h"
#include "platform/core/Random.h"

namespace lab {

// A plain record: the answer's rich text, whether it is right, and the
// script entry it was read from.
struct Answer {
  std::string text;
  bool correct = false;
  lab::Json json;
};

class AnswerShuffler {
 public:
  // Forward Fisher-Yates with the shared random source (not seeded here):
  // for each i from the front, swap it with a j drawn from [i, size).
  template <typename T>
  static void Shuffle(std::vector<T>& list) {
    if (list.size() < 2) return;
    for (size_t i = 0; i + 1 < list.size(); ++i) {
      const size_t j = static_cast<size_t>(Random::Range(static_cast<int>(i), static_cast<int>(list.size())));
      std::swap(list[i], list[j]);
    }
  }
};

}  // namespace lab
