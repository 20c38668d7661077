#include "plugins/interaction/ViewUiCameras.h"

#include <cmath>

#include "platform/core/Log.h"
#include "platform/core/SceneObject.h"
#include "platform/scene3d/Camera.h"
#include "platform/scene3d/Screen.h"
#include "platform/scene3d/Texture.h"
#include "platform/ui/Graphic.h"
#include "platform/ui/UiTypes.h"

namespace lab {

namespace {
constexpr float kWideAspect = 16.0f / 9.0f;
constexpr int kPreviewSize = 512;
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
  camera->fieldOfView = glm::degrees(2 * std::atan(std::tan(half) / aspect));
  Transform& t = camera->Owner()->transform;
  t.SetPosition(t.Position() + glm::vec3(0, (kWideAspect - aspect) / 5, 0));
}

void RotateModelWithDrag::Start() {
  rt = std::make_shared<RenderTexture>(kPreviewSize, kPreviewSize, 24, "HandColorPickerRT");
  if (Camera* c = camera.Get()) c->targetTexture = rt;
  if (RawImage* image = GetComponent<RawImage>()) image->renderTexture = rt;
}

void RotateModelWithDrag::OnBeginDrag(PointerEventData& e) { lastPointerPos = e.position; }

void RotateModelWithDrag::OnDrag(PointerEventData& e) {
  const glm::vec2 d = e.position - lastPointerPos;
  lastPointerPos = e.position;
  SceneObject* model = targetModel.Get();
  if (!model) return;
  model->transform.Rotate({0, -d.x * rotationSpeed, 0}, true);
  model->transform.Rotate({d.y * rotationSpeed, 0, 0}, true);
}

void RotateModelWithDrag::OnDestroy() {
  if (Camera* c = camera.Get(); c && c->targetTexture == rt) c->targetTexture = nullptr;
  if (RawImage* image = GetComponent<RawImage>(); image && image->renderTexture == rt) image->renderTexture = nullptr;
  rt.reset();
}

void RotateModelWithDrag::OnCloned(const CloneMap& map) {
  RemapRef(targetModel, map);
  RemapRef(camera, map);
}

void ToggleGroupViewRadio::OnDefaultToggle(bool) { Log::Info("点击了默认按钮"); }
void ToggleGroupViewRadio::OnRotateToggle(bool) { Log::Info("点击了旋转按钮"); }
void ToggleGroupViewRadio::OnMoveToggle(bool) { Log::Info("点击了移动按钮"); }

}  // namespace lab
