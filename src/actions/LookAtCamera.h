#pragma once
// Keep an object turned towards the main camera, every frame after the
// camera has moved:
//   LookAtCamera   looks at the camera's position with world up;
//   LookAtCamera2  takes the camera's Euler angles (x, y, z) and sets the
//                  object's world rotation to (-x, y + 180, z): it faces
//                  the camera with the camera's roll, so text on it reads
//                  the right way round (labels use it).
// A world-space canvas on the object is given the camera's view as well,
// so that its controls are drawn and hit through that camera.

#include "platform/core/Component.h"
#include "platform/core/Ref.h"

namespace lab {

class Camera;

class LookAtCamera : public Component {
  LAB_COMPONENT(LookAtCamera)
 public:
  Ref<Camera> mainCamera;
  void Start() override;
  void LateUpdate() override;
};

class LookAtCamera2 : public Component {
  LAB_COMPONENT(LookAtCamera2)
 public:
  Ref<Camera> mainCamera;
  void Start() override;
  void LateUpdate() override;
  // Turns the object now (also done every frame).
  void Face();
};

}  // namespace lab
