#include "platform/core/Json.h"

#include <stdexcept>

namespace lab {

std::optional<Json> ParseJson(std::string_view text, std::string* error, const JsonLimits& limits) {
  auto fail = [&](std::string message) -> std::optional<Json> {
    if (error) *error = std::move(message);
    return std::nullopt;
  };
  if (text.size() > limits.maxBytes)
    return fail("JSON text of " + std::to_string(text.size()) + " bytes is over the limit of " +
                std::to_string(limits.maxBytes) + " bytes");
  int depth = 0;
  bool tooDeep = false;
  // The callback sees every object and array start before its value is
  // built; refusing one past the limit makes the parser stop with an error,
  // so no deep value ever exists.
  Json::parser_callback_t callback = [&](int, Json::parse_event_t event, Json&) {
    if (event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) {
      if (++depth > limits.maxDepth) {
        tooDeep = true;
        throw std::length_error("depth");
      }
    } else if (event == Json::parse_event_t::object_end || event == Json::parse_event_t::array_end) {
      --depth;
    }
    return true;
  };
  try {
    Json value = Json::parse(text.begin(), text.end(), callback, /*allow_exceptions=*/true);
    return value;
  } catch (const std::length_error&) {
    if (tooDeep) return fail("JSON nesting deeper than " + std::to_string(limits.maxDepth) + " levels");
    return fail("JSON text could not be read");
  } catch (const Json::exception& e) {
    return fail(e.what());
  }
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
