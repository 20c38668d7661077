// Font discovery (fontconfig), the face table, per-code-point fallback and
// the rasterised-glyph cache.

#include <freetype/ftoutln.h>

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

// Holds copies of the strings, so it outlives the fontconfig pattern they came from. The defaults
// stand when a match states no index or weight.
struct FcMatchResult {
  std::string path;
  int index = 0;
  std::string family;
  int weight = FC_WEIGHT_REGULAR;
};

// Asks fontconfig for the closest font to a pattern. Closest does not mean fitting: a request for
// bold or for a named family can return something else, so callers check the weight or probe for a
// glyph.
std::optional<FcMatchResult> MatchFont(const char* patternText) {
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(patternText));
  if (!pattern) return {};
  // FcFontMatch expects both substitutions to have been applied to the pattern, the configured
  // rules first and the defaults second.
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  if (!match) return {};
  FcMatchResult out;
  FcChar8* file = nullptr;
  FcChar8* family = nullptr;
  // file and family point into match, so they are copied before it is destroyed below.
  if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file) out.path = reinterpret_cast<char*>(file);
  if (FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch && family) {
    out.family = reinterpret_cast<char*>(family);
  }
  FcPatternGetInteger(match, FC_INDEX, 0, &out.index);
  FcPatternGetInteger(match, FC_WEIGHT, 0, &out.weight);
  FcPatternDestroy(match);
  if (out.path.empty()) return {};
  return out;
}

}  // namespace

// Load() can give up part-way, so each handle may still be null.
FontFace::~FontFace() {
  if (hbFont) hb_font_destroy(hbFont);
  if (hbFace) hb_face_destroy(hbFace);
  if (ft) FT_Done_Face(ft);
}

std::size_t FontLibrary::Impl::KeyHash::operator()(const GlyphKey& k) const {
  // The glyph takes the low bits, the size starts at bit 32, the face at bit 48, and the two flags
  // use bits 62 and 63. Overlapping bits would only cost extra collisions, since the map still
  // compares whole keys.
  std::uint64_t v = (static_cast<std::uint64_t>(k.face) << 48) ^ (static_cast<std::uint64_t>(k.pixelSize) << 32) ^
                    k.glyph ^ (static_cast<std::uint64_t>(k.embolden) << 62) ^
                    (static_cast<std::uint64_t>(k.italic) << 63);
  return std::hash<std::uint64_t>()(v);
}

FontLibrary::Impl::Impl() {
  if (FT_Init_FreeType(&ft) != 0) {
    // A null ft makes Load() refuse new files, so no face is ever added.
    ft = nullptr;
    Log::Error("Text: FreeType could not be initialised; no text will be drawn");
  }
}

FontLibrary::Impl::~Impl() {
  // Faces must be closed before FT_Done_FreeType, which frees the library they belong to. The
  // charsets are this object's own references from LoadCandidates().
  glyphs.clear();
  faces.clear();
  for (FallbackCandidate& c : candidates) FcCharSetDestroy(c.charset);
  if (ft) FT_Done_FreeType(ft);
}

// Opens a face once per file and index and returns its position in faces. Faces are not removed
// before destruction, so an id stays valid. Failures are not recorded, so a later call tries
// again; on those returns the unique_ptr closes whatever was opened.
FaceId FontLibrary::Impl::Load(const std::string& path, int index) {
  if (auto it = byFile.find({path, index}); it != byFile.end()) return it->second;
  // kNoFace is reserved as the failure value, so the table stops growing before an id could equal
  // it.
  if (!ft || faces.size() >= kNoFace) return kNoFace;
  auto face = std::make_unique<FontFace>();
  face->path = path;
  face->index = index;
  if (FT_New_Face(ft, path.c_str(), index, &face->ft) != 0) {
    face->ft = nullptr;
    Log::Errorf("Text: cannot open font face {} (index {})", path, index);
    return kNoFace;
  }
  // Rasterize() loads with FT_LOAD_NO_BITMAP and needs outlines, so bitmap-only faces are of no
  // use.
  if (!FT_IS_SCALABLE(face->ft)) {
    Log::Warningf("Text: font face {} (index {}) has no outlines; not used", path, index);
    return kNoFace;
  }
  hb_blob_t* blob = hb_blob_create_from_file_or_fail(path.c_str());
  if (!blob) {
    Log::Errorf("Text: cannot read font file {}", path);
    return kNoFace;
  }
  face->hbFace = hb_face_create(blob, static_cast<unsigned>(index));
  // The HarfBuzz face holds its own reference to the blob.
  hb_blob_destroy(blob);
  face->hbFont = hb_font_create(face->hbFace);
  const unsigned upem = hb_face_get_upem(face->hbFace);
  face->upem = upem ? static_cast<float>(upem) : 1000.0f;
  // With the scale equal to units per em, HarfBuzz reports font units, and dividing by upem gives
  // em.
  hb_font_set_scale(face->hbFont, static_cast<int>(face->upem), static_cast<int>(face->upem));
  hb_font_extents_t extents{};
  // The descender is negative below the baseline, so its sign is flipped: at 1000 units per em,
  // 880 and -120 become 0.88 and 0.12. Without usable extents the defaults of FontFace stay.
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

bool FontLibrary::Impl::Has(FaceId id, char32_t cp) const {
  const FontFace* face = Face(id);
  hb_codepoint_t glyph = 0;
  // Glyph 0 is the font's missing-glyph shape, so it counts as not covered.
  return face && hb_font_get_nominal_glyph(face->hbFont, cp, &glyph) && glyph != 0;
}

void FontLibrary::Impl::Discover() {
  if (discovered) return;
  // Set before the work starts, so a failed search is not repeated on every call.
  discovered = true;
  if (!FcInit()) Log::Error("Text: fontconfig could not be initialised");
  // The Simplified Chinese UI face, then a known small fallback, then
  // whatever sans face the system has.
  for (const char* pattern : {":lang=zh-cn", "WenQuanYi Micro Hei", "sans-serif"}) {
    auto match = MatchFont(pattern);
    if (!match) continue;
    FaceId id = Load(match->path, match->index);
    if (id == kNoFace) continue;
    // The first two patterns must yield a face that covers Chinese. The last one is accepted
    // without it, so a system with no Chinese font still gets a primary face.
    if (!Has(id, kProbeHan) && std::strcmp(pattern, "sans-serif") != 0) continue;
    primary = id;
    break;
  }
  if (primary == kNoFace) {
    Log::Error("Text: no usable font found; text will not be drawn");
    return;
  }
  if (auto bold = MatchFont(":lang=zh-cn:weight=bold")) {
    // The weight is checked because fontconfig may answer a bold request with a regular face.
    FaceId id = bold->weight >= FC_WEIGHT_BOLD ? Load(bold->path, bold->index) : kNoFace;
    // A bold match that is the primary face itself is no separate bold; primaryBold then stays
    // kNoFace and bold remains synthetic.
    if (id != kNoFace && Has(id, kProbeHan) && id != primary) {
      faces[id]->isBold = true;
      primaryBold = id;
    }
  }
  const FontFace* p = Face(primary);
  Log::Infof("Text: font {} ({} #{}), bold: {}", p->family, p->path, p->index,
             primaryBold != kNoFace ? Face(primaryBold)->family : std::string("synthetic"));
}

// Lists the fonts fontconfig ranks for Chinese, best first, with the characters each covers. No
// font file is opened here; FaceFor() loads a candidate once it is needed. Regular and bold text
// share this list.
void FontLibrary::Impl::LoadCandidates() {
  if (candidatesLoaded) return;
  candidatesLoaded = true;
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(":lang=zh-cn"));
  if (!pattern) return;
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  // FcFalse turns trimming off, so fonts that add no new characters stay in the list and can step
  // in when an earlier one fails to load.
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
    // Only a font that states it has no outlines is dropped; one that says nothing is kept, and
    // Load() checks it.
    if (FcPatternGetBool(font, FC_OUTLINE, 0, &outline) == FcResultMatch && !outline) continue;
    FcPatternGetInteger(font, FC_INDEX, 0, &index);
    // The set is destroyed below, so the path is copied and FcCharSetCopy takes a reference that
    // the destructor of Impl releases.
    candidates.push_back({reinterpret_cast<char*>(file), index, FcCharSetCopy(charset)});
  }
  FcFontSetDestroy(set);
}

FontLibrary::FontLibrary() : impl_(std::make_unique<Impl>()) {}
FontLibrary::~FontLibrary() = default;

FontLibrary& FontLibrary::Default() {
  static FontLibrary library;
  return library;
}

bool FontLibrary::SetPrimaryFont(const std::string& path, int index, const std::string& boldPath, int boldIndex) {
  // Discovery has to run first; otherwise the next PrimaryFace() call would run it and overwrite
  // the choice made here.
  impl_->Discover();
  FaceId id = impl_->Load(path, index);
  if (id == kNoFace) return false;
  FaceId bold = kNoFace;
  if (!boldPath.empty()) {
    bold = impl_->Load(boldPath, boldIndex);
    if (bold == kNoFace) return false;
    impl_->faces[bold]->isBold = true;
  }
  // Nothing is replaced until both files have loaded, so a failure leaves the current fonts in
  // use. An empty boldPath sets kNoFace, which makes bold synthetic.
  impl_->primary = id;
  impl_->primaryBold = bold;
  // Cached fallbacks were chosen relative to the old primary faces.
  impl_->fallback[0].clear();
  impl_->fallback[1].clear();
  return true;
}

FaceId FontLibrary::PrimaryFace(bool bold) {
  impl_->Discover();
  if (bold && impl_->primaryBold != kNoFace) return impl_->primaryBold;
  return impl_->primary;
}

// PrimaryFace(true) falls back to the regular face when there is no bold one, so equal ids mean
// bold must be synthesised. This is also true when no font was found.
bool FontLibrary::NeedsSyntheticBold() { return PrimaryFace(true) == PrimaryFace(false); }

// Tries the primary face for the weight, then for bold text the regular primary, then the
// candidates in order. Control characters below 0x20 go straight to the first face.
FaceId FontLibrary::FaceFor(char32_t cp, bool bold) {
  Impl& im = *impl_;
  im.Discover();
  const FaceId first = PrimaryFace(bold);
  if (first == kNoFace || cp < 0x20 || im.Has(first, cp)) return first;
  auto& cache = im.fallback[bold ? 1 : 0];
  if (auto it = cache.find(cp); it != cache.end()) return it->second;
  // When nobody covers the character, the first face is cached as the answer, so the candidates
  // are not searched again each time it appears.
  FaceId found = first;
  if (bold && im.Has(im.primary, cp)) {
    found = im.primary;
  } else {
    im.LoadCandidates();
    for (const FallbackCandidate& c : im.candidates) {
      // The charset test avoids opening fonts that cannot help; Has() then confirms the glyph in
      // the loaded face.
      if (!FcCharSetHasChar(c.charset, cp)) continue;
      FaceId id = im.Load(c.path, c.index);
      if (id != kNoFace && im.Has(id, cp)) {
        found = id;
        break;
      }
    }
  }
  cache[cp] = found;
  return found;
}

bool FontLibrary::HasGlyph(FaceId face, char32_t cp) { return impl_->Has(face, cp); }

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
  // An unknown face still gets plausible line metrics: at 20 pixels, 18 above and 6 below the
  // baseline.
  if (!f) return {pixelSize * 0.9f, pixelSize * 0.3f, 0};
  return {f->ascent * pixelSize, f->descent * pixelSize, f->lineGap * pixelSize};
}

// Returns the cached bitmap for a key or draws and caches it. The result is never null: an unknown
// face or a failed glyph gives an empty bitmap, which is cached too, so the failure is not logged
// again until the cache is dropped.
std::shared_ptr<const GlyphBitmap> FontLibrary::Rasterize(const GlyphKey& requested) {
  Impl& im = *impl_;
  GlyphKey key = requested;
  // Limits the size to 1..kMaxPixelSize before the lookup, so all sizes beyond the limit share one
  // entry.
  key.pixelSize = PixelSizeFor(key.pixelSize);
  if (auto it = im.glyphs.find(key); it != im.glyphs.end()) return it->second;

  auto bitmap = std::make_shared<GlyphBitmap>();
  FontFace* face = key.face < im.faces.size() ? im.faces[key.face].get() : nullptr;
  if (face) {
    // A FreeType face has one current size, shared by all glyphs drawn from it, so it is switched
    // only when the key asks for another.
    if (face->ftPixelSize != key.pixelSize) {
      FT_Set_Pixel_Sizes(face->ft, 0, key.pixelSize);
      face->ftPixelSize = key.pixelSize;
    }
    // Light hinting snaps horizontal strokes only: crisp ideographs without
    // distorting their shapes.
    FT_Error error = FT_Load_Glyph(face->ft, key.glyph, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_LIGHT);
    FT_GlyphSlot slot = face->ft->glyph;
    if (error == 0) {
      // linearHoriAdvance is the unhinted advance in 16.16 fixed point: 655360 is 10 pixels.
      bitmap->advance = static_cast<float>(slot->linearHoriAdvance) / 65536.0f;
      if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
        if (key.embolden) {
          // FreeType outlines use 1/64 pixel units. At 40 pixels the strength is 2 pixels, or 128
          // units, and the advance grows by the same 2 pixels. This and the shear must precede
          // rendering, which replaces the outline with a bitmap.
          const auto strength = static_cast<FT_Pos>(Impl::EmboldenStrength(key.pixelSize) * 64);
          FT_Outline_Embolden(&slot->outline, strength);
          bitmap->advance += Impl::EmboldenStrength(key.pixelSize);
        }
        if (key.italic) {
          // Points on the baseline stay put, while one 20 pixels above it moves right by about
          // 4.25. The advance is not changed.
          FT_Matrix shear{0x10000, 0x0366A, 0, 0x10000};  // x += 0.21 y
          FT_Outline_Transform(&slot->outline, &shear);
        }
      }
      error = FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL);
    }
    // A glyph without ink, such as a space, is no error: it keeps its advance and has no coverage.
    if (error == 0 && slot->bitmap.buffer && slot->bitmap.width > 0 && slot->bitmap.rows > 0) {
      const FT_Bitmap& src = slot->bitmap;
      bitmap->width = static_cast<int>(src.width);
      bitmap->height = static_cast<int>(src.rows);
      bitmap->bearingX = slot->bitmap_left;
      bitmap->bearingY = slot->bitmap_top;
      bitmap->coverage.resize(static_cast<std::size_t>(bitmap->width) * bitmap->height);
      for (int row = 0; row < bitmap->height; ++row) {
        // Rows in the FreeType bitmap may be padded, so the step is pitch, which is signed;
        // coverage is packed at exactly width bytes per row.
        const unsigned char* in = src.buffer + static_cast<std::ptrdiff_t>(row) * src.pitch;
        std::uint8_t* out = bitmap->coverage.data() + static_cast<std::size_t>(row) * bitmap->width;
        if (src.pixel_mode == FT_PIXEL_MODE_MONO) {
          // One bit per pixel, highest bit first: pixel 10 is bit 0x20 of byte 1.
          for (int x = 0; x < bitmap->width; ++x) out[x] = (in[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
        } else {
          std::memcpy(out, in, static_cast<std::size_t>(bitmap->width));
        }
      }
    } else if (error != 0) {
      Log::Warningf("Text: glyph {} of {} could not be rasterised (FreeType error {})", key.glyph, face->family, error);
    }
  }
  // Tested before the new glyph is added, so the cache may exceed the limit until the next miss,
  // and the new bitmap survives the clearing.
  if (im.glyphBytes > kGlyphCacheBytes) {
    im.glyphs.clear();
    im.glyphBytes = 0;
  }
  im.glyphBytes += bitmap->coverage.size() + sizeof(GlyphBitmap);
  im.glyphs.emplace(key, bitmap);
  return bitmap;
}

std::size_t FontLibrary::CachedGlyphCount() const { return impl_->glyphs.size(); }

void FontLibrary::ClearGlyphCache() {
  impl_->glyphs.clear();
  // The count must be reset with the map, or later misses would drop the cache too early.
  impl_->glyphBytes = 0;
}

}  // namespace lab
