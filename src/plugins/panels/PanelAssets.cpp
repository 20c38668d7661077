#include "plugins/panels/PanelAssets.h"

#include "actions/AudioUtils.h"
#include "bundles/LoadABManager.h"
#include "platform/content/Assets.h"
#include "platform/core/SceneObject.h"
#include "platform/scene3d/Texture.h"
#include "platform/ui/Graphic.h"

#include <algorithm>
#include <vector>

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
  if (Sprites()) return Sprites()(folder, name);
  std::shared_ptr<const SpriteAsset> asset =
      LoadABManager::Instance()->loadAsset<SpriteAsset>(std::string(folder), std::string(name));
  if (!asset || !asset->texture || asset->texture->Empty()) return nullptr;
  // Decoded pictures are top row first; textures are bottom row first.
  const ImageData& image = *asset->texture;
  const size_t row = static_cast<size_t>(image.width) * 4;
  std::vector<std::uint8_t> pixels(image.rgba.size());
  for (int y = 0; y < image.height; ++y)
    std::copy_n(image.rgba.begin() + static_cast<std::ptrdiff_t>(y * row), row,
                pixels.begin() + static_cast<std::ptrdiff_t>((image.height - 1 - y) * row));
  auto texture = std::make_shared<Texture2D>(image.width, image.height, TextureFormat::RGBA32);
  texture->SetPixelData(std::move(pixels));
  auto sprite = Sprite::Create(texture, std::string(name));
  if (asset->rect.z > 0 && asset->rect.w > 0)
    sprite->rect = UiRect{asset->rect.x, asset->rect.y, asset->rect.z, asset->rect.w};
  sprite->pivot = asset->pivot;
  sprite->border = asset->border;
  sprite->pixelsPerUnit = asset->pixelsPerUnit;
  return sprite;
}

std::shared_ptr<const SceneObject> PanelAssets::LoadTemplate(std::string_view folder, std::string_view name) {
  if (Templates()) return Templates()(folder, name);
  return LoadABManager::Instance()->loadAsset<SceneObject>(std::string(folder), std::string(name));
}

std::shared_ptr<const AudioClip> PanelAssets::LoadClip(std::string_view folder, std::string_view name) {
  return AudioUtils::LoadClip(folder, name);
}

}  // namespace lab
