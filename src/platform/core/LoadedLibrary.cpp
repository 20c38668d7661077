#include "platform/core/LoadedLibrary.h"

#include <dlfcn.h>

#include "platform/core/Log.h"

namespace lab {

bool OpenLibrary(const char* soname, const std::vector<LibraryFunction>& functions) {
  void* handle = ::dlopen(soname, RTLD_LAZY | RTLD_LOCAL);
  if (!handle) {
    const char* why = ::dlerror();
    Log::Errorf("Cannot open {}: {}", soname, why ? why : "unknown error");
    return false;
  }
  for (const LibraryFunction& f : functions) {
    *f.slot = ::dlsym(handle, f.name);
    if (!*f.slot) {
      Log::Errorf("Cannot use {}: it has no function {}", soname, f.name);
      ::dlclose(handle);
      return false;
    }
  }
  // Loaded for the rest of the process: its threads and callbacks may
  // outlive any one user.
  return true;
}

}  // namespace lab
