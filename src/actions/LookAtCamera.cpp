/*
 * Turns objects towards the camera after each frame's updates and passes the camera's view to a
 * world-space canvas on the same object. The camera is looked up once, in Start, unless already
 * set.
 */
#include "actions/LookAtCamera.h"

#include "platform/core/SceneObject.h"
#include "platform/scene3d/Camera.h"
#include "platform/ui/Canvas.h"

namespace lab {

namespace {

void ShareView(SceneObject* owner, const Camera& camera) {
  if (Canvas* canvas = owner->GetComponent<Canvas>())
    if (canvas->renderMode == RenderMode::WorldSpace) canvas->worldCamera = UiCameraView::FromCamera(camera);
}

}  // namespace

void LookAtCamera::Start() {
  if (!mainCamera) mainCamera = Camera::Main();
}

void LookAtCamera::LateUpdate() {
  Camera* camera = mainCamera.Get();
  if (!camera) return;
  Owner()->transform.LookAt(camera->GetTransform().Position(), glm::vec3(0, 1, 0));
  ShareView(Owner(), *camera);
}

void LookAtCamera2::Start() {
  if (!mainCamera) mainCamera = Camera::Main();
  Face();
}

void LookAtCamera2::LateUpdate() { Face(); }

void LookAtCamera2::Face() {
  Camera* camera = mainCamera.Get();
  if (!camera) return;
  const glm::vec3 e = camera->GetTransform().EulerAngles();  // each in [0, 360)
  // Uses the camera's rotation, not its position, so labels stay parallel: camera angles (30, 40,
  // 0) give (-30, 220, 0).
  Owner()->transform.SetEulerAngles({-e.x, e.y + 180.0f, e.z});
  ShareView(Owner(), *camera);
}

}  // namespace lab
