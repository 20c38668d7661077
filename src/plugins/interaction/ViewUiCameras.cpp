/*
 * Fits a camera to screens narrower than 16:9 once, at Start, by setting its angle and lifting it;
 * the toggle handlers below only write log lines and change no state.
 */
#include "plugins/interaction/ViewUiCameras.h"

#include <cmath>

#include "platform/core/Log.h"
#include "platform/core/SceneObject.h"
#include "platform/scene3d/Camera.h"
#include "platform/scene3d/Screen.h"

namespace lab {

namespace {
constexpr float kWideAspect = 16.0f / 9.0f;
}  // namespace

void FixedHorizontalFOV::Start() {
  cam = GetComponent<Camera>();
  Adjust();
}

void FixedHorizontalFOV::Adjust() {
  Camera* camera = cam.Get();
  if (!camera) return;
  const float aspect = static_cast<float>(Screen::Width()) / static_cast<float>(Screen::Height());
  if (aspect >= kWideAspect) return;
  const float half = glm::radians(horizontalFOV) / 2;
  // tan(vertical / 2) = tan(horizontal / 2) / aspect: at 4:3, 26 degrees gives about 19.7, and the
  // lift below is about 0.089. The lift adds to the current position, so a second call raises the
  // camera again.
  camera->fieldOfView = glm::degrees(2 * std::atan(std::tan(half) / aspect));
  Transform& t = camera->Owner()->transform;
  t.SetPosition(t.Position() + glm::vec3(0, (kWideAspect - aspect) / 5, 0));
}

void ToggleGroupViewRadio::OnDefaultToggle(bool) { Log::Info("点击了默认按钮"); }
void ToggleGroupViewRadio::OnRotateToggle(bool) { Log::Info("点击了旋转按钮"); }
void ToggleGroupViewRadio::OnMoveToggle(bool) { Log::Info("点击了移动按钮"); }

}  // namespace lab
