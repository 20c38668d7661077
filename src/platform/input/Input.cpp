/*
 * Turns raw pointer, button, wheel, key, finger and text events into one input state per frame,
 * which the Input getters read. Events arrive live through Push, for a later frame through Inject,
 * or from a timeline; they wait in queues until the Input phase, when Run merges them and applies
 * them in order. A pushed event is therefore visible only after the next Input phase. The state
 * belongs to one InputSystem per engine, created on first use together with its phase hook.
 * Nothing here locks, so all calls belong on one thread.
 */
#include "platform/input/Input.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cctype>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>

#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/input/InputEvents.h"
#include "platform/input/InputTimeline.h"

namespace lab {

namespace {

// anyKey and anyKeyDown read buttons 0 to 2 by hand, so they must change together with this count.
constexpr int kButtons = 3;
constexpr float kMouseAxisScale = 0.1f;   // pixels to "Mouse X"/"Mouse Y"
constexpr float kWheelAxisScale = 0.1f;   // notches to "Mouse ScrollWheel"
constexpr float kKeyAxisSensitivity = 3;  // units per second towards the keys' direction
constexpr float kKeyAxisGravity = 3;      // units per second back to 0
// Before user-interface delivery, which is added with a higher order.
constexpr int kInputHookOrder = -100;

// Indexed by the numeric value of Key, so the order must match the enum exactly. A surplus name
// fails to compile, but a missing one only leaves an empty name at the end.
constexpr std::array<std::string_view, static_cast<size_t>(Key::Count)> kKeyNames = {
    "None",      "A",         "B",         "C",          "D",         "E",          "F",           "G",
    "H",         "I",         "J",         "K",          "L",         "M",          "N",           "O",
    "P",         "Q",         "R",         "S",          "T",         "U",          "V",           "W",
    "X",         "Y",         "Z",         "Alpha0",     "Alpha1",    "Alpha2",     "Alpha3",      "Alpha4",
    "Alpha5",    "Alpha6",    "Alpha7",    "Alpha8",     "Alpha9",    "Space",      "Return",      "Escape",
    "Backspace", "Tab",       "Delete",    "Insert",     "Home",      "End",        "PageUp",      "PageDown",
    "UpArrow",   "DownArrow", "LeftArrow", "RightArrow", "LeftShift", "RightShift", "LeftControl", "RightControl",
    "LeftAlt",   "RightAlt",  "F1",        "F2",         "F3",        "F4",         "F5",          "F6",
    "F7",        "F8",        "F9",        "F10",        "F11",       "F12",
};

std::string Lower(std::string_view s) {
  std::string out;
  // The cast matters: std::tolower is undefined for a negative char other than EOF.
  for (char c : s) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

float MoveTowards(float value, float target, float step) {
  // Landing exactly on the target prevents overshoot: from 0.9 with step 0.3 towards 1, the result
  // is 1, not 1.2.
  if (std::abs(target - value) <= step) return target;
  return value + (target > value ? step : -step);
}

// Held buttons and keys last until their release event, while the Down and Up sets, text, wheel
// and mouse delta last one frame. A press and release in the same batch leave the key not held,
// but with both its Down and Up flags set.
struct InputState {
  std::array<bool, kButtons> buttons{}, buttonsDown{}, buttonsUp{};
  glm::vec2 mouse{0};
  glm::vec2 mouseDelta{0};
  bool mousePresent = true;
  float wheel = 0;
  std::vector<Touch> touches;
  std::bitset<static_cast<size_t>(Key::Count)> keys, keysDown, keysUp;
  std::string text;
  float horizontal = 0;
  float vertical = 0;
};

// A timeline being played. The two order lists hold indices into the timeline's entries, not
// pointers, so they stay valid when the whole struct is moved into place.
struct TimelinePlayback {
  InputTimeline timeline;
  // The entries in the order they fall due, by frame and by time, each
  // with a cursor: a frame looks only at what is due, never at the rest.
  std::vector<size_t> byFrame, byTime;
  size_t nextFrame = 0, nextTime = 0;
  // The earliest phase playback may start in; once started, the phase that counts as frame 0.
  long startFrame = 0;
  bool started = false;
  double startTime = 0;
  // Entries that have not fired yet. The events of a fired entry may still wait in the schedule.
  size_t remaining = 0;
};

// One per engine, owned by the engine's Input-phase hook.
struct InputSystem {
  Engine* engine;
  InputState state;
  std::vector<RawInputEvent> live;
  std::map<long, std::vector<RawInputEvent>> scheduled;  // by Input-phase number
  std::vector<RawInputEvent> carried;                    // finger events held back to the next frame
  std::optional<TimelinePlayback> timeline;
  long frame = 0;  // number of the current (or last) Input phase
  InputEvents::Recorder recorder;
  std::set<std::string, std::less<>> warnedAxes;

  // The earliest phase an outside caller can schedule for, since the current one may already have
  // taken its events.
  long NextFrame() const { return frame + 1; }

  void Schedule(long at, RawInputEvent e) { scheduled[at].push_back(std::move(e)); }

  // Runs one Input phase. The order of the steps matters: last frame's one-frame flags are cleared
  // before new events set them, and the key axes move after the events, so a key pressed now
  // already counts.
  void Run() {
    ++frame;
    BeginFrame();
    // Must come before the schedule is read below, because an entry's events with offset 0 are
    // scheduled for this very frame.
    FireTimeline();
    std::vector<RawInputEvent> batch;
    // The swap leaves carried empty, so ApplyFinger can add to it while the batch is being walked.
    // Carried events go first because they are older than anything else in the batch.
    batch.swap(carried);
    const size_t carriedCount = batch.size();  // recorded in the frame they came in
    for (auto& e : live) batch.push_back(std::move(e));
    live.clear();
    if (auto it = scheduled.find(frame); it != scheduled.end()) {
      for (auto& e : it->second) batch.push_back(std::move(e));
      scheduled.erase(it);
    }
    // Recording comes before the apply loop, which moves the events out of the batch. The frame
    // callback precedes that frame's events.
    if (recorder.frame) recorder.frame(frame, engine->UnscaledDeltaTime());
    if (recorder.event)
      for (size_t i = carriedCount; i < batch.size(); ++i) recorder.event(frame, batch[i]);
    // Anything scheduled for a frame that has passed (cannot happen through
    // the API, but a stale entry must not linger).
    while (!scheduled.empty() && scheduled.begin()->first < frame) scheduled.erase(scheduled.begin());
    // Fingers with an event already put off in this frame. Their later events must follow it, or a
    // release could overtake its own move.
    std::set<int> heldBack;
    for (auto& e : batch) Apply(std::move(e), heldBack);
    UpdateKeyAxes(static_cast<float>(engine->UnscaledDeltaTime()));
  }

  void BeginFrame() {
    InputState& s = state;
    s.buttonsDown = {};
    s.buttonsUp = {};
    s.keysDown.reset();
    s.keysUp.reset();
    s.text.clear();
    s.wheel = 0;
    s.mouseDelta = {0, 0};
    // An ended touch is removed one phase after it ended, so it can be polled as Ended or Canceled
    // for exactly one frame.
    std::erase_if(s.touches,
                  [](const Touch& t) { return t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled; });
    // Surviving touches count as resting until an event says otherwise. This also releases a touch
    // that began last frame to take its carried events.
    for (Touch& t : s.touches) {
      t.phase = TouchPhase::Stationary;
      t.deltaPosition = {0, 0};
    }
    // The erase above shifts positions in the vector, so the index has to be rebuilt after it.
    IndexTouches();
    // The warning is armed again only once there is room, so a crowded screen logs once rather
    // than at each extra finger.
    if (s.touches.size() < static_cast<size_t>(Input::kMaxTouches)) touchesFullWarned = false;
  }

  void FireTimeline() {
    if (!timeline) return;
    TimelinePlayback& p = *timeline;
    // Frame and time offsets both count from the first phase that plays the timeline, not from the
    // call to PlayTimeline.
    if (!p.started) {
      if (frame < p.startFrame) return;
      p.started = true;
      p.startFrame = frame;
      p.startTime = engine->Time();
    }
    const long f = frame - p.startFrame;
    const double t = engine->Time() - p.startTime;
    const auto& entries = p.timeline.Entries();
    std::vector<size_t> due;
    while (p.nextFrame < p.byFrame.size() && *entries[p.byFrame[p.nextFrame]].frame <= f)
      due.push_back(p.byFrame[p.nextFrame++]);
    // The small tolerance lets an entry fire when rounding leaves the clock a hair short of its
    // time, instead of one frame late.
    while (p.nextTime < p.byTime.size() && *entries[p.byTime[p.nextTime]].time <= t + 1e-9)
      due.push_back(p.byTime[p.nextTime++]);
    // Entries due in the same frame apply in file order.
    std::sort(due.begin(), due.end());
    for (size_t i : due) {
      --p.remaining;
      // An entry firing in phase 10 puts its event with offset 2 into phase 12.
      for (const auto& [offset, e] : entries[i].events) Schedule(frame + offset, e);
    }
  }

  // The touch of a finger through an index, so that many fingers down at
  // once cost one lookup per event, not a search of every touch.
  std::unordered_map<int, size_t> touchIndex;
  bool touchesFullWarned = false;
  void IndexTouches() {
    touchIndex.clear();
    for (size_t i = 0; i < state.touches.size(); ++i) touchIndex[state.touches[i].fingerId] = i;
  }
  // The pointer leads into the touches vector, so it is valid only until a touch is added or
  // removed.
  Touch* FindTouch(int finger) {
    auto it = touchIndex.find(finger);
    return it == touchIndex.end() ? nullptr : &state.touches[it->second];
  }

  void Apply(RawInputEvent e, std::set<int>& heldBack) {
    InputState& s = state;
    switch (e.type) {
      case RawEventType::PointerMove:
        // Deltas add up over the frame: moves from x 10 to 15 and then to 12 leave a delta of 2.
        s.mouseDelta += e.position - s.mouse;
        s.mouse = e.position;
        break;
      case RawEventType::ButtonDown:
      case RawEventType::ButtonUp: {
        // A scripted press at a point puts the pointer there without moving
        // it: no "Mouse X"/"Mouse Y" jump.
        if (e.hasPosition) s.mouse = e.position;
        // An unknown button is ignored, though its position has already been taken over.
        if (e.button < 0 || e.button >= kButtons) break;
        const bool down = e.type == RawEventType::ButtonDown;
        if (s.buttons[e.button] == down) break;  // repeated press or stray release
        s.buttons[e.button] = down;
        (down ? s.buttonsDown : s.buttonsUp)[e.button] = true;
        break;
      }
      case RawEventType::Wheel:
        s.wheel += e.wheel;
        break;
      case RawEventType::FingerDown:
      case RawEventType::FingerMove:
      case RawEventType::FingerUp:
      case RawEventType::FingerCancel:
        ApplyFinger(std::move(e), heldBack);
        break;
      case RawEventType::KeyDown:
      case RawEventType::KeyUp: {
        const auto k = static_cast<size_t>(e.key);
        // A negative key value turns into a huge number in the unsigned cast, so the one upper
        // bound rejects both ends.
        if (e.key == Key::None || k >= s.keys.size()) break;
        const bool down = e.type == RawEventType::KeyDown;
        if (s.keys[k] == down) break;  // key repeat
        s.keys[k] = down;
        (down ? s.keysDown : s.keysUp)[k] = true;
        break;
      }
      case RawEventType::Text:
        s.text += e.text;
        break;
      case RawEventType::MousePresence:
        s.mousePresent = e.present;
        break;
    }
  }

  // Applies one finger event, or puts it off. If down, move and up arrive together, the first
  // frame shows Began and the other two are carried. In the next frame the move makes it Moved and
  // the release then ends it, so that frame shows Ended with the full delta. Moved does not block
  // further events, which is why both fit into one frame.
  void ApplyFinger(RawInputEvent e, std::set<int>& heldBack) {
    // A touch has one phase per frame: after it began or ended this frame,
    // its finger's further events wait for the next frame.
    if (heldBack.count(e.fingerId)) {
      carried.push_back(std::move(e));
      return;
    }
    Touch* t = FindTouch(e.fingerId);
    // An ended touch also blocks a new press of the same finger until the next frame, when the old
    // touch is gone.
    const bool settled =
        t && (t->phase == TouchPhase::Began || t->phase == TouchPhase::Ended || t->phase == TouchPhase::Canceled);
    if (settled) {
      heldBack.insert(e.fingerId);
      carried.push_back(std::move(e));
      return;
    }
    switch (e.type) {
      case RawEventType::FingerDown:
        if (t) break;  // already down
        if (state.touches.size() >= static_cast<size_t>(Input::kMaxTouches)) {
          // More fingers than a screen reports: dropped, with their later
          // events (they find no touch).
          if (!touchesFullWarned) {
            touchesFullWarned = true;
            Log::Warningf("Input: more than {} touches at once; further fingers are ignored", Input::kMaxTouches);
          }
          break;
        }
        // The size before the push is the index of the new touch, so this line has to stay ahead
        // of the push.
        touchIndex[e.fingerId] = state.touches.size();
        state.touches.push_back(Touch{e.fingerId, e.position, {0, 0}, TouchPhase::Began});
        break;
      case RawEventType::FingerMove:
        // A move to the same point leaves the touch Stationary.
        if (!t || e.position == t->position) break;
        t->deltaPosition += e.position - t->position;
        t->position = e.position;
        t->phase = TouchPhase::Moved;
        break;
      case RawEventType::FingerUp:
      case RawEventType::FingerCancel:
        if (!t) break;
        // A release may bring a last position; that movement is added to the delta, since the
        // touch will have no later frame to show it.
        if (e.hasPosition && e.position != t->position) {
          t->deltaPosition += e.position - t->position;
          t->position = e.position;
        }
        t->phase = e.type == RawEventType::FingerUp ? TouchPhase::Ended : TouchPhase::Canceled;
        break;
      default:
        break;
    }
  }

  // Moves the smoothed axes towards the held keys. With dt 0.1 the step is 0.3, so a held key
  // gives 0.3, 0.6, 0.9, 1. On a reversal at 0.6 the value first snaps to 0 and reaches -0.3 in
  // the same frame.
  void UpdateKeyAxes(float dt) {
    auto smooth = [&](float& value, float raw) {
      if (raw != 0) {
        if (value != 0 && (value > 0) != (raw > 0)) value = 0;  // snap on reversal
        value = MoveTowards(value, raw, kKeyAxisSensitivity * dt);
      } else {
        value = MoveTowards(value, 0, kKeyAxisGravity * dt);
      }
    };
    smooth(state.horizontal, RawHorizontal());
    smooth(state.vertical, RawVertical());
  }

  bool KeyHeld(Key k) const { return state.keys[static_cast<size_t>(k)]; }
  float RawHorizontal() const {
    // The bools subtract as integers, giving -1, 0 or 1; opposite keys held together cancel to 0.
    return static_cast<float>((KeyHeld(Key::RightArrow) || KeyHeld(Key::D)) -
                              (KeyHeld(Key::LeftArrow) || KeyHeld(Key::A)));
  }
  float RawVertical() const {
    return static_cast<float>((KeyHeld(Key::UpArrow) || KeyHeld(Key::W)) -
                              (KeyHeld(Key::DownArrow) || KeyHeld(Key::S)));
  }

  // The mouse axes ignore the raw flag, as they are never smoothed: 25 pixels of movement read as
  // 2.5. An unknown name gives nullopt and is logged once per system, so polling it each frame
  // does not flood the log.
  std::optional<float> Axis(std::string_view name, bool raw) {
    if (name == "Mouse X") return state.mouseDelta.x * kMouseAxisScale;
    if (name == "Mouse Y") return state.mouseDelta.y * kMouseAxisScale;
    if (name == "Mouse ScrollWheel") return state.wheel * kWheelAxisScale;
    if (name == "Horizontal") return raw ? RawHorizontal() : state.horizontal;
    if (name == "Vertical") return raw ? RawVertical() : state.vertical;
    if (warnedAxes.insert(std::string(name)).second) Log::Errorf("Input axis \"{}\" is not set up", name);
    return std::nullopt;
  }
};

// Finds or creates the engine's system. The registry and the one-entry cache hold only weak
// references, while the phase hook holds the lasting one. A new engine at the address of a
// destroyed one therefore finds an expired entry and gets a fresh system.
std::shared_ptr<InputSystem> SystemFor(Engine& engine) {
  static std::map<Engine*, std::weak_ptr<InputSystem>> registry;
  static Engine* lastEngine = nullptr;
  static std::weak_ptr<InputSystem> last;
  if (lastEngine == &engine) {
    if (auto s = last.lock()) return s;
  }
  std::shared_ptr<InputSystem> system;
  if (auto it = registry.find(&engine); it != registry.end()) system = it->second.lock();
  if (!system) {
    // Creating a system is also the moment to drop the entries of engines that are gone, so the
    // registry does not grow.
    std::erase_if(registry, [](const auto& e) { return e.second.expired(); });
    system = std::make_shared<InputSystem>();
    system->engine = &engine;
    registry[&engine] = system;
    // Capturing the shared pointer is what keeps the system alive; without it the system would die
    // when the caller lets go.
    engine.AddPhaseHook(
        Phase::Input, [system] { system->Run(); }, kInputHookOrder);
  }
  lastEngine = &engine;
  last = system;
  return system;
}

// Null when there is no engine. The raw pointer outlives the temporary shared pointer because the
// hook still owns the system.
InputSystem* Current() {
  Engine* e = Engine::CurrentOrNull();
  return e ? SystemFor(*e).get() : nullptr;
}

// Without an engine, the getters read a default state: nothing pressed, no touches, but
// mousePresent true.
const InputState& CurrentState() {
  static const InputState kNothing;
  InputSystem* s = Current();
  return s ? s->state : kNothing;
}

bool ButtonIn(const std::array<bool, kButtons>& a, int button) { return button >= 0 && button < kButtons && a[button]; }

bool KeyIn(const std::bitset<static_cast<size_t>(Key::Count)>& bits, Key key) {
  auto k = static_cast<size_t>(key);
  return k < bits.size() && key != Key::None && bits[k];
}

}  // namespace

// --- keys ------------------------------------------------------------------------

Key KeyFromName(std::string_view name) {
  static const auto* table = [] {
    auto* t = new std::unordered_map<std::string, Key>;  // NOLINT: immortal lookup table
    // Starts at 1 to leave out "None"; looking that name up misses and gives Key::None anyway.
    for (size_t i = 1; i < kKeyNames.size(); ++i) (*t)[Lower(kKeyNames[i])] = static_cast<Key>(i);
    // Lets "7" stand for Alpha7; this needs Alpha0 to Alpha9 to be consecutive in the enum.
    for (int d = 0; d <= 9; ++d) (*t)[std::to_string(d)] = static_cast<Key>(static_cast<int>(Key::Alpha0) + d);
    (*t)["enter"] = Key::Return;
    (*t)["esc"] = Key::Escape;
    (*t)["up"] = Key::UpArrow;
    (*t)["down"] = Key::DownArrow;
    (*t)["left"] = Key::LeftArrow;
    (*t)["right"] = Key::RightArrow;
    return t;
  }();
  // Lookup ignores case, because the table's keys and the argument are both lowered.
  auto it = table->find(Lower(name));
  return it == table->end() ? Key::None : it->second;
}

std::string_view KeyName(Key key) {
  auto k = static_cast<size_t>(key);
  return k < kKeyNames.size() ? kKeyNames[k] : "None";
}

// --- Input -------------------------------------------------------------------------

bool Input::GetMouseButtonDown(int button) { return ButtonIn(CurrentState().buttonsDown, button); }
bool Input::GetMouseButton(int button) { return ButtonIn(CurrentState().buttons, button); }
bool Input::GetMouseButtonUp(int button) { return ButtonIn(CurrentState().buttonsUp, button); }
glm::vec2 Input::mousePosition() { return CurrentState().mouse; }
bool Input::mousePresent() { return CurrentState().mousePresent; }
int Input::touchCount() { return static_cast<int>(CurrentState().touches.size()); }
// Returns a copy, so it can be kept across frames. An index outside the list gives a default
// Touch, not an error.
Touch Input::GetTouch(int index) {
  const auto& touches = CurrentState().touches;
  if (index < 0 || index >= static_cast<int>(touches.size())) return Touch{};
  return touches[index];
}
bool Input::GetKey(Key key) { return KeyIn(CurrentState().keys, key); }
bool Input::GetKeyDown(Key key) { return KeyIn(CurrentState().keysDown, key); }
bool Input::GetKeyUp(Key key) { return KeyIn(CurrentState().keysUp, key); }
// Mouse buttons count as keys here, touches do not.
bool Input::anyKey() {
  const auto& s = CurrentState();
  return s.keys.any() || s.buttons[0] || s.buttons[1] || s.buttons[2];
}
bool Input::anyKeyDown() {
  const auto& s = CurrentState();
  return s.keysDown.any() || s.buttonsDown[0] || s.buttonsDown[1] || s.buttonsDown[2];
}
// The reference leads into the live state and its text is cleared at the next Input phase, so copy
// it to keep it.
const std::string& Input::inputString() { return CurrentState().text; }

float Input::GetAxis(std::string_view name) {
  InputSystem* s = Current();
  return s ? s->Axis(name, false).value_or(0.0f) : 0.0f;
}
float Input::GetAxisRaw(std::string_view name) {
  InputSystem* s = Current();
  return s ? s->Axis(name, true).value_or(0.0f) : 0.0f;
}

// --- raw events ----------------------------------------------------------------------

namespace {
// An event carries a position only with its flag set, so the two go together.
void PlaceAt(RawInputEvent& e, std::optional<glm::vec2> at) {
  if (!at) return;
  e.position = *at;
  e.hasPosition = true;
}
}  // namespace

RawInputEvent RawInputEvent::PointerMove(glm::vec2 p) {
  RawInputEvent e;
  e.type = RawEventType::PointerMove;
  PlaceAt(e, p);
  return e;
}
RawInputEvent RawInputEvent::ButtonDown(int button, std::optional<glm::vec2> at) {
  RawInputEvent e;
  e.type = RawEventType::ButtonDown;
  e.button = button;
  PlaceAt(e, at);
  return e;
}
RawInputEvent RawInputEvent::ButtonUp(int button, std::optional<glm::vec2> at) {
  RawInputEvent e = ButtonDown(button, at);
  e.type = RawEventType::ButtonUp;
  return e;
}
RawInputEvent RawInputEvent::Wheel(float notches) {
  RawInputEvent e;
  e.type = RawEventType::Wheel;
  e.wheel = notches;
  return e;
}
RawInputEvent RawInputEvent::FingerDown(int finger, glm::vec2 p) {
  RawInputEvent e;
  e.type = RawEventType::FingerDown;
  e.fingerId = finger;
  PlaceAt(e, p);
  return e;
}
RawInputEvent RawInputEvent::FingerMove(int finger, glm::vec2 p) {
  RawInputEvent e = FingerDown(finger, p);
  e.type = RawEventType::FingerMove;
  return e;
}
RawInputEvent RawInputEvent::FingerUp(int finger, std::optional<glm::vec2> at) {
  RawInputEvent e;
  e.type = RawEventType::FingerUp;
  e.fingerId = finger;
  PlaceAt(e, at);
  return e;
}
// Carries no position, so the touch is canceled where it last was.
RawInputEvent RawInputEvent::FingerCancel(int finger) {
  RawInputEvent e = FingerUp(finger);
  e.type = RawEventType::FingerCancel;
  return e;
}
RawInputEvent RawInputEvent::KeyDown(Key key) {
  RawInputEvent e;
  e.type = RawEventType::KeyDown;
  e.key = key;
  return e;
}
RawInputEvent RawInputEvent::KeyUp(Key key) {
  RawInputEvent e = KeyDown(key);
  e.type = RawEventType::KeyUp;
  return e;
}
RawInputEvent RawInputEvent::Text(std::string utf8) {
  RawInputEvent e;
  e.type = RawEventType::Text;
  e.text = std::move(utf8);
  return e;
}

// The event is dropped when there is no engine to queue it on.
void InputEvents::Push(RawInputEvent event) {
  if (InputSystem* s = Current()) s->live.push_back(std::move(event));
}

// Goes through the queue like the other events, so it keeps its place among them and reaches the
// recorder.
void InputEvents::SetMousePresent(bool present) {
  RawInputEvent e;
  e.type = RawEventType::MousePresence;
  e.present = present;
  Push(std::move(e));
}

// With phase 41 the last one run, framesAhead 0 means phase 42 and 2 means phase 44. Negative
// values count as 0.
void InputEvents::Inject(RawInputEvent event, int framesAhead) {
  if (InputSystem* s = Current()) s->Schedule(s->NextFrame() + std::max(0, framesAhead), std::move(event));
}

// The release comes one frame after the press, so scripts can poll the button as held in between.
void InputEvents::InjectClick(glm::vec2 at, int button, int framesAhead) {
  Inject(RawInputEvent::ButtonDown(button, at), framesAhead);
  Inject(RawInputEvent::ButtonUp(button, at), framesAhead + 1);
}

// A drag from x 0 to 100 over 4 frames presses at 0, moves to 25, 50, 75 and 100 in the next four
// frames and releases in the fifth.
void InputEvents::InjectDrag(glm::vec2 from, glm::vec2 to, int frames, int button, int framesAhead) {
  // At least one step avoids a division by zero and makes sure the pointer reaches the end point.
  frames = std::max(1, frames);
  Inject(RawInputEvent::ButtonDown(button, from), framesAhead);
  for (int k = 1; k <= frames; ++k) {
    Inject(RawInputEvent::PointerMove(from + (to - from) * (static_cast<float>(k) / frames)), framesAhead + k);
  }
  Inject(RawInputEvent::ButtonUp(button, to), framesAhead + frames + 1);
}

// Timeline entries that have not fired yet do not count here; TimelineFinished covers those.
bool InputEvents::HasPending() {
  InputSystem* s = Current();
  return s && (!s->scheduled.empty() || !s->live.empty() || !s->carried.empty());
}

// Replaces a timeline already playing, though events it has already scheduled still arrive.
void InputEvents::PlayTimeline(InputTimeline timeline) {
  InputSystem* s = Current();
  if (!s) return;
  TimelinePlayback p;
  const auto& entries = timeline.Entries();
  // An entry with a frame goes by frame, even if it has a time too; one without a frame must have
  // a time, as it is read unchecked.
  for (size_t i = 0; i < entries.size(); ++i) (entries[i].frame ? p.byFrame : p.byTime).push_back(i);
  std::stable_sort(p.byFrame.begin(), p.byFrame.end(),
                   [&](size_t a, size_t b) { return *entries[a].frame < *entries[b].frame; });
  std::stable_sort(p.byTime.begin(), p.byTime.end(),
                   [&](size_t a, size_t b) { return *entries[a].time < *entries[b].time; });
  p.remaining = entries.size();
  // The move must follow the sorts and the count, which still read the entries through the
  // reference.
  p.timeline = std::move(timeline);
  p.startFrame = s->NextFrame();
  s->timeline = std::move(p);
}

// True as well when no timeline was set. Scheduled and carried events must be used up too, because
// a fired entry's events may lie frames ahead; live device events do not count.
bool InputEvents::TimelineFinished() {
  InputSystem* s = Current();
  return !s || !s->timeline || (s->timeline->remaining == 0 && s->scheduled.empty() && s->carried.empty());
}

// Clears state and queues but keeps the phase number, the recorder and the axis names already
// warned about. The touch index has to go with the touches, or it would point past the emptied
// list.
void InputEvents::Reset() {
  InputSystem* s = Current();
  if (!s) return;
  s->state = InputState{};
  s->touchIndex.clear();
  s->touchesFullWarned = false;
  s->live.clear();
  s->scheduled.clear();
  s->carried.clear();
  s->timeline.reset();
}

}  // namespace lab

namespace lab {

// Belongs to the current engine's system and is dropped when there is none. Run tests each
// callback before calling it, so a default Recorder stops recording.
void InputEvents::SetRecorder(Recorder recorder) {
  if (InputSystem* s = Current()) s->recorder = std::move(recorder);
}

}  // namespace lab
