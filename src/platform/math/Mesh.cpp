/*
 * Holds a mesh's editable geometry and the queries on it. Vertices go in first, because triangle
 * indices are checked against the vertex array as it stands; normals and bounds are derived from
 * these only when their Recalculate methods are called, so they go stale after an edit. Edits made
 * here end in Touch(), which raises the version that caches compare. Raycast works on the same
 * triangle lists and changes nothing.
 */
#include "platform/math/Mesh.h"

#include <glm/geometric.hpp>

#include <cmath>

#include "platform/core/Log.h"

namespace lab {

void Mesh::SetVertices(std::vector<glm::vec3> v) {
  vertices_ = std::move(v);
  Touch();
}
void Mesh::SetNormals(std::vector<glm::vec3> n) {
  normals_ = std::move(n);
  Touch();
}
void Mesh::SetUvs(std::vector<glm::vec2> uv) {
  uvs_ = std::move(uv);
  Touch();
}
void Mesh::SetColors(std::vector<glm::vec4> c) {
  colors_ = std::move(c);
  Touch();
}
void Mesh::SetUvs2(std::vector<glm::vec2> uv) {
  uvs2_ = std::move(uv);
  Touch();
}

// Shrinking drops the last lists with their triangles, growing adds empty ones, and a count below
// 1 still leaves one submesh.
void Mesh::SetSubMeshCount(int count) {
  subMeshes_.resize(count < 1 ? 1 : static_cast<size_t>(count));
  Touch();
}

// Every check runs before the first change, so a refused call leaves both the triangles and the
// version as they were.
bool Mesh::SetTriangles(std::vector<std::uint32_t> indices, int subMesh) {
  if (subMesh < 0) {
    Log::Errorf("Mesh '{}': submesh index {} is negative", name, subMesh);
    return false;
  }
  if (indices.size() % 3 != 0) {
    Log::Errorf("Mesh '{}': {} triangle indices is not a multiple of 3", name, indices.size());
    return false;
  }
  for (std::uint32_t i : indices) {
    if (i >= vertices_.size()) {
      Log::Errorf("Mesh '{}': triangle index {} is out of range ({} vertices)", name, i, vertices_.size());
      return false;
    }
  }
  // Submeshes skipped over become empty lists: index 2 on a new mesh also creates 1.
  if (static_cast<size_t>(subMesh) >= subMeshes_.size()) subMeshes_.resize(subMesh + 1);
  subMeshes_[subMesh] = std::move(indices);
  Touch();
  return true;
}

const std::vector<std::uint32_t>& Mesh::GetTriangles(int subMesh) const {
  // Static, so the reference returned for a bad index stays valid.
  static const std::vector<std::uint32_t> kEmpty;
  if (subMesh < 0 || static_cast<size_t>(subMesh) >= subMeshes_.size()) return kEmpty;
  return subMeshes_[subMesh];
}

std::vector<std::uint32_t> Mesh::Triangles() const {
  std::vector<std::uint32_t> all;
  // No index needs shifting, as all submeshes share one vertex array.
  for (auto& s : subMeshes_) all.insert(all.end(), s.begin(), s.end());
  return all;
}

size_t Mesh::TriangleCount() const {
  size_t n = 0;
  for (auto& s : subMeshes_) n += s.size() / 3;
  return n;
}

void Mesh::Clear() {
  vertices_.clear();
  normals_.clear();
  uvs_.clear();
  colors_.clear();
  uvs2_.clear();
  subMeshes_.assign(1, {});
  bounds_ = {};
  Touch();
}

// Smoothing follows shared indices, not positions: vertices duplicated along an edge keep it hard.
void Mesh::RecalculateNormals() {
  std::vector<glm::vec3> n(vertices_.size(), glm::vec3(0.0f));
  for (auto& s : subMeshes_) {
    for (size_t i = 0; i + 2 < s.size(); i += 3) {
      const glm::vec3 &a = vertices_[s[i]], &b = vertices_[s[i + 1]], &c = vertices_[s[i + 2]];
      glm::vec3 face = glm::cross(b - a, c - a);  // length = twice the area: area weighting for free
      n[s[i]] += face;
      n[s[i + 1]] += face;
      n[s[i + 2]] += face;
    }
  }
  for (auto& v : n) v = Ray::SafeNormalize(v);
  normals_ = std::move(n);
  Touch();
}

void Mesh::RecalculateBounds() {
  if (vertices_.empty()) {
    bounds_ = {};
  } else {
    // Starting from a real vertex keeps the origin out of a box that doesn't reach it.
    glm::vec3 lo = vertices_[0], hi = vertices_[0];
    for (auto& v : vertices_) {
      lo = glm::min(lo, v);
      hi = glm::max(hi, v);
    }
    bounds_ = Bounds::FromMinMax(lo, hi);
  }
  Touch();
}

bool Mesh::Raycast(const Ray& ray, float maxDistance, float& distance, glm::vec3& normal) const {
  bool hit = false;
  // Shrinks with each hit, so farther triangles drop out.
  float best = maxDistance;
  for (auto& s : subMeshes_) {
    for (size_t i = 0; i + 2 < s.size(); i += 3) {
      const glm::vec3 &a = vertices_[s[i]], &b = vertices_[s[i + 1]], &c = vertices_[s[i + 2]];
      glm::vec3 e1 = b - a, e2 = c - a;
      glm::vec3 face = glm::cross(e1, e2);
      // Front faces only: the ray must come against the outward normal.
      if (glm::dot(face, ray.direction) >= 0.0f) continue;
      // Moller-Trumbore.
      glm::vec3 p = glm::cross(ray.direction, e2);
      float det = glm::dot(e1, p);
      if (std::fabs(det) < 1e-20f) continue;
      float inv = 1.0f / det;
      glm::vec3 t = ray.origin - a;
      float u = glm::dot(t, p) * inv;
      if (u < 0.0f || u > 1.0f) continue;
      glm::vec3 q = glm::cross(t, e1);
      float v = glm::dot(ray.direction, q) * inv;
      if (v < 0.0f || u + v > 1.0f) continue;
      // With a=(0,0,0), b=(0,1,0), c=(1,0,0), a ray from (0.25,0.25,-2) along +z gives u = v =
      // 0.25 and d = 2.
      float d = glm::dot(e2, q) * inv;
      if (d < 0.0f || d > best) continue;
      best = d;
      normal = Ray::SafeNormalize(face);
      hit = true;
    }
  }
  // On a miss, distance and normal keep the caller's values.
  if (hit) distance = best;
  return hit;
}

}  // namespace lab
