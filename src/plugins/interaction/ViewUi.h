#pragma once
// The view camera: the user orbits the main camera around a pivot, pans the
// pivot and zooms, with mouse, one finger, two-finger pinch, the wheel and
// the arrow keys. A toggle bar ("ViewUi" template) switches rotate and move
// mode; its recover button returns to the starting view. A gesture that
// ends with the experiment wholly out of view snaps back to where it began.
//
// The experiment script enables it with "inits": {"viewUi": {...}}:
//   "Offset"   [x, y, z]  targetOffset; 0.035 comes off y unless "custom"
//   "custom"   any        present: "Offset" is taken unchanged
//   "distance" number     defaultDistance
//   "angles"   [yaw, pitch] defaultAngles
//
// Per frame (after every other per-frame work, so the camera is placed
// after plugins moved objects): the recover button's visibility; held while
// a drag runs, the quiz is up (the bar hides), a scripted camera shot holds
// the camera or the pointer is over a control; otherwise rotation, panning,
// zoom and pinch; then the press and release bookkeeping of the snap-back,
// which runs on every press and release, held or not, so that a release
// never restores an older gesture's view.

#include <glm/glm.hpp>

#include <cstdint>

#include "platform/core/Component.h"
#include "platform/core/Json.h"
#include "platform/core/Ref.h"
#include "platform/math/Bounds.h"

namespace lab {

class Button;
class Camera;
class Renderer;
class SceneObject;
class Toggle;

class ExpPlugin_ViewUi : public Component {
  LAB_COMPONENT(ExpPlugin_ViewUi)
 public:
  // Whether the player runs as the Android build (rotation and panning a
  // tenth as fast). Set before the component is created.
  static inline bool runningOnAndroid = false;

  Ref<SceneObject> target;  // the pan point "Point"
  glm::vec3 targetOffset{0.1f, 0.19f, -0.1f};
  float rotateSpeed = 1;
  float keyboardRotateSpeed = 60;
  float minVerticalAngle = 0, maxVerticalAngle = 60;
  float minHorizontalAngle = -80, maxHorizontalAngle = 80;
  float speed = 200;
  float zoomSpeed = 2;
  float minDistance = 1, maxDistance = 4;
  glm::vec2 defaultAngles{180, 30};
  float defaultDistance = 2;

  float currentX = 0, currentY = 0, currentDistance = 0;
  glm::vec3 initPosition{0};

  glm::vec3 targetposition{0};
  float currentX_record = 0, currentY_record = 0, currentDistance_record = 0;
  bool isRecord = false;

  float currentDistance_recover = 0, currentX_recover = 0, currentY_recover = 0;
  glm::vec3 targetPosition_recover{0}, initPosition_recover{0};

  bool isOnRotateToggle = false;
  bool isOnMoveToggle = true;

  Ref<Camera> cam;
  Ref<SceneObject> camObj;
  Ref<SceneObject> toggleGroup;
  Ref<Toggle> rotateToggle, moveToggle;
  Ref<SceneObject> recoverButtonObject;

  glm::vec2 oldTouchDistance{0}, newTouchDistance{0};
  float deltaDistance = 0;
  Ref<SceneObject> expObject;

  ExpPlugin_ViewUi() = default;
  // A copy does not share the original's frame hook.
  ExpPlugin_ViewUi(const ExpPlugin_ViewUi& other);

  void Awake() override;
  void Init(SceneObject* root, SceneObject* experimentRoot, const lab::Json& value);
  // The per-frame tick: after every component's LateUpdate (an engine hook
  // of the LateUpdate phase), so the camera is placed last.
  void Tick();
  void OnDestroy() override;

  void UpdateCameraPosition(bool init);
  void recoverView();

  bool IsExperimentInView() const;
  static Bounds GetCombinedBounds(SceneObject* root);
  static Renderer* GetRendererByMeshName(SceneObject* root, std::string_view meshName, bool includeInactive);

  void HandleRotation();
  void HandleRotationWithArrowKeys();
  void HandleMove();
  void HandleTargetMove();
  void HandleZoom();
  void PinchZoom();

 private:
  bool AtRecoverState() const;
  // Records the view at a press, restores it at a release out of view;
  // true when the release restored something.
  bool PressAndRelease();
  int lastTouchCount_ = 0;
  std::uint64_t hook_ = 0;
};

}  // namespace lab
