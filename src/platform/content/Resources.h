#pragma once
// The built-in resources: a folder shipped beside the player ("resources"),
// loaded by path without extension: Resources::Load<SceneObject>("Prefabs/Loading"),
// Resources::Load<MaterialAsset>("Materials/transparent"),
// Resources::Load<TextAsset>("7_Bio_21"), Resources::Load<SpriteAsset>("ui/panel").
//
// Files by kind: templates, materials and clips are ".json"; sprites ".png",
// ".jpg", ".jpeg" or ".webp" (with an optional "<name>.sprite.json" beside
// for rect, pivot and border); audio ".wav" or ".ogg"; models ".gltf" or
// ".glb"; text assets any of ".txt", ".json", ".bytes", ".gif" or the exact
// name. Loaded assets are cached until ClearCache.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "platform/content/AssetSource.h"

namespace lab {

class Resources {
 public:
  // The folder; empty: LAB_RESOURCES_DIR from the environment, else the
  // first "resources" folder found beside the executable or up to three
  // folders above it.
  static void SetRoot(const std::filesystem::path& root);
  static std::filesystem::path Root();

  // nullptr when the path names nothing of that kind (no log line: the
  // caller reports what a miss means). A file that exists but is broken is
  // logged by its reader.
  template <typename T>
  static std::shared_ptr<const T> Load(std::string_view path) {
    return Source().Find<T>(path);
  }
  // The built-in resources as an asset source (asset names are paths).
  static AssetSource& Source();
  static void ClearCache();
};

// Serves every template file under the resources folder (a ".json" object
// with "format") as a built-in template of BuiltinTemplates, by its path
// without extension ("toast/toast"). File templates win over code-built
// ones of the same path. Setting or finding the root calls it; returns how
// many templates were registered.
int RegisterResourceTemplates();

}  // namespace lab
