#pragma once
// Three small camera components that go with the view camera:
//   FixedHorizontalFOV    keeps the horizontal field of view (26 degrees) on
//                         screens narrower than 16:9 and raises the camera by
//                         (16/9 - aspect) / 5 units
//   RotateModelWithDrag   on a raw image: renders `camera` into a 512 x 512
//                         texture "HandColorPickerRT" shown by the image;
//                         dragging on it turns `targetModel` (0.5 degrees per
//                         pixel) about the world up and right axes
//   ToggleGroupViewRadio  toggle handlers that only log

#include <glm/glm.hpp>
#include <memory>

#include "platform/core/Component.h"
#include "platform/core/Ref.h"
#include "platform/ui/Events.h"

namespace lab {

class Camera;
class RenderTexture;

class FixedHorizontalFOV : public Component {
  LAB_COMPONENT(FixedHorizontalFOV)
 public:
  float horizontalFOV = 26;
  Ref<Camera> cam;

  void Start() override;
  void Adjust();
};

class RotateModelWithDrag : public Component, public IBeginDragHandler, public IDragHandler {
  LAB_COMPONENT(RotateModelWithDrag)
 public:
  RotateModelWithDrag() = default;
  // A copy gets its own render texture when it starts.
  RotateModelWithDrag(const RotateModelWithDrag& other)
      : Component(other), targetModel(other.targetModel), rotationSpeed(other.rotationSpeed), camera(other.camera) {}

  Ref<SceneObject> targetModel;
  float rotationSpeed = 0.5f;
  glm::vec2 lastPointerPos{0};
  Ref<Camera> camera;
  std::shared_ptr<RenderTexture> rt;

  void Start() override;
  void OnBeginDrag(PointerEventData& e) override;
  void OnDrag(PointerEventData& e) override;
  void OnDestroy() override;
  void OnCloned(const CloneMap& map) override;
};

class ToggleGroupViewRadio : public Component {
  LAB_COMPONENT(ToggleGroupViewRadio)
 public:
  void OnDefaultToggle(bool on);
  void OnRotateToggle(bool on);
  void OnMoveToggle(bool on);
};

}  // namespace lab
