// Script values read through their text: numbers from decimal text only.

#include "session/JsonValue.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace lab {
namespace {

// The argument is a whole JSON document: "2" gives a number, while "\"2\"" gives a string holding
// the digit.
Json J(const char* text) { return Json::parse(text); }

TEST(JsonValue, DecimalTextsAndNumbersReadAsNumbers) {
  struct Case {
    const char* json;
    double value;
  };
  const Case cases[] = {
      {"2", 2},          {"\"2\"", 2},     {"\" 2.5 \"", 2.5}, {"\"-0.25\"", -0.25}, {"\"+1.5\"", 1.5},
      {"\"1e3\"", 1000}, {"1.5e-1", 0.15}, {"\".5\"", 0.5},    {"\"400\"", 400},     {"-7", -7},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(JsonDouble(J(c.json)), c.value) << c.json;
  EXPECT_EQ(JsonInt(J("\"+7\"")), 7);
  EXPECT_EQ(JsonInt(J("\" -12 \"")), -12);
  EXPECT_EQ(JsonInt(J("400")), 400);
}

TEST(JsonValue, HexadecimalInfinityAndNaNAreNoNumbers) {
  // Hexadecimal, infinity and NaN spellings are ones strtod would accept, so a reader built on it
  // alone would fail here. "1e400" is well formed but exceeds the range of a double, and the last
  // four are JSON values other than numbers or strings.
  const char* notNumbers[] = {
      "\"0x190\"", "\"0X1A\"",   "\"inf\"",   "\"-inf\"", "\"+inf\"", "\"infinity\"", "\"nan\"",
      "\"NaN\"",   "\"nan(1)\"", "\"\"",      "\" \"",    "\"1e\"",   "\"+-1\"",      "\"++1\"",
      "\"1,5\"",   "\"1 2\"",    "\"1e400\"", "true",     "null",     "[1]",          "{}",
  };
  for (const char* text : notNumbers) {
    EXPECT_THROW(JsonDouble(J(text)), std::invalid_argument) << text;
    EXPECT_THROW(JsonInt(J(text)), std::invalid_argument) << text;
  }
  // JsonDouble reads "1e3" as 1000, yet JsonInt refuses it, as it does the whole-valued 2.0.
  // 2147483648 is one more than the largest 32-bit signed integer.
  for (const char* text : {"\"1.5\"", "\"1e3\"", "2.0", "\"2147483648\""})
    EXPECT_THROW(JsonInt(J(text)), std::invalid_argument) << text << " is no Int32";
}

}  // namespace
}  // namespace lab
