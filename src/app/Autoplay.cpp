/*
 * Drives a run from the start page to the results screen with injected clicks, deciding once per
 * Update frame what to do. Tick first logs what is new, then gives the frame to the first helper
 * that claims it: lobby and match, wires, quiz, record panel, and last the marker boxes or a plain
 * button. Plain buttons go through PressWhenSettled, whose candidate, attempt count and ignore
 * list also serve the results screens. Once reachedEnd_ is set, Tick goes to TickResults instead,
 * which follows one road. Claimed frames restart the idle clock, so the idle limit measures time
 * in which nothing had work.
 */
#include "app/Autoplay.h"

#include <algorithm>
#include <cmath>
#include "app/AutoplayPointer.h"

#include <fmt/format.h>

#include "platform/audio/AudioSource.h"
#include "platform/core/Log.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneObject.h"
#include "platform/input/InputEvents.h"
#include "platform/ui/Controls.h"
#include "platform/ui/RectTransform.h"

namespace lab {

namespace {

// Looks at direct children only and skips dead or hidden ones, so a hidden instance does not mask
// a shown one of the same name further on.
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
  // Null is accepted, so callers can pass the result of a failed lookup straight in.
  if (!b || !b->IsActiveAndEnabled() || !b->interactable() || !b->Owner()->ActiveInHierarchy()) return false;
  const RectTransform* rt = b->Owner()->GetComponent<RectTransform>();
  if (!rt) return false;
  const UiRect r = rt->ScreenRect();
  return r.width > 0 && r.height > 0;
}

// The object at `path` below "Exp" ("A(Clone)/B(Clone)"), shown, or nullptr.
SceneObject* ExpAt(SceneObject* exp, std::string_view path) {
  // Descends one name per turn and needs each level to be shown. "A/B" looks up "A", then "B"
  // below it; the last name has no slash, and an empty path yields `exp` itself.
  SceneObject* at = exp;
  while (at && !path.empty()) {
    const size_t slash = path.find('/');
    at = ExpChild(at, path.substr(0, slash));
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
  }
  return at;
}

}  // namespace

// Built once and kept for the life of the program, which lets road_ hold a plain pointer to an
// entry.
const std::vector<AutoplayResultsRoad>& Autoplay::ResultsRoads() {
  using Until = AutoplayResultsAction::Until;
  // Both results screens: open the report, close it, quit.
  auto road = [](const std::string& screen) {
    const std::string report = screen + "/ReportView(Clone)";
    return AutoplayResultsRoad{screen,
                               {{screen, "Panel/bnts/report", Until::Opens, report},
                                {report, "Panel/ScrollView/close", Until::Closes, report},
                                {screen, "Panel/bnts/quit", Until::Quits, ""}}};
  };
  static const std::vector<AutoplayResultsRoad> roads = {road("GameOverView(Clone)"), road("GamePkOverView(Clone)")};
  return roads;
}

// The keys lack "(Clone)" because CaptureFor strips that suffix before it compares.
const std::vector<std::pair<std::string, std::string>>& Autoplay::CaptureNames() {
  static const std::vector<std::pair<std::string, std::string>> names = {
      {"StartExperiment", "start-page"},      {"BlackBoard", "board"},
      {"YellowBoard", "yellow-card"},         {"Continue", "continue-card"},
      {"GameOverView", "results-screen"},     {"ReportView", "report-view"},
      {"GamePkOverView", "pk-results-screen"}};
  return names;
}

// Called before the first click on a control, so the picture shows the panel still waiting. Each
// picture name is asked for once per run, even if the panel comes back as a new instance.
void Autoplay::CaptureFor(Button* target) {
  if (!options_.capture) return;
  // The innermost instance the control belongs to ("...(Clone)").
  std::string panel;
  for (SceneObject* o = target->Owner(); o && panel.empty(); o = o->Parent()) {
    const std::string& name = o->Name();
    constexpr std::string_view kClone = "(Clone)";
    // "BlackBoard(Clone)" has 17 characters and the suffix 7, which leaves "BlackBoard". The
    // nearest instance ends the search even when it has no picture name; outer panels are not
    // tried.
    if (name.size() > kClone.size() && name.ends_with(kClone)) panel = name.substr(0, name.size() - kClone.size());
  }
  for (const auto& [templateName, picture] : CaptureNames()) {
    if (templateName != panel) continue;
    if (std::find(captured_.begin(), captured_.end(), picture) != captured_.end()) return;
    captured_.push_back(picture);
    options_.capture(picture);
    return;
  }
}

// The order is the priority: when several panels are up, FindTarget takes the first one with a
// usable button.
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
      quiz_(options.mistakes, options.settleFrames),
      pk_(engine, options.betOption, options.settleFrames, options.surrenderAt, options.matchFrameMs),
      pointer_(std::make_unique<AutoplayPointer>(engine, options.settleFrames, options.maxAttempts, options.mistakes)) {
  // The hook captures `this`, so the object has to stay at its address and must be unhooked before
  // it goes; copying is deleted for the same reason.
  hook_ = engine_.AddPhaseHook(Phase::Update, [this] { Tick(); });
  idleSince_ = engine_.Time();
  Log::Info("autoplay: on");
}

// Defined here rather than in the header because destroying the unique_ptr needs the full
// AutoplayPointer type. The engine must still exist at this point.
Autoplay::~Autoplay() { engine_.RemovePhaseHook(hook_); }

// A panel whose button is missing, not pressable or given up on does not block the rest of the
// list; the search moves on to the next entry.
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
    if (!Pressable(b)) continue;
    const bool ignored =
        std::any_of(ignored_.begin(), ignored_.end(), [b](const Ref<Button>& r) { return r.Get() == b; });
    if (!ignored) return b;
  }
  return nullptr;
}

// Logs changes only. A panel is remembered by object, so hiding and showing the same one is logged
// once, while a newly created instance is logged again.
void Autoplay::Observe(SceneObject* exp) {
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
    // A new source starts as not playing, so one that is already sounding when first met still
    // counts as a start.
    if (it == sources_.end()) it = sources_.insert(sources_.end(), HeardSource{Ref<AudioSource>(s), false});
    const bool playing = s->IsPlaying();
    if (playing && !it->playing)
      Log::Info("autoplay: sound " + (s->clip ? s->clip->Name() : std::string("(no clip)")) + " on " +
                s->Owner()->Path());
    it->playing = playing;
  }
}

void Autoplay::QuitPlayer(const std::string& why, bool warning) {
  if (warning)
    Log::Warning("autoplay: " + why);
  else
    Log::Info("autoplay: " + why);
  // Later frames may still run after the request; this flag makes Tick return early, so the quit
  // is asked for and logged once.
  quit_ = true;
  engine_.Quit();
}

// Needs a target that passed Pressable, because the RectTransform is used below without a check. A
// control that is still settling already restarts the idle clock.
bool Autoplay::PressWhenSettled(Button* target) {
  idleSince_ = engine_.Time();
  if (candidate_.Get() != target) {
    candidate_ = target;
    candidateSince_ = frame_;
    attempts_ = 0;
    return false;
  }
  // With 15 settle frames and 3 attempts, a button first seen at frame 100 is clicked at 115, 130
  // and 145 at the earliest, and given up at 160.
  if (frame_ - candidateSince_ < static_cast<std::uint64_t>(options_.settleFrames)) return false;
  if (attempts_ >= options_.maxAttempts) {
    Log::Warningf("autoplay: {} did not respond to {} clicks; leaving it", target->Owner()->Path(), attempts_);
    // FindTarget skips the button from now on, so another panel or a marker box can get its turn.
    ignored_.emplace_back(target);
    candidate_.Reset();
    return false;
  }
  if (attempts_ == 0) CaptureFor(target);
  const glm::vec2 at = target->Owner()->GetComponent<RectTransform>()->ScreenRect().Center();
  Log::Infof("autoplay: click {} at ({}, {})", target->Owner()->Path(), static_cast<int>(std::lround(at.x)),
             static_cast<int>(std::lround(at.y)));
  InputEvents::InjectClick(at);
  ++attempts_;
  ++clicks_;
  candidateSince_ = frame_;  // a control still there after settling again is clicked again
  return true;
}

// Runs every frame after the end was reached. It first waits for one of the known screens, then
// presses the buttons of that screen's road in order, moving on by what is shown rather than by
// the click itself.
void Autoplay::TickResults(SceneObject* exp) {
  if (!road_) {
    for (const AutoplayResultsRoad& road : ResultsRoads())
      if (SceneObject* screen = ExpChild(exp, road.screen)) {
        road_ = &road;
        screen_ = road.screen;
        action_ = 0;
        candidate_.Reset();
        Log::Info("autoplay: reached " + screen->Path());
        break;
      }
    if (!road_) {
      // Counted in engine time from endSince_: with a limit of 8, an end reached at 300 s gives up
      // at 308 s.
      if (options_.endQuitSeconds > 0 && engine_.Time() - endSince_ >= options_.endQuitSeconds)
        QuitPlayer(fmt::format("no results screen {:.0f} s after the end page; quitting", options_.endQuitSeconds),
                   true);
      return;
    }
  }
  using Until = AutoplayResultsAction::Until;
  // Past the presses that worked.
  while (action_ < road_->actions.size()) {
    const AutoplayResultsAction& a = road_->actions[action_];
    // The empty test matters because ExpAt returns `exp` for an empty path, which would look like
    // an open panel.
    const bool open = !a.watch.empty() && ExpAt(exp, a.watch) != nullptr;
    // An opening step is done as soon as the panel shows, whoever opened it; a closing step also
    // needs a click of ours. Quits has no test, so that step stays current and its button is
    // pressed again after each settle wait until the player ends or the attempts run out.
    const bool done = (a.until == Until::Opens && open) || (a.until == Until::Closes && actionClicked_ && !open);
    if (!done) break;
    ++action_;
    actionClicked_ = false;
    candidate_.Reset();
  }
  if (action_ >= road_->actions.size()) {
    QuitPlayer("done; quitting", false);
    return;
  }
  // Tick enters this method before its own check for pending input, so the check is needed here
  // too.
  if (InputEvents::HasPending()) return;
  const AutoplayResultsAction& a = road_->actions[action_];
  SceneObject* panel = ExpAt(exp, a.panel);
  SceneObject* o = panel ? panel->Find(a.button) : nullptr;
  Button* b = o ? o->GetComponent<Button>() : nullptr;
  const bool ignored =
      std::any_of(ignored_.begin(), ignored_.end(), [b](const Ref<Button>& r) { return r.Get() == b; });
  if (ignored) {
    QuitPlayer("the results screen does not respond; quitting", true);
    return;
  }
  if (!Pressable(b)) return;
  // Remembers that this step was clicked, which the closing test reads on later frames.
  if (PressWhenSettled(b)) actionClicked_ = true;
}

// The order of the checks is the priority between the helpers, and an early return keeps two of
// them from sending input in one frame.
void Autoplay::Tick() {
  ++frame_;
  if (quit_) return;
  SceneObject* exp = engine_.GetScene().Find("Exp");
  if (!exp) return;
  Observe(exp);
  pointer_->Observe();
  // Tested before the end page, so a match that stops early goes to its results screen within the
  // same frame.
  if (!reachedEnd_ && AutoplayPk::MatchEndedEarly(exp)) {
    reachedEnd_ = true;
    endSince_ = engine_.Time();
    Log::Info("autoplay: the match ended before the end page");
  }
  if (reachedEnd_) {
    TickResults(exp);
    return;
  }
  if (SceneObject* end = ExpChild(exp, kEndPanel)) {
    reachedEnd_ = true;
    endSince_ = engine_.Time();
    Log::Info("autoplay: reached " + end->Path());
    return;
  }
  // Comes before the pending-input check because it also slows the frames of a headless match; it
  // looks for pending input itself before it clicks.
  if (pk_.Tick(exp, frame_)) {  // the lobby: a bet, then its countdown
    idleSince_ = engine_.Time();
    return;
  }
  if (InputEvents::HasPending()) return;  // a click is still on its way
  if (hold_ && hold_()) {
    idleSince_ = engine_.Time();
    // A control seen before the hold has to settle afresh afterwards, since the other driver may
    // have changed the screen.
    candidate_.Reset();
    return;
  }
  if (wires_.Tick(exp, frame_)) {  // a wire to lay (AutoplayWires.cpp)
    idleSince_ = engine_.Time();
    return;
  }
  // A quiz that was left alone returns false here, so the later helpers run and the idle limit can
  // end the run.
  if (quiz_.Tick(exp, frame_, clicks_)) {  // the choice quiz answers itself
    idleSince_ = engine_.Time();
    return;
  }
  if (cards_.Tick(exp, frame_)) {  // the record panel to fold and unfold (AutoplayCards.cpp)
    idleSince_ = engine_.Time();
    return;
  }

  // A control that appears during a drag has to wait: the pointer keeps the frame until the box is
  // released, or the click would fall into the middle of the gesture.
  Button* target = FindTarget(exp);
  // Marker boxes when no control waits (or while a drag is held).
  if ((!target || pointer_->MidGesture()) && pointer_->Tick(frame_)) {
    idleSince_ = engine_.Time();
    return;
  }
  if (!target) {
    candidate_.Reset();
    if (options_.idleQuitSeconds > 0 && engine_.Time() - idleSince_ > options_.idleQuitSeconds)
      QuitPlayer(fmt::format("nothing to press for {:.0f} s; quitting", options_.idleQuitSeconds), true);
    return;
  }
  PressWhenSettled(target);
}

}  // namespace lab
