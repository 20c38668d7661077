/*
 * Turns content assets (sprites, pictures, materials, meshes, audio data) into the shared objects
 * that the engine draws and plays. A Find function asks an AssetSource for the asset and hands it
 * to the matching adapter, which goes through Cached: a hit returns the earlier object, a miss
 * builds one and stores it with its name. Sprites and materials get their textures through the
 * same cache, so sprites cut from one picture share one texture. Animation clips bypass the cached
 * entries and only have their name noted. AssetNameOf reads the names back for writing templates,
 * and a purge drops the objects whose asset has expired.
 */
#include "platform/content/EngineAssets.h"

#include <cstring>
#include <map>
#include <mutex>
#include <span>
#include <unordered_map>

#include "platform/anim/AnimationClip.h"
#include "platform/audio/AudioClip.h"
#include "platform/core/Log.h"
#include "platform/math/Mesh.h"
#include "platform/scene3d/Material.h"
#include "platform/scene3d/Texture.h"
#include "platform/ui/Graphic.h"

namespace lab {

namespace {

// One engine object per (asset, what was built from it). The asset is held
// weakly: its owner (a bundle, the built-in resources) decides its life.
struct CacheEntry {
  std::weak_ptr<const void> asset;
  // The strong reference that keeps the engine object alive between uses. It goes away when a
  // purge erases the entry or a rebuild overwrites it.
  std::shared_ptr<void> object;
  std::string name;
};

struct EngineAssetCache {
  // Guards the three maps and the counter below. It is not recursive, so nothing that runs while
  // it is held may call back into this cache.
  std::mutex mutex;
  // Keyed by the asset's address and the kind of engine object ("texture"
  // and "sprite" are both built from pictures).
  std::map<std::pair<const void*, int>, CacheEntry> entries;
  // Engine object -> the asset name it was built from.
  std::unordered_map<const void*, std::weak_ptr<void>> live;
  // Has the same keys as `live`: both are written together and erased together, so a name does not
  // outlive the record that tells whether its object still exists.
  std::unordered_map<const void*, std::string> names;
  size_t insertsSincePurge = 0;

  // The caller must hold the mutex. Entries go first because they own the engine objects: once an
  // entry is erased, an object that nobody else uses is destroyed, its weak pointer in `live`
  // expires, and the second loop removes its name in the same pass. With the loops swapped, those
  // names would stay until the next purge.
  void PurgeLocked() {
    for (auto it = entries.begin(); it != entries.end();) {
      if (it->second.asset.expired()) {
        it = entries.erase(it);
      } else {
        ++it;
      }
    }
    for (auto it = live.begin(); it != live.end();) {
      if (it->second.expired()) {
        names.erase(it->first);
        it = live.erase(it);
      } else {
        ++it;
      }
    }
    insertsSincePurge = 0;
  }
};

EngineAssetCache& Cache() {
  static EngineAssetCache cache;
  return cache;
}

// Half of the cache key. kModelTexture has to stay last, because ModelTexture adds its packed
// sampler setting to it and the sums would otherwise run into the values that follow.
enum Built { kSprite, kTexture, kMaterial, kMesh, kAudio, kModelTexture };

template <typename T, typename Make>
std::shared_ptr<T> Cached(const std::shared_ptr<const void>& asset, Built built, const std::string& name, Make&& make) {
  if (!asset) return nullptr;
  EngineAssetCache& cache = Cache();
  auto key = std::make_pair(asset.get(), static_cast<int>(built));
  {
    std::lock_guard lock(cache.mutex);
    auto it = cache.entries.find(key);
    // An expired entry whose address was reused by a new asset is rebuilt.
    if (it != cache.entries.end() && !it->second.asset.expired() && it->second.asset.lock() == asset)
      return std::static_pointer_cast<T>(it->second.object);
  }
  std::shared_ptr<T> object = make();  // outside the lock: materials build textures
  // A failed build is not cached, so the next lookup of the same asset tries again and logs its
  // error again.
  if (!object) return nullptr;
  std::lock_guard lock(cache.mutex);
  cache.entries[key] = CacheEntry{asset, object, name};
  // Weak, so that this record does not keep the object alive after its entry is purged.
  cache.live[object.get()] = object;
  cache.names[object.get()] = name;
  // Counts builds, not lookups. The 64th insert since the last purge sweeps out dead entries,
  // which bounds how many pile up when nobody calls ReleaseUnusedEngineAssets.
  if (++cache.insertsSincePurge >= 64) cache.PurgeLocked();
  return object;
}

void RememberName(const std::shared_ptr<const void>& object, const std::string& name) {
  EngineAssetCache& cache = Cache();
  std::lock_guard lock(cache.mutex);
  // The const is cast away only to fit the map's value type; the object is not modified. Just a
  // weak pointer is kept, so the clip's life stays with its owner.
  cache.live[object.get()] = std::const_pointer_cast<void>(object);
  cache.names[object.get()] = name;
}

}  // namespace

namespace {
// A picture as a texture: decoded top row first, textures keep the bottom row first.
std::shared_ptr<Texture2D> NewTexture(const ImageData& image, const std::string& name) {
  // The copy below trusts width, height and byte count to agree, so a picture whose buffer is not
  // exactly four bytes per pixel is refused.
  if (image.Empty() || image.rgba.size() != static_cast<size_t>(image.width) * image.height * 4) return nullptr;
  auto texture = std::make_shared<Texture2D>(image.width, image.height, TextureFormat::RGBA32);
  texture->name = name;
  std::vector<std::uint8_t> rows(image.rgba.size());
  const size_t stride = static_cast<size_t>(image.width) * 4;
  // Row y lands at height - 1 - y. For a picture 2 wide and 3 high the stride is 8, so source row
  // 0 goes to byte 16 and row 2 to byte 0.
  for (int y = 0; y < image.height; ++y)
    std::memcpy(rows.data() + static_cast<size_t>(image.height - 1 - y) * stride,
                image.rgba.data() + static_cast<size_t>(y) * stride, stride);
  texture->SetPixelData(std::move(rows));
  return texture;
}
}  // namespace

std::shared_ptr<Texture2D> TextureFromImage(const std::shared_ptr<const ImageData>& image, const std::string& name) {
  return Cached<Texture2D>(image, kTexture, name, [&]() { return NewTexture(*image, name); });
}

namespace {
// A model's texture: one per picture and sampler setting (the materials of
// a model that share both share the texture).
std::shared_ptr<Texture2D> ModelTexture(const MaterialTexture& t, const std::string& name) {
  // Packs the sampler settings into one number that becomes part of the cache key: bit 0 filter,
  // bit 1 mipmaps, bits 2-3 wrapU, bits 4-5 wrapV, bit 6 srgb. Filter 1 with mipmaps, wrapU 1,
  // wrapV 0 and srgb gives 1 + 2 + 4 + 64 = 71. A filter value above 1 or a wrap value above 3
  // would spill into its neighbour, and different settings would share a texture.
  const int setting = static_cast<int>(t.filter) | (t.mipmaps ? 2 : 0) | (static_cast<int>(t.wrapU) << 2) |
                      (static_cast<int>(t.wrapV) << 4) | (t.srgb ? 64 : 0);
  return Cached<Texture2D>(t.image, static_cast<Built>(kModelTexture + setting), name, [&]() {
    std::shared_ptr<Texture2D> texture = NewTexture(*t.image, name);
    if (!texture) return texture;
    texture->filterMode = t.filter;
    texture->mipmaps = t.mipmaps;
    texture->wrapMode = t.wrapU;
    texture->wrapModeV = t.wrapV;
    texture->srgb = t.srgb;
    return texture;
  });
}
}  // namespace

std::shared_ptr<Sprite> SpriteFromAsset(const std::shared_ptr<const SpriteAsset>& asset) {
  if (!asset) return nullptr;
  return Cached<Sprite>(asset, kSprite, asset->name, [&]() -> std::shared_ptr<Sprite> {
    auto sprite = std::make_shared<Sprite>();
    sprite->name = asset->name;
    // The texture is cached by picture, not by sprite, so it keeps the name of whichever sprite
    // was built first from that picture.
    if (asset->texture) sprite->texture = TextureFromImage(asset->texture, asset->name);
    sprite->rect = UiRect{asset->rect.x, asset->rect.y, asset->rect.z, asset->rect.w};
    sprite->pivot = asset->pivot;
    sprite->border = asset->border;
    sprite->pixelsPerUnit = asset->pixelsPerUnit;
    return sprite;
  });
}

std::shared_ptr<Material> MaterialFromAsset(const std::shared_ptr<const MaterialAsset>& asset, AssetSource* textures) {
  if (!asset) return nullptr;
  return Cached<Material>(asset, kMaterial, asset->name, [&]() {
    auto m = std::make_shared<Material>(asset->shader, asset->name);
    for (const auto& [prop, color] : asset->colors) m->SetColor(prop, color);
    for (const auto& [prop, value] : asset->floats) m->SetFloat(prop, value);
    for (const auto& [prop, spriteName] : asset->textures) {
      // `textures` is used only while the material is being built; a later call that hits the
      // cache returns the same material whatever source it passes.
      std::shared_ptr<Texture2D> t = textures ? FindTexture(*textures, spriteName) : nullptr;
      if (t) {
        m->SetTexture(prop, t);
      } else {
        Log::Warningf("The material {} names the texture \"{}\" ({}), which is not there; drawn without it",
                      asset->name, spriteName, prop);
      }
    }
    for (const auto& [prop, t] : asset->images) {
      if (!t.image) continue;
      if (auto texture = ModelTexture(t, asset->name + prop)) {
        m->SetTexture(prop, texture);
        TextureTransform transform;
        transform.uvSet = t.uvSet;
        // glm takes the values column by column, so uvRow0 and uvRow1 become the top two rows and
        // (0, 0, 1) the last. With uvRow0 = (2, 0, 0.5), the new u is 2u + 0.5.
        transform.uv = glm::mat3(t.uvRow0.x, t.uvRow1.x, 0, t.uvRow0.y, t.uvRow1.y, 0, t.uvRow0.z, t.uvRow1.z, 1);
        m->SetTextureTransform(prop, transform);
      }
    }
    // A negative queue means the asset sets none, and the material keeps the one it was
    // constructed with.
    if (asset->renderQueue >= 0) m->renderQueue = asset->renderQueue;
    return m;
  });
}

std::shared_ptr<Mesh> MeshFromAsset(const std::shared_ptr<const MeshAsset>& asset) {
  if (!asset) return nullptr;
  return Cached<Mesh>(asset, kMesh, asset->name, [&]() -> std::shared_ptr<Mesh> {
    auto mesh = std::make_shared<Mesh>(asset->name);
    const size_t n = asset->positions.size();
    // All indices are checked before anything is filled in, so one bad index yields an empty mesh
    // rather than a partial one. That empty mesh is cached like any other, so the error is not
    // repeated while the entry lives.
    for (std::uint32_t i : asset->indices) {
      if (i >= n) {
        Log::Errorf("The mesh {} has an index ({}) past its {} vertices; it is left empty", asset->name, i, n);
        return mesh;
      }
    }
    mesh->SetVertices(asset->positions);
    // Optional vertex data is taken only when it has one value per vertex; a list of another
    // length is ignored.
    if (asset->normals.size() == n) mesh->SetNormals(asset->normals);
    if (asset->uvs.size() == n) mesh->SetUvs(asset->uvs);
    if (asset->uvs2.size() == n) mesh->SetUvs2(asset->uvs2);
    if (asset->colors.size() == n) mesh->SetColors(asset->colors);
    mesh->SetDeformation(asset->deformation);
    if (asset->subMeshes.size() > 1) {
      mesh->SetSubMeshCount(static_cast<int>(asset->subMeshes.size()));
      for (size_t s = 0; s < asset->subMeshes.size(); ++s) {
        const auto& sm = asset->subMeshes[s];
        // A range past the end of the index list is skipped, but its slot remains, so later
        // submeshes keep their numbers and still match their materials.
        if (static_cast<size_t>(sm.firstIndex) + sm.indexCount > asset->indices.size()) continue;
        mesh->SetTriangles(
            {asset->indices.begin() + sm.firstIndex, asset->indices.begin() + sm.firstIndex + sm.indexCount},
            static_cast<int>(s));
      }
    } else {
      mesh->SetTriangles(asset->indices);
    }
    // Comes after the triangles are set, since normals are computed from them.
    if (asset->normals.size() != n) mesh->RecalculateNormals();
    mesh->RecalculateBounds();
    return mesh;
  });
}

std::shared_ptr<const AudioClip> AudioClipFromAsset(const std::shared_ptr<const AudioAsset>& asset) {
  if (!asset) return nullptr;
  return Cached<AudioClip>(asset, kAudio, asset->name, [&]() -> std::shared_ptr<AudioClip> {
    std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(asset->bytes.data()),
                                        asset->bytes.size());
    std::shared_ptr<AudioClip> clip = AudioClip::Decode(bytes, asset->name);
    if (!clip) Log::Errorf("The audio clip {} could not be decoded", asset->name);
    return clip;
  });
}

std::shared_ptr<Sprite> FindSprite(AssetSource& source, std::string_view name) {
  return SpriteFromAsset(source.Find<SpriteAsset>(name));
}

std::shared_ptr<Texture2D> FindTexture(AssetSource& source, std::string_view spriteName) {
  auto asset = source.Find<SpriteAsset>(spriteName);
  // The result is the sprite's whole picture; its rectangle is not applied.
  if (!asset || !asset->texture) return nullptr;
  return TextureFromImage(asset->texture, asset->name);
}

std::shared_ptr<Material> FindMaterial(AssetSource& source, std::string_view name) {
  return MaterialFromAsset(source.Find<MaterialAsset>(name), &source);
}

std::shared_ptr<Mesh> FindMesh(AssetSource& source, std::string_view name) {
  return MeshFromAsset(source.Find<MeshAsset>(name));
}

std::shared_ptr<const AudioClip> FindAudioClip(AssetSource& source, std::string_view name) {
  return AudioClipFromAsset(source.Find<AudioAsset>(name));
}

std::shared_ptr<const AnimationClip> FindAnimationClip(AssetSource& source, std::string_view name) {
  auto clip = source.Find<AnimationClip>(name);
  // Clips are engine objects already; only their asset name is remembered.
  if (clip) RememberName(clip, std::string(name));
  return clip;
}

std::string AssetNameOf(const void* engineObject) {
  EngineAssetCache& cache = Cache();
  std::lock_guard lock(cache.mutex);
  auto live = cache.live.find(engineObject);
  // An address can be reused after its object dies. The expiry check stops a new, unrelated object
  // from being given the old object's name.
  if (live == cache.live.end() || live->second.expired()) return {};
  auto it = cache.names.find(engineObject);
  return it == cache.names.end() ? std::string() : it->second;
}

void ReleaseUnusedEngineAssets() {
  EngineAssetCache& cache = Cache();
  std::lock_guard lock(cache.mutex);
  cache.PurgeLocked();
}

size_t CachedEngineAssetCount() {
  EngineAssetCache& cache = Cache();
  std::lock_guard lock(cache.mutex);
  size_t n = 0;
  // Expired entries that await a purge are not counted, and neither are animation clips, which
  // have no entry here.
  for (auto& [key, e] : cache.entries)
    if (!e.asset.expired()) ++n;
  return n;
}

}  // namespace lab
