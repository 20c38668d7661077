/*
 * Runs an experiment step that is completed by clicking a marker box or by dragging one onto a
 * target. Init builds the boxes from the "click" and "drag" sections of the JSON; Update then
 * follows the pointer, starts drags through HandlePress and settles a release as a click or a
 * drop. Success goes through fulfil, which plays an optional animation, to Finish, which destroys
 * the boxes and the component and then calls the action given to Init. While a drag runs,
 * ExperimentDataManager carries the same isDragging flag for other code to read.
 */
#include "plugins/interaction/ExpPlugin_ClickAndDragModel.h"

#include <exception>

#include "actions/AnimationUtils.h"
#include "actions/UiUtils.h"
#include "engine/ExperimentDataManager.h"
#include "platform/core/Log.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneObject.h"
#include "platform/scene3d/Camera.h"
#include "platform/ui/RectTransform.h"
#include "session/JsonValue.h"

namespace lab {

namespace {

// Does nothing when there is no manager, so OnDestroy can call it after the manager has gone.
void SetSharedDragging(bool dragging) {
  if (auto* data = ExperimentDataManager::InstanceOrNull()) data->isDragging = dragging;
}

// Moves a screen-overlay control so that its pivot sits on a screen point.
void PlaceAtScreenPoint(SceneObject* control, const glm::vec2& screen) {
  auto* rt = control ? control->GetComponent<RectTransform>() : nullptr;
  auto* parent = control && control->Parent() ? control->Parent()->GetComponent<RectTransform>() : nullptr;
  if (!rt || !parent) return;
  glm::vec2 local;
  if (!RectTransformUtility::ScreenPointToLocalPointInRectangle(*parent, screen, nullptr, local)) return;
  const UiRect r = parent->rect();
  // The anchored position counts from the anchor, so the anchor's place in the parent is
  // subtracted. For a parent rect at (-960, -540) sized 1920x1080, anchorMin (0, 0) gives (-960,
  // -540), and a local point (0, 0) becomes (960, 540). Only anchorMin is used, which fits
  // controls whose two anchors coincide.
  const glm::vec2 anchorRef = r.Min() + rt->anchorMin() * r.Size();
  rt->SetAnchoredPosition(local - anchorRef);
}

}  // namespace

void ExpPlugin_ClickAndDragModel::Awake() {
  if (!mainCamera) mainCamera = FindMainCamera();
}

void ExpPlugin_ClickAndDragModel::Init(SceneObject* exp, SceneObject* root, const lab::Json& jsonData,
                                       std::function<void()> action) {
  ExperimentDataManager::Instance()->isDragging = false;
  // Looked up again in case Awake found none. Without a camera the boxes are still made, but
  // Update stops before it handles the pointer.
  if (!mainCamera) mainCamera = FindMainCamera();
  if (!mainCamera) Log::Error("\"models\": there is no camera on \"MainCamera\"; nothing can be clicked or dragged");
  SetMarkerLayerVisible(mainCamera.Get(), true);
  myAction = std::move(action);
  json = jsonData;

  const std::shared_ptr<Material> material = LoadMarkerMaterial();
  tip = TipOverlay::Create(exp);

  if (json.is_object() && json.contains("click")) {
    // Gives the reference below something to bind to when "clickModelInfo" is missing; it is not
    // an array, so the error is logged and the loop does not run.
    static const lab::Json kNone;
    const lab::Json& click = json["click"];
    const lab::Json& entries = click.is_object() && click.contains("clickModelInfo") ? click["clickModelInfo"] : kNone;
    if (!entries.is_array()) Log::Error("\"models\"/\"click\": \"clickModelInfo\" is not an array; no click boxes");
    for (size_t i = 0; entries.is_array() && i < entries.size(); ++i) {
      const lab::Json& entry = entries[i];
      // CheckObject compares these boxes with what the pointer ray hits, hence
      // MarkerCollider::Keep. The trigger and target boxes are compared by overlap instead and use
      // RemoveBox.
      SceneObject* box = CreateMarkerBox(root, entry, "clickModelBox", targetLayer, material, MarkerCollider::Keep,
                                         "\"models\" click entry " + std::to_string(i));
      if (!box) continue;
      // The tips follow the first entry that made a box.
      if (clickModel.empty() && entry.is_object()) {
        if (entry.contains("positionTip")) ShowTip(tip.positionTip, true);
        if (entry.contains("clickTip")) ShowTip(tip.clickTip, true);
      }
      // The stored number is the entry's place in the JSON, not in clickModel: if entry 0 makes no
      // box and entry 1 does, clickModel[0] carries 1.
      clickModel.push_back(ObjectInfo{Ref<SceneObject>(box), entry, static_cast<std::int32_t>(i)});
    }
  }

  if (!json.is_object() || !json.contains("drag")) return;
  const lab::Json& drag = json["drag"];
  // A drag needs all three parts. When one is missing dragModel stays empty, CheckIfClickModel
  // returns false and the click boxes go on working.
  const bool complete = drag.is_object() && drag.contains("dragModelInfo") && drag.contains("triggerModelInfo") &&
                        drag.contains("targetModelInfo");
  if (!complete) {
    Log::Error(
        "\"models\"/\"drag\" needs \"dragModelInfo\", \"triggerModelInfo\" and \"targetModelInfo\"; nothing can be "
        "dragged");
    return;
  }
  const lab::Json& dragInfo = drag["dragModelInfo"];
  dragModel = CreateMarkerBox(root, dragInfo, "dragModelBox", targetLayer, material, MarkerCollider::Keep,
                              "\"models\" \"dragModelInfo\"");
  const std::string movePath =
      dragInfo.is_object() && dragInfo.contains("moveModel") ? JsonText(dragInfo["moveModel"]) : std::string();
  // A missing model is reported but does not stop the drag; the code that moves and restores
  // objects skips an empty reference.
  if (SceneObject* moved = root && !movePath.empty() ? root->Find(movePath) : nullptr)
    moveModel = moved;
  else
    Log::Errorf("\"models\" \"dragModelInfo\": the moved model \"{}\" is not below the experiment root", movePath);
  triggerModel = CreateMarkerBox(root, drag["triggerModelInfo"], "triggerModelBox", targetLayer, material,
                                 MarkerCollider::RemoveBox, "\"models\" \"triggerModelInfo\"");
  const lab::Json& targets = drag["targetModelInfo"];
  if (!targets.is_array()) Log::Error("\"models\"/\"drag\": \"targetModelInfo\" is not an array; no targets");
  for (size_t i = 0; targets.is_array() && i < targets.size(); ++i) {
    const lab::Json& entry = targets[i];
    // Entries of another type, or without a type, are passed over without a message.
    if (!entry.is_object() || !entry.contains("modelType") || JsonText(entry["modelType"]) != "Cube") continue;
    if (SceneObject* box = CreateMarkerBox(root, entry, "targetModelBox", targetLayer, material,
                                           MarkerCollider::RemoveBox, "\"models\" target " + std::to_string(i)))
      targetModel.push_back(ObjectInfo{Ref<SceneObject>(box), entry, static_cast<std::int32_t>(i)});
  }
}

void ExpPlugin_ClickAndDragModel::Update() {
  // A release counts only after a press seen here, so letting go of a pointer that was already
  // down when the step began completes nothing. It is set ahead of the early returns, so a press
  // over the interface counts as well.
  if (PointerPressed()) pressSeen_ = true;
  misses.Tick(clickModel);
  if (SceneObject* p = tip.positionTip.Get(); p && p->ActiveSelf()) UpdatePositionTip();
  // While the animation plays, input is ignored; otherwise a second click could call fulfil again.
  if (aniPlaying) return;
  // The interface blocks new presses, but a drag already under way continues across it and can be
  // dropped there.
  if (UiUtils::IsTouchOverUI() && !isDragging) return;
  Camera* camera = mainCamera.Get();
  if (!camera) return;

  if (PointerPressed()) HandlePress(*camera);

  if (isDragging) {
    MoveDragged(PointerWorldPoint(*camera, PointerPosition(), GetDepth()));
    // Called here for its highlighting, so the user sees the target that would be chosen; the
    // result matters at the release.
    IsDroppedOnTarget();
  }

  if (PointerReleased() && pressSeen_) {
    if (!isDragging) {
      CheckObject();
    } else {
      isClicking = false;
      isClickingUi = false;
      if (IsDroppedOnTarget())
        OnDropSuccess();
      else
        OnDropFail();
    }
  }
}

void ExpPlugin_ClickAndDragModel::HandlePress(const Camera& camera) {
  isClicking = false;
  isClickingUi = false;
  if (CheckIfClickModel()) {
    isDragging = true;
    ExperimentDataManager::Instance()->isDragging = true;
    // Must be set before GetDepth(), which measures the depth of this point.
    originalPosition = dragModel->transform.Position();
    if (SceneObject* m = moveModel.Get()) originalPosition2 = m->transform.Position();
    if (SceneObject* t = triggerModel.Get()) originalPosition3 = t->transform.Position();
    const glm::vec3 p = PointerWorldPoint(camera, PointerPosition(), GetDepth());
    // Keeps the grabbed spot under the pointer and the three objects in their places relative to
    // each other. A box at (2, 1, 0) grabbed at (1.5, 1, 0) has the offset (0.5, 0, 0); with the
    // pointer at (3, 1, 0) it goes to (3.5, 1, 0).
    offset = originalPosition - p;
    offset2 = originalPosition2 - p;
    offset3 = originalPosition3 - p;
    ShowTip(tip.targetTip, true);
  } else {
    isClicking = true;
    isClickingUi = UiUtils::IsTouchOverUI2();
  }
}

void ExpPlugin_ClickAndDragModel::MoveDragged(const glm::vec3& p) {
  if (SceneObject* d = dragModel.Get()) d->transform.SetPosition(p + offset);
  if (SceneObject* m = moveModel.Get()) m->transform.SetPosition(p + offset2);
  if (SceneObject* t = triggerModel.Get()) t->transform.SetPosition(p + offset3);
}

// True when the pointer ray hits the drag box itself. Another object that is hit is merely logged,
// and the press is then treated as a click.
bool ExpPlugin_ClickAndDragModel::CheckIfClickModel() {
  if (!dragModel || !mainCamera) return false;
  RaycastHit hit;
  if (!RaycastPointer(*mainCamera, hit)) return false;
  if (hit.object.Get() == dragModel.Get()) return true;
  if (SceneObject* o = hit.object.Get()) Log::Info(o->Name());
  return false;
}

// Uses the position at the start of the drag, not the current one, so moving the box does not feed
// back into its own depth.
float ExpPlugin_ClickAndDragModel::GetDepth() const {
  return mainCamera ? lab::GetDepth(*mainCamera, originalPosition) : 0.0f;
}

// Also updates chosen_ and the highlight, so it is more than a query. A chosen_ of -1 means no
// target.
bool ExpPlugin_ClickAndDragModel::IsDroppedOnTarget() {
  chosen_ = mainCamera ? BestOverlap(triggerModel.Get(), targetModel, *mainCamera) : -1;
  HighlightOnly(targetModel, chosen_);
  return chosen_ >= 0;
}

void ExpPlugin_ClickAndDragModel::OnDropSuccess() {
  isDragging = false;
  ExperimentDataManager::Instance()->isDragging = false;
  // Has to stay last: without an animation, fulfil destroys this component before it returns.
  fulfil();
}

// Puts the three objects back where the drag began and hides the target tip, so the next press can
// start a new attempt.
void ExpPlugin_ClickAndDragModel::OnDropFail() {
  if (SceneObject* d = dragModel.Get()) d->transform.SetPosition(originalPosition);
  if (SceneObject* m = moveModel.Get()) m->transform.SetPosition(originalPosition2);
  if (SceneObject* t = triggerModel.Get()) t->transform.SetPosition(originalPosition3);
  Log::Info("拖放失败：未投放到正确位置");
  if (SceneObject* t = tip.targetTip.Get(); t && t->ActiveSelf()) t->SetActive(false);
  isDragging = false;
  ExperimentDataManager::Instance()->isDragging = false;
}

void ExpPlugin_ClickAndDragModel::CheckObject() {
  if (clickModel.empty()) {
    Log::Info("没有clickModel");
    return;
  }
  RaycastHit hit;
  if (mainCamera && RaycastPointer(*mainCamera, hit)) {
    // Hitting any object, even a wrong one, clears the click flags and is not counted as a miss.
    // Only a ray that hits nothing gets to misses.OnMiss.
    isClicking = false;
    isClickingUi = false;
    for (const ObjectInfo& box : clickModel) {
      if (box.Obj() && box.Obj() == hit.object.Get()) {
        // Return straight after this: fulfil can destroy the boxes being looped over, and this
        // component with them.
        fulfil();
        return;
      }
    }
    return;
  }
  misses.OnMiss(isClicking, isClickingUi);
}

// Places the tip in two steps: the JSON "transform" sets the inner child relative to the tip, then
// the tip itself is put on the screen position of the first click box.
void ExpPlugin_ClickAndDragModel::UpdatePositionTip() {
  SceneObject* position = tip.positionTip.Get();
  if (!position || clickModel.empty()) return;
  const lab::Json& first = clickModel.front().JsonInfo();
  if (first.is_object() && first.contains("positionTip")) {
    if (SceneObject* child = position->Find("positionTip")) {
      try {
        const lab::Json& t = JsonAt(first["positionTip"], "transform");
        // The three arrays are position, rotation in Euler angles and scale. The throw lands in
        // the catch below, together with errors from reading the numbers.
        if (!t.is_array() || t.size() < 3) throw UiFormatError("expected three arrays of three numbers");
        if (auto* rt = child->GetComponent<RectTransform>()) {
          rt->SetAnchoredPosition3D(UiUtils::ArrayStringToVector3(t[0]));
          rt->SetLocalEulerAngles(UiUtils::ArrayStringToVector3(t[1]));
          rt->SetLocalScale(UiUtils::ArrayStringToVector3(t[2]));
        }
      } catch (const std::exception& e) {
        // Update calls this every frame while the tip shows, so a bad entry is reported once
        // instead of each time.
        static WarningOnce bad;
        bad.Warn(std::string("\"models\" \"positionTip\": \"transform\" cannot be read: ") + e.what());
      }
    }
  }
  if (SceneObject* box = clickModel.front().Obj(); box && mainCamera) {
    const glm::vec3 s = mainCamera->WorldToScreenPoint(box->transform.Position());
    PlaceAtScreenPoint(position, {s.x, s.y});
  }
}

void ExpPlugin_ClickAndDragModel::fulfil() {
  tip.Destroy();
  const bool animated = json.is_object() && json.contains("animation");
  AnimationUtils* animations = animated ? AnimationUtils::Instance() : nullptr;
  // A missing AnimationUtils must not leave the step stuck; it completes straight away.
  if (animated && !animations)
    Log::Error("\"models\": the experiment root has no AnimationUtils; completing without the animation");
  if (!animations) {
    Finish();
    return;
  }
  SetMarkerLayerVisible(mainCamera.Get(), false);
  // Set before PlayAnimation, because a callback that ran at once would destroy this component and
  // no member could be written afterwards.
  aniPlaying = true;
  // The callback holds a Ref instead of this, since the component may be destroyed while the
  // animation plays; it then does nothing.
  Ref<ExpPlugin_ClickAndDragModel> self(this);
  animations->PlayAnimation(json["animation"], [self] {
    auto* plugin = self.Get();
    if (!plugin) return;
    SetMarkerLayerVisible(plugin->mainCamera.Get(), true);
    plugin->Finish();
  });
}

void ExpPlugin_ClickAndDragModel::Finish() {
  destroyrModel();
  // Moved to a local because DestroyImmediate(this) ends the component. After that call nothing
  // but locals may be touched, and the action runs with the old boxes already gone.
  std::function<void()> action = std::move(myAction);
  myAction = nullptr;
  DestroyImmediate(this);
  if (action) action();
}

// Removes the marker boxes made by Init. The moved model belongs to the experiment's own tree and
// stays where it was dropped.
void ExpPlugin_ClickAndDragModel::destroyrModel() {
  DestroyBoxes(clickModel);
  if (SceneObject* d = dragModel.Get()) DestroyImmediate(d);
  if (SceneObject* t = triggerModel.Get()) DestroyImmediate(t);
  DestroyBoxes(targetModel);
}

void ExpPlugin_ClickAndDragModel::OnDestroy() {
  isDragging = false;
  // Covers a component destroyed in the middle of a drag, which would otherwise leave the shared
  // flag set.
  SetSharedDragging(false);
}

}  // namespace lab
