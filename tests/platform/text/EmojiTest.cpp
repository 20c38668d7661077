// Emoji and characters no font has: colour emoji come from the colour emoji
// face (its bitmaps scaled to the text size) and keep their colours; an
// emoji sequence stays one glyph; a character without a font is drawn as a
// box with one warning naming the text.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "platform/text/Text.h"
#include "support/LogCapture.h"

namespace lab {
namespace {

TextStyle Style(float size, Color color = Color::White()) {
  TextStyle s;
  s.fontSize = size;
  s.color = color;
  return s;
}

// Pixels of a colour bitmap that are clearly coloured (not grey, not white).
int Coloured(const GlyphBitmap& b) {
  int n = 0;
  for (std::size_t i = 0; i + 3 < b.rgba.size(); i += 4) {
    const int r = b.rgba[i], g = b.rgba[i + 1], bl = b.rgba[i + 2], a = b.rgba[i + 3];
    n += a > 128 && std::max({r, g, bl}) - std::min({r, g, bl}) > 80;
  }
  return n;
}

struct EmojiCase {
  const char* name;
  const char* text;
};

class EmojiGlyph : public ::testing::TestWithParam<EmojiCase> {};

// Each string is one emoji: one colour glyph of the emoji face, about an em
// tall, with coloured pixels, unlike the missing-glyph box.
TEST_P(EmojiGlyph, IsOneColourGlyphOfTheEmojiFace) {
  FontLibrary& fonts = FontLibrary::Default();
  const FaceId emoji = fonts.EmojiFace();
  ASSERT_NE(emoji, kNoFace) << "the colour emoji font (fonts-noto-color-emoji) is not installed";
  ASSERT_TRUE(fonts.IsColorFace(emoji));
  const float size = 32;
  const TextLayout layout = LayoutText(GetParam().text, Style(size), 0, 0);
  ASSERT_EQ(layout.glyphs.size(), 1u) << "an emoji sequence shapes to one glyph";
  const PositionedGlyph& g = layout.glyphs[0];
  EXPECT_EQ(g.key.face, emoji);
  EXPECT_TRUE(g.key.color);
  EXPECT_NE(g.key.glyph, 0u) << "not .notdef";

  const auto bitmap = fonts.Rasterize(g.key);
  ASSERT_TRUE(bitmap->IsColor());
  ASSERT_EQ(bitmap->rgba.size(), bitmap->coverage.size() * 4);
  // Scaled from the strike to the text size.
  EXPECT_GE(bitmap->height, size * 0.8f);
  EXPECT_LE(bitmap->height, size * 1.4f);
  EXPECT_GE(bitmap->width, size * 0.8f);
  EXPECT_LE(bitmap->width, g.advance + 2) << "the layout leaves room for it";
  EXPECT_GT(bitmap->bearingY, size * 0.5f) << "mostly above the baseline";
  EXPECT_GT(Coloured(*bitmap), 40);

  // The box the primary face draws for a character it lacks.
  const GlyphKey notdefKey{fonts.PrimaryFace(), 0, g.key.pixelSize};
  const auto notdef = fonts.Rasterize(notdefKey);
  EXPECT_FALSE(notdef->IsColor());
  EXPECT_TRUE(notdef->width != bitmap->width || notdef->height != bitmap->height ||
              notdef->coverage != bitmap->coverage);

  // Drawn in white text, the picture keeps its colours.
  const TextImage image = RasterizeText(layout);
  int coloured = 0;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      const Color c = image.Pixel(x, y);
      coloured += c.a > 0.5f && std::max({c.r, c.g, c.b}) - std::min({c.r, c.g, c.b}) > 0.3f;
    }
  EXPECT_GT(coloured, 40);
}

INSTANTIATE_TEST_SUITE_P(Text, EmojiGlyph,
                         ::testing::Values(EmojiCase{"CrossMark", "❌"}, EmojiCase{"CheckMark", "✅"},
                                           EmojiCase{"WarningWithSelector", "⚠️"},
                                           EmojiCase{"ScientistJoinedByZwj", "👩‍🔬"},
                                           EmojiCase{"RainbowFlagWithSelectorAndZwj", "🏳️‍🌈"},
                                           EmojiCase{"ThumbWithSkinTone", "👍🏽"}, EmojiCase{"Flag", "🇨🇳"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Emoji, TextCharactersStayInTheTextFaceAndLinesKeepTheirHeight) {
  FontLibrary& fonts = FontLibrary::Default();
  ASSERT_NE(fonts.EmojiFace(), kNoFace);
  // ✓ × ⚠ have no emoji presentation of their own: the text face draws them,
  // in the text colour.
  const TextLayout text = LayoutText("✓×⚠", Style(24), 0, 0);
  ASSERT_EQ(text.glyphs.size(), 3u);
  for (const PositionedGlyph& g : text.glyphs) {
    EXPECT_FALSE(g.key.color);
    EXPECT_FALSE(fonts.IsColorFace(g.key.face));
  }
  // A log line with emoji among Chinese: only the emoji are colour glyphs,
  // and the line is as tall as without them, so what fitted still fits.
  const TextLayout plain = LayoutText("下载失败: 网络", Style(20), 0, 0);
  const TextLayout mixed = LayoutText("❌ 下载失败: 网络 ✅", Style(20), 0, 0);
  ASSERT_EQ(mixed.glyphs.size(), plain.glyphs.size() + 2);
  EXPECT_TRUE(mixed.glyphs.front().key.color);
  EXPECT_TRUE(mixed.glyphs.back().key.color);
  for (std::size_t i = 1; i + 1 < mixed.glyphs.size(); ++i) EXPECT_FALSE(mixed.glyphs[i].key.color) << i;
  EXPECT_FLOAT_EQ(mixed.height, plain.height);
  EXPECT_GT(mixed.width, plain.width + 2 * 20);
  // Wrapped, the emoji take their advance like any character, and a flag's
  // two letters stay together.
  const TextMetrics m = MeasureText("❌❌❌❌❌❌❌❌❌❌", Style(20), 100);
  EXPECT_GE(m.lineCount, 3);
  const TextLayout flags = LayoutText("🇨🇳🇨🇳🇨🇳", Style(20), 30, 0);
  ASSERT_EQ(flags.lines.size(), 3u);
  for (const LineMetrics& line : flags.lines) EXPECT_EQ(line.glyphCount, 1u);
  // Bold and italic do not touch a colour glyph.
  TextStyle bold = Style(20);
  bold.bold = bold.italic = true;
  const TextLayout b = LayoutText("❌", bold, 0, 0);
  ASSERT_EQ(b.glyphs.size(), 1u);
  EXPECT_TRUE(b.glyphs[0].key.color);
  EXPECT_FALSE(b.glyphs[0].key.embolden);
  EXPECT_FALSE(b.glyphs[0].key.italic);
}

TEST(Emoji, AtlasesHoldTheColoursOrTheSilhouette) {
  FontLibrary& fonts = FontLibrary::Default();
  const TextLayout layout = LayoutText("✅", Style(28), 0, 0);
  ASSERT_EQ(layout.glyphs.size(), 1u);
  const GlyphKey key = layout.glyphs[0].key;
  const auto bitmap = fonts.Rasterize(key);
  GlyphAtlas rgba(64, 64, AtlasFormat::RGBA8, 256);
  GlyphAtlas a8(64, 64, AtlasFormat::A8, 256);
  const auto inRgba = rgba.Acquire(key);
  const auto inA8 = a8.Acquire(key);
  ASSERT_TRUE(inRgba && inA8);
  ASSERT_EQ(inRgba->width, bitmap->width);
  for (int row = 0; row < bitmap->height; ++row)
    for (int col = 0; col < bitmap->width; ++col) {
      const std::size_t at = static_cast<std::size_t>(row) * bitmap->width + col;
      const std::uint8_t* p =
          rgba.Pixels().data() + (static_cast<std::size_t>(inRgba->y + row) * rgba.Width() + inRgba->x + col) * 4;
      ASSERT_TRUE(std::equal(p, p + 4, bitmap->rgba.begin() + static_cast<std::ptrdiff_t>(at * 4)));
      ASSERT_EQ(a8.Pixels()[static_cast<std::size_t>(inA8->y + row) * a8.Width() + inA8->x + col],
                bitmap->coverage[at]);
    }
  // Without the colour flag the same glyph is a plain coverage bitmap.
  GlyphKey mono = key;
  mono.color = false;
  const auto silhouette = fonts.Rasterize(mono);
  EXPECT_FALSE(silhouette->IsColor());
  EXPECT_EQ(silhouette->coverage, bitmap->coverage);
}

TEST(Emoji, ACharacterNoFontHasIsReportedOnceWithItsText) {
  test::LogCapture log;
  FontLibrary fonts;
  struct Label {
    std::string path;
  } label{"Exp/Board(Clone)/text"};
  const TextSourceScope scope([](const void* s) { return static_cast<const Label*>(s)->path; }, &label);
  // Runic and Egyptian hieroglyphs: no font here has them.
  for (int i = 0; i < 3; ++i) {
    const TextLayout layout = LayoutText("符文ᚠᚠ 𓀀", Style(20), 0, 0, fonts);
    ASSERT_EQ(layout.glyphs.size(), 5u);
  }
  EXPECT_TRUE(log.Has(LogLevel::Warning,
                      "Text: no font has the character U+16A0 (in \"Exp/Board(Clone)/text\"); it is drawn as a box"));
  EXPECT_TRUE(log.Has(LogLevel::Warning,
                      "Text: no font has the character U+13000 (in \"Exp/Board(Clone)/text\"); it is drawn as a box"));
  EXPECT_EQ(log.CountStartingWith("Text: no font has"), 2);
  // Invisible characters and emoji selectors are never reported.
  LayoutText("a\u200Bb\uFE0Fc\u2060", Style(20), 0, 0, fonts);
  EXPECT_EQ(log.CountStartingWith("Text: no font has"), 2);
  // The number reported is bounded.
  EXPECT_EQ(TextSourceScope::CurrentName(), "Exp/Board(Clone)/text");
  FontLibrary other;
  std::string many;
  for (char32_t c = 0x13001; c < 0x13001 + 100; ++c) {
    many += static_cast<char>(0xF0 | (c >> 18));
    many += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    many += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    many += static_cast<char>(0x80 | (c & 0x3F));
  }
  LayoutText(many, Style(20), 0, 0, other);
  EXPECT_EQ(log.CountStartingWith("Text: no font has"), 2 + 64);
  EXPECT_EQ(log.CountStartingWith("Text: more than 64 characters have no font"), 1);
}

}  // namespace
}  // namespace lab
