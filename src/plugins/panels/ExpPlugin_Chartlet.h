#pragma once
// The chartlet: one picture of "Chartlet_Sprite" placed on the screen by
// its "rectTransform"; it completes no step and stays until the next
// "chartlet" key replaces or removes it.

#include "platform/core/Json.h"

#include <functional>

#include "platform/core/Component.h"
#include "platform/core/Ref.h"

namespace lab {

class SceneObject;

class ExpPlugin_Chartlet : public Component {
  LAB_COMPONENT(ExpPlugin_Chartlet)
 public:
  void Init(SceneObject* exp, SceneObject* root, const lab::Json& jsonData, std::function<void()> myAction);
};

}  // namespace lab
