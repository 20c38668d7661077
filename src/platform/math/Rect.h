#pragma once
// A screen rectangle in pixels: x, y is the bottom-left corner (screen
// origin at the bottom left), width and height extend right and up.

#include <glm/vec2.hpp>

namespace lab {

struct Rect {
  float x = 0, y = 0, width = 0, height = 0;

  constexpr Rect() = default;
  constexpr Rect(float px, float py, float w, float h) : x(px), y(py), width(w), height(h) {}
  static constexpr Rect MinMax(float xMin, float yMin, float xMax, float yMax) {
    return {xMin, yMin, xMax - xMin, yMax - yMin};
  }

  constexpr float XMin() const { return width < 0 ? x + width : x; }
  constexpr float YMin() const { return height < 0 ? y + height : y; }
  constexpr float XMax() const { return width < 0 ? x : x + width; }
  constexpr float YMax() const { return height < 0 ? y : y + height; }
  constexpr glm::vec2 Position() const { return {x, y}; }
  constexpr glm::vec2 Size() const { return {width, height}; }
  constexpr glm::vec2 Center() const { return {x + width * 0.5f, y + height * 0.5f}; }
  constexpr float Area() const { return width * height; }

  // Inclusive of the lower edges, exclusive of the upper ones, so that
  // adjacent rectangles never both contain a point.
  constexpr bool Contains(const glm::vec2& p) const {
    return p.x >= XMin() && p.x < XMax() && p.y >= YMin() && p.y < YMax();
  }
  // True when the interiors share some area (touching edges do not count).
  constexpr bool Overlaps(const Rect& o) const {
    return o.XMax() > XMin() && o.XMin() < XMax() && o.YMax() > YMin() && o.YMin() < YMax();
  }
  // The common part; (0, 0, 0, 0) when the interiors do not overlap.
  constexpr Rect Intersection(const Rect& o) const {
    float l = XMin() > o.XMin() ? XMin() : o.XMin();
    float r = XMax() < o.XMax() ? XMax() : o.XMax();
    float b = YMin() > o.YMin() ? YMin() : o.YMin();
    float t = YMax() < o.YMax() ? YMax() : o.YMax();
    if (l < r && b < t) return {l, b, r - l, t - b};
    return {};
  }
  constexpr bool operator==(const Rect&) const = default;
};

}  // namespace lab
