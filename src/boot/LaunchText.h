#pragma once
// The launch text the host hands over: Base64 of a UTF-8 JSON object.

#include "platform/core/Json.h"

#include <string_view>

namespace lab {

// True when the bytes are well-formed UTF-8 (no overlong forms, no
// surrogates, nothing above U+10FFFF).
bool IsValidUtf8(std::string_view bytes);

// Decodes the launch text into the launch object. Throws std::runtime_error
// with a text that says what was wrong (not Base64, not UTF-8, not JSON, not
// an object).
lab::Json DecodeLaunchText(std::string_view text);

}  // namespace lab
