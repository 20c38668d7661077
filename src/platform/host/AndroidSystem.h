#pragma once
// What the player reads of the Android system through the host bridge: the
// API level ("SDK_INT" of "android.os.Build$VERSION") and the device's total
// memory (the current activity's getSystemService("activity"), a new
// "android.app.ActivityManager$MemoryInfo" filled by getMemoryInfo, its long
// "totalMem"). A real bridge goes through JNI; tests use a double. Failures
// are thrown as exceptions. Off Android no bridge is set.

#include <cstdint>
#include <memory>
#include <string>

namespace lab {

class AndroidSystem {
 public:
  virtual ~AndroidSystem() = default;
  // The static int field of a Java class.
  virtual std::int64_t GetStaticInt(const std::string& className, const std::string& field) = 0;
  // MemoryInfo.totalMem in bytes.
  virtual std::int64_t TotalMemoryBytes() = 0;

  // The bridge in use; nullptr off Android.
  static void Set(std::shared_ptr<AndroidSystem> system);
  static std::shared_ptr<AndroidSystem> Get();
};

}  // namespace lab
