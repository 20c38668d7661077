#pragma once
// A scripted input timeline: raw events at frame numbers or game times, read
// from JSON (the format is in docs/input-timeline.md). Frames and times count
// from the Input phase at which the timeline starts playing (frame 0, time 0).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Json.h"

#include "platform/input/InputEvents.h"

namespace lab {

class InputTimeline {
 public:
  // One entry of the file: when it starts, and its raw events, each a number
  // of frames after that start (a click is a down at 0 and an up at 1).
  struct Entry {
    std::optional<long> frame;
    std::optional<double> time;
    std::vector<std::pair<int, RawInputEvent>> events;
  };

  // Bad input is logged with the source name; the result is empty then.
  static std::optional<InputTimeline> Parse(std::string_view jsonText, std::string_view source);
  static std::optional<InputTimeline> FromJson(const lab::Json& json, std::string_view source);
  static std::optional<InputTimeline> LoadFile(const std::string& path);

  void Add(Entry entry) { entries_.push_back(std::move(entry)); }
  const std::vector<Entry>& Entries() const { return entries_; }
  bool Empty() const { return entries_.empty(); }

 private:
  std::vector<Entry> entries_;
};

}  // namespace lab
