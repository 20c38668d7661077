/*
 * Lets the user pick one of several open entries by clicking its box, and reports that entry's
 * position in the array through a callback. Init builds a box for each usable entry; Update waits
 * for a press and then a release, and CheckObject passes the entry that was hit to fulfil. Finish
 * follows, at once or when the entry's animation ends, and removes the boxes and the component
 * before it calls back.
 */
#include "plugins/interaction/ExpPlugin_ClickArbitrarilyModel.h"

#include "actions/AnimationUtils.h"
#include "actions/UiUtils.h"
#include "engine/ExperimentDataManager.h"
#include "platform/core/Log.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneObject.h"
#include "platform/scene3d/Camera.h"

namespace lab {

void ExpPlugin_ClickArbitrarilyModel::Awake() {
  if (!mainCamera) mainCamera = FindMainCamera();
}

void ExpPlugin_ClickArbitrarilyModel::Init(SceneObject* exp, SceneObject* root, const lab::Json& entries,
                                           std::function<void(int)> action) {
  ExperimentDataManager::Instance()->isDragging = false;
  if (!mainCamera) mainCamera = FindMainCamera();
  if (!mainCamera) Log::Error("\"arbitrarily\": there is no camera on \"MainCamera\"; nothing can be clicked");
  SetMarkerLayerVisible(mainCamera.Get(), true);
  myAction = std::move(action);

  const std::shared_ptr<Material> material = LoadMarkerMaterial();
  tip = TipOverlay::Create(exp);
  if (!entries.is_array()) {
    Log::Error("\"arbitrarily\": \"clickModelInfo\" is not an array; no click boxes");
    return;
  }
  // Every entry keeps its array position as index, with or without a box.
  for (size_t p = 0; p < entries.size(); ++p) {
    const lab::Json& entry = entries[p];
    SceneObject* box = CreateMarkerBox(root, entry, "clickModelBox", targetLayer, material, MarkerCollider::Keep,
                                       "\"arbitrarily\" click entry " + std::to_string(p));
    if (!box) continue;
    // The tips go by the first entry that got a box, not by entry 0: if entry 0 fails and entry 1
    // succeeds, the list is still empty at entry 1 and its keys decide.
    if (clickModel.empty() && entry.is_object()) {
      if (entry.contains("positionTip")) ShowTip(tip.positionTip, true);
      if (entry.contains("clickTip")) ShowTip(tip.clickTip, true);
    }
    clickModel.push_back(ObjectInfo{Ref<SceneObject>(box), entry, static_cast<std::int32_t>(p)});
  }
}

void ExpPlugin_ClickArbitrarilyModel::Update() {
  misses.Tick(clickModel);
  if (aniPlaying) return;
  if (PointerPressed()) {
    pressSeen_ = true;
    isClicking = true;
    isClickingUi = UiUtils::IsTouchOverUI2();
  }
  if (PointerReleased() && pressSeen_) CheckObject();
}

void ExpPlugin_ClickArbitrarilyModel::CheckObject() {
  if (clickModel.empty()) {
    Log::Info("没有clickModel");
    return;
  }
  RaycastHit hit;
  if (mainCamera && RaycastPointer(*mainCamera, hit)) {
    isClicking = false;
    isClickingUi = false;
    for (const ObjectInfo& box : clickModel) {
      if (box.Obj() && box.Obj() == hit.object.Get()) {
        const ObjectInfo chosen = box;  // fulfil clears the list
        fulfil(chosen);
        return;
      }
    }
    // The ray hit something that is not one of the boxes. That is no miss: OnMiss runs only when
    // the ray meets nothing or there is no camera.
    return;
  }
  misses.OnMiss(isClicking, isClickingUi);
}

void ExpPlugin_ClickArbitrarilyModel::fulfil(const ObjectInfo& entry) {
  tip.Destroy();
  const std::int32_t index = entry.Index();
  const bool animated = entry.JsonInfo().is_object() && entry.JsonInfo().contains("animation");
  AnimationUtils* animations = animated ? AnimationUtils::Instance() : nullptr;
  if (animated && !animations)
    Log::Error("\"arbitrarily\": the experiment root has no AnimationUtils; completing without the animation");
  if (!animations) {
    Finish(index);
    return;
  }
  SetMarkerLayerVisible(mainCamera.Get(), false);
  aniPlaying = true;
  // The component may be gone when the animation ends, so the callback holds a Ref and does
  // nothing once that is empty.
  Ref<ExpPlugin_ClickArbitrarilyModel> self(this);
  animations->PlayAnimation(entry.JsonInfo()["animation"], [self, index] {
    auto* plugin = self.Get();
    if (!plugin) return;
    SetMarkerLayerVisible(plugin->mainCamera.Get(), true);
    plugin->Finish(index);
  });
}

void ExpPlugin_ClickArbitrarilyModel::Finish(std::int32_t index) {
  destroyrModel();
  // The callback is moved to a local first, because the members are gone after DestroyImmediate
  // and must not be touched from then on.
  std::function<void(int)> action = std::move(myAction);
  myAction = nullptr;
  DestroyImmediate(this);
  if (action) action(index);
}

void ExpPlugin_ClickArbitrarilyModel::destroyrModel() { DestroyBoxes(clickModel); }

}  // namespace lab
