#pragma once
// glTF 2.0 models (.gltf with embedded or archive-relative buffers, .glb)
// turned into plain data: a template (the node tree as objects with
// MeshFilter / MeshRenderer components and an Animation component on the
// root), the meshes, the materials and the animations as clip JSON.
//
// glTF is right-handed (+X left seen from the front); the engine is
// left-handed with +X right: X is mirrored, rotations follow, triangle
// winding is flipped.

#include "platform/core/Json.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/content/Assets.h"

namespace lab {

struct ImportedModel {
  std::string name;                      // asset name of the model
  lab::Json templateJson;           // names meshes, materials and clips as below
  std::vector<MeshAsset> meshes;         // named "<model>/mesh/<mesh>"
  std::vector<MaterialAsset> materials;  // named "<model>/material/<material>"
  std::vector<lab::Json> clips;     // AnimationClip JSON; asset "<model>/clip/<clip>"
};

// Reads another file the model refers to (relative to the model file);
// nullopt when it is not there.
using ModelFileReader = std::function<std::optional<std::string>(const std::string& relativePath)>;

// Bad data gives nullopt and an error line naming `source`.
std::optional<ImportedModel> ImportGltf(std::string_view bytes, std::string_view source, const std::string& modelName,
                                        const ModelFileReader& readFile);

}  // namespace lab
