#pragma once
// Panels that do not complete steps: the chartlet (one picture of
// "Chartlet_Sprite" placed on the screen by its "rectTransform") and the
// folding record panel, which shows an object template of "Prefab" in
// "view/content" with its own animation. The panel's clips "open" and
// "close" unfold and fold "view"; "Button" opens it, "view/close" folds it.
// A record whose template is missing (or not named) opens empty.

#include "platform/core/Json.h"

#include <functional>

#include "platform/core/Component.h"
#include "platform/core/Ref.h"

namespace lab {

class Animation;
class SceneObject;

class ExpPlugin_Chartlet : public Component {
  LAB_COMPONENT(ExpPlugin_Chartlet)
 public:
  void Init(SceneObject* exp, SceneObject* root, const lab::Json& jsonData, std::function<void()> myAction);
};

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
