#pragma once
// GPU copies of CPU data: meshes and textures, uploaded on first use and
// again when their Version() changes, dropped when the CPU object is gone.

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/math/Mesh.h"
#include "platform/render/Gl.h"
#include "platform/scene3d/Texture.h"

namespace lab {

struct GpuMesh {
  gl::VertexArray vao;
  gl::Buffer positions, normals, uvs, uvs2, colors, outlineNormals, indices;
  struct SubMesh {
    std::size_t firstIndex = 0;
    std::size_t indexCount = 0;
  };
  std::vector<SubMesh> subMeshes;
  std::uint64_t version = 0;
  bool empty = true;
  // Generic attribute values are context state, not array state: the
  // drawer sets white / zero for meshes without colours or uvs.
  bool hasColors = false;
  bool hasUvs = false;
  bool hasUvs2 = false;
};

class MeshCache {
 public:
  // nullptr for a mesh without triangles.
  const GpuMesh* Get(const std::shared_ptr<Mesh>& mesh);
  // Uploads a mesh that lives only for one draw (baked lines) into a reused
  // slot. The pointer stays valid while later slots are added, until the
  // same slot is uploaded again.
  // Without outline normals the outline attribute is left out (lines are
  // never outlined).
  const GpuMesh* Transient(const Mesh& mesh, std::size_t slot, bool outlineNormals = true);
  void Collect();
  std::size_t Size() const { return entries_.size(); }

 private:
  struct Entry {
    std::weak_ptr<Mesh> mesh;
    GpuMesh gpu;
  };
  std::unordered_map<const Mesh*, Entry> entries_;
  // Each slot on its own allocation: the list grows while a camera collects
  // its draw items, and items keep pointers to the earlier slots.
  std::vector<std::unique_ptr<GpuMesh>> transient_;
};

void UploadMesh(const Mesh& mesh, GpuMesh& gpu, bool outlineNormals = true);

class TextureCache {
 public:
  // 0 when the texture cannot be shown (empty image). Render textures that
  // the renderer drew into give their framebuffer's colour texture.
  GLuint Get(const std::shared_ptr<Texture>& texture);
  // A 1 x 1 white texture for untextured draws.
  GLuint White();
  void Collect();
  std::size_t Size() const { return entries_.size(); }
  // How often the texture was uploaded and how often that allocated GPU
  // storage (tests, benchmarks); 0 for a texture never uploaded.
  int Uploads(const Texture* texture) const;
  int Allocations(const Texture* texture) const;

 private:
  struct Entry {
    std::weak_ptr<Texture> owner;
    bool weak = false;
    gl::Texture texture;
    std::uint64_t version = ~0ull;
    int width = 0, height = 0;
    bool mipmaps = false;
    bool srgb = false;
    int uploads = 0;
    int allocations = 0;  // uploads that (re)allocated the GPU storage
  };
  GLuint Upload(const Texture& texture, Entry& entry);
  std::unordered_map<const Texture*, Entry> entries_;
  gl::Texture white_;
};

}  // namespace lab
