// The checks (overlong forms, surrogates, range) are utfcpp's. Its checked
// decoding throws on bad input, so a sequence is first validated with its
// non-throwing find_invalid and only then decoded unchecked.

#include "platform/core/Utf8.h"

#include <utf8.h>

#include <algorithm>
#include <iterator>

namespace lab {
namespace {

bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

char32_t DecodeUtf8(std::string_view s, std::size_t& i) {
  if (i >= s.size()) {
    i = s.size();
    return kReplacementChar;
  }
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  // The lead byte gives the length; utfcpp judges those bytes alone.
  const std::size_t length = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC0 ? 2 : 1;
  const char* begin = s.data() + i;
  if (length == 1 || length > s.size() - i || !utf8::is_valid(begin, begin + length)) {
    ++i;
    return kReplacementChar;
  }
  const char* it = begin;
  const auto cp = static_cast<char32_t>(utf8::unchecked::next(it));
  i += static_cast<std::size_t>(it - begin);
  return cp;
}

bool IsValidUtf8(std::string_view s) { return utf8::is_valid(s.begin(), s.end()); }

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacementChar;
  utf8::unchecked::append(static_cast<std::uint32_t>(cp), std::back_inserter(out));
}

std::size_t CountCodePoints(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); ++n) DecodeUtf8(s, i);
  return n;
}

std::size_t Utf16Length(std::string_view s) {
  std::size_t units = 0;
  for (std::size_t i = 0; i < s.size();) units += DecodeUtf8(s, i) > 0xFFFF ? 2 : 1;
  return units;
}

std::size_t NextCodePoint(std::string_view s, std::size_t pos) {
  if (pos >= s.size()) return s.size();
  DecodeUtf8(s, pos);
  return pos;
}

std::size_t CodePointStart(std::string_view s, std::size_t pos) {
  if (pos >= s.size()) return pos;
  // A lead byte at most three bytes back whose sequence reaches past pos.
  for (std::size_t k = 0; k < 4 && k <= pos; ++k) {
    const std::size_t start = pos - k;
    if (IsContinuation(s[start])) continue;
    std::size_t end = start;
    DecodeUtf8(s, end);
    return end > pos ? start : pos;
  }
  return pos;
}

std::size_t PrevCodePoint(std::string_view s, std::size_t pos) {
  pos = std::min(pos, s.size());
  if (pos == 0) return 0;
  return CodePointStart(s, pos - 1);
}

}  // namespace lab
