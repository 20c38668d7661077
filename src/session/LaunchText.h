#pragma once
// The launch text the host hands over: Base64 of a UTF-8 JSON object.

#include "platform/core/Json.h"
#include "platform/core/Utf8.h"  // IsValidUtf8

#include <string_view>

namespace lab {

// Decodes the launch text into the launch object. Throws std::runtime_error
// with a text that says what was wrong (not Base64, not UTF-8, not JSON, not
// an object).
lab::Json DecodeLaunchText(std::string_view text);

}  // namespace lab
