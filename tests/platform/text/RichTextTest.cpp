/*
 * Checks the markup parser as a table: a row pairs a markup string with the runs it must split
 * into, and one parameterised test compares the parsed runs with them field by field. Rows cover
 * nesting, merging and malformed tags, which must survive as plain text. A separate test covers
 * the colour parser on its own.
 */
#include <gtest/gtest.h>

#include "platform/text/Text.h"

namespace lab {
namespace {

// An unset color or size means the markup set none, which is checked as such and not skipped.
struct RunSpec {
  std::string text;
  std::optional<std::string> color;  // hex RRGGBBAA
  std::optional<float> size;
  bool bold = false;
  bool italic = false;
};

// The name becomes the suffix of the test name, so it has to be unique and limited to letters and
// digits (gtest rejects spaces and punctuation).
struct MarkupCase {
  const char* name;
  std::string markup;
  std::vector<RunSpec> expected;
};

// Comparing as text works at byte precision, so 80 in the markup matches without float tolerance,
// and a failure prints readable digits.
std::string Hex(const Color& c) { return c.ToHexRGBA(); }

class RichTextParse : public ::testing::TestWithParam<MarkupCase> {};

TEST_P(RichTextParse, GivesRuns) {
  const MarkupCase& c = GetParam();
  const std::vector<RichTextRun> runs = ParseRichText(c.markup);
  // Fatal on purpose: with a different count the loop below would index past the end of the
  // expected runs.
  ASSERT_EQ(runs.size(), c.expected.size()) << c.markup;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(testing::Message() << c.markup << " run " << i);
    const RunSpec& e = c.expected[i];
    EXPECT_EQ(runs[i].text, e.text);
    // Presence is compared first, so the values are dereferenced only when both sides have one.
    EXPECT_EQ(runs[i].color.has_value(), e.color.has_value());
    if (runs[i].color && e.color) {
      EXPECT_EQ(Hex(*runs[i].color), *e.color);
    }
    // Compares whole optionals: two unset sizes are equal, an unset and a set one are not.
    EXPECT_EQ(runs[i].size, e.size);
    EXPECT_EQ(runs[i].bold, e.bold);
    EXPECT_EQ(runs[i].italic, e.italic);
  }
}

// Placeholders for unset fields, needed because a row is filled by position and must pass color
// and size to reach bold and italic.
const std::optional<std::string> kNone;
const std::optional<float> kBase;

// A tag counts only with its closer: in InnerLeftOpen the lone <i> stays in the text of the one
// bold run. Neighbours with the same look merge, but the bare newline in LogLine has no colour and
// so stays a run of its own.
INSTANTIATE_TEST_SUITE_P(
    Markup, RichTextParse,
    ::testing::Values(
        MarkupCase{"Plain", "请点击开始实验", {{"请点击开始实验"}}}, MarkupCase{"Empty", "", {}},
        MarkupCase{"Hex6", "a<color=#FF0000>红</color>b", {{"a"}, {"红", "FF0000FF"}, {"b"}}},
        MarkupCase{"Hex8", "<color=#00DCFF80>x</color>", {{"x", "00DCFF80"}}},
        MarkupCase{"HexLower", "<color=#00dcff>x</color>", {{"x", "00DCFFFF"}}},
        MarkupCase{"NamedCyan", "请求失败:<color=cyan>http://a/b</color>", {{"请求失败:"}, {"http://a/b", "00FFFFFF"}}},
        MarkupCase{"NamedCaseInsensitive", "<COLOR=Red>x</COLOR>", {{"x", "FF0000FF"}}},
        MarkupCase{"QuotedValue", "<color=\"#00FF00\">x</color>", {{"x", "00FF00FF"}}},
        MarkupCase{"BoldItalicSize",
                   "<b>粗</b><i>斜</i><size=40>大</size>",
                   {{"粗", kNone, kBase, true}, {"斜", kNone, kBase, false, true}, {"大", kNone, 40.0f}}},
        MarkupCase{"FractionalSize", "<size=0.5>x</size>", {{"x", kNone, 0.5f}}},
        MarkupCase{"Nested",
                   "<b>a<color=#FF0000>b<i>c</i></color>d</b>",
                   {{"a", kNone, kBase, true},
                    {"b", "FF0000FF", kBase, true},
                    {"c", "FF0000FF", kBase, true, true},
                    {"d", kNone, kBase, true}}},
        MarkupCase{"NestedSameKind",
                   "<color=red>a<color=blue>b</color>c</color>",
                   {{"a", "FF0000FF"}, {"b", "0000FFFF"}, {"c", "FF0000FF"}}},
        MarkupCase{"UnclosedOpener", "<b>粗体", {{"<b>粗体"}}}, MarkupCase{"StrayCloser", "文字</b>", {{"文字</b>"}}},
        MarkupCase{"UnknownTag", "<u>下划线</u>", {{"<u>下划线</u>"}}},
        MarkupCase{"BadColour", "<color=#GG0000>x</color>", {{"<color=#GG0000>x</color>"}}},
        MarkupCase{"BadSize", "<size=abc>x</size>", {{"<size=abc>x</size>"}}},
        MarkupCase{"NegativeSize", "<size=-3>x</size>", {{"<size=-3>x</size>"}}},
        MarkupCase{"InnerLeftOpen", "<b>x<i>y</b>", {{"x<i>y", kNone, kBase, true}}},
        MarkupCase{"LessThanInText", "a < b > c", {{"a < b > c"}}},
        MarkupCase{"UnterminatedTag", "a <color=red", {{"a <color=red"}}},
        MarkupCase{"MergesSameLook", "<b>a</b><b>b</b>", {{"ab", kNone, kBase, true}}},
        MarkupCase{"Newline", "第一行\n<b>第二行</b>", {{"第一行\n"}, {"第二行", kNone, kBase, true}}},
        MarkupCase{"LogLine",
                   "<color=#FF0000>[Error] 文件丢失</color>\n<color=#FFFFFF>[Log] ok</color>",
                   {{"[Error] 文件丢失", "FF0000FF"}, {"\n"}, {"[Log] ok", "FFFFFFFF"}}}),
    [](const ::testing::TestParamInfo<MarkupCase>& info) { return std::string(info.param.name); });

// The # is optional, three digits are doubled (F00 gives FF0000), and alpha is FF unless given, as
// the name clear does with 00.
TEST(TextColor, ParsesHexAndNamesAndRejectsJunk) {
  EXPECT_EQ(ParseTextColor("#00DCFF")->ToHexRGBA(), "00DCFFFF");
  EXPECT_EQ(ParseTextColor("00DCFF")->ToHexRGBA(), "00DCFFFF");
  EXPECT_EQ(ParseTextColor("#F00")->ToHexRGBA(), "FF0000FF");
  EXPECT_EQ(ParseTextColor("white")->ToHexRGBA(), "FFFFFFFF");
  EXPECT_EQ(ParseTextColor("clear")->ToHexRGBA(), "00000000");
  // Covers no digits at all, the wrong counts 5, 7 and 10, an unknown name and six characters that
  // are not hex.
  for (const char* bad : {"", "#", "#12345", "#1234567", "notacolour", "#GGGGGG", "#FF00FF00FF"}) {
    EXPECT_FALSE(ParseTextColor(bad).has_value()) << bad;
  }
}

}  // namespace
}  // namespace lab
