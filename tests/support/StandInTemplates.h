#pragma once
// A unit test's own templates served by the bundle loader as if a loaded
// bundle held them (LoadABManager::standInSources): the plugins and the
// sequencer ask the loader as in the player.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "bundles/LoadABManager.h"
#include "platform/content/AssetSource.h"
#include "platform/content/Assets.h"
#include "platform/core/SceneObject.h"

namespace lab::test {

class StandInTemplates : public AssetSource {
 public:
  // The template of that name, or nullptr.
  using Lookup = std::function<std::shared_ptr<const SceneObject>(const std::string& name)>;
  explicit StandInTemplates(Lookup lookup) : lookup_(std::move(lookup)) {}
  std::shared_ptr<const void> FindAsset(AssetKind kind, std::string_view name) override {
    if (kind != AssetKind::Template || !lookup_) return nullptr;
    return lookup_(std::string(name));
  }
  std::string Describe() const override { return "a test's templates"; }

 private:
  Lookup lookup_;
};

// Serves `lookup`'s templates through the scene's bundle loader.
inline void ServeTemplates(StandInTemplates::Lookup lookup) {
  LoadABManager::Instance()->standInSources.push_back(std::make_shared<StandInTemplates>(std::move(lookup)));
}

// Serves a test's table of templates, keyed "abPath|name" or by the name
// alone; the table is read at each lookup, so a test may change it later.
template <typename Table>
void ServeTemplateTable(const Table& table) {
  ServeTemplates([&table](const std::string& name) -> std::shared_ptr<const SceneObject> {
    for (const auto& [key, templ] : table) {
      const auto bar = key.rfind('|');
      if ((bar == std::string::npos ? key : key.substr(bar + 1)) == name) return templ;
    }
    return nullptr;
  });
}

}  // namespace lab::test
