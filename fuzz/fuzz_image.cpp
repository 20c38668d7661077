// Pictures: PNG, JPEG and WebP, sniffed from the bytes as the bundle reader
// and the built-in resources do.
#include "FuzzSupport.h"
#include "platform/io/Image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  lab::fuzz::QuietLog();
  if (auto image = lab::DecodeImage(lab::fuzz::Bytes(data, size), "fuzz")) {
    // A decoded picture has the pixels its size says.
    if (image->rgba.size() != static_cast<std::size_t>(image->width) * image->height * 4) __builtin_trap();
  }
  return 0;
}
