// Font discovery (fontconfig), the face table, per-code-point fallback and
// the rasterised-glyph cache.

#include <freetype/ftoutln.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

#include "platform/core/Log.h"
#include "platform/text/FontInternal.h"

namespace lab {
namespace {

// The glyph cache is dropped wholesale past this size; bitmaps handed out
// stay valid because they are shared.
constexpr std::size_t kGlyphCacheBytes = 32u << 20;

constexpr char32_t kProbeHan = U'\u4E2D';  // 中: the face must cover Chinese
constexpr char32_t kProbeEmoji = 0x1F600;  // 😀: a colour face that has it is the emoji face

// Distinct characters that no font has, each logged once; past this many a
// text of unknown script would flood the log.
constexpr std::size_t kMaxReportedMissing = 64;

// The innermost scope on this thread. Scopes link to the one outside them through outer_, which
// makes a stack without allocation.
thread_local const TextSourceScope* currentSource = nullptr;

// Resamples one axis of a premultiplied float image by area: output pixel o
// averages the source span [o, o + 1) * in / out (up or down).
void ResampleAxis(const std::vector<float>& in, int inLength, int outLength, int lines, int stride, int step,
                  std::vector<float>& out, int outStride, int outStep) {
  // Input pixels per output pixel. Going from 3 to 2 it is 1.5: output 0 covers [0, 1.5) and takes
  // pixel 0 with weight 1 and pixel 1 with weight 0.5; output 1 covers [1.5, 3) and takes the
  // rest.
  const double ratio = static_cast<double>(inLength) / outLength;
  for (int o = 0; o < outLength; ++o) {
    const double from = o * ratio, to = (o + 1) * ratio;
    const int first = static_cast<int>(std::floor(from));
    // The last pixel the span touches. The clamp keeps a rounding error in `to` from reading past
    // the end of the line.
    const int last = std::min(inLength - 1, static_cast<int>(std::ceil(to)) - 1);
    for (int line = 0; line < lines; ++line) {
      float sum[4] = {0, 0, 0, 0};
      for (int i = first; i <= last; ++i) {
        // The length of the overlap between input pixel i and the span. The weights add up to
        // ratio, which is why the sum is divided by it below.
        const auto w = static_cast<float>(std::min<double>(to, i + 1) - std::max<double>(from, i));
        // A line is one row or one column, depending on the caller: stride leads from line to
        // line, step from sample to sample within a line, both counted in floats.
        const float* p = in.data() + static_cast<std::size_t>(line) * stride + static_cast<std::size_t>(i) * step;
        for (int c = 0; c < 4; ++c) sum[c] += p[c] * w;
      }
      float* q = out.data() + static_cast<std::size_t>(line) * outStride + static_cast<std::size_t>(o) * outStep;
      for (int c = 0; c < 4; ++c) q[c] = sum[c] / static_cast<float>(ratio);
    }
  }
}

// Holds copies, so it outlives the fontconfig pattern it was read from.
struct FcMatchResult {
  std::string path;
  int index = 0;
  std::string family;
  int weight = FC_WEIGHT_REGULAR;
};

// Asks fontconfig for the font closest to a pattern. Fontconfig answers with the nearest font it
// has, not necessarily one that fits, so callers check weight and coverage themselves. Empty when
// the pattern cannot be parsed, nothing matches or the match has no file.
std::optional<FcMatchResult> MatchFont(const char* patternText) {
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(patternText));
  if (!pattern) return {};
  // FcFontMatch expects both substitutions to have been applied to the pattern: the
  // configuration's rules first, then the defaults for what is still unset.
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  if (!match) return {};
  FcMatchResult out;
  FcChar8* file = nullptr;
  FcChar8* family = nullptr;
  // The strings belong to the match and go with it, so they are copied before it is destroyed.
  if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file) out.path = reinterpret_cast<char*>(file);
  if (FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch && family) {
    out.family = reinterpret_cast<char*>(family);
  }
  // A property the font lacks leaves the default in place: index 0, regular weight.
  FcPatternGetInteger(match, FC_INDEX, 0, &out.index);
  FcPatternGetInteger(match, FC_WEIGHT, 0, &out.weight);
  FcPatternDestroy(match);
  if (out.path.empty()) return {};
  return out;
}

}  // namespace

// The null checks let a face that Load gave up on halfway be destroyed like a finished one.
FontFace::~FontFace() {
  if (hbFont) hb_font_destroy(hbFont);
  if (hbFace) hb_face_destroy(hbFace);
  if (ft) FT_Done_Face(ft);
}

// Packs the key into 64 bits: face 1, size 16, glyph 5 without flags gives 0x0001001000000005.
// Face numbers from 0x2000 up share bits with the flags; that can only cause hash collisions,
// which the map settles by comparing the keys.
std::size_t FontLibrary::Impl::KeyHash::operator()(const GlyphKey& k) const {
  std::uint64_t v = (static_cast<std::uint64_t>(k.face) << 48) ^ (static_cast<std::uint64_t>(k.pixelSize) << 32) ^
                    k.glyph ^ (static_cast<std::uint64_t>(k.embolden) << 62) ^
                    (static_cast<std::uint64_t>(k.italic) << 63) ^ (static_cast<std::uint64_t>(k.color) << 61);
  return std::hash<std::uint64_t>()(v);
}

FontLibrary::Impl::Impl() {
  if (FT_Init_FreeType(&ft) != 0) {
    // Load refuses to open anything while ft is null, so no face is ever found and the rest of the
    // class needs no check of its own.
    ft = nullptr;
    Log::Error("Text: FreeType could not be initialised; no text will be drawn");
  }
}

// The faces must be closed before FT_Done_FreeType, which destroys the library's remaining faces
// itself. Left to the member destructors, they would be released a second time afterwards.
FontLibrary::Impl::~Impl() {
  glyphs.clear();
  faces.clear();
  for (FallbackCandidate& c : candidates) FcCharSetDestroy(c.charset);
  if (ft) FT_Done_FreeType(ft);
}

// Opens a face once per file and index and returns its place in `faces` as the id. Faces are not
// removed while the library lives, so ids stay valid. Failures are not remembered: another call
// tries the file, and logs, again.
FaceId FontLibrary::Impl::Load(const std::string& path, int index) {
  if (auto it = byFile.find({path, index}); it != byFile.end()) return it->second;
  // kNoFace is reserved, so the table stops growing before an id could equal it.
  if (!ft || faces.size() >= kNoFace) return kNoFace;
  // Each early return below destroys the partly built face, with whatever handles it has by then.
  auto face = std::make_unique<FontFace>();
  face->path = path;
  face->index = index;
  if (FT_New_Face(ft, path.c_str(), index, &face->ft) != 0) {
    face->ft = nullptr;
    Log::Errorf("Text: cannot open font face {} (index {})", path, index);
    return kNoFace;
  }
  // Colour bitmap strikes are scaled by hand; other bitmap-only faces
  // would draw at their one size.
  const bool color = FT_HAS_COLOR(face->ft) && FT_HAS_FIXED_SIZES(face->ft) && !FT_IS_SCALABLE(face->ft);
  if (!FT_IS_SCALABLE(face->ft) && !color) {
    Log::Warningf("Text: font face {} (index {}) has no outlines; not used", path, index);
    return kNoFace;
  }
  face->isColor = color;
  hb_blob_t* blob = hb_blob_create_from_file_or_fail(path.c_str());
  if (!blob) {
    Log::Errorf("Text: cannot read font file {}", path);
    return kNoFace;
  }
  face->hbFace = hb_face_create(blob, static_cast<unsigned>(index));
  // The HarfBuzz face holds its own reference to the blob, so ours can go at once.
  hb_blob_destroy(blob);
  face->hbFont = hb_font_create(face->hbFace);
  const unsigned upem = hb_face_get_upem(face->hbFace);
  face->upem = upem ? static_cast<float>(upem) : 1000.0f;
  // With the scale set to units per em, HarfBuzz answers in font units, whatever the pixel size:
  // an advance of 500 in a 1000-unit font is 0.5 em, or 16 pixels at size 32.
  hb_font_set_scale(face->hbFont, static_cast<int>(face->upem), static_cast<int>(face->upem));
  hb_font_extents_t extents{};
  // HarfBuzz gives the descender as negative below the baseline; it is stored positive. Ascender
  // 880 and descender -120 at 1000 units per em become 0.88 and 0.12. Without usable extents the
  // header's defaults stay.
  if (hb_font_get_h_extents(face->hbFont, &extents) && extents.ascender > 0) {
    face->ascent = static_cast<float>(extents.ascender) / face->upem;
    face->descent = static_cast<float>(-extents.descender) / face->upem;
    face->lineGap = static_cast<float>(extents.line_gap) / face->upem;
  }
  face->family = face->ft->family_name ? face->ft->family_name : "";
  face->isBold = (face->ft->style_flags & FT_STYLE_FLAG_BOLD) != 0;
  const auto id = static_cast<FaceId>(faces.size());
  faces.push_back(std::move(face));
  byFile[{path, index}] = id;
  return id;
}

// Glyph 0 is the font's missing-glyph box and does not count as having the character. An unknown
// id, kNoFace included, gives false.
bool FontLibrary::Impl::Has(FaceId id, char32_t cp) const {
  const FontFace* face = Face(id);
  hb_codepoint_t glyph = 0;
  return face && hb_font_get_nominal_glyph(face->hbFont, cp, &glyph) && glyph != 0;
}

void FontLibrary::Impl::Discover() {
  if (discovered) return;
  // Set before the search, so a system without usable fonts is searched, and reported, once.
  discovered = true;
  if (!FcInit()) Log::Error("Text: fontconfig could not be initialised");
  // The Simplified Chinese UI face, then a known small fallback, then
  // whatever sans face the system has.
  for (const char* pattern : {":lang=zh-cn", "WenQuanYi Micro Hei", "sans-serif"}) {
    auto match = MatchFont(pattern);
    if (!match) continue;
    FaceId id = Load(match->path, match->index);
    if (id == kNoFace) continue;
    // A match for the first two patterns may still lack Chinese, so it is tested with a real
    // character. The last pattern is accepted without the test: some text is better than none.
    if (!Has(id, kProbeHan) && std::strcmp(pattern, "sans-serif") != 0) continue;
    primary = id;
    break;
  }
  if (primary == kNoFace) {
    Log::Error("Text: no usable font found; text will not be drawn");
    return;
  }
  if (auto bold = MatchFont(":lang=zh-cn:weight=bold")) {
    // Asked for bold, fontconfig may return a regular face when no bold one is installed. The
    // weight test rejects it, and primaryBold stays unset, which means synthetic bold.
    FaceId id = bold->weight >= FC_WEIGHT_BOLD ? Load(bold->path, bold->index) : kNoFace;
    if (id != kNoFace && Has(id, kProbeHan) && id != primary) {
      // Set by hand because the font file's own style flag may not say so, and a face marked bold
      // is not emboldened on top.
      faces[id]->isBold = true;
      primaryBold = id;
    }
  }
  const FontFace* p = Face(primary);
  Log::Infof("Text: font {} ({} #{}), bold: {}", p->family, p->path, p->index,
             primaryBold != kNoFace ? Face(primaryBold)->family : std::string("synthetic"));
}

// Lists the system's outline fonts, nearest to Simplified Chinese first, with the characters each
// covers. Choose can then rule a font out by its charset without opening the file. The same pass
// notes the emoji font's path.
void FontLibrary::Impl::LoadCandidates() {
  if (candidatesLoaded) return;
  candidatesLoaded = true;
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(":lang=zh-cn"));
  if (!pattern) return;
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  // FcFalse turns trimming off, so fonts that add no new characters to those before them are
  // listed too. They serve as a second chance when an earlier file fails to open.
  FcFontSet* set = FcFontSort(nullptr, pattern, FcFalse, nullptr, &result);
  FcPatternDestroy(pattern);
  if (!set) return;
  for (int k = 0; k < set->nfont; ++k) {
    FcPattern* font = set->fonts[k];
    FcChar8* file = nullptr;
    FcCharSet* charset = nullptr;
    FcBool outline = FcFalse;
    int index = 0;
    if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch || !file) continue;
    if (FcPatternGetCharSet(font, FC_CHARSET, 0, &charset) != FcResultMatch || !charset) continue;
    FcPatternGetInteger(font, FC_INDEX, 0, &index);
    // Only a font that says it has no outlines is turned away; one that does not state the
    // property is kept as a candidate.
    if (FcPatternGetBool(font, FC_OUTLINE, 0, &outline) == FcResultMatch && !outline) {
      // Not a fallback for text; the first colour face with emoji is the
      // emoji face.
      FcBool color = FcFalse;
      if (emojiPath.empty() && FcPatternGetBool(font, FC_COLOR, 0, &color) == FcResultMatch && color &&
          FcCharSetHasChar(charset, kProbeEmoji)) {
        emojiPath = reinterpret_cast<char*>(file);
        emojiIndex = index;
      }
      continue;
    }
    // The charset belongs to the set destroyed below, so the candidate takes its own reference,
    // released in ~Impl.
    candidates.push_back({reinterpret_cast<char*>(file), index, FcCharSetCopy(charset)});
  }
  FcFontSetDestroy(set);
}

FaceId FontLibrary::Impl::EmojiFace() {
  if (emojiLoaded) return emoji;
  // One attempt per library: if it fails, `emoji` stays kNoFace and later calls return that
  // without searching or logging.
  emojiLoaded = true;
  LoadCandidates();
  if (emojiPath.empty()) {
    Log::Info("Text: no colour emoji font found; emoji are drawn from text fonts where they have them");
    return emoji;
  }
  const FaceId id = Load(emojiPath, emojiIndex);
  // Fontconfig's description got the font this far; the opened face must confirm that it is a
  // colour face and has the character.
  if (id != kNoFace && Face(id)->isColor && Has(id, kProbeEmoji)) {
    emoji = id;
    Log::Infof("Text: emoji font {} ({} #{})", Face(id)->family, emojiPath, emojiIndex);
  }
  return emoji;
}

// Picks a face in this order: the emoji face if an emoji is wanted, the primary face of the
// weight, the regular primary face for bold text, the system candidates, and last the emoji face
// for plain text too. If all fail, the primary face is returned with `missing` set.
FontLibrary::Impl::Choice FontLibrary::Impl::Choose(char32_t cp, bool bold, bool wantEmoji) {
  Discover();
  const FaceId first = bold && primaryBold != kNoFace ? primaryBold : primary;
  // Control characters such as a newline (0x0A) need no glyph, so they are neither searched for
  // nor marked missing.
  if (first == kNoFace || cp < 0x20) return {first, false};
  if (wantEmoji) {
    auto it = emojiHas.find(cp);
    // Kept apart from the fallback cache because one code point can be asked for both as an emoji
    // and as text, with different answers.
    if (it == emojiHas.end()) {
      const FaceId e = EmojiFace();
      it = emojiHas.emplace(cp, e != kNoFace && Has(e, cp)).first;
    }
    if (it->second) return {emoji, false};
  }
  if (Has(first, cp)) return {first, false};
  // Bold and regular have separate caches, since the search starts from different faces. They hold
  // just the code points that the first face lacks.
  auto& cache = fallback[bold ? 1 : 0];
  if (auto it = cache.find(cp); it != cache.end()) return it->second;
  Choice found{first, true};
  // Staying in the primary family comes before another font of the right weight. Without a real
  // bold face, `first` is already the regular one and this test fails again.
  if (bold && Has(primary, cp)) {
    found = {primary, false};
  } else {
    LoadCandidates();
    for (const FallbackCandidate& c : candidates) {
      if (!FcCharSetHasChar(c.charset, cp)) continue;
      FaceId id = Load(c.path, c.index);
      // The charset is fontconfig's word; the opened face is asked as well, and the search goes on
      // if it disagrees or cannot be opened.
      if (id != kNoFace && Has(id, cp)) {
        found = {id, false};
        break;
      }
    }
    // No text face has it: the emoji face's picture beats a box.
    if (found.missing) {
      const FaceId e = EmojiFace();
      if (e != kNoFace && Has(e, cp)) found = {e, false};
    }
  }
  // Misses are stored too, or each use of an unsupported character would walk the whole candidate
  // list again.
  cache[cp] = found;
  return found;
}

void FontLibrary::Impl::ReportMissing(char32_t cp) {
  if (reportedMissing.count(cp)) return;
  // The first 64 distinct characters are named. The 65th brings one closing warning, and later
  // ones are silent.
  if (reportedMissing.size() >= kMaxReportedMissing) {
    if (!reportedTooMany) {
      reportedTooMany = true;
      Log::Warningf("Text: more than {} characters have no font; no more of them are named", kMaxReportedMissing);
    }
    return;
  }
  reportedMissing.emplace(cp, true);
  const std::string source = TextSourceScope::CurrentName();
  Log::Warningf("Text: no font has the character U+{:04X}{}; it is drawn as a box", static_cast<std::uint32_t>(cp),
                source.empty() ? std::string() : " (in \"" + source + "\")");
}

// Draws a glyph from a bitmap strike: picks and selects the strike, loads the glyph, turns it into
// premultiplied floats, scales it in two passes and writes coverage and, if wanted, straight RGBA.
// On failure `out` is left as it was; Rasterize still caches it, so the warning does not come back
// with each use.
void FontLibrary::Impl::RasterizeColor(FontFace& face, const GlyphKey& key, GlyphBitmap& out) {
  // The strike nearest above the size (downscaling keeps detail), else the
  // largest.
  FT_Face ft = face.ft;
  const FT_Pos want = static_cast<FT_Pos>(key.pixelSize) << 6;  // 26.6
  // With strikes of 64, 109 and 136 pixels, a wanted size of 72 picks 109, the smallest that is
  // big enough; a wanted size of 200 picks 136, the largest there is.
  auto better = [want](FT_Pos candidate, FT_Pos current) {
    const bool candidateBig = candidate >= want, currentBig = current >= want;
    if (candidateBig != currentBig) return candidateBig;
    return candidateBig ? candidate < current : candidate > current;
  };
  int best = 0;
  for (int i = 1; i < ft->num_fixed_sizes; ++i) {
    if (better(ft->available_sizes[i].y_ppem, ft->available_sizes[best].y_ppem)) best = i;
  }
  // For a colour face ftPixelSize holds the strike's index plus one, not a size in pixels, so that
  // 0 can still mean that nothing has been selected.
  if (face.ftPixelSize != best + 1) {
    if (FT_Select_Size(ft, best) != 0) {
      Log::Warningf("Text: the colour face {} has no usable strike", face.family);
      return;
    }
    face.ftPixelSize = best + 1;
  }
  FT_Error error = FT_Load_Glyph(ft, key.glyph, FT_LOAD_COLOR);
  FT_GlyphSlot slot = ft->glyph;
  if (error == 0 && slot->format != FT_GLYPH_FORMAT_BITMAP) error = FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL);
  if (error != 0) {
    Log::Warningf("Text: glyph {} of {} could not be rasterised (FreeType error {})", key.glyph, face.family, error);
    return;
  }
  const FT_Bitmap& src = slot->bitmap;
  // A strike that reports no size is taken to be the wanted size, which makes the scale 1 and
  // avoids dividing by zero.
  const double strikePpem = ft->size->metrics.y_ppem > 0 ? ft->size->metrics.y_ppem : key.pixelSize;
  const double scale = key.pixelSize / strikePpem;
  // The advance is in 1/64 pixel at the strike's size. It is set before the return for empty
  // bitmaps, so a blank glyph still moves the pen.
  out.advance = static_cast<float>(slot->advance.x / 64.0 * scale);
  const int inW = static_cast<int>(src.width), inH = static_cast<int>(src.rows);
  const bool bgra = src.pixel_mode == FT_PIXEL_MODE_BGRA;
  if (!src.buffer || inW <= 0 || inH <= 0 || (!bgra && src.pixel_mode != FT_PIXEL_MODE_GRAY)) return;
  // Premultiplied floats (FreeType's BGRA is premultiplied), resampled by
  // area, then straight RGBA.
  std::vector<float> pixels(static_cast<std::size_t>(inW) * inH * 4);
  for (int row = 0; row < inH; ++row) {
    // Rows are pitch bytes apart, which can differ from the bytes the pixels take up.
    const unsigned char* in = src.buffer + static_cast<std::ptrdiff_t>(row) * src.pitch;
    float* p = pixels.data() + static_cast<std::size_t>(row) * inW * 4;
    for (int x = 0; x < inW; ++x, p += 4) {
      if (bgra) {
        // Reorders BGRA to RGBA. Grey coverage goes into all four channels instead, which is
        // premultiplied white.
        p[0] = in[x * 4 + 2], p[1] = in[x * 4 + 1], p[2] = in[x * 4 + 0], p[3] = in[x * 4 + 3];
      } else {
        p[0] = p[1] = p[2] = p[3] = in[x];
      }
    }
  }
  // At scale 0.25 a strike 136 pixels wide gives 34. A 1-pixel stroke would round to 0, so each
  // side is kept to at least 1.
  const int outW = std::max(1, static_cast<int>(std::lround(inW * scale)));
  const int outH = std::max(1, static_cast<int>(std::lround(inH * scale)));
  std::vector<float> wide(static_cast<std::size_t>(outW) * inH * 4);
  // Widths first: the lines are rows, and samples lie 4 floats apart. Premultiplied values keep
  // the colour of transparent pixels from bleeding into the edges.
  ResampleAxis(pixels, inW, outW, inH, inW * 4, 4, wide, outW * 4, 4);
  std::vector<float> done(static_cast<std::size_t>(outW) * outH * 4);
  // Then heights: the lines are now the outW columns, 4 floats apart, and one sample follows the
  // other a whole row further on.
  ResampleAxis(wide, inH, outH, outW, 4, outW * 4, done, 4, outW * 4);
  out.width = outW;
  out.height = outH;
  out.bearingX = static_cast<int>(std::lround(slot->bitmap_left * scale));
  out.bearingY = static_cast<int>(std::lround(slot->bitmap_top * scale));
  out.coverage.resize(static_cast<std::size_t>(outW) * outH);
  // rgba stays empty for grey glyphs and for keys that do not ask for colour; the loop below takes
  // that as the sign to write coverage alone.
  if (key.color && bgra) out.rgba.resize(out.coverage.size() * 4);
  for (std::size_t i = 0; i < out.coverage.size(); ++i) {
    const float* p = done.data() + i * 4;
    const float a = std::clamp(p[3], 0.0f, 255.0f);
    out.coverage[i] = static_cast<std::uint8_t>(std::lround(a));
    if (out.rgba.empty()) continue;
    std::uint8_t* q = out.rgba.data() + i * 4;
    for (int c = 0; c < 3; ++c) {
      // Divides the alpha back out: a premultiplied 64 at alpha 128 gives 127.5, stored as 128.
      // Alpha 0 has no colour to recover and would divide by zero.
      q[c] = a > 0 ? static_cast<std::uint8_t>(std::lround(std::clamp(p[c] * 255.0f / a, 0.0f, 255.0f))) : 0;
    }
    q[3] = out.coverage[i];
  }
}

// Scopes must end in the reverse order of their creation and on the same thread, because the
// destructor simply restores the scope outside. The subject has to live as long as the scope.
TextSourceScope::TextSourceScope(NameFn name, const void* subject)
    : name_(name), subject_(subject), outer_(currentSource) {
  currentSource = this;
}

TextSourceScope::~TextSourceScope() { currentSource = outer_; }

// The name is built here, on request, so opening a scope costs no string. An inner scope without a
// name function hides the outer one's name.
std::string TextSourceScope::CurrentName() {
  return currentSource && currentSource->name_ ? currentSource->name_(currentSource->subject_) : std::string();
}

// Starts FreeType but looks for no fonts; that waits for the first call that needs a face.
FontLibrary::FontLibrary() : impl_(std::make_unique<Impl>()) {}
FontLibrary::~FontLibrary() = default;

FontLibrary& FontLibrary::Default() {
  static FontLibrary library;
  return library;
}

bool FontLibrary::SetPrimaryFont(const std::string& path, int index, const std::string& boldPath, int boldIndex) {
  // Runs first so that the automatic search cannot come later and replace the fonts chosen here.
  impl_->Discover();
  FaceId id = impl_->Load(path, index);
  if (id == kNoFace) return false;
  FaceId bold = kNoFace;
  if (!boldPath.empty()) {
    bold = impl_->Load(boldPath, boldIndex);
    // Both faces are loaded before either is put in use, so a failure leaves the current fonts as
    // they were.
    if (bold == kNoFace) return false;
    impl_->faces[bold]->isBold = true;
  }
  impl_->primary = id;
  // With no bold path this is kNoFace, and bold text is then made from the regular face.
  impl_->primaryBold = bold;
  // The stored choices were made relative to the old primary faces. Rasterised glyphs can stay,
  // since their keys name the face.
  impl_->fallback[0].clear();
  impl_->fallback[1].clear();
  impl_->emojiHas.clear();
  return true;
}

FaceId FontLibrary::PrimaryFace(bool bold) {
  impl_->Discover();
  if (bold && impl_->primaryBold != kNoFace) return impl_->primaryBold;
  return impl_->primary;
}

// PrimaryFace(true) falls back to the regular face, so equal ids mean there is no real bold one.
bool FontLibrary::NeedsSyntheticBold() { return PrimaryFace(true) == PrimaryFace(false); }

// Asks for the character as text, yet the result can still be the emoji face when no text font has
// it.
FaceId FontLibrary::FaceFor(char32_t cp, bool bold) { return impl_->Choose(cp, bold, false).face; }

bool FontLibrary::HasGlyph(FaceId face, char32_t cp) { return impl_->Has(face, cp); }

FaceId FontLibrary::EmojiFace() { return impl_->EmojiFace(); }

bool FontLibrary::IsColorFace(FaceId face) const {
  const FontFace* f = impl_->Face(face);
  return f && f->isColor;
}

std::string FontLibrary::FamilyName(FaceId face) const {
  const FontFace* f = impl_->Face(face);
  return f ? f->family : std::string();
}

std::string FontLibrary::FilePath(FaceId face) const {
  const FontFace* f = impl_->Face(face);
  return f ? f->path : std::string();
}

FaceMetrics FontLibrary::Metrics(FaceId face, float pixelSize) const {
  const FontFace* f = impl_->Face(face);
  // An unknown face still gets plausible line metrics, 9 up and 3 down at size 10, so that layout
  // does not collapse to zero height.
  if (!f) return {pixelSize * 0.9f, pixelSize * 0.3f, 0};
  return {f->ascent * pixelSize, f->descent * pixelSize, f->lineGap * pixelSize};
}

// Returns a glyph's bitmap from the cache or draws it. The result is not null even for an unknown
// face or a FreeType error: it is then an empty bitmap, cached like the others.
std::shared_ptr<const GlyphBitmap> FontLibrary::Rasterize(const GlyphKey& requested) {
  Impl& im = *impl_;
  GlyphKey key = requested;
  // Brought into range before the lookup, so that out-of-range sizes share the entry of the size
  // they are drawn at.
  key.pixelSize = PixelSizeFor(key.pixelSize);
  if (auto it = im.glyphs.find(key); it != im.glyphs.end()) return it->second;

  auto bitmap = std::make_shared<GlyphBitmap>();
  FontFace* face = key.face < im.faces.size() ? im.faces[key.face].get() : nullptr;
  if (face && face->isColor) {
    im.RasterizeColor(*face, key, *bitmap);
  } else if (face) {
    // The size is a state of the FreeType face, shared by all glyphs drawn from it. It must be
    // right before the glyph is loaded and is set again only when it changes.
    if (face->ftPixelSize != key.pixelSize) {
      FT_Set_Pixel_Sizes(face->ft, 0, key.pixelSize);
      face->ftPixelSize = key.pixelSize;
    }
    // Light hinting snaps horizontal strokes only: crisp ideographs without
    // distorting their shapes.
    FT_Error error = FT_Load_Glyph(face->ft, key.glyph, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_LIGHT);
    FT_GlyphSlot slot = face->ft->glyph;
    if (error == 0) {
      // The unhinted advance in 16.16 fixed point: 655360 is 10 pixels. Taken before rendering, so
      // a space has its width although it has no bitmap.
      bitmap->advance = static_cast<float>(slot->linearHoriAdvance) / 65536.0f;
      if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
        if (key.embolden) {
          // In 1/64 pixel: size 40 gives a strength of 2 pixels, or 128. The advance grows by the
          // same 2 pixels so that thicker letters do not touch.
          const auto strength = static_cast<FT_Pos>(Impl::EmboldenStrength(key.pixelSize) * 64);
          FT_Outline_Embolden(&slot->outline, strength);
          bitmap->advance += Impl::EmboldenStrength(key.pixelSize);
        }
        // The outline has to be changed before FT_Render_Glyph turns it into a bitmap. The shear
        // leaves points on the baseline in place, and the advance is not changed.
        if (key.italic) {
          FT_Matrix shear{0x10000, 0x0366A, 0, 0x10000};  // x += 0.21 y
          FT_Outline_Transform(&slot->outline, &shear);
        }
      }
      error = FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL);
    }
    if (error == 0 && slot->bitmap.buffer && slot->bitmap.width > 0 && slot->bitmap.rows > 0) {
      const FT_Bitmap& src = slot->bitmap;
      bitmap->width = static_cast<int>(src.width);
      bitmap->height = static_cast<int>(src.rows);
      bitmap->bearingX = slot->bitmap_left;
      bitmap->bearingY = slot->bitmap_top;
      bitmap->coverage.resize(static_cast<std::size_t>(bitmap->width) * bitmap->height);
      for (int row = 0; row < bitmap->height; ++row) {
        const unsigned char* in = src.buffer + static_cast<std::ptrdiff_t>(row) * src.pitch;
        std::uint8_t* out = bitmap->coverage.data() + static_cast<std::size_t>(row) * bitmap->width;
        if (src.pixel_mode == FT_PIXEL_MODE_MONO) {
          // One bit per pixel, highest bit first: pixel 10 is in byte 1 under the mask 0x20.
          for (int x = 0; x < bitmap->width; ++x) out[x] = (in[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
        } else {
          std::memcpy(out, in, static_cast<std::size_t>(bitmap->width));
        }
      }
    } else if (error != 0) {
      Log::Warningf("Text: glyph {} of {} could not be rasterised (FreeType error {})", key.glyph, face->family, error);
    }
  }
  // Tested before the new bitmap is added, so the one being returned is always in the cache
  // afterwards, and the total may pass the limit until the next miss.
  if (im.glyphBytes > kGlyphCacheBytes) {
    im.glyphs.clear();
    im.glyphBytes = 0;
  }
  im.glyphBytes += bitmap->coverage.size() + bitmap->rgba.size() + sizeof(GlyphBitmap);
  im.glyphs.emplace(key, bitmap);
  return bitmap;
}

std::size_t FontLibrary::CachedGlyphCount() const { return impl_->glyphs.size(); }

void FontLibrary::ClearGlyphCache() {
  impl_->glyphs.clear();
  // The byte count must go back with the map, or the next miss could empty the cache far too
  // early.
  impl_->glyphBytes = 0;
}

}  // namespace lab
