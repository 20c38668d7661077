#pragma once
// The held board: the black board's content without a button. It never
// completes the step; "closeBlackBoardHold" or a later "blackBoardHold"
// without "contentType" removes it.

#include "platform/core/Json.h"

#include <functional>

#include "platform/core/Component.h"
#include "platform/core/Ref.h"

namespace lab {

class SceneObject;

class ExpPlugin_BlackBoardHold : public Component {
  LAB_COMPONENT(ExpPlugin_BlackBoardHold)
 public:
  std::function<void()> myAction;
  Ref<SceneObject> hint;  // never set

  void Init(SceneObject* exp, SceneObject* root, const lab::Json& jsonData, std::function<void()> myAction);
  void accomplish();
};

}  // namespace lab
