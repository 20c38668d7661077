/*
 * Reads the launch text in the way each device platform passes it, and keeps two process-wide
 * registries: the launch source in use and a table of named operations. Read gives nullopt where
 * no text was found, and the Android source turns exceptions from the host into log lines so that
 * start-up goes on. The registries take no lock.
 */
#include "platform/host/HostBridge.h"

#include <exception>
#include <utility>

#include "platform/core/Log.h"
#include "platform/core/Preferences.h"

namespace lab {

std::optional<std::string> DesktopLaunchSource::Read() {
  std::optional<std::string> found;
  // "unityabc" gives "abc"; a bare "unity" gives an empty string, which still counts as found.
  for (const std::string& arg : args_) {
    // A later match replaces an earlier one.
    if (arg.rfind("unity", 0) == 0) found = arg.substr(5);
  }
  return found;
}

std::optional<std::string> IosLaunchSource::Read() {
  // The default is the same word as the stored marker for no text, so one comparison covers both
  // cases.
  std::string value = Preferences::GetString("jsonString", "null");
  if (value == "null") return std::nullopt;
  return value;
}

void IosLaunchSource::Finish() {
  for (const std::string& arg : args_) Log::Info("ios参数: " + arg);
}

std::optional<std::string> AndroidLaunchSource::Read() {
  if (!activity_) {
    Log::Error("Failed to get Android intent extras: no activity");
    return std::nullopt;
  }
  try {
    std::unique_ptr<AndroidIntentExtras> extras = activity_->getIntentExtras();
    if (!extras) return std::nullopt;
    return extras->getString("base64Json");
  } catch (const std::exception& e) {
    Log::Error(std::string("Failed to get Android intent extras: ") + e.what());
  } catch (...) {
    Log::Error("Failed to get Android intent extras: unknown failure");
  }
  return std::nullopt;
}

void AndroidLaunchSource::Finish() {
  if (!activity_) return;
  try {
    activity_->callMethod("onUnityObjectStart");
  } catch (const std::exception& e) {
    Log::Error(std::string("Failed to call onUnityObjectStart: ") + e.what());
  }
}

namespace {
std::shared_ptr<LaunchTextSource>& CurrentSource() {
  static std::shared_ptr<LaunchTextSource> source;
  return source;
}
// std::less<> lets find and count take a string_view without building a string.
std::map<std::string, std::function<void()>, std::less<>>& Operations() {
  static std::map<std::string, std::function<void()>, std::less<>> ops;
  return ops;
}
}  // namespace

void HostBridge::SetLaunchSource(std::shared_ptr<LaunchTextSource> source) { CurrentSource() = std::move(source); }
std::shared_ptr<LaunchTextSource> HostBridge::LaunchSource() { return CurrentSource(); }

void HostOperations::Register(const std::string& name, std::function<void()> operation) {
  Operations()[name] = std::move(operation);
}
void HostOperations::Unregister(const std::string& name) { Operations().erase(name); }

bool HostOperations::Invoke(std::string_view name) {
  auto it = Operations().find(name);
  // A name registered with an empty function is refused here like an unknown one, although Has and
  // Names still report it.
  if (it == Operations().end() || !it->second) {
    Log::Warning("Unknown host operation: " + std::string(name));
    return false;
  }
  // A copy: the operation may re-register or unregister itself.
  auto op = it->second;
  op();
  return true;
}

bool HostOperations::Has(std::string_view name) { return Operations().count(name) != 0; }

// The names come out sorted, since the table is an ordered map.
std::vector<std::string> HostOperations::Names() {
  std::vector<std::string> out;
  for (auto& [name, op] : Operations()) out.push_back(name);
  return out;
}

void HostOperations::Clear() { Operations().clear(); }

}  // namespace lab
