/*
 * Runs the black board from opening to the button press. Init stores the value and callback, hides
 * the hint on request, starts the sound, fills the content and finally wires the button. A press
 * goes through OnContinue to CloseBoardAndComplete, which calls accomplish to restore the hint and
 * remove the board before the step completes.
 */
#include "plugins/panels/ExpPlugin_BlackBoard.h"

#include "actions/AudioUtils.h"
#include "platform/audio/AudioSource.h"
#include "platform/core/Log.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneObject.h"
#include "platform/ui/Controls.h"
#include "plugins/panels/BoardContent.h"

namespace lab {

void ExpPlugin_BlackBoard::Init(SceneObject* exp, SceneObject* /*root*/, const lab::Json& jsonData,
                                std::function<void()> action) {
  myAction = std::move(action);
  // Kept as a member because the press, long after Init has returned, still needs the value for
  // its closing animation.
  value_ = jsonData;
  if (!value_.is_object()) {
    Log::Errorf("BlackBoard: the value is not an object ({}); the board does not complete the step", value_.dump());
    return;
  }
  if (value_.contains("hintHide")) {
    if (SceneObject* found = FindExpChild(exp, "Hint(Clone)")) {
      hint = found;
      // Removed, not paused: the hint's sound stays off for good.
      if (auto* sound = found->GetComponent<AudioSource>()) DestroyImmediate(sound);
      found->SetActive(false);
    }
  }
  if (value_.contains("audio")) PlayBoardSound(*Owner(), "BlackBoard_Audio", ScriptValue::Text(value_["audio"]));

  // Must succeed before the button is wired: on a problem the listener is never added, so a press
  // cannot complete the step.
  if (std::optional<std::string> problem = FillBoardContent(*Owner(), value_)) {
    Log::Error("BlackBoard: " + *problem + "; the board does not complete the step");
    return;
  }
  SceneObject* continueObject = Owner()->Find("bg/continue");
  Button* button = continueObject ? continueObject->GetComponent<Button>() : nullptr;
  if (!button) {
    Log::Error("BlackBoard: the template has no button \"bg/continue\"; the board does not complete the step");
    return;
  }
  // The listener holds a checked reference, so a click that arrives after the component is gone
  // does nothing.
  Ref<ExpPlugin_BlackBoard> self(this);
  button->onClick.AddListener([self] {
    if (self) self->OnContinue();
  });
}

void ExpPlugin_BlackBoard::OnContinue() {
  // Only the first press counts; a second one would run the step's completion again.
  if (pressed_) return;
  pressed_ = true;
  CloseBoardAndComplete("BlackBoard", value_, myAction, [this] { accomplish(); });
}

void ExpPlugin_BlackBoard::accomplish() {
  // The hint comes back first, because destroying the owner also destroys this component and its
  // members.
  if (SceneObject* h = hint.Get()) h->SetActive(true);
  DestroyImmediate(Owner());
}

}  // namespace lab
