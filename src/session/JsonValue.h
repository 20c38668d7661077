#pragma once
// Values of launch parameters and scripts are read through their text:
// numbers are parsed from the value's text (2 and "2" both work), switches
// compare the text with "True" or "False" (JSON true and false give these).

#include "platform/core/Json.h"

#include <cstdint>
#include <string>

namespace lab {

// A string as it is; true/false as "True"/"False"; null as ""; anything
// else as its JSON text.
std::string JsonText(const lab::Json& value);
// The value's text as a whole number; throws std::invalid_argument with a
// message naming the text when it is not one (or is out of range).
std::int64_t JsonInt64(const lab::Json& value);
std::int32_t JsonInt(const lab::Json& value);
double JsonDouble(const lab::Json& value);
// The member `key` of an object; throws std::out_of_range naming the key
// when it is absent or `object` is not an object.
const lab::Json& JsonAt(const lab::Json& object, const std::string& key);

}  // namespace lab
