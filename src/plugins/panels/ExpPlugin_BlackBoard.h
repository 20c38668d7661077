#pragma once
// The black board: a scrollable board of text, one picture, an object
// template or a mix of texts and pictures, with a continue button. The
// press closes the board and completes the step, after the value's
// "animation" when it has one. With "hintHide" the hint panel is hidden and
// silenced while the board is up.
//
// A value the board cannot show as asked (a "contentType" without
// "content", a missing object template, a template without its children)
// is logged; the board then never completes the step.

#include "platform/core/Json.h"

#include <functional>

#include "platform/core/Component.h"
#include "platform/core/Ref.h"

namespace lab {

class SceneObject;

class ExpPlugin_BlackBoard : public Component {
  LAB_COMPONENT(ExpPlugin_BlackBoard)
 public:
  std::function<void()> myAction;
  // The hint panel hidden while the board is up (empty when none).
  Ref<SceneObject> hint;

  void Init(SceneObject* exp, SceneObject* root, const lab::Json& jsonData, std::function<void()> myAction);
  // Shows the hint again and removes the board at once.
  void accomplish();

 private:
  void OnContinue();
  lab::Json value_;
  bool pressed_ = false;
};

}  // namespace lab
