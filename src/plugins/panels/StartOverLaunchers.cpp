/*
 * Registers the launchers of the start and end pages and sets up the title bar. Each launcher
 * instantiates its page's template, attaches the panel component in code and passes it the step's
 * value and completion action. The helpers for the record reply and for labels are shared with the
 * panels themselves.
 */
#include "plugins/panels/StartOverLaunchers.h"

#include "engine/ExperimentManager.h"
#include "engine/StepLaunchers.h"
#include "platform/core/Log.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneObject.h"
#include "platform/ui/Text.h"
#include "plugins/panels/BoardContent.h"
#include "plugins/panels/CardLaunchers.h"
#include "plugins/panels/ExpPlugin_OverExperiment.h"
#include "plugins/panels/ExpPlugin_StartExperiment.h"
#include "plugins/panels/ExpPlugin_TopMenu.h"
#include "session/GameDataManager.h"
#include "session/JsonValue.h"

namespace lab {

void StoreCreatedRecord(const lab::Json& reply) {
  if (!reply.is_object() || !reply.contains("status")) {
    Log::Warning("Start page: the record reply has no \"status\"; no record id stored");
    return;
  }
  try {
    if (JsonInt(reply["status"]) != 200) {
      Log::Warningf("Start page: the record was not created (status {})", JsonText(reply["status"]));
      return;
    }
    // The id is read into a local first, so an exception on the way to "data"."id" leaves expId
    // unchanged and ends in the log below.
    const std::int32_t id = JsonInt(JsonAt(JsonAt(reply, "data"), "id"));
    GameDataManager::Instance()->expId = id;
  } catch (const std::exception& e) {
    Log::Errorf("Start page: the record reply is not understood ({}); no record id stored", e.what());
  }
}

void SetRichLabel(SceneObject& target, int fontSize, const std::string& text) {
  // An existing label is reused, so calling this again restyles it instead of adding a second one.
  Text* label = target.GetOrAddComponent<Text>();
  label->SetFontSize(fontSize);
  label->color = Color(0, 0, 0, 1);
  label->SetAlignment(TextAnchor::MiddleCenter);
  label->SetSupportRichText(true);
  label->SetText(text);
}

void RegisterStartOverLaunchers() {
  StepLaunchers::Register("startExperiment", [](StepContext& c) {
    SceneObject* page =
        InstantiatePluginTemplate(c, "exp_plugins/ui/startexperiment/startexperiment", "StartExperiment");
    page->AddComponent<ExpPlugin_StartExperiment>()->Init(c.exp, c.root, c.value, c.myAction);
  });
  StepLaunchers::Register("overExperiment", [](StepContext& c) {
    // The hint and any open record are dealt with before the end page is created. A missing hint
    // is normal: it is logged as an empty name and skipped.
    SceneObject* hint = FindExpChild(c.exp, "Hint(Clone)");
    Log::Info("hint：" + (hint ? hint->Name() : std::string()));
    if (hint) DestroyImmediate(hint);
    CloseOpenRecord(c.exp);
    SceneObject* page = InstantiatePluginTemplate(c, "exp_plugins/ui/overexperiment/overexperiment", "OverExperiment");
    page->AddComponent<ExpPlugin_OverExperiment>()->Init(c.exp, c.root, c.value, c.myAction);
  });
}

void InitTitleBar(SceneObject* title, SceneObject* exp, SceneObject* root, const std::string& name) {
  // The menu is set up before the name is looked up, so a template without "bg/title" still gets
  // working controls.
  title->AddComponent<ExpPlugin_TopMenu>()->Init(exp, root);
  if (SceneObject* label = title->Find("bg/title"))
    SetRichLabel(*label, 30, name);
  else
    Log::Error("Title bar: the template has no \"bg/title\"; the experiment name is not shown");
}

}  // namespace lab
