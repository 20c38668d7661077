#pragma once
// The registry of component types that templates can hold. Each type has a
// reader (template properties -> a component on an object) and a writer
// (component -> template properties). Engine and UI modules' types are
// registered by RegisterEngineComponentTypes(); content code may add its own.

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/content/AssetSource.h"
#include "platform/math/Color.h"

namespace lab {

class Component;
class SceneObject;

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
  std::string source_;
  std::string path_;
  AssetSource* assets_;
  int problems_ = 0;
};

// The properties of one component entry while it is read. Each Read marks
// its key as known; Finish reports the keys that nothing read.
class TemplateProps {
 public:
  TemplateProps(const nlohmann::json& json, TemplateContext& ctx) : json_(json), ctx_(ctx) {}
  TemplateContext& Context() { return ctx_; }
  const nlohmann::json& Json() const { return json_; }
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
  // The raw value, marked as read (nullptr when absent).
  const nlohmann::json* Take(std::string_view key);
  // Reports every key not read ("type" is always known).
  void Finish();

 private:
  const nlohmann::json* Get(std::string_view key);
  const nlohmann::json& json_;
  TemplateContext& ctx_;
  std::set<std::string, std::less<>> used_;
};

using ComponentReader = std::function<Component*(SceneObject& owner, TemplateProps& props)>;
using ComponentWriter = std::function<void(const Component& component, nlohmann::json& props)>;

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

// Writes helpers for writers.
nlohmann::json ToJson(const glm::vec2& v);
nlohmann::json ToJson(const glm::vec3& v);
nlohmann::json ToJson(const glm::vec4& v);
// "#RRGGBBAA".
nlohmann::json ToJson(const Color& c);

}  // namespace lab
