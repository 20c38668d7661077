/*
 * Opens each library once through a function-local static, so a failed open stays null and is not
 * tried again.
 */
#include "platform/sdl/SdlLibrary.h"

namespace lab {

const SdlLibrary* SdlLibrary::Get() {
  static const std::unique_ptr<SdlLibrary> library = OpenTable<SdlLibrary>("libSDL2-2.0.so.0");
  return library.get();
}

const MixerLibrary* MixerLibrary::Get() {
  static const std::unique_ptr<MixerLibrary> library = OpenTable<MixerLibrary>("libSDL2_mixer-2.0.so.0");
  return library.get();
}

}  // namespace lab
