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

// A material as content describes it: a shader name and named properties.
struct MaterialAsset {
  std::string name;
  std::string shader = "Standard";
  std::map<std::string, Color, std::less<>> colors;
  std::map<std::string, float, std::less<>> floats;
  std::map<std::string, std::string, std::less<>> textures;  // property -> sprite name
  int renderQueue = -1;                                      // -1: the shader's own
  std::optional<Color> GetColor(std::string_view property) const;
};

// Triangle mesh data in the engine's left-handed axes.
struct MeshAsset {
  std::string name;
  std::vector<glm::vec3> positions;
  std::vector<glm::vec3> normals;  // empty or one per position
  std::vector<glm::vec2> uvs;      // empty or one per position
  std::vector<std::uint32_t> indices;
  // Index ranges that use different materials (glTF primitives).
  struct SubMesh {
    std::uint32_t firstIndex = 0;
    std::uint32_t indexCount = 0;
  };
  std::vector<SubMesh> subMeshes;
};

}  // namespace lab
