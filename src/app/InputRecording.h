#pragma once
// --record-input: what the user did in a run (every raw input event that
// entered the input state, at its frame) and each frame's time step,
// written at exit in the input-timeline format (docs/input-timeline.md)
// with two more members: "seed" (the shared random source's seed) and
// "frameTimes" (the unscaled seconds of each frame, the first 0) and
// "posted" (how many results of background work each frame ran). A
// headless run with --input FILE replays it on those time steps.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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

  lab::Json ToJson() const;
  bool Save(const std::string& path) const;

  // One raw event as a timeline entry at `frame`.
  static lab::Json EventJson(long frame, const RawInputEvent& event);

 private:
  std::uint32_t seed_;
  long firstFrame_ = -1;
  std::vector<double> frameTimes_;
  std::vector<size_t> posted_;
  lab::Json events_ = lab::Json::array();
};

// The clock of a recording: its seed and time steps (both absent in a
// plain timeline).
struct RecordedClock {
  std::optional<std::uint32_t> seed;
  std::vector<double> frameTimes;
  std::vector<size_t> posted;  // per frame: results of background work that ran
};
RecordedClock ReadRecordedClock(const std::string& path);

}  // namespace lab
