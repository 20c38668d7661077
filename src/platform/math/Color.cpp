/*
 * Converts float colours to and from bytes, hex text and HSV, and blends and compares them. Hex
 * text passes through the 8-bit form both ways, so formatting a colour clamps it to 0..1 and
 * rounds it to steps of 1/255. The HSV pair works on floats directly and leaves the value channel
 * unclamped, which keeps HDR brightness.
 */
#include "platform/math/Color.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace lab {

namespace {

// Clamping comes first because a value outside 0..255 would wrap in the cast. Halves round away
// from zero: 0.5 gives 127.5, then 128.
std::uint8_t ToByte(float v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

Color32 Color32::FromColor(const Color& c) { return {ToByte(c.r), ToByte(c.g), ToByte(c.b), ToByte(c.a)}; }

Color32 Color::ToColor32() const { return Color32::FromColor(*this); }

Color Color::Clamped() const {
  return {std::clamp(r, 0.0f, 1.0f), std::clamp(g, 0.0f, 1.0f), std::clamp(b, 0.0f, 1.0f), std::clamp(a, 0.0f, 1.0f)};
}

Color Color::Lerp(const Color& from, const Color& to, float t) {
  return LerpUnclamped(from, to, std::clamp(t, 0.0f, 1.0f));
}

Color Color::LerpUnclamped(const Color& from, const Color& to, float t) { return from + (to - from) * t; }

bool Color::ApproxEquals(const Color& o, float eps) const {
  return std::fabs(r - o.r) <= eps && std::fabs(g - o.g) <= eps && std::fabs(b - o.b) <= eps &&
         std::fabs(a - o.a) <= eps;
}

// The hue circle has six sectors; in each, one channel is v, one is p and one ramps. For h 0.25, s
// 1, v 1: sector 1.5, i 1, f 0.5, q 0.5, giving (0.5, 1, 0).
Color Color::FromHSV(float h, float s, float v) {
  h = h - std::floor(h);  // hue wraps
  s = std::clamp(s, 0.0f, 1.0f);
  if (s <= 0.0f) return {v, v, v, 1};
  float sector = h * 6.0f;
  // A tiny negative hue can round to exactly 1 after wrapping; the modulo sends that sector 6 back
  // to 0.
  int i = static_cast<int>(std::floor(sector)) % 6;
  float f = sector - std::floor(sector);
  float p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
  switch (i) {
    case 0:
      return {v, t, p, 1};
    case 1:
      return {q, v, p, 1};
    case 2:
      return {p, v, t, 1};
    case 3:
      return {p, q, v, 1};
    case 4:
      return {t, p, v, 1};
    default:
      return {v, p, q, 1};
  }
}

void Color::ToHSV(float& h, float& s, float& v) const {
  float maxC = std::max({r, g, b});
  float minC = std::min({r, g, b});
  float delta = maxC - minC;
  v = maxC;
  s = maxC > 0 ? delta / maxC : 0;
  // Greys leave here, before the divisions by delta.
  if (delta <= 0) {
    h = 0;
    return;
  }
  float hue;
  if (maxC == r)
    hue = (g - b) / delta;
  else if (maxC == g)
    hue = 2.0f + (b - r) / delta;
  else
    hue = 4.0f + (r - g) / delta;
  hue /= 6.0f;
  // Negative when red is largest and blue exceeds green: (1, 0, 0.5) gives -0.083, wrapped to
  // 0.917.
  if (hue < 0) hue += 1.0f;
  h = hue;
}

std::optional<Color> Color::FromHex(std::string_view text) {
  if (!text.empty() && text.front() == '#') text.remove_prefix(1);
  if (text.size() != 6 && text.size() != 8) return std::nullopt;
  // Six digits never reach the last byte, so alpha stays opaque.
  std::uint8_t bytes[4] = {0, 0, 0, 255};
  for (size_t i = 0; i < text.size(); i += 2) {
    int hi = HexDigit(text[i]), lo = HexDigit(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    bytes[i / 2] = static_cast<std::uint8_t>(hi * 16 + lo);
  }
  return Color32(bytes[0], bytes[1], bytes[2], bytes[3]).ToColor();
}

std::string Color::ToHexRGB() const {
  Color32 c = ToColor32();
  return fmt::format("{:02X}{:02X}{:02X}", c.r, c.g, c.b);
}

std::string Color::ToHexRGBA() const {
  Color32 c = ToColor32();
  return fmt::format("{:02X}{:02X}{:02X}{:02X}", c.r, c.g, c.b, c.a);
}

}  // namespace lab
