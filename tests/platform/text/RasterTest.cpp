#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "platform/core/Utf8.h"
#include "platform/text/Text.h"

namespace lab {
namespace {

TextStyle Style(float size, bool bold = false) {
  TextStyle s;
  s.fontSize = size;
  s.bold = bold;
  s.color = Color::White();
  return s;
}

double Ink(const TextImage& image) {
  double sum = 0;
  for (std::size_t i = 3; i < image.rgba.size(); i += 4) sum += image.rgba[i] / 255.0;
  return sum;
}

// Mean x of the ink in rows [y0, y1).
double InkCentreX(const TextImage& image, int y0, int y1) {
  double sum = 0;
  double weighted = 0;
  for (int y = y0; y < y1; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const double a = image.Pixel(x, y).a;
      sum += a;
      weighted += a * x;
    }
  }
  return sum > 0 ? weighted / sum : 0;
}

GlyphKey KeyOf(const std::string& text, float size, FontLibrary& fonts = FontLibrary::Default()) {
  const TextLayout layout = LayoutText(text, Style(size), 0, 0, fonts);
  EXPECT_EQ(layout.glyphs.size(), 1u);
  return layout.glyphs.empty() ? GlyphKey{} : layout.glyphs[0].key;
}

TEST(GlyphRaster, ChineseGlyphHasInkInsideItsEm) {
  FontLibrary& fonts = FontLibrary::Default();
  const GlyphKey key = KeyOf("实", 32);
  const std::shared_ptr<const GlyphBitmap> bitmap = fonts.Rasterize(key);
  ASSERT_GT(bitmap->width, 16);
  ASSERT_GT(bitmap->height, 16);
  EXPECT_LE(bitmap->width, 34);
  EXPECT_GT(bitmap->bearingY, 16);  // mostly above the baseline
  EXPECT_NEAR(bitmap->advance, 32, 1);
  const int full = static_cast<int>(std::count(bitmap->coverage.begin(), bitmap->coverage.end(), 255));
  EXPECT_GT(full, 40) << "crisp strokes have fully covered pixels";
  // Cached: the same bitmap object the second time.
  EXPECT_EQ(fonts.Rasterize(key).get(), bitmap.get());
}

TEST(GlyphRaster, BoldIsWiderAndDarkerItalicLeansRight) {
  for (bool synthetic : {false, true}) {
    SCOPED_TRACE(synthetic ? "synthetic bold" : "bold face");
    FontLibrary own;
    FontLibrary& fonts = synthetic ? own : FontLibrary::Default();
    if (synthetic) {
      // A face without a bold of its own: bold is drawn by emboldening.
      ASSERT_TRUE(fonts.SetPrimaryFont("/usr/share/fonts/truetype/wqy/wqy-microhei.ttc", 0));
      ASSERT_TRUE(fonts.NeedsSyntheticBold());
    } else {
      ASSERT_FALSE(fonts.NeedsSyntheticBold());
    }
    const std::string text = "中文实验";
    const TextLayout regular = LayoutText(text, Style(40), 0, 0, fonts);
    const TextLayout bold = LayoutText(text, Style(40, true), 0, 0, fonts);
    EXPECT_EQ(bold.glyphs[0].key.embolden, synthetic);
    EXPECT_GE(bold.width, regular.width);
    const TextImage r = RasterizeText(regular, 0, 0, fonts);
    const TextImage b = RasterizeText(bold, 0, 0, fonts);
    EXPECT_GT(Ink(b), Ink(r) * 1.15);

    TextStyle italicStyle = Style(40);
    italicStyle.italic = true;
    const TextLayout italic = LayoutText("丨", italicStyle, 0, 0, fonts);
    const TextLayout upright = LayoutText("丨", Style(40), 0, 0, fonts);
    const TextImage iImage = RasterizeText(italic, 0, 0, fonts);
    const TextImage uImage = RasterizeText(upright, 0, 0, fonts);
    const int h = iImage.height;
    const double lean = InkCentreX(iImage, 0, h / 2) - InkCentreX(iImage, h / 2, h);
    const double uprightLean = InkCentreX(uImage, 0, h / 2) - InkCentreX(uImage, h / 2, h);
    EXPECT_GT(lean, uprightLean + 2);
  }
}

TEST(SoftwareRaster, DrawsColouredTextInsideTheRect) {
  TextStyle style = Style(30);
  style.alignment = TextAnchor::MiddleCenter;
  const TextLayout layout = LayoutText("<color=#FF0000>红</color><color=#0000FF80>蓝</color>", style, 120, 60);
  const TextImage image = RasterizeText(layout);
  ASSERT_EQ(image.width, 120);
  ASSERT_EQ(image.height, 60);
  int red = 0;
  int blue = 0;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const Color c = image.Pixel(x, y);
      if (c.a < 0.2f) continue;
      EXPECT_GE(x, 25) << "centred: nothing near the left edge";
      EXPECT_LT(x, 95);
      if (x < 60) {
        ++red;
        EXPECT_GT(c.r, 0.95f);
        EXPECT_LT(c.b, 0.05f);
      } else {
        ++blue;
        EXPECT_GT(c.b, 0.95f);
        EXPECT_LE(c.a, 0.51f) << "half-transparent colour";
      }
    }
  }
  EXPECT_GT(red, 50);
  EXPECT_GT(blue, 50);
}

// The atlas holds exactly the rasterised bitmap at the rect it reports.
void ExpectAtlasHolds(const GlyphAtlas& atlas, const AtlasGlyph& g, const GlyphBitmap& bitmap) {
  ASSERT_EQ(g.width, bitmap.width);
  ASSERT_EQ(g.height, bitmap.height);
  EXPECT_FLOAT_EQ(g.u0, static_cast<float>(g.x) / atlas.Width());
  EXPECT_FLOAT_EQ(g.v1, static_cast<float>(g.y + g.height) / atlas.Height());
  const int bpp = atlas.BytesPerPixel();
  for (int row = 0; row < g.height; ++row) {
    for (int col = 0; col < g.width; ++col) {
      const std::uint8_t stored =
          atlas.Pixels()[(static_cast<std::size_t>(g.y + row) * atlas.Width() + g.x + col) * bpp + (bpp - 1)];
      ASSERT_EQ(stored, bitmap.coverage[static_cast<std::size_t>(row) * g.width + col]);
      if (bpp == 4 && stored > 0) {
        ASSERT_EQ(atlas.Pixels()[(static_cast<std::size_t>(g.y + row) * atlas.Width() + g.x + col) * 4], 255);
      }
    }
  }
}

const char* kParagraph =
    "在本实验中，我们将观察不同溶液的颜色变化。请先点击烧杯，再把试管拖到指定位置；"
    "注意观察现象并记录数据，完成后点击下一步。";

TEST(GlyphAtlasTest, PacksGrowsInPlaceAndDeduplicates) {
  for (AtlasFormat format : {AtlasFormat::A8, AtlasFormat::RGBA8}) {
    GlyphAtlas atlas(64, 64, format, 1024);
    const TextLayout layout = LayoutText(kParagraph, Style(24), 300, 0);
    const std::uint64_t v0 = atlas.Version();
    std::vector<AtlasGlyph> placed = atlas.AcquireLayout(layout);
    EXPECT_GT(atlas.Version(), v0);
    EXPECT_GT(atlas.Width() * atlas.Height(), 64 * 64) << "grew";
    EXPECT_EQ(atlas.Generation(), 1u) << "grew without starting over";
    ASSERT_EQ(placed.size(), layout.glyphs.size());
    for (std::size_t i = 0; i < placed.size(); ++i) {
      ExpectAtlasHolds(atlas, placed[i], *FontLibrary::Default().Rasterize(layout.glyphs[i].key));
    }
    // Nothing new: same places, no new pixels.
    const std::uint64_t v1 = atlas.Version();
    const std::size_t count = atlas.GlyphCount();
    std::vector<AtlasGlyph> again = atlas.AcquireLayout(layout);
    EXPECT_EQ(atlas.Version(), v1);
    EXPECT_EQ(atlas.GlyphCount(), count);
    EXPECT_LT(count, layout.glyphs.size()) << "repeated characters share an entry";
    for (std::size_t i = 0; i < placed.size(); ++i) {
      EXPECT_EQ(again[i].x, placed[i].x);
      EXPECT_EQ(again[i].y, placed[i].y);
    }
    // Packed rects never overlap.
    for (std::size_t i = 0; i < placed.size(); ++i) {
      for (std::size_t j = i + 1; j < placed.size(); ++j) {
        const AtlasGlyph& a = placed[i];
        const AtlasGlyph& b = placed[j];
        if (a.x == b.x && a.y == b.y) continue;  // the same entry
        const bool apart =
            a.x + a.width <= b.x || b.x + b.width <= a.x || a.y + a.height <= b.y || b.y + b.height <= a.y;
        EXPECT_TRUE(apart) << i << " and " << j;
      }
    }
  }
}

TEST(GlyphAtlasTest, StartsOverWhenFullAndKeepsALayoutInOneGeneration) {
  GlyphAtlas atlas(64, 64, AtlasFormat::A8, 128);
  // More distinct glyphs than 128 x 128 holds: starts over part-way, and
  // what does not fit comes back empty rather than pointing at stale pixels.
  const TextLayout first = LayoutText(kParagraph, Style(20), 400, 0);
  const std::vector<AtlasGlyph> crowded = atlas.AcquireLayout(first);
  EXPECT_GT(atlas.Generation(), 1u);
  EXPECT_EQ(atlas.Width(), 128);
  int drawn = 0;
  for (std::size_t i = 0; i < crowded.size(); ++i) {
    if (crowded[i].width == 0) continue;
    ++drawn;
    ExpectAtlasHolds(atlas, crowded[i], *FontLibrary::Default().Rasterize(first.glyphs[i].key));
  }
  EXPECT_GT(drawn, 10);
  EXPECT_GT(drawn, static_cast<int>(crowded.size()) / 2) << "the fresh atlas is filled, not started over again";

  // A layout that fits gets every glyph, even when that needs a start-over.
  const TextLayout second = LayoutText("一二三四五六七八九十甲乙丙丁戊己庚辛壬癸", Style(20), 400, 0);
  const std::vector<AtlasGlyph> placed = atlas.AcquireLayout(second);
  for (std::size_t i = 0; i < placed.size(); ++i) {
    ASSERT_GT(placed[i].width, 0) << i;
    ExpectAtlasHolds(atlas, placed[i], *FontLibrary::Default().Rasterize(second.glyphs[i].key));
  }

  // A glyph bigger than the whole atlas is refused, not a crash.
  GlyphAtlas tiny(16, 16, AtlasFormat::A8, 16);
  EXPECT_FALSE(tiny.Acquire(KeyOf("国", 200)).has_value());
}

// Glyphs of every size from 14 to 72 px added one at a time, as labels
// bring them, through growth in height and in width and a start-over: the
// glyphs of the current generation never overlap, stay inside the atlas and
// hold exactly their bitmaps, including those packed before a growth.
TEST(GlyphAtlasTest, GlyphsAddedOneByOneStayApartAndIntactThroughGrowthAndStartOver) {
  FontLibrary& fonts = FontLibrary::Default();
  GlyphAtlas atlas(64, 64, AtlasFormat::A8, 512);
  struct Placed {
    GlyphKey key;
    AtlasGlyph glyph;
    std::uint64_t generation = 0;
  };
  std::vector<Placed> placed;
  const auto checkCurrent = [&] {
    std::vector<const Placed*> current;
    for (const Placed& p : placed) {
      if (p.generation == atlas.Generation() && p.glyph.width > 0) current.push_back(&p);
    }
    for (std::size_t i = 0; i < current.size(); ++i) {
      const AtlasGlyph& a = current[i]->glyph;
      ASSERT_LE(a.x + a.width, atlas.Width());
      ASSERT_LE(a.y + a.height, atlas.Height());
      AtlasGlyph now = a;  // UVs for the atlas' size now
      now.u0 = static_cast<float>(a.x) / atlas.Width();
      now.v1 = static_cast<float>(a.y + a.height) / atlas.Height();
      ExpectAtlasHolds(atlas, now, *fonts.Rasterize(current[i]->key));
      for (std::size_t j = i + 1; j < current.size(); ++j) {
        const AtlasGlyph& b = current[j]->glyph;
        // One empty pixel between neighbours.
        const bool apart = a.x + a.width < b.x || b.x + b.width < a.x || a.y + a.height < b.y || b.y + b.height < a.y;
        ASSERT_TRUE(apart) << i << " and " << j << " of " << current.size() << " in " << atlas.Width() << "x"
                           << atlas.Height();
      }
    }
  };
  int widenings = 0;
  std::size_t sinceStartOver = 0;
  char32_t cp = 0x4E00;
  for (int n = 0; sinceStartOver < 60 && n < 4000; ++n) {
    std::string text;
    const char32_t c = cp++;
    AppendUtf8(text, c);
    const GlyphKey key = KeyOf(text, static_cast<float>(14 + (n * 37) % 59));
    const int width = atlas.Width();
    const int height = atlas.Height();
    const std::optional<AtlasGlyph> g = atlas.Acquire(key);
    ASSERT_TRUE(g.has_value());
    placed.push_back({key, *g, atlas.Generation()});
    if (atlas.Generation() > 1) ++sinceStartOver;
    if (atlas.Width() != width) ++widenings;
    // Every growth keeps what was packed before it.
    if (atlas.Width() != width || atlas.Height() != height) checkCurrent();
    if (HasFatalFailure()) return;
  }
  EXPECT_EQ(widenings, 3) << "grew wider from 64 to 512";
  EXPECT_EQ(atlas.Generation(), 2u) << "started over once";
  EXPECT_EQ(sinceStartOver, 60u);
  checkCurrent();
}

// Drawing quads from the atlas the way docs/text.md tells the renderer to
// gives the same picture as the software raster.
TEST(GlyphAtlasTest, QuadsFromTheAtlasReproduceTheSoftwareRaster) {
  TextStyle style = Style(26);
  style.alignment = TextAnchor::MiddleCenter;
  const TextLayout layout = LayoutText("实验<b>开始</b>，<i>请</i>点击 Lab", style, 300, 80);
  GlyphAtlas atlas(128, 128, AtlasFormat::A8);
  const std::vector<AtlasGlyph> places = atlas.AcquireLayout(layout);
  const TextImage reference = RasterizeText(layout);

  std::vector<float> alpha(static_cast<std::size_t>(reference.width) * reference.height, 0);
  for (std::size_t i = 0; i < layout.glyphs.size(); ++i) {
    const AtlasGlyph& a = places[i];
    const int left = static_cast<int>(std::lround(layout.glyphs[i].x)) + a.bearingX;
    const int top = static_cast<int>(std::lround(layout.glyphs[i].y)) - a.bearingY;
    for (int row = 0; row < a.height; ++row) {
      for (int col = 0; col < a.width; ++col) {
        const int x = left + col;
        const int y = top + row;
        if (x < 0 || y < 0 || x >= reference.width || y >= reference.height) continue;
        // Sample through the UVs, as a texture lookup would.
        const int u = static_cast<int>(a.u0 * atlas.Width()) + col;
        const int v = static_cast<int>(a.v0 * atlas.Height()) + row;
        const float src = atlas.Pixels()[static_cast<std::size_t>(v) * atlas.Width() + u] / 255.0f;
        float& dst = alpha[static_cast<std::size_t>(y) * reference.width + x];
        dst = src + dst * (1 - src);
      }
    }
  }
  double ink = 0;
  for (int y = 0; y < reference.height; ++y) {
    for (int x = 0; x < reference.width; ++x) {
      const float expected = reference.Pixel(x, y).a;
      ink += expected;
      ASSERT_NEAR(alpha[static_cast<std::size_t>(y) * reference.width + x], expected, 1.0f / 128) << x << "," << y;
    }
  }
  EXPECT_GT(ink, 500);
}

// A renderer's copy of an atlas, kept up to date the way the UI drawer keeps
// its texture: the whole image when ChangesSince says so, else the rects.
struct AtlasCopy {
  std::uint64_t version = 0;
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;
  int wholeCopies = 0;
  int partialCopies = 0;

  void Update(const GlyphAtlas& atlas) {
    const AtlasChanges changes = atlas.ChangesSince(version);
    if (changes.full) {
      pixels = atlas.Pixels();
      width = atlas.Width();
      height = atlas.Height();
      ++wholeCopies;
    } else {
      ASSERT_EQ(width, atlas.Width()) << "a size change is a full change";
      ASSERT_EQ(height, atlas.Height());
      const int bpp = atlas.BytesPerPixel();
      for (const AtlasRect& r : changes.rects) {
        ASSERT_GE(r.x, 0);
        ASSERT_GE(r.y, 0);
        ASSERT_LE(r.x + r.width, width);
        ASSERT_LE(r.y + r.height, height);
        for (int row = r.y; row < r.y + r.height; ++row) {
          const std::size_t at = (static_cast<std::size_t>(row) * width + r.x) * bpp;
          std::memcpy(pixels.data() + at, atlas.Pixels().data() + at, static_cast<std::size_t>(r.width) * bpp);
        }
      }
      if (!changes.rects.empty()) ++partialCopies;
    }
    version = atlas.Version();
  }
};

GlyphKey IdeographKey(char32_t c, float size) {
  std::string text;
  AppendUtf8(text, c);
  return KeyOf(text, size);
}

// Copies brought up to date after every glyph, every few glyphs and rarely,
// through growth in both directions and two start-overs, always equal the
// atlas; most updates are a few rects, not the whole image.
TEST(GlyphAtlasTest, CopiesUpdatedFromItsChangesEqualIt) {
  for (AtlasFormat format : {AtlasFormat::A8, AtlasFormat::RGBA8}) {
    GlyphAtlas atlas(64, 64, format, 256);
    const int periods[] = {1, 7, 90};
    AtlasCopy copies[3];
    char32_t cp = 0x4E00;
    int grown = 0;
    for (int n = 0; atlas.Generation() < 3 && n < 3000; ++n) {
      const int width = atlas.Width();
      const int height = atlas.Height();
      ASSERT_TRUE(atlas.Acquire(IdeographKey(cp++, static_cast<float>(14 + (n * 37) % 39))).has_value());
      if (n % 5 == 0) atlas.Acquire(IdeographKey(0x4E00, 14));  // mostly there already: no change
      grown += atlas.Width() != width || atlas.Height() != height ? 1 : 0;
      for (int i = 0; i < 3; ++i) {
        if (n % periods[i] != 0) continue;
        copies[i].Update(atlas);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(copies[i].pixels == atlas.Pixels()) << "copy updated every " << periods[i] << ", glyph " << n;
        const AtlasChanges none = atlas.ChangesSince(atlas.Version());
        ASSERT_FALSE(none.full);
        ASSERT_TRUE(none.rects.empty());
      }
    }
    EXPECT_EQ(atlas.Generation(), 3u);
    EXPECT_GE(grown, 4) << "grew 64 -> 256 in both directions";
    EXPECT_GT(copies[0].partialCopies, 5 * copies[0].wholeCopies);
    EXPECT_GT(copies[1].partialCopies, copies[1].wholeCopies);
    EXPECT_TRUE(atlas.ChangesSince(0).full) << "nothing uploaded yet";
  }
}

// A copy more than a thousand glyphs behind is told to take the whole image;
// one a few hundred behind still gets only the rects.
TEST(GlyphAtlasTest, ACopyFarBehindTakesTheWholeImage) {
  GlyphAtlas atlas(1024, 1024, AtlasFormat::A8, 1024);
  AtlasCopy far;
  far.Update(atlas);
  AtlasCopy near;
  char32_t cp = 0x5000;
  for (int n = 0; n < 1500; ++n) {
    ASSERT_TRUE(atlas.Acquire(IdeographKey(cp++, 14)).has_value());
    if (n == 1100) near.Update(atlas);
  }
  ASSERT_EQ(atlas.Generation(), 1u);
  ASSERT_EQ(atlas.Width(), 1024);
  near.Update(atlas);
  far.Update(atlas);
  EXPECT_EQ(near.wholeCopies, 1);
  EXPECT_EQ(near.partialCopies, 1);
  EXPECT_TRUE(near.pixels == atlas.Pixels());
  EXPECT_EQ(far.wholeCopies, 2);
  EXPECT_TRUE(far.pixels == atlas.Pixels());
}

}  // namespace
}  // namespace lab
