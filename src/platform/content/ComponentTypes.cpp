/*
 * Turns template properties into C++ values and scene references back into template paths, and
 * keeps the table of readers and writers by type name. Reads go through one lookup that marks the
 * key as known, so the final check can report the keys nobody asked for. Problems are logged with
 * the JSON path held in the context, which scopes lengthen and restore. References wait in a
 * deferred list until the whole tree exists, because a path may name an object built later.
 * Writing needs the current write root to be set first, since paths are measured from it.
 */
#include "platform/content/ComponentTypes.h"

#include <algorithm>
#include <map>

#include "platform/core/Log.h"

namespace lab {

// --- TemplateContext ---------------------------------------------------------

void TemplateContext::Report(std::string_view what) {
  ++problems_;
  Log::Warningf("{}: {}: {}", source_, path_.empty() ? "/" : path_, what);
}

// The scope lasts until the function returns, so the path has the extra step only while the
// message is logged. With the path at "/a", a report at "b" reads "/a/b" and leaves "/a" behind.
void TemplateContext::ReportAt(std::string_view subPath, std::string_view what) {
  Scope scope(*this, subPath);
  Report(what);
}

// The old length is stored before anything is appended, and the destructor cuts the path back to
// it. Scopes on one context must therefore end in reverse order of creation, as nested locals do.
TemplateContext::Scope::Scope(TemplateContext& ctx, std::string_view member) : ctx_(ctx), size_(ctx.path_.size()) {
  ctx_.path_ += '/';
  ctx_.path_ += member;
}

TemplateContext::Scope::Scope(TemplateContext& ctx, size_t index) : ctx_(ctx), size_(ctx.path_.size()) {
  ctx_.path_ += '/';
  ctx_.path_ += std::to_string(index);
}

// The current path is copied along with the work, because the scopes open now will have closed by
// the time it runs.
void TemplateContext::Defer(std::function<void(SceneObject& root)> work) {
  deferred_.push_back({path_, std::move(work)});
}

void TemplateContext::RunDeferred(SceneObject& root) {
  // Deferred work may defer more (nothing does today); index loop.
  for (size_t i = 0; i < deferred_.size(); ++i) {
    std::string saved = std::move(path_);
    path_ = deferred_[i].path;
    // The function is moved out of the list before the call: a deferral made inside it can
    // reallocate the vector and would otherwise move the function while it runs.
    auto work = std::move(deferred_[i].work);
    work(root);
    path_ = std::move(saved);
  }
  deferred_.clear();
}

// Walks the path one name at a time from the chosen start. For "../x", the walk starts at `from`,
// steps to its parent, then looks for a child named "x". Only the first character picks the start,
// so a first name that begins with a dot is also looked up from `from`.
SceneObject* ResolveTemplatePath(SceneObject& root, SceneObject& from, std::string_view path) {
  SceneObject* at = &root;
  if (!path.empty() && path.front() == '.')
    at = &from;
  else if (!path.empty() && path.front() == '/')
    path.remove_prefix(1);
  while (at && !path.empty()) {
    size_t slash = path.find('/');
    std::string_view part = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    // Empty parts come from doubled or trailing slashes, so "a//b/" finds the same object as
    // "a/b".
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // Never above the template's root.
      at = at == &root ? nullptr : at->Parent();
      continue;
    }
    SceneObject* next = nullptr;
    // When siblings share a name, the first in child order wins. No match leaves a null, which
    // ends the walk.
    for (size_t i = 0; i < at->ChildCount() && !next; ++i)
      if (at->Child(i)->Name() == part) next = at->Child(i);
    at = next;
  }
  return at;
}

// --- TemplateProps -----------------------------------------------------------

const lab::Json* TemplateProps::Get(std::string_view key) {
  if (!json_.is_object()) return nullptr;
  auto it = json_.find(key);
  if (it == json_.end()) return nullptr;
  // The key counts as known before its type is checked, so a value of the wrong type is reported
  // once and not again as an unknown property.
  used_.emplace(key);
  return &*it;
}

const lab::Json* TemplateProps::Take(std::string_view key) { return Get(key); }

namespace {
// Needs exactly n numbers, with n at most 4, the size of the local buffer. Values are collected
// there first, so a bad element leaves `out` untouched.
bool ReadFloats(const lab::Json& j, float* out, size_t n) {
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
}  // namespace

bool TemplateProps::Read(std::string_view key, bool& out) {
  const auto* j = Get(key);
  if (!j) return false;
  if (!j->is_boolean()) {
    ctx_.ReportAt(key, "expected true or false");
    return false;
  }
  out = j->get<bool>();
  return true;
}

bool TemplateProps::Read(std::string_view key, int& out) {
  const auto* j = Get(key);
  if (!j) return false;
  // The type is tested before the conversion so that a number that doesn't fit gets its own
  // message.
  if (!j->is_number()) {
    ctx_.ReportAt(key, "expected a number");
    return false;
  }
  std::optional<int> v = JsonToInt(*j);
  if (!v) {
    ctx_.ReportAt(key, "the number " + j->dump() + " is out of range; the default is kept");
    return false;
  }
  out = *v;
  return true;
}

bool TemplateProps::Read(std::string_view key, float& out) {
  const auto* j = Get(key);
  if (!j) return false;
  if (!j->is_number()) {
    ctx_.ReportAt(key, "expected a number");
    return false;
  }
  std::optional<float> v = JsonToFloat(*j);
  if (!v) {
    ctx_.ReportAt(key, "the number " + j->dump() + " is out of range; the default is kept");
    return false;
  }
  out = *v;
  return true;
}

bool TemplateProps::Read(std::string_view key, std::string& out) {
  const auto* j = Get(key);
  if (!j) return false;
  if (!j->is_string()) {
    ctx_.ReportAt(key, "expected a string");
    return false;
  }
  out = j->get<std::string>();
  return true;
}

bool TemplateProps::Read(std::string_view key, glm::vec2& out) {
  const auto* j = Get(key);
  if (!j) return false;
  float v[2];
  if (!ReadFloats(*j, v, 2)) {
    ctx_.ReportAt(key, "expected [x, y]");
    return false;
  }
  out = {v[0], v[1]};
  return true;
}

bool TemplateProps::Read(std::string_view key, glm::vec3& out) {
  const auto* j = Get(key);
  if (!j) return false;
  float v[3];
  if (!ReadFloats(*j, v, 3)) {
    ctx_.ReportAt(key, "expected [x, y, z]");
    return false;
  }
  out = {v[0], v[1], v[2]};
  return true;
}

bool TemplateProps::Read(std::string_view key, glm::vec4& out) {
  const auto* j = Get(key);
  if (!j) return false;
  float v[4];
  if (!ReadFloats(*j, v, 4)) {
    ctx_.ReportAt(key, "expected [x, y, z, w]");
    return false;
  }
  out = {v[0], v[1], v[2], v[3]};
  return true;
}

bool TemplateProps::Read(std::string_view key, Color& out) {
  const auto* j = Get(key);
  if (!j) return false;
  if (j->is_string()) {
    if (auto c = Color::FromHex(j->get<std::string>())) {
      out = *c;
      return true;
    }
  } else if (j->is_array() && (j->size() == 3 || j->size() == 4)) {
    // Alpha starts at 1 and stays so when the array has three elements, since only the first three
    // slots are then overwritten.
    float v[4] = {0, 0, 0, 1};
    if (ReadFloats(*j, v, j->size())) {
      out = Color(v[0], v[1], v[2], v[3]);
      return true;
    }
  }
  ctx_.ReportAt(key, "expected a colour (\"#RRGGBB\", \"#RRGGBBAA\" or [r, g, b, a])");
  return false;
}

bool TemplateProps::Read(std::string_view key, std::vector<std::string>& out) {
  const auto* j = Get(key);
  if (!j) return false;
  if (j->is_array()) {
    std::vector<std::string> v;
    for (auto& e : *j) {
      if (!e.is_string()) {
        // Clearing makes the size comparison below fail, as an array with a bad element has at
        // least one entry. An empty array never gets here and is accepted as an empty list.
        v.clear();
        break;
      }
      v.push_back(e.get<std::string>());
    }
    if (v.size() == j->size()) {
      out = std::move(v);
      return true;
    }
  }
  ctx_.ReportAt(key, "expected an array of strings");
  return false;
}

// Yields the position in `names`, so with names "A" and "B" the text "B" gives 1. The order of the
// list must match the values the caller expects; matching is case-sensitive.
bool TemplateProps::ReadEnum(std::string_view key, const std::vector<std::string_view>& names, int& out) {
  std::string text;
  if (!Read(key, text)) return false;
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i] == text) {
      out = static_cast<int>(i);
      return true;
    }
  }
  std::string list;
  for (auto n : names) list += (list.empty() ? "" : ", ") + std::string(n);
  ctx_.ReportAt(key, "unknown value \"" + text + "\" (one of: " + list + ")");
  return false;
}

// Call this after the last read, or keys still to be read are reported as unknown.
void TemplateProps::Finish() {
  if (!json_.is_object()) return;
  for (auto it = json_.begin(); it != json_.end(); ++it) {
    if (it.key() == "type" || used_.count(it.key())) continue;
    ctx_.ReportAt(it.key(), "unknown property, skipped");
  }
}

// --- ComponentTypes ----------------------------------------------------------

namespace {
struct TypeEntry {
  ComponentReader read;
  ComponentWriter write;
};
std::map<std::string, TypeEntry, std::less<>>& Registry() {
  // Built on first use, so registration works even during static initialization. Map elements
  // don't move, so pointers handed out by Reader and Writer survive later registrations, though
  // registering the same name again replaces the function behind them.
  static std::map<std::string, TypeEntry, std::less<>> registry;
  return registry;
}
}  // namespace

void ComponentTypes::Register(std::string typeName, ComponentReader read, ComponentWriter write) {
  Registry()[std::move(typeName)] = TypeEntry{std::move(read), std::move(write)};
}

bool ComponentTypes::IsRegistered(std::string_view typeName) { return Registry().count(typeName) > 0; }

// Null means either an unknown type or one registered with an empty reader; IsRegistered tells the
// two apart.
const ComponentReader* ComponentTypes::Reader(std::string_view typeName) {
  auto it = Registry().find(typeName);
  return it != Registry().end() && it->second.read ? &it->second.read : nullptr;
}

const ComponentWriter* ComponentTypes::Writer(std::string_view typeName) {
  auto it = Registry().find(typeName);
  return it != Registry().end() && it->second.write ? &it->second.write : nullptr;
}

std::vector<std::string> ComponentTypes::Names() {
  std::vector<std::string> out;
  for (auto& [name, entry] : Registry()) out.push_back(name);
  return out;
}

namespace {
// Not owned, and shared by all RefPath calls. Setting it doesn't save the previous root, so a
// nested write has to restore that itself.
const SceneObject* gWriteRoot = nullptr;
}  // namespace

const SceneObject* CurrentWriteRoot() { return gWriteRoot; }
void SetCurrentWriteRoot(const SceneObject* root) { gWriteRoot = root; }

lab::Json RefPath(const SceneObject* target) {
  if (!target || !gWriteRoot) return nullptr;
  std::vector<std::string_view> names;
  const SceneObject* at = target;
  // Collects names from the target upwards and leaves out the root's own. For c under b under the
  // root this gives c, b, which the reversed loop below joins to "b/c", a form ResolveTemplatePath
  // follows down from the root.
  for (; at && at != gWriteRoot; at = at->Parent()) names.push_back(at->Name());
  if (!at) {
    Log::Warningf("{}: a reference to {} lies outside the written tree, left out", gWriteRoot->Name(), target->Path());
    return nullptr;
  }
  // The target is the root itself, and "/" resolves back to it.
  if (names.empty()) return "/";
  std::string path;
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    if (!path.empty()) path += '/';
    path += *it;
  }
  return path;
}

lab::Json RefPath(const Component* target) { return target ? RefPath(target->Owner()) : nullptr; }

lab::Json ToJson(const glm::vec2& v) { return lab::Json::array({v.x, v.y}); }
lab::Json ToJson(const glm::vec3& v) { return lab::Json::array({v.x, v.y, v.z}); }
lab::Json ToJson(const glm::vec4& v) { return lab::Json::array({v.x, v.y, v.z, v.w}); }
// Written as a string with the leading "#", the text form that the colour overload of Read takes.
lab::Json ToJson(const Color& c) { return "#" + c.ToHexRGBA(); }

}  // namespace lab
