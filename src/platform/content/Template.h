#pragma once
// Object templates as JSON files (docs/templates.md): a tree of scene
// objects with name, active flag, layer, tag, transform, components with
// typed properties, and children. Reading gives a detached tree that
// Scene::Instantiate clones; writing gives the same JSON back.
//
// A broken template never throws: JSON that does not parse, or a root that
// is not an object, gives nullptr and an error line naming the file; unknown
// component types, unknown properties and bad values are reported with the
// file and the JSON path and skipped.

#include "platform/core/Json.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace lab {

class AssetSource;
class SceneObject;

// Layer numbers by the names content uses ("Default", "UI", "ClickDragBox",
// "Hint", ...); a plain number is read as is.
std::optional<int> LayerFromName(std::string_view name);
std::string LayerName(int layer);

struct TemplateReadOptions {
  // Deeper trees are cut off (reported): hostile files must not exhaust the stack.
  int maxDepth = 64;
};

std::unique_ptr<SceneObject> ReadTemplate(const lab::Json& json, std::string_view source, AssetSource* assets,
                                          const TemplateReadOptions& options = {});
std::unique_ptr<SceneObject> ReadTemplateText(std::string_view text, std::string_view source, AssetSource* assets,
                                              const TemplateReadOptions& options = {});
// The number of problems reported while reading; -1 when nothing was read.
int ReadTemplateProblems(std::string_view text, std::string_view source, AssetSource* assets);

// Components of types without a writer are left out (with a warning).
lab::Json WriteTemplate(const SceneObject& root);

}  // namespace lab
