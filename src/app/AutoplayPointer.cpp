/*
 * Turns the tagged boxes of the scene into injected mouse input, one action at a time. StartAction
 * picks a box, waits until it has been the candidate for settleFrames_, finds a screen point where
 * it can really be hit, and then injects a click or the first part of a drag. A drag spans two
 * Tick calls: StartAction queues the press and the moves and sets Stage::Moving, and the next Tick
 * runs FinishDrag to correct the aim and release. Tick must therefore be called only after the
 * queued input has been delivered. Boxes that use up their tries go into ignored_ and are passed
 * over from then on.
 */
#include "app/AutoplayPointer.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "engine/ExperimentDataManager.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneObject.h"
#include "platform/input/InputEvents.h"
#include "platform/physics/Physics.h"
#include "platform/scene3d/Camera.h"
#include "platform/scene3d/Layers.h"
#include "platform/scene3d/Renderer.h"
#include "platform/scene3d/Screen.h"
#include "platform/ui/EventSystem.h"

namespace lab {

namespace {

constexpr int kMarkerLayer = 3;
constexpr int kMoveFrames = 12;

Camera* MainCamera(Scene& scene) {
  SceneObject* o = scene.Find("MainCamera");
  return o ? o->GetComponent<Camera>() : nullptr;
}

bool CoveredByUi(glm::vec2 p) {
  EventSystem* es = EventSystem::current();
  return es && es->Raycast(p).has_value();
}

// Keeps one pixel clear of each edge: at width 800, x may run from 1 up to but not including 799.
bool OnScreen(glm::vec2 p) { return p.x >= 1 && p.y >= 1 && p.x < Screen::Width() - 1 && p.y < Screen::Height() - 1; }

SceneObject* NearestUnder(const Camera& camera, glm::vec2 p) {
  RaycastHit hit;
  if (!Physics::Raycast(camera.ScreenPointToRay({p.x, p.y, 0}), hit)) return nullptr;
  return hit.object.Get();
}

glm::vec2 ScreenCentre(const Camera& camera, const SceneObject* o) {
  const Renderer* r = o->GetComponent<Renderer>();
  // The centre of the rendered bounds is preferred because an object's position may lie away from
  // its visible middle; the position serves when there is no renderer.
  const glm::vec3 s = camera.WorldToScreenPoint(r ? r->WorldBounds().center : o->transform.Position());
  return {s.x, s.y};
}

// A point where the box is the nearest collider under the pointer and no
// control covers it: the centre first, then a grid over its screen
// footprint.
std::optional<glm::vec2> PressablePoint(const Camera& camera, SceneObject* box) {
  const Renderer* r = box->GetComponent<Renderer>();
  if (!r) return std::nullopt;
  const Bounds b = r->WorldBounds();
  glm::vec2 lo(1e30f), hi(-1e30f);
  for (int i = 0; i < 8; ++i) {
    // The three bits of i choose the signs of x, y and z, so i = 5 (binary 101) is the corner at
    // +x, -y, +z.
    const glm::vec3 corner = b.center + b.extents * glm::vec3(i & 1 ? 1 : -1, i & 2 ? 1 : -1, i & 4 ? 1 : -1);
    const glm::vec3 s = camera.WorldToScreenPoint(corner);
    // A corner at or behind the camera has no usable screen position and would spoil the
    // footprint, so the whole box is refused.
    if (s.z <= 0) return std::nullopt;
    lo = glm::min(lo, glm::vec2(s));
    hi = glm::max(hi, glm::vec2(s));
  }
  std::vector<glm::vec2> candidates = {ScreenCentre(camera, box)};
  constexpr int kGrid = 5;
  // Samples the middle of each cell, at 10, 30, 50, 70 and 90 percent of the footprint along both
  // axes. The footprint is a rectangle around the box, so some samples may fall beside it; the
  // test below rejects those.
  for (int j = 0; j < kGrid; ++j)
    for (int i = 0; i < kGrid; ++i)
      candidates.push_back(lo + (hi - lo) * glm::vec2((i + 0.5f) / kGrid, (j + 0.5f) / kGrid));
  for (glm::vec2 p : candidates)
    if (OnScreen(p) && !CoveredByUi(p) && NearestUnder(camera, p) == box) return p;
  return std::nullopt;
}

// A point where a press hits no collider and no control: a miss.
std::optional<glm::vec2> MissPoint(const Camera& camera) {
  constexpr int kCols = 16, kRows = 9;
  // The outermost rows and columns are left out. On a 1600 by 900 screen the first point tried is
  // (150, 750), from i = 1 and j = 7.
  for (int j = kRows - 2; j >= 1; --j)
    for (int i = 1; i < kCols - 1; ++i) {
      const glm::vec2 p(Screen::Width() * (i + 0.5f) / kCols, Screen::Height() * (j + 0.5f) / kRows);
      if (!CoveredByUi(p) && !NearestUnder(camera, p)) return p;
    }
  return std::nullopt;
}

std::string At(glm::vec2 p) {
  return "(" + std::to_string(std::lround(p.x)) + ", " + std::to_string(std::lround(p.y)) + ")";
}

}  // namespace

AutoplayPointer::AutoplayPointer(Engine& engine, int settleFrames, int maxAttempts, int mistakes)
    : engine_(engine), settleFrames_(settleFrames), maxAttempts_(maxAttempts), mistakesLeft_(std::max(mistakes, 0)) {}

void AutoplayPointer::Observe() {
  const ExperimentDataManager* data = ExperimentDataManager::InstanceOrNull();
  if (!data || data->stepText.empty() || data->stepText == progress_) return;
  progress_ = data->stepText;
  Log::Info("autoplay: progress " + progress_);
}

bool AutoplayPointer::Tick(std::uint64_t frame) {
  if (stage_ == Stage::Moving) {
    FinishDrag();
    // The settle wait starts again at the release, which gives the scene time to react before the
    // same box is tried once more.
    candidateSince_ = frame;
    return true;
  }
  return StartAction(frame);
}

bool AutoplayPointer::StartAction(std::uint64_t frame) {
  Scene& scene = engine_.GetScene();
  Camera* camera = MainCamera(scene);
  // While the boxes' layer is hidden (a completion animation) there is
  // nothing to press.
  if (!camera || !camera->IsLayerVisible(kMarkerLayer)) return false;
  std::vector<SceneObject*> clicks, targets;
  SceneObject *drag = nullptr, *trigger = nullptr;
  for (SceneObject* o : scene.FindAllWithTag("ExpTrigger")) {
    if (std::any_of(ignored_.begin(), ignored_.end(), [o](const Ref<SceneObject>& r) { return r.Get() == o; }))
      continue;
    const std::string& name = o->Name();
    if (name == "clickModelBox") clicks.push_back(o);
    if (name == "dragModelBox" && !drag) drag = o;
    if (name == "triggerModelBox" && !trigger) trigger = o;
    if (name == "targetModelBox") targets.push_back(o);
  }
  enum class Action { Miss, Drag, Click } action;
  SceneObject* box = nullptr;
  // Misses come before any real action. The click box is not pressed here; it serves as the
  // candidate whose settle wait paces the misses.
  if (mistakesLeft_ > 0 && !clicks.empty()) {
    action = Action::Miss;
    box = clicks.front();
  } else if (drag && trigger && !targets.empty()) {
    action = Action::Drag;
    box = drag;
  } else if (!clicks.empty()) {
    // The last one: in a stage of models clicked in any order the models
    // are then handled from the end, and every index shifts.
    action = Action::Click;
    box = clicks.back();
  } else {
    return false;
  }

  // A change of box restarts both the wait and the count of tries, so a new step never inherits
  // them from the previous one.
  if (candidate_.Get() != box) {
    candidate_ = box;
    candidateSince_ = frame;
    attempts_ = 0;
    return true;
  }
  if (frame - candidateSince_ < static_cast<std::uint64_t>(settleFrames_)) return true;
  // Set before the outcome is known, so a failed try also waits a full settle period before the
  // next.
  candidateSince_ = frame;
  // With maxAttempts_ 3, the box gets three tries, and the turn after the third puts it on the
  // ignored list.
  if (attempts_ >= maxAttempts_) {
    Log::Warningf("autoplay: {} did not respond to {} tries; leaving it", box->Path(), attempts_);
    ignored_.emplace_back(box);
    candidate_.Reset();
    return true;
  }

  if (action == Action::Miss) {
    const std::optional<glm::vec2> p = MissPoint(*camera);
    if (!p) {
      Log::Warning("autoplay: no free point on the screen to miss at; no more misses");
      mistakesLeft_ = 0;
      return true;
    }
    Log::Info("autoplay: miss at " + At(*p));
    InputEvents::InjectClick(*p);
    --mistakesLeft_;
    ++actions_;
    return true;
  }

  // Counted before a point is sought, so a box that stays covered also runs out of tries. Misses
  // return earlier and do not count.
  ++attempts_;
  const std::optional<glm::vec2> p = PressablePoint(*camera, box);
  if (!p) {
    Log::Warning("autoplay: " + box->Path() + " is covered or off the screen");
    return true;
  }
  ++actions_;
  if (action == Action::Click) {
    Log::Info("autoplay: click " + box->Path() + " at " + At(*p));
    InputEvents::InjectClick(*p);
    return true;
  }

  // Press on the handle and carry the trigger's centre towards the nearest
  // target's centre over several frames; the last position is held one
  // frame more, so the release measures where the boxes really are.
  SceneObject* target = *std::min_element(targets.begin(), targets.end(), [&](SceneObject* a, SceneObject* b) {
    return glm::distance(ScreenCentre(*camera, a), *p) < glm::distance(ScreenCentre(*camera, b), *p);
  });
  // The pointer travels by the offset between trigger and target, not to the target itself,
  // because the handle may be gripped away from the trigger. Pressing at (280, 190) with the
  // trigger at (300, 200) and the target at (500, 260) gives an end of (480, 250).
  const glm::vec2 end = *p + (ScreenCentre(*camera, target) - ScreenCentre(*camera, trigger));
  InputEvents::Inject(RawInputEvent::ButtonDown(0, *p));
  // Equal steps along a straight line: with 12 moves, i = 3 is a quarter of the way and i = 12 is
  // exactly `end`.
  for (int i = 1; i <= kMoveFrames; ++i)
    InputEvents::Inject(RawInputEvent::PointerMove(*p + (end - *p) * (static_cast<float>(i) / kMoveFrames)), i);
  InputEvents::Inject(RawInputEvent::PointerMove(end), kMoveFrames + 1);
  dragBox_ = drag;
  triggerBox_ = trigger;
  targetBox_ = target;
  pointer_ = end;
  stage_ = Stage::Moving;
  Log::Info("autoplay: press " + drag->Path() + " at " + At(*p));
  return true;
}

void AutoplayPointer::FinishDrag() {
  stage_ = Stage::Idle;
  Camera* camera = MainCamera(engine_.GetScene());
  glm::vec2 release = pointer_;
  // Adds whatever gap is left after the moves: if the target is still 4 pixels right of the
  // trigger, the release shifts 4 pixels right. When either box is gone the planned end is used,
  // so the button is still released.
  if (camera && triggerBox_ && targetBox_)
    release += ScreenCentre(*camera, targetBox_.Get()) - ScreenCentre(*camera, triggerBox_.Get());
  // The corrected move goes in ahead of the release, so the drag can follow to the final position
  // before the button comes up.
  InputEvents::Inject(RawInputEvent::PointerMove(release));
  InputEvents::Inject(RawInputEvent::ButtonUp(0, release), 1);
  Log::Info("autoplay: drag " + (dragBox_ ? dragBox_->Path() : std::string("(gone)")) + " onto " +
            (targetBox_ ? targetBox_->Path() : std::string("(gone)")) + " at " + At(release));
}

}  // namespace lab
