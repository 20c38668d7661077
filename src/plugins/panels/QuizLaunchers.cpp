/*
 * Registers the launchers for "hint" and "marquee", each of which instantiates a template, adds
 * its plugin and passes the step's value and callback to Init.
 */
#include "plugins/panels/QuizLaunchers.h"

#include "engine/StepLaunchers.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneObject.h"
#include "plugins/panels/BoardContent.h"
#include "plugins/panels/ExpPlugin_Hint.h"
#include "plugins/panels/ExpPlugin_Marquee.h"

namespace lab {

void RegisterQuizLaunchers() {
  StepLaunchers::Register("hint", [](StepContext& c) {
    // The old hint goes first, even when no new one follows, so a value without "text" just clears
    // the line and a new hint does not land on top of the old.
    if (SceneObject* old = FindExpChild(c.exp, "Hint(Clone)")) DestroyImmediate(old);
    if (!c.value.is_object() || !c.value.contains("text")) return;
    SceneObject* hint = InstantiatePluginTemplate(c, "exp_plugins/ui/hint/hint", "Hint");
    hint->AddComponent<ExpPlugin_Hint>()->Init(c.exp, c.root, c.value, c.myAction);
  });
  StepLaunchers::Register("marquee", [](StepContext& c) {
    SceneObject* quiz = InstantiatePluginTemplate(c, "exp_plugins/ui/marquee/marquee", "Marquee");
    quiz->AddComponent<ExpPlugin_Marquee>()->Init(c.exp, c.root, c.value, c.myAction);
  });
}

}  // namespace lab
