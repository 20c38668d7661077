#pragma once
// Materials: a shader name and named properties. Shared through
// std::shared_ptr; a renderer's private copy is made with Copy().
//
// Property names follow the usual shader conventions: "_Color" is the main
// colour, "_MainTex" the main texture; the glow material uses "_color" and
// "_color2".

#include <glm/mat3x3.hpp>

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/math/Color.h"
#include "platform/scene3d/Texture.h"

namespace lab {

// How a texture property reads texture coordinates: which set, mapped by
// an affine matrix (models' texture transforms).
struct TextureTransform {
  glm::mat3 uv{1.0f};
  int uvSet = 0;
};

// How a material treats the alpha of its colour (the renderer's rule).
enum class AlphaMode {
  Auto = 0,    // blended when transparent by queue or by colour alpha
  Opaque = 1,  // alpha ignored
  Mask = 2,    // drawn opaque where alpha reaches "_Cutoff", cut elsewhere
  Blend = 3,   // blended
};

class Material {
 public:
  static constexpr int kQueueGeometry = 2000;
  static constexpr int kQueueAlphaTest = 2450;
  static constexpr int kQueueTransparent = 3000;
  static constexpr std::string_view kMainColor = "_Color";
  static constexpr std::string_view kMainTexture = "_MainTex";

  Material() = default;
  explicit Material(std::string shader, std::string name = {}) : name(std::move(name)), shaderName(std::move(shader)) {}

  std::string name;
  std::string shaderName = "Standard";
  // Below kQueueTransparent: opaque pass; from it on: blended, back to front.
  int renderQueue = kQueueGeometry;

  bool IsTransparent() const { return renderQueue >= kQueueTransparent; }
  void SetTransparent(bool transparent) { renderQueue = transparent ? kQueueTransparent : kQueueGeometry; }

  bool HasColor(std::string_view prop) const { return colors_.find(prop) != colors_.end(); }
  // White when not set.
  Color GetColor(std::string_view prop) const;
  void SetColor(std::string_view prop, const Color& c) { colors_[std::string(prop)] = c; }
  bool HasFloat(std::string_view prop) const { return floats_.find(prop) != floats_.end(); }
  float GetFloat(std::string_view prop, float fallback = 0.0f) const;
  void SetFloat(std::string_view prop, float v) { floats_[std::string(prop)] = v; }
  bool HasTexture(std::string_view prop) const { return textures_.find(prop) != textures_.end(); }
  std::shared_ptr<Texture> GetTexture(std::string_view prop) const;
  void SetTexture(std::string_view prop, std::shared_ptr<Texture> t) { textures_[std::string(prop)] = std::move(t); }

  // Texture coordinate mapping of a texture property; nullptr: the first set as it is.
  const TextureTransform* GetTextureTransform(std::string_view prop) const {
    auto it = transforms_.find(prop);
    return it == transforms_.end() ? nullptr : &it->second;
  }
  void SetTextureTransform(std::string_view prop, const TextureTransform& t) { transforms_[std::string(prop)] = t; }

  // The "_AlphaMode" property (AlphaMode::Auto when not set).
  AlphaMode GetAlphaMode() const;
  void SetAlphaMode(AlphaMode mode) { SetFloat("_AlphaMode", static_cast<float>(mode)); }

  Color MainColor() const { return GetColor(kMainColor); }
  void SetMainColor(const Color& c) { SetColor(kMainColor, c); }
  std::shared_ptr<Texture> MainTexture() const { return GetTexture(kMainTexture); }
  void SetMainTexture(std::shared_ptr<Texture> t) { SetTexture(kMainTexture, std::move(t)); }

  const std::map<std::string, Color, std::less<>>& Colors() const { return colors_; }
  const std::map<std::string, float, std::less<>>& Floats() const { return floats_; }
  const std::map<std::string, std::shared_ptr<Texture>, std::less<>>& Textures() const { return textures_; }

  // A new material with the same shader and properties (textures shared).
  std::shared_ptr<Material> Copy() const { return std::make_shared<Material>(*this); }

  // The material new primitives get: "Default-Material", shader "Standard",
  // white. One instance for the whole process.
  static const std::shared_ptr<Material>& Default();

 private:
  std::map<std::string, Color, std::less<>> colors_;
  std::map<std::string, float, std::less<>> floats_;
  std::map<std::string, std::shared_ptr<Texture>, std::less<>> textures_;
  std::map<std::string, TextureTransform, std::less<>> transforms_;
};

}  // namespace lab
