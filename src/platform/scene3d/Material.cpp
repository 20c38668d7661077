/*
 * Looks up material properties by name, giving a fallback for names that were not set, and holds
 * the shared default material.
 */
#include "platform/scene3d/Material.h"

namespace lab {

Color Material::GetColor(std::string_view prop) const {
  auto it = colors_.find(prop);
  return it != colors_.end() ? it->second : Color::White();
}

float Material::GetFloat(std::string_view prop, float fallback) const {
  auto it = floats_.find(prop);
  return it != floats_.end() ? it->second : fallback;
}

std::shared_ptr<Texture> Material::GetTexture(std::string_view prop) const {
  auto it = textures_.find(prop);
  return it != textures_.end() ? it->second : nullptr;
}

AlphaMode Material::GetAlphaMode() const {
  const int mode = static_cast<int>(GetFloat("_AlphaMode", 0.0f));
  // The float is truncated before the check, so 2.9 reads as Mask, while 4 falls back to Auto.
  return mode >= 0 && mode <= 3 ? static_cast<AlphaMode>(mode) : AlphaMode::Auto;
}

const std::shared_ptr<Material>& Material::Default() {
  // Built on the first call; changing it affects every holder, so take a Copy() first.
  static const std::shared_ptr<Material> material = [] {
    auto m = std::make_shared<Material>("Standard", "Default-Material");
    m->SetMainColor(Color::White());
    return m;
  }();
  return material;
}

}  // namespace lab
