/*
 * Connects the wire plugins to the step sequencer and their components to the template system.
 * Each template type is registered as a pair of lambdas: a reader that claims the component on its
 * owner and fills it from the properties, and a writer that puts the fields back under the same
 * keys. The step launchers add a plugin to the experiment root and pass it the step's value and
 * action.
 */
#include "plugins/interaction/WireLaunchers.h"

#include <glm/vec3.hpp>

#include <vector>

#include "actions/LineUtils.h"
#include "actions/LookAtCamera.h"
#include "engine/StepLaunchers.h"
#include "platform/content/ComponentTypes.h"
#include "platform/content/EngineAssets.h"
#include "platform/core/SceneObject.h"
#include "plugins/interaction/ExpPlugin_ElectricWire.h"
#include "plugins/interaction/ExpPlugin_ElectricWire2.h"
#include "plugins/interaction/TubeRenderer.h"

namespace lab {

namespace {

// All or nothing: entries collect in `read` and replace `out` only when each one is a triple of
// numbers. For [[0,0,0],[1,2]] the second entry has size 2, so the loop stops, `out` keeps its old
// points and one error is reported. An empty array is valid and clears the points; an absent key
// changes nothing.
void ReadPoints(TemplateProps& p, std::vector<glm::vec3>& out) {
  const lab::Json* points = p.Take("points");
  if (!points) return;
  std::vector<glm::vec3> read;
  bool ok = points->is_array();
  for (size_t i = 0; ok && i < points->size(); ++i) {
    const lab::Json& e = (*points)[i];
    ok = e.is_array() && e.size() == 3 && e[0].is_number() && e[1].is_number() && e[2].is_number();
    if (ok) read.emplace_back(e[0].get<float>(), e[1].get<float>(), e[2].get<float>());
  }
  if (ok)
    out = std::move(read);
  else
    p.Context().ReportAt("points", "expected an array of [x, y, z]");
}

// For components without template properties: a field that T has is neither read nor written.
template <typename T>
void RegisterPlain() {
  ComponentTypes::Register(
      std::string(T::kTypeName),
      [](SceneObject& owner, TemplateProps& props) -> Component* { return props.Context().Claim<T>(owner); },
      [](const Component&, lab::Json&) {});
}

}  // namespace

void RegisterInteractionComponentTypes() {
  ComponentTypes::Register(
      std::string(TubeRenderer::kTypeName),
      [](SceneObject& owner, TemplateProps& p) -> Component* {
        auto* tube = p.Context().Claim<TubeRenderer>(owner);
        ReadPoints(p, tube->points);
        std::string material;
        // An empty name skips the lookup. A name that finds nothing, or a context without an asset
        // source, leaves the tube without a material and is reported.
        if (p.Read("lineMaterial", material) && !material.empty()) {
          AssetSource* source = p.Context().Assets();
          tube->lineMaterial = source ? FindMaterial(*source, material) : nullptr;
          if (!tube->lineMaterial) p.Context().ReportAt("lineMaterial", "no material \"" + material + "\"");
        }
        p.Read("radius", tube->radius);
        p.Read("segments", tube->segments);
        p.Read("closedLoop", tube->closedLoop);
        p.Read("addCaps", tube->addCaps);
        return tube;
      },
      [](const Component& c, lab::Json& j) {
        const auto& tube = static_cast<const TubeRenderer&>(c);
        lab::Json points = lab::Json::array();
        for (const glm::vec3& v : tube.points) points.push_back({v.x, v.y, v.z});
        j["points"] = points;
        if (tube.lineMaterial) j["lineMaterial"] = tube.lineMaterial->name;
        j["radius"] = tube.radius;
        j["segments"] = tube.segments;
        j["closedLoop"] = tube.closedLoop;
        j["addCaps"] = tube.addCaps;
      });
  ComponentTypes::Register(
      std::string(MyLine::kTypeName),
      [](SceneObject& owner, TemplateProps& p) -> Component* {
        auto* line = p.Context().Claim<MyLine>(owner);
        // The setter receives the target through a callback, so it holds a Ref and tests it
        // instead of trusting the raw pointer.
        Ref<MyLine> self(line);
        p.ReadRef<SceneObject>("TransformB", owner, [self](SceneObject* target) {
          if (MyLine* l = self.Get()) l->TransformB = target;
        });
        return line;
      },
      [](const Component& c, lab::Json& j) {
        const auto& line = static_cast<const MyLine&>(c);
        // A line without a resolvable target gives a null path, and the key is then left out.
        if (lab::Json path = RefPath(line.TransformB.Get()); !path.is_null()) j["TransformB"] = path;
      });
  RegisterPlain<LookAtCamera>();
  RegisterPlain<LookAtCamera2>();
}

void RegisterWireLaunchers() {
  RegisterInteractionComponentTypes();
  StepLaunchers::Register("electricWire", [](StepContext& c) {
    c.root->AddComponent<ExpPlugin_ElectricWire>()->Init(c.exp, c.root, c.value, c.myAction);
  });
  StepLaunchers::Register("electricWire2", [](StepContext& c) {
    c.root->AddComponent<ExpPlugin_ElectricWire2>()->Init(c.exp, c.root, c.value, c.myAction);
  });
}

}  // namespace lab
