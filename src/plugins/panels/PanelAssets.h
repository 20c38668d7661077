#pragma once
// The experiment's own assets as the panels use them: sprites, object
// templates and sounds by content folder ("BlackBoard_Sprite", "Prefab",
// "BlackBoard_Audio", ...) and name. A miss gives nullptr; the lookup
// behind it has logged it.

#include <functional>
#include <memory>
#include <string_view>

namespace lab {

class AudioClip;
class SceneObject;
struct Sprite;

struct PanelAssets {
  static std::shared_ptr<Sprite> LoadSprite(std::string_view folder, std::string_view name);
  static std::shared_ptr<const SceneObject> LoadTemplate(std::string_view folder, std::string_view name);
  static std::shared_ptr<const AudioClip> LoadClip(std::string_view folder, std::string_view name);

  // Replaces where sprites and templates come from (tests, tools).
  using SpriteLookup = std::function<std::shared_ptr<Sprite>(std::string_view folder, std::string_view name)>;
  using TemplateLookup =
      std::function<std::shared_ptr<const SceneObject>(std::string_view folder, std::string_view name)>;
  static void SetSpriteLookup(SpriteLookup lookup);
  static void SetTemplateLookup(TemplateLookup lookup);
};

}  // namespace lab
