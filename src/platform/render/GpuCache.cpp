/*
 * Copies meshes and textures from main memory into OpenGL objects and keeps them for as long as
 * their owners live. Entries are keyed by address and hold a weak reference, which tells a living
 * owner from a new object at a reused address. A lookup compares the stored version with the
 * owner's and uploads again only when they differ. Meshes rebuilt for passing use go through
 * numbered slots that are refilled on each call. Calling Collect now and then drops the entries
 * whose owners are gone.
 */
#include "platform/render/GpuCache.h"

#include <glm/geometric.hpp>

#include <map>
#include <tuple>

#include "platform/render/RenderTarget.h"
#include "platform/render/Shaders.h"

namespace lab {

namespace {

// Fills one vertex attribute and points the slot at it. The vertex array must already be bound,
// because it records both the enabled slot and the buffer bound at the glVertexAttribPointer call.
// Stride 0 means tightly packed values.
template <typename T>
void Attribute(gl::Buffer& buffer, GLuint slot, const std::vector<T>& data, int components) {
  if (!buffer) buffer = gl::MakeBuffer();
  glBindBuffer(GL_ARRAY_BUFFER, buffer.Id());
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(data.size() * sizeof(T)), data.data(), GL_STATIC_DRAW);
  glEnableVertexAttribArray(slot);
  glVertexAttribPointer(slot, components, GL_FLOAT, GL_FALSE, 0, nullptr);
}

// Normals averaged over vertices that share a position, so that the pushed
// out hull of a hard-edged mesh (a cube) has no gaps at its edges.
std::vector<glm::vec3> WeldedNormals(const Mesh& mesh, const std::vector<glm::vec3>& normals) {
  const auto& v = mesh.Vertices();
  std::map<std::tuple<float, float, float>, glm::vec3> sum;
  for (size_t i = 0; i < v.size(); ++i) sum[{v[i].x, v[i].y, v[i].z}] += normals[i];
  std::vector<glm::vec3> out(v.size());
  for (size_t i = 0; i < v.size(); ++i) {
    // At a cube corner, three vertices with normals (1,0,0), (0,1,0) and (0,0,1) sum to (1,1,1),
    // so all three get about (0.577, 0.577, 0.577) and move out together. Where opposite normals
    // cancel to nearly zero there is no direction to scale, and the vertex keeps its own normal.
    glm::vec3 n = sum[{v[i].x, v[i].y, v[i].z}];
    float len = glm::length(n);
    out[i] = len > 1e-6f ? n / len : normals[i];
  }
  return out;
}

}  // namespace

// Refills an existing GpuMesh as well as a new one, reusing its buffers. The version is stored
// before the check for emptiness, so an empty mesh is not tried again until it changes.
void UploadMesh(const Mesh& mesh, GpuMesh& gpu, bool outlineNormals) {
  gpu.version = mesh.Version();
  gpu.subMeshes.clear();
  const size_t n = mesh.VertexCount();
  std::vector<std::uint32_t> all;
  for (int s = 0; s < mesh.SubMeshCount(); ++s) {
    const auto& tris = mesh.GetTriangles(s);
    // Start and count are in indices, not bytes: sub-meshes of 36 and 6 indices give {0, 36} and
    // {36, 6} in the one shared index buffer.
    gpu.subMeshes.push_back({all.size(), tris.size()});
    all.insert(all.end(), tris.begin(), tris.end());
  }
  gpu.empty = n == 0 || all.empty();
  if (gpu.empty) return;
  if (!gpu.vao) gpu.vao = gl::MakeVertexArray();
  glBindVertexArray(gpu.vao.Id());
  Attribute(gpu.positions, shaders::kAttrPosition, mesh.Vertices(), 3);

  std::vector<glm::vec3> normals = mesh.Normals();
  if (normals.size() != n) {
    // Without normals: smooth ones computed on a copy, the mesh stays as it is.
    Mesh copy = mesh;
    copy.RecalculateNormals();
    normals = copy.Normals();
    // Last resort when recalculating still gives no normal per vertex: all point up, so the buffer
    // has as many entries as the positions.
    if (normals.size() != n) normals.assign(n, glm::vec3(0, 1, 0));
  }
  Attribute(gpu.normals, shaders::kAttrNormal, normals, 3);
  if (outlineNormals) {
    Attribute(gpu.outlineNormals, shaders::kAttrOutlineNormal, WeldedNormals(mesh, normals), 3);
  } else {
    // The vertex array may still have this slot enabled from an earlier upload. Left on, drawing
    // would read the old mesh's data, perhaps past its end; switched off, the shader gets one
    // constant value. The other optional attributes below follow the same rule.
    glDisableVertexAttribArray(shaders::kAttrOutlineNormal);
  }
  // An optional attribute counts as present only with exactly one value per vertex; any other
  // count is treated as absent.
  gpu.hasUvs = mesh.Uvs().size() == n;
  gpu.hasColors = mesh.Colors().size() == n;
  if (gpu.hasUvs) {
    Attribute(gpu.uvs, shaders::kAttrUv, mesh.Uvs(), 2);
  } else {
    glDisableVertexAttribArray(shaders::kAttrUv);
  }
  gpu.hasUvs2 = mesh.Uvs2().size() == n;
  if (gpu.hasUvs2) {
    Attribute(gpu.uvs2, shaders::kAttrUv2, mesh.Uvs2(), 2);
  } else {
    glDisableVertexAttribArray(shaders::kAttrUv2);
  }
  if (gpu.hasColors) {
    Attribute(gpu.colors, shaders::kAttrColor, mesh.Colors(), 4);
  } else {
    glDisableVertexAttribArray(shaders::kAttrColor);
  }
  if (!gpu.indices) gpu.indices = gl::MakeBuffer();
  // The index buffer binding belongs to the vertex array, so this must come before the unbinding
  // below, which in turn keeps later index buffer bindings from altering this mesh.
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, gpu.indices.Id());
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(all.size() * sizeof(std::uint32_t)), all.data(),
               GL_STATIC_DRAW);
  glBindVertexArray(0);
}

// Returns nullptr for a null mesh and for one with nothing to draw. The result points into the
// cache entry, so it must not be kept past the entry's removal.
const GpuMesh* MeshCache::Get(const std::shared_ptr<Mesh>& mesh) {
  if (!mesh) return nullptr;
  auto it = entries_.find(mesh.get());
  if (it != entries_.end() && it->second.mesh.lock() != mesh) {
    entries_.erase(it);  // the address was reused by another mesh
    it = entries_.end();
  }
  if (it == entries_.end()) {
    it = entries_.emplace(mesh.get(), Entry{mesh, {}}).first;
    UploadMesh(*mesh, it->second.gpu);
  } else if (it->second.gpu.version != mesh->Version()) {
    UploadMesh(*mesh, it->second.gpu);
  }
  return it->second.gpu.empty ? nullptr : &it->second.gpu;
}

// Uploads on every call without comparing versions, so a second call with the same slot overwrites
// the first mesh. Slots are held by pointer, so growing the list leaves results for other slots in
// place.
const GpuMesh* MeshCache::Transient(const Mesh& mesh, std::size_t slot, bool outlineNormals) {
  while (transient_.size() <= slot) transient_.push_back(std::make_unique<GpuMesh>());
  GpuMesh& gpu = *transient_[slot];
  UploadMesh(mesh, gpu, outlineNormals);
  return gpu.empty ? nullptr : &gpu;
}

void MeshCache::Collect() {
  std::erase_if(entries_, [](const auto& e) { return e.second.mesh.expired(); });
}

GLuint TextureCache::White() {
  if (!white_) {
    white_ = gl::MakeTexture();
    const std::uint8_t px[4] = {255, 255, 255, 255};
    glBindTexture(GL_TEXTURE_2D, white_.Id());
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, px);
    // The default minifying filter expects mipmaps; with only one level the texture would be
    // incomplete and not sample as white.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  }
  return white_.Id();
}

GLuint TextureCache::Get(const std::shared_ptr<Texture>& texture) {
  if (!texture) return 0;
  if (auto* rt = dynamic_cast<RenderTexture*>(texture.get())) {
    // Drawn into by a camera this or an earlier frame: use the GPU picture.
    if (rt->backendHandle) {
      // The cast is unchecked: backendHandle has to hold a RenderTarget. If that target is not
      // valid, the lookup goes on to the texture's CPU image below.
      auto* target = static_cast<RenderTarget*>(rt->backendHandle.get());
      if (target->Valid()) {
        GLuint id = target->ColorTexture();
        glBindTexture(GL_TEXTURE_2D, id);
        GLint filter = texture->filterMode == FilterMode::Point ? GL_NEAREST : GL_LINEAR;
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
        return id;
      }
    }
  }
  auto it = entries_.find(texture.get());
  if (it != entries_.end() && it->second.owner.lock() != texture) {
    entries_.erase(it);
    it = entries_.end();
  }
  if (it == entries_.end()) it = entries_.emplace(texture.get(), Entry{texture}).first;
  Entry& e = it->second;
  // The second test covers new entries and those whose last upload failed; the latter are tried
  // again on each lookup, even at the same version.
  if (e.version != texture->Version() || !e.texture) return Upload(*texture, e);
  return e.texture.Id();
}

GLuint TextureCache::Upload(const Texture& texture, Entry& e) {
  e.version = texture.Version();
  const Texture2D* image = dynamic_cast<const Texture2D*>(&texture);
  if (auto* rt = dynamic_cast<const RenderTexture*>(&texture)) image = &rt->Image();
  // OpenGL reads width x height x bytes per pixel from the pointer without knowing the vector's
  // size, so a mismatch must stop here. The old texture is dropped too, and 0 is returned.
  if (!image || image->Width() <= 0 || image->Height() <= 0 ||
      image->Pixels().size() != static_cast<size_t>(image->Width()) * image->Height() * image->BytesPerPixel()) {
    e.texture.Reset();
    return 0;
  }
  const bool point = texture.filterMode == FilterMode::Point;
  const bool mips = texture.mipmaps && !point;
  GLenum format = image->Format() == TextureFormat::RGBA32 ? GL_RGBA : GL_RGB;
  // The same size and mip setting as last time: rewrite the pixels in place.
  const bool inPlace = e.texture && e.width == image->Width() && e.height == image->Height() && e.mipmaps == mips &&
                       e.srgb == texture.srgb;
  // inPlace has to be settled before this line. After a failed upload the entry keeps its old size
  // but has no texture; tested later, the new name would pass as reusable although it has no
  // storage yet.
  if (!e.texture) e.texture = gl::MakeTexture();
  glBindTexture(GL_TEXTURE_2D, e.texture.Id());
  // RGB rows need not be a multiple of four bytes: 5 pixels take 15 bytes, and the default
  // alignment of 4 would step 16 and skew the picture.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // Rows bottom first on both sides: no flip.
  if (inPlace)
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, image->Width(), image->Height(), format, GL_UNSIGNED_BYTE,
                    image->Pixels().data());
  else
    glTexImage2D(GL_TEXTURE_2D, 0, texture.srgb ? GL_SRGB8_ALPHA8 : GL_RGBA8, image->Width(), image->Height(), 0,
                 format, GL_UNSIGNED_BYTE, image->Pixels().data());
  // Needed after rewriting in place as well, or the smaller levels would still show the old
  // pixels.
  if (mips) glGenerateMipmap(GL_TEXTURE_2D);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                  point  ? GL_NEAREST
                  : mips ? GL_LINEAR_MIPMAP_LINEAR
                         : GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, point ? GL_NEAREST : GL_LINEAR);
  auto wrap = [](WrapMode mode) -> GLint {
    return mode == WrapMode::Clamp ? GL_CLAMP_TO_EDGE : mode == WrapMode::Mirror ? GL_MIRRORED_REPEAT : GL_REPEAT;
  };
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap(texture.wrapMode));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap(texture.wrapModeV.value_or(texture.wrapMode)));
  e.mipmaps = mips;
  e.srgb = texture.srgb;
  // Every successful upload counts, but only new storage counts as an allocation: a first upload
  // and three rewrites at the same size give 4 and 1.
  ++e.uploads;
  if (!inPlace) ++e.allocations;
  e.width = image->Width();
  e.height = image->Height();
  return e.texture.Id();
}

// The pointer serves only as a key and is not followed; a texture without an entry reports 0.
int TextureCache::Uploads(const Texture* texture) const {
  auto it = entries_.find(texture);
  return it == entries_.end() ? 0 : it->second.uploads;
}

int TextureCache::Allocations(const Texture* texture) const {
  auto it = entries_.find(texture);
  return it == entries_.end() ? 0 : it->second.allocations;
}

// Erasing an entry deletes its OpenGL texture through the owning handle, so the context must be
// current.
void TextureCache::Collect() {
  std::erase_if(entries_, [](const auto& e) { return e.second.owner.expired(); });
}

}  // namespace lab
