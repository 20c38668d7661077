/*
 * Keeps one process-wide table from path to factory and built tree. Load builds a tree on demand
 * and Instantiate clones it into the current scene. Registering a path again destroys its built
 * tree, so a pointer from an earlier Load must not be kept across that.
 */
#include "platform/ui/BuiltinTemplates.h"

#include <map>

#include "platform/core/Log.h"
#include "platform/core/Scene.h"

namespace lab {

namespace {
struct Entry {
  BuiltinTemplates::Factory factory;
  std::unique_ptr<SceneObject> built;
  bool fromFile = false;
};
std::map<std::string, Entry>& Registry() {
  // A function-local static is constructed on first call, so registrations made during static
  // initialisation already find it.
  static std::map<std::string, Entry> registry;
  return registry;
}
}  // namespace

void BuiltinTemplates::Register(const std::string& path, Factory factory) {
  if (auto it = Registry().find(path); it != Registry().end() && it->second.fromFile) return;
  Registry()[path] = Entry{std::move(factory), nullptr};
}

void BuiltinTemplates::RegisterFromFile(const std::string& path, Factory factory) {
  Registry()[path] = Entry{std::move(factory), nullptr, true};
}

bool BuiltinTemplates::Has(const std::string& path) { return Registry().count(path) > 0; }

const SceneObject* BuiltinTemplates::Load(const std::string& path) {
  auto it = Registry().find(path);
  if (it == Registry().end()) {
    Log::Error("Built-in template not found: " + path);
    return nullptr;
  }
  Entry& e = it->second;
  // A factory that returns null is called again, and logged again, on the next Load.
  if (!e.built && e.factory) {
    e.built = e.factory();
    if (!e.built) Log::Error("Built-in template could not be built: " + path);
  }
  return e.built.get();
}

SceneObject* BuiltinTemplates::Instantiate(const std::string& path, SceneObject* parent) {
  const SceneObject* t = Load(path);
  if (!t) return nullptr;
  return Scene::Current().Instantiate(*t, parent);
}

}  // namespace lab
