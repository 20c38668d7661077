/*
 * Turns a run into a JSON recording and turns that JSON back into the clock and screen sizes of a
 * replay. While recording, callbacks set on the input events and the current engine append to
 * lists held in memory, and nothing reaches the disk until Save is called. The reader checks the
 * file member by member and returns plain data, which the caller hands to the engine and to
 * ScreenReplay. Both directions count frames from the first one they see, so entries line up by
 * index and not by the engine's own numbering.
 */
#include "app/InputRecording.h"

#include <algorithm>

#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Paths.h"
#include "platform/input/Input.h"
#include "platform/scene3d/Screen.h"

namespace lab {

namespace {
// After every other Input-phase hook (the window's F11 toggle is at 100):
// the size a frame's updates see is the one in effect after its input.
constexpr int kScreenHookOrder = 1000;
}  // namespace

// The callbacks capture this, so the object has to stay at one address until the destructor takes
// them out. Without a current engine only input and frame times are recorded; posted counts and
// screen sizes stay empty.
InputRecording::InputRecording(std::uint32_t seed) : seed_(seed) {
  InputEvents::Recorder r;
  r.frame = [this](long frame, double delta) {
    if (firstFrame_ < 0) firstFrame_ = frame;
    frameTimes_.push_back(delta);
  };
  // Events are stored relative to the first recorded frame: with firstFrame_ at 5, an event at
  // frame 8 is written as frame 3. Whichever of the two callbacks comes first fixes that origin.
  r.event = [this](long frame, const RawInputEvent& e) {
    if (firstFrame_ < 0) firstFrame_ = frame;
    events_.push_back(EventJson(frame - firstFrame_, e));
  };
  InputEvents::SetRecorder(std::move(r));
  if (Engine* engine = Engine::CurrentOrNull()) {
    engine->SetPostedRecorder([this](size_t count) {
      // leaveOut_ is looked up at each call, so LeaveOut may be set after construction. The min
      // keeps the unsigned subtraction from wrapping: 3 results with 5 to leave out give 0.
      const size_t left = leaveOut_ ? leaveOut_() : 0;
      posted_.push_back(count - std::min(count, left));
    });
    screenHook_ = engine->AddPhaseHook(
        Phase::Input,
        [this] {
          // The input recorder has numbered this frame (its hook runs first).
          if (firstFrame_ < 0 || (Screen::Width() == lastWidth_ && Screen::Height() == lastHeight_)) return;
          lastWidth_ = Screen::Width();
          lastHeight_ = Screen::Height();
          // The current frame's time is already in frameTimes_, so its index is size minus one: 0
          // on the first frame. The last size starts at 0 by 0, which makes any real size count as
          // a change there.
          screens_.push_back(
              {{"frame", static_cast<long>(frameTimes_.size()) - 1}, {"width", lastWidth_}, {"height", lastHeight_}});
        },
        kScreenHookOrder);
  }
}

InputRecording::~InputRecording() {
  // The engine may be gone by now, so it is looked up again instead of being kept; the input
  // recorder is cleared either way.
  InputEvents::SetRecorder({});
  if (Engine* engine = Engine::CurrentOrNull()) {
    engine->SetPostedRecorder(nullptr);
    if (screenHook_) engine->RemovePhaseHook(screenHook_);
  }
}

// Buttons and lifted fingers get x and y only when the event carries a position; moves and finger
// presses get them unconditionally.
lab::Json InputRecording::EventJson(long frame, const RawInputEvent& e) {
  lab::Json j;
  j["frame"] = frame;
  auto at = [&] {
    j["x"] = e.position.x;
    j["y"] = e.position.y;
  };
  switch (e.type) {
    case RawEventType::PointerMove:
      j["type"] = "move";
      at();
      break;
    case RawEventType::ButtonDown:
    case RawEventType::ButtonUp:
      j["type"] = e.type == RawEventType::ButtonDown ? "down" : "up";
      j["button"] = e.button;
      if (e.hasPosition) at();
      break;
    case RawEventType::Wheel:
      j["type"] = "wheel";
      j["delta"] = e.wheel;
      break;
    case RawEventType::FingerDown:
    case RawEventType::FingerMove:
      j["type"] = e.type == RawEventType::FingerDown ? "touchDown" : "touchMove";
      j["finger"] = e.fingerId;
      at();
      break;
    case RawEventType::FingerUp:
      j["type"] = "touchUp";
      j["finger"] = e.fingerId;
      if (e.hasPosition) at();
      break;
    case RawEventType::FingerCancel:
      j["type"] = "touchCancel";
      j["finger"] = e.fingerId;
      break;
    case RawEventType::KeyDown:
    case RawEventType::KeyUp:
      j["type"] = e.type == RawEventType::KeyDown ? "keyDown" : "keyUp";
      j["key"] = std::string(KeyName(e.key));
      break;
    case RawEventType::Text:
      j["type"] = "text";
      j["text"] = e.text;
      break;
    case RawEventType::MousePresence:
      j["type"] = "mousePresent";
      j["value"] = e.present;
      break;
  }
  return j;
}

lab::Json InputRecording::ToJson() const {
  lab::Json j;
  j["seed"] = seed_;
  j["frameTimes"] = frameTimes_;
  j["posted"] = posted_;
  j["screens"] = screens_;
  j["events"] = events_;
  return j;
}

bool InputRecording::Save(const std::string& path) const {
  // One event a line: a recording stays readable and diffable.
  std::string text = "{\"seed\": " + std::to_string(seed_) + ",\n \"frameTimes\": " + lab::Json(frameTimes_).dump() +
                     ",\n \"posted\": " + lab::Json(posted_).dump() + ",\n \"screens\": " + screens_.dump() +
                     ",\n \"events\": [";
  // The comma goes before each event but the first, so the list stays valid JSON with one event,
  // many or none.
  for (size_t i = 0; i < events_.size(); ++i) text += (i ? ",\n  " : "\n  ") + events_[i].dump();
  text += "\n ]}\n";
  if (!WriteFileAtomically(path, text)) {
    Log::Error("Cannot write the input recording " + path);
    return false;
  }
  Log::Info("Input recording: " + std::to_string(frameTimes_.size()) + " frames, " + std::to_string(events_.size()) +
            " events written to " + path);
  return true;
}

// An unreadable file or one that is not a JSON object gives an empty clock. Otherwise each member
// stands alone: a bad "posted" list is dropped without touching the seed or the frame times.
RecordedClock ReadRecordedClock(const std::string& path) {
  RecordedClock clock;
  auto text = ReadWholeFile(path);
  if (!text) return clock;
  auto json = ParseJson(*text);
  if (!json || !json->is_object()) return clock;
  // The range is checked before the cast to 32 bits, which would otherwise cut a larger number
  // down to a different seed.
  if (auto it = json->find("seed");
      it != json->end() && it->is_number_unsigned() && it->get<std::uint64_t>() <= 0xFFFFFFFFu)
    clock.seed = static_cast<std::uint32_t>(it->get<std::uint64_t>());
  if (auto it = json->find("frameTimes"); it != json->end() && it->is_array()) {
    for (const auto& d : *it) {
      // One bad step would shift every later one: all or none.
      if (!d.is_number() || !(d.get<double>() >= 0)) {
        Log::Warning(path + ": \"frameTimes\" holds " + d.dump() + "; the fixed time step is used");
        clock.frameTimes.clear();
        break;
      }
      clock.frameTimes.push_back(d.get<double>());
    }
  }
  if (auto it = json->find("posted"); it != json->end() && it->is_array()) {
    for (const auto& n : *it) {
      if (!n.is_number_unsigned() || n.get<std::uint64_t>() > 1000000) {
        Log::Warning(path + ": \"posted\" holds " + n.dump() + "; background results land as they come");
        clock.posted.clear();
        break;
      }
      clock.posted.push_back(static_cast<size_t>(n.get<std::uint64_t>()));
    }
  }
  if (auto it = json->find("screens"); it != json->end() && it->is_array()) {
    for (const auto& s : *it) {
      // Gives the member only if it is an integer within low and high, both included; a non-object
      // entry, a missing member and a fraction all give nullopt.
      auto whole = [&](const char* member, long low, long high) -> std::optional<long> {
        auto m = s.is_object() ? s.find(member) : s.end();
        if (!s.is_object() || m == s.end() || !m->is_number_integer()) return std::nullopt;
        const long v = m->get<long>();
        return v >= low && v <= high ? std::optional<long>(v) : std::nullopt;
      };
      // The lower bound rises with the list, so frames strictly increase: after an entry at 12 the
      // next must be 13 or later, and a second 12 drops the whole list.
      const auto frame = whole("frame", clock.screens.empty() ? 0 : clock.screens.back().frame + 1, 100000000);
      const auto width = whole("width", 1, 16384);
      const auto height = whole("height", 1, 16384);
      // Frame 0 first, then later frames in order; anything else and the
      // pointer's positions cannot be placed: the run's own screen is kept.
      if (!frame || !width || !height || (clock.screens.empty() && *frame != 0)) {
        Log::Warning(path + ": \"screens\" holds " + s.dump() + "; the screen keeps its own size");
        clock.screens.clear();
        break;
      }
      clock.screens.push_back({*frame, static_cast<int>(*width), static_cast<int>(*height)});
    }
  }
  return clock;
}

// An empty list leaves the screen alone and adds no hook. The engine is held by reference and must
// outlive this object.
ScreenReplay::ScreenReplay(Engine& engine, std::vector<RecordedScreen> screens)
    : engine_(engine), screens_(std::move(screens)) {
  if (screens_.empty()) return;
  // Start-up lays out its first screens before frame 0.
  Screen::SetSize(screens_[0].width, screens_[0].height);
  next_ = 1;
  hook_ = engine_.AddPhaseHook(
      Phase::Input,
      [this] {
        // frame_ starts at -1, so the first Input phase is frame 0. An entry for frame 40 is
        // applied in the 41st phase.
        ++frame_;
        while (next_ < screens_.size() && screens_[next_].frame <= frame_) {
          Screen::SetSize(screens_[next_].width, screens_[next_].height);
          ++next_;
        }
      },
      kScreenHookOrder);
}

ScreenReplay::~ScreenReplay() {
  if (hook_) engine_.RemovePhaseHook(hook_);
}

}  // namespace lab
