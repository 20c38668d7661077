/*
 * Lets the user pull a line from one terminal box to another and ends the step when the release
 * lands right. Init turns the script's terminals into marker boxes in pointModel; Update then runs
 * a press, drag and release cycle over start, end and previewLine, which a press fills and Abandon
 * empties. A finished connection or a tap goes through fulfil and, after the animation if there is
 * one, through Finish, which destroys the component. ExperimentDataManager's isDragging mirrors
 * the local flag, so the paths that end a drag clear both.
 */
#include "plugins/interaction/ExpPlugin_ElectricWire.h"

#include "actions/AnimationUtils.h"
#include "actions/UiUtils.h"
#include "engine/ExperimentDataManager.h"
#include "platform/core/Log.h"
#include "platform/core/Scene.h"
#include "platform/scene3d/Camera.h"
#include "platform/scene3d/LineRenderer.h"
#include "platform/scene3d/Material.h"
#include "plugins/interaction/WireSupport.h"

namespace lab {

void ExpPlugin_ElectricWire::Awake() {
  if (!mainCamera) mainCamera = FindMainCamera();
}

void ExpPlugin_ElectricWire::Init(SceneObject* exp, SceneObject* root, const lab::Json& jsonData,
                                  std::function<void()> action) {
  ExperimentDataManager::Instance()->isDragging = false;
  SetMarkerLayerVisible(mainCamera.Get(), true);
  myAction = std::move(action);
  json = jsonData;

  tip = TipOverlay::Create(exp);
  lineMaterial = wire::BuiltinMaterial("Materials/RedMaterial");
  const std::shared_ptr<Material> transparent = LoadMarkerMaterial();
  Log::Info("接线");

  const lab::Json* terminals = nullptr;
  if (json.is_object() && json.contains("point") && json["point"].is_object() &&
      json["point"].contains("pointModelInfo") && json["point"]["pointModelInfo"].is_array())
    terminals = &json["point"]["pointModelInfo"];
  // Without the array the component stays in place with an empty pointModel: no press can start a
  // wire, and the action is not called from here.
  if (!terminals) {
    Log::Error("electricWire: \"point\" needs \"pointModelInfo\", an array of terminals; there is nothing to connect");
    return;
  }
  for (size_t i = 0; i < terminals->size(); ++i) {
    const lab::Json& entry = (*terminals)[i];
    SceneObject* box = CreateMarkerBox(root, entry, "pointModelBox", targetLayer, transparent, MarkerCollider::Keep,
                                       "electricWire: pointModelInfo[" + std::to_string(i) + "]");
    if (!box) continue;
    ObjectInfo info;
    info.SetObj(box);
    info.SetJsonInfo(entry);
    // The index counts boxes made, not script entries: if the second of three entries gets no box,
    // the third is stored with index 1.
    info.SetIndex(static_cast<std::int32_t>(pointModel.size()));
    pointModel.push_back(std::move(info));
  }
  if (pointModel.size() < 2)
    Log::Errorf("electricWire: {} terminal(s); a wire needs two to connect", pointModel.size());
}

void ExpPlugin_ElectricWire::OnDestroy() {
  if (ExperimentDataManager* data = ExperimentDataManager::InstanceOrNull()) data->isDragging = false;
}

float ExpPlugin_ElectricWire::GetDepth() const {
  return mainCamera ? lab::GetDepth(*mainCamera, originalPosition) : 0.0f;
}

// The depth comes from the start terminal, not from whatever lies under the pointer, so the free
// end keeps it while it moves; a start 5 units from the camera gives 4.5.
glm::vec3 ExpPlugin_ElectricWire::GetMouseWorldPosition2() const {
  if (!mainCamera) return originalPosition;
  return PointerWorldPoint(*mainCamera, PointerPosition(), GetDepth() - 0.5f);
}

LineRenderer* ExpPlugin_ElectricWire::CreateLine(SceneObject* box) { return wire::CreateLine(box, lineMaterial); }

// Both calls to fulfil are followed by a return, because without an animation Finish has already
// destroyed this object and no member may be touched again.
void ExpPlugin_ElectricWire::Update() {
  if (done_) return;
  ExperimentDataManager* data = ExperimentDataManager::Instance();
  if (PointerPressed()) pressSeen_ = true;
  // 1. The missed-click highlight on the first terminal.
  misses.Tick(pointModel);
  // 2. The target tip over the partner.
  if (SceneObject* t = tip.targetTip.Get(); t && t->ActiveSelf()) UpdateTargetTip();
  // 3. Input waits while the animation plays; a press over a control is the control's.
  if (aniPlaying) return;
  // A drag in progress goes on over controls; otherwise a release there would be passed over and
  // isDragging would stay set.
  if (UiUtils::IsTouchOverUI() && !isDragging) return;
  Camera* camera = mainCamera.Get();
  if (!camera) return;

  // 4. A press on a terminal starts a wire.
  if (!isDragging && PointerPressed()) {
    if (SceneObject* hit = wire::PointerHit(*camera)) {
      end.reset();
      std::optional<ObjectInfo> found;
      // The loop finds the pressed terminal and its partner in one pass. With terminals A, B, C, a
      // press on A pairs it with B, and a press on B or C pairs it with A.
      for (const ObjectInfo& t : pointModel) {
        if (t.Obj() == hit) {
          if (!found) found = t;
        } else if (!end) {
          end = t;
        }
      }
      if (found) {
        start = found;
        originalPosition = start->Obj()->transform.Position();
        isDragging = true;
        data->isDragging = true;
        LineRenderer* line = CreateLine(start->Obj());
        previewLine = line;
        // Both points begin on the terminal, so the line has no length until step 5 moves point 1
        // to the pointer later in this same tick.
        line->SetPosition(0, originalPosition);
        line->SetPosition(1, originalPosition);
        ShowTip(tip.targetTip, true);
      }
    }
  }
  // 5. The free end follows the pointer; the partner is outlined while under it.
  SceneObject* hit = nullptr;
  bool hitKnown = false;
  if (isDragging) {
    if (LineRenderer* line = previewLine.Get()) line->SetPosition(1, GetMouseWorldPosition2());
    hit = wire::PointerHit(*camera);
    hitKnown = true;
    if (SceneObject* partner = PartnerBox()) HighlightModel(hit == partner, partner);
  }
  // 6. Release (of a press this plugin saw).
  if (!PointerReleased() || !pressSeen_) return;
  if (isDragging) {
    if (!hitKnown) hit = wire::PointerHit(*camera);
    SceneObject* partner = PartnerBox();
    if (partner && hit == partner) {
      if (LineRenderer* line = previewLine.Get()) line->SetPosition(1, partner->transform.Position());
      HighlightModel(false, partner);
      isDragging = false;
      data->isDragging = false;
      fulfil();
      return;
    }
    // Read before Abandon, which empties start and would make this comparison fail.
    const bool overStart = hit && hit == StartBox();
    Abandon();
    if (overStart) {
      fulfil();  // a tap on a terminal completes the step
      return;
    }
  }
  // Reached after a failed drop as well as after a plain release, so letting go of a wire over
  // empty space also counts as a miss.
  CheckObject();
}

// The line is found through the start box, so start may be emptied only after the line has been
// destroyed.
void ExpPlugin_ElectricWire::Abandon() {
  isDragging = false;
  if (ExperimentDataManager* data = ExperimentDataManager::InstanceOrNull()) data->isDragging = false;
  if (SceneObject* box = StartBox())
    if (LineRenderer* line = box->GetComponent<LineRenderer>()) DestroyImmediate(line);
  ShowTip(tip.targetTip, false);
  start.reset();
  end.reset();
  previewLine.Reset();
}

void ExpPlugin_ElectricWire::CheckObject() {
  if (pointModel.empty()) {
    Log::Info("没有pointModel");
    return;
  }
  Camera* camera = mainCamera.Get();
  if (camera && !wire::PointerHit(*camera)) ++misses.errCount;
}

void ExpPlugin_ElectricWire::UpdateTargetTip() {
  SceneObject* t = tip.targetTip.Get();
  if (!t) return;
  SceneObject* first = t->ChildCount() > 0 ? t->Child(0) : nullptr;
  ExperimentDataManager* data = ExperimentDataManager::Instance();
  SceneObject* partner = PartnerBox();
  // Only the child is hidden. Update calls this method while the tip object itself is active, so
  // switching that off would keep the tip from coming back during the drag.
  if (!data->tipShow || !partner || HasOutline(partner)) {
    if (first) first->SetActive(false);
    return;
  }
  if (first) first->SetActive(true);
  // A partner box exists at this point, which means end holds a value and may be dereferenced.
  const lab::Json& entry = end->JsonInfo();
  if (!entry.is_object() || !entry.contains("targetTip")) return;
  try {
    const lab::Json& tipEntry = entry["targetTip"];
    if (tipEntry.is_object() && tipEntry.contains("transform"))
      if (SceneObject* child = t->Find("targetTip")) wire::ApplyTipTransform(child, tipEntry["transform"]);
  } catch (const std::exception& e) {
    Log::Errorf("electricWire: \"targetTip\": {}", e.what());
  }
  if (Camera* camera = mainCamera.Get()) {
    const glm::vec3 s = camera->WorldToScreenPoint(partner->transform.Position());
    wire::MoveToScreenPoint(t, {s.x, s.y});
  }
}

// With an animation, done_ stays false until the callback runs Finish; until then aniPlaying keeps
// Update away from the input.
void ExpPlugin_ElectricWire::fulfil() {
  if (done_) return;
  if (json.is_object() && json.contains("animation")) {
    AnimationUtils* animations = AnimationUtils::Instance();
    if (!animations) {
      Log::Error("electricWire: the experiment root has no AnimationUtils; the animation is skipped");
      Finish();
      return;
    }
    // The culling mask belongs to the camera and outlives this step, so the callback turns the
    // marker layer on again before it finishes.
    SetMarkerLayerVisible(mainCamera.Get(), false);
    aniPlaying = true;
    // The animation may outlast the component, so the callback holds a Ref and does nothing once
    // the plugin is gone.
    Ref<ExpPlugin_ElectricWire> self(this);
    animations->PlayAnimation(json["animation"], [self] {
      ExpPlugin_ElectricWire* plugin = self.Get();
      if (!plugin) return;
      SetMarkerLayerVisible(plugin->mainCamera.Get(), true);
      plugin->Finish();
    });
    return;
  }
  Finish();
}

void ExpPlugin_ElectricWire::Finish() {
  done_ = true;
  destroyrModel();
  // The action is moved to a local because the member dies with the component. It runs last, when
  // the boxes and the tip are already gone, so whatever it starts does not meet them.
  std::function<void()> action = std::move(myAction);
  DestroyImmediate(this);
  if (action) action();
}

void ExpPlugin_ElectricWire::destroyrModel() {
  DestroyBoxes(pointModel);
  tip.Destroy();
}

}  // namespace lab
