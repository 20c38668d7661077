/*
 * Decodes the launch text in stages: Base64, UTF-8, JSON, then the check for an object. Each stage
 * throws its own message, so a caller that gets a value back has an object.
 */
#include "session/LaunchText.h"

#include <stdexcept>
#include <string>

#include "platform/core/Utf8.h"
#include "platform/io/Codec.h"

namespace lab {

lab::Json DecodeLaunchText(std::string_view text) {
  std::optional<std::string> bytes = Base64Decode(text);
  if (!bytes) throw std::runtime_error("The input is not a valid Base-64 string");
  if (!IsValidUtf8(*bytes)) throw std::runtime_error("The launch text is not valid UTF-8");
  lab::Json launch;
  try {
    // The text holds the token: a parse error must not quote it.
    launch = lab::ParseJsonOrThrow(*bytes, JsonLimits{.excerptInErrors = false});
  } catch (const std::exception& e) {
    // The parser's message is passed on whole, which relies on excerpts staying off above.
    throw std::runtime_error(std::string("The launch text is not valid JSON: ") + e.what());
  }
  if (!launch.is_object()) throw std::runtime_error("The launch text is not a JSON object");
  return launch;
}

}  // namespace lab
