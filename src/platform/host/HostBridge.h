#pragma once
// The bridge to the native host app that embeds the player.
//
// LaunchTextSource: where one device platform finds the launch text the
// host hands over (desktop: a command-line argument starting with "unity";
// iOS: the preference "jsonString"; Android: the intent extra "base64Json").
// Read() is called once; Finish() right after the text was handled, whatever
// came of it (Android tells the host "onUnityObjectStart" there).
//
// HostOperations: operations the host may invoke on the player by name
// ("Boot.reload", "QuitApp.quit", ...). Callbacks hold Refs to their
// targets and do nothing once the target is gone.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lab {

class LaunchTextSource {
 public:
  virtual ~LaunchTextSource() = default;
  // The launch text, or nullopt when the host gave none.
  virtual std::optional<std::string> Read() = 0;
  // After the text was decoded (or found missing, or failed to decode).
  virtual void Finish() {}
  virtual std::string_view Name() const = 0;
};

// Desktop: the rest of the last process argument that starts with "unity".
class DesktopLaunchSource : public LaunchTextSource {
 public:
  explicit DesktopLaunchSource(std::vector<std::string> args) : args_(std::move(args)) {}
  std::optional<std::string> Read() override;
  std::string_view Name() const override { return "desktop"; }

 private:
  std::vector<std::string> args_;
};

// iOS: the preference "jsonString" ("null" or absent: none). Finish logs
// the process arguments, one line each.
class IosLaunchSource : public LaunchTextSource {
 public:
  explicit IosLaunchSource(std::vector<std::string> args) : args_(std::move(args)) {}
  std::optional<std::string> Read() override;
  void Finish() override;
  std::string_view Name() const override { return "ios"; }

 private:
  std::vector<std::string> args_;
};

// What the player reaches of the host's current Android activity. A real
// bridge goes through JNI; tests use a double. Failures to talk to the host
// are thrown as exceptions.
class AndroidIntentExtras {
 public:
  virtual ~AndroidIntentExtras() = default;
  virtual std::optional<std::string> getString(const std::string& key) = 0;
};
class AndroidActivity {
 public:
  virtual ~AndroidActivity() = default;
  // getIntent().getExtras(); nullptr when the intent has no extras.
  virtual std::unique_ptr<AndroidIntentExtras> getIntentExtras() = 0;
  // Calls the activity's method of that name without arguments.
  virtual void callMethod(const std::string& name) = 0;
};

// Android: the intent extra "base64Json"; Finish tells the host
// "onUnityObjectStart" in every case.
class AndroidLaunchSource : public LaunchTextSource {
 public:
  explicit AndroidLaunchSource(std::shared_ptr<AndroidActivity> activity) : activity_(std::move(activity)) {}
  std::optional<std::string> Read() override;
  void Finish() override;
  std::string_view Name() const override { return "android"; }

 private:
  std::shared_ptr<AndroidActivity> activity_;
};

// The launch source in use (set by the executable before start-up). When
// none was set, start-up reads nothing.
class HostBridge {
 public:
  static void SetLaunchSource(std::shared_ptr<LaunchTextSource> source);
  static std::shared_ptr<LaunchTextSource> LaunchSource();
};

// Named operations the host may invoke. Registering a name again replaces
// the earlier operation.
class HostOperations {
 public:
  static void Register(const std::string& name, std::function<void()> operation);
  static void Unregister(const std::string& name);
  // False (and a warning) when no operation has that name.
  static bool Invoke(std::string_view name);
  static bool Has(std::string_view name);
  static std::vector<std::string> Names();
  static void Clear();
};

}  // namespace lab
