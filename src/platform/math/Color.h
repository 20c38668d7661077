#pragma once
// Colours: float RGBA in 0..1 (values outside are allowed and kept, as for
// HDR tints), and an 8-bit form for images and hex texts.

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lab {

struct Color32;

struct Color {
  float r = 0, g = 0, b = 0, a = 1;

  constexpr Color() = default;
  constexpr Color(float red, float green, float blue, float alpha = 1.0f) : r(red), g(green), b(blue), a(alpha) {}
  constexpr explicit Color(const glm::vec4& v) : r(v.x), g(v.y), b(v.z), a(v.w) {}

  constexpr glm::vec4 ToVec4() const { return {r, g, b, a}; }
  constexpr glm::vec3 Rgb() const { return {r, g, b}; }
  Color32 ToColor32() const;
  // The same colour with another alpha.
  constexpr Color WithAlpha(float alpha) const { return {r, g, b, alpha}; }
  // Each channel clamped to 0..1.
  Color Clamped() const;
  // Rec. 709 luma of the linear values (no gamma handling).
  float Grayscale() const { return 0.2126f * r + 0.7152f * g + 0.0722f * b; }

  // Linear interpolation, t clamped to 0..1; LerpUnclamped does not clamp.
  static Color Lerp(const Color& a, const Color& b, float t);
  static Color LerpUnclamped(const Color& a, const Color& b, float t);

  // Hue, saturation, value all in 0..1. Alpha of the result is 1.
  static Color FromHSV(float h, float s, float v);
  // h, s, v in 0..1; for a grey the hue is 0.
  void ToHSV(float& h, float& s, float& v) const;

  // "#RRGGBB" or "#RRGGBBAA" (the '#' optional, case-insensitive).
  // nullopt on anything else.
  static std::optional<Color> FromHex(std::string_view text);
  // "RRGGBB" / "RRGGBBAA", upper case, without '#'.
  std::string ToHexRGB() const;
  std::string ToHexRGBA() const;

  constexpr Color operator+(const Color& o) const { return {r + o.r, g + o.g, b + o.b, a + o.a}; }
  constexpr Color operator-(const Color& o) const { return {r - o.r, g - o.g, b - o.b, a - o.a}; }
  // Channel-wise product (tinting).
  constexpr Color operator*(const Color& o) const { return {r * o.r, g * o.g, b * o.b, a * o.a}; }
  constexpr Color operator*(float s) const { return {r * s, g * s, b * s, a * s}; }
  constexpr Color operator/(float s) const { return {r / s, g / s, b / s, a / s}; }
  constexpr bool operator==(const Color& o) const = default;
  // True when every channel differs by at most eps.
  bool ApproxEquals(const Color& o, float eps = 1.0f / 512.0f) const;

  static constexpr Color White() { return {1, 1, 1, 1}; }
  static constexpr Color Black() { return {0, 0, 0, 1}; }
  static constexpr Color Clear() { return {0, 0, 0, 0}; }
  static constexpr Color Red() { return {1, 0, 0, 1}; }
  static constexpr Color Green() { return {0, 1, 0, 1}; }
  static constexpr Color Blue() { return {0, 0, 1, 1}; }
  static constexpr Color Yellow() { return {1, 0.92156863f, 0.015686275f, 1}; }
  static constexpr Color Cyan() { return {0, 1, 1, 1}; }
  static constexpr Color Magenta() { return {1, 0, 1, 1}; }
  static constexpr Color Gray() { return {0.5f, 0.5f, 0.5f, 1}; }
};

constexpr Color operator*(float s, const Color& c) { return c * s; }

// 8 bits per channel; conversion rounds to nearest and clamps.
struct Color32 {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;

  constexpr Color32() = default;
  constexpr Color32(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t alpha = 255)
      : r(red), g(green), b(blue), a(alpha) {}
  constexpr Color ToColor() const { return {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f}; }
  static Color32 FromColor(const Color& c);
  constexpr bool operator==(const Color32& o) const = default;
};

}  // namespace lab
