#pragma once
// The screens are laid out for windows of 800 x 600 and larger. Below that
// the player goes on as it can and says so: a warning in the log and a
// short toast, each time the window becomes that small.

#include "platform/core/Engine.h"

namespace lab {

class WindowSizeNotice {
 public:
  static constexpr int kMinWidth = 800;
  static constexpr int kMinHeight = 600;

  explicit WindowSizeNotice(Engine& engine);
  ~WindowSizeNotice();
  WindowSizeNotice(const WindowSizeNotice&) = delete;
  WindowSizeNotice& operator=(const WindowSizeNotice&) = delete;

 private:
  void Check();
  Engine& engine_;
  PhaseHookId hook_ = 0;
  bool small_ = false;
};

}  // namespace lab
