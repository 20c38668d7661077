#pragma once
// Autoplay for the record panel: when a record panel ("Record(Clone)")
// appears, autoplay folds and unfolds it once through its own buttons as a
// user would ("view/close" when it is open, "Button" when it is folded,
// then the other), through injected clicks. One log line per press:
// "autoplay: click <path> at (x, y)".

#include <cstdint>

#include "platform/core/Ref.h"

namespace lab {

class SceneObject;

struct AutoplayCards {
  // Frames a panel must settle before each press (its clip takes 0.3 s).
  int settleFrames = 20;

  // True while the record panel is being tried (autoplay presses nothing else).
  bool Tick(SceneObject* exp, std::uint64_t frame);

 private:
  Ref<SceneObject> panel_;
  std::uint64_t since_ = 0;
  int presses_ = 0;
};

}  // namespace lab
