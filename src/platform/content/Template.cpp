/*
 * Converts between template JSON and detached trees of scene objects. Reading goes down the tree
 * with ReadNode and ReadObject calling each other, while a shared TemplateContext tracks the
 * position in the JSON and collects problems; a bad entry is reported and skipped instead of
 * failing the whole template. References between objects are resolved in a last pass over the
 * finished tree. Writing leaves out values that equal a new object's defaults, and both directions
 * need the engine's component types registered first.
 */
#include "platform/content/Template.h"

#include <algorithm>
#include <array>
#include <utility>

#include "platform/content/ComponentTypes.h"
#include "platform/content/EngineComponents.h"
#include "platform/core/Log.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneObject.h"
#include "platform/scene3d/Layers.h"

namespace lab {

namespace {

// Fills `out` with exactly n numbers or leaves it untouched: values are gathered in v and copied
// once all of them have converted. n must not exceed 4, the size of v.
bool ReadVec(const lab::Json& j, float* out, size_t n) {
  if (!j.is_array() || j.size() != n) return false;
  float v[4];
  for (size_t i = 0; i < n; ++i) {
    std::optional<float> f = JsonToFloat(j[i]);
    if (!f) return false;
    v[i] = *f;
  }
  std::copy(v, v + n, out);
  return true;
}

void ReadTransform(SceneObject& object, const lab::Json& j, TemplateContext& ctx) {
  TemplateContext::Scope scope(ctx, "transform");
  if (!j.is_object()) {
    ctx.Report("expected an object");
    return;
  }
  // Parts the JSON leaves out keep these defaults, and SetLocal below sets all three at once. On a
  // copy of a template, a "transform" with just a "position" therefore also resets rotation and
  // scale.
  glm::vec3 position(0), scale(1);
  glm::quat rotation(1, 0, 0, 0);
  for (auto it = j.begin(); it != j.end(); ++it) {
    float v[4];
    const std::string& key = it.key();
    // The key and its value are tested together, so a known key with a bad value falls through to
    // the branch that reports the expected shape. If both "euler" and "rotation" are present, the
    // one iterated later wins.
    if (key == "position" && ReadVec(*it, v, 3)) {
      position = {v[0], v[1], v[2]};
    } else if (key == "scale" && ReadVec(*it, v, 3)) {
      scale = {v[0], v[1], v[2]};
    } else if (key == "euler" && ReadVec(*it, v, 3)) {
      rotation = QuatFromEuler({v[0], v[1], v[2]});
    } else if (key == "rotation" && ReadVec(*it, v, 4)) {
      // The glm constructor takes w first, hence v[3] in front. Normalising accepts quaternions of
      // other lengths: [0, 0, 0, 2] becomes the identity.
      rotation = glm::normalize(glm::quat(v[3], v[0], v[1], v[2]));  // stored x, y, z, w
    } else if (key == "position" || key == "scale" || key == "euler" || key == "rotation") {
      ctx.ReportAt(key, key == "rotation" ? "expected [x, y, z, w]" : "expected [x, y, z]");
    } else {
      ctx.ReportAt(key, "unknown property, skipped");
    }
  }
  object.transform.SetLocal(position, rotation, scale);
}

// Looks up the reader registered for "type" and lets it apply the properties to the object. A
// missing type, an unknown type or a failing reader costs this one component; its siblings are
// still read.
void ReadComponent(SceneObject& object, const lab::Json& j, TemplateContext& ctx) {
  if (!j.is_object() || !j.contains("type") || !j["type"].is_string()) {
    ctx.Report("a component needs an object with a \"type\" string, skipped");
    return;
  }
  std::string type = j["type"].get<std::string>();
  const ComponentReader* reader = ComponentTypes::Reader(type);
  if (!reader) {
    ctx.Report("unknown component type \"" + type + "\", skipped");
    return;
  }
  TemplateProps props(j, ctx);
  // Readers may throw on unexpected JSON. Catching here turns that into a report, and Finish still
  // runs afterwards.
  try {
    if (!(*reader)(object, props)) ctx.Report("the component \"" + type + "\" could not be read, skipped");
  } catch (const std::exception& e) {
    ctx.Report("the component \"" + type + "\" failed: " + e.what());
  }
  props.Finish();
}

// Declared ahead because ReadObject calls it for children while it calls ReadObject for the node
// itself.
std::unique_ptr<SceneObject> ReadNode(const lab::Json& j, TemplateContext& ctx, int depth,
                                      const TemplateReadOptions& options);

void ReadObject(SceneObject& object, const lab::Json& j, TemplateContext& ctx, int depth,
                const TemplateReadOptions& options) {
  // Components after the transform and the object's own fields, children
  // last, so that readers see their object's placement.
  const lab::Json* components = nullptr;
  // These point into j, which outlives the call. Remembering them and reading them after the loop
  // makes the result independent of the order of keys in the file.
  const lab::Json* rect = nullptr;
  const lab::Json* children = nullptr;
  for (auto it = j.begin(); it != j.end(); ++it) {
    const std::string& key = it.key();
    const lab::Json& v = *it;
    if (key == "name") {
      if (v.is_string()) {
        object.SetName(v.get<std::string>());
      } else {
        ctx.ReportAt(key, "expected a string");
      }
    } else if (key == "active") {
      if (v.is_boolean()) {
        object.SetActive(v.get<bool>());
      } else {
        ctx.ReportAt(key, "expected true or false");
      }
    } else if (key == "layer") {
      std::optional<int> layer;
      // Accepts whole numbers from 0 to 31, or a layer name. 31 is taken, while 32, 3.5 and an
      // unknown name leave `layer` empty and are reported with the value as written.
      if (std::optional<int> n = v.is_number_integer() ? JsonToInt(v) : std::nullopt; n && *n >= 0 && *n < 32)
        layer = *n;
      if (v.is_string()) layer = LayerFromName(v.get<std::string>());
      if (layer) {
        object.SetLayer(*layer);
      } else {
        ctx.ReportAt(key, "unknown layer " + v.dump());
      }
    } else if (key == "tag") {
      if (v.is_string()) {
        object.SetTag(v.get<std::string>());
      } else {
        ctx.ReportAt(key, "expected a string");
      }
    } else if (key == "transform") {
      ReadTransform(object, v, ctx);
    } else if (key == "rectTransform") {
      rect = &v;
    } else if (key == "components") {
      components = &v;
    } else if (key == "children") {
      children = &v;
    } else if (key == "template") {
      // Read by ReadNode: the object starts as a copy of that template.
    } else if (key == "format" && depth == 0) {
      // A version marker of the file; only version 1 exists.
    } else {
      ctx.ReportAt(key, "unknown property, skipped");
    }
  }
  // Read ahead of the component list, so that the readers there find the rectangle in place. The
  // JSON is copied to add the "type" that ReadComponent needs; WriteObject strips it again on the
  // way out.
  if (rect) {
    TemplateContext::Scope scope(ctx, "rectTransform");
    lab::Json withType = *rect;
    if (withType.is_object()) {
      withType["type"] = "RectTransform";
      ReadComponent(object, withType, ctx);
    } else {
      ctx.Report("expected an object");
    }
  }
  if (components) {
    TemplateContext::Scope scope(ctx, "components");
    if (!components->is_array()) {
      ctx.Report("expected an array");
    } else {
      for (size_t i = 0; i < components->size(); ++i) {
        // Adds the index to the position in the context, so a report can tell which entry it is
        // about.
        TemplateContext::Scope item(ctx, i);
        ReadComponent(object, (*components)[i], ctx);
      }
    }
  }
  if (children) {
    TemplateContext::Scope scope(ctx, "children");
    if (!children->is_array()) {
      ctx.Report("expected an array");
      return;
    }
    // The root has depth 0. With maxDepth 3, depths 1 and 2 are read, and an object at depth 2
    // loses its children because 2 + 1 reaches the limit. An empty array loses nothing and is not
    // reported. Levels that come with a copied template are not counted.
    if (depth + 1 >= options.maxDepth && !children->empty()) {
      ctx.Report("the tree is deeper than " + std::to_string(options.maxDepth) + " levels; children cut off");
      return;
    }
    for (size_t i = 0; i < children->size(); ++i) {
      TemplateContext::Scope item(ctx, i);
      const lab::Json& c = (*children)[i];
      if (!c.is_object()) {
        ctx.Report("a child must be an object, skipped");
        continue;
      }
      object.AdoptChild(ReadNode(c, ctx, depth + 1, options));
    }
  }
}

// An object, or a copy of the template it names ("template": asset name)
// with the entry's own fields, components and children applied on top.
std::unique_ptr<SceneObject> ReadNode(const lab::Json& j, TemplateContext& ctx, int depth,
                                      const TemplateReadOptions& options) {
  std::unique_ptr<SceneObject> object;
  // {"template": "ui/button", "name": "OK"} gives a copy of that template renamed to "OK". Without
  // an asset source, any template name counts as not found.
  if (auto it = j.find("template"); it != j.end()) {
    TemplateContext::Scope scope(ctx, "template");
    std::shared_ptr<const SceneObject> base;
    if (!it->is_string()) {
      ctx.Report("expected the name of a template");
    } else if (!ctx.Assets() || !(base = ctx.Assets()->Find<SceneObject>(it->get<std::string>()))) {
      ctx.Report("no template \"" + it->get<std::string>() + "\"; an empty object is used");
    } else {
      // The found template is shared with other users, so the entry's changes go to a clone.
      object = Scene::CloneDetached(*base);
    }
  }
  // Reached without a "template" key and also after a failed lookup, so the entry's own fields and
  // children are kept in either case.
  if (!object) object = SceneObject::NewDetached("GameObject");
  ReadObject(*object, j, ctx, depth, options);
  return object;
}

// Common end of the read functions. The caller owns the context and can still ask it for the
// number of problems afterwards.
std::unique_ptr<SceneObject> ReadWithContext(const lab::Json& json, TemplateContext& ctx,
                                             const TemplateReadOptions& options) {
  // ReadNode searches and iterates by key, which needs an object. Children get the same check in
  // ReadObject.
  if (!json.is_object()) {
    Log::Errorf("{}: a template must be a JSON object", ctx.Source());
    return nullptr;
  }
  // Must come before ReadNode, since ReadComponent finds readers by their registered type name.
  RegisterEngineComponentTypes();
  std::unique_ptr<SceneObject> root = ReadNode(json, ctx, 0, options);
  // References between objects, now that every object is there.
  ctx.RunDeferred(*root);
  return root;
}

// Writes the tree in full: an object that began as a copy of a template does not refer back to it.
// Depth is not limited here, whereas reading cuts off at maxDepth.
void WriteObject(const SceneObject& object, lab::Json& out) {
  out["name"] = object.Name();
  if (!object.ActiveSelf()) out["active"] = false;
  if (object.Layer() != 0) {
    std::string name = LayerName(object.Layer());
    // A layer without a name is written as its number; ReadObject accepts both forms.
    if (name.empty()) {
      out["layer"] = object.Layer();
    } else {
      out["layer"] = name;
    }
  }
  if (object.Tag() != "Untagged") out["tag"] = object.Tag();
  const Transform& t = object.transform;
  lab::Json transform = lab::Json::object();
  if (t.LocalPosition() != glm::vec3(0)) transform["position"] = ToJson(t.LocalPosition());
  const glm::quat& q = t.LocalRotation();
  // Stored as x, y, z, w, the order ReadTransform expects. Rotation is written in this form and
  // not as "euler".
  if (q != glm::quat(1, 0, 0, 0)) transform["rotation"] = lab::Json::array({q.x, q.y, q.z, q.w});
  if (t.LocalScale() != glm::vec3(1)) transform["scale"] = ToJson(t.LocalScale());
  if (!transform.empty()) out["transform"] = std::move(transform);
  lab::Json components = lab::Json::array();
  for (auto& c : object.Components()) {
    if (!c->IsAlive()) continue;
    // A type without a writer is left out with a warning, and the rest of the object is still
    // written.
    const ComponentWriter* writer = ComponentTypes::Writer(c->TypeName());
    if (!writer) {
      Log::Warningf("{}: the component type \"{}\" cannot be written to a template, left out", object.Path(),
                    c->TypeName());
      continue;
    }
    lab::Json props = lab::Json::object();
    props["type"] = std::string(c->TypeName());
    (*writer)(*c, props);
    // The rectangle gets its own key beside "transform". Its "type" is dropped because ReadObject
    // puts it back.
    if (c->TypeName() == "RectTransform") {
      props.erase("type");
      out["rectTransform"] = std::move(props);
    } else {
      components.push_back(std::move(props));
    }
  }
  if (!components.empty()) out["components"] = std::move(components);
  if (object.ChildCount() > 0) {
    lab::Json children = lab::Json::array();
    for (size_t i = 0; i < object.ChildCount(); ++i) {
      lab::Json child = lab::Json::object();
      WriteObject(*object.Child(i), child);
      children.push_back(std::move(child));
    }
    out["children"] = std::move(children);
  }
}
}  // namespace

// Turns the negative result for an unknown name into nullopt, so that ReadObject can report it.
std::optional<int> LayerFromName(std::string_view name) {
  int layer = LayerMask::NameToLayer(name);
  if (layer < 0) return std::nullopt;
  return layer;
}

std::string LayerName(int layer) { return LayerMask::LayerToName(layer); }

// For JSON that is already parsed, such as the template an imported model carries. `assets`
// resolves "template" names and is handed to component readers through the context.
std::unique_ptr<SceneObject> ReadTemplate(const lab::Json& json, std::string_view source, AssetSource* assets,
                                          const TemplateReadOptions& options) {
  TemplateContext ctx{std::string(source), assets};
  return ReadWithContext(json, ctx, options);
}

std::unique_ptr<SceneObject> ReadTemplateText(std::string_view text, std::string_view source, AssetSource* assets,
                                              const TemplateReadOptions& options) {
  std::string error;
  lab::Json json = lab::ParseJsonOrDiscarded(text, &error);
  if (json.is_discarded()) {
    Log::Errorf("{}: the template is not valid JSON: {}", source, error);
    return nullptr;
  }
  return ReadTemplate(json, source, assets, options);
}

// Reads the template just to count its problems and drops the tree. 0 means that nothing was
// reported; -1 means that the text is not JSON or its top level is not an object.
int ReadTemplateProblems(std::string_view text, std::string_view source, AssetSource* assets) {
  lab::Json json = lab::ParseJsonOrDiscarded(text);
  if (json.is_discarded()) return -1;
  TemplateContext ctx{std::string(source), assets};
  auto root = ReadWithContext(json, ctx, {});
  return root ? ctx.Problems() : -1;
}

// Adds no "format" key, which RegisterResourceTemplates requires before it serves a file as a
// built-in template.
lab::Json WriteTemplate(const SceneObject& root) {
  RegisterEngineComponentTypes();
  lab::Json out = lab::Json::object();
  // Writers name referenced objects by their path from this root.
  const SceneObject* outer = CurrentWriteRoot();
  SetCurrentWriteRoot(&root);
  WriteObject(root, out);
  SetCurrentWriteRoot(outer);
  return out;
}

}  // namespace lab
