#pragma once
// Engine objects built from content assets: the UI's sprites, textures,
// materials, meshes, audio clips and animation clips.
//
// Each is built once per asset and shared: two templates of one bundle that
// name the same sprite get the same Sprite object. The cache holds the
// asset weakly, so when its bundle is unloaded (or the built-in resources
// are cleared) the engine object is released too; instances that still use
// it keep their own reference.
//
// Everything here is for the main thread.

#include <memory>
#include <string>
#include <string_view>

#include "platform/content/AssetSource.h"

namespace lab {

struct Sprite;
class Texture2D;
class Material;
class Mesh;
class AudioClip;
class AnimationClip;

// Adapters from one asset (already found) to its engine object.
std::shared_ptr<Sprite> SpriteFromAsset(const std::shared_ptr<const SpriteAsset>& asset);
std::shared_ptr<Texture2D> TextureFromImage(const std::shared_ptr<const ImageData>& image, const std::string& name);
// Textures named by the material are sprites found through `textures`.
std::shared_ptr<Material> MaterialFromAsset(const std::shared_ptr<const MaterialAsset>& asset, AssetSource* textures);
std::shared_ptr<Mesh> MeshFromAsset(const std::shared_ptr<const MeshAsset>& asset);
// nullptr (and an error line) when the bytes do not decode.
std::shared_ptr<const AudioClip> AudioClipFromAsset(const std::shared_ptr<const AudioAsset>& asset);

// Lookups by name through a source; nullptr when the name resolves to nothing.
std::shared_ptr<Sprite> FindSprite(AssetSource& source, std::string_view name);
std::shared_ptr<Texture2D> FindTexture(AssetSource& source, std::string_view spriteName);
std::shared_ptr<Material> FindMaterial(AssetSource& source, std::string_view name);
std::shared_ptr<Mesh> FindMesh(AssetSource& source, std::string_view name);
std::shared_ptr<const AudioClip> FindAudioClip(AssetSource& source, std::string_view name);
std::shared_ptr<const AnimationClip> FindAnimationClip(AssetSource& source, std::string_view name);

// The asset name an engine object was built from (for writing templates);
// empty when it was not built from an asset.
std::string AssetNameOf(const void* engineObject);

// Drops the engine objects whose assets are gone. Bundles and the built-in
// resources call it when they release their assets.
void ReleaseUnusedEngineAssets();
// How many engine objects are cached (tests).
size_t CachedEngineAssetCount();

}  // namespace lab
