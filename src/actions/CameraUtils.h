#pragma once
// Scripted camera moves. A camera object ({"transform", "time"}) with a
// "transform" moves "MainCamera" there; the pose from before the first move
// is saved and comes back with a camera object without "transform", or
// "time" seconds after a move. While a scripted move is in effect
// ExperimentDataManager.mainCameraLock is false (the user's view camera
// stays still). Timers are not cancelled by later moves: a timer that runs
// out puts the saved pose back even over a later move.

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "platform/core/Json.h"
#include "platform/core/Ref.h"
#include "platform/core/Routine.h"
#include "platform/core/Singleton.h"

namespace lab {

class CameraUtils : public SingleInstance<CameraUtils> {
  LAB_COMPONENT(CameraUtils)
 public:
  CameraUtils() = default;
  CameraUtils(const CameraUtils& other) : SingleInstance<CameraUtils>(other) {}

  glm::vec3 cameraPosition{0.0f};
  glm::vec3 cameraLocalScale{1.0f};
  glm::quat cameraRotation{1.0f, 0.0f, 0.0f, 0.0f};
  Ref<SceneObject> mainCamera;

  // A malformed "transform" or "time" is logged; the camera stays where the
  // valid part of the object put it.
  void UpdateCameraTransform(const lab::Json& camera);

 protected:
  void SingletonAwake() override;

 private:
  SceneObject* Camera();
  void RestoreSavedPose();
  Routine RestoreAfter(double seconds);
};

}  // namespace lab
