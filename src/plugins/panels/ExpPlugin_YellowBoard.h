#pragma once
// The yellow board: a short message in large bold black type on a card that
// is itself the button. A tap closes the card and completes the step, after
// the value's "animation" when it has one. A value without "text" is logged
// and the card never completes the step.

#include "platform/core/Json.h"

#include <functional>

#include "platform/core/Component.h"

namespace lab {

class SceneObject;

class ExpPlugin_YellowBoard : public Component {
  LAB_COMPONENT(ExpPlugin_YellowBoard)
 public:
  std::function<void()> myAction;

  void Init(SceneObject* exp, SceneObject* root, const lab::Json& jsonData, std::function<void()> myAction);
  // Removes the card at once.
  void accomplish();

 private:
  void OnPress();
  lab::Json value_;
  bool pressed_ = false;
};

}  // namespace lab
