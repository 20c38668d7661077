// Shaping (HarfBuzz, per run and face), line breaking (Unicode's rules,
// through libunibreak) and placement.
//
// The text is shaped once per paragraph and then broken into lines without
// reshaping: good for Chinese and Latin, which is all the content has.
// Left-to-right only.

#include <linebreak.h>

#include <algorithm>
#include <cmath>
#include <string_view>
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
  set_linebreaks_utf32(cps.data(), cps.size(), kBreakLanguage, scratch.data());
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
      const std::uint32_t run = runAt(static_cast<std::uint32_t>(paraStart + at));
      const FaceId face = haveFont ? fonts.FaceFor(cp, out.runs[run].bold) : kNoFace;
      if (!segments.empty() && segments.back().run == run && segments.back().face == face) {
        segments.back().end = i;
      } else {
        segments.push_back({at, i, run, face});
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
      const bool embolden = run.bold && !face->isBold;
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
        out.key = GlyphKey{g.face, g.glyph, PixelSizeFor(g.size), run.bold && !fonts.GetImpl().Face(g.face)->isBold,
                           run.italic};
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
