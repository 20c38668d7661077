#pragma once
// The raw-event path into the input state. Every source goes through it:
// the window backend pushes what the platform reports, the scripted timeline
// and autoplay drivers schedule events for coming frames. Main thread only.
//
// Events pushed or injected for "the next frame" are applied at the next
// Input phase, in the order they were queued. A finger that goes down and up
// within one frame is seen as Began in that frame and Ended in the next.

#include <cstdint>
#include <functional>
#include <glm/glm.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/input/Input.h"

namespace lab {

enum class RawEventType {
  PointerMove,
  ButtonDown,
  ButtonUp,
  Wheel,
  FingerDown,
  FingerMove,
  FingerUp,
  FingerCancel,
  KeyDown,
  KeyUp,
  Text,
  MousePresence,
};

struct RawInputEvent {
  RawEventType type = RawEventType::PointerMove;
  glm::vec2 position{0};  // pointer and finger events; button events move the pointer there first
  bool hasPosition = false;
  int button = 0;    // button events
  int fingerId = 0;  // finger events
  float wheel = 0;   // notches, up positive
  Key key = Key::None;
  std::string text;     // Text
  bool present = true;  // MousePresence

  static RawInputEvent PointerMove(glm::vec2 p);
  static RawInputEvent ButtonDown(int button, std::optional<glm::vec2> at = std::nullopt);
  static RawInputEvent ButtonUp(int button, std::optional<glm::vec2> at = std::nullopt);
  static RawInputEvent Wheel(float notches);
  static RawInputEvent FingerDown(int finger, glm::vec2 p);
  static RawInputEvent FingerMove(int finger, glm::vec2 p);
  static RawInputEvent FingerUp(int finger, std::optional<glm::vec2> at = std::nullopt);
  static RawInputEvent FingerCancel(int finger);
  static RawInputEvent KeyDown(Key key);
  static RawInputEvent KeyUp(Key key);
  static RawInputEvent Text(std::string utf8);
};

class InputTimeline;

class InputEvents {
 public:
  // --- live source (the window backend) ---
  static void PushPointerMove(float x, float y) { Push(RawInputEvent::PointerMove({x, y})); }
  static void PushButtonDown(int button) { Push(RawInputEvent::ButtonDown(button)); }
  static void PushButtonUp(int button) { Push(RawInputEvent::ButtonUp(button)); }
  static void PushWheel(float notches) { Push(RawInputEvent::Wheel(notches)); }
  static void PushFingerDown(int finger, float x, float y) { Push(RawInputEvent::FingerDown(finger, {x, y})); }
  static void PushFingerMove(int finger, float x, float y) { Push(RawInputEvent::FingerMove(finger, {x, y})); }
  static void PushFingerUp(int finger, float x, float y) { Push(RawInputEvent::FingerUp(finger, glm::vec2{x, y})); }
  static void PushFingerCancel(int finger) { Push(RawInputEvent::FingerCancel(finger)); }
  static void PushKeyDown(Key key) { Push(RawInputEvent::KeyDown(key)); }
  static void PushKeyUp(Key key) { Push(RawInputEvent::KeyUp(key)); }
  static void PushText(std::string utf8) { Push(RawInputEvent::Text(std::move(utf8))); }
  static void SetMousePresent(bool present);
  // Applied at the next Input phase.
  static void Push(RawInputEvent event);

  // --- autoplay ---
  // Applied at the Input phase `framesAhead` frames after the next one
  // (0: the next one).
  static void Inject(RawInputEvent event, int framesAhead = 0);
  // A press and release at a screen point: down in the next frame, up in the one after.
  static void InjectClick(glm::vec2 at, int button = 0, int framesAhead = 0);
  // Press at `from`, move in `frames` equal steps to `to` (one per frame),
  // release the frame after.
  static void InjectDrag(glm::vec2 from, glm::vec2 to, int frames, int button = 0, int framesAhead = 0);
  // Frames of events still waiting (0: nothing scheduled).
  static bool HasPending();

  // --- scripted timeline ---
  // Plays a timeline from the next Input phase; replaces one that is playing.
  static void PlayTimeline(InputTimeline timeline);
  static bool TimelineFinished();

  // Forgets every queued event, the timeline and the whole input state
  // (keys and buttons up, no touches).
  static void Reset();

  // --- recording ---
  // Called at each Input phase: `frame` once with the frame's unscaled time
  // step, then `event` for each raw event that enters the input state in
  // that frame (live, injected or from a timeline), in order. Events that
  // the state holds back to the next frame are not given twice. Empty
  // functions stop the recording.
  struct Recorder {
    std::function<void(long frame, double unscaledDelta)> frame;
    std::function<void(long frame, const RawInputEvent& event)> event;
  };
  static void SetRecorder(Recorder recorder);
};

}  // namespace lab
