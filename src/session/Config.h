#pragma once
// The static configuration of the player: where content and launch values
// come from, and the build settings (server base addresses, the development
// token). The player's command line and settings file may override every
// value before start-up; nothing changes them afterwards.

#include <string>

namespace lab {

// Where content and launch values come from. The numbers are the stored
// values (settings files, the command line); there is no value 0.
enum class ResourceType {
  // Development: fixed test launch values; every asset comes from the
  // built-in resources by path; no bundle is read from disk.
  editor = 1,
  // Development: fixed test launch values; the experiment's own assets come
  // from the built-in resources, plugin bundles are read from disk; the
  // experiment's own bundle is not checked for updates.
  editorAB = 2,
  // Production: launch parameters come from the host app; every asset comes
  // from bundles on disk.
  localAB = 3,
};

// The device platform the player runs as. Desktop reads the launch text
// from the command line, iOS from a preference, Android from the intent.
enum class DevicePlatform { Desktop, IOS, Android, Other };

struct Config {
  static inline ResourceType platform = ResourceType::localAB;

  // Base address of the content server (no trailing slash).
  static inline std::string contentBaseUrl = "http://127.0.0.1:8080/content";
  // Base address of the API server; endpoint paths are appended as they are.
  static inline std::string apiBaseUrl = "https://127.0.0.1:8443/api8101/brel";
  // Base address of the match server (WebSocket).
  static inline std::string webSocketBaseUrl = "ws://127.0.0.1:8081/socket/api8101";
  // Base address of the avatar image server ("/images/HeadPic/" follows).
  static inline std::string avatarBaseUrl = "http://127.0.0.1:8080";
  // The session token of the development configurations (editor, editorAB).
  // A setting, never compiled in: empty unless the settings file or the
  // environment (LAB_DEV_TOKEN) provides it.
  static inline std::string developmentToken;
  // Folder of the built-in resources; empty: "resources" beside the executable.
  static inline std::string resourcesDir;
};

// Parses "1", "2" or "3"; false for anything else.
inline bool ParseResourceType(const std::string& text, ResourceType& out) {
  if (text == "1")
    out = ResourceType::editor;
  else if (text == "2")
    out = ResourceType::editorAB;
  else if (text == "3")
    out = ResourceType::localAB;
  else
    return false;
  return true;
}

}  // namespace lab
