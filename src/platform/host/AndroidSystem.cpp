/*
 * Holds one process-wide bridge in a function-local static, so Get returns nullptr until Set has
 * stored one.
 */
#include "platform/host/AndroidSystem.h"

namespace lab {

namespace {
std::shared_ptr<AndroidSystem>& Current() {
  static std::shared_ptr<AndroidSystem> system;
  return system;
}
}  // namespace

void AndroidSystem::Set(std::shared_ptr<AndroidSystem> system) { Current() = std::move(system); }
std::shared_ptr<AndroidSystem> AndroidSystem::Get() { return Current(); }

}  // namespace lab
