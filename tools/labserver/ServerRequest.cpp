/*
 * Reads pieces of an HTTP request: a header by name, a query value by key, and the path of a
 * request target. Header names match in any letter case, while query keys must match exactly.
 */
#include <cctype>
#include <string>

#include "HttpServer.h"

namespace labserver {

namespace {

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// The first match wins. The pointer leads into the request's own headers, so it must not outlive
// them.
const std::string* ServerRequest::Header(std::string_view name) const {
  for (const auto& [n, v] : headers)
    if (SameName(n, name)) return &v;
  return nullptr;
}

// The value comes back without percent-decoding. A missing key, "b" and "b=" all give an empty
// string.
std::string ServerRequest::QueryValue(std::string_view key) const {
  std::string_view rest = query;
  while (!rest.empty()) {
    auto amp = rest.find('&');
    std::string_view pair = rest.substr(0, amp);
    auto eq = pair.find('=');
    if (pair.substr(0, eq) == key) return eq == std::string_view::npos ? "" : std::string(pair.substr(eq + 1));
    if (amp == std::string_view::npos) break;
    rest.remove_prefix(amp + 1);
  }
  return {};
}

bool DecodePath(std::string_view target, std::string& path) {
  // Cut before decoding, so an encoded "%3F" stays part of the path.
  std::string_view raw = target.substr(0, target.find('?'));
  path.clear();
  for (size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (c == '%') {
      if (i + 2 >= raw.size()) return false;
      int hi = HexValue(raw[i + 1]), lo = HexValue(raw[i + 2]);
      if (hi < 0 || lo < 0) return false;
      // "%41" gives 4 * 16 + 1 = 65, an 'A'.
      c = static_cast<char>(hi * 16 + lo);
      i += 2;
    }
    // Tested after decoding, so "%00" is refused too.
    if (c == '\0') return false;
    path += c;
  }
  return true;
}

}  // namespace labserver
