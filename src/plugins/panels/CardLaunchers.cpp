/*
 * Registers the launchers for four step keys with the sequencer's registry. A launcher
 * instantiates its panel template, adds the matching component and passes the step's value and
 * completion callback to that component's Init. The chartlet and record launchers first look for
 * an earlier panel by its clone name, so a repeated key replaces, updates or removes it, while
 * continue and feature just add a card.
 */
#include "plugins/panels/CardLaunchers.h"

#include "engine/StepLaunchers.h"
#include "platform/core/Log.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneObject.h"
#include "plugins/panels/BoardContent.h"
#include "plugins/panels/ExpPlugin_Cards.h"
#include "plugins/panels/ExpPlugin_Chartlet.h"
#include "plugins/panels/ExpPlugin_Record.h"

namespace lab {

// A missing panel, or one without its component, is passed over silently, so callers need no check
// of their own.
void CloseOpenRecord(SceneObject* exp) {
  if (SceneObject* record = FindExpChild(exp, "Record(Clone)"))
    if (auto* plugin = record->GetComponent<ExpPlugin_Record>()) plugin->close();
}

void RegisterCardLaunchers() {
  StepLaunchers::Register("continue", [](StepContext& c) {
    SceneObject* card = InstantiatePluginTemplate(c, "exp_plugins/ui/continue/continue", "Continue");
    card->AddComponent<ExpPlugin_Continue>()->Init(c.exp, c.root, c.value, c.myAction);
  });
  StepLaunchers::Register("feature", [](StepContext& c) {
    SceneObject* card = InstantiatePluginTemplate(c, "exp_plugins/ui/feature/feature", "Feature");
    card->AddComponent<ExpPlugin_Feature>()->Init(c.exp, c.root, c.value, c.myAction);
  });
  StepLaunchers::Register("chartlet", [](StepContext& c) {
    // The old picture goes before the value is examined, so a value without "sprite" is how a
    // sequence removes the chartlet.
    if (SceneObject* old = FindExpChild(c.exp, "Chartlet(Clone)")) DestroyImmediate(old);
    if (!c.value.is_object() || !c.value.contains("sprite")) return;
    // Reached only when a new picture will be shown; a mere removal leaves the record panel as it
    // is.
    CloseOpenRecord(c.exp);
    SceneObject* chartlet = InstantiatePluginTemplate(c, "exp_plugins/ui/chartlet/chartlet", "Chartlet");
    chartlet->AddComponent<ExpPlugin_Chartlet>()->Init(c.exp, c.root, c.value, c.myAction);
  });
  StepLaunchers::Register("record", [](StepContext& c) {
    const bool hasPrefab = c.value.is_object() && c.value.contains("prefab");
    if (SceneObject* record = FindExpChild(c.exp, "Record(Clone)")) {
      if (!hasPrefab) {
        DestroyImmediate(record);
        return;
      }
      if (auto* plugin = record->GetComponent<ExpPlugin_Record>()) {
        // An open panel is updated in place through Init2, which keeps the object; Init is for a
        // newly made panel.
        plugin->Init2(c.exp, c.root, c.value, c.myAction);
        return;
      }
      Log::Warning("record: \"Record(Clone)\" has no ExpPlugin_Record; a new panel replaces it");
      DestroyImmediate(record);
    }
    SceneObject* panel = InstantiatePluginTemplate(c, "exp_plugins/ui/record/record", "Record");
    panel->AddComponent<ExpPlugin_Record>()->Init(c.exp, c.root, c.value, c.myAction);
  });
}

}  // namespace lab
