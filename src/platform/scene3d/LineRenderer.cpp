/*
 * Stores a polyline and turns it into triangles: a ribbon facing a given camera, or a round tube
 * built from points alone. The ribbon path runs from BakedMesh, which compares the current key and
 * points with those of the last bake, to BakeMesh, which takes world points and asks DrawnWidthAt
 * for the width at each one. Any new input that changes the ribbon's shape or colour must also
 * enter KeyFor, or a stale mesh keeps being returned. BuildTubeMesh shares no state with the class
 * and works only on its arguments.
 */
#include "platform/scene3d/LineRenderer.h"

#include <glm/geometric.hpp>

#include <cmath>

#include "platform/core/Log.h"
#include "platform/core/SceneObject.h"
#include "platform/math/MathUtil.h"
#include "platform/scene3d/Camera.h"

namespace lab {

// A negative count empties the line; shrinking drops points from the end, growing keeps the
// existing ones.
void LineRenderer::SetPositionCount(int count) { positions_.resize(count < 0 ? 0 : static_cast<size_t>(count)); }

void LineRenderer::SetPosition(int index, const glm::vec3& p) {
  if (index < 0 || index >= PositionCount()) {
    Log::Errorf("LineRenderer.SetPosition: index {} is out of range ({} points)", index, PositionCount());
    return;
  }
  positions_[index] = p;
}

glm::vec3 LineRenderer::GetPosition(int index) const {
  if (index < 0 || index >= PositionCount()) return glm::vec3(0.0f);
  return positions_[index];
}

std::vector<glm::vec3> LineRenderer::WorldPositions() const {
  // Without an owner there is no transform to apply, so local points are returned unchanged.
  if (useWorldSpace || !Owner()) return positions_;
  std::vector<glm::vec3> out;
  out.reserve(positions_.size());
  const glm::mat4& m = GetTransform().LocalToWorld();
  for (const auto& p : positions_) out.push_back(TransformPoint(m, p));
  return out;
}

float LineRenderer::WidthAt(float t) const {
  // Widths 1 to 3 with multiplier 0.5 give (1 + 2 * 0.25) * 0.5 = 0.75 at t = 0.25.
  return (startWidth + (endWidth - startWidth) * Clamp01(t)) * widthMultiplier;
}

// Converts the pixel minimum to world units through the height the view spans at the point. With
// orthographicSize 5 and 1000 pixels, the span is 10, one pixel is 0.01 units, and a width of
// 0.002 is drawn as 0.01 when minPixelWidth is 1.
float LineRenderer::DrawnWidthAt(float t, const Camera& camera, const glm::vec3& p) const {
  const float width = WidthAt(t);
  const int pixels = camera.PixelHeight();
  if (minPixelWidth <= 0 || pixels <= 0) return width;
  // World units per pixel at the point's depth.
  float span;
  if (camera.orthographic) {
    span = 2.0f * camera.orthographicSize;
  } else {
    const Transform& cam = camera.GetTransform();
    // Depth is measured along the viewing direction, not as straight distance. Clamping it to the
    // near plane keeps the span from reaching zero or going negative for points beside or behind
    // the camera.
    const float depth = std::fmax(glm::dot(p - cam.Position(), cam.Forward()), camera.nearClipPlane);
    span = 2.0f * depth * std::tan(glm::radians(camera.fieldOfView) * 0.5f);
  }
  return std::fmax(std::fabs(width), minPixelWidth * span / static_cast<float>(pixels));
}

Bounds LineRenderer::WorldBounds() const {
  if (positions_.empty()) return Bounds(Owner() ? GetTransform().Position() : glm::vec3(0.0f), glm::vec3(0.0f));
  // World points are read in place (asked for every line every frame).
  const bool local = !useWorldSpace && Owner();
  const glm::mat4 m = local ? GetTransform().LocalToWorld() : glm::mat4(1.0f);
  auto world = [&](const glm::vec3& p) { return local ? TransformPoint(m, p) : p; };
  Bounds b(world(positions_[0]), glm::vec3(0.0f));
  for (const auto& p : positions_) b.Encapsulate(world(p));
  // Width is linear in t, so its largest magnitude lies at one of the two ends.
  b.Expand(std::fmax(std::fabs(WidthAt(0.0f)), std::fabs(WidthAt(1.0f))));
  return b;
}

void LineRenderer::BakeMesh(const Camera& camera, Mesh& out) const {
  std::vector<glm::vec3> pts = WorldPositions();
  // The closing point is a copy of the first, so the closing segment gets its own share of t and
  // the copy sits at t = 1. Two points are left open, as closing them would only retrace the same
  // segment.
  if (loop && pts.size() > 2) pts.push_back(pts.front());
  out.Clear();
  if (pts.size() < 2) return;
  size_t n = pts.size();
  // Parameter along the line by length, for width, colour and u.
  std::vector<float> along(n, 0.0f);
  for (size_t i = 1; i < n; ++i) along[i] = along[i - 1] + glm::length(pts[i] - pts[i - 1]);
  float total = along.back();
  const Transform& cam = camera.GetTransform();
  std::vector<glm::vec3> verts;
  std::vector<glm::vec4> colors;
  std::vector<glm::vec2> uvs;
  for (size_t i = 0; i < n; ++i) {
    // When all points coincide the total length is zero, so t falls back to the index; n is at
    // least 2 here, which keeps the divisor nonzero.
    float t = total > 0 ? along[i] / total : static_cast<float>(i) / static_cast<float>(n - 1);
    // Inner points use the direction between their two neighbours, which makes both adjoining
    // segments share one edge; the end points use their single segment.
    glm::vec3 tangent = Ray::SafeNormalize(pts[std::min(i + 1, n - 1)] - pts[i == 0 ? 0 : i - 1]);
    glm::vec3 toCamera = camera.orthographic ? -cam.Forward() : Ray::SafeNormalize(cam.Position() - pts[i]);
    // cross(tangent, toCamera) makes the ribbon's clockwise front face the camera.
    glm::vec3 side = Ray::SafeNormalize(glm::cross(tangent, toCamera)) * (DrawnWidthAt(t, camera, pts[i]) * 0.5f);
    verts.push_back(pts[i] + side);
    verts.push_back(pts[i] - side);
    glm::vec4 c = Color::Lerp(startColor, endColor, t).ToVec4();
    colors.push_back(c);
    colors.push_back(c);
    uvs.emplace_back(t, 1.0f);
    uvs.emplace_back(t, 0.0f);
  }
  std::vector<std::uint32_t> tris;
  for (std::uint32_t i = 0; i + 1 < n; ++i) {
    std::uint32_t a = 2 * i;
    // Vertices 2i and 2i + 1 are the two sides of point i. For i = 1 the triangles are (2, 4, 3)
    // and (3, 4, 5).
    tris.insert(tris.end(), {a, a + 2, a + 1, a + 1, a + 2, a + 3});
  }
  out.SetVertices(std::move(verts));
  out.SetColors(std::move(colors));
  out.SetUvs(std::move(uvs));
  out.SetTriangles(std::move(tris));
  out.RecalculateNormals();
  out.RecalculateBounds();
}

LineRenderer::BakeKey LineRenderer::KeyFor(const Camera& camera) const {
  BakeKey k;
  // In world space the matrix stays identity, so moving the object does not force a new bake.
  if (!useWorldSpace && Owner()) k.objectToWorld = GetTransform().LocalToWorld();
  k.cameraToWorld = camera.GetTransform().LocalToWorld();
  k.startWidth = startWidth, k.endWidth = endWidth, k.widthMultiplier = widthMultiplier;
  k.minPixelWidth = minPixelWidth;
  k.startColor = startColor, k.endColor = endColor;
  k.useWorldSpace = useWorldSpace, k.loop = loop, k.orthographic = camera.orthographic;
  k.orthographicSize = camera.orthographicSize, k.fieldOfView = camera.fieldOfView;
  k.nearClipPlane = camera.nearClipPlane, k.pixelHeight = camera.PixelHeight();
  return k;
}

const Mesh& LineRenderer::BakedMesh(const Camera& camera) const {
  BakeKey key = KeyFor(camera);
  // Only the latest ribbon is kept: drawing with cameras whose keys differ bakes again at each
  // switch and overwrites the mesh returned before.
  if (!bakedKey_ || !(*bakedKey_ == key) || bakedPositions_ != positions_) {
    static std::uint64_t serials = 0;  // main thread only, like all drawing
    BakeMesh(camera, baked_);
    bakedKey_ = key;
    bakedPositions_ = positions_;
    // Numbers start at 1, so a serial of 0 means nothing has been baked yet.
    bakedSerial_ = ++serials;
  }
  return baked_;
}

namespace {

constexpr float kTwoPi = 2.0f * 3.1415927f;

// Unit vector, or zero when the length is 1e-5 or less.
glm::vec3 NormalizeOrZero(const glm::vec3& v) {
  float len = glm::length(v);
  return len > 1e-5f ? v / len : glm::vec3(0.0f);
}

// A direction close to vertical would give a near-zero cross product with up, so the x axis
// replaces it there.
glm::vec3 ReferenceAxis(const glm::vec3& dir) {
  const glm::vec3 up(0, 1, 0);
  return std::fabs(glm::dot(dir, up)) > 0.99f ? glm::vec3(1, 0, 0) : up;
}

// Appends a centre and its own rim, then a fan wound to face along normal. start must be the size
// of verts before the call, since the indices count from it.
void AddCap(std::vector<glm::vec3>& verts, std::vector<std::uint32_t>& tris, const glm::vec3& centre,
            const glm::vec3& normal, std::uint32_t start, float radius, int segments) {
  glm::vec3 t = NormalizeOrZero(glm::cross(normal, ReferenceAxis(normal)));
  glm::vec3 b = NormalizeOrZero(glm::cross(t, normal));
  verts.push_back(centre);
  for (int i = 0; i < segments; ++i) {
    float angle = static_cast<float>(i) / static_cast<float>(segments) * kTwoPi;
    verts.push_back(centre + (t * std::cos(angle) + b * std::sin(angle)) * radius);
  }
  // The modulo closes the fan: with 4 segments, i = 4 joins rim vertex 4 back to rim vertex 1.
  for (int i = 1; i <= segments; ++i)
    tris.insert(tris.end(), {start, start + 1 + static_cast<std::uint32_t>(i % segments), start + i});
}

}  // namespace

void BuildTubeMesh(Mesh& out, const std::vector<glm::vec3>& points, float radius, int segments, bool closedLoop,
                   bool addCaps) {
  out.Clear();
  if (points.size() < 2 || segments < 1) return;
  const size_t n = points.size();
  const auto S = static_cast<std::uint32_t>(segments);
  std::vector<glm::vec3> verts;
  std::vector<std::uint32_t> tris;
  std::vector<glm::vec3> tangents(n);
  for (size_t i = 0; i < n; ++i)
    tangents[i] = NormalizeOrZero(points[std::min(i + 1, n - 1)] - points[i == 0 ? 0 : i - 1]);
  for (size_t i = 0; i < n; ++i) {
    glm::vec3 nrm = NormalizeOrZero(glm::cross(tangents[i], ReferenceAxis(tangents[i])));
    glm::vec3 bin = NormalizeOrZero(glm::cross(nrm, tangents[i]));
    for (int j = 0; j < segments; ++j) {
      float angle = static_cast<float>(j) / static_cast<float>(segments) * kTwoPi;
      verts.push_back(points[i] + (nrm * std::cos(angle) + bin * std::sin(angle)) * radius);
    }
  }
  // Four points make 3 sections when open and 4 when closed, the last one joining ring 3 to ring
  // 0.
  size_t sections = closedLoop ? n : n - 1;
  for (size_t s = 0; s < sections; ++s) {
    auto r0 = static_cast<std::uint32_t>(s), r1 = static_cast<std::uint32_t>((s + 1) % n);
    for (std::uint32_t j = 0; j < S; ++j) {
      std::uint32_t k = (j + 1) % S;
      // Ring r starts at vertex r * S. With S = 4, s = 0 and j = 3, k wraps to 0 and the triangles
      // are (3, 7, 0) and (0, 7, 4).
      tris.insert(tris.end(), {r0 * S + j, r1 * S + j, r0 * S + k, r0 * S + k, r1 * S + j, r1 * S + k});
    }
  }
  if (!closedLoop && addCaps) {
    // The first tangent points into the tube, so it is negated to turn that cap outwards.
    AddCap(verts, tris, points[0], -tangents[0], static_cast<std::uint32_t>(verts.size()), radius, segments);
    AddCap(verts, tris, points[n - 1], tangents[n - 1], static_cast<std::uint32_t>(verts.size()), radius, segments);
  }
  out.SetVertices(std::move(verts));
  out.SetTriangles(std::move(tris));
  out.RecalculateNormals();
  out.RecalculateBounds();
}

}  // namespace lab
