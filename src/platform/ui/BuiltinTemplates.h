#pragma once
// Built-in object templates by path ("toast/toast", "Prefabs/ExpError"):
// a factory builds the detached tree on first use; the tree is kept and
// cloned for every instance. Until templates come from files, the views
// register their factories here.

#include <functional>
#include <memory>
#include <string>

#include "platform/core/SceneObject.h"

namespace lab {

class BuiltinTemplates {
 public:
  using Factory = std::function<std::unique_ptr<SceneObject>()>;

  // Replaces an earlier factory (and its built tree) of the same path,
  // unless that one came from a file.
  static void Register(const std::string& path, Factory factory);
  // A template from a file: replaces any factory of the path, and later
  // code-built ones do not replace it.
  static void RegisterFromFile(const std::string& path, Factory factory);
  static bool Has(const std::string& path);
  // The template; nullptr (and an error line) when the path is unknown.
  static const SceneObject* Load(const std::string& path);
  // An instance named after the template with "(Clone)", under `parent`
  // with its local placement; nullptr when the path is unknown.
  static SceneObject* Instantiate(const std::string& path, SceneObject* parent = nullptr);
};

}  // namespace lab
