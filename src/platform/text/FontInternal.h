#pragma once
// Inside the text engine: the loaded faces and the glyph atlas' packer. Not
// for clients; they use Text.h.

#include <ft2build.h>
#include FT_FREETYPE_H
#include <fontconfig/fontconfig.h>
#include <hb.h>
#include <stb_rect_pack.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/text/Text.h"

namespace lab {

// Places the glyph atlas' rects: stb_rect_pack's skyline on one persistent
// context, one glyph per stbrp_pack_rects call as glyphs first appear.
// Placed rects never move; the page may grow in place (wider too) and can be
// emptied. Bottom-left by default; best-fit is there for the benchmark.
class SkylinePacker {
 public:
  explicit SkylinePacker(int heuristic = STBRP_HEURISTIC_Skyline_BL_sortHeight) : heuristic_(heuristic) {}
  // The context points into itself.
  SkylinePacker(const SkylinePacker&) = delete;
  SkylinePacker& operator=(const SkylinePacker&) = delete;
  // Empties a width x height page that may grow up to maxWidth wide.
  void Reset(int width, int height, int maxWidth);
  // Grows the page (neither side smaller, width at most maxWidth).
  void Resize(int width, int height);
  // A w x h rect's top-left corner; false when the page has no room.
  bool Pack(int w, int h, int& outX, int& outY);

 private:
  int heuristic_;
  stbrp_context context_{};
  std::vector<stbrp_node> nodes_;  // one per column of the widest page: never runs out
};

// One face of a font file, opened by FreeType (rasterising) and HarfBuzz
// (shaping and metrics) side by side.
struct FontFace {
  std::string path;
  int index = 0;
  std::string family;
  bool isBold = false;  // a real bold face: never emboldened
  // Colour bitmaps (BGRA strikes, as colour emoji fonts have): drawn from
  // the strike nearest the size and scaled; never emboldened or sheared.
  bool isColor = false;
  FT_Face ft = nullptr;
  hb_face_t* hbFace = nullptr;
  hb_font_t* hbFont = nullptr;  // scale = units per em
  float upem = 1000;
  float ascent = 0.8f;  // in em
  float descent = 0.2f;
  float lineGap = 0;
  int ftPixelSize = 0;  // the size FreeType is set to now (a colour face: its strike's)

  FontFace() = default;
  FontFace(const FontFace&) = delete;
  FontFace& operator=(const FontFace&) = delete;
  ~FontFace();
};

struct FallbackCandidate {
  std::string path;
  int index = 0;
  FcCharSet* charset = nullptr;  // owned (a copy)
};

struct FontLibrary::Impl {
  FT_Library ft = nullptr;
  std::vector<std::unique_ptr<FontFace>> faces;
  std::map<std::pair<std::string, int>, FaceId> byFile;
  bool discovered = false;
  FaceId primary = kNoFace;
  FaceId primaryBold = kNoFace;
  bool candidatesLoaded = false;
  std::vector<FallbackCandidate> candidates;
  // The face a code point is drawn with, looked up once per code point.
  struct Choice {
    FaceId face = kNoFace;
    bool missing = false;  // no face has it: the face draws its missing-glyph box
  };
  std::unordered_map<char32_t, Choice> fallback[2];  // [bold]
  std::unordered_map<char32_t, bool> emojiHas;       // whether the emoji face has a code point
  // The colour emoji face: found among fontconfig's fonts on first need.
  std::string emojiPath;
  int emojiIndex = 0;
  bool emojiLoaded = false;
  FaceId emoji = kNoFace;
  std::unordered_map<char32_t, bool> reportedMissing;  // code points logged as missing
  bool reportedTooMany = false;
  struct KeyHash {
    std::size_t operator()(const GlyphKey& k) const;
  };
  std::unordered_map<GlyphKey, std::shared_ptr<const GlyphBitmap>, KeyHash> glyphs;
  std::size_t glyphBytes = 0;

  Impl();
  ~Impl();
  void Discover();
  void LoadCandidates();
  FaceId EmojiFace();
  FaceId Load(const std::string& path, int index);
  const FontFace* Face(FaceId id) const { return id < faces.size() ? faces[id].get() : nullptr; }
  bool Has(FaceId id, char32_t cp) const;
  // The face for a code point in text (wantEmoji: shown as an emoji, the
  // colour face first), cached per code point.
  Choice Choose(char32_t cp, bool bold, bool wantEmoji);
  // Logs (once per code point, for a bounded number of them) that no font
  // has a character, naming the text being laid out when it is known.
  void ReportMissing(char32_t cp);
  // A colour face's glyph: the strike's BGRA bitmap scaled to the size.
  void RasterizeColor(FontFace& face, const GlyphKey& key, GlyphBitmap& out);
  // Synthetic bold strength in pixels at a size (the extra advance too).
  static float EmboldenStrength(float pixelSize) { return pixelSize / 20.0f; }
};

inline std::uint16_t PixelSizeFor(float size) {
  int px = static_cast<int>(size + 0.5f);
  return static_cast<std::uint16_t>(px < 1 ? 1 : (px > kMaxPixelSize ? kMaxPixelSize : px));
}

}  // namespace lab
