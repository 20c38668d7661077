/*
 * Turns JSON scripts into InputTimeline entries. Control runs one way: LoadFile reads the text and
 * hands it to Parse, Parse hands the parsed value to FromJson, and FromJson calls ReadEntry for
 * each element of the array. The small readers above ReadEntry check one field each and throw
 * BadEntry on bad input. FromJson catches it, logs the source and the entry's index, and gives up
 * the whole timeline, so a caller gets either every entry or nothing.
 */
#include "platform/input/InputTimeline.h"

#include "platform/core/Json.h"

#include "platform/core/Log.h"
#include "platform/core/Paths.h"

namespace lab {

namespace {

using json = lab::Json;

// A bad entry: the message names the entry, the caller adds the source.
struct BadEntry {
  std::string why;
};

// A missing key and a value that JsonToFloat turns down end in the same error, so callers always
// get a usable number.
float Number(const json& e, const char* key) {
  auto it = e.find(key);
  std::optional<float> v = it == e.end() ? std::nullopt : JsonToFloat(*it);
  if (!v) throw BadEntry{fmt::format("\"{}\" must be a number", key)};
  return *v;
}

// The fallback stands in only for an absent key. A key that is present but not an integer, below
// `min` or above 1000000 is an error, never quietly replaced. The range is tested as long before
// the narrowing to int, so the conversion at the end cannot cut the value.
int IntOr(const json& e, const char* key, int fallback, int min) {
  if (!e.contains(key)) return fallback;
  const json& v = e[key];
  if (!v.is_number_integer() || v.get<long>() < min || v.get<long>() > 1000000)
    throw BadEntry{fmt::format("\"{}\" must be a whole number of at least {}", key, min)};
  return v.get<int>();
}

glm::vec2 Point(const json& e) { return {Number(e, "x"), Number(e, "y")}; }

// Only when both coordinates are absent is there no point. With just one of them, Point throws for
// the other, so a half-written position is reported instead of being ignored.
std::optional<glm::vec2> OptionalPoint(const json& e) {
  if (!e.contains("x") && !e.contains("y")) return std::nullopt;
  return Point(e);
}

// Both elements are tested with JsonToFloat before the return statement dereferences the results;
// keep the two in step.
glm::vec2 Pair(const json& e, const char* key) {
  auto it = e.find(key);
  if (it == e.end() || !it->is_array() || it->size() != 2 || !JsonToFloat((*it)[0]) || !JsonToFloat((*it)[1]))
    throw BadEntry{fmt::format("\"{}\" must be [x, y]", key)};
  return {*JsonToFloat((*it)[0]), *JsonToFloat((*it)[1])};
}

// Key::None is the answer for a name that KeyFromName does not know, so it counts as an error here
// and never reaches an event.
Key KeyOf(const json& e) {
  auto it = e.find("key");
  if (it == e.end() || !it->is_string()) throw BadEntry{"\"key\" must be a key name"};
  Key k = KeyFromName(it->get<std::string>());
  if (k == Key::None) throw BadEntry{fmt::format("unknown key \"{}\"", it->get<std::string>())};
  return k;
}

// An absent button means 0. IntOr guards the lower end of the range, the test here the upper one.
int Button(const json& e) {
  int b = IntOr(e, "button", 0, 0);
  if (b > 2) throw BadEntry{"\"button\" must be 0, 1 or 2"};
  return b;
}

// Builds one entry: the start (frame or time) and the raw events, each with its offset in frames
// from that start. Gestures such as click, tap and drag are expanded here into plain down, move
// and up events. Fields that the entry's type does not use are not looked at and give no error.
InputTimeline::Entry ReadEntry(const json& e) {
  if (!e.is_object()) throw BadEntry{"not an object"};
  InputTimeline::Entry entry;
  const bool hasFrame = e.contains("frame");
  const bool hasTime = e.contains("time");
  // Equal flags cover both mistakes at once: neither key given, or both.
  if (hasFrame == hasTime) throw BadEntry{"needs exactly one of \"frame\" and \"time\""};
  if (hasFrame) entry.frame = IntOr(e, "frame", 0, 0);
  if (hasTime) {
    const json& tv = e["time"];
    if (!tv.is_number()) throw BadEntry{"\"time\" must be a number"};
    const double t = tv.get<double>();  // double: 0.6f would fire a frame late
    if (t < 0) throw BadEntry{"\"time\" must not be negative"};
    entry.time = t;
  }
  auto typeIt = e.find("type");
  if (typeIt == e.end() || !typeIt->is_string()) throw BadEntry{"\"type\" missing"};
  const std::string type = typeIt->get<std::string>();
  auto& ev = entry.events;
  // Shared by "drag" and "touchDrag", which differ only in the events they make. From (0, 0) to
  // (100, 0) with 4 frames: down at x 0 in frame 0, moves to 25, 50, 75 and 100 in frames 1 to 4,
  // up at 100 in frame 5.
  auto drag = [&](auto down, auto move, auto up) {
    const glm::vec2 from = Pair(e, "from"), to = Pair(e, "to");
    // The minimum of 1 keeps the division by `frames` below from dividing by zero and guarantees
    // at least one move, which lands on `to`.
    const int frames = IntOr(e, "frames", 10, 1);
    ev.emplace_back(0, down(from));
    // Without the cast, k / frames would be an integer division: 0 for each step but the last.
    for (int k = 1; k <= frames; ++k) ev.emplace_back(k, move(from + (to - from) * (static_cast<float>(k) / frames)));
    ev.emplace_back(frames + 1, up(to));
  };
  if (type == "move") {
    ev.emplace_back(0, RawInputEvent::PointerMove(Point(e)));
  } else if (type == "down") {
    ev.emplace_back(0, RawInputEvent::ButtonDown(Button(e), OptionalPoint(e)));
  } else if (type == "up") {
    ev.emplace_back(0, RawInputEvent::ButtonUp(Button(e), OptionalPoint(e)));
  } else if (type == "click") {
    const int b = Button(e);
    const glm::vec2 p = Point(e);
    ev.emplace_back(0, RawInputEvent::ButtonDown(b, p));
    // The release is one frame after the press, so the two are never due in the same frame.
    ev.emplace_back(1, RawInputEvent::ButtonUp(b, p));
  } else if (type == "drag") {
    const int b = Button(e);
    drag([&](glm::vec2 p) { return RawInputEvent::ButtonDown(b, p); },
         [](glm::vec2 p) { return RawInputEvent::PointerMove(p); },
         [&](glm::vec2 p) { return RawInputEvent::ButtonUp(b, p); });
  } else if (type == "wheel") {
    ev.emplace_back(0, RawInputEvent::Wheel(Number(e, "delta")));
  } else if (type == "touchDown" || type == "touchMove" || type == "touchUp" || type == "touchCancel" ||
             type == "tap" || type == "touchDrag") {
    const int finger = IntOr(e, "finger", 0, 0);
    if (type == "touchDown") ev.emplace_back(0, RawInputEvent::FingerDown(finger, Point(e)));
    if (type == "touchMove") ev.emplace_back(0, RawInputEvent::FingerMove(finger, Point(e)));
    if (type == "touchUp") ev.emplace_back(0, RawInputEvent::FingerUp(finger, OptionalPoint(e)));
    if (type == "touchCancel") ev.emplace_back(0, RawInputEvent::FingerCancel(finger));
    if (type == "tap") {
      const glm::vec2 p = Point(e);
      ev.emplace_back(0, RawInputEvent::FingerDown(finger, p));
      ev.emplace_back(1, RawInputEvent::FingerUp(finger, p));
    }
    if (type == "touchDrag") {
      drag([&](glm::vec2 p) { return RawInputEvent::FingerDown(finger, p); },
           [&](glm::vec2 p) { return RawInputEvent::FingerMove(finger, p); },
           [&](glm::vec2 p) { return RawInputEvent::FingerUp(finger, p); });
    }
  } else if (type == "keyDown") {
    ev.emplace_back(0, RawInputEvent::KeyDown(KeyOf(e)));
  } else if (type == "keyUp") {
    ev.emplace_back(0, RawInputEvent::KeyUp(KeyOf(e)));
  } else if (type == "key") {
    const Key k = KeyOf(e);
    ev.emplace_back(0, RawInputEvent::KeyDown(k));
    // `frames` is how long the key is held: by default the release comes in the frame after the
    // press, and with 3 it comes at offset 3. The minimum of 1 keeps the release out of the
    // press's frame.
    ev.emplace_back(IntOr(e, "frames", 1, 1), RawInputEvent::KeyUp(k));
  } else if (type == "text") {
    auto it = e.find("text");
    if (it == e.end() || !it->is_string()) throw BadEntry{"\"text\" must be a string"};
    ev.emplace_back(0, RawInputEvent::Text(it->get<std::string>()));
  } else if (type == "mousePresent") {
    auto it = e.find("value");
    if (it == e.end() || !it->is_boolean()) throw BadEntry{"\"value\" must be true or false"};
    // RawInputEvent has no factory for this type, so the fields are set by hand.
    RawInputEvent r;
    r.type = RawEventType::MousePresence;
    r.present = it->get<bool>();
    ev.emplace_back(0, r);
  } else {
    throw BadEntry{fmt::format("unknown type \"{}\"", type)};
  }
  return entry;
}

}  // namespace

// Takes either a bare array of entries or an object that holds the array under "events". An empty
// array is valid and gives an empty timeline, which is not the same as nullopt. Entries keep the
// order of the script; nothing is sorted by frame or time here.
std::optional<InputTimeline> InputTimeline::FromJson(const lab::Json& json, std::string_view source) {
  // A pointer, so that it can be moved to the inner array without copying the JSON.
  const lab::Json* events = &json;
  if (json.is_object()) {
    auto it = json.find("events");
    if (it == json.end()) {
      Log::Errorf("Input timeline {}: no \"events\"", source);
      return std::nullopt;
    }
    events = &*it;
  }
  if (!events->is_array()) {
    Log::Errorf("Input timeline {}: the events are not an array", source);
    return std::nullopt;
  }
  InputTimeline timeline;
  for (size_t i = 0; i < events->size(); ++i) {
    try {
      timeline.Add(ReadEntry((*events)[i]));
    } catch (const BadEntry& bad) {
      // One bad entry spoils the script: later entries depend on earlier ones.
      Log::Errorf("Input timeline {}: event {}: {}", source, i, bad.why);
      return std::nullopt;
    }
  }
  return timeline;
}

// Syntax errors arrive as a discarded value plus a message, not as an exception, and must be
// caught here before FromJson looks at the value.
std::optional<InputTimeline> InputTimeline::Parse(std::string_view jsonText, std::string_view source) {
  std::string error;
  auto json = lab::ParseJsonOrDiscarded(jsonText, &error);
  if (json.is_discarded()) {
    Log::Errorf("Input timeline {}: malformed JSON: {}", source, error);
    return std::nullopt;
  }
  return FromJson(json, source);
}

// The read is capped at the default JsonLimits size. The path doubles as the source name in later
// error lines.
std::optional<InputTimeline> InputTimeline::LoadFile(const std::string& path) {
  std::string error;
  auto text = ReadFileUpTo(path, JsonLimits{}.maxBytes, &error);
  if (!text) {
    Log::Errorf("Input timeline {}: cannot read the file: {}", path, error);
    return std::nullopt;
  }
  return Parse(*text, path);
}

}  // namespace lab
