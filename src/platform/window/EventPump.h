#pragma once
// The SDL event pump: each frame, before the input state applies its
// queue, it turns SDL's mouse, wheel, touch, key and text events into raw
// input events, follows window resizes (Screen size) and asks the engine to
// quit when the window is closed.
//
// Points become pixels of the drawable with the origin at the bottom left.
// SDL's mouse events synthesised from touches are dropped (touches do not
// drive the mouse).

#include <cstdint>
#include <functional>

#include "platform/core/Engine.h"
#include "platform/input/Input.h"

namespace lab {

class Window;

class EventPump {
 public:
  // Hook order: before the input state applies its queue (-100).
  static constexpr int kHookOrder = -200;

  EventPump(Engine& engine, Window& window);
  EventPump(const EventPump&) = delete;
  EventPump& operator=(const EventPump&) = delete;
  ~EventPump();

  // Drains SDL's queue now (the Input-phase hook calls it).
  void Poll();

  // SDL's key code to ours; Key::None for keys we do not track.
  static Key TranslateKey(std::int32_t sdlKeycode);

  // Called when the window is closed; without one the engine quits.
  std::function<void()> onCloseRequested;

 private:
  Engine& engine_;
  Window& window_;
  PhaseHookId hook_ = 0;
};

}  // namespace lab
