/*
 * Compares the window size with the minimum in the update phase and reports only crossings of that
 * limit: a warning and a toast on the way down, an info line on the way back.
 */
#include "views/WindowSizeNotice.h"

#include "platform/core/Log.h"
#include "platform/scene3d/Screen.h"
#include "views/Toast.h"

namespace lab {

WindowSizeNotice::WindowSizeNotice(Engine& engine) : engine_(engine) {
  hook_ = engine_.AddPhaseHook(Phase::Update, [this] { Check(); });
}

// The hook's lambda holds this, so it must be removed before the object goes.
WindowSizeNotice::~WindowSizeNotice() { engine_.RemovePhaseHook(hook_); }

void WindowSizeNotice::Check() {
  const int width = Screen::Width(), height = Screen::Height();
  const bool small = width < kMinWidth || height < kMinHeight;
  if (small && !small_) {
    Log::Warningf(
        "Player: the window is {}x{}, smaller than {}x{} in width or height; the player goes on, but its layout is "
        "not guaranteed (texts may be cut, panels may meet)",
        width, height, kMinWidth, kMinHeight);
    Toast::Instance()->showToast("窗口太小（至少800×600），界面可能显示不全", 3);
  } else if (!small && small_) {
    Log::Infof("Player: the window is {}x{}, within the supported sizes again", width, height);
  }
  small_ = small;
}

}  // namespace lab
