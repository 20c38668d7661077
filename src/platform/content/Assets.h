#pragma once
// The kinds of asset that templates, bundles and built-in resources hold,
// as plain data. Engine types (textures, audio clips, meshes, materials on
// the GPU) are built from these by the modules that own them.

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/io/Image.h"
#include "platform/math/Color.h"
#include "platform/math/Mesh.h"
#include "platform/scene3d/Texture.h"

namespace lab {

enum class AssetKind { Template, Sprite, Audio, Text, Material, Clip, Model, Mesh };

// "template", "sprite", "audio", "text", "material", "clip", "model", "mesh".
std::string_view AssetKindName(AssetKind kind);
std::optional<AssetKind> AssetKindFromName(std::string_view name);

// Raw bytes (GIF data, scripts, anything the content wants kept as is).
struct TextAsset {
  std::string name;
  std::string bytes;
  std::string_view Text() const { return bytes; }
};

// A picture with the part of it that is the sprite (pixels, origin at the
// bottom left as in the UI) and the pivot (0..1 in the rect).
struct SpriteAsset {
  std::string name;
  std::shared_ptr<const ImageData> texture;
  glm::vec4 rect{0, 0, 0, 0};  // x, y, width, height
  glm::vec2 pivot{0.5f, 0.5f};
  glm::vec4 border{0, 0, 0, 0};  // left, bottom, right, top (nine-slicing)
  float pixelsPerUnit = 100;
  float Width() const { return rect.z; }
  float Height() const { return rect.w; }
};

enum class AudioFormat { Unknown, Wav, Ogg };

// Encoded audio; the audio module decodes it.
struct AudioAsset {
  std::string name;
  AudioFormat format = AudioFormat::Unknown;
  std::string bytes;
};
AudioFormat SniffAudioFormat(std::string_view bytes);

// A picture that a model's material samples, with its sampler and the
// texture coordinates it reads.
struct MaterialTexture {
  std::shared_ptr<const ImageData> image;  // rows top first
  FilterMode filter = FilterMode::Bilinear;
  bool mipmaps = true;
  WrapMode wrapU = WrapMode::Repeat;
  WrapMode wrapV = WrapMode::Repeat;
  bool srgb = false;  // colour (base colour, emission) rather than data (normals, occlusion)
  int uvSet = 0;      // 0: the first texture coordinates, 1: the second
  // The engine's uv (origin bottom left) to the sampled uv: an affine map,
  // as the two rows of a 2 x 3 matrix.
  glm::vec3 uvRow0{1, 0, 0};
  glm::vec3 uvRow1{0, 1, 0};
};

// A material as content describes it: a shader name and named properties.
struct MaterialAsset {
  std::string name;
  std::string shader = "Standard";
  std::map<std::string, Color, std::less<>> colors;
  std::map<std::string, float, std::less<>> floats;
  std::map<std::string, std::string, std::less<>> textures;    // property -> sprite name
  std::map<std::string, MaterialTexture, std::less<>> images;  // property -> a picture of its own (models)
  int renderQueue = -1;                                        // -1: the shader's own
  std::optional<Color> GetColor(std::string_view property) const;
};

// Triangle mesh data in the engine's left-handed axes.
struct MeshAsset {
  std::string name;
  std::vector<glm::vec3> positions;
  std::vector<glm::vec3> normals;  // empty or one per position
  std::vector<glm::vec2> uvs;      // empty or one per position
  std::vector<glm::vec2> uvs2;     // empty or one per position (the second set)
  std::vector<glm::vec4> colors;   // empty or one per position
  std::vector<std::uint32_t> indices;
  // Skins and morph targets; nullptr when nothing deforms the mesh.
  std::shared_ptr<const MeshDeformation> deformation;
  // Index ranges that use different materials (glTF primitives).
  struct SubMesh {
    std::uint32_t firstIndex = 0;
    std::uint32_t indexCount = 0;
  };
  std::vector<SubMesh> subMeshes;
};

}  // namespace lab
