#include "platform/core/Utf8.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace lab {
namespace {

std::u32string DecodeAll(std::string_view s) {
  std::u32string out;
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t before = i;
    out += DecodeUtf8(s, i);
    EXPECT_GT(i, before);
    EXPECT_LE(i, s.size());
  }
  return out;
}

// Bytes written out by hand, including forms that must be refused.
std::string Bytes(std::initializer_list<unsigned> bytes) {
  std::string s;
  for (unsigned b : bytes) s += static_cast<char>(b);
  return s;
}

TEST(Utf8, DecodesValidTextAndReplacesEachBadByte) {
  constexpr char32_t R = kReplacementChar;
  struct Case {
    std::string bytes;
    std::u32string decoded;
    bool valid;
  };
  const Case cases[] = {
      {"", U"", true},
      {"abc", U"abc", true},
      {"实验", U"实验", true},
      {"é😀", U"é😀", true},
      {Bytes({0xEF, 0xBF, 0xBD}), {R}, true},                           // U+FFFD itself
      {Bytes({0xF4, 0x8F, 0xBF, 0xBF}), {0x10FFFF}, true},              // the last code point
      {Bytes({0xC3}), {R}, false},                                      // cut off at the end
      {Bytes({0xE5, 0xAE, 'a'}), {R, R, U'a'}, false},                  // cut off before a letter
      {Bytes({0x80, 'a'}), {R, U'a'}, false},                           // stray continuation
      {Bytes({0xC0, 0xAF}), {R, R}, false},                             // overlong '/'
      {Bytes({0xE0, 0x80, 0xAF}), {R, R, R}, false},                    // overlong '/'
      {Bytes({0xF0, 0x80, 0x80, 0xAF}), {R, R, R, R}, false},           // overlong '/'
      {Bytes({0xED, 0xA0, 0x80}), {R, R, R}, false},                    // a surrogate
      {Bytes({0xF4, 0x90, 0x80, 0x80}), {R, R, R, R}, false},           // above U+10FFFF
      {Bytes({0xF8, 0x88, 0x80, 0x80, 0x80}), {R, R, R, R, R}, false},  // five-byte form
      {Bytes({0xFF, 0xFE}), {R, R}, false},                             // never in UTF-8
      {std::string("a\0b", 3), std::u32string(U"a\0b", 3), true},       // NUL is a character
      {Bytes({0xE5, 0xAE, 0x9E, 0xE9, 0xAA}), {U'实', R, R}, false},    // good, then cut off
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes));
    EXPECT_EQ(DecodeAll(c.bytes), c.decoded);
    EXPECT_EQ(IsValidUtf8(c.bytes), c.valid);
  }
}

// Every code point encodes, validates and decodes back; every overlong,
// surrogate and out-of-range form is refused.
TEST(Utf8, EveryCodePointRoundTripsAndEveryBadFormIsRefused) {
  std::string s;
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    s.clear();
    AppendUtf8(s, cp);
    const bool surrogate = cp >= 0xD800 && cp <= 0xDFFF;
    const char32_t expected = surrogate ? kReplacementChar : cp;
    std::size_t i = 0;
    ASSERT_EQ(DecodeUtf8(s, i), expected) << std::hex << static_cast<std::uint32_t>(cp);
    ASSERT_EQ(i, s.size()) << std::hex << static_cast<std::uint32_t>(cp);
    ASSERT_TRUE(IsValidUtf8(s)) << std::hex << static_cast<std::uint32_t>(cp);
    ASSERT_EQ(Utf16Length(s), expected > 0xFFFF ? 2u : 1u) << std::hex << static_cast<std::uint32_t>(cp);
  }
  s.clear();
  AppendUtf8(s, 0x110000);
  EXPECT_EQ(s, "\xEF\xBF\xBD");

  // The same values written in a longer form than needed, or as a
  // surrogate, or above the last code point.
  auto encode = [](std::uint32_t v, int length) {
    std::string out;
    static constexpr unsigned kLead[5] = {0, 0, 0xC0, 0xE0, 0xF0};
    out += static_cast<char>(kLead[length] | (v >> (6 * (length - 1))));
    for (int k = length - 2; k >= 0; --k) out += static_cast<char>(0x80 | ((v >> (6 * k)) & 0x3F));
    return out;
  };
  for (std::uint32_t v = 0; v < 0x80; ++v) ASSERT_FALSE(IsValidUtf8(encode(v, 2))) << v;
  for (std::uint32_t v = 0; v < 0x800; ++v) ASSERT_FALSE(IsValidUtf8(encode(v, 3))) << v;
  for (std::uint32_t v = 0; v < 0x10000; v += 7) ASSERT_FALSE(IsValidUtf8(encode(v, 4))) << v;
  for (std::uint32_t v = 0xD800; v <= 0xDFFF; ++v) ASSERT_FALSE(IsValidUtf8(encode(v, 3))) << v;
  for (std::uint32_t v = 0x110000; v < 0x200000; v += 97) ASSERT_FALSE(IsValidUtf8(encode(v, 4))) << v;
  for (std::uint32_t v : {0x00u, 0x7Fu, 0x800u, 0x10000u, 0x10FFFFu}) {
    const std::string bad = encode(v, 4);
    std::size_t i = 0;
    EXPECT_EQ(DecodeUtf8(bad, i), v >= 0x10000 ? v : kReplacementChar) << v;
  }
}

TEST(Utf8, CountsCodePointsAndUtf16Units) {
  EXPECT_EQ(CountCodePoints(""), 0u);
  EXPECT_EQ(CountCodePoints("a实😀"), 3u);
  EXPECT_EQ(Utf16Length("a实😀"), 4u);
  EXPECT_EQ(CountCodePoints(Bytes({0xE5, 0xAE})), 2u);  // two bad bytes, two replacements
}

TEST(Utf8, StepsByCodePoint) {
  const std::string s = "a实😀b";  // starts at 0, 1, 4, 8; size 9
  const std::vector<std::size_t> starts = {0, 1, 4, 8, 9};
  for (std::size_t n = 0; n + 1 < starts.size(); ++n) {
    EXPECT_EQ(NextCodePoint(s, starts[n]), starts[n + 1]);
    EXPECT_EQ(PrevCodePoint(s, starts[n + 1]), starts[n]);
  }
  EXPECT_EQ(NextCodePoint(s, 9), 9u);
  EXPECT_EQ(NextCodePoint(s, 50), 9u);
  EXPECT_EQ(PrevCodePoint(s, 0), 0u);
  EXPECT_EQ(PrevCodePoint(s, 50), 8u);
  EXPECT_EQ(PrevCodePoint("", 3), 0u);
  // Inside a character: back to its first byte.
  const std::size_t expected[] = {0, 1, 1, 1, 4, 4, 4, 4, 8, 9, 12};
  for (std::size_t pos = 0; pos < std::size(expected); ++pos) {
    const std::size_t at = pos < 10 ? pos : 12;
    EXPECT_EQ(CodePointStart(s, at), expected[pos]) << at;
  }
}

// On any bytes, stepping forward and stepping back stop at the same places
// (the places the decoder stops), and never leave the string.
TEST(Utf8, ForwardAndBackwardStepsAgreeOnAnyBytes) {
  std::mt19937 random(7);
  const unsigned char alphabet[] = {'a',  0x80, 0x9E, 0xBF, 0xC3, 0xA9, 0xE5, 0xAE,
                                    0xF0, 0x9F, 0x98, 0x80, 0xED, 0xF4, 0xFF};
  for (int round = 0; round < 2000; ++round) {
    std::string s;
    const int length = static_cast<int>(random() % 12);
    for (int k = 0; k < length; ++k) s += static_cast<char>(alphabet[random() % std::size(alphabet)]);
    std::vector<std::size_t> forward = {0};
    for (std::size_t i = 0; i < s.size();) {
      DecodeUtf8(s, i);
      forward.push_back(i);
      ASSERT_EQ(NextCodePoint(s, forward[forward.size() - 2]), i);
    }
    std::vector<std::size_t> backward = {s.size()};
    while (backward.front() > 0) {
      const std::size_t prev = PrevCodePoint(s, backward.front());
      ASSERT_LT(prev, backward.front()) << ::testing::PrintToString(s);
      backward.insert(backward.begin(), prev);
    }
    ASSERT_EQ(forward, backward) << ::testing::PrintToString(s);
    for (std::size_t pos = 0; pos < s.size(); ++pos) {
      const std::size_t start = CodePointStart(s, pos);
      ASSERT_LE(start, pos);
      ASSERT_TRUE(std::find(forward.begin(), forward.end(), start) != forward.end()) << ::testing::PrintToString(s);
    }
    EXPECT_EQ(CountCodePoints(s), forward.size() - 1);
  }
}

}  // namespace
}  // namespace lab
