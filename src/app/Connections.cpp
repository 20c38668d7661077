#include "app/Connections.h"

#include <string>
#include <vector>

#include "boot/Boot.h"
#include "boot/Config.h"
#include "engine/StepLaunchers.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/scene3d/Material.h"

#include "actions/AnimationUtils.h"
#include "actions/AudioUtils.h"
#include "actions/CameraUtils.h"
#include "actions/ComponentUtils.h"
#include "actions/LabelUtils.h"
#include "actions/ModelUtils.h"
#include "actions/SceneActionLaunchers.h"
#include "bundles/ABManager.h"
#include "bundles/LoadABManager.h"
#include "platform/content/EngineAssets.h"
#include "platform/content/Resources.h"
#include "plugins/interaction/InteractionLaunchers.h"
#include "plugins/interaction/ViewUiLaunchers.h"
#include "plugins/interaction/WireLaunchers.h"
#include "plugins/panels/CardLaunchers.h"
#include "plugins/panels/PanelLaunchers.h"
#include "plugins/panels/QuizLaunchers.h"
#include "plugins/panels/StartOverLaunchers.h"
#include "views/LoadingPK.h"
#include "views/OverlayTemplates.h"
#include "views/ResultViews.h"

namespace lab {

void ConnectSubsystems() {
  RegisterEngineLaunchers();

  if (!Config::resourcesDir.empty()) Resources::SetRoot(Config::resourcesDir);
  BootLinks::loadBuiltinTemplate = [](const std::string& path) { return Resources::Load<SceneObject>(path); };
  BootLinks::loadBuiltinText = [](const std::string& name) -> std::optional<std::string> {
    if (auto text = Resources::Load<TextAsset>(name)) return text->bytes;
    return std::nullopt;
  };
  // The shared engine material of the file, with its textures: every caller
  // (and every template that names it) gets the same object.
  BootLinks::loadBuiltinMaterial = [](const std::string& path) -> std::shared_ptr<Material> {
    return FindMaterial(Resources::Source(), path);
  };
  BootLinks::unloadUnusedAssets = [] { Resources::ClearCache(); };

  BootLinks::initAB = [](const lab::Json& script, std::function<void()> done) {
    return ABManager::Instance()->InitABAsync(script, std::move(done));
  };
  BootLinks::loadAll = [](SceneObject* loading, const lab::Json& script, std::function<void()> done) {
    LoadABManager::Instance()->loadAll(loading, script, std::move(done));
  };
  BootLinks::loadAB = [](const std::string& abPath, const std::string& name, bool expAb) {
    return LoadABManager::Instance()->loadAB<SceneObject>(abPath, name, expAb);
  };

  BootLinks::addRootActions = [](SceneObject* root) {
    root->AddComponent<AnimationUtils>();
    root->AddComponent<ComponentUtils>();
    root->AddComponent<CameraUtils>();
    root->AddComponent<ModelUtils>();
  };
  // The loading screen's quit button.
  BootLinks::attachLoading = [](SceneObject* loading) { loading->AddComponent<Loading>(); };
  // The PK lobby: its component on the template's instance, with the root.
  BootLinks::attachPkLobby = [](SceneObject* lobby, SceneObject* root) {
    if (!lobby) return;
    LoadingPK* l = lobby->AddComponent<LoadingPK>();
    l->expObject = root;
  };
  BootLinks::addAudioAndLabels = [](SceneObject* audios, SceneObject* labels) {
    audios->AddComponent<AudioUtils>();
    if (labels) labels->AddComponent<LabelUtils>();
  };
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

}  // namespace lab
