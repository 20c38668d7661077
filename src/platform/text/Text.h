#pragma once
// The text engine: fonts, rich-text markup, shaping and layout, glyph
// rasterisation and the glyph atlas. No GPU: metrics, layout and coverage
// bitmaps all work headless. docs/text.md is the guide.
//
// [SECTION] Rich text      ParseTextColor, RichTextRun, ParseRichText
// [SECTION] Fonts          FaceId, GlyphKey, GlyphBitmap, FontLibrary
// [SECTION] Layout         TextAnchor, TextStyle, PositionedGlyph, TextLayout,
//                          LayoutText, MeasureText
// [SECTION] Atlas          GlyphAtlas
// [SECTION] Software       RasterizeText
//
// Layout coordinates: pixels, origin at the top-left corner of the label's
// rect, x to the right, y DOWN (the order lines are read in). A glyph's x/y
// is its pen position on the baseline. Renderers that work bottom-up convert
// with screenY = rectTop - y.
//
// Everything here is for the main thread, except that distinct FontLibrary
// instances may be used on distinct threads.

#include "platform/math/Color.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace lab {

// ---------------------------------------------------------------------------
// [SECTION] Rich text
// ---------------------------------------------------------------------------

// Colours are lab::Color: straight (not premultiplied) RGBA in 0..1.

// "#RRGGBB", "#RRGGBBAA" (the '#' is optional) or a name of the usual set
// (black, white, red, green, blue, yellow, cyan, magenta, grey/gray, orange,
// purple, brown, lime, maroon, navy, olive, silver, teal, aqua, fuchsia,
// darkblue, lightblue, clear). Case-insensitive. Empty when unrecognised.
std::optional<Color> ParseTextColor(std::string_view text);

// A stretch of text with one look. Unset colour/size mean "the label's base".
struct RichTextRun {
  std::string text;  // UTF-8; may contain '\n'
  std::optional<Color> color;
  std::optional<float> size;  // pixels
  bool bold = false;
  bool italic = false;

  bool operator==(const RichTextRun&) const = default;
};

// Tags: <color=#RRGGBB>, <color=#RRGGBBAA>, <color=name>, <b>, <i>,
// <size=N> (pixels, may be fractional), each closed by its </...>; they nest,
// and names are case-insensitive. A tag that is unknown, malformed or never
// closed, and a closing tag with no open tag of its name, stay in the text
// as typed; a closing tag closes the innermost open tag of its name, and
// tags opened inside it and still open are shown as typed. A newline
// character is a line break. Adjacent runs with the same look are merged;
// empty runs are dropped.
std::vector<RichTextRun> ParseRichText(std::string_view markup);

// ---------------------------------------------------------------------------
// [SECTION] Fonts
// ---------------------------------------------------------------------------

// A loaded face of a FontLibrary. Ids are small and stable for the life of
// the library.
using FaceId = std::uint16_t;
constexpr FaceId kNoFace = 0xFFFF;

// Largest pixel size rasterised; bigger requests are clamped.
constexpr int kMaxPixelSize = 256;

// Identifies one coverage bitmap.
struct GlyphKey {
  FaceId face = kNoFace;
  std::uint32_t glyph = 0;      // glyph index in the face (not a code point)
  std::uint16_t pixelSize = 0;  // whole pixels, 1..kMaxPixelSize
  bool embolden = false;        // synthetic bold (the face has no bold of its own)
  bool italic = false;          // synthetic italic (sheared outline)
  bool color = false;           // a colour glyph (emoji): its own colours, not the text's

  bool operator==(const GlyphKey&) const = default;
};

// An 8-bit coverage bitmap (0 = empty, 255 = full), rows top first.
// The bitmap's top-left corner sits at (penX + bearingX, penY - bearingY)
// in y-down coordinates. A colour glyph (key.color) also has its colours:
// straight RGBA, its alpha the coverage.
struct GlyphBitmap {
  int width = 0;
  int height = 0;
  int bearingX = 0;
  int bearingY = 0;
  float advance = 0;                   // pixels, including synthetic emboldening
  std::vector<std::uint8_t> coverage;  // width * height
  std::vector<std::uint8_t> rgba;      // width * height * 4 for a colour glyph, else empty
  bool IsColor() const { return !rgba.empty(); }
};

// Vertical metrics of a face at a pixel size (ascent and descent positive).
struct FaceMetrics {
  float ascent = 0;
  float descent = 0;
  float lineGap = 0;
  float LineHeight() const { return ascent + descent + lineGap; }
};

// The fonts: discovery (fontconfig), the face cache, per-code-point fallback
// and the cache of rasterised glyphs. Faces are shared by everything that
// uses the library.
class FontLibrary {
 public:
  // Discovers the system's default UI font (Simplified Chinese, then
  // WenQuanYi Micro Hei) lazily on first use.
  FontLibrary();
  FontLibrary(const FontLibrary&) = delete;
  FontLibrary& operator=(const FontLibrary&) = delete;
  ~FontLibrary();

  // The process-wide library that layout and the atlas use by default.
  static FontLibrary& Default();

  // Replaces the primary face (and its bold face, if boldPath is given) with
  // font files; false (nothing changed, an error logged) when they cannot be
  // loaded. For content that brings its own font and for tests.
  bool SetPrimaryFont(const std::string& path, int index = 0, const std::string& boldPath = "", int boldIndex = 0);

  // The face for regular or bold text; kNoFace when no font could be found at
  // all (an error is logged once; layout then yields no glyphs).
  FaceId PrimaryFace(bool bold = false);
  // True when bold text must be emboldened synthetically (no bold face).
  bool NeedsSyntheticBold();
  // The face to draw a code point with: the primary (bold) face if it has
  // the glyph, else the first system face with outlines that has it, else
  // the colour emoji face if it has it, else the primary face (which draws
  // its missing-glyph box). Layout asks for the emoji face first where a
  // character is shown as an emoji (see docs/text.md).
  FaceId FaceFor(char32_t codePoint, bool bold = false);
  bool HasGlyph(FaceId face, char32_t codePoint);
  // The colour emoji face (Noto Color Emoji here); kNoFace without one.
  FaceId EmojiFace();
  // True for a face of colour bitmaps: its glyphs are drawn in their own
  // colours (GlyphKey::color).
  bool IsColorFace(FaceId face) const;

  std::string FamilyName(FaceId face) const;
  std::string FilePath(FaceId face) const;
  FaceMetrics Metrics(FaceId face, float pixelSize) const;

  // The coverage bitmap, rasterised on first use and cached. Never null: a
  // glyph that cannot be rasterised gives an empty bitmap with its advance.
  std::shared_ptr<const GlyphBitmap> Rasterize(const GlyphKey& key);
  std::size_t CachedGlyphCount() const;
  void ClearGlyphCache();

  // Internal to the text engine (shaping).
  struct Impl;
  Impl& GetImpl() { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

// ---------------------------------------------------------------------------
// [SECTION] Layout
// ---------------------------------------------------------------------------

// The nine positions, numbered row by row as content numbers them (0 upper
// left ... 8 lower right).
enum class TextAnchor {
  UpperLeft,
  UpperCenter,
  UpperRight,
  MiddleLeft,
  MiddleCenter,
  MiddleRight,
  LowerLeft,
  LowerCenter,
  LowerRight
};

enum class HorizontalOverflow { Wrap, Overflow };  // Wrap: word wrapping on
enum class VerticalOverflow { Truncate, Overflow };

struct TextStyle {
  float fontSize = 14;  // pixels; the size of text without <size>
  Color color{0, 0, 0, 1};
  bool bold = false;
  bool italic = false;
  TextAnchor alignment = TextAnchor::UpperLeft;
  HorizontalOverflow horizontalOverflow = HorizontalOverflow::Wrap;
  // Truncate drops lines whose bottom falls below the rect (the first line
  // is always kept).
  VerticalOverflow verticalOverflow = VerticalOverflow::Truncate;
  float lineSpacing = 1;  // multiplies the distance between baselines
  bool richText = true;   // false: tags are plain text
};

struct PositionedGlyph {
  GlyphKey key;    // what to draw (rasterised at the rounded size)
  float size = 0;  // exact pixel size the glyph was laid out at
  float x = 0;     // pen position on the baseline, rect coordinates
  float y = 0;
  float advance = 0;
  Color color{0, 0, 0, 1};
  bool bold = false;
  bool italic = false;
  std::uint32_t cluster = 0;  // byte offset of its character in the run text
  std::uint32_t run = 0;      // index of its RichTextRun
  std::uint32_t line = 0;
};

struct LineMetrics {
  float top = 0;       // y of the line's top
  float baseline = 0;  // y of the baseline
  float height = 0;    // ascent + descent (+ gap) of the largest text on it
  float x = 0;         // left edge after alignment
  float width = 0;     // without trailing spaces
  std::uint32_t firstGlyph = 0;
  std::uint32_t glyphCount = 0;
};

struct TextLayout {
  std::vector<PositionedGlyph> glyphs;
  std::vector<LineMetrics> lines;
  float rectWidth = 0;
  float rectHeight = 0;
  float width = 0;   // widest line
  float height = 0;  // from the first line's top to the last line's bottom
  bool truncated = false;
};

// Names the text being laid out on this thread while it lives, for the
// warning about a character that no font has (asked only then).
class TextSourceScope {
 public:
  using NameFn = std::string (*)(const void* subject);
  TextSourceScope(NameFn name, const void* subject);
  TextSourceScope(const TextSourceScope&) = delete;
  TextSourceScope& operator=(const TextSourceScope&) = delete;
  ~TextSourceScope();
  // The innermost scope's name, or "" outside every scope.
  static std::string CurrentName();

 private:
  NameFn name_;
  const void* subject_;
  const TextSourceScope* outer_;
};

// Lays runs out in a rect of the given size. Width <= 0 means no wrapping.
TextLayout LayoutText(const std::vector<RichTextRun>& runs, const TextStyle& style, float rectWidth, float rectHeight,
                      FontLibrary& fonts = FontLibrary::Default());
// The same from text (parsed when style.richText).
TextLayout LayoutText(std::string_view text, const TextStyle& style, float rectWidth, float rectHeight,
                      FontLibrary& fonts = FontLibrary::Default());

struct TextMetrics {
  float preferredWidth = 0;   // unwrapped width
  float preferredHeight = 0;  // height when wrapped at the given width
  int lineCount = 0;          // lines at the given width
};

// Preferred sizes for layout groups and size fitters. wrapWidth <= 0 or
// HorizontalOverflow::Overflow: the height of the unwrapped text.
TextMetrics MeasureText(std::string_view text, const TextStyle& style, float wrapWidth = 0,
                        FontLibrary& fonts = FontLibrary::Default());

// ---------------------------------------------------------------------------
// [SECTION] Atlas
// ---------------------------------------------------------------------------

// A8: coverage (a colour glyph gives its alpha: drawn in the text colour).
// RGBA8: white with alpha = coverage, a colour glyph its own straight RGBA.
enum class AtlasFormat { A8, RGBA8 };

struct AtlasGlyph {
  int x = 0, y = 0, width = 0, height = 0;  // pixel rect in the atlas (0 size: nothing to draw)
  float u0 = 0, v0 = 0, u1 = 0, v1 = 0;     // the same rect in 0..1, v0 at the top row
  int bearingX = 0;
  int bearingY = 0;
  float advance = 0;
};

// A rect of atlas pixels, rows top first.
struct AtlasRect {
  int x = 0, y = 0, width = 0, height = 0;
};

// How an atlas' pixels changed since a version a renderer uploaded: the
// whole image (`full`: its size changed, it started over, or more was
// written than the atlas keeps a record of), or only the rects written since.
struct AtlasChanges {
  bool full = false;
  std::vector<AtlasRect> rects;
};

class SkylinePacker;

// A CPU image packed with glyph bitmaps (stb_rect_pack's skyline), for a
// renderer to upload as a texture. When full it doubles (up to maxSize, keeping the packed
// glyphs in place, so pixel rects stay valid but UVs change) and, at
// maxSize, clears everything and starts over (Generation() increases; every
// earlier AtlasGlyph is invalid). Version() increases with every change of
// the pixels or size: upload when it differs from what was uploaded, only
// what ChangesSince(uploaded) names.
class GlyphAtlas {
 public:
  explicit GlyphAtlas(int width = 512, int height = 512, AtlasFormat format = AtlasFormat::A8, int maxSize = 4096,
                      FontLibrary& fonts = FontLibrary::Default());
  GlyphAtlas(const GlyphAtlas&) = delete;
  GlyphAtlas& operator=(const GlyphAtlas&) = delete;
  ~GlyphAtlas();

  // The glyph's place, rasterising and packing it on first use. Empty only
  // for a glyph bigger than the whole atlas at maxSize.
  std::optional<AtlasGlyph> Acquire(const GlyphKey& key);
  // Every glyph of a layout (same order as layout.glyphs), all from one
  // generation and with UVs for the atlas' final size. Glyphs that cannot be
  // packed (a layout bigger than the whole atlas) come back with a
  // zero-size rect: they are not drawn.
  std::vector<AtlasGlyph> AcquireLayout(const TextLayout& layout);

  int Width() const { return width_; }
  int Height() const { return height_; }
  AtlasFormat Format() const { return format_; }
  int BytesPerPixel() const { return format_ == AtlasFormat::A8 ? 1 : 4; }
  const std::vector<std::uint8_t>& Pixels() const { return pixels_; }  // rows top first
  std::uint64_t Version() const { return version_; }
  std::uint64_t Generation() const { return generation_; }
  std::size_t GlyphCount() const { return entries_.size(); }
  // What changed after `version` (a value of Version(); 0: nothing uploaded
  // yet, which is a full change).
  AtlasChanges ChangesSince(std::uint64_t version) const;
  // Empties the atlas (size kept); Generation() increases.
  void Clear();

 private:
  struct KeyHash {
    std::size_t operator()(const GlyphKey& k) const;
  };
  enum class WhenFull { StartOver, GiveUp };
  std::optional<AtlasGlyph> Place(const GlyphKey& key, WhenFull whenFull);
  bool Pack(int w, int h, int& outX, int& outY);
  bool Grow();
  void FillUv(AtlasGlyph& g) const;
  void ChangedWhole();

  FontLibrary& fonts_;
  int width_;
  int height_;
  int maxSize_;
  AtlasFormat format_;
  std::vector<std::uint8_t> pixels_;
  std::unique_ptr<SkylinePacker> packer_;
  std::unordered_map<GlyphKey, AtlasGlyph, KeyHash> entries_;
  std::uint64_t version_ = 1;
  std::uint64_t generation_ = 1;
  // The rects written after recordedFrom_, with the version each made.
  struct Written {
    std::uint64_t version;
    AtlasRect rect;
  };
  std::vector<Written> written_;
  std::uint64_t recordedFrom_ = 1;
};

// ---------------------------------------------------------------------------
// [SECTION] Software
// ---------------------------------------------------------------------------

// An RGBA8 image, rows top first, straight alpha.
struct TextImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
  Color Pixel(int x, int y) const;
};

// Draws a layout into a transparent image of the rect's size (rounded up;
// width/height override it when > 0), glyphs composited "over" in order.
TextImage RasterizeText(const TextLayout& layout, int width = 0, int height = 0,
                        FontLibrary& fonts = FontLibrary::Default());

}  // namespace lab
