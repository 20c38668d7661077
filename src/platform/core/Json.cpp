#include "platform/core/Json.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>

namespace lab {

std::optional<std::string> JsonDepthProblem(std::string_view text, int maxDepth) {
  int depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\')
        ++i;  // the escaped character, a quote included
      else if (c == '"')
        inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > maxDepth)
        return "JSON nesting deeper than " + std::to_string(maxDepth) + " levels (at byte " + std::to_string(i) + ")";
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return std::nullopt;
}

std::optional<Json> ParseJson(std::string_view text, std::string* error, const JsonLimits& limits) {
  auto fail = [&](std::string message) -> std::optional<Json> {
    if (error) *error = std::move(message);
    return std::nullopt;
  };
  if (text.size() > limits.maxBytes)
    return fail("JSON text of " + std::to_string(text.size()) + " bytes is over the limit of " +
                std::to_string(limits.maxBytes) + " bytes");
  // The depth is checked over the whole text before the parser builds
  // anything. Up to the first token the parser refuses, it sees the same
  // brackets outside strings as the check, so no value deeper than the
  // limit is ever built. (The parser's callback form would check while
  // parsing, but it searches each finished object's parent for discarded
  // values: quadratic in an array of many objects, such as a long script.)
  if (auto problem = JsonDepthProblem(text, limits.maxDepth)) return fail(*problem);
  try {
    return Json::parse(text.begin(), text.end(), /*cb=*/nullptr, /*allow_exceptions=*/true);
  } catch (const Json::exception& e) {
    return fail(e.what());
  }
}

std::optional<float> JsonToFloat(const Json& value) {
  if (!value.is_number()) return std::nullopt;
  if (!value.is_number_float()) return value.get<float>();  // any integer fits a float's range
  const double d = value.get<double>();
  if (!std::isfinite(d) || std::fabs(d) > std::numeric_limits<float>::max()) return std::nullopt;
  return static_cast<float>(d);
}

std::optional<int> JsonToInt(const Json& value) {
  constexpr auto kMin = std::numeric_limits<int>::min(), kMax = std::numeric_limits<int>::max();
  if (value.is_number_unsigned()) {
    const auto u = value.get<std::uint64_t>();
    return u <= static_cast<std::uint64_t>(kMax) ? std::optional<int>(static_cast<int>(u)) : std::nullopt;
  }
  if (value.is_number_integer()) {
    const auto i = value.get<std::int64_t>();
    return i >= kMin && i <= kMax ? std::optional<int>(static_cast<int>(i)) : std::nullopt;
  }
  if (!value.is_number_float()) return std::nullopt;
  const double d = std::trunc(value.get<double>());
  if (!std::isfinite(d) || d < kMin || d > kMax) return std::nullopt;
  return static_cast<int>(d);
}

Json ParseJsonOrDiscarded(std::string_view text, std::string* error, const JsonLimits& limits) {
  auto value = ParseJson(text, error, limits);
  if (!value) return Json(Json::value_t::discarded);
  return std::move(*value);
}

Json ParseJsonOrThrow(std::string_view text, const JsonLimits& limits) {
  std::string error;
  auto value = ParseJson(text, &error, limits);
  if (!value) throw std::runtime_error(error);
  return std::move(*value);
}

}  // namespace lab
