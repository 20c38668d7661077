/*
 * Keeps the main camera on a sphere around a pivot and lets the user change yaw, pitch, distance
 * and the pan point. Init reads the script's settings, wires the toggle bar, creates the pan point
 * and registers Tick as an engine hook. The input handlers change only the stored angles, the
 * distance and the pan point; UpdateCameraPosition then turns these into a camera pose. Two stored
 * views exist beside the current one: the recover values, taken once Init has set up the view, and
 * the record values, taken at a press to undo a gesture that loses the experiment. Init must have
 * found the camera before Tick has anything to drive.
 */
#include "plugins/interaction/ViewUi.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "actions/UiUtils.h"
#include "engine/ExperimentDataManager.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneObject.h"
#include "platform/input/Input.h"
#include "platform/physics/Collider.h"
#include "platform/scene3d/Camera.h"
#include "platform/scene3d/Mesh.h"
#include "platform/scene3d/Renderer.h"
#include "platform/scene3d/Screen.h"
#include "platform/ui/Controls.h"
#include "session/JsonValue.h"
#include "views/Toast.h"

namespace lab {

namespace {

// Subtracted from the distance of the frustum planes before the visibility test in
// IsExperimentInView.
constexpr float kFrustumShrink = 0.12f;
// Pixels of change in finger spread that alter the camera distance by one unit.
constexpr float kPinchPixelsPerUnit = 100;
// A mesh with this name stands for the whole experiment in GetCombinedBounds.
constexpr const char* kTableMesh = "桌子";

float FrameTime() { return static_cast<float>(Engine::Current().DeltaTime()); }

// A canceled touch counts as let go, just like an ended one, so PointerReleased also closes a
// gesture that the system interrupts.
bool TouchHeld(const Touch& t) { return t.phase != TouchPhase::Ended && t.phase != TouchPhase::Canceled; }

// The primary button or the first finger is down.
bool PointerHeld() {
  if (Input::GetMouseButton(0)) return true;
  // The count is tested first because GetTouch(0) needs at least one touch.
  return Input::touchCount() > 0 && TouchHeld(Input::GetTouch(0));
}
bool PointerPressed() {
  if (Input::GetMouseButtonDown(0)) return true;
  return Input::touchCount() > 0 && Input::GetTouch(0).phase == TouchPhase::Began;
}
bool PointerReleased() {
  if (Input::GetMouseButtonUp(0)) return true;
  return Input::touchCount() > 0 && !TouchHeld(Input::GetTouch(0));
}

// "Mouse X" and "Mouse Y"; a finger moves them as the mouse does (touches
// do not drive the mouse on this platform), in the same units.
glm::vec2 PointerAxes() {
  // Scales pixels to axis units: a finger that moved 10 pixels in the frame gives 1.
  if (Input::touchCount() > 0) return Input::GetTouch(0).deltaPosition * 0.1f;
  return {Input::GetAxis("Mouse X"), Input::GetAxis("Mouse Y")};
}

// Common start of the log messages for a bad member of the settings, so that the script's author
// can find it.
std::string What(const char* key) { return std::string("view camera \"viewUi\" member \"") + key + "\""; }

}  // namespace

// Takes over the settings only. Object references, the current view, both stored views and the
// hook id start at their defaults, so a copy needs its own Init before it can drive a camera.
ExpPlugin_ViewUi::ExpPlugin_ViewUi(const ExpPlugin_ViewUi& other)
    : Component(other),
      targetOffset(other.targetOffset),
      rotateSpeed(other.rotateSpeed),
      keyboardRotateSpeed(other.keyboardRotateSpeed),
      minVerticalAngle(other.minVerticalAngle),
      maxVerticalAngle(other.maxVerticalAngle),
      minHorizontalAngle(other.minHorizontalAngle),
      maxHorizontalAngle(other.maxHorizontalAngle),
      speed(other.speed),
      zoomSpeed(other.zoomSpeed),
      minDistance(other.minDistance),
      maxDistance(other.maxDistance),
      defaultAngles(other.defaultAngles),
      defaultDistance(other.defaultDistance) {}

void ExpPlugin_ViewUi::OnDestroy() {
  // The id is 0 when Init stopped early or was not called. The engine may already be gone at
  // shutdown, hence CurrentOrNull.
  if (hook_)
    if (Engine* engine = Engine::CurrentOrNull()) engine->RemovePhaseHook(hook_);
  hook_ = 0;
}

void ExpPlugin_ViewUi::Awake() {
  if (runningOnAndroid) {
    Log::Info("当前运行在安卓设备上");
    // rotateSpeed is also a factor in HandleMove and HandleTargetMove, so panning slows down with
    // it; rotation by arrow keys has its own speed and does not.
    rotateSpeed /= 10;
  }
}

void ExpPlugin_ViewUi::Init(SceneObject* root, SceneObject* experimentRoot, const lab::Json& value) {
  expObject = experimentRoot;
  if (value.is_object()) {
    if (value.contains("Offset")) {
      try {
        glm::vec3 offset = UiUtils::ArrayStringToVector3(value["Offset"]);
        // With "Offset" [0.1, 0.2, 0] and no "custom" the pivot offset becomes (0.1, 0.165, 0).
        // Only the presence of "custom" matters, not its value.
        if (!value.contains("custom")) offset.y -= 0.035f;
        targetOffset = offset;
      } catch (const std::exception& e) {
        Log::Error(What("Offset") + " is not [x, y, z]: " + e.what() + "; the default offset stays");
      }
    }
    if (value.contains("distance")) {
      try {
        defaultDistance = static_cast<float>(JsonDouble(value["distance"]));
      } catch (const std::exception& e) {
        Log::Error(What("distance") + " is not a number: " + e.what() + "; the default distance stays");
      }
    }
    if (value.contains("angles")) {
      const lab::Json& a = value["angles"];
      try {
        if (!a.is_array() || a.size() < 2) throw std::invalid_argument(a.dump());
        // Both numbers are converted before the assignment, so a bad second entry leaves the yaw
        // untouched as well.
        defaultAngles = {static_cast<float>(JsonDouble(a[0])), static_cast<float>(JsonDouble(a[1]))};
      } catch (const std::exception& e) {
        Log::Error(What("angles") + " is not [yaw, pitch]: " + e.what() + "; the default angles stay");
      }
    }
  } else if (!value.is_null()) {
    Log::Error("view camera: the \"viewUi\" value is not an object; the defaults are used");
  }

  SceneObject& self = *Owner();
  // The callbacks below hold this reference instead of a raw pointer: they can outlive the
  // component, and Get() then yields null and they do nothing.
  Ref<ExpPlugin_ViewUi> me(this);
  toggleGroup = self.Find("ToggleGroup");
  if (!toggleGroup) Log::Error("view camera: the template has no \"ToggleGroup\"");
  if (SceneObject* recover = self.Find("ToggleGroup/RecoverButton")) {
    recoverButtonObject = recover;
    if (Button* b = recover->GetComponent<Button>())
      b->onClick.AddListener([me] {
        if (auto* v = me.Get()) v->recoverView();
      });
    recover->SetActive(false);
  } else {
    Log::Error("view camera: the template has no \"ToggleGroup/RecoverButton\"");
  }
  if (SceneObject* o = self.Find("ToggleGroup/RotateToggle")) rotateToggle = o->GetComponent<Toggle>();
  if (SceneObject* o = self.Find("ToggleGroup/MoveToggle")) moveToggle = o->GetComponent<Toggle>();
  if (Toggle* t = rotateToggle.Get())
    t->onValueChanged.AddListener([me](bool on) {
      auto* v = me.Get();
      if (!v) return;
      v->isOnRotateToggle = on;
      if (on) Toast::Instance()->showToast("开始旋转视角", 1.5f);
    });
  else
    Log::Error("view camera: the template has no toggle \"ToggleGroup/RotateToggle\"");
  if (Toggle* t = moveToggle.Get())
    t->onValueChanged.AddListener([me](bool on) {
      auto* v = me.Get();
      if (!v) return;
      v->isOnMoveToggle = on;
      if (on) Toast::Instance()->showToast("开始移动视角", 1.5f);
    });
  else
    Log::Error("view camera: the template has no toggle \"ToggleGroup/MoveToggle\"");

  Scene& scene = GetScene() ? *GetScene() : Scene::Current();
  SceneObject* point = scene.CreateObject("Point");
  point->transform.SetLocalScale(glm::vec3(0.001f));
  if (root) point->SetParent(root, false);
  target = point;

  SceneObject* camera = scene.Find("MainCamera");
  if (!camera) {
    Log::Error("找不到名为 'MainCamera' 的相机！");
    // Leaving here skips the hook registration below, so no per-frame tick is set up without a
    // camera.
    SetEnabled(false);
    return;
  }
  camObj = camera;
  cam = camera->GetComponent<Camera>();
  if (!cam) {
    Log::Error("MainCamera 上没有 Camera 组件！");
    SetEnabled(false);
    return;
  }

  // A second Init keeps the existing hook; another one would run Tick twice a frame and double the
  // speed of every input. The hook is not tied to the component's enabled state, so the callback
  // checks that itself.
  if (!hook_)
    if (Engine* engine = Engine::CurrentOrNull())
      hook_ = engine->AddPhaseHook(Phase::LateUpdate, [me] {
        if (ExpPlugin_ViewUi* v = me.Get(); v && v->IsActiveAndEnabled()) v->Tick();
      });

  currentX = defaultAngles.x;
  currentY = defaultAngles.y;
  currentDistance = defaultDistance;
  // Must be read before UpdateCameraPosition moves the camera, because this starting position is a
  // fixed part of the pivot.
  initPosition = camera->transform.Position();
  targetposition = point->transform.Position();
  currentX_record = currentX;
  currentY_record = currentY;
  currentDistance_record = currentDistance;
  // Comes last because passing true copies the values set above into the recover view.
  UpdateCameraPosition(true);
}

void ExpPlugin_ViewUi::UpdateCameraPosition(bool init) {
  SceneObject* camera = camObj.Get();
  SceneObject* point = target.Get();
  if (!camera || !point) return;
  // The pivot is a sum of the camera's starting position, the pan point's world position and the
  // offset, so moving the pan point shifts the pivot by the same amount.
  const glm::vec3 pivot = initPosition + point->transform.Position() + targetOffset;
  const glm::quat rotation = QuatFromEuler({currentY, currentX, 0});
  // The camera sits behind the pivot along the rotated axis. With yaw 0, pitch 30 and distance 2
  // it lands at the pivot plus (0, 1, -1.73).
  const glm::vec3 direction = rotation * glm::vec3(0, 0, -1);
  camera->transform.SetPosition(pivot + direction * currentDistance);
  camera->transform.LookAt(pivot, {0, 1, 0});
  if (init) {
    currentDistance_recover = currentDistance;
    currentX_recover = currentX;
    currentY_recover = currentY;
    targetPosition_recover = point->transform.Position();
    initPosition_recover = initPosition;
  }
}

void ExpPlugin_ViewUi::recoverView() {
  currentDistance = currentDistance_recover;
  currentX = currentX_recover;
  currentY = currentY_recover;
  // The pan point goes back before the camera is placed, since the pivot is computed from it.
  if (SceneObject* point = target.Get()) point->transform.SetPosition(targetPosition_recover);
  initPosition = initPosition_recover;
  UpdateCameraPosition(false);
  Toast::Instance()->showToast("已恢复到默认视角", 1.5f);
}

bool ExpPlugin_ViewUi::AtRecoverState() const {
  auto sqr = [](glm::vec3 v) { return glm::dot(v, v); };
  const SceneObject* point = target.Get();
  const glm::vec3 at = point ? point->transform.Position() : targetPosition_recover;
  return currentDistance == currentDistance_recover && currentY == currentY_recover && currentX == currentX_recover &&
         sqr(initPosition - initPosition_recover) < 1e-10f && sqr(at - targetPosition_recover) < 1e-10f;
}

void ExpPlugin_ViewUi::Tick() {
  if (SceneObject* recover = recoverButtonObject.Get()) {
    const bool show = !AtRecoverState();
    if (recover->ActiveSelf() != show) recover->SetActive(show);
  }

  ExperimentDataManager* data = ExperimentDataManager::Instance();
  bool held = data->isDragging;
  if (!held) {
    if (SceneObject* bar = toggleGroup.Get())
      if (bar->ActiveSelf() == data->marqueeShow) bar->SetActive(!data->marqueeShow);
    held = data->marqueeShow || !data->mainCameraLock || UiUtils::IsTouchOverUI();
  }

  if (!held) {
    if (isOnRotateToggle) {
      HandleRotation();
      HandleRotationWithArrowKeys();
    }
    if (isOnMoveToggle) {
      HandleMove();
      HandleTargetMove();
    }
    HandleZoom();
    PinchZoom();
  }
  // Stored after PinchZoom, which compares it with the current count to notice that a second
  // finger has just joined.
  lastTouchCount_ = Input::touchCount();

  // Runs after the handlers but before the camera is placed, so its visibility test sees the
  // camera where it stood before this frame's input was applied.
  const bool restored = PressAndRelease();
  // A restore in a held frame places the camera too while it is ours (no
  // scripted shot holds it): the snap-back must not wait for the pointer to
  // leave a control.
  if (!held || (restored && data->mainCameraLock)) UpdateCameraPosition(false);
}

bool ExpPlugin_ViewUi::PressAndRelease() {
  bool restored = false;
  if (PointerPressed()) {
    isRecord = false;
    // A gesture that begins with the experiment already out of view records nothing, so its
    // release leaves the view where the user took it.
    if (IsExperimentInView()) {
      if (SceneObject* point = target.Get()) targetposition = point->transform.Position();
      currentX_record = currentX;
      currentY_record = currentY;
      currentDistance_record = currentDistance;
      isRecord = true;
    }
  }
  if (PointerReleased()) {
    if (isRecord && !IsExperimentInView()) {
      // Only what the active modes could change is put back; the distance below is restored in
      // either mode because zooming does not depend on the toggles.
      if (isOnRotateToggle) {
        currentX = currentX_record;
        currentY = currentY_record;
      }
      if (isOnMoveToggle)
        if (SceneObject* point = target.Get()) point->transform.SetPosition(targetposition);
      currentDistance = currentDistance_record;
      restored = true;
    }
    isRecord = false;
  }
  return restored;
}

void ExpPlugin_ViewUi::HandleRotation() {
  // Two fingers are left to PinchZoom, so that a pinch does not also turn the view.
  if (Input::touchCount() == 2 || !PointerHeld()) return;
  const glm::vec2 axes = PointerAxes();
  // With the default speeds and a 0.02 s frame this is 1 * 200 * 0.02 = 4 degrees per axis unit.
  const float k = rotateSpeed * speed * FrameTime();
  currentX = std::clamp(currentX + axes.x * k, minHorizontalAngle, maxHorizontalAngle);
  currentY = std::clamp(currentY - axes.y * k, minVerticalAngle, maxVerticalAngle);
}

void ExpPlugin_ViewUi::HandleRotationWithArrowKeys() {
  const float k = keyboardRotateSpeed * FrameTime();
  currentX = std::clamp(currentX + Input::GetAxis("Horizontal") * k, minHorizontalAngle, maxHorizontalAngle);
  currentY = std::clamp(currentY + Input::GetAxis("Vertical") * k, minVerticalAngle, maxVerticalAngle);
}

void ExpPlugin_ViewUi::HandleMove() {
  SceneObject* point = target.Get();
  SceneObject* camera = camObj.Get();
  if (!point || !camera || Input::touchCount() == 2 || !PointerHeld()) return;
  const glm::vec2 axes = PointerAxes();
  // Scaling with the distance keeps the pan similar on screen when zoomed in or out: at distance 2
  // and a 0.02 s frame one axis unit moves the point 0.02 units.
  const float k = rotateSpeed * FrameTime() * currentDistance * 0.5f;
  // The minus sign moves the pivot against the pointer, so the scene seems to be dragged along
  // with it.
  const glm::vec3 move = -(axes.x * camera->transform.Right() + axes.y * camera->transform.Up()) * k;
  point->transform.SetPosition(point->transform.Position() + move);
}

void ExpPlugin_ViewUi::HandleTargetMove() {
  SceneObject* point = target.Get();
  SceneObject* camera = camObj.Get();
  if (!point || !camera) return;
  glm::vec3 v =
      Input::GetAxis("Horizontal") * camera->transform.Right() + Input::GetAxis("Vertical") * camera->transform.Up();
  // Keeps diagonal panning as fast as straight panning: (1, 1) has length 1.41 and is cut to 1,
  // while a partly deflected axis keeps its smaller value.
  if (glm::length(v) > 1) v = glm::normalize(v);
  if (v == glm::vec3(0)) return;
  point->transform.SetPosition(point->transform.Position() + v * rotateSpeed * FrameTime() * currentDistance);
}

void ExpPlugin_ViewUi::HandleZoom() {
  const glm::vec2 p = Input::mousePosition();
  // The wheel is ignored while the mouse is outside the window.
  if (p.x < 0 || p.y < 0 || p.x >= static_cast<float>(Screen::Width()) || p.y >= static_cast<float>(Screen::Height()))
    return;
  const float wheel = Input::GetAxis("Mouse ScrollWheel");
  if (wheel == 0) return;
  currentDistance = std::clamp(currentDistance - wheel * zoomSpeed, minDistance, maxDistance);
}

void ExpPlugin_ViewUi::PinchZoom() {
  if (Input::touchCount() != 2) return;
  const Touch a = Input::GetTouch(0);
  const Touch b = Input::GetTouch(1);
  // A pinch measures from the frame the second finger joined (or either
  // finger came down), never from an older pair of touches.
  if (lastTouchCount_ != 2 || a.phase == TouchPhase::Began || b.phase == TouchPhase::Began)
    oldTouchDistance = b.position - a.position;
  if (a.phase != TouchPhase::Moved && b.phase != TouchPhase::Moved) return;
  newTouchDistance = b.position - a.position;
  // Comparing lengths, not vectors, means that two fingers turning around each other at a constant
  // spread do not zoom.
  deltaDistance = glm::length(newTouchDistance) - glm::length(oldTouchDistance);
  oldTouchDistance = newTouchDistance;
  // Spreading the fingers from 200 to 250 pixels gives 50 / 100 = 0.5, so a distance of 2 becomes
  // 1.5.
  currentDistance = std::clamp(currentDistance - deltaDistance / kPinchPixelsPerUnit, minDistance, maxDistance);
}

bool ExpPlugin_ViewUi::IsExperimentInView() const {
  SceneObject* root = expObject.Get();
  const Camera* camera = cam.Get();
  // Without a root or camera the answer is false, so a press records nothing and no snap-back
  // follows.
  if (!root || !camera) return false;
  const Bounds bounds = GetCombinedBounds(root);
  FrustumPlanes planes = camera->CalculateFrustumPlanes();
  for (Plane& p : planes) p.distance -= kFrustumShrink;
  return TestPlanesAABB(planes, bounds);
}

Renderer* ExpPlugin_ViewUi::GetRendererByMeshName(SceneObject* root, std::string_view meshName, bool includeInactive) {
  if (!root) return nullptr;
  for (MeshFilter* filter : root->GetComponentsInChildren<MeshFilter>(includeInactive)) {
    // The first mesh with this name decides: if its object has no renderer the result is null, and
    // later matches are not tried.
    if (filter->sharedMesh && filter->sharedMesh->name == meshName) return filter->Owner()->GetComponent<Renderer>();
  }
  return nullptr;
}

// Picks the box that stands for the experiment in the visibility test: the table's renderer if
// there is one, else the union of the active renderers, else a fallback for a union without size.
Bounds ExpPlugin_ViewUi::GetCombinedBounds(SceneObject* root) {
  if (!root) return Bounds({0, 0, 0}, {0, 0, 0});
  for (MeshFilter* filter : root->GetComponentsInChildren<MeshFilter>(false)) {
    if (filter->sharedMesh && filter->sharedMesh->name == kTableMesh) {
      if (Renderer* r = filter->Owner()->GetComponent<Renderer>()) return r->WorldBounds();
      // A table mesh without a renderer ends the search, and the union below is used instead.
      break;
    }
  }
  const std::vector<Renderer*> renderers = root->GetComponentsInChildren<Renderer>(false);
  if (renderers.empty()) return Bounds({0, 0, 0}, {0, 0, 0});
  // Starts from the first real box, not an empty one at the origin, which would stretch the union
  // to include the origin.
  Bounds bounds = renderers[0]->WorldBounds();
  for (size_t i = 1; i < renderers.size(); ++i) bounds.Encapsulate(renderers[i]->WorldBounds());
  const glm::vec3 size = bounds.Size();
  // A union with a diagonal below 0.00001 units has no usable extent, so the first collider found
  // gives the box, or failing that a small box at the root's position.
  if (glm::dot(size, size) < 1e-10f) {
    if (Collider* c = root->GetComponentInChildren<Collider>(false)) return c->WorldBounds();
    return Bounds(root->transform.Position(), glm::vec3(0.1f));
  }
  return bounds;
}

}  // namespace lab
