#include "platform/core/Json.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <unordered_map>
#include <utility>
#include <vector>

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

namespace {

// Builds the value from the parser's events. The library's own builder adds
// object members one at a time to the ordered map, which searches the
// members for each key (quadratic in an object of many members) and, when
// the map grows, copies every member with all it holds (the key is const,
// so a member cannot be moved): a long script was copied whole while being
// read. Here members gather in a plain list, duplicates are found through a
// hash set, and the map is filled once, by moving.
// The reader's message without its quote of the text ("; last read:
// '...'", control characters shown as <U+XXXX>); a message of another form
// loses everything from the quote on.
std::string WithoutExcerpt(const std::string& message, const std::string& lastToken) {
  std::string shown;
  for (const char c : lastToken) {
    if (static_cast<unsigned char>(c) <= 0x1F) {
      char code[16];
      std::snprintf(code, sizeof code, "<U+%.4X>", static_cast<unsigned>(static_cast<unsigned char>(c)));
      shown += code;
    } else {
      shown += c;
    }
  }
  const std::string quote = "; last read: '" + shown + "'";
  if (const auto at = message.find(quote); at != std::string::npos)
    return message.substr(0, at) + message.substr(at + quote.size());
  const auto at = message.find("last read");
  return at == std::string::npos ? message : message.substr(0, at) + "(the text is not shown)";
}

class DomBuilder {
 public:
  struct Frame {
    Json value;                                          // the array being filled, or the finished value
    std::vector<std::pair<std::string, Json>> members;   // an object's members, in order
    std::unordered_map<std::string, std::size_t> index;  // member positions, for objects with many members
    std::string key;                                     // the key of the next member
    bool object = false;
  };
  std::string error;
  bool excerpt = true;  // false: the message names the position and reason only

  std::vector<Frame>& Stack() { return stack_; }

  bool null() { return Put(Json(nullptr)); }
  bool boolean(bool v) { return Put(Json(v)); }
  bool number_integer(Json::number_integer_t v) { return Put(Json(v)); }
  bool number_unsigned(Json::number_unsigned_t v) { return Put(Json(v)); }
  bool number_float(Json::number_float_t v, const Json::string_t&) { return Put(Json(v)); }
  bool string(Json::string_t& v) { return Put(Json(std::move(v))); }
  bool binary(Json::binary_t& v) { return Put(Json::binary(std::move(v))); }
  bool start_object(std::size_t) {
    Frame f;
    f.object = true;
    stack_.push_back(std::move(f));
    return true;
  }
  bool key(Json::string_t& k) {
    stack_.back().key = std::move(k);
    return true;
  }
  bool end_object() {
    Frame f = std::move(stack_.back());
    stack_.pop_back();
    Json object(Json::value_t::object);
    auto& map = object.get_ref<Json::object_t&>();
    map.reserve(f.members.size());
    for (auto& [k, v] : f.members) map.emplace_back(std::move(k), std::move(v));
    return Put(std::move(object));
  }
  bool start_array(std::size_t) {
    Frame f;
    f.value = Json(Json::value_t::array);
    stack_.push_back(std::move(f));
    return true;
  }
  bool end_array() {
    Json array = std::move(stack_.back().value);
    stack_.pop_back();
    return Put(std::move(array));
  }
  bool parse_error(std::size_t, const std::string& lastToken, const nlohmann::detail::exception& e) {
    error = excerpt ? std::string(e.what()) : WithoutExcerpt(e.what(), lastToken);
    return false;
  }

 private:
  bool Put(Json v) {
    if (stack_.empty()) {
      Frame f;
      f.value = std::move(v);
      stack_.push_back(std::move(f));
      return true;
    }
    Frame& f = stack_.back();
    if (!f.object) {
      f.value.get_ref<Json::array_t&>().push_back(std::move(v));
      return true;
    }
    // A repeated key keeps its first place and takes the later value, as the
    // library's reader does. Small objects are searched; large ones indexed.
    constexpr std::size_t kIndexFrom = 16;
    if (f.members.size() >= kIndexFrom && f.index.empty())
      for (std::size_t i = 0; i < f.members.size(); ++i) f.index.emplace(f.members[i].first, i);
    if (!f.index.empty()) {
      auto [it, added] = f.index.emplace(f.key, f.members.size());
      if (!added) {
        f.members[it->second].second = std::move(v);
        return true;
      }
    } else {
      for (auto& m : f.members)
        if (m.first == f.key) {
          m.second = std::move(v);
          return true;
        }
    }
    f.members.emplace_back(std::move(f.key), std::move(v));
    return true;
  }

  std::vector<Frame> stack_;
};

}  // namespace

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
  DomBuilder builder;
  builder.excerpt = limits.excerptInErrors;
  bool ok = false;
  try {
    ok = Json::sax_parse(text.begin(), text.end(), &builder);
  } catch (const Json::exception& e) {
    return fail(e.what());
  }
  if (!ok || builder.Stack().size() != 1)
    return fail(builder.error.empty() ? "JSON text could not be read" : builder.error);
  return std::move(builder.Stack().front().value);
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
