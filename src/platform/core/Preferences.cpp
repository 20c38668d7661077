#include "platform/core/Preferences.h"

#include <filesystem>

#include "platform/core/Json.h"

#include "platform/core/Log.h"
#include "platform/core/Paths.h"

namespace lab {

namespace {

struct Store {
  bool loaded = false;
  std::string file;
  // A JSON object of texts: keys keep the order in which they were first
  // stored (or stood in the file), so the file reads back as written.
  lab::Json values = lab::Json::object();
  bool changed = false;  // set since the last load or save
};

Store& TheStore() {
  static Store s;
  return s;
}

std::string StorePath() {
  Store& s = TheStore();
  if (!s.file.empty()) return s.file;
  return Paths::PersistentDataPath() + "/prefs.json";
}

Store& Loaded() {
  Store& s = TheStore();
  if (s.loaded) return s;
  s.loaded = true;
  s.values = lab::Json::object();
  s.changed = false;
  std::string path = StorePath();
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return s;  // no store yet
  std::string error;
  auto text = ReadFileUpTo(path, JsonLimits{}.maxBytes, &error);
  if (!text) {
    Log::Warning("Preference store " + path + " is unreadable and was treated as empty: " + error);
    return s;
  }
  try {
    auto j = lab::ParseJsonOrThrow(*text);
    if (!j.is_object()) throw std::runtime_error("not a JSON object");
    for (auto& [k, v] : j.items()) {
      s.values[k] = v.is_string() ? v.get<std::string>() : v.dump();
    }
  } catch (const std::exception& e) {
    Log::Warning("Preference store " + path + " is unreadable and was treated as empty: " + e.what());
    s.values = lab::Json::object();
  }
  return s;
}

}  // namespace

std::string Preferences::GetString(const std::string& key, const std::string& defaultValue) {
  const lab::Json& v = Loaded().values;
  auto it = v.find(key);
  return it == v.end() ? defaultValue : it->get<std::string>();
}

void Preferences::SetString(const std::string& key, const std::string& value) {
  Store& s = Loaded();
  auto it = s.values.find(key);
  if (it != s.values.end() && it->get<std::string>() == value) return;
  s.values[key] = value;
  s.changed = true;
}

bool Preferences::HasKey(const std::string& key) { return Loaded().values.contains(key); }

void Preferences::DeleteKey(const std::string& key) {
  Store& s = Loaded();
  if (s.values.erase(key) != 0) s.changed = true;
}

void Preferences::DeleteAll() {
  Store& s = Loaded();
  if (!s.values.empty()) s.changed = true;
  s.values = lab::Json::object();
}

bool Preferences::Save() {
  Store& s = Loaded();
  std::string path = StorePath();
  if (!WriteFileAtomically(path, s.values.dump(2))) {
    Log::Error("Cannot save the preference store " + path);
    return false;
  }
  s.changed = false;
  return true;
}

bool Preferences::HasUnsavedChanges() { return TheStore().loaded && TheStore().changed; }

void Preferences::SetFile(const std::string& path) {
  Store& s = TheStore();
  s.file = path;
  s.loaded = false;
  s.changed = false;
  s.values = lab::Json::object();
}

std::string Preferences::File() { return StorePath(); }

}  // namespace lab
