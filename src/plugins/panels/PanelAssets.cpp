#include "plugins/panels/PanelAssets.h"

#include "actions/AudioUtils.h"
#include "platform/core/SceneObject.h"
#include "platform/ui/Graphic.h"

namespace lab {

namespace {
PanelAssets::SpriteLookup& Sprites() {
  static PanelAssets::SpriteLookup lookup;
  return lookup;
}
PanelAssets::TemplateLookup& Templates() {
  static PanelAssets::TemplateLookup lookup;
  return lookup;
}
}  // namespace

void PanelAssets::SetSpriteLookup(SpriteLookup lookup) { Sprites() = std::move(lookup); }
void PanelAssets::SetTemplateLookup(TemplateLookup lookup) { Templates() = std::move(lookup); }

std::shared_ptr<Sprite> PanelAssets::LoadSprite(std::string_view folder, std::string_view name) {
  return Sprites() ? Sprites()(folder, name) : nullptr;
}

std::shared_ptr<const SceneObject> PanelAssets::LoadTemplate(std::string_view folder, std::string_view name) {
  return Templates() ? Templates()(folder, name) : nullptr;
}

std::shared_ptr<const AudioClip> PanelAssets::LoadClip(std::string_view folder, std::string_view name) {
  return AudioUtils::LoadClip(folder, name);
}

}  // namespace lab
