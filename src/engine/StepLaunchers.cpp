#include "engine/StepLaunchers.h"

#include <map>
#include <stdexcept>

#include "bundles/LoadABManager.h"
#include "engine/ExperimentDataManager.h"
#include "platform/content/EngineAssets.h"
#include "platform/content/Resources.h"
#include "platform/core/Log.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneObject.h"
#include "session/JsonValue.h"

namespace lab {

namespace {
// A function-local static is built at the first call, so registration works no matter which
// library comes first. std::less<> lets a string_view be looked up without building a std::string.
std::map<std::string, StepLauncher, std::less<>>& Registry() {
  static std::map<std::string, StepLauncher, std::less<>> registry;
  return registry;
}

// The direct child of "Exp" with that name, active or not.
SceneObject* ExpChild(SceneObject* exp, std::string_view name) {
  if (!exp) return nullptr;
  for (size_t i = 0; i < exp->ChildCount(); ++i) {
    SceneObject* c = exp->Child(i);
    if (c->IsAlive() && c->Name() == name) return c;
  }
  return nullptr;
}
}  // namespace

// Registering a launcher does not extend this list: a new step key has to be written here by hand
// as well. The views point at string literals, so they stay valid for the whole run.
const std::vector<std::string_view>& StepLaunchers::KnownKeys() {
  static const std::vector<std::string_view> keys = {"startExperiment",
                                                     "overExperiment",
                                                     "blackBoard",
                                                     "closeBlackBoardHold",
                                                     "blackBoardHold",
                                                     "yellowBoard",
                                                     "hint",
                                                     "models",
                                                     "continue",
                                                     "feature",
                                                     "closeFeatures",
                                                     "electricWire",
                                                     "electricWire2",
                                                     "chartlet",
                                                     "animation",
                                                     "playAnimations",
                                                     "closeAnimation",
                                                     "transcribe",
                                                     "audio",
                                                     "closeAudios",
                                                     "mainCamera",
                                                     "modelLabel",
                                                     "closeModelLabel",
                                                     "marquee",
                                                     "record",
                                                     "arbitrarily"};
  return keys;
}

void StepLaunchers::Register(const std::string& key, StepLauncher launcher) { Registry()[key] = std::move(launcher); }

// The pointer leads into the map's own node: registering other keys leaves it valid, Clear does
// not. A key registered with an empty function counts as not found, so a non-null result can be
// called.
const StepLauncher* StepLaunchers::Find(std::string_view key) {
  auto it = Registry().find(key);
  return it == Registry().end() || !it->second ? nullptr : &it->second;
}

void StepLaunchers::Clear() { Registry().clear(); }

SceneObject* InstantiatePluginTemplate(StepContext& context, const std::string& abPath, const std::string& name) {
  std::shared_ptr<const SceneObject> original = LoadABManager::Instance()->loadAB<SceneObject>(abPath, name, false);
  if (!original) throw std::runtime_error("template " + name + " (" + abPath + ") is not available");
  Scene& scene = context.exp && context.exp->GetScene() ? *context.exp->GetScene() : Scene::Current();
  return scene.Instantiate(*original, context.exp, false);
}

void CloseFeatureCards(const lab::Json& names) {
  auto& features = ExperimentDataManager::Instance()->features;
  // The table's entries stay: a closed card reads as empty afterwards.
  if (names.is_array() && !names.empty()) {
    for (const auto& item : names) {
      // find, unlike operator[], adds no entry for an unknown name. A name listed twice destroys
      // its card once, as the reference is empty the second time.
      auto it = features.find(JsonText(item));
      if (it == features.end()) continue;
      if (SceneObject* o = it->second.Get()) DestroyImmediate(o);
    }
  } else {
    // A snapshot: destroying a card may touch the table.
    std::vector<Ref<SceneObject>> cards;
    for (auto& [name, ref] : features) cards.push_back(ref);
    for (auto& ref : cards)
      if (SceneObject* o = ref.Get()) DestroyImmediate(o);
  }
}

void RegisterEngineLaunchers() {
  StepLaunchers::Register("closeBlackBoardHold", [](StepContext& c) {
    if (SceneObject* hold = ExpChild(c.exp, "BlackBoardHold(Clone)")) DestroyImmediate(hold);
  });
  // The key's value is passed on unchanged: ["a"] closes card a, while [] or a value that is not
  // an array closes every card.
  StepLaunchers::Register("closeFeatures", [](StepContext& c) { CloseFeatureCards(c.value); });
}

}  // namespace lab
