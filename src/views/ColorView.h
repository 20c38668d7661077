#pragma once
// The colour view ("Prefabs/ColorView", opened from the top menu): the
// camera background, the two hand (glow material) colours and the quiz
// option bar colour, each with a button that opens its picker
// (ColorPicker.h) and one that restores the default. Every change is stored
// in the preference store and saved at once. Toasts: "设置成功",
// "设置默认成功".
//
// Children used: "view/cameraColor", "view/cameraDefault", "view/handColor",
// "view/handDefault", "view/marqueeColor", "view/marqueeDefault",
// "view/close".

#include <memory>
#include <optional>
#include <string>

#include "platform/core/Component.h"
#include "platform/core/Ref.h"
#include "platform/math/Color.h"

namespace lab {

class Camera;
class Material;
class SceneObject;

// The stored colours: JSON objects {"r", "g", "b", "a"} (0 to 1) under
// "cameraColor", "hadeColor", "hadeColor2" and "marqueeColor".
struct StoredColors {
  static constexpr const char* kCamera = "cameraColor";
  static constexpr const char* kHand = "hadeColor";
  static constexpr const char* kHand2 = "hadeColor2";
  static constexpr const char* kMarquee = "marqueeColor";

  // #000000, #00DCFF, #8C8C8C, #FFFFFF with alpha 0.75 (black for other keys).
  static Color Default(const std::string& key);
  // The stored colour; the default when missing, and (logged) when the
  // stored text is not a colour.
  static Color Read(const std::string& key);
  // Stores and saves at once.
  static void Store(const std::string& key, const Color& c);
  static std::string ToJson(const Color& c);
  static std::optional<Color> Parse(const std::string& text);
  // The shared glow material "Materials/发光" that start-up gives the
  // models (the same object); nullptr (logged) when it cannot be loaded.
  static std::shared_ptr<Material> GlowMaterial();
};

class ColorView : public Component {
  LAB_COMPONENT(ColorView)
 public:
  std::shared_ptr<Material> globalMaterial;
  Ref<Camera> mainCamera;

  void Awake() override;

  // The six buttons.
  void OpenCameraPicker();
  void SetCameraDefault();
  void OpenHandPicker();
  void SetHandDefault();
  void OpenMarqueePicker();
  void SetMarqueeDefault();
  void Close();

  // The top menu's button: opens the view under the menu unless one is
  // open; the new view or nullptr.
  static SceneObject* Open(SceneObject& menu);

 private:
  // A picker template under this view, unless one of that kind is open.
  SceneObject* OpenPicker(const char* path, const char* instanceName);
};

// Registers the template readers of ColorView and the three pickers (once).
void RegisterColorViewTypes();

// Under `parent` (kept local placement) unless it has a direct child named
// `instanceName`; the built-in template at `path`, or nullptr (logged).
SceneObject* OpenBuiltinView(SceneObject& parent, const char* path, const char* instanceName);

}  // namespace lab
