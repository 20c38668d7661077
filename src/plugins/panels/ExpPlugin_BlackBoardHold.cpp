/*
 * Fills a board that stays up without a button. Init stores the callback but does not call it, and
 * content problems are only logged, so the board stays in place. Removal goes through accomplish.
 */
#include "plugins/panels/ExpPlugin_BlackBoardHold.h"

#include "platform/core/Log.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneObject.h"
#include "plugins/panels/BoardContent.h"

namespace lab {

void ExpPlugin_BlackBoardHold::Init(SceneObject* /*exp*/, SceneObject* /*root*/, const lab::Json& jsonData,
                                    std::function<void()> action) {
  myAction = std::move(action);
  if (!jsonData.is_object()) {
    Log::Errorf("BlackBoardHold: the value is not an object ({})", jsonData.dump());
    return;
  }
  if (std::optional<std::string> problem = FillBoardContent(*Owner(), jsonData))
    Log::Error("BlackBoardHold: " + *problem);
}

void ExpPlugin_BlackBoardHold::accomplish() {
  // The reference is read before the owner is destroyed, since this component goes with it.
  if (SceneObject* h = hint.Get()) h->SetActive(true);
  DestroyImmediate(Owner());
}

}  // namespace lab
