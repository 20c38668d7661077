#pragma once
// --record-input: what the user did in a run (every raw input event that
// entered the input state, at its frame) and each frame's time step,
// written at exit in the input-timeline format (docs/input-timeline.md)
// with more members: "seed" (the shared random source's seed),
// "frameTimes" (the unscaled seconds of each frame, the first 0),
// "posted" (how many results of background work each frame ran) and
// "screens" (the screen's size in pixels from frame 0 on and at each frame
// where it changed: a window's size is the user's, and the pointer's
// positions mean something only on a screen of that size). A headless run
// with --input FILE replays it on those time steps and screen sizes.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Engine.h"
#include "platform/core/Json.h"
#include "platform/input/InputEvents.h"

namespace lab {

class InputRecording {
 public:
  // Records from the next Input phase of the current engine until destroyed.
  explicit InputRecording(std::uint32_t seed);
  ~InputRecording();
  InputRecording(const InputRecording&) = delete;
  InputRecording& operator=(const InputRecording&) = delete;

  // Results of background work that the recording leaves out of the
  // frames' counts: `count` is asked right after each frame's results ran
  // and says how many of them a replay will not have (the audio device's
  // end reports, app/GameClockAudio.h).
  void LeaveOut(std::function<std::size_t()> count) { leaveOut_ = std::move(count); }

  lab::Json ToJson() const;
  bool Save(const std::string& path) const;

  // One raw event as a timeline entry at `frame`.
  static lab::Json EventJson(long frame, const RawInputEvent& event);

 private:
  std::uint32_t seed_;
  long firstFrame_ = -1;
  std::vector<double> frameTimes_;
  std::vector<size_t> posted_;
  lab::Json screens_ = lab::Json::array();
  int lastWidth_ = 0, lastHeight_ = 0;
  PhaseHookId screenHook_ = 0;
  std::function<std::size_t()> leaveOut_;
  lab::Json events_ = lab::Json::array();
};

// The screen's size from a frame on.
struct RecordedScreen {
  long frame = 0;
  int width = 0;
  int height = 0;
};

// The clock of a recording: its seed and time steps (both absent in a
// plain timeline).
struct RecordedClock {
  std::optional<std::uint32_t> seed;
  std::vector<double> frameTimes;
  std::vector<size_t> posted;           // per frame: results of background work that ran
  std::vector<RecordedScreen> screens;  // by frame, the first at frame 0
};
RecordedClock ReadRecordedClock(const std::string& path);

// Replays recorded screen sizes: the first now, each later one at the
// start of its frame (before that frame's input applies), counted from the
// next Input phase of `engine` as the timeline counts. Removes its hook
// when destroyed.
class ScreenReplay {
 public:
  ScreenReplay(Engine& engine, std::vector<RecordedScreen> screens);
  ~ScreenReplay();
  ScreenReplay(const ScreenReplay&) = delete;
  ScreenReplay& operator=(const ScreenReplay&) = delete;

 private:
  Engine& engine_;
  std::vector<RecordedScreen> screens_;
  size_t next_ = 0;
  long frame_ = -1;
  PhaseHookId hook_ = 0;
};

}  // namespace lab
