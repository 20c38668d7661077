// Sounds: WAV and Ogg Vorbis, sniffed from the bytes.
#include <span>

#include "FuzzSupport.h"
#include "platform/audio/AudioClip.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  lab::fuzz::QuietLog();
  if (auto clip = lab::AudioClip::Decode(std::span<const std::uint8_t>(data, size), "fuzz")) {
    // A decoded clip can be written back out, as backends that want WAV do.
    (void)clip->EncodeWav();
  }
  return 0;
}
