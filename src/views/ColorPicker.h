#pragma once
// The colour pickers of the colour view, one design for three kinds: a hue
// slider ("view/hueSlider"), a 100 x 100 saturation/value square
// ("view/svPanel", a raw image; tap or drag on it) with its handle
// ("view/svPanel/svHandle"), a preview swatch ("view/colorPreview"), and
// close ("view/cancel") and confirm ("view/confirm") buttons.
//
//   ColorPicker         the camera background; starts at opaque black
//   MarqueeColorPicker  the quiz option bars: alpha always 0.75; shows the
//                       camera's background ("view/background") and a
//                       sample bar ("view/img") in the chosen colour
//   HandColorPicker     the two colours of the shared glow material: a
//                       drop-down ("view/dropdown", 0 = "_color2", else
//                       "_color") picks which one is edited, a preview model
//                       (turned by dragging on "view/preview") shows the
//                       colours live, "view/default" loads the defaults;
//                       confirm copies them into the shared material and
//                       stores "hadeColor" and "hadeColor2"
//
// Changes take effect on confirm: the picker goes, then the opener's
// callback gets the colour. Close only destroys the picker.

#include <functional>
#include <glm/glm.hpp>
#include <memory>

#include "platform/core/Component.h"
#include "platform/core/Ref.h"
#include "platform/math/Color.h"
#include "platform/ui/Events.h"

namespace lab {

class Button;
class Camera;
class Dropdown;
class Image;
class Material;
class RawImage;
class RenderTexture;
class Renderer;
class Slider;
class Texture2D;

class ColorPicker : public Component {
  LAB_COMPONENT(ColorPicker)
 public:
  static constexpr int kSquareSize = 100;

  Ref<Slider> hueSlider;
  Ref<RawImage> svPanel;
  Ref<Image> svHandle;
  Ref<Image> colorPreview;
  std::shared_ptr<Texture2D> svTexture;
  float hue = 0;
  glm::vec2 svPos{1, 1};
  Color color = Color::Black();
  std::function<void(const Color&)> onConfirm;

  void Awake() override;

  void SetColor(const Color& c);
  void confirm(std::function<void(const Color&)> callback) { onConfirm = std::move(callback); }
  void GenerateSVTexture();
  void OnHueChanged(float h);
  void OnSVPanelClicked(const PointerEventData& pointer);
  void UpdateColor();
  void UpdateSVTextureAndHandle();

  void Close();
  void Confirm();

 protected:
  // What the kinds add to the shared design.
  virtual void Created() { SetColor(Color::Black()); }
  virtual void ColorUpdated() {}
  virtual void BeforeConfirm() {}
  void PlaceHandle();
};

class MarqueeColorPicker : public ColorPicker {
  LAB_COMPONENT(MarqueeColorPicker)
 public:
  static constexpr float kAlpha = 0.75f;

  Ref<Image> background;
  Ref<Image> img;

 protected:
  void Created() override;
  void ColorUpdated() override;
};

class HandColorPicker : public ColorPicker {
  LAB_COMPONENT(HandColorPicker)
 public:
  std::shared_ptr<Material> globalMaterial;
  Ref<Renderer> previewRenderer;
  Ref<Dropdown> dropdown;
  int dropdownIndex = 0;

  // The colour the drop-down index edits.
  static const char* PropertyFor(int index) { return index == 0 ? "_color2" : "_color"; }
  std::shared_ptr<Material> PreviewMaterial() const;
  void OnDropdownChanged(int index);
  void LoadDefaults();

 protected:
  void Created() override;
  void ColorUpdated() override;
  void BeforeConfirm() override;

 private:
  void BuildPreview();
};

// On a raw image: renders `camera` into a 512 x 512 texture named
// "HandColorPickerRT" that the image shows; dragging on the image turns
// `targetModel` about the world up axis by -dx and the world right axis by
// dy, `rotationSpeed` degrees per pixel.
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

}  // namespace lab
