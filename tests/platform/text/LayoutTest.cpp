#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "platform/text/Text.h"

namespace lab {
namespace {

const std::string kStart = "请点击开始实验";

TextStyle Style(float size, TextAnchor anchor = TextAnchor::UpperLeft) {
  TextStyle s;
  s.fontSize = size;
  s.alignment = anchor;
  return s;
}

// The source text of each line, from the glyphs' clusters (spaces are not
// glyphs, so a line reads up to the next line's first character).
std::vector<std::string> LineTexts(const TextLayout& layout, const std::string& text) {
  std::vector<std::string> out;
  for (std::size_t n = 0; n < layout.lines.size(); ++n) {
    const LineMetrics& line = layout.lines[n];
    if (line.glyphCount == 0) {
      out.emplace_back();
      continue;
    }
    const std::size_t begin = layout.glyphs[line.firstGlyph].cluster;
    std::size_t end = text.size();
    for (std::size_t m = n + 1; m < layout.lines.size(); ++m) {
      if (layout.lines[m].glyphCount > 0) {
        end = layout.glyphs[layout.lines[m].firstGlyph].cluster;
        break;
      }
    }
    std::string s = text.substr(begin, end - begin);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\n')) s.pop_back();
    out.push_back(s);
  }
  return out;
}

class TextLayoutTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(FontLibrary::Default().PrimaryFace(), kNoFace) << "no font installed"; }
};

TEST_F(TextLayoutTest, DefaultFaceIsSimplifiedChinese) {
  FontLibrary& fonts = FontLibrary::Default();
  const std::string family = fonts.FamilyName(fonts.PrimaryFace());
  EXPECT_TRUE(family.find("CJK SC") != std::string::npos || family.find("Micro Hei") != std::string::npos) << family;
  EXPECT_TRUE(fonts.HasGlyph(fonts.PrimaryFace(), U'实'));
  EXPECT_TRUE(fonts.HasGlyph(fonts.PrimaryFace(true), U'实'));
}

TEST_F(TextLayoutTest, PreferredSizeOfChineseStringAndWrapAtHalfWidth) {
  const TextStyle style = Style(30);
  const TextMetrics one = MeasureText(kStart, style);
  EXPECT_NEAR(one.preferredWidth, 7 * 30, 7 * 30 * 0.05);
  EXPECT_EQ(one.lineCount, 1);
  EXPECT_GT(one.preferredHeight, 30);
  EXPECT_LT(one.preferredHeight, 30 * 1.6);

  // Half the width holds three and a half ideographs: three lines; four
  // ideographs' width: two.
  EXPECT_EQ(MeasureText(kStart, style, one.preferredWidth / 2).lineCount, 3);
  const float fourWide = one.preferredWidth * 4 / 7 + 0.5f;
  const TextMetrics two = MeasureText(kStart, style, fourWide);
  EXPECT_EQ(two.lineCount, 2);
  EXPECT_FLOAT_EQ(two.preferredWidth, one.preferredWidth);  // unwrapped width whatever the width
  EXPECT_NEAR(two.preferredHeight, 2 * one.preferredHeight, 1);

  // The laid-out lines agree with the measurement, and each fits.
  const TextLayout layout = LayoutText(kStart, style, fourWide, 0);
  ASSERT_EQ(layout.lines.size(), 2u);
  EXPECT_EQ(layout.glyphs.size(), 7u);
  for (const LineMetrics& line : layout.lines) EXPECT_LE(line.width, fourWide + 0.01f);
  EXPECT_EQ(LineTexts(layout, kStart), (std::vector<std::string>{"请点击开", "始实验"}));
  EXPECT_GT(layout.lines[1].baseline, layout.lines[0].baseline);
}

struct WrapCase {
  const char* name;
  std::string text;
  float size;
  float width;  // in em of the size
  std::vector<std::string> lines;
  // When set, the width is this text's own width (plus half a pixel)
  // instead: it fits on a line, one more character does not.
  std::string fit = {};
};

class WrapTest : public TextLayoutTest, public ::testing::WithParamInterface<WrapCase> {};

float WrapWidth(const WrapCase& c) {
  if (c.fit.empty()) return c.width * c.size;
  return MeasureText(c.fit, Style(c.size)).preferredWidth + 0.5f;
}

TEST_P(WrapTest, BreaksWhereAllowed) {
  const WrapCase& c = GetParam();
  const float width = WrapWidth(c);
  const TextLayout layout = LayoutText(c.text, Style(c.size), width, 0);
  const std::vector<std::string> lines = LineTexts(layout, c.text);
  if (c.lines.empty()) {
    EXPECT_GE(lines.size(), 3u);
    std::string joined;
    for (const std::string& l : lines) joined += l;
    EXPECT_EQ(joined, c.text);
  } else {
    EXPECT_EQ(lines, c.lines);
  }
  for (const LineMetrics& line : layout.lines) {
    if (line.glyphCount > 1) {
      EXPECT_LE(line.width, width + 0.01f) << c.text;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Text, WrapTest,
    ::testing::Values(WrapCase{"LatinAtSpaces", "the quick brown fox", 20, 6, {"the quick", "brown fox"}},
                      // Letter widths vary by font: only that it breaks, keeps every
                      // letter and fits is fixed (an empty list).
                      WrapCase{"OverlongWordBroken", "abcdefghijklmnopqrst", 20, 4, {}},
                      WrapCase{"NoWrapWhenWide", "the quick brown fox", 20, 100, {"the quick brown fox"}},
                      WrapCase{"HardBreaks", "第一行\n\n第三行", 20, 100, {"第一行", "", "第三行"}},
                      // Three ideographs fit, but the comma may not start a line: the
                      // character before it moves down with it.
                      WrapCase{"ClosingPunctuationNotAtLineStart", "实验开，始", 20, 3.2f, {"实验", "开，始"}},
                      WrapCase{"OpeningPunctuationNotAtLineEnd", "实验（一）", 20, 3.2f, {"实验", "（一）"}},
                      WrapCase{"ZeroWidthSpaceAllowsABreak", "abcd\u200Befgh", 20, 3, {"abcd\u200B", "efgh"}},
                      WrapCase{"MixedChineseLatin", "点击Start按钮", 20, 3.8f, {"点击", "Start按", "钮"}}),
    [](const ::testing::TestParamInfo<WrapCase>& info) { return std::string(info.param.name); });

// Unicode's line-breaking rules at work: a breaker that may break between
// any two characters gets each of these wrong but the last.
INSTANTIATE_TEST_SUITE_P(
    Rules, WrapTest,
    ::testing::Values(
        WrapCase{"ClosingRunStaysWithTheCharacterBefore", "实验）」，。好", 20, 5.5f, {"实", "验）」，。", "好"}},
        WrapCase{"BracketsStayWithWhatTheyEnclose", "看《书》吧", 20, 3.5f, {"看", "《书》", "吧"}},
        WrapCase{"LatinWordsAreNotSplit",
                 "Observe the colour, then click.",
                 20,
                 0,
                 {"Observe the", "colour, then", "click."},
                 "Observe the c"},
        WrapCase{"HyphenatedWordBreaksAfterTheHyphen",
                 "the well-known fact",
                 20,
                 0,
                 {"the well-", "known fact"},
                 "the well-know"},
        WrapCase{"UrlBreaksAfterSlashes",
                 "see http://example.org/lab/acid-base",
                 20,
                 0,
                 {"see http://example.org/", "lab/acid-base"},
                 "see http://example.org/la"},
        WrapCase{"DigitsKeepTheirPercentSign", "浓度为10%的盐酸", 20, 0, {"浓度为", "10%的盐", "酸"}, "浓度为10"},
        WrapCase{"EmojiKeepsTheClosingMarkAfterIt", "实验成功😀！", 20, 0, {"实验成功", "😀！"}, "实验成功😀"},
        // In Chinese text (the language the layout passes) curly quotes open
        // and close: a line may end before the opening one and start after
        // the closing one.
        WrapCase{"ChineseQuotes", "他说“你好”吧", 20, 0, {"他说", "“你", "好”吧"}, "他说“"},
        // Where the earlier hand-made tables broke: a no-break space binds
        // the unit to its number, a minus sign to its digit, and brackets
        // the tables did not list are still brackets.
        WrapCase{
            "NoBreakSpaceBindsNumberAndUnit", "长度为100\u00A0米", 20, 0, {"长度为", "100\u00A0米"}, "长度为100\u00A0"},
        WrapCase{"MinusSignStaysWithItsDigit", "气温为-5℃左右", 20, 0, {"气温", "为-5℃", "左右"}, "气温为-"},
        WrapCase{"WhiteSquareBrackets", "注意〘重要〙事项", 20, 0, {"注意〘重", "要〙事项"}, "注意〘重要"},
        // In Chinese the rules would let a line start with a middle dot or
        // a connecting tilde; the layout does not.
        WrapCase{"MiddleDotBindsAUnit", "单位J/(kg·℃)", 20, 0, {"单位J/", "(kg·℃)"}, "单位J/(kg"},
        WrapCase{"MiddleDotInAName", "他是列夫·托", 20, 0, {"他是列", "夫·托"}, "他是列夫·"},
        WrapCase{"TildeOfARangeDoesNotStartALine", "范围为3～5℃", 20, 0, {"范围为", "3～5℃"}, "范围为3"},
        // The rules allow a break before an ideographic space; the layout
        // lets spaces hang at the line end instead.
        WrapCase{"IdeographicSpaceHangsAtTheLineEnd", "一二\u3000三四", 20, 2.5f, {"一二\u3000", "三四"}}),
    [](const ::testing::TestParamInfo<WrapCase>& info) { return std::string(info.param.name); });

TEST_F(TextLayoutTest, NoLineStartsWithClosingPunctuationAtAnyWidth) {
  const std::string text = "实验开始了，请点击按钮。然后观察现象：溶液变红！";
  for (float width = 40; width < 500; width += 7) {
    const TextLayout layout = LayoutText(text, Style(20), width, 0);
    for (const std::string& line : LineTexts(layout, text)) {
      for (const char* p : {"，", "。", "：", "！"}) {
        EXPECT_NE(line.rfind(p, 0), 0u) << "width " << width << " line " << line;
      }
    }
  }
}

TEST_F(TextLayoutTest, NineAlignmentsOffsetLinesInTheRect) {
  const float rectW = 400;
  const float rectH = 200;
  const float fx[] = {0, 0.5f, 1};
  for (int a = 0; a < 9; ++a) {
    SCOPED_TRACE(a);
    const TextLayout layout = LayoutText("开始实验", Style(30, static_cast<TextAnchor>(a)), rectW, rectH);
    ASSERT_EQ(layout.lines.size(), 1u);
    const LineMetrics& line = layout.lines[0];
    EXPECT_NEAR(line.x, (rectW - line.width) * fx[a % 3], 0.01f);
    EXPECT_NEAR(line.top, (rectH - layout.height) * fx[a / 3], 0.01f);
    EXPECT_NEAR(layout.glyphs[0].x, line.x, 0.01f);
    EXPECT_NEAR(layout.glyphs[0].y, line.baseline, 0.01f);
  }
  // Centred lines of different widths are centred each on its own.
  const TextLayout two = LayoutText("一二三四\n五六", Style(20, TextAnchor::MiddleCenter), 300, 100);
  ASSERT_EQ(two.lines.size(), 2u);
  EXPECT_NEAR(two.lines[0].x + two.lines[0].width / 2, 150, 0.01f);
  EXPECT_NEAR(two.lines[1].x + two.lines[1].width / 2, 150, 0.01f);
}

TEST_F(TextLayoutTest, RunsCarryTheirLookAndSharedBaseline) {
  TextStyle style = Style(20);
  style.color = Color(0.2f, 0.3f, 0.4f, 1);
  const TextLayout layout = LayoutText("小<size=40><color=#FF0000><b>大</b></color></size><i>斜</i>", style, 0, 0);
  ASSERT_EQ(layout.glyphs.size(), 3u);
  const PositionedGlyph& small = layout.glyphs[0];
  const PositionedGlyph& big = layout.glyphs[1];
  const PositionedGlyph& slanted = layout.glyphs[2];
  EXPECT_EQ(small.color, style.color);
  EXPECT_EQ(big.color, Color(1, 0, 0, 1));
  EXPECT_FLOAT_EQ(small.size, 20);
  EXPECT_FLOAT_EQ(big.size, 40);
  EXPECT_EQ(big.key.pixelSize, 40);
  EXPECT_TRUE(big.bold);
  EXPECT_FALSE(small.bold);
  EXPECT_TRUE(slanted.italic && slanted.key.italic);
  EXPECT_EQ(small.y, big.y);
  EXPECT_GT(big.x, small.x);
  EXPECT_GT(slanted.x, big.x + 30);
  // The line is as tall as its largest text.
  EXPECT_NEAR(layout.lines[0].height, MeasureText("大", Style(40)).preferredHeight, 0.01f);
  // Clusters index the run's own text.
  EXPECT_EQ(big.run, 1u);
  EXPECT_EQ(big.cluster, 0u);
}

TEST_F(TextLayoutTest, VerticalTruncateDropsLinesBelowTheRect) {
  const std::string text = "一\n二\n三\n四\n五";
  TextStyle style = Style(20);
  const float lineHeight = MeasureText("一", style).preferredHeight;
  const TextLayout cut = LayoutText(text, style, 200, lineHeight * 2.5f);
  EXPECT_EQ(cut.lines.size(), 2u);
  EXPECT_TRUE(cut.truncated);
  EXPECT_EQ(cut.glyphs.size(), 2u);

  style.verticalOverflow = VerticalOverflow::Overflow;
  const TextLayout all = LayoutText(text, style, 200, lineHeight * 2.5f);
  EXPECT_EQ(all.lines.size(), 5u);
  EXPECT_FALSE(all.truncated);

  // A rect smaller than one line still shows the first line.
  style.verticalOverflow = VerticalOverflow::Truncate;
  EXPECT_EQ(LayoutText(text, style, 200, 5).lines.size(), 1u);
}

TEST_F(TextLayoutTest, HorizontalOverflowAndLineSpacing) {
  TextStyle style = Style(20);
  style.horizontalOverflow = HorizontalOverflow::Overflow;
  EXPECT_EQ(LayoutText(kStart, style, 50, 0).lines.size(), 1u);

  style.horizontalOverflow = HorizontalOverflow::Wrap;
  const TextLayout single = LayoutText("一\n二", style, 0, 0);
  style.lineSpacing = 2;
  const TextLayout doubled = LayoutText("一\n二", style, 0, 0);
  const float step1 = single.lines[1].baseline - single.lines[0].baseline;
  const float step2 = doubled.lines[1].baseline - doubled.lines[0].baseline;
  EXPECT_NEAR(step2, 2 * step1, 0.01f);
}

TEST_F(TextLayoutTest, EmptyAndHostileInputIsSafe) {
  const TextLayout empty = LayoutText("", Style(20), 100, 100);
  EXPECT_TRUE(empty.glyphs.empty());
  ASSERT_EQ(empty.lines.size(), 1u);
  EXPECT_GT(empty.height, 0);
  EXPECT_EQ(MeasureText("", Style(20)).preferredWidth, 0);

  TextStyle weird = Style(std::nanf(""));
  weird.lineSpacing = std::nanf("");
  for (const std::string& text : {std::string("\xFF\xFE\xC3 实验"), std::string("<size=0>x</size>"),
                                  std::string(1000, '<'), std::string("a\0b", 3), std::string("\r\n\t")}) {
    const TextLayout layout = LayoutText(text, weird, 37, 0);
    EXPECT_TRUE(std::isfinite(layout.width) && std::isfinite(layout.height)) << text;
    for (const PositionedGlyph& g : layout.glyphs) EXPECT_TRUE(std::isfinite(g.x) && std::isfinite(g.y));
  }
  // Negative widths do not wrap; fontSize <= 0 falls back to a usable size.
  EXPECT_EQ(LayoutText(kStart, Style(-5), -10, -10).lines.size(), 1u);
}

TEST_F(TextLayoutTest, MissingGlyphsFallBackToAnotherFace) {
  FontLibrary& fonts = FontLibrary::Default();
  const FaceId primary = fonts.PrimaryFace();
  // Georgian is not in the CJK face but the system has a face for it.
  const char32_t georgian = U'\u10D0';
  if (!fonts.HasGlyph(primary, georgian)) {
    const FaceId face = fonts.FaceFor(georgian);
    EXPECT_NE(face, primary);
    EXPECT_TRUE(fonts.HasGlyph(face, georgian));
  }
  // Code points nobody has (private use, unassigned) draw the primary
  // face's missing-glyph box and do not break the text around them.
  const std::string text = "实验\xEE\x80\x80ა\xF0\x9F\x98\x80Lab";
  const TextLayout layout = LayoutText(text, Style(24), 0, 0);
  EXPECT_EQ(layout.glyphs.size(), 8u);
  for (std::size_t i = 1; i < layout.glyphs.size(); ++i) EXPECT_GT(layout.glyphs[i].x, layout.glyphs[i - 1].x);
  const TextImage image = RasterizeText(layout);
  EXPECT_GT(image.width, 0);
}

}  // namespace
}  // namespace lab
