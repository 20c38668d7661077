/*
 * Adds a wire to the click-and-drag plugin by running the base Init, then making one terminal box
 * with a two-point line on it. Point 0 stays on the terminal and point 1 is copied from the
 * trigger box by FollowTrigger, which has to run after each move of the trigger. Update repeats
 * the base's press, drag and release steps through the base's own methods and adds those wire
 * updates. If the terminal cannot be made, start and previewLine stay empty and the rest works
 * without them.
 */
#include "plugins/interaction/ExpPlugin_ElectricWire2.h"

#include "actions/UiUtils.h"
#include "engine/ExperimentDataManager.h"
#include "platform/core/Log.h"
#include "platform/core/Scene.h"
#include "platform/scene3d/Camera.h"
#include "platform/scene3d/LineRenderer.h"
#include "plugins/interaction/WireSupport.h"

namespace lab {

// The base Init comes first because it fills json, tip and the trigger box, which the code below
// reads.
void ExpPlugin_ElectricWire2::Init(SceneObject* exp, SceneObject* root, const lab::Json& jsonData,
                                   std::function<void()> action) {
  ExpPlugin_ClickAndDragModel::Init(exp, root, jsonData, std::move(action));
  // The click entries' "positionTip" and "clickTip" are not read here.
  ShowTip(tip.positionTip, false);
  ShowTip(tip.clickTip, false);

  lineMaterial = wire::BuiltinMaterial("Materials/RedMaterial");
  // A missing key at either level yields kNone, which is no object, so both lookups end in the
  // same test for a missing box. It is static so that the references stay valid.
  static const lab::Json kNone;
  const lab::Json& point = json.is_object() && json.contains("point") ? json["point"] : kNone;
  const lab::Json& entry = point.is_object() && point.contains("pointModelInfo") ? point["pointModelInfo"] : kNone;
  SceneObject* box = entry.is_object()
                         ? CreateMarkerBox(root, entry, "pointModelBox", targetLayer, LoadMarkerMaterial(),
                                           MarkerCollider::Keep, "electricWire2 \"point\"")
                         : nullptr;
  if (!box) {
    Log::Error(
        "electricWire2: \"point\" needs \"pointModelInfo\", one terminal of a known shape with a \"transform\"; the "
        "step goes on without a wire");
    return;
  }
  start = ObjectInfo{Ref<SceneObject>(box), entry, 0};
  LineRenderer* line = CreateLine(box);
  previewLine = line;
  line->SetPosition(0, box->transform.Position());
  line->SetPosition(1, box->transform.Position());
  // Stretches the wire to the trigger at once; without a trigger box both points stay on the
  // terminal.
  FollowTrigger();
}

LineRenderer* ExpPlugin_ElectricWire2::CreateLine(SceneObject* box) { return wire::CreateLine(box, lineMaterial); }

// Does nothing when the step has no wire or no trigger box, so callers need no test of their own.
void ExpPlugin_ElectricWire2::FollowTrigger() {
  LineRenderer* line = previewLine.Get();
  SceneObject* trigger = triggerModel.Get();
  if (line && trigger) line->SetPosition(1, trigger->transform.Position());
}

void ExpPlugin_ElectricWire2::Update() {
  // The tick of the click-and-drag plugin, without the position tip, with
  // the miss outline on the first target and the wire following the trigger.
  if (PointerPressed()) pressSeen_ = true;
  // The base's methods count into misses, while targetMisses keeps its own record of whether the
  // outline is shown. Copying the count each tick lets the first target be outlined instead of a
  // click box.
  targetMisses.errCount = misses.errCount;
  targetMisses.Tick(targetModel);
  if (aniPlaying) return;
  if (UiUtils::IsTouchOverUI() && !isDragging) return;
  Camera* camera = mainCamera.Get();
  if (!camera) return;

  if (PointerPressed()) HandlePress(*camera);

  if (isDragging) {
    // The trigger moves first, then the overlap is tested at its new place and the wire drawn to
    // it; in another order both would lag a frame behind.
    MoveDragged(PointerWorldPoint(*camera, PointerPosition(), GetDepth()));
    IsDroppedOnTarget();
    FollowTrigger();
  }

  if (PointerReleased() && pressSeen_) {
    if (!isDragging) {
      CheckObject();
    } else {
      isClicking = false;
      isClickingUi = false;
      if (IsDroppedOnTarget()) {
        // Nothing of the plugin is touched after this call, unlike the failed drop below.
        OnDropSuccess();
      } else {
        OnDropFail();
        FollowTrigger();  // back with the plug, in the same frame
      }
    }
  }
}

void ExpPlugin_ElectricWire2::OnDestroy() {
  // The terminal box goes first, and the wire with it.
  if (start)
    if (SceneObject* box = start->Obj()) DestroyImmediate(box);
  // This override replaces the base's OnDestroy, so the base's own cleanup runs only through this
  // explicit call.
  ExpPlugin_ClickAndDragModel::OnDestroy();
}

}  // namespace lab
