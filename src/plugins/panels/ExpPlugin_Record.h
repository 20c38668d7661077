#pragma once
// The folding record panel: it shows an object template of "Prefab" in
// "view/content" with its own animation, and completes no step. The
// panel's clips "open" and "close" unfold and fold "view"; "Button" opens
// it, "view/close" folds it (without the clips the panel switches "view"
// and "Button" itself). A record whose template is missing (or not named)
// opens empty.

#include "platform/core/Json.h"

#include <functional>

#include "platform/core/Component.h"
#include "platform/core/Ref.h"

namespace lab {

class Animation;
class SceneObject;

class ExpPlugin_Record : public Component {
  LAB_COMPONENT(ExpPlugin_Record)
 public:
  Ref<SceneObject> view;
  Ref<SceneObject> button;
  Ref<Animation> rootAnimation;
  Ref<Animation> animation;

  // First set-up of a new panel.
  void Init(SceneObject* exp, SceneObject* root, const lab::Json& jsonData, std::function<void()> myAction);
  // A later "record" with "prefab": re-place, re-animate, open or close; the
  // content stays.
  void Init2(SceneObject* exp, SceneObject* root, const lab::Json& jsonData, std::function<void()> myAction);
  void open();
  void close();
  void playAni(const lab::Json& value);

 private:
  void Apply(const lab::Json& value);
};

}  // namespace lab
