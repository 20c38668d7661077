/*
 * Turns the host's Base64 text into the launch object in stages: decode, check the UTF-8, parse,
 * check the type. Each stage throws its own message, so a caller can tell which one refused the
 * text.
 */
#include "boot/LaunchText.h"

#include <stdexcept>
#include <string>

#include "platform/io/Codec.h"

namespace lab {

bool IsValidUtf8(std::string_view bytes) {
  size_t i = 0;
  const size_t n = bytes.size();
  while (i < n) {
    auto c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    int length;
    std::uint32_t cp;
    if ((c & 0xE0) == 0xC0) {
      length = 2;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      length = 3;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      length = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + length > n) return false;
    for (int k = 1; k < length; ++k) {
      auto cc = static_cast<unsigned char>(bytes[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      // Each continuation byte adds six bits: E4 BD A0 starts as 4, becomes 0x13D and ends as
      // 0x4F60.
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Smallest code point for each sequence length; C0 80 decodes to 0, below 0x80, and is refused
    // as overlong.
    static constexpr std::uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

lab::Json DecodeLaunchText(std::string_view text) {
  std::optional<std::string> bytes = Base64Decode(text);
  if (!bytes) throw std::runtime_error("The input is not a valid Base-64 string");
  if (!IsValidUtf8(*bytes)) throw std::runtime_error("The launch text is not valid UTF-8");
  lab::Json launch;
  try {
    launch = lab::ParseJsonOrThrow(*bytes);
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("The launch text is not valid JSON: ") + e.what());
  }
  if (!launch.is_object()) throw std::runtime_error("The launch text is not a JSON object");
  return launch;
}

}  // namespace lab
