/*
 * Plays the run from a hook in the engine's update phase. Tick logs new panels and sounds, then
 * goes by precedence: the end panel, input still pending, wires, a drag already under way, a
 * pressable control, and marker boxes when no control waits. A control from FindTarget first
 * becomes the candidate, must stay the target for the settle time and is then clicked by injected
 * input. Finding work moves idleSince_ forward; once it lags too far behind, the engine is told to
 * quit.
 */
#include "app/Autoplay.h"

#include <algorithm>
#include <cmath>
#include "app/AutoplayPointer.h"

#include "platform/audio/AudioSource.h"
#include "platform/core/Log.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneObject.h"
#include "platform/input/InputEvents.h"
#include "platform/ui/Controls.h"
#include "platform/ui/RectTransform.h"

namespace lab {

namespace {

SceneObject* ExpChild(SceneObject* exp, std::string_view name) {
  for (size_t i = 0; i < exp->ChildCount(); ++i) {
    SceneObject* c = exp->Child(i);
    if (c->IsAlive() && c->Name() == name && c->ActiveInHierarchy()) return c;
  }
  return nullptr;
}

// Whether a user could press it now: shown, enabled, interactable and
// placed on the screen by layout.
bool Pressable(Button* b) {
  if (!b || !b->IsActiveAndEnabled() || !b->interactable() || !b->Owner()->ActiveInHierarchy()) return false;
  const RectTransform* rt = b->Owner()->GetComponent<RectTransform>();
  if (!rt) return false;
  // A rectangle without width or height counts as not yet placed, as its centre would be no place
  // to click.
  const UiRect r = rt->ScreenRect();
  return r.width > 0 && r.height > 0;
}

}  // namespace

const std::vector<AutoplayTarget>& Autoplay::Targets() {
  static const std::vector<AutoplayTarget> targets = {
      {"StartExperiment(Clone)", ""},
      {"BlackBoard(Clone)", "bg/continue"},
      {"YellowBoard(Clone)", "bg"},
      {"Continue(Clone)", "continue"},
  };
  return targets;
}

Autoplay::Autoplay(Engine& engine, AutoplayOptions options)
    : engine_(engine),
      options_(options),
      pointer_(std::make_unique<AutoplayPointer>(engine, options.settleFrames, options.maxAttempts, options.mistakes)) {
  hook_ = engine_.AddPhaseHook(Phase::Update, [this] { Tick(); });
  idleSince_ = engine_.Time();
  Log::Info("autoplay: on");
}

// The hook's lambda holds `this`, so it must be removed before the object goes.
Autoplay::~Autoplay() { engine_.RemovePhaseHook(hook_); }

Button* Autoplay::FindTarget(SceneObject* exp) const {
  for (const AutoplayTarget& t : Targets()) {
    SceneObject* panel = ExpChild(exp, t.panel);
    if (!panel) continue;
    Button* b = nullptr;
    if (t.button.empty()) {
      b = panel->GetComponentInChildren<Button>();
    } else if (SceneObject* o = panel->Find(t.button)) {
      b = o->GetComponent<Button>();
    }
    // A panel whose button cannot be pressed does not block the search; between several that can,
    // the order of Targets decides.
    if (!Pressable(b)) continue;
    const bool ignored =
        std::any_of(ignored_.begin(), ignored_.end(), [b](const Ref<Button>& r) { return r.Get() == b; });
    if (!ignored) return b;
  }
  return nullptr;
}

void Autoplay::Observe(SceneObject* exp) {
  // Only destroyed panels are forgotten, so one that is hidden and shown again is not logged
  // twice.
  std::erase_if(seenPanels_, [](const Ref<SceneObject>& r) { return !r; });
  for (size_t i = 0; i < exp->ChildCount(); ++i) {
    SceneObject* c = exp->Child(i);
    if (!c->IsAlive() || !c->ActiveInHierarchy()) continue;
    const bool seen =
        std::any_of(seenPanels_.begin(), seenPanels_.end(), [c](const Ref<SceneObject>& r) { return r.Get() == c; });
    if (seen) continue;
    seenPanels_.emplace_back(c);
    Log::Info("autoplay: panel " + c->Path());
  }

  std::erase_if(sources_, [](const HeardSource& h) { return !h.source; });
  for (AudioSource* s : engine_.GetScene().FindObjectsOfType<AudioSource>()) {
    auto it = std::find_if(sources_.begin(), sources_.end(), [s](const HeardSource& h) { return h.source.Get() == s; });
    // A source met for the first time enters as not playing, so one already sounding is logged as
    // a start.
    if (it == sources_.end()) it = sources_.insert(sources_.end(), HeardSource{Ref<AudioSource>(s), false});
    const bool playing = s->IsPlaying();
    if (playing && !it->playing)
      Log::Info("autoplay: sound " + (s->clip ? s->clip->Name() : std::string("(no clip)")) + " on " +
                s->Owner()->Path());
    it->playing = playing;
  }
}

void Autoplay::Tick() {
  // Counted even while there is no "Exp"; the settle time is measured in these frames.
  ++frame_;
  if (quit_) return;
  SceneObject* exp = engine_.GetScene().Find("Exp");
  if (!exp) return;
  Observe(exp);
  pointer_->Observe();
  if (reachedEnd_) {
    if (options_.endQuitSeconds > 0 && engine_.Time() - endSince_ >= options_.endQuitSeconds) {
      Log::Info("autoplay: done; quitting");
      quit_ = true;
      engine_.Quit();
    }
    return;
  }
  if (SceneObject* end = ExpChild(exp, kEndPanel)) {
    reachedEnd_ = true;
    endSince_ = engine_.Time();
    Log::Info("autoplay: reached " + end->Path());
    return;
  }
  if (InputEvents::HasPending()) return;  // a click is still on its way
  if (wires_.Tick(exp, frame_)) {         // a wire to lay (AutoplayWires.cpp)
    idleSince_ = engine_.Time();
    return;
  }

  Button* target = FindTarget(exp);
  // Marker boxes when no control waits (or while a drag is held).
  if ((!target || pointer_->MidGesture()) && pointer_->Tick(frame_)) {
    idleSince_ = engine_.Time();
    return;
  }
  if (!target) {
    // Without a target the candidate is dropped, so a control that comes back settles afresh and
    // has its attempts reset.
    candidate_.Reset();
    if (options_.idleQuitSeconds > 0 && engine_.Time() - idleSince_ > options_.idleQuitSeconds) {
      Log::Warningf("autoplay: nothing to press for {:.0f} s; quitting", options_.idleQuitSeconds);
      quit_ = true;
      engine_.Quit();
    }
    return;
  }
  idleSince_ = engine_.Time();
  if (candidate_.Get() != target) {
    candidate_ = target;
    candidateSince_ = frame_;
    attempts_ = 0;
    return;
  }
  // With the defaults, a control first seen at frame 100 is clicked at 115, 130 and 145 if it
  // stays the target undisturbed; at 160 its three attempts are used up and it is ignored.
  if (frame_ - candidateSince_ < static_cast<std::uint64_t>(options_.settleFrames)) return;
  if (attempts_ >= options_.maxAttempts) {
    Log::Warningf("autoplay: {} did not respond to {} clicks; leaving it", target->Owner()->Path(), attempts_);
    // FindTarget skips it from now on, so another target gets its turn or the idle clock runs.
    ignored_.emplace_back(target);
    candidate_.Reset();
    return;
  }
  // FindTarget returns only controls that Pressable accepted, so the RectTransform exists here.
  const glm::vec2 at = target->Owner()->GetComponent<RectTransform>()->ScreenRect().Center();
  Log::Infof("autoplay: click {} at ({}, {})", target->Owner()->Path(), static_cast<int>(std::lround(at.x)),
             static_cast<int>(std::lround(at.y)));
  InputEvents::InjectClick(at);
  ++attempts_;
  ++clicks_;
  candidateSince_ = frame_;  // a control still there after settling again is clicked again
}

}  // namespace lab
