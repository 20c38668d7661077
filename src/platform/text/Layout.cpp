// Shaping (HarfBuzz, per run and face), line breaking (Unicode's rules,
// through libunibreak) and placement.
//
// The text is shaped once per paragraph and then broken into lines without
// reshaping: good for Chinese and Latin, which is all the content has, and
// for emoji. Left-to-right only.

#include <linebreak.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/core/Utf8.h"
#include "platform/text/FontInternal.h"

namespace lab {
namespace {

struct ShapedGlyph {
  FaceId face = kNoFace;
  std::uint32_t glyph = 0;
  float size = 0;
  float advance = 0;
  float xOffset = 0;
  float yOffset = 0;
  std::uint32_t cluster = 0;  // byte offset in the whole text
  std::uint32_t run = 0;
  bool space = false;
  bool breakBefore = false;
};

struct ResolvedRun {
  std::uint32_t start = 0;  // byte offset in the whole text
  std::uint32_t end = 0;
  float size = 14;
  Color color{0, 0, 0, 1};
  bool bold = false;
  bool italic = false;
};

struct Paragraph {
  std::size_t firstGlyph = 0;
  std::size_t endGlyph = 0;
  std::uint32_t run = 0;  // the run it starts in (sizes an empty line)
};

struct ShapedText {
  std::vector<ResolvedRun> runs;
  std::vector<ShapedGlyph> glyphs;
  std::vector<Paragraph> paragraphs;
};

// The content's language: HarfBuzz gets the full tag, the line breaker
// matches its prefix.
constexpr const char* kShapeLanguage = "zh-cn";
constexpr const char* kBreakLanguage = "zh";

// Spaces hang at the end of a line: no glyph, no width there, and never a
// break before one.
bool IsSpace(char32_t c) { return c == U' ' || c == U'\t' || c == U'\r' || c == 0x3000; }

// Line-break opportunities of one paragraph by UAX #14 (libunibreak), for
// the code points cps: breaks[j] is true when a line may start at cps[j].
// The language tailors the classes (curly quotes open and close in Chinese).
void BreakOpportunities(const std::vector<utf32_t>& cps, std::vector<char>& scratch, std::vector<bool>& breaks) {
  static const bool initialised = (init_linebreak(), true);
  (void)initialised;
  breaks.assign(cps.size(), false);
  if (cps.empty()) return;
  scratch.resize(cps.size());
  // This libunibreak has the regional indicators' class (the letters of
  // flags) but no rules for it, and stops the process on an assertion: they
  // go in as ideographs, and a flag's two letters are kept together below.
  const auto isRegional = [](utf32_t c) { return c >= 0x1F1E6 && c <= 0x1F1FF; };
  const std::vector<utf32_t>* input = &cps;
  std::vector<utf32_t> mapped;
  if (std::any_of(cps.begin(), cps.end(), isRegional)) {
    mapped = cps;
    for (utf32_t& c : mapped)
      if (isRegional(c)) c = 0x4E00;
    input = &mapped;
  }
  set_linebreaks_utf32(input->data(), input->size(), kBreakLanguage, scratch.data());
  for (std::size_t j = 1; j < cps.size(); ++j) {
    // A mandatory break inside a paragraph (U+2028 and the like) is only an
    // opportunity: paragraphs end at '\n' alone.
    const char after = scratch[j - 1];
    breaks[j] = after == LINEBREAK_ALLOWBREAK || after == LINEBREAK_MUSTBREAK;
  }
  // Chinese typesetting starts no line with a middle dot or a connecting
  // tilde, but in Chinese the rules class both as ideographs. The middle dot
  // of names and units (列夫·托尔斯泰, kg·m) binds both its neighbours; the
  // tilde of a range (3～5) stays after the number before it.
  for (std::size_t j = 1; j < cps.size(); ++j) {
    if (cps[j] == 0x00B7 || cps[j] == 0xFF5E) breaks[j] = false;
    if (cps[j - 1] == 0x00B7) breaks[j] = false;
  }
  if (input == &cps) return;
  // Regional indicators pair up from the first of a row: no break inside a pair.
  for (std::size_t j = 1, row = 0; j < cps.size(); ++j) {
    row = isRegional(cps[j - 1]) ? row + 1 : 0;
    if (row % 2 == 1 && isRegional(cps[j])) breaks[j] = false;
  }
}

// Characters shown as emoji without a variation selector (Unicode's
// Emoji_Presentation property, emoji 15.0). Others (✓ ⚠ ©) stay text unless
// U+FE0F follows them.
constexpr std::pair<char32_t, char32_t> kEmojiPresentation[] = {
    {0x231A, 0x231B},   {0x23E9, 0x23EC},   {0x23F0, 0x23F0},   {0x23F3, 0x23F3},   {0x25FD, 0x25FE},
    {0x2614, 0x2615},   {0x2648, 0x2653},   {0x267F, 0x267F},   {0x2693, 0x2693},   {0x26A1, 0x26A1},
    {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},   {0x26CE, 0x26CE},   {0x26D4, 0x26D4},
    {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},   {0x26FA, 0x26FA},   {0x26FD, 0x26FD},
    {0x2705, 0x2705},   {0x270A, 0x270B},   {0x2728, 0x2728},   {0x274C, 0x274C},   {0x274E, 0x274E},
    {0x2753, 0x2755},   {0x2757, 0x2757},   {0x2795, 0x2797},   {0x27B0, 0x27B0},   {0x27BF, 0x27BF},
    {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},   {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF},
    {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F1E6, 0x1F1FF}, {0x1F201, 0x1F201}, {0x1F21A, 0x1F21A},
    {0x1F22F, 0x1F22F}, {0x1F232, 0x1F236}, {0x1F238, 0x1F23A}, {0x1F250, 0x1F251}, {0x1F300, 0x1F320},
    {0x1F32D, 0x1F335}, {0x1F337, 0x1F37C}, {0x1F37E, 0x1F393}, {0x1F3A0, 0x1F3CA}, {0x1F3CF, 0x1F3D3},
    {0x1F3E0, 0x1F3F0}, {0x1F3F4, 0x1F3F4}, {0x1F3F8, 0x1F43E}, {0x1F440, 0x1F440}, {0x1F442, 0x1F4FC},
    {0x1F4FF, 0x1F53D}, {0x1F54B, 0x1F54E}, {0x1F550, 0x1F567}, {0x1F57A, 0x1F57A}, {0x1F595, 0x1F596},
    {0x1F5A4, 0x1F5A4}, {0x1F5FB, 0x1F64F}, {0x1F680, 0x1F6C5}, {0x1F6CC, 0x1F6CC}, {0x1F6D0, 0x1F6D2},
    {0x1F6D5, 0x1F6D7}, {0x1F6DC, 0x1F6DF}, {0x1F6EB, 0x1F6EC}, {0x1F6F4, 0x1F6FC}, {0x1F7E0, 0x1F7EB},
    {0x1F7F0, 0x1F7F0}, {0x1F90C, 0x1F93A}, {0x1F93C, 0x1F945}, {0x1F947, 0x1F9FF}, {0x1FA70, 0x1FA7C},
    {0x1FA80, 0x1FA88}, {0x1FA90, 0x1FABD}, {0x1FABF, 0x1FAC5}, {0x1FACE, 0x1FADB}, {0x1FAE0, 0x1FAE8},
    {0x1FAF0, 0x1FAF8},
};

bool IsEmojiPresentation(char32_t c) {
  // Chinese, Latin and most punctuation fall outside both blocks at once.
  if (c < 0x231A || (c > 0x2B55 && c < 0x1F004) || c > 0x1FAF8) return false;
  const auto* end = std::end(kEmojiPresentation);
  const auto* it = std::upper_bound(std::begin(kEmojiPresentation), end, c,
                                    [](char32_t v, const std::pair<char32_t, char32_t>& r) { return v < r.first; });
  return it != std::begin(kEmojiPresentation) && c <= std::prev(it)->second;
}

constexpr char32_t kZwj = 0x200D;
constexpr char32_t kTextSelector = 0xFE0E;
constexpr char32_t kEmojiSelector = 0xFE0F;

bool IsSkinTone(char32_t c) { return c >= 0x1F3FB && c <= 0x1F3FF; }

// Code points that belong to the character before them and must be shaped
// with its face: variation selectors, the zero-width joiner, skin tones,
// the keycap mark and emoji tags.
bool ExtendsCluster(char32_t c) {
  return c == kZwj || (c >= 0xFE00 && c <= 0xFE0F) || IsSkinTone(c) || c == 0x20E3 || (c >= 0xE0020 && c <= 0xE007F) ||
         (c >= 0xE0100 && c <= 0xE01EF);
}

// Invisible by Unicode's rules (HarfBuzz hides them): never reported as a
// missing character.
bool IsDefaultIgnorable(char32_t c) {
  return c == 0x00AD || c == 0x034F || c == 0x061C || (c >= 0x115F && c <= 0x1160) || (c >= 0x17B4 && c <= 0x17B5) ||
         (c >= 0x180B && c <= 0x180F) || (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2060 && c <= 0x206F) || c == 0x3164 || (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFEFF || c == 0xFFA0 ||
         (c >= 0xFFF0 && c <= 0xFFF8) || (c >= 0x1BCA0 && c <= 0x1BCA3) || (c >= 0x1D173 && c <= 0x1D17A) ||
         (c >= 0xE0000 && c <= 0xE0FFF);
}

// Whether a character starts an emoji: by default, or asked for by the
// selector, skin tone or keycap mark after it.
bool WantsEmoji(char32_t c, char32_t next) {
  if (next == kTextSelector) return false;
  if (next == kEmojiSelector || next == 0x20E3 || IsSkinTone(next)) return true;
  return IsEmojiPresentation(c);
}

float SafeSize(float size, float fallback) { return std::isfinite(size) && size > 0 ? size : fallback; }

ShapedText Shape(const std::vector<RichTextRun>& runs, const TextStyle& style, FontLibrary& fonts) {
  ShapedText out;
  std::string all;
  const float baseSize = SafeSize(style.fontSize, 14);
  for (const RichTextRun& r : runs) {
    ResolvedRun rr;
    rr.start = static_cast<std::uint32_t>(all.size());
    all += r.text;
    rr.end = static_cast<std::uint32_t>(all.size());
    rr.size = SafeSize(r.size.value_or(baseSize), baseSize);
    rr.color = r.color.value_or(style.color);
    rr.bold = r.bold || style.bold;
    rr.italic = r.italic || style.italic;
    out.runs.push_back(rr);
  }
  if (out.runs.empty()) {
    out.runs.push_back(ResolvedRun{0, 0, baseSize, style.color, style.bold, style.italic});
  }
  // Tabs and carriage returns shape as spaces (same byte length, so the
  // clusters still point into the runs' text).
  for (char& c : all) {
    if (c == '\t' || c == '\r') c = ' ';
  }

  FontLibrary::Impl& im = fonts.GetImpl();
  const bool haveFont = fonts.PrimaryFace() != kNoFace;
  hb_buffer_t* buffer = hb_buffer_create();
  const hb_language_t language = hb_language_from_string(kShapeLanguage, -1);

  std::uint32_t runIndex = 0;
  auto runAt = [&](std::uint32_t offset) {
    while (runIndex + 1 < out.runs.size() && offset >= out.runs[runIndex].end) ++runIndex;
    return runIndex;
  };

  // Per paragraph, kept across paragraphs: its code points, their byte
  // offsets and their break opportunities.
  std::vector<utf32_t> cps;
  std::vector<std::size_t> starts;
  std::vector<char> scratch;
  std::vector<bool> breaks;

  std::size_t paraStart = 0;
  while (true) {
    std::size_t paraEnd = all.find('\n', paraStart);
    const bool last = paraEnd == std::string::npos;
    if (last) paraEnd = all.size();
    Paragraph para;
    para.firstGlyph = out.glyphs.size();
    para.run = runAt(static_cast<std::uint32_t>(paraStart));
    const std::string_view text(all.data() + paraStart, paraEnd - paraStart);

    // Break opportunities and spaces, by byte offset in the paragraph.
    std::vector<std::uint8_t> flags(text.size() + 1, 0);  // bit 0 break before, bit 1 space
    // Segments of one run and one face.
    struct Segment {
      std::size_t start, end;
      std::uint32_t run;
      FaceId face;
    };
    std::vector<Segment> segments;
    cps.clear();
    starts.clear();
    for (std::size_t i = 0; i < text.size();) {
      const std::size_t at = i;
      const char32_t cp = DecodeUtf8(text, i);
      cps.push_back(static_cast<utf32_t>(cp));
      starts.push_back(at);
      if (IsSpace(cp)) flags[at] |= 2;
    }
    // A face per character: an emoji sequence (selectors, joined emoji, skin
    // tones) stays in the face of its first character.
    bool joined = false;  // the character before was a zero-width joiner
    for (std::size_t j = 0; j < cps.size(); ++j) {
      const char32_t cp = cps[j];
      const std::size_t at = starts[j];
      const std::size_t end = j + 1 < cps.size() ? starts[j + 1] : text.size();
      const std::uint32_t run = runAt(static_cast<std::uint32_t>(paraStart + at));
      FaceId face = kNoFace;
      if (haveFont) {
        const bool sameRun = !segments.empty() && segments.back().run == run;
        if (sameRun && (ExtendsCluster(cp) || (joined && im.Has(segments.back().face, cp)))) {
          face = segments.back().face;
        } else {
          const char32_t next = j + 1 < cps.size() ? cps[j + 1] : 0;
          const FontLibrary::Impl::Choice choice = im.Choose(cp, out.runs[run].bold, WantsEmoji(cp, next));
          if (choice.missing && !IsDefaultIgnorable(cp)) im.ReportMissing(cp);
          face = choice.face;
        }
        joined = cp == kZwj;
      }
      if (!segments.empty() && segments.back().run == run && segments.back().face == face) {
        segments.back().end = end;
      } else {
        segments.push_back({at, end, run, face});
      }
    }

    BreakOpportunities(cps, scratch, breaks);
    for (std::size_t j = 1; j < cps.size(); ++j) {
      if (breaks[j] && !IsSpace(cps[j])) flags[starts[j]] |= 1;
    }

    for (const Segment& seg : segments) {
      const FontFace* face = im.Face(seg.face);
      if (!face) continue;
      const ResolvedRun& run = out.runs[seg.run];
      hb_buffer_reset(buffer);
      hb_buffer_add_utf8(buffer, text.data(), static_cast<int>(text.size()), static_cast<unsigned>(seg.start),
                         static_cast<int>(seg.end - seg.start));
      hb_buffer_set_direction(buffer, HB_DIRECTION_LTR);
      hb_buffer_set_language(buffer, language);
      hb_buffer_guess_segment_properties(buffer);
      hb_shape(face->hbFont, buffer, nullptr, 0);
      unsigned count = 0;
      const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
      const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
      const float scale = run.size / face->upem;
      const bool embolden = run.bold && !face->isBold && !face->isColor;
      for (unsigned k = 0; k < count; ++k) {
        ShapedGlyph g;
        g.face = seg.face;
        g.glyph = info[k].codepoint;
        g.size = run.size;
        g.advance = static_cast<float>(pos[k].x_advance) * scale;
        if (embolden) g.advance += FontLibrary::Impl::EmboldenStrength(run.size);
        g.xOffset = static_cast<float>(pos[k].x_offset) * scale;
        g.yOffset = static_cast<float>(pos[k].y_offset) * scale;
        g.cluster = static_cast<std::uint32_t>(paraStart + info[k].cluster);
        g.run = seg.run;
        const std::uint8_t f = info[k].cluster < flags.size() ? flags[info[k].cluster] : 0;
        g.space = (f & 2) != 0;
        const bool firstOfCluster = k == 0 || info[k - 1].cluster != info[k].cluster;
        g.breakBefore = firstOfCluster && (f & 1) != 0;
        out.glyphs.push_back(g);
      }
      // A run boundary inside a word does not allow a break; one that
      // falls on a real opportunity is kept above.
    }
    para.endGlyph = out.glyphs.size();
    out.paragraphs.push_back(para);
    if (last) break;
    paraStart = paraEnd + 1;
  }
  hb_buffer_destroy(buffer);
  return out;
}

struct LineRange {
  std::size_t start, end;
  std::uint32_t paragraph;
};

std::vector<LineRange> BreakLines(const ShapedText& shaped, float wrapWidth) {
  std::vector<LineRange> lines;
  const bool wrap = wrapWidth > 0;
  for (std::uint32_t p = 0; p < shaped.paragraphs.size(); ++p) {
    const Paragraph& para = shaped.paragraphs[p];
    std::size_t i = para.firstGlyph;
    do {
      const std::size_t lineStart = i;
      std::size_t lastBreak = 0;
      bool haveBreak = false;
      float pen = 0;
      for (; i < para.endGlyph; ++i) {
        const ShapedGlyph& g = shaped.glyphs[i];
        if (i > lineStart && g.breakBefore) {
          lastBreak = i;
          haveBreak = true;
        }
        if (wrap && !g.space && i > lineStart && pen + g.advance > wrapWidth + 0.01f) {
          if (haveBreak) {
            i = lastBreak;
          } else {
            // An overlong word: break inside it, but never inside a cluster.
            std::size_t j = i;
            while (j > lineStart + 1 && shaped.glyphs[j - 1].cluster == g.cluster) --j;
            i = j;
          }
          break;
        }
        pen += g.advance;
      }
      lines.push_back({lineStart, i, p});
    } while (i < para.endGlyph);
  }
  return lines;
}

float AnchorX(TextAnchor a) { return static_cast<float>(static_cast<int>(a) % 3) * 0.5f; }
float AnchorY(TextAnchor a) { return static_cast<float>(static_cast<int>(a) / 3) * 0.5f; }

TextLayout Place(const ShapedText& shaped, const TextStyle& style, float rectWidth, float rectHeight, float wrapWidth,
                 bool truncate, FontLibrary& fonts) {
  TextLayout layout;
  layout.rectWidth = std::max(rectWidth, 0.0f);
  layout.rectHeight = std::max(rectHeight, 0.0f);
  const std::vector<LineRange> ranges = BreakLines(shaped, wrapWidth);
  const float spacing = std::isfinite(style.lineSpacing) ? style.lineSpacing : 1.0f;
  const FaceId primary = fonts.PrimaryFace();

  float top = 0;
  for (const LineRange& range : ranges) {
    FaceMetrics m;
    if (range.start == range.end) {
      m = fonts.Metrics(primary, shaped.runs[shaped.paragraphs[range.paragraph].run].size);
    }
    float pen = 0;
    float ink = 0;
    for (std::size_t i = range.start; i < range.end; ++i) {
      const ShapedGlyph& g = shaped.glyphs[i];
      const FaceMetrics gm = fonts.Metrics(g.face, g.size);
      m.ascent = std::max(m.ascent, gm.ascent);
      m.descent = std::max(m.descent, gm.descent);
      m.lineGap = std::max(m.lineGap, gm.lineGap);
      pen += g.advance;
      if (!g.space) ink = pen;
    }
    LineMetrics line;
    line.top = top;
    line.height = m.LineHeight();
    line.baseline = top + m.ascent;
    line.width = ink;
    line.firstGlyph = static_cast<std::uint32_t>(range.start);
    line.glyphCount = static_cast<std::uint32_t>(range.end - range.start);
    if (truncate && !layout.lines.empty() && line.top + line.height > rectHeight + 0.5f) {
      layout.truncated = true;
      break;
    }
    layout.lines.push_back(line);
    layout.width = std::max(layout.width, ink);
    layout.height = line.top + line.height;
    top += line.height * spacing;
  }

  const float refWidth = rectWidth > 0 ? rectWidth : layout.width;
  const float refHeight = rectHeight > 0 ? rectHeight : layout.height;
  const float dy = (refHeight - layout.height) * AnchorY(style.alignment);
  for (std::uint32_t n = 0; n < layout.lines.size(); ++n) {
    LineMetrics& line = layout.lines[n];
    line.x = (refWidth - line.width) * AnchorX(style.alignment);
    line.top += dy;
    line.baseline += dy;
    float pen = 0;
    const std::uint32_t first = static_cast<std::uint32_t>(layout.glyphs.size());
    for (std::size_t i = line.firstGlyph; i < line.firstGlyph + line.glyphCount; ++i) {
      const ShapedGlyph& g = shaped.glyphs[i];
      const ResolvedRun& run = shaped.runs[g.run];
      if (!g.space) {
        PositionedGlyph out;
        const FontFace* face = fonts.GetImpl().Face(g.face);
        // A colour glyph is drawn as it is: no synthetic bold or italic.
        out.key = GlyphKey{g.face,
                           g.glyph,
                           PixelSizeFor(g.size),
                           run.bold && !face->isBold && !face->isColor,
                           run.italic && !face->isColor,
                           face->isColor};
        out.size = g.size;
        out.x = line.x + pen + g.xOffset;
        out.y = line.baseline - g.yOffset;
        out.advance = g.advance;
        out.color = run.color;
        out.bold = run.bold;
        out.italic = run.italic;
        out.cluster = g.cluster - run.start;
        out.run = g.run;
        out.line = n;
        layout.glyphs.push_back(out);
      }
      pen += g.advance;
    }
    line.firstGlyph = first;
    line.glyphCount = static_cast<std::uint32_t>(layout.glyphs.size()) - first;
  }
  return layout;
}

std::vector<RichTextRun> RunsOf(std::string_view text, const TextStyle& style) {
  if (style.richText) return ParseRichText(text);
  if (text.empty()) return {};
  return {RichTextRun{std::string(text)}};
}

}  // namespace

TextLayout LayoutText(const std::vector<RichTextRun>& runs, const TextStyle& style, float rectWidth, float rectHeight,
                      FontLibrary& fonts) {
  const ShapedText shaped = Shape(runs, style, fonts);
  const float wrapWidth = style.horizontalOverflow == HorizontalOverflow::Wrap ? rectWidth : 0;
  const bool truncate = style.verticalOverflow == VerticalOverflow::Truncate && rectHeight > 0;
  return Place(shaped, style, rectWidth, rectHeight, wrapWidth, truncate, fonts);
}

TextLayout LayoutText(std::string_view text, const TextStyle& style, float rectWidth, float rectHeight,
                      FontLibrary& fonts) {
  return LayoutText(RunsOf(text, style), style, rectWidth, rectHeight, fonts);
}

TextMetrics MeasureText(std::string_view text, const TextStyle& style, float wrapWidth, FontLibrary& fonts) {
  const ShapedText shaped = Shape(RunsOf(text, style), style, fonts);
  TextMetrics metrics;
  const TextLayout unwrapped = Place(shaped, style, 0, 0, 0, false, fonts);
  metrics.preferredWidth = unwrapped.width;
  if (wrapWidth > 0 && style.horizontalOverflow == HorizontalOverflow::Wrap) {
    const TextLayout wrapped = Place(shaped, style, wrapWidth, 0, wrapWidth, false, fonts);
    metrics.preferredHeight = wrapped.height;
    metrics.lineCount = static_cast<int>(wrapped.lines.size());
  } else {
    metrics.preferredHeight = unwrapped.height;
    metrics.lineCount = static_cast<int>(unwrapped.lines.size());
  }
  return metrics;
}

}  // namespace lab
