/*
 * Wires the program together: one function fills the registries of launchers, templates and
 * component types, the other builds the set of callbacks and pointers that start-up works with.
 * The registries have to be filled before a script or template is read, so the first function runs
 * before the first scene is created. The services hold plain functions that fetch the bundle
 * managers when called, plus a pointer to the caller's session server, which is not owned.
 */
#include "app/Connections.h"

#include <string>
#include <vector>

#include "actions/SceneActionLaunchers.h"
#include "bundles/ABManager.h"
#include "bundles/LoadABManager.h"
#include "engine/StepLaunchers.h"
#include "flows/ResultViews.h"
#include "flows/SessionServer.h"
#include "platform/content/Resources.h"
#include "plugins/interaction/InteractionLaunchers.h"
#include "plugins/interaction/ViewUiLaunchers.h"
#include "plugins/interaction/WireLaunchers.h"
#include "plugins/panels/CardLaunchers.h"
#include "plugins/panels/PanelLaunchers.h"
#include "plugins/panels/QuizLaunchers.h"
#include "plugins/panels/StartOverLaunchers.h"
#include "session/Config.h"
#include "views/OverlayTemplates.h"

namespace lab {

void ConnectSubsystems() {
  RegisterEngineLaunchers();

  // Config has to be filled in before this call; an empty setting leaves the resource root as it
  // is.
  if (!Config::resourcesDir.empty()) Resources::SetRoot(Config::resourcesDir);
  RegisterSceneActionLaunchers();

  RegisterBoardLaunchers();
  RegisterActionLaunchers();
  RegisterStartOverLaunchers();
  RegisterQuizLaunchers();
  // "continue", "feature", "chartlet", "record".
  RegisterCardLaunchers();
  // The overlays' templates and the component types their files hold, before
  // anything instantiates one.
  RegisterOverlayTemplates();
  RegisterResultViews();
  RegisterViewUiLaunchers();

  RegisterInteractionLaunchers();
  // The wire plugins' keys, and the tube and line components templates name.
  RegisterWireLaunchers();
}

StartUpServices PlayerStartUpServices(SessionServer& server) {
  StartUpServices services;
  services.updateBundles = [](const lab::Json& script, std::function<void()> done) {
    ABManager* update = ABManager::Instance();
    // A stopped update's choices go on start-up's failure screen.
    update->onStopped = [](const std::string& reason, std::function<void()> retry, std::function<void()> offline) {
      // Set before the update starts, so an early stop finds it. Start-up is looked up at the
      // moment of the stop, and without one the report is dropped.
      if (Boot* boot = Boot::Current()) boot->ShowStopped("资源下载失败", reason, {std::move(retry), std::move(offline)});
    };
    return update->InitABAsync(script, std::move(done));
  };
  services.loadBundles = [](SceneObject* loading, const lab::Json& script, std::function<void()> done) {
    LoadABManager::Instance()->loadAll(loading, script, std::move(done));
  };
  services.session = &server;
  services.frame.initTitleBar = InitTitleBar;
  services.frame.initViewUi = InitViewUi;
  return services;
}

}  // namespace lab
