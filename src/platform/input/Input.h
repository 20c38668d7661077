#pragma once
// Per-frame input state: mouse, touches, keys, typed text and named axes.
//
// Raw events (from the window backend, a scripted timeline or an autoplay
// driver) are queued and applied together in the engine's Input phase
// (hook order -100, so that user-interface delivery added later with a
// higher order sees this frame's state). The state then holds for the whole
// frame: GetMouseButtonDown is true in exactly one frame per press.
//
// Coordinates are pixels with the origin at the bottom left.
//
// Axes:
//   "Mouse X", "Mouse Y"     pointer movement this frame in pixels x 0.1
//   "Mouse ScrollWheel"      wheel notches this frame x 0.1 (up is positive)
//   "Horizontal", "Vertical" arrow keys and A/D, W/S: -1..1. GetAxisRaw is
//                            the keys' direction; GetAxis moves towards it at
//                            3 units per second, back to 0 at 3 per second,
//                            and snaps to 0 first when the direction reverses
//                            (real time, so a paused game still reads keys).
// Touches do not drive the mouse: code that accepts both reads both.

#include <cstdint>
#include <glm/glm.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace lab {

enum class Key : std::uint16_t {
  None = 0,
  A,
  B,
  C,
  D,
  E,
  F,
  G,
  H,
  I,
  J,
  K,
  L,
  M,
  N,
  O,
  P,
  Q,
  R,
  S,
  T,
  U,
  V,
  W,
  X,
  Y,
  Z,
  Alpha0,
  Alpha1,
  Alpha2,
  Alpha3,
  Alpha4,
  Alpha5,
  Alpha6,
  Alpha7,
  Alpha8,
  Alpha9,
  Space,
  Return,
  Escape,
  Backspace,
  Tab,
  Delete,
  Insert,
  Home,
  End,
  PageUp,
  PageDown,
  UpArrow,
  DownArrow,
  LeftArrow,
  RightArrow,
  LeftShift,
  RightShift,
  LeftControl,
  RightControl,
  LeftAlt,
  RightAlt,
  F1,
  F2,
  F3,
  F4,
  F5,
  F6,
  F7,
  F8,
  F9,
  F10,
  F11,
  F12,
  Count
};

// "A", "Alpha1" or "1", "Space", "Return" (or "Enter"), "UpArrow" (or "Up"),
// ... case-insensitive; Key::None when unknown.
Key KeyFromName(std::string_view name);
std::string_view KeyName(Key key);

enum class TouchPhase { Began, Moved, Stationary, Ended, Canceled };

struct Touch {
  int fingerId = 0;
  glm::vec2 position{0};
  glm::vec2 deltaPosition{0};  // since the last frame
  TouchPhase phase = TouchPhase::Began;
};

class Input {
 public:
  // Buttons: 0 primary, 1 secondary, 2 middle.
  static bool GetMouseButtonDown(int button);
  static bool GetMouseButton(int button);
  static bool GetMouseButtonUp(int button);
  static glm::vec2 mousePosition();
  static bool mousePresent();

  // At most this many fingers at once, as touch screens report; a finger
  // beyond them is dropped (one warning while the screen is that full).
  static constexpr int kMaxTouches = 32;
  static int touchCount();
  // Touches in the order their fingers went down; a default touch when out
  // of range.
  static Touch GetTouch(int index);

  static bool GetKey(Key key);
  static bool GetKeyDown(Key key);
  static bool GetKeyUp(Key key);
  static bool anyKey();
  static bool anyKeyDown();
  // UTF-8 text typed this frame.
  static const std::string& inputString();

  // Unknown names read 0 (logged once per name).
  static float GetAxis(std::string_view name);
  static float GetAxisRaw(std::string_view name);
};

}  // namespace lab
