#pragma once
// The one JSON type of the player. Everything read from or written to the
// outside (launch text, scripts, templates, manifests, preferences, replies,
// messages) goes through it: members keep their document order, and a text
// is parsed only within a nesting depth and a size (both checked before any
// value is built), so a hostile file cannot
// overflow the stack in the recursive copy, dump or destruction of a value.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace lab {

using Json = nlohmann::ordered_json;

struct JsonLimits {
  // Far above any real content; each nested object or array counts one.
  int maxDepth = 256;
  // Scripts, templates, manifests: refused before parsing when larger.
  std::size_t maxBytes = 16u * 1024u * 1024u;
  // false: a parse error names the position and the reason only, never a
  // piece of the text (texts that carry a secret, such as the launch text).
  bool excerptInErrors = true;
};

// Checks the nesting depth of a JSON text without building any value (the
// check for texts that another reader parses, such as glTF models). Returns
// nothing when within `maxDepth`, else a message naming the depth and the
// byte offset where the text goes deeper. Brackets inside strings do not count.
std::optional<std::string> JsonDepthProblem(std::string_view text, int maxDepth);

// Parses `text` as one JSON value within `limits`. On failure returns
// nothing and, when `error` is given, a message naming the fault (the depth
// or the size, or the parser's own message with its byte position).
std::optional<Json> ParseJson(std::string_view text, std::string* error = nullptr, const JsonLimits& limits = {});

// As ParseJson, but a failure gives a discarded value (is_discarded()).
Json ParseJsonOrDiscarded(std::string_view text, std::string* error = nullptr, const JsonLimits& limits = {});

// Numbers from content, range-checked before any conversion (converting a
// double that the target cannot hold is undefined behaviour): a finite
// number that a float holds; a number within int's range, truncated toward
// zero. nullopt for anything else (1e40, 3e9, strings, null).
std::optional<float> JsonToFloat(const Json& value);
std::optional<int> JsonToInt(const Json& value);

// As ParseJson, but throws std::runtime_error with the message.
Json ParseJsonOrThrow(std::string_view text, const JsonLimits& limits = {});

}  // namespace lab
