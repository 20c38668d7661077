#pragma once
// The plug-and-socket wire of the step key "electricWire2": the
// click-and-drag plugin of "models" (same value keys "click", "drag",
// "animation") with one fixed terminal ("point" {"pointModelInfo": one
// entry}) and a red wire from it to the trigger box: the wire stretches
// while the plug is dragged, follows it back when a drop fails, and goes
// with the terminal box at the end. The click entries' tips are not
// shown, and the missed-click outline goes on the first target box.
//
// Without a usable terminal the step is logged as an error and played
// without a wire.

#include <memory>
#include <optional>

#include "actions/ObjectInfo.h"
#include "plugins/interaction/ExpPlugin_ClickAndDragModel.h"

namespace lab {

class LineRenderer;
class Material;

class ExpPlugin_ElectricWire2 : public ExpPlugin_ClickAndDragModel {
  LAB_COMPONENT(ExpPlugin_ElectricWire2)
 public:
  ExpPlugin_ElectricWire2() = default;
  ExpPlugin_ElectricWire2(const ExpPlugin_ElectricWire2& other) : ExpPlugin_ClickAndDragModel(other) {}

  std::optional<ObjectInfo> start;
  Ref<LineRenderer> previewLine;
  std::shared_ptr<Material> lineMaterial;
  // The missed-click outline of the first target box.
  ClickMisses targetMisses;

  void Init(SceneObject* exp, SceneObject* root, const lab::Json& jsonData, std::function<void()> action);
  void Update() override;
  void OnDestroy() override;
  LineRenderer* CreateLine(SceneObject* box);

 private:
  // Wire point 1 on the trigger box, where it is now.
  void FollowTrigger();
};

}  // namespace lab
