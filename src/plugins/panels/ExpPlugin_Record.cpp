/*
 * Fills the folding panel from its template and drives it from the step's value. Init must run
 * first, because it finds the nodes and animations that the other methods use; Init2 reuses them
 * and leaves the content alone. Both end in Apply, which starts the content's clip and then opens
 * or closes the panel. No separate open flag is kept: the active state of "view" is what open()
 * and close() test, so a call that would change nothing returns early.
 */
#include "plugins/panels/ExpPlugin_Record.h"

#include "actions/UiUtils.h"
#include "platform/anim/Animation.h"
#include "platform/core/Log.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneObject.h"
#include "platform/ui/Controls.h"
#include "plugins/panels/PanelAssets.h"
#include "session/JsonValue.h"

namespace lab {

void ExpPlugin_Record::Init(SceneObject* /*exp*/, SceneObject* /*root*/, const lab::Json& jsonData,
                            std::function<void()> /*myAction*/) {
  const lab::Json value = jsonData.is_object() ? jsonData : lab::Json::object();
  view = Owner()->Find("view");
  SceneObject* content = Owner()->Find("view/content");
  rootAnimation = Owner()->GetComponent<Animation>();
  if (!view || !content) {
    Log::Error("Record: the template has no \"view\" with \"view/content\"; the panel stays folded");
    return;
  }
  if (value.contains("rectTransform")) UiUtils::setRectTransform(view.Get(), value["rectTransform"]);
  button = Owner()->Find("Button");
  // The listeners keep a Ref and test it on each press, so a press that arrives after the panel
  // has gone does nothing.
  Ref<ExpPlugin_Record> self(this);
  if (SceneObject* closeObject = Owner()->Find("view/close"))
    if (auto* b = closeObject->GetComponent<Button>())
      b->onClick.AddListener([self] {
        if (self) self->close();
      });
  if (SceneObject* b = button.Get())
    if (auto* press = b->GetComponent<Button>())
      press->onClick.AddListener([self] {
        if (self) self->open();
      });
  if (SceneObject* b = button.Get()) b->SetActive(true);
  // The fold is set by hand, without the "close" clip, so that open() and close() start from a
  // known state before Apply runs.
  view->SetActive(false);

  // The content: a missing or unnamed template leaves the panel empty.
  const std::string prefab = value.contains("prefab") ? JsonText(value["prefab"]) : std::string();
  if (prefab.empty()) {
    Log::Warning("Record: the value names no \"prefab\"; the panel opens empty");
  } else if (std::shared_ptr<const SceneObject> original = PanelAssets::LoadTemplate("Prefab", prefab)) {
    SceneObject* shown = Owner()->GetScene()->Instantiate(*original, content, false);
    animation = shown->GetComponent<Animation>();
  } else {
    Log::Errorf("Record: the object template {} is missing; the panel opens empty", prefab);
  }
  Apply(value);
}

void ExpPlugin_Record::Init2(SceneObject* /*exp*/, SceneObject* /*root*/, const lab::Json& jsonData,
                             std::function<void()> /*myAction*/) {
  const lab::Json value = jsonData.is_object() ? jsonData : lab::Json::object();
  if (value.contains("rectTransform"))
    if (SceneObject* v = view.Get()) UiUtils::setRectTransform(v, value["rectTransform"]);
  Apply(value);
}

void ExpPlugin_Record::Apply(const lab::Json& value) {
  playAni(value);
  // Opening needs the exact text "True". A value without "open" folds the panel, so an Init2 that
  // only moves an open panel also closes it.
  if (value.contains("open") && JsonText(value["open"]) == "True")
    open();
  else
    close();
}

void ExpPlugin_Record::playAni(const lab::Json& value) {
  Animation* shown = animation.Get();
  if (!value.is_object() || !value.contains("prefabAniName") || !shown) return;
  SceneObject* v = view.Get();
  // A clip for the content also starts unfolding a folded panel, whatever "open" says; Apply makes
  // its own choice afterwards.
  if (v && !v->ActiveSelf())
    if (Animation* panel = rootAnimation.Get()) panel->Play("open");
  const std::string clip = JsonText(value["prefabAniName"]);
  if (!shown->Play(clip)) Log::Errorf("Record: the shown object has no clip {}", clip);
}

void ExpPlugin_Record::open() {
  SceneObject* v = view.Get();
  if (!v || v->ActiveSelf()) return;
  // When the clip starts, the method ends here and switching "view" and "Button" is left to the
  // clip. Only a missing animation or a refused clip reaches the manual switch below.
  if (Animation* panel = rootAnimation.Get(); panel && panel->Play("open")) return;
  // Without the clip the panel still unfolds.
  v->SetActive(true);
  if (SceneObject* b = button.Get()) b->SetActive(false);
}

void ExpPlugin_Record::close() {
  SceneObject* v = view.Get();
  if (!v || !v->ActiveSelf()) return;
  // Mirrors open(): a clip that starts does the folding, otherwise "view" is hidden and "Button"
  // brought back by hand.
  if (Animation* panel = rootAnimation.Get(); panel && panel->Play("close")) return;
  v->SetActive(false);
  if (SceneObject* b = button.Get()) b->SetActive(true);
}

}  // namespace lab
