#pragma once
// The plugin of the step key "models": the step ends when the user clicks
// one of the click places, or presses the drag handle, drags it (and the
// experiment model that moves with it) and lets go so that, on screen, the
// trigger box overlaps one of the target boxes. All picking and overlap
// tests run against invisible marker boxes placed from the script (see
// MarkerBoxes.h); the experiment's own models are not touched.
//
// Value: {"click": {"clickModelInfo": [entry...]},
//         "drag": {"dragModelInfo", "triggerModelInfo", "targetModelInfo": [...]},
//         "animation": {...}}, every key optional; an entry has
// "modelType" ("Cube", "Sphere", "Capsule"), "transform" and, on click
// entries, "positionTip" and "clickTip"; "dragModelInfo" also names the
// moved model by its path below the experiment root ("moveModel"); targets
// are cubes only.

#include <functional>
#include <vector>

#include "actions/ObjectInfo.h"
#include "platform/core/Component.h"
#include "platform/core/Json.h"
#include "platform/core/Ref.h"
#include "plugins/interaction/MarkerBoxes.h"

namespace lab {

class Camera;
class SceneObject;

class ExpPlugin_ClickAndDragModel : public Component {
  LAB_COMPONENT(ExpPlugin_ClickAndDragModel)
 public:
  int targetLayer = kMarkerLayer;
  lab::Json json;
  Ref<Camera> mainCamera;
  std::vector<ObjectInfo> clickModel;
  Ref<SceneObject> dragModel;
  Ref<SceneObject> triggerModel;
  Ref<SceneObject> moveModel;
  std::vector<ObjectInfo> targetModel;
  bool isDragging = false;
  bool isClicking = false;
  bool isClickingUi = false;
  glm::vec3 offset{0}, offset2{0}, offset3{0};
  glm::vec3 originalPosition{0}, originalPosition2{0}, originalPosition3{0};
  std::function<void()> myAction;
  bool aniPlaying = false;
  TipOverlay tip;
  ClickMisses misses;

  void Awake() override;
  void Init(SceneObject* exp, SceneObject* root, const lab::Json& jsonData, std::function<void()> action);
  void Update() override;
  void OnDestroy() override;

  bool CheckIfClickModel();
  float GetDepth() const;
  bool IsDroppedOnTarget();
  void OnDropSuccess();
  void OnDropFail();
  void CheckObject();
  void UpdatePositionTip();
  // The press of a frame: starts the drag when it hit the drag box (saving
  // the three objects' places and their offsets from the pointer), else
  // counts as a click. Shared with the plug-and-socket wire's tick.
  void HandlePress(const Camera& camera);
  // Moves the drag box, the model and the trigger with the pointer.
  void MoveDragged(const glm::vec3& pointerWorld);
  void fulfil();
  void destroyrModel();

  // The target box that IsDroppedOnTarget chose last (-1: none).
  int ChosenTarget() const { return chosen_; }
  int errCount() const { return misses.errCount; }

 protected:
  // A press this plugin saw. User-interface events are delivered before a
  // new component's first tick, so the release of the press that made this
  // step (a board's button) reaches it in its first frame; a release counts
  // only when its press came while the plugin was there.
  bool pressSeen_ = false;

 private:
  void Finish();
  int chosen_ = -1;
};

}  // namespace lab
