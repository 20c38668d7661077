#pragma once
// The wire plugin of the step key "electricWire": the script places
// terminals ("point" {"pointModelInfo": [terminal entries]}); the user
// presses on a terminal, pulls a red wire out of it and releases over its
// partner (the first terminal in list order that is not the start). The
// wire then snaps to the partner and the step completes, after the
// optional "animation". A release over the start terminal completes too (a
// tap); anywhere else the wire is removed; a release over nothing counts a
// miss, and after three the first terminal is outlined while tips are on.
//
// Added to the experiment root by the step launcher, which calls Init at
// once. Removes its terminal boxes (the wire lives on the start box) and
// its tip overlay before it completes.

#include <glm/glm.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "actions/ObjectInfo.h"
#include "platform/core/Component.h"
#include "platform/core/Json.h"
#include "platform/core/Ref.h"
#include "plugins/interaction/MarkerBoxes.h"

namespace lab {

class Camera;
class LineRenderer;
class Material;

class ExpPlugin_ElectricWire : public Component {
  LAB_COMPONENT(ExpPlugin_ElectricWire)
 public:
  ExpPlugin_ElectricWire() = default;
  // A copy is a fresh plugin (nothing of a running step is copied).
  ExpPlugin_ElectricWire(const ExpPlugin_ElectricWire& other) : Component(other), targetLayer(other.targetLayer) {}

  Ref<Camera> mainCamera;
  std::optional<ObjectInfo> start;
  std::optional<ObjectInfo> end;
  Ref<LineRenderer> previewLine;
  std::shared_ptr<Material> lineMaterial;
  bool isDragging = false;
  glm::vec3 originalPosition{0.0f};
  int targetLayer = kMarkerLayer;
  std::vector<ObjectInfo> pointModel;
  std::function<void()> myAction;
  lab::Json json;
  bool aniPlaying = false;
  // The overlay's "target" child is the target tip.
  TipOverlay tip;
  ClickMisses misses;

  void Awake() override;
  void Init(SceneObject* exp, SceneObject* root, const lab::Json& jsonData, std::function<void()> action);
  void Update() override;
  void OnDestroy() override;

  void CheckObject();
  void UpdateTargetTip();
  void fulfil();
  void destroyrModel();
  LineRenderer* CreateLine(SceneObject* box);
  // The free end: on the pointer's ray, half a unit nearer than the start.
  glm::vec3 GetMouseWorldPosition2() const;
  // Distance from the camera to originalPosition.
  float GetDepth() const;

 private:
  SceneObject* PartnerBox() const { return end ? end->Obj() : nullptr; }
  SceneObject* StartBox() const { return start ? start->Obj() : nullptr; }
  void Abandon();
  void Finish();
  bool done_ = false;
  // A press this plugin saw: the release of the press that made the step
  // (a board's button) reaches it in its first frame and is no miss.
  bool pressSeen_ = false;
};

}  // namespace lab
