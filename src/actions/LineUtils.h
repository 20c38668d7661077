#pragma once
// Two-point lines that connect things on screen:
//   LineUtils   from its own object (a label's pointer element) to a model
//               or to an anchor "LinDot" placed on it; world points.
//   LineUtils2  from where a model appears on screen (pixel x, y and its
//               depth) to the "LinImg" child of a card on the screen
//               overlay, whose world position is a pixel position.
//   MyLine      from its own object to a second object set in a template.
// The end points follow their objects every frame, after animation.

#include "platform/core/Component.h"
#include "platform/core/Json.h"
#include "platform/core/Ref.h"
#include "platform/core/SceneObject.h"

namespace lab {

class Camera;
class LineRenderer;

class LineUtils : public Component {
  LAB_COMPONENT(LineUtils)
 public:
  static constexpr float kWidthMultiplier = 0.001f;

  Ref<SceneObject> TransformA;
  Ref<SceneObject> TransformB;
  Ref<LineRenderer> LineRender;
  Ref<SceneObject> linDotObject;

  // The model JSON's optional "transform" places an anchor "LinDot" on the
  // model; without it the line ends at the model's origin. A malformed
  // "transform" is logged and the line ends at the model.
  void init(SceneObject* model, const lab::Json& modelJson);
  void LateUpdate() override;
  void OnDestroy() override;
};

class LineUtils2 : public Component {
  LAB_COMPONENT(LineUtils2)
 public:
  static constexpr float kWidthMultiplier = 10.0f;

  Ref<SceneObject> TransformA;
  Ref<SceneObject> TransformB;
  Ref<SceneObject> TransformC;
  Ref<LineRenderer> LineRender;
  Ref<SceneObject> linDotObject;
  Ref<Camera> mainCamera;

  void Awake() override;
  void init(SceneObject* model, const lab::Json& modelJson);
  void LateUpdate() override;
  void OnDestroy() override;
};

class MyLine : public Component {
  LAB_COMPONENT(MyLine)
 public:
  static constexpr float kWidth = 0.002f;

  Ref<SceneObject> TransformA;
  Ref<SceneObject> TransformB;  // set in the template
  Ref<LineRenderer> LineRender;

  void OnCloned(const CloneMap& map) override;
  void Start() override;
  void LateUpdate() override;
};

// Leader lines are 0.001 wide: drawn at least this many pixels wide.
constexpr float kLeaderMinPixels = 1.5f;

namespace detail {
// The second end of a line for `model` and its model JSON: a new anchor
// "LinDot" under the model placed by "transform", or the model itself.
// `anchor` receives the anchor when one was made.
SceneObject* LineEnd(SceneObject* model, const lab::Json& modelJson, Ref<SceneObject>& anchor);
// A line renderer with the shared line settings: "Materials/line",
// lighting data, world-space points, two points.
LineRenderer* AddLine(SceneObject* on, float widthMultiplier);
}  // namespace detail

}  // namespace lab
