#include "app/Connections.h"

#include <string>
#include <vector>

#include "boot/Boot.h"
#include "boot/Config.h"
#include "engine/StepLaunchers.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/scene3d/Material.h"

#if HAVE_LAB_PLATFORM_CONTENT
#include "platform/content/EngineAssets.h"
#include "platform/content/Resources.h"
#endif
#if HAVE_LAB_BUNDLES
#include "bundles/LoadABManager.h"
#endif
#if HAVE_LAB_ACTIONS
#include "actions/AnimationUtils.h"
#include "actions/AudioUtils.h"
#include "actions/CameraUtils.h"
#include "actions/ComponentUtils.h"
#include "actions/LabelUtils.h"
#include "actions/ModelUtils.h"
#include "actions/SceneActionLaunchers.h"
#endif
#if HAVE_LAB_PLUGINS_INTERACTION
#include "plugins/interaction/InteractionLaunchers.h"
#include "plugins/interaction/WireLaunchers.h"
#endif
#if HAVE_LAB_PLUGINS_PANELS
#include "plugins/panels/PanelLaunchers.h"
#include "plugins/panels/StartOverLaunchers.h"
#include "views/OverlayTemplates.h"
#endif

namespace lab {

void ConnectSubsystems() {
  std::vector<std::string> missing;
  RegisterEngineLaunchers();

#if HAVE_LAB_PLATFORM_CONTENT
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
#else
  missing.push_back("built-in resources");
#endif

#if HAVE_LAB_BUNDLES
  BootLinks::loadAll = [](SceneObject* loading, const lab::Json& script, std::function<void()> done) {
    LoadABManager::Instance()->loadAll(loading, script, std::move(done));
  };
  BootLinks::loadAB = [](const std::string& abPath, const std::string& name, bool expAb) {
    return LoadABManager::Instance()->loadAB<SceneObject>(abPath, name, expAb);
  };
#else
  missing.push_back("bundle loader");
#endif

#if HAVE_LAB_ACTIONS
  BootLinks::addRootActions = [](SceneObject* root) {
    root->AddComponent<AnimationUtils>();
    root->AddComponent<ComponentUtils>();
    root->AddComponent<CameraUtils>();
    root->AddComponent<ModelUtils>();
  };
  BootLinks::addAudioAndLabels = [](SceneObject* audios, SceneObject* labels) {
    audios->AddComponent<AudioUtils>();
    if (labels) labels->AddComponent<LabelUtils>();
  };
  RegisterSceneActionLaunchers();
#else
  missing.push_back("action components");
#endif

#if HAVE_LAB_PLUGINS_PANELS
  RegisterBoardLaunchers();
  RegisterActionLaunchers();
  RegisterStartOverLaunchers();
  // The overlays' templates and the component types their files hold, before
  // anything instantiates one.
  RegisterOverlayTemplates();
#else
  missing.push_back("panel plugins");
#endif

#if HAVE_LAB_PLUGINS_INTERACTION
  RegisterInteractionLaunchers();
  // The wire plugins' keys, and the tube and line components templates name.
  RegisterWireLaunchers();
#else
  missing.push_back("interaction plugins");
#endif

  for (const std::string& part : missing) Log::Warning("Player: " + part + " not built into this player");
}

}  // namespace lab
