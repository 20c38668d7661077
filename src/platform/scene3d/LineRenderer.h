#pragma once
// A polyline drawn as a flat ribbon that faces the camera, with a width
// interpolated from start to end and a colour gradient.

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/math/Color.h"
#include "platform/math/Mesh.h"
#include "platform/scene3d/Renderer.h"

namespace lab {

class Camera;

class LineRenderer : public Renderer {
  LAB_COMPONENT(LineRenderer)
 public:
  float startWidth = 1.0f;
  float endWidth = 1.0f;
  float widthMultiplier = 1.0f;
  Color startColor = Color::White();
  Color endColor = Color::White();
  // World points, or points in the object's local space when false.
  bool useWorldSpace = true;
  // Joins the last point back to the first.
  bool loop = false;
  bool generateLightingData = false;
  // The narrowest the ribbon is drawn, in pixels of the camera that draws
  // it: a line set thinner than that (widths in world units far from the
  // camera) stays visible instead of breaking up. 0: no minimum.
  float minPixelWidth = 1.0f;

  int PositionCount() const { return static_cast<int>(positions_.size()); }
  // New points are (0, 0, 0).
  void SetPositionCount(int count);
  // Out-of-range indices are logged and ignored (reads give (0, 0, 0)).
  void SetPosition(int index, const glm::vec3& p);
  glm::vec3 GetPosition(int index) const;
  void SetPositions(std::vector<glm::vec3> points) { positions_ = std::move(points); }
  const std::vector<glm::vec3>& Positions() const { return positions_; }
  // The points in world space.
  std::vector<glm::vec3> WorldPositions() const;

  // Width at parameter t in 0..1 along the line, multiplier applied.
  float WidthAt(float t) const;
  // The width drawn at world point p by `camera`: WidthAt(t), but at least
  // minPixelWidth pixels there.
  float DrawnWidthAt(float t, const Camera& camera, const glm::vec3& p) const;
  Bounds WorldBounds() const override;
  // The ribbon as a world-space triangle mesh facing the camera's position:
  // two vertices per point, colours and uvs (u along the line) filled.
  void BakeMesh(const Camera& camera, Mesh& out) const;
  // The same ribbon, kept from frame to frame while the points, the looks
  // and what the camera contributes (placement, projection, pixel height)
  // stay the same.
  const Mesh& BakedMesh(const Camera& camera) const;
  // Tells the ribbon BakedMesh gave last apart from every other ribbon baked
  // in this process (a new one gets a new number): a renderer that keeps
  // what it built from ribbons knows when to build again.
  std::uint64_t BakedSerial() const { return bakedSerial_; }

 private:
  // Everything a baked ribbon depends on but its points (kept apart, so
  // that the check each frame copies nothing).
  struct BakeKey {
    glm::mat4 objectToWorld{1.0f};
    glm::mat4 cameraToWorld{1.0f};
    float startWidth = 0, endWidth = 0, widthMultiplier = 0, minPixelWidth = 0;
    Color startColor, endColor;
    bool useWorldSpace = true, loop = false, orthographic = false;
    float orthographicSize = 0, fieldOfView = 0, nearClipPlane = 0;
    int pixelHeight = 0;
    bool operator==(const BakeKey&) const = default;
  };
  BakeKey KeyFor(const Camera& camera) const;

  std::vector<glm::vec3> positions_;
  mutable Mesh baked_;
  mutable std::optional<BakeKey> bakedKey_;
  mutable std::vector<glm::vec3> bakedPositions_;
  mutable std::uint64_t bakedSerial_ = 0;
};

// A closed-surface tube along a polyline: a ring of `segments` vertices
// around each point, quads between rings, optional fan caps at both ends
// (not with closedLoop). Vertices are in the points' space.
void BuildTubeMesh(Mesh& out, const std::vector<glm::vec3>& points, float radius, int segments, bool closedLoop,
                   bool addCaps);

}  // namespace lab
