#include "app/AutoplayWires.h"

#include <cmath>
#include <string_view>
#include <vector>

#include "platform/core/Log.h"
#include "platform/core/SceneObject.h"
#include "platform/input/InputEvents.h"
#include "platform/scene3d/Camera.h"

namespace lab {

namespace {

// The wire plugin waiting on one of the children of "Exp" (the experiment root).
Component* WaitingWire(SceneObject* exp) {
  for (size_t i = 0; i < exp->ChildCount(); ++i) {
    SceneObject* c = exp->Child(i);
    if (!c->IsAlive()) continue;
    for (const auto& component : c->Components()) {
      if (!component->IsAlive() || !component->IsActiveAndEnabled()) continue;
      const std::string_view type = component->TypeName();
      if (type == "ExpPlugin_ElectricWire" || type == "ExpPlugin_ElectricWire2") return component.get();
    }
  }
  return nullptr;
}

std::vector<SceneObject*> BoxesNamed(SceneObject* root, std::string_view name) {
  std::vector<SceneObject*> out;
  for (size_t i = 0; i < root->ChildCount(); ++i) {
    SceneObject* c = root->Child(i);
    if (c->IsAlive() && c->ActiveInHierarchy() && c->Name() == name) out.push_back(c);
  }
  return out;
}

}  // namespace

bool AutoplayWires::Tick(SceneObject* exp, std::uint64_t frame) {
  Component* plugin = WaitingWire(exp);
  if (!plugin) {
    plugin_.Reset();
    return false;
  }
  if (plugin_.Get() != plugin) {
    plugin_ = plugin;
    since_ = frame;
    attempts_ = 0;
    return true;
  }
  // Given up: not busy, so that a stuck step lets autoplay run idle and quit.
  if (attempts_ >= maxAttempts) return false;
  if (frame - since_ < static_cast<std::uint64_t>(settleFrames)) return true;
  SceneObject* root = plugin->Owner();
  SceneObject* from = nullptr;
  SceneObject* to = nullptr;
  if (plugin->TypeName() == "ExpPlugin_ElectricWire") {
    // The partner of the first terminal is the second.
    std::vector<SceneObject*> terminals = BoxesNamed(root, "pointModelBox");
    if (terminals.size() >= 2) from = terminals[0], to = terminals[1];
  } else {
    std::vector<SceneObject*> plugs = BoxesNamed(root, "dragModelBox");
    std::vector<SceneObject*> sockets = BoxesNamed(root, "targetModelBox");
    if (!plugs.empty() && !sockets.empty()) from = plugs[0], to = sockets[0];
  }
  Camera* camera = Camera::Main();
  if (!from || !to || !camera) {
    Log::Warning("autoplay: the wire step on " + root->Path() + " has nothing to connect");
    attempts_ = maxAttempts;
    return false;
  }
  // Hidden from view (the step's animation after success): nothing to lay.
  if (!camera->IsLayerVisible(from->Layer())) return true;
  const glm::vec3 a = camera->WorldToScreenPoint(from->transform.Position());
  const glm::vec3 b = camera->WorldToScreenPoint(to->transform.Position());
  Log::Infof("autoplay: wire {} to {}", from->Path(), to->Path());
  InputEvents::InjectDrag({a.x, a.y}, {b.x, b.y}, pullFrames);
  ++attempts_;
  since_ = frame + static_cast<std::uint64_t>(pullFrames);  // settle again before another try
  return true;
}

}  // namespace lab
