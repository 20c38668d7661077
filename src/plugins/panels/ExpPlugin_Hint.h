#pragma once
// The hint line ("hint"): a short bold green instruction at the top of the
// screen, optionally spoken once by a clip of "Hint_Audio". It stays until
// the next "hint" or the end page replaces it and never completes a step.
// The choice quiz takes its text as the question. So that it stays
// readable, the text turns white while the main camera's background is
// close to its green, and green again when the background moves away.

#include <functional>

#include "platform/core/Component.h"
#include "platform/core/Json.h"
#include "platform/core/Ref.h"
#include "platform/math/Color.h"

namespace lab {

class Camera;
class SceneObject;
class Text;

class ExpPlugin_Hint : public Component {
  LAB_COMPONENT(ExpPlugin_Hint)
 public:
  // The camera of "MainCamera", found when the component is created.
  Ref<Camera> camera;
  // The label on the child "text".
  Ref<Text> text;
  Color defaultTextColor{0, 1, 9.0f / 255.0f, 1};  // #00FF09
  Color lastBgColor{0, 0, 0, 0};

  void Awake() override;
  // The callback is not used: the hint completes no step.
  void Init(SceneObject* exp, SceneObject* root, const lab::Json& jsonData, std::function<void()> myAction);
  void Update() override;

  // Whether the Euclidean distance over red, green, blue (and alpha unless
  // ignoreAlpha) is at most `threshold`.
  static bool AreColorsSimilar(const Color& a, const Color& b, float threshold, bool ignoreAlpha);
};

}  // namespace lab
