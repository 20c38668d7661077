/*
 * Fetches sprites, templates and sounds for the panels by folder and name. LoadSprite and
 * LoadTemplate ask a replaceable lookup if one is set and otherwise load through LoadABManager;
 * LoadClip goes to AudioUtils whatever lookups are set. The lookups are shared by the whole
 * program and stay in force until set again.
 */
#include "plugins/panels/PanelAssets.h"

#include "actions/AudioUtils.h"
#include "bundles/LoadABManager.h"
#include "platform/content/Assets.h"
#include "platform/content/EngineAssets.h"
#include "platform/core/SceneObject.h"
#include "platform/ui/Graphic.h"

namespace lab {

namespace {
// Built on first use, so setting a lookup does not depend on the order in which static objects are
// initialised.
PanelAssets::SpriteLookup& Sprites() {
  static PanelAssets::SpriteLookup lookup;
  return lookup;
}
PanelAssets::TemplateLookup& Templates() {
  static PanelAssets::TemplateLookup lookup;
  return lookup;
}
}  // namespace

// An empty function brings back loading from the bundles.
void PanelAssets::SetSpriteLookup(SpriteLookup lookup) { Sprites() = std::move(lookup); }
void PanelAssets::SetTemplateLookup(TemplateLookup lookup) { Templates() = std::move(lookup); }

std::shared_ptr<Sprite> PanelAssets::LoadSprite(std::string_view folder, std::string_view name) {
  // A set lookup has the last word: its nullptr is returned as a miss, with no second try in the
  // bundles.
  if (Sprites()) return Sprites()(folder, name);
  std::shared_ptr<const SpriteAsset> asset =
      LoadABManager::Instance()->loadAsset<SpriteAsset>(std::string(folder), std::string(name));
  if (!asset || !asset->texture || asset->texture->Empty()) return nullptr;
  // The shared sprite of the asset, as templates of the bundle get it: one
  // texture per picture, rows as textures keep them.
  return SpriteFromAsset(asset);
}

std::shared_ptr<const SceneObject> PanelAssets::LoadTemplate(std::string_view folder, std::string_view name) {
  if (Templates()) return Templates()(folder, name);
  return LoadABManager::Instance()->loadAsset<SceneObject>(std::string(folder), std::string(name));
}

std::shared_ptr<const AudioClip> PanelAssets::LoadClip(std::string_view folder, std::string_view name) {
  return AudioUtils::LoadClip(folder, name);
}

}  // namespace lab
