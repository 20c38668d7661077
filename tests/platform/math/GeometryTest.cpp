// Geometry values: bounds, rectangles, planes, rays, colours and mesh data.
#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include <string>
#include <vector>

#include "platform/core/Log.h"
#include "platform/math/Bounds.h"
#include "platform/math/Color.h"
#include "platform/math/MathUtil.h"
#include "platform/math/Mesh.h"
#include "platform/math/Plane.h"
#include "platform/math/Rect.h"
#include "support/ExpectVec.h"

namespace lab {
namespace {

using test::ExpectVec;

TEST(Bounds, GrowsAndTestsWithClosedFaces) {
  Bounds b(glm::vec3(1, 2, 3), glm::vec3(0));
  b.Encapsulate(glm::vec3(-1, 0, 3));
  // This box reaches from (1, 1, 4) to (3, 3, 6). Joined with the points (1, 2, 3) and (-1, 0, 3),
  // it gives the corners checked next.
  b.Encapsulate(Bounds(glm::vec3(2, 2, 5), glm::vec3(2)));
  ExpectVec(b.Min(), {-1, 0, 3});
  ExpectVec(b.Max(), {3, 3, 6});
  ExpectVec(b.Size(), {4, 3, 3});
  ExpectVec(b.center, {1, 1.5f, 4.5f});

  // The box spans -1 to 3 in x. A box of width 2 centred at 4 begins at exactly 3 and counts as
  // touching, while one centred at 4.01 begins at 3.01 and misses.
  struct Case {
    glm::vec3 centre, size;
    bool intersects;
  } cases[] = {
      {{4, 1.5f, 4.5f}, {2, 1, 1}, true},  // touches the +X face
      {{4.01f, 1.5f, 4.5f}, {2, 1, 1}, false},
      {{1, 1.5f, 4.5f}, {0.1f, 0.1f, 0.1f}, true},  // inside
      {{1, -0.6f, 4.5f}, {1, 1, 1}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(b.Intersects(Bounds(c.centre, c.size)), c.intersects) << c.centre.x;
  EXPECT_TRUE(b.Contains({3, 3, 6}));
  EXPECT_FALSE(b.Contains({3, 3, 6.001f}));
  // Only x lies outside, by 5 - 3 = 2, so the squared distance is 4.
  EXPECT_FLOAT_EQ(b.SqrDistance({5, 1, 4}), 4.0f);
}

TEST(Bounds, TransformedEnclosesTheRotatedBoxTightly) {
  Bounds unit(glm::vec3(0), glm::vec3(1));
  glm::mat4 m = glm::translate(glm::mat4(1), glm::vec3(0, 0, 5)) *
                glm::mat4_cast(glm::angleAxis(glm::radians(45.0f), glm::vec3(0, 1, 0))) *
                glm::scale(glm::mat4(1), glm::vec3(1, 2, 1));
  Bounds w = unit.Transformed(m);
  ExpectVec(w.center, {0, 0, 5});
  // The half sizes after scaling are 0.5, 1 and 0.5. A turn of 45 degrees about y mixes x and z:
  // 0.5 * 0.7071 + 0.5 * 0.7071 = 0.7071, and y keeps its 1.
  ExpectVec(w.extents, {0.70710678f, 1.0f, 0.70710678f});
  // Every transformed corner lies inside, and some lie on the faces.
  for (const auto& c : unit.Corners()) EXPECT_TRUE(w.Contains(TransformPoint(m, c) * 0.99999f + w.center * 0.00001f));
}

TEST(Bounds, RayEntersAtTheNearFace) {
  Bounds b(glm::vec3(0, 0, 5), glm::vec3(2));
  float d = -1;
  EXPECT_TRUE(b.IntersectRay(Ray({0, 0, 0}, {0, 0, 1}), d));
  // The box is centred at z = 5 with half size 1, so its near face is at z = 4.
  EXPECT_FLOAT_EQ(d, 4.0f);
  EXPECT_TRUE(b.IntersectRay(Ray({0, 0, 5}, {1, 0, 0}), d));  // from inside
  EXPECT_FLOAT_EQ(d, 0.0f);
  EXPECT_FALSE(b.IntersectRay(Ray({0, 0, 0}, {0, 0, -1})));    // behind
  EXPECT_FALSE(b.IntersectRay(Ray({0, 1.5f, 0}, {0, 0, 1})));  // parallel, outside the slab
}

TEST(Rect, ContainsOverlapsAndIntersection) {
  Rect r(10, 20, 100, 50);
  EXPECT_TRUE(r.Contains({10, 20}));
  EXPECT_FALSE(r.Contains({110, 20}));  // upper edge exclusive
  EXPECT_FALSE(r.Contains({50, 70}));
  struct Case {
    Rect other;
    bool overlaps;
    // For the first case the shared area ends at the smaller upper edges, x = 110 and y = 70, so
    // from (60, 40) it measures 50 by 30. Without overlap a default Rect is expected.
    Rect intersection;
  } cases[] = {
      {{60, 40, 100, 100}, true, {60, 40, 50, 30}},
      {{110, 20, 10, 10}, false, {}},  // shares only an edge
      {{0, 0, 5, 5}, false, {}},
      {{20, 30, 10, 10}, true, {20, 30, 10, 10}},  // inside
  };
  for (const auto& c : cases) {
    EXPECT_EQ(r.Overlaps(c.other), c.overlaps) << c.other.x;
    EXPECT_EQ(r.Intersection(c.other), c.intersection) << c.other.x;
  }
  // MinMax takes two corners while the constructor takes a position and a size: 4 - 1 = 3 and 8 -
  // 2 = 6.
  EXPECT_EQ(Rect::MinMax(1, 2, 4, 8), Rect(1, 2, 3, 6));
}

TEST(Plane, SignedDistanceAndRaycast) {
  Plane p(glm::vec3(0, 2, 0), glm::vec3(0, 3, 0));  // y = 3, normal up (normalised)
  ExpectVec(p.normal, {0, 1, 0});
  EXPECT_FLOAT_EQ(p.GetDistanceToPoint({5, 5, 5}), 2.0f);
  EXPECT_FLOAT_EQ(p.GetDistanceToPoint({0, 0, 0}), -3.0f);
  // Moving the plane 1 along its normal puts it at y = 4, so the distance of the same point drops
  // from 2 to 1.
  EXPECT_FLOAT_EQ(p.Translated(1.0f).GetDistanceToPoint({5, 5, 5}), 1.0f);
  float enter = 0;
  EXPECT_TRUE(p.Raycast(Ray({0, 0, 0}, {0, 1, 1}), enter));
  // Ray normalises its direction, so the result is a length along the diagonal: rising 3 in y also
  // moves 3 in z, which gives 3 times the root of 2.
  EXPECT_NEAR(enter, 3.0f * std::sqrt(2.0f), 1e-5f);
  EXPECT_FALSE(p.Raycast(Ray({0, 0, 0}, {0, -1, 0}), enter));
  // A plane behind the origin is no hit, yet the signed distance is still written, so callers must
  // test the returned bool and not the number.
  EXPECT_FLOAT_EQ(enter, -3.0f);
  EXPECT_FALSE(p.Raycast(Ray({0, 0, 0}, {1, 0, 0}), enter));
  // Clockwise seen from the front (from -Z) gives a normal towards -Z.
  Plane tri(glm::vec3(0, 0, 0), glm::vec3(0, 1, 0), glm::vec3(1, 0, 0));
  // The normal follows the cross product of the two edges from the first point: (0, 1, 0) x (1, 0,
  // 0) = (0, 0, -1). Swapping the last two points would flip it.
  ExpectVec(tri.normal, {0, 0, -1});
}

TEST(Color, HexTextsAndBytes) {
  auto c = Color::FromHex("#FF800040");
  ASSERT_TRUE(c);
  // The digits are read in pairs as red, green, blue and alpha: 80 is 128 and 40 is 64. Six digits
  // leave alpha at 1, as checked below.
  EXPECT_EQ(c->ToColor32(), Color32(255, 128, 0, 64));
  EXPECT_EQ(c->ToHexRGBA(), "FF800040");
  EXPECT_EQ(Color::FromHex("00ff00")->ToHexRGB(), "00FF00");
  EXPECT_FLOAT_EQ(Color::FromHex("00ff00")->a, 1.0f);
  for (const char* bad : {"", "#", "12345", "#1234567", "GG0000", "#12 456"}) EXPECT_FALSE(Color::FromHex(bad)) << bad;
  // Channels are clamped to 0..1 and then rounded: 0.5 * 255 = 127.5 becomes 128.
  EXPECT_EQ(Color(2.0f, -1.0f, 0.5f, 1.0f).ToColor32(), Color32(255, 0, 128, 255));
  EXPECT_EQ(Color::Lerp(Color::Black(), Color::White(), 2.0f), Color::White());
}

TEST(Color, HsvRoundTrips) {
  // Hue runs from 0 to 1 around the circle. For (0.2, 0.4, 0.3) green is largest and the spread is
  // 0.2, so hue is (2 + 0.1 / 0.2) / 6 = 0.41667 and saturation 0.2 / 0.4 = 0.5. Grey has no hue
  // and is given 0.
  struct Case {
    Color rgb;
    float h, s, v;
  } cases[] = {
      {{1, 0, 0}, 0, 1, 1},        {{0, 1, 0}, 1.0f / 3, 1, 1},
      {{0, 0, 1}, 2.0f / 3, 1, 1}, {{0.5f, 0.5f, 0.5f}, 0, 0, 0.5f},
      {{1, 0, 1}, 5.0f / 6, 1, 1}, {{0.2f, 0.4f, 0.3f}, 0.41666667f, 0.5f, 0.4f},
  };
  for (const auto& c : cases) {
    float h, s, v;
    c.rgb.ToHSV(h, s, v);
    EXPECT_NEAR(h, c.h, 1e-5f);
    EXPECT_NEAR(s, c.s, 1e-5f);
    EXPECT_NEAR(v, c.v, 1e-5f);
    EXPECT_TRUE(Color::FromHSV(h, s, v).ApproxEquals(c.rgb, 1e-5f)) << c.rgb.ToHexRGB();
  }
}

// A 2 by 2 square in the plane z = 0, wound clockwise as seen from -Z, so its front and its
// normals face -Z. Both triangles share the diagonal from vertex 0 to vertex 2.
Mesh QuadMesh() {
  Mesh m("quad");
  m.SetVertices({{-1, -1, 0}, {-1, 1, 0}, {1, 1, 0}, {1, -1, 0}});
  m.SetTriangles({0, 1, 2, 0, 2, 3});
  return m;
}

TEST(Mesh, NormalsBoundsAndFrontFaceRaycast) {
  Mesh m = QuadMesh();
  m.RecalculateNormals();
  m.RecalculateBounds();
  for (const auto& n : m.Normals()) ExpectVec(n, {0, 0, -1});
  ExpectVec(m.LocalBounds().Size(), {2, 2, 0});
  float d;
  glm::vec3 n;
  EXPECT_TRUE(m.Raycast(Ray({0.5f, 0.5f, -3}, {0, 0, 1}), 100, d, n));
  EXPECT_FLOAT_EQ(d, 3.0f);
  ExpectVec(n, {0, 0, -1});
  EXPECT_FALSE(m.Raycast(Ray({0.5f, 0.5f, 3}, {0, 0, -1}), 100, d, n));   // back face
  // The square is 3 away, so a limit of 2.5 excludes the same ray that hit above.
  EXPECT_FALSE(m.Raycast(Ray({0.5f, 0.5f, -3}, {0, 0, 1}), 2.5f, d, n));  // beyond max distance
  EXPECT_FALSE(m.Raycast(Ray({1.5f, 0.5f, -3}, {0, 0, 1}), 100, d, n));
}

TEST(Mesh, RefusesBadTrianglesAndKeepsSubmeshes) {
  Log::SetStderrEnabled(false);
  std::vector<std::string> errors;
  auto id = Log::Subscribe([&](const LogMessage& msg) {
    if (msg.level == LogLevel::Error) errors.push_back(msg.text);
  });
  Mesh m = QuadMesh();
  // The mesh has four vertices, so 3 is the highest valid index. The next call fails for another
  // reason: two indices do not make a triangle.
  EXPECT_FALSE(m.SetTriangles({0, 1, 4}));
  EXPECT_FALSE(m.SetTriangles({0, 1}));
  EXPECT_EQ(m.TriangleCount(), 2u);  // the old triangles stay
  EXPECT_TRUE(m.SetTriangles({0, 2, 3}, 1));
  EXPECT_EQ(m.SubMeshCount(), 2);
  // Submesh 0 keeps its 6 indices and submesh 1 adds 3; Triangles returns them together.
  EXPECT_EQ(m.Triangles().size(), 9u);
  EXPECT_TRUE(m.GetTriangles(7).empty());
  Log::Unsubscribe(id);
  Log::SetStderrEnabled(true);
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_NE(errors[0].find("out of range"), std::string::npos);
  std::uint64_t before = m.Version();
  m.Clear();
  // Clearing must raise the version, so code that remembers an earlier number can tell that the
  // mesh changed.
  EXPECT_GT(m.Version(), before);
  EXPECT_EQ(m.VertexCount(), 0u);
}

}  // namespace
}  // namespace lab
