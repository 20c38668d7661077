#pragma once
// The registry of component types that templates can hold. Each type has a
// reader (template properties -> a component on an object) and a writer
// (component -> template properties). Engine and UI modules' types are
// registered by RegisterEngineComponentTypes(); content code may add its own.

#include "platform/core/Json.h"

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/content/AssetSource.h"
#include "platform/core/Ref.h"
#include "platform/core/SceneObject.h"
#include "platform/math/Color.h"

namespace lab {

// Where a template is being read or written: the file, the JSON path, the
// assets it may name. Every problem is logged as
// "<file>: <json path>: <what>" and counted.
class TemplateContext {
 public:
  TemplateContext(std::string source, AssetSource* assets) : source_(std::move(source)), assets_(assets) {}
  const std::string& Source() const { return source_; }
  const std::string& JsonPath() const { return path_; }
  AssetSource* Assets() const { return assets_; }
  int Problems() const { return problems_; }
  void Report(std::string_view what);
  void ReportAt(std::string_view subPath, std::string_view what);

  // Work that needs the whole tree (references to other objects), run by
  // the reader once the tree is built, with the template's root. Each runs
  // with the JSON path it was deferred at.
  void Defer(std::function<void(SceneObject& root)> work);
  void RunDeferred(SceneObject& root);

  // A component the reader may fill in instead of adding one: one that the
  // object got from its base template ("template") and that no entry of
  // this file has claimed yet.
  template <typename T>
  T* Claim(SceneObject& owner) {
    for (T* c : owner.GetComponents<T>()) {
      if (c->TypeName() != T::kTypeName || claimed_.count(c)) continue;
      claimed_.insert(c);
      return c;
    }
    T* c = owner.AddComponent<T>();
    claimed_.insert(c);
    return c;
  }

  // Scoped step into a member or an array element of the JSON path.
  class Scope {
   public:
    Scope(TemplateContext& ctx, std::string_view member);
    Scope(TemplateContext& ctx, size_t index);
    ~Scope() { ctx_.path_.resize(size_); }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    TemplateContext& ctx_;
    size_t size_;
  };

 private:
  struct Deferred {
    std::string path;
    std::function<void(SceneObject& root)> work;
  };
  std::string source_;
  std::string path_;
  AssetSource* assets_;
  int problems_ = 0;
  std::vector<Deferred> deferred_;
  std::set<const Component*> claimed_;
};

// The object a template path names. "" and "/" are the root; a path that
// starts with "." or ".." is relative to `from` ("." itself, ".." its
// parent, "../x" a sibling); any other path goes from the root down,
// names joined by "/" (a leading "/" is allowed). nullptr when nothing is
// there.
SceneObject* ResolveTemplatePath(SceneObject& root, SceneObject& from, std::string_view path);

// The name used in messages about a reference of type T.
template <typename T>
constexpr std::string_view RefTypeName() {
  if constexpr (requires { T::kTypeName; }) {
    return T::kTypeName;
  } else {
    return "component of the needed type";
  }
}

// The properties of one component entry while it is read. Each Read marks
// its key as known; Finish reports the keys that nothing read.
class TemplateProps {
 public:
  TemplateProps(const lab::Json& json, TemplateContext& ctx) : json_(json), ctx_(ctx) {}
  TemplateContext& Context() { return ctx_; }
  const lab::Json& Json() const { return json_; }
  bool Has(std::string_view key) const { return json_.contains(key); }

  // Each leaves `out` unchanged when the key is absent; a value of the
  // wrong type is reported and leaves it unchanged too. True when read.
  bool Read(std::string_view key, bool& out);
  bool Read(std::string_view key, int& out);
  bool Read(std::string_view key, float& out);
  bool Read(std::string_view key, std::string& out);
  bool Read(std::string_view key, glm::vec2& out);
  bool Read(std::string_view key, glm::vec3& out);
  bool Read(std::string_view key, glm::vec4& out);
  // "#RRGGBB", "#RRGGBBAA" or [r, g, b(, a)] in 0..1.
  bool Read(std::string_view key, Color& out);
  bool Read(std::string_view key, std::vector<std::string>& out);
  // One of the given names; reported otherwise.
  bool ReadEnum(std::string_view key, const std::vector<std::string_view>& names, int& out);
  // An asset named by the key's string, found through the context's assets.
  // A name that resolves to nothing is reported.
  template <typename T>
  std::shared_ptr<const T> ReadAsset(std::string_view key) {
    std::string name;
    if (!Read(key, name) || name.empty()) return nullptr;
    std::shared_ptr<const T> asset = ctx_.Assets() ? ctx_.Assets()->Find<T>(name) : nullptr;
    if (!asset) ctx_.ReportAt(key, "no asset \"" + name + "\"");
    return asset;
  }
  // A reference to another object of the template by path (see
  // ResolveTemplatePath), or to a component of type T on it. Resolved after
  // the tree is built; `assign` gets the target. A path that names nothing,
  // or an object without a T, is reported with the file and JSON path.
  template <typename T>
  bool ReadRef(std::string_view key, SceneObject& owner, std::function<void(T*)> assign) {
    std::string path;
    if (!Read(key, path)) return false;
    Ref<SceneObject> from(&owner);
    std::string keyName(key);
    ctx_.Defer([from, path, keyName, assign = std::move(assign), &ctx = ctx_](SceneObject& root) {
      SceneObject* self = from.Get();
      if (!self) return;
      SceneObject* target = ResolveTemplatePath(root, *self, path);
      if (!target) {
        ctx.ReportAt(keyName, "no object at \"" + path + "\"");
        return;
      }
      if constexpr (std::is_same_v<T, SceneObject>) {
        assign(target);
      } else {
        T* c = target->GetComponent<T>();
        if (!c) {
          ctx.ReportAt(keyName, "the object \"" + path + "\" has no " + std::string(RefTypeName<T>()));
          return;
        }
        assign(c);
      }
    });
    return true;
  }
  // The raw value, marked as read (nullptr when absent).
  const lab::Json* Take(std::string_view key);
  // Reports every key not read ("type" is always known).
  void Finish();

 private:
  const lab::Json* Get(std::string_view key);
  const lab::Json& json_;
  TemplateContext& ctx_;
  std::set<std::string, std::less<>> used_;
};

using ComponentReader = std::function<Component*(SceneObject& owner, TemplateProps& props)>;
using ComponentWriter = std::function<void(const Component& component, lab::Json& props)>;

class ComponentTypes {
 public:
  // Adds or replaces a type. Either function may be empty: a type without a
  // writer is left out of written templates, with a warning.
  static void Register(std::string typeName, ComponentReader read, ComponentWriter write);
  static bool IsRegistered(std::string_view typeName);
  static const ComponentReader* Reader(std::string_view typeName);
  static const ComponentWriter* Writer(std::string_view typeName);
  static std::vector<std::string> Names();
};

// The path of `target` as a template reference, from the root of the tree
// being written (WriteTemplate); null when there is no target or it lies
// outside that tree (reported).
lab::Json RefPath(const SceneObject* target);
lab::Json RefPath(const Component* target);
// The tree WriteTemplate is writing (nullptr outside it).
const SceneObject* CurrentWriteRoot();
void SetCurrentWriteRoot(const SceneObject* root);

// Writes helpers for writers.
lab::Json ToJson(const glm::vec2& v);
lab::Json ToJson(const glm::vec3& v);
lab::Json ToJson(const glm::vec4& v);
// "#RRGGBBAA".
lab::Json ToJson(const Color& c);

}  // namespace lab
