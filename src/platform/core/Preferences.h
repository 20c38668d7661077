#pragma once
// The preference store: string values by key, kept in memory and saved as
// one JSON file ("prefs.json") in the persistent data folder. Saving is
// atomic; an unreadable file is logged and read as empty. Keys keep their
// order: the file lists them in the order in which they were first stored.

#include <string>

namespace lab {

class Preferences {
 public:
  static std::string GetString(const std::string& key, const std::string& defaultValue = "");
  static void SetString(const std::string& key, const std::string& value);
  static bool HasKey(const std::string& key);
  static void DeleteKey(const std::string& key);
  static void DeleteAll();
  // Writes the store; false (old file kept) when it cannot be written.
  static bool Save();
  // A value was set or deleted since the store was read or last saved.
  static bool HasUnsavedChanges();
  // The file in use; switching files drops what is in memory and reads the
  // new file on next use. Empty: "prefs.json" in the data folder.
  static void SetFile(const std::string& path);
  static std::string File();
};

}  // namespace lab
