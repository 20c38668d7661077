/*
 * Builds a one-tap message card. Init stores the step's callback and value, plays the optional
 * sound, creates the label on "bg/text" and hooks the button on "bg". OnPress later hands the
 * stored value and callback to CloseBoardAndComplete, with accomplish as the way to remove the
 * card.
 */
#include "plugins/panels/ExpPlugin_YellowBoard.h"

#include "actions/AudioUtils.h"
#include "platform/core/Log.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneObject.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Text.h"
#include "plugins/panels/BoardContent.h"

namespace lab {

void ExpPlugin_YellowBoard::Init(SceneObject* /*exp*/, SceneObject* /*root*/, const lab::Json& jsonData,
                                 std::function<void()> action) {
  myAction = std::move(action);
  value_ = jsonData;
  if (!value_.is_object() || !value_.contains("text")) {
    Log::Errorf("YellowBoard: the value has no \"text\" ({}); the card does not complete the step", value_.dump());
    return;
  }
  // The sound starts before the template is checked, so it is requested even when the button or
  // text then turns out to be absent.
  if (value_.contains("audio")) PlayBoardSound(*Owner(), "YellowBoard_Audio", ScriptValue::Text(value_["audio"]));

  SceneObject* textObject = Owner()->Find("bg/text");
  SceneObject* bg = Owner()->Find("bg");
  Button* button = bg ? bg->GetComponent<Button>() : nullptr;
  if (!textObject || !button) {
    Log::Error(
        "YellowBoard: the template needs the button \"bg\" and its child \"bg/text\"; the card does not "
        "complete the step");
    return;
  }
  auto* label = textObject->AddComponent<Text>();
  label->SetFontSize(60);
  label->SetColor(Color::Black());
  label->SetAlignment(TextAnchor::MiddleCenter);
  label->SetFontStyle(FontStyle::Bold);
  label->SetSupportRichText(true);
  label->SetText(ScriptValue::Text(value_["text"]));

  // The listener holds a Ref and tests it, instead of a bare this, so a tap after the component is
  // gone does nothing.
  Ref<ExpPlugin_YellowBoard> self(this);
  button->onClick.AddListener([self] {
    if (self) self->OnPress();
  });
}

void ExpPlugin_YellowBoard::OnPress() {
  // A second tap while the card is still closing must not complete the step twice.
  if (pressed_) return;
  pressed_ = true;
  CloseBoardAndComplete("YellowBoard", value_, myAction, [this] { accomplish(); });
}

void ExpPlugin_YellowBoard::accomplish() { DestroyImmediate(Owner()); }

}  // namespace lab
