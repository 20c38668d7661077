/*
 * Reads JSON values as text, numbers or members. The number readers take a fitting JSON number
 * directly and otherwise parse the trimmed text from JsonText, so null, whose text is empty, is
 * refused by them rather than read as 0. Failures leave as exceptions, which callers such as
 * StoredColors::Parse catch.
 */
#include "session/JsonValue.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace lab {

std::string JsonText(const lab::Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_boolean()) return value.get<bool>() ? "True" : "False";
  if (value.is_null()) return "";
  return value.dump();
}

namespace {
std::string Trim(std::string s) {
  auto notSpace = [](unsigned char c) { return c != ' ' && c != '\t' && c != '\n' && c != '\r'; };
  size_t b = 0;
  while (b < s.size() && !notSpace(static_cast<unsigned char>(s[b]))) ++b;
  size_t e = s.size();
  while (e > b && !notSpace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}
// One leading "+" is a sign, as "-" is; "+-1" and "++1" stay wrong.
const char* SkipPlus(const std::string& text) {
  // std::from_chars takes a leading minus but no plus, so the plus is stepped over. In "+-1" it
  // stays in place and makes the parse fail, where skipping it would give -1.
  const bool plus = text.size() >= 2 && text[0] == '+' && text[1] != '-' && text[1] != '+';
  return text.data() + (plus ? 1 : 0);
}
}  // namespace

std::int64_t JsonInt64(const lab::Json& value) {
  if (value.is_number_integer()) return value.get<std::int64_t>();
  std::string text = Trim(JsonText(value));
  std::int64_t out = 0;
  const char* begin = SkipPlus(text);
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(begin, end, out);
  // from_chars stops at the first character it cannot use, so ptr must have reached the end.
  // "12abc" fails here, and so does the JSON number 2.0: it is no integer, its text is "2.0", and
  // parsing stops at the point.
  if (text.empty() || ec != std::errc() || ptr != end)
    throw std::invalid_argument("Input string was not in a correct format: \"" + text + "\"");
  return out;
}

std::int32_t JsonInt(const lab::Json& value) {
  std::int64_t v = JsonInt64(value);
  // The check comes before the cast: 2147483648 fits the 64-bit value but is refused here instead
  // of wrapping.
  if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
    throw std::invalid_argument("Value was either too large or too small for an Int32: " + std::to_string(v));
  return static_cast<std::int32_t>(v);
}

double JsonDouble(const lab::Json& value) {
  if (value.is_number()) return value.get<double>();
  std::string text = Trim(JsonText(value));
  // Decimal text only: the default format reads no "0x"; infinities and
  // NaN ("inf", "nan") parse but are no numbers of a script.
  double out = 0;
  auto [ptr, ec] = std::from_chars(SkipPlus(text), text.data() + text.size(), out);
  if (text.empty() || ec != std::errc() || ptr != text.data() + text.size() || !std::isfinite(out))
    throw std::invalid_argument("Input string was not in a correct format: \"" + text + "\"");
  return out;
}

const lab::Json& JsonAt(const lab::Json& object, const std::string& key) {
  if (!object.is_object()) throw std::out_of_range("not an object where the key '" + key + "' was expected");
  auto it = object.find(key);
  if (it == object.end()) throw std::out_of_range("The given key '" + key + "' was not present");
  return *it;
}

}  // namespace lab
