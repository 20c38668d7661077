/*
 * Runs a scripted tour of the side views on top of an ordinary autoplay run, injecting input and
 * reading the scene back for the log. A phase hook calls Tick once per update; Tick waits for
 * ShouldStart, lets Build fill a queue of actions once, and from then on runs at most one action
 * per tick. An action waits for the settle time of the one before, for the input queue to drain,
 * and for its own ready test, which has a time limit. Controls are looked up by path again at each
 * action instead of being kept, because views open and close during the tour.
 */
#include "app/AutoplayViews.h"

#include <cmath>

#include "app/Autoplay.h"
#include "engine/ExperimentDataManager.h"
#include "platform/core/Log.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneObject.h"
#include "platform/input/InputEvents.h"
#include "platform/render/QualitySettings.h"
#include "platform/scene3d/Camera.h"
#include "platform/scene3d/Screen.h"
#include "platform/ui/Controls.h"
#include "platform/ui/EventSystem.h"
#include "platform/ui/RectTransform.h"
#include "views/FeedbackView.h"
#include "views/LogManager.h"

namespace lab {

namespace {

constexpr const char* kTitle = "Exp/ExperimentTitle(Clone)";
// Doubles as the switch for the camera part: Build queues those actions only when this object
// exists.
constexpr const char* kViewUi = "Exp/ViewUi(Clone)/ToggleGroup";
constexpr int kStartDelayFrames = 30;
constexpr double kStartAnywaySeconds = 15;
// The feedback reply may take the loading indicator's whole 20 s.
constexpr double kReplyWaitSeconds = 25;
// A point of the bench left of the middle, and a distance on screen, in
// pixels of a 1920 x 1080 screen scaled to the real one.
float Scale() { return static_cast<float>(Screen::Height()) / 1080.0f; }
// The height sets the scale for both axes, so a gesture keeps its direction: on a 1280 x 720
// screen Px(60, 20) is about (40, 13.3).
glm::vec2 Px(float x, float y) { return glm::vec2(x, y) * Scale(); }
// Where the gestures start: a point of the bench that no control covers,
// nor any point the gestures reach from it (a pinned picture or a card
// would hold the view camera); left of the middle when nothing is open.
glm::vec2 FreePoint() {
  // Without an event system nothing counts as covering the point.
  auto covered = [](glm::vec2 p) {
    EventSystem* es = EventSystem::current();
    return es && es->Raycast(p).has_value();
  };
  // The offsets mirror the gestures in Build: the ends of the orbit and pan drags and the two
  // fingers' starting points, the latter in unscaled pixels. A gesture changed there needs its
  // offset changed here too.
  auto free = [&](glm::vec2 p) {
    for (glm::vec2 d : {glm::vec2(0, 0), Px(60, 20), Px(-80, -40), glm::vec2(-80, 0), glm::vec2(80, 0)})
      if (covered(p + d)) return false;
    return true;
  };
  const glm::vec2 preferred{Screen::Width() * 0.125f, Screen::Height() * 0.5f};
  if (free(preferred)) return preferred;
  // Goes outward from the middle height, trying six columns at each: on 1920 x 1080 the first
  // points are (240, 540), (480, 540), (1440, 540).
  for (float y : {0.5f, 0.4f, 0.6f, 0.3f, 0.7f})
    for (float x : {0.125f, 0.25f, 0.75f, 0.875f, 0.375f, 0.625f})
      if (glm::vec2 p{Screen::Width() * x, Screen::Height() * y}; free(p)) return p;
  // Everything tried is covered: the gesture is still made, at the preferred point.
  return preferred;
}

std::string At(glm::vec2 p) {
  return "(" + std::to_string(static_cast<int>(std::lround(p.x))) + ", " +
         std::to_string(static_cast<int>(std::lround(p.y))) + ")";
}

SceneObject* Live(const std::string& path) { return Scene::Current().Find(path); }

// On screen and laid out, so a user could press it.
bool OnScreen(const std::string& path) {
  SceneObject* o = Live(path);
  if (!o || !o->ActiveInHierarchy()) return false;
  const RectTransform* rt = o->GetComponent<RectTransform>();
  if (!rt) return false;
  const UiRect r = rt->ScreenRect();
  // An empty rect means no layout yet, and Click would aim at a meaningless centre. Being covered
  // by another control is not tested, so settle times must allow for overlays such as toasts.
  return r.width > 0 && r.height > 0;
}

std::string CameraPose() {
  Camera* c = Camera::Main();
  if (!c) return "no camera";
  const glm::vec3 p = c->Owner()->transform.Position();
  return fmt::format("camera at ({:.2f}, {:.2f}, {:.2f})", p.x, p.y, p.z);
}

// Asked for when an action runs, so the path follows the live console; the fixed name serves only
// while there is no instance.
std::string LogConsolePath() {
  LogManager* m = LogManager::Instance.Get();
  return m ? m->Owner()->Path() : std::string("LogConsole(Clone)");
}

}  // namespace

// The function given to HoldWhile keeps a pointer to this object, and the destructor takes back
// only the phase hook, so the tour has to live for as long as autoplay may ask it.
AutoplayViews::AutoplayViews(Engine& engine, Autoplay& autoplay) : engine_(engine) {
  // Before autoplay's own tick: the hold is in force in the frame the tour starts.
  hook_ = engine_.AddPhaseHook(
      Phase::Update, [this] { Tick(); }, -10);
  autoplay.HoldWhile([this] { return Busy(); });
  Log::Info("autoplay: views tour on");
}

AutoplayViews::~AutoplayViews() { engine_.RemovePhaseHook(hook_); }

bool AutoplayViews::ShouldStart() const {
  if (!Live(kTitle) || Live("Exp/StartExperiment(Clone)")) return false;
  ExperimentDataManager* data = ExperimentDataManager::InstanceOrNull();
  if (!data || !data->isTiming) return false;
  // A step without a panel to press (an animation plays): the bench is in
  // full view for the camera, and no board waits under the views. A script
  // with a panel in every step gets the tour over its panel after a while.
  if (engine_.Time() - data->startTime >= kStartAnywaySeconds) return true;
  // A target's panel under Exp means the step is waiting for a press, so the tour stays back until
  // it is gone or the time above has passed.
  for (const AutoplayTarget& t : Autoplay::Targets())
    if (Live("Exp/" + t.panel)) return false;
  return true;
}

// A missing object is passed over without a click and the tour goes on. One that exists must have
// a RectTransform; actions gated by OnScreen have had that checked just before.
void AutoplayViews::Click(const std::string& path) {
  SceneObject* o = Live(path);
  if (!o) return;
  const glm::vec2 at = o->GetComponent<RectTransform>()->ScreenRect().Center();
  Log::Info("autoplay: click " + o->Path() + " at " + At(at));
  InputEvents::InjectClick(at);
}

// The time limit keeps the default in Action; a caller that needs another sets it on
// actions_.back() right after this call.
void AutoplayViews::Add(std::string what, std::function<bool()> ready, std::function<void()> act, int settle) {
  actions_.push_back({std::move(what), std::move(ready), std::move(act), settle});
}

void AutoplayViews::AddClick(const std::string& path, int settle) {
  Add(
      path, [path] { return OnScreen(path); }, [this, path] { Click(path); }, settle);
}

// Only queues actions, apart from the Live tests that decide, once, which sections the tour has.
// The lambdas run many frames after this returns, so they capture local strings and points by
// value.
void AutoplayViews::Build() {
  const std::string title = kTitle;
  // --- the view camera ---
  if (Live(kViewUi)) {
    const std::string bar = kViewUi;
    Add(
        "view camera", nullptr, [] { Log::Info("autoplay: views: view camera, " + CameraPose()); }, 1);
    AddClick(bar + "/RotateToggle");
    // The toggle clicked before it selects what a drag does, so the order of the two matters. The
    // 26 settle frames cover the drag's 20 and leave a few for the camera.
    Add(
        "orbit", nullptr,
        [] {
          const glm::vec2 from = FreePoint(), to = from + Px(60, 20);
          Log::Info("autoplay: drag " + At(from) + " to " + At(to) + " (orbit)");
          InputEvents::InjectDrag(from, to, 20);
        },
        26);
    Add(
        "arrow key", nullptr,
        [] {
          // Each camera action first logs the pose the previous one left behind, so this line
          // shows the result of the orbit, not of the key.
          Log::Info("autoplay: views: orbit, " + CameraPose() + "; key RightArrow");
          InputEvents::Inject(RawInputEvent::PointerMove(FreePoint()));
          InputEvents::Inject(RawInputEvent::KeyDown(Key::RightArrow));
          // Released 15 frames after the press, within the 20 settle frames: the key is held, not
          // tapped.
          InputEvents::Inject(RawInputEvent::KeyUp(Key::RightArrow), 15);
        },
        20);
    Add(
        "wheel", nullptr,
        [] {
          Log::Info("autoplay: views: wheel 3 notches closer");
          InputEvents::Inject(RawInputEvent::Wheel(3));
        },
        5);
    AddClick(bar + "/MoveToggle");
    Add(
        "pan", nullptr,
        [] {
          Log::Info("autoplay: views: zoomed, " + CameraPose());
          const glm::vec2 from = FreePoint(), to = from + Px(-80, -40);
          Log::Info("autoplay: drag " + At(from) + " to " + At(to) + " (pan)");
          InputEvents::InjectDrag(from, to, 20);
        },
        26);
    Add(
        "pinch", nullptr,
        [] {
          Log::Info("autoplay: views: panned, " + CameraPose() + "; two fingers spread 100 px");
          // 160 px apart, spread by 100 px: one unit closer.
          const glm::vec2 a = FreePoint() - glm::vec2(80, 0), b = FreePoint() + glm::vec2(80, 0);
          InputEvents::Inject(RawInputEvent::FingerDown(0, a));
          InputEvents::Inject(RawInputEvent::FingerDown(1, b), 1);
          // Ten moves of 5 px per finger, one per frame: at i = 10 each is 50 px further out, so
          // the distance goes from 160 to 260 px. Both lift at 13, inside the 18 settle frames.
          for (int i = 1; i <= 10; ++i) {
            InputEvents::Inject(RawInputEvent::FingerMove(0, a - glm::vec2(5.0f * i, 0)), 1 + i);
            InputEvents::Inject(RawInputEvent::FingerMove(1, b + glm::vec2(5.0f * i, 0)), 1 + i);
          }
          InputEvents::Inject(RawInputEvent::FingerUp(0), 13);
          InputEvents::Inject(RawInputEvent::FingerUp(1), 13);
        },
        18);
    Add(
        "recover", [bar] { return OnScreen(bar + "/RecoverButton"); },
        [this, bar] {
          Log::Info("autoplay: views: pinched, " + CameraPose());
          Click(bar + "/RecoverButton");
        },
        10);
    Add(
        "recovered", nullptr, [] { Log::Info("autoplay: views: recovered, " + CameraPose()); }, 1);
  }

  // --- feedback ---
  const std::string feedback = title + "/FeedbackView(Clone)";
  if (Live(title + "/left/feedback")) {
    // The recover toast sits over the submit button while it shows.
    AddClick(title + "/left/feedback", 50);
    AddClick(feedback + "/view/InputField", 5);
    // Typed text carries no target, so the click on the input field has to come directly before
    // it.
    Add(
        "type", nullptr,
        [] {
          Log::Info("autoplay: views: type the remark");
          InputEvents::Inject(RawInputEvent::Text("电路图很清楚，灯泡亮了"));
        },
        5);
    AddClick(feedback + "/view/submit", 5);
    Add(
        "feedback reply",
        [feedback] {
          // A view that is missing counts as not ready, so the wait then ends through the time
          // limit instead of a null access.
          SceneObject* o = Live(feedback);
          FeedbackView* v = o ? o->GetComponent<FeedbackView>() : nullptr;
          return v && !v->InFlight();
        },
        [feedback] {
          // Needs no null test: Tick calls this right after the ready test found the view and its
          // component in the same tick.
          FeedbackView* v = Live(feedback)->GetComponent<FeedbackView>();
          // The input field tells the outcome: empty is taken as sent, remaining text as a failed
          // send.
          const std::string left = v->text ? v->text->text() : std::string();
          Log::Info(left.empty() ? std::string("autoplay: views: feedback sent")
                                 : "autoplay: views: feedback not sent; the text stays: " + left);
        },
        20);
    // Must follow its Add directly, since it changes whichever action was queued last.
    actions_.back().giveUpSeconds = kReplyWaitSeconds;
    AddClick(feedback + "/view/close");
  }

  // --- settings ---
  const std::string setting = title + "/SettingView(Clone)";
  const std::string toggles = setting + "/view/div/item/ToggleGroup/Toggle";
  AddClick(title + "/right/setting", 20);
  Add(
      "quality", [toggles] { return OnScreen(toggles + "1"); },
      [this, toggles] {
        // Read before the click changes it, for the action that switches back.
        originalQuality_ = QualitySettings::GetQualityLevel();
        Click(toggles + "1");
      },
      15);
  Add(
      "quality back", [toggles] { return OnScreen(toggles + "1"); },
      [this, toggles] {
        Log::Info("autoplay: views: quality level " + std::to_string(QualitySettings::GetQualityLevel()));
        // Toggles are numbered from 1 and levels from 0, so level 2 is Toggle3. If the first
        // switch was skipped, the member's initial 2 is used.
        Click(toggles + std::to_string(originalQuality_ + 1));
      },
      15);
  Add(
      "quality restored", nullptr,
      [] { Log::Info("autoplay: views: quality level " + std::to_string(QualitySettings::GetQualityLevel())); }, 1);
  AddClick(setting + "/view/close");

  // --- colours ---
  const std::string color = title + "/ColorView(Clone)";
  if (Live(title + "/right/color")) {
    AddClick(title + "/right/color", 20);
    struct Pick {
      const char* button;
      const char* picker;
      glm::vec2 at;  // on the square, 0..1
      const char* defaults;
    };
    const Pick picks[] = {
        {"cameraColor", "ColorPicker(Clone)", {0.55f, 0.35f}, "cameraDefault"},
        {"handColor", "HandColorPicker(Clone)", {0.8f, 0.9f}, "handDefault"},
        {"marqueeColor", "MarqueeColorPicker(Clone)", {0.7f, 0.8f}, "marqueeDefault"},
    };
    for (const Pick& p : picks) {
      const std::string picker = color + "/" + p.picker;
      AddClick(color + "/view/" + p.button, 15);
      // Copied because p refers into a local array that no longer exists when the lambda runs.
      const glm::vec2 at = p.at;
      Add(
          std::string("tap ") + p.picker, [picker] { return OnScreen(picker + "/view/svPanel"); },
          [picker, at] {
            const UiRect r = Live(picker + "/view/svPanel")->GetComponent<RectTransform>()->ScreenRect();
            // Fractions of the square as laid out at that moment: {0.55, 0.35} on a 200 x 200
            // square at (100, 100) gives (210, 170).
            const glm::vec2 point{r.x + at.x * r.width, r.y + at.y * r.height};
            Log::Info("autoplay: click " + picker + "/view/svPanel at " + At(point));
            InputEvents::InjectClick(point);
          },
          15);
      if (std::string(p.picker) == "HandColorPicker(Clone)")
        Add(
            "turn the hand", [picker] { return OnScreen(picker + "/view/preview"); },
            [picker] {
              const glm::vec2 c = Live(picker + "/view/preview")->GetComponent<RectTransform>()->ScreenRect().Center();
              const glm::vec2 from = c - Px(60, 0), to = c + Px(60, 30);
              Log::Info("autoplay: drag " + At(from) + " to " + At(to) + " (hand)");
              InputEvents::InjectDrag(from, to, 15);
            },
            25);
      AddClick(picker + "/view/confirm", 20);
      // Pressed after the confirm, so each colour is back at its default before the next one is
      // tried.
      AddClick(color + "/view/" + p.defaults, 15);
    }
    AddClick(color + "/view/close");
  }

  // --- the exit dialog, answered with its cancel: the run goes on ---
  AddClick(title + "/right/quit", 15);
  AddClick("Toast/dialog(Clone)/dialog/bnts/cancel", 20);

  // --- the log console ---
  Add(
      "log console", nullptr, [this] { Click(LogConsolePath() + "/corner/LogButton"); }, 15);
  Add(
      "export", [] { return OnScreen(LogConsolePath() + "/panel/game/export"); },
      [this] { Click(LogConsolePath() + "/panel/game/export"); }, 10);
  // The same button slides the console in and out, so this click is needed to undo the first.
  Add(
      "log console away", nullptr, [this] { Click(LogConsolePath() + "/corner/LogButton"); }, 15);
}

void AutoplayViews::Tick() {
  // The tour's own tick count, which nextAt_ is measured against; the engine's frame number
  // appears only in the log.
  ++frame_;
  if (done_) return;
  if (!started_) {
    if (!ShouldStart()) return;
    started_ = true;
    nextAt_ = frame_ + kStartDelayFrames;
    waitingSince_ = engine_.Time();
    // Built now rather than in the constructor, because it looks at the scene to see which
    // controls this experiment has.
    Build();
    Log::Info("autoplay: views: tour starts");
    return;
  }
  // Each view once, with the frame it opened in (its first frame).
  for (const char* view : {"FeedbackView(Clone)", "SettingView(Clone)", "ColorView(Clone)"}) {
    // Stands before the settle test below, so an opening is logged in its own frame even while the
    // tour is waiting.
    const std::string path = std::string(kTitle) + "/" + view;
    SceneObject* o = Live(path);
    if (!o || opened_.count(view)) continue;
    opened_.insert(view);
    Log::Infof("autoplay: views: {} opened in frame {}", path, engine_.FrameCount());
  }
  // Both must hold: a drag still being fed keeps the next action back even when its settle time is
  // over.
  if (frame_ < nextAt_ || InputEvents::HasPending()) return;
  if (index_ >= actions_.size()) {
    done_ = true;
    Log::Info("autoplay: views: tour done");
    return;
  }
  // A reference into the vector, still read after act() has run, so an action must not queue
  // further ones.
  Action& a = actions_[index_];
  if (a.ready && !a.ready()) {
    // The clock started when the previous action ran, so its settle time counts towards the limit.
    // A skipped action is not run, and the next one is looked at on the following tick with a
    // fresh clock.
    if (engine_.Time() - waitingSince_ > a.giveUpSeconds) {
      Log::Warningf("autoplay: views: {} did not appear in {:.0f} s; skipped", a.what, a.giveUpSeconds);
      ++index_;
      waitingSince_ = engine_.Time();
    }
    return;
  }
  a.act();
  // With settle 10, an action run at tick 200 lets the next one be looked at from tick 210.
  nextAt_ = frame_ + static_cast<std::uint64_t>(a.settleFrames);
  waitingSince_ = engine_.Time();
  ++index_;
}

}  // namespace lab
