#pragma once
// glTF 2.0 models (.gltf with embedded or archive-relative buffers, .glb)
// turned into plain data: a template (the node tree as objects with
// MeshFilter / MeshRenderer components and an Animation component on the
// root), the meshes, the materials and the animations as clip JSON.
//
// glTF is right-handed (+X left seen from the front); the engine is
// left-handed with +X right: X is mirrored, rotations follow, triangle
// winding is flipped. A model's front (glTF +Z) faces the engine's +Z, away
// from a camera that looks along +Z: turned 180 degrees about Y it shows
// its front to such a camera.
//
// Meshes and materials are keyed by their index in the file
// ("<model>/mesh/#0"), since glTF names need not be unique; their names
// ("<model>/mesh/Tri") still find the first of that name, with a warning
// when several share it.

#include "platform/core/Json.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/content/AssetSource.h"
#include "platform/content/Assets.h"

namespace lab {

struct ImportedModel {
  std::string name;                      // asset name of the model
  lab::Json templateJson;                // names meshes, materials and clips as below
  std::vector<MeshAsset> meshes;         // named "<model>/mesh/#<index>"
  std::vector<MaterialAsset> materials;  // named "<model>/material/#<index>"
  std::vector<lab::Json> clips;          // AnimationClip JSON; asset "<model>/clip/<clip>"
  // glTF names of the meshes and materials, by the same index ("" when unnamed).
  std::vector<std::string> meshNames;
  std::vector<std::string> materialNames;

  // A mesh or material by its key or by "<model>/mesh/<name>" (the first of
  // that name; a warning naming `source` when the name is not unique).
  const MeshAsset* FindMesh(std::string_view assetName, std::string_view source) const;
  const MaterialAsset* FindMaterial(std::string_view assetName, std::string_view source) const;
  // The asset names by glTF name (each distinct name once), for indexes.
  std::vector<std::string> MeshAliases() const;
  std::vector<std::string> MaterialAliases() const;
};

// The meshes, materials and clips of one imported model as an asset
// source (by their keys and names, as a bundle serves them).
class ModelAssetSource : public AssetSource {
 public:
  ModelAssetSource(std::shared_ptr<const ImportedModel> model, std::string source)
      : model_(std::move(model)), source_(std::move(source)) {}
  std::shared_ptr<const void> FindAsset(AssetKind kind, std::string_view name) override;
  std::string Describe() const override { return source_; }

 private:
  std::shared_ptr<const ImportedModel> model_;
  std::string source_;
};

// Reads another file the model refers to (relative to the model file);
// nullopt when it is not there.
using ModelFileReader = std::function<std::optional<std::string>(const std::string& relativePath)>;

// Bad data gives nullopt and an error line naming `source`; so does a file
// that requires an extension the player lacks. Features that are used but
// not drawn are logged once per model.
std::optional<ImportedModel> ImportGltf(std::string_view bytes, std::string_view source, const std::string& modelName,
                                        const ModelFileReader& readFile);

}  // namespace lab
