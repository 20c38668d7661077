/*
 * Moves the main camera as the script asks and puts it back. The saved pose and mainCameraLock
 * work as a pair: the first move stores the pose and clears the lock, and RestoreSavedPose writes
 * the pose back and sets it.
 */
#include "actions/CameraUtils.h"

#include "actions/AudioUtils.h"
#include "actions/UiUtils.h"
#include "engine/ExperimentDataManager.h"
#include "platform/core/Log.h"

namespace lab {

void CameraUtils::SingletonAwake() {
  if (Scene* scene = GetScene()) mainCamera = scene->Find("MainCamera");
}

SceneObject* CameraUtils::Camera() {
  // The camera may not have existed when this component woke, so the search is repeated while the
  // Ref is empty.
  if (!mainCamera)
    if (Scene* scene = GetScene()) mainCamera = scene->Find("MainCamera");
  return mainCamera.Get();
}

void CameraUtils::RestoreSavedPose() {
  if (SceneObject* cam = Camera()) {
    cam->transform.SetPosition(cameraPosition);
    cam->transform.SetRotation(cameraRotation);
    cam->transform.SetLocalScale(cameraLocalScale);
  }
  ExperimentDataManager::Instance()->mainCameraLock = true;
}

Routine CameraUtils::RestoreAfter(double seconds) {
  co_await WaitSeconds{seconds};
  RestoreSavedPose();
}

void CameraUtils::UpdateCameraTransform(const lab::Json& camera) {
  SceneObject* cam = Camera();
  if (!cam) {
    Log::Error("mainCamera: there is no scene object \"MainCamera\"");
    return;
  }
  ExperimentDataManager* data = ExperimentDataManager::Instance();
  if (!camera.is_object() || !camera.contains("transform")) {
    if (!data->mainCameraLock) RestoreSavedPose();
    return;
  }
  // The pose is saved only while the lock is set. Moving to A and then to B keeps the pose from
  // before A, so restoring does not return to A.
  if (data->mainCameraLock) {
    cameraPosition = cam->transform.Position();
    cameraRotation = cam->transform.Rotation();
    cameraLocalScale = cam->transform.LocalScale();
    data->mainCameraLock = false;
  }
  try {
    UiUtils::setTransform(cam, camera["transform"]);
  } catch (const std::exception& e) {
    // The lock stays cleared after a failure, and "time" below is still honoured.
    Log::Errorf("mainCamera: \"transform\": {}", e.what());
  }
  if (camera.contains("time")) {
    const std::optional<double> seconds = ScriptValue::Float(camera["time"]);
    if (!seconds) {
      Log::Errorf("mainCamera: \"time\" is not a number: {}", camera["time"].dump());
      return;
    }
    StartRoutine(RestoreAfter(*seconds));
  }
}

}  // namespace lab
