#pragma once
// The offscreen GL window that a benchmark program's drawing cases share:
// made once, at the size of the first call.

#include <cstdlib>
#include <memory>

#include "platform/core/Log.h"
#include "platform/window/Window.h"

namespace lab::bench {

inline Window& OffscreenWindow(int width, int height) {
  static std::unique_ptr<Window> w = [&] {
    Log::SetStderrEnabled(false);
    WindowSettings s;
    s.offscreen = true;
    s.width = width;
    s.height = height;
    auto win = Window::Create(s);
    if (!win) std::abort();  // no Mesa EGL: nothing to measure
    return win;
  }();
  return *w;
}

}  // namespace lab::bench
