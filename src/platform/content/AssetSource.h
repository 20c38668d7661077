#pragma once
// Where assets come from, by kind and name: a bundle, the built-in
// resources, or a chain of them (the bundle a template came from, then the
// built-in resources).

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/content/Assets.h"

namespace lab {

class SceneObject;
class AnimationClip;

// The stored type of each kind. Lookups are typed through these.
template <typename T>
struct AssetTraits;
template <>
struct AssetTraits<TextAsset> {
  static constexpr AssetKind kKind = AssetKind::Text;
};
template <>
struct AssetTraits<SpriteAsset> {
  static constexpr AssetKind kKind = AssetKind::Sprite;
};
template <>
struct AssetTraits<AudioAsset> {
  static constexpr AssetKind kKind = AssetKind::Audio;
};
template <>
struct AssetTraits<MaterialAsset> {
  static constexpr AssetKind kKind = AssetKind::Material;
};
template <>
struct AssetTraits<MeshAsset> {
  static constexpr AssetKind kKind = AssetKind::Mesh;
};
template <>
struct AssetTraits<AnimationClip> {
  static constexpr AssetKind kKind = AssetKind::Clip;
};
// Templates: an object template, or a model (both detached scene trees).
template <>
struct AssetTraits<SceneObject> {
  static constexpr AssetKind kKind = AssetKind::Template;
};

class AssetSource {
 public:
  virtual ~AssetSource() = default;
  // The asset of that kind and name (its stored type, see AssetTraits), or
  // nullptr. Never logs a miss: callers decide what a miss means.
  virtual std::shared_ptr<const void> FindAsset(AssetKind kind, std::string_view name) = 0;
  virtual std::string Describe() const = 0;

  template <typename T>
  std::shared_ptr<const T> Find(std::string_view name) {
    if constexpr (std::is_same_v<T, SceneObject>) {
      if (auto t = FindAsset(AssetKind::Template, name)) return std::static_pointer_cast<const T>(t);
      return std::static_pointer_cast<const T>(FindAsset(AssetKind::Model, name));
    } else {
      return std::static_pointer_cast<const T>(FindAsset(AssetTraits<T>::kKind, name));
    }
  }
};

// Asks each source in order; the first hit wins. Holds the sources weakly:
// a chain never keeps a bundle open.
class AssetResolver : public AssetSource {
 public:
  AssetResolver() = default;
  void Add(std::weak_ptr<AssetSource> source) { sources_.push_back(std::move(source)); }
  // Adds a source that outlives the resolver (the built-in resources).
  void AddStatic(AssetSource* source) { statics_.push_back(source); }
  std::shared_ptr<const void> FindAsset(AssetKind kind, std::string_view name) override;
  std::string Describe() const override;

 private:
  std::vector<std::weak_ptr<AssetSource>> sources_;
  std::vector<AssetSource*> statics_;
};

}  // namespace lab
