#pragma once
// One launch of the click-in-any-order plugin: shows a click box for each
// entry of an array of click entries, waits for one valid click, plays that
// entry's "animation" if it has one, removes its boxes and itself and
// reports the entry's position in the array. The arbitrary-order stage
// launches it again with the entries still open.
//
// Unlike the drag plugin it does not stop while the pointer is over UI: a
// release over a click box counts even when a control covers it.

#include <cstdint>
#include <functional>
#include <vector>

#include "actions/ObjectInfo.h"
#include "platform/core/Component.h"
#include "platform/core/Json.h"
#include "platform/core/Ref.h"
#include "plugins/interaction/MarkerBoxes.h"

namespace lab {

class Camera;
class SceneObject;

class ExpPlugin_ClickArbitrarilyModel : public Component {
  LAB_COMPONENT(ExpPlugin_ClickArbitrarilyModel)
 public:
  int targetLayer = kMarkerLayer;
  Ref<Camera> mainCamera;
  std::vector<ObjectInfo> clickModel;
  bool isClicking = false;
  bool isClickingUi = false;
  std::function<void(int)> myAction;
  bool aniPlaying = false;
  TipOverlay tip;
  ClickMisses misses;

  void Awake() override;
  void Init(SceneObject* exp, SceneObject* root, const lab::Json& entries, std::function<void(int)> action);
  void Update() override;

  void CheckObject();
  void fulfil(const ObjectInfo& entry);
  void destroyrModel();

  int errCount() const { return misses.errCount; }

 private:
  // A press this plugin saw. User-interface events are delivered before a
  // new component's first tick, so the release of the press that made this
  // step (a board's button) reaches it in its first frame; a release counts
  // only when its press came while the plugin was there.
  bool pressSeen_ = false;
  void Finish(std::int32_t index);
};

}  // namespace lab
