#pragma once
// Floating labels on models. Each label object of the script
// ({"transform", "rectTransform", "text", "fontSize", "key", "modelInfo",
// "time"}) becomes an instance of the plugin template "ModelLabel" under
// "Labels": it faces the camera (LookAtCamera2), sits on the label layer,
// shows its text in "info/bg/text" and, with "modelInfo", draws a leader
// line from its child "info/" + lineType to the model (LineUtils).
//
// Labels are held by handles: one closed early (by name, by an empty
// close, or with the experiment scene) is skipped by its timer and by
// later closes, never touched.

#include <cstdint>
#include <vector>

#include "platform/core/Json.h"
#include "platform/core/Ref.h"
#include "platform/core/Routine.h"
#include "platform/core/Singleton.h"

namespace lab {

class LabelUtils : public SingleInstance<LabelUtils> {
  LAB_COMPONENT(LabelUtils)
 public:
  LabelUtils() = default;
  // A copy starts with no labels of its own.
  LabelUtils(const LabelUtils& other) : SingleInstance<LabelUtils>(other), targetLayer(other.targetLayer) {}

  static constexpr const char* kTemplatePath = "exp_plugins/ui/modellabel/modellabel";
  static constexpr const char* kTemplateName = "ModelLabel";
  static constexpr float kDefaultFontSize = 0.06f;

  std::int32_t targetLayer = 6;
  std::vector<Ref<SceneObject>> labelList;

  // Shows the labels in order. A label whose "transform" is missing or
  // malformed stops here (logged; it is not left half made); the labels
  // before it stay.
  void AddLabels(SceneObject* exp, SceneObject* root, const lab::Json& labels);
  // An empty array removes every label; otherwise the children of "Labels"
  // with the given names.
  void CloseLabels(SceneObject* exp, SceneObject* root, const lab::Json& names);

 private:
  // False when the label had to be given up (the rest of the list stops).
  bool AddLabel(SceneObject* root, const lab::Json& label, size_t index);
  Routine RemoveAfter(Ref<SceneObject> label, double seconds);
  void Forget(const SceneObject* label);
};

}  // namespace lab
