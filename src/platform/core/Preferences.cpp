/*
 * Keeps the preferences in one in-memory map that is filled from the JSON file on first access.
 * Getters and setters work on that map alone, so changes reach the disk only through Save. Nothing
 * here locks, so calls from several threads must not overlap.
 */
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
  std::map<std::string, std::string> values;
};

Store& TheStore() {
  static Store s;
  return s;
}

// Without an explicit file this asks for the data folder, which creates it, so even File() can
// touch the disk.
std::string StorePath() {
  Store& s = TheStore();
  if (!s.file.empty()) return s.file;
  return Paths::PersistentDataPath() + "/prefs.json";
}

Store& Loaded() {
  Store& s = TheStore();
  if (s.loaded) return s;
  // Set before reading, so a missing or broken file is tried once and warned about once, not on
  // every access.
  s.loaded = true;
  s.values.clear();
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
      // Values that are not strings are kept as their JSON text: 5 becomes "5" and true becomes
      // "true". The next Save writes them back as strings.
      s.values[k] = v.is_string() ? v.get<std::string>() : v.dump();
    }
  } catch (const std::exception& e) {
    Log::Warning("Preference store " + path + " is unreadable and was treated as empty: " + e.what());
    // Drops whatever was stored before the exception, so a store is never half loaded.
    s.values.clear();
  }
  return s;
}

}  // namespace

std::string Preferences::GetString(const std::string& key, const std::string& defaultValue) {
  auto& v = Loaded().values;
  auto it = v.find(key);
  return it == v.end() ? defaultValue : it->second;
}

void Preferences::SetString(const std::string& key, const std::string& value) { Loaded().values[key] = value; }

bool Preferences::HasKey(const std::string& key) { return Loaded().values.count(key) != 0; }

void Preferences::DeleteKey(const std::string& key) { Loaded().values.erase(key); }

void Preferences::DeleteAll() { Loaded().values.clear(); }

bool Preferences::Save() {
  // Filled in place: the keys are unique already, and the ordered object's
  // own insertion searches every member first (quadratic for a big store).
  lab::Json j = lab::Json::object();
  // get_ref throws unless the value already holds an object, hence the explicit object above.
  auto& members = j.get_ref<lab::Json::object_t&>();
  members.reserve(Loaded().values.size());
  for (auto& [k, v] : Loaded().values) members.emplace_back(k, v);
  std::string path = StorePath();
  if (!WriteFileAtomically(path, j.dump(2))) {
    Log::Error("Cannot save the preference store " + path);
    return false;
  }
  return true;
}

// Nothing is read here; clearing the flag makes the next access load the new file. Call Save first
// to keep pending changes.
void Preferences::SetFile(const std::string& path) {
  Store& s = TheStore();
  s.file = path;
  s.loaded = false;
  s.values.clear();
}

std::string Preferences::File() { return StorePath(); }

}  // namespace lab
