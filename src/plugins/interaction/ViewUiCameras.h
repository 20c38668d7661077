#pragma once
// Small camera components that go with the view camera (the model preview
// turned by dragging, RotateModelWithDrag, lives with the hand colour
// picker that uses it, views/ColorPicker.h):
//   FixedHorizontalFOV    keeps the horizontal field of view (26 degrees) on
//                         screens narrower than 16:9 and raises the camera by
//                         (16/9 - aspect) / 5 units
//   ToggleGroupViewRadio  toggle handlers that only log

#include <glm/glm.hpp>

#include "platform/core/Component.h"
#include "platform/core/Ref.h"

namespace lab {

class Camera;

class FixedHorizontalFOV : public Component {
  LAB_COMPONENT(FixedHorizontalFOV)
 public:
  float horizontalFOV = 26;
  Ref<Camera> cam;

  void Start() override;
  void Adjust();
};

class ToggleGroupViewRadio : public Component {
  LAB_COMPONENT(ToggleGroupViewRadio)
 public:
  void OnDefaultToggle(bool on);
  void OnRotateToggle(bool on);
  void OnMoveToggle(bool on);
};

}  // namespace lab
