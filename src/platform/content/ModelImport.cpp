/*
 * Turns the bytes of a glTF or GLB model into engine assets: meshes, materials, animation clips
 * and a JSON template of the object tree. ImportGltf first refuses files whose layout, nesting or
 * required extensions it cannot handle, then lets tinygltf parse the rest, with pictures decoded
 * through LoadImage into a shared ImageSink. An Importer then walks the parsed model; its steps
 * share node paths and finished meshes, so meshes come before nodes and clips, and paths before
 * both. Geometry, rotations, matrices and curves are mirrored along X on the way. Unusable
 * structure fails the import, while unusable pictures, skins and channels are logged and left out.
 * Parts are later looked up by index key or by the name given in the file.
 */
#include "platform/content/ModelImport.h"

#include "platform/content/TinyGltf.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <set>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "platform/anim/AnimationClip.h"
#include "platform/core/Json.h"
#include "platform/core/Log.h"
#include "platform/io/Zip.h"
#include "platform/scene3d/Material.h"

namespace lab {

namespace {

// The list serves two checks: a required extension outside it refuses the file, while one that is
// merely used leads to a warning at most. Add a name here once the importer handles it.
constexpr const char* kSupportedExtensions[] = {"KHR_texture_transform", "KHR_materials_emissive_strength",
                                                "KHR_materials_unlit", "KHR_mesh_quantization"};
// Decoded texture pixels of one model, and of one picture (RGBA: 4 bytes each).
constexpr long long kModelTexturePixels = 64LL * 1024 * 1024;
// Equal to the whole model's budget, 8192 * 8192 = 64 * 1024 * 1024 = 67,108,864 pixels, so a
// single picture of the largest size (256 MB as RGBA) leaves nothing for the others.
constexpr long long kTexturePixels = 8192LL * 8192;
// Joints of one skin and influences per vertex the importer keeps.
constexpr std::size_t kMaxJoints = 1024;
// Four sets of four give at most 16 influences per vertex; further sets are not read.
constexpr int kMaxInfluenceSets = 4;

bool Supported(const std::string& extension) {
  for (const char* e : kSupportedExtensions)
    if (extension == e) return true;
  return false;
}

// One component as a float. Values wider than a byte are copied with memcpy because a buffer gives
// no promise of alignment. Normalised signed types have one value more below zero than above, so
// -128 / 127 = -1.008 is clamped to -1. Unsigned 32-bit values ignore `normalized` and are exact
// up to 2^24. A component type not listed gives 0.
float ComponentValue(const unsigned char* q, int componentType, bool normalized) {
  switch (componentType) {
    case TINYGLTF_COMPONENT_TYPE_FLOAT: {
      float v;
      std::memcpy(&v, q, 4);
      return v;
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
      return normalized ? *q / 255.0f : float(*q);
    case TINYGLTF_COMPONENT_TYPE_BYTE: {
      auto b = static_cast<std::int8_t>(*q);
      return normalized ? std::max(b / 127.0f, -1.0f) : float(b);
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
      std::uint16_t v;
      std::memcpy(&v, q, 2);
      return normalized ? v / 65535.0f : float(v);
    }
    case TINYGLTF_COMPONENT_TYPE_SHORT: {
      std::int16_t v;
      std::memcpy(&v, q, 2);
      return normalized ? std::max(v / 32767.0f, -1.0f) : float(v);
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: {
      std::uint32_t v;
      std::memcpy(&v, q, 4);
      return float(v);
    }
  }
  return 0;
}

// The bytes of `count` elements of `elemSize` bytes at `offset` in a buffer
// view, bounds-checked; nullptr on any inconsistency.
const unsigned char* ViewBytes(const tinygltf::Model& m, int viewIndex, std::size_t offset, std::size_t count,
                               std::size_t elemSize, std::size_t& stride) {
  if (viewIndex < 0 || viewIndex >= static_cast<int>(m.bufferViews.size()) || count == 0) return nullptr;
  const auto& view = m.bufferViews[viewIndex];
  if (view.buffer < 0 || view.buffer >= static_cast<int>(m.buffers.size())) return nullptr;
  const auto& buf = m.buffers[view.buffer].data;
  // A stride of zero is glTF's way of saying the elements are tightly packed.
  stride = view.byteStride ? view.byteStride : elemSize;
  if (stride < elemSize) return nullptr;
  const std::size_t start = view.byteOffset + offset;
  // Tested by division, since stride * (count - 1) + elemSize could itself wrap around and then
  // pass the range check below.
  if (count > (std::numeric_limits<std::size_t>::max() - elemSize) / stride) return nullptr;
  // The last element needs its own bytes but no padding after it: three elements of 12 bytes at
  // stride 16 take 2 * 16 + 12 = 44 bytes, not 48. Buffers may end right there.
  const std::size_t end = start + stride * (count - 1) + elemSize;
  // The range has to fit both the buffer and the view, so an accessor cannot reach into the data
  // of a neighbouring view.
  if (end < start || end > buf.size() || end > view.byteOffset + view.byteLength) return nullptr;
  return buf.data() + start;
}

// Reads every element of `comps` components of an accessor as floats
// (normalised integers as the accessor says), bounds-checked, sparse
// substitutions applied. Empty on any inconsistency.
std::vector<float> ReadAccessorFloats(const tinygltf::Model& m, int index, int comps) {
  if (index < 0 || index >= static_cast<int>(m.accessors.size())) return {};
  const auto& acc = m.accessors[index];
  // The caller states how many components it expects; an accessor of another shape is refused
  // rather than read with wrong strides.
  if (tinygltf::GetNumComponentsInType(acc.type) != comps) return {};
  const int compSize = tinygltf::GetComponentSizeInBytes(acc.componentType);
  // At most 16 Mi numbers (64 MB) an accessor: a sparse accessor without a
  // buffer view states its size without the bytes to back it.
  if (compSize <= 0 || acc.count == 0 || acc.count > (std::size_t{1} << 24) / comps) return {};
  const std::size_t elemSize = static_cast<std::size_t>(compSize) * comps;
  // The bytes are checked before anything is allocated.
  std::size_t stride = 0;
  const unsigned char* p =
      acc.bufferView >= 0 ? ViewBytes(m, acc.bufferView, acc.byteOffset, acc.count, elemSize, stride) : nullptr;
  // A view that was named but fails its check is an error, unlike no view at all, which sparse
  // accessors may use.
  if (acc.bufferView >= 0 && !p) return {};
  std::vector<float> out(acc.count * comps, 0.0f);
  // Without a buffer view the elements are zeros (sparse accessors replace some).
  if (p) {
    for (std::size_t i = 0; i < acc.count; ++i)
      for (int c = 0; c < comps; ++c)
        out[i * comps + c] =
            ComponentValue(p + i * stride + static_cast<std::size_t>(c) * compSize, acc.componentType, acc.normalized);
  } else if (!acc.sparse.isSparse) {
    return {};
  }
  // Sparse data is two parallel arrays: n element indices and n whole elements, which overwrite
  // those elements in the result built above.
  if (acc.sparse.isSparse && acc.sparse.count > 0) {
    const auto n = static_cast<std::size_t>(acc.sparse.count);
    const int indexSize = tinygltf::GetComponentSizeInBytes(acc.sparse.indices.componentType);
    if (indexSize != 1 && indexSize != 2 && indexSize != 4) return {};
    std::size_t istride = 0, vstride = 0;
    const unsigned char* ip = ViewBytes(m, acc.sparse.indices.bufferView,
                                        static_cast<std::size_t>(std::max(0, acc.sparse.indices.byteOffset)), n,
                                        static_cast<std::size_t>(indexSize), istride);
    const unsigned char* vp =
        ViewBytes(m, acc.sparse.values.bufferView, static_cast<std::size_t>(std::max(0, acc.sparse.values.byteOffset)),
                  n, elemSize, vstride);
    if (!ip || !vp) return {};
    // Sparse data is tightly packed whatever the view says.
    istride = static_cast<std::size_t>(indexSize);
    vstride = elemSize;
    // The index passes through a float here. That is exact where it matters: count is at most
    // 2^24, and floats hold integers up to there without rounding.
    for (std::size_t k = 0; k < n; ++k) {
      const auto target =
          static_cast<std::size_t>(ComponentValue(ip + k * istride, acc.sparse.indices.componentType, false));
      // One index out of range discards the whole accessor, so callers don't get half-substituted
      // data.
      if (target >= acc.count) return {};
      for (int c = 0; c < comps; ++c)
        out[target * comps + c] = ComponentValue(vp + k * vstride + static_cast<std::size_t>(c) * compSize,
                                                 acc.componentType, acc.normalized);
    }
  }
  return out;
}

// Vertex indices as integers. They are read directly, not through floats, so that large 32-bit
// indices keep their exact value. Sparse accessors go through ReadAccessorFloats, which knows how
// to apply the substitutions. An empty result means unreadable, or an accessor without elements.
std::vector<std::uint32_t> ReadIndices(const tinygltf::Model& m, int index) {
  if (index < 0 || index >= static_cast<int>(m.accessors.size())) return {};
  const auto& acc = m.accessors[index];
  const int size = tinygltf::GetComponentSizeInBytes(acc.componentType);
  if (size != 1 && size != 2 && size != 4) return {};
  if (acc.sparse.isSparse) {
    std::vector<float> f = ReadAccessorFloats(m, index, 1);
    return {f.begin(), f.end()};
  }
  std::size_t stride = 0;
  const unsigned char* base =
      ViewBytes(m, acc.bufferView, acc.byteOffset, acc.count, static_cast<std::size_t>(size), stride);
  if (!base) return {};
  std::vector<std::uint32_t> out(acc.count);
  for (std::size_t i = 0; i < acc.count; ++i) {
    const unsigned char* p = base + i * stride;
    std::uint32_t v = 0;
    if (size == 1) v = *p;
    if (size == 2) {
      std::uint16_t s;
      std::memcpy(&s, p, 2);
      v = s;
    }
    if (size == 4) std::memcpy(&v, p, 4);
    out[i] = v;
  }
  return out;
}

// Mirrors X: right-handed glTF to the engine's left-handed axes.
glm::vec3 ConvertVector(float x, float y, float z) { return {-x, y, z}; }
// Mirroring X keeps the x part of a rotation and turns around the y and z parts: a quarter turn
// about Y, (0, 0.707, 0, 0.707), becomes (0, -0.707, 0, 0.707). Arguments come in glTF's order x,
// y, z, w, while glm's constructor takes w first.
glm::quat ConvertRotation(float x, float y, float z, float w) { return glm::quat(w, x, -y, -z); }
// A matrix of glTF space in engine space: C M C with C the X mirror.
glm::mat4 ConvertMatrix(const glm::mat4& m) {
  // The mirror is its own inverse, so the same matrix serves on both sides: into glTF space on the
  // right, back to engine space on the left.
  const glm::mat4 c = glm::scale(glm::mat4(1.0f), glm::vec3(-1, 1, 1));
  return c * m * c;
}

// The key of a part by its index, such as "robot/mesh/#0". Unlike the names in the file, which may
// be empty or repeated, it is unique within a model, so the template refers to meshes and
// materials this way.
std::string PartKey(const std::string& model, const char* kind, int i) {
  return model + "/" + kind + "/#" + std::to_string(i);
}
std::string MeshName(const std::string& model, int i) { return PartKey(model, "mesh", i); }
std::string MaterialName(const std::string& model, int i) { return PartKey(model, "material", i); }

// Everything except the two tested modes repeats, which is also glTF's default.
WrapMode Wrap(int gl) {
  if (gl == TINYGLTF_TEXTURE_WRAP_CLAMP_TO_EDGE) return WrapMode::Clamp;
  if (gl == TINYGLTF_TEXTURE_WRAP_MIRRORED_REPEAT) return WrapMode::Mirror;
  return WrapMode::Repeat;
}

// A number from extension data; both a value of another type and an infinity or NaN yield the
// fallback, so neither reaches the texture matrix.
double Number(const tinygltf::Value& v, double fallback) {
  if (v.IsNumber()) {
    double d = v.GetNumberAsDouble();
    return std::isfinite(d) ? d : fallback;
  }
  return fallback;
}

// Decoded pictures of the model, by image index; the loader fills it.
struct ImageSink {
  std::string source;
  // A null entry stands for a picture that could not be decoded; Texture checks for it.
  std::vector<std::shared_ptr<const ImageData>> images;
  long long pixelsLeft = kModelTexturePixels;
};

// Called by tinygltf for a picture's encoded bytes. It returns true even when the picture is
// unusable, because false would make the reader reject the whole model over one texture. The
// decoded pixels go into the sink, not into tinygltf's own image, which stays unfilled.
bool LoadImage(tinygltf::Image*, const int index, std::string*, std::string*, int, int, const unsigned char* bytes,
               int size, void* user) {
  auto* sink = static_cast<ImageSink*>(user);
  if (index < 0 || index > 65535) return true;
  // The slot is made before decoding, so a failure below leaves a null entry at this index and
  // later pictures keep their own.
  if (sink->images.size() <= static_cast<std::size_t>(index)) sink->images.resize(index + 1);
  const std::string what = sink->source + ": image " + std::to_string(index);
  // Each picture within the limit of one texture and of what is left of the
  // model's texture memory; both checked from the header, before decoding.
  const long long limit = std::min(kTexturePixels, sink->pixelsLeft);
  if (size <= 0 || static_cast<std::size_t>(size) > ZipReader::kMaxEntrySize) {
    Log::Errorf("{}: {} bytes is not a picture the player reads; drawn without it", what, size);
    return true;
  }
  std::optional<ImageData> image =
      DecodeImage(std::string_view(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(size)), what, limit);
  if (!image) {
    Log::Errorf("{}: drawn without this texture (limits: {} pixels a picture, {} left of the model's {})", what,
                kTexturePixels, sink->pixelsLeft, kModelTexturePixels);
    return true;
  }
  // Charged with the real size after a successful decode: a 2048 x 2048 picture takes 4,194,304
  // pixels from the budget, a failed one nothing.
  sink->pixelsLeft -= static_cast<long long>(image->width) * image->height;
  sink->images[index] = std::make_shared<const ImageData>(std::move(*image));
  return true;
}

// Holds the state of one import. The methods depend on an order: Meshes fills out.meshes, which
// Node and Animations look into for skins and morph targets; Paths fills nodePaths and nodeDepths,
// which Node, SkinComponent and Animations read. It keeps references to the parsed model and the
// pictures, so both must outlive it.
struct Importer {
  const tinygltf::Model& m;
  std::string model;
  std::string source;
  const ImageSink& images;
  std::vector<std::string> nodePaths;  // path relative to the model's root object
  std::vector<int> nodeDepths;         // levels below the model's root object (1: a scene root)
  std::set<std::string> ignored;       // features used but not drawn, logged once
  ImportedModel out;

  // Gives a node and its descendants their paths, parents first. A non-empty path also marks a
  // node as visited, which works because an unnamed node gets a name such as "Node3".
  void Paths(int index, const std::string& parentPath, int depth) {
    const auto& node = m.nodes[index];
    std::string name = node.name.empty() ? "Node" + std::to_string(index) : node.name;
    std::string path = parentPath.empty() ? name : parentPath + "/" + name;
    nodePaths[index] = path;
    nodeDepths[index] = depth;
    // Bounds the recursion here and in Node, which later walks the same tree. Scene roots have
    // depth 1, so 60 levels pass and the 61st throws.
    if (depth > 60) throw std::runtime_error("the node tree is too deep");
    for (int c : node.children) {
      // The path test catches nodes with two parents as well as cycles: an ancestor already has
      // its path when a descendant names it, so the recursion ends.
      if (c < 0 || c >= static_cast<int>(m.nodes.size()) || !nodePaths[c].empty())
        throw std::runtime_error("node " + std::to_string(index) + " has a bad or repeated child");
      Paths(c, path, depth + 1);
    }
  }

  // The joints' paths and bind poses of a node's skin, or JSON null when the skin cannot be used;
  // the mesh is then kept without joints. Both arrays follow the order of skin.joints, because the
  // vertices refer to joints by their position in that list.
  lab::Json SkinComponent(const tinygltf::Node& node) {
    const auto& skin = m.skins[node.skin];
    if (skin.joints.empty() || skin.joints.size() > kMaxJoints) {
      Log::Warningf("{}: skin {}: {} joints; drawn unskinned", source, node.skin, skin.joints.size());
      return nullptr;
    }
    lab::Json joints = lab::Json::array();
    for (int j : skin.joints) {
      // An empty path means that Paths did not reach the joint from the scene's roots, so there
      // would be no object for it to follow.
      if (j < 0 || j >= static_cast<int>(m.nodes.size()) || nodePaths[j].empty()) {
        Log::Warningf("{}: skin {}: joint {} is not in the scene; drawn unskinned", source, node.skin, j);
        return nullptr;
      }
      joints.push_back(nodePaths[j]);
    }
    std::vector<float> bind;
    if (skin.inverseBindMatrices >= 0) {
      bind = ReadAccessorFloats(m, skin.inverseBindMatrices, 16);
      if (bind.size() != skin.joints.size() * 16) {
        Log::Warningf("{}: skin {}: unreadable inverse bind matrices; drawn unskinned", source, node.skin);
        return nullptr;
      }
    } else {
      // glTF lets a skin leave out its inverse bind matrices, which then count as identity.
      for (std::size_t j = 0; j < skin.joints.size(); ++j) {
        const glm::mat4 identity(1.0f);
        bind.insert(bind.end(), glm::value_ptr(identity), glm::value_ptr(identity) + 16);
      }
    }
    lab::Json bindposes = lab::Json::array();
    for (std::size_t j = 0; j < skin.joints.size(); ++j) {
      // Bind poses are stored flat, 16 numbers a joint in glm's column order; joint 2 starts at
      // number 32.
      const glm::mat4 e = ConvertMatrix(glm::make_mat4(&bind[j * 16]));
      for (int k = 0; k < 16; ++k) bindposes.push_back(glm::value_ptr(e)[k]);
    }
    return {{"joints", joints}, {"bindposes", bindposes}};
  }

  // Builds the template object of a node and, by recursion, of its children. Child indices are
  // used unchecked here because Paths has already validated them, so it must have run for the
  // whole scene.
  lab::Json Node(int index) {
    const auto& node = m.nodes[index];
    const std::string& path = nodePaths[index];
    std::string name = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    lab::Json j = {{"name", name}};
    glm::vec3 t(0), s(1);
    glm::quat r(1, 0, 0, 0);
    // glTF gives a node either a matrix or separate translation, rotation and scale; a matrix has
    // to be taken apart, as the template stores the three separately.
    if (node.matrix.size() == 16) {
      glm::mat4 mat = glm::make_mat4(node.matrix.data());
      t = glm::vec3(mat[3]);
      // The length of each of the first three columns is the scale along that axis. Dividing it
      // out leaves the rotation; a zero length is replaced by 1 in the division to avoid NaN.
      s = {glm::length(glm::vec3(mat[0])), glm::length(glm::vec3(mat[1])), glm::length(glm::vec3(mat[2]))};
      glm::mat3 rot(glm::vec3(mat[0]) / (s.x ? s.x : 1), glm::vec3(mat[1]) / (s.y ? s.y : 1),
                    glm::vec3(mat[2]) / (s.z ? s.z : 1));
      // A mirroring matrix keeps its mirror as a negative scale.
      if (glm::determinant(rot) < 0) {
        // Negating both the scale and the column leaves their product unchanged and makes the rest
        // a proper rotation, as quat_cast needs. For diag(-2, 1, 1) the lengths are (2, 1, 1) and
        // the determinant -1, so the result is scale (-2, 1, 1) with no rotation.
        s.x = -s.x;
        rot[0] = -rot[0];
      }
      glm::quat q = glm::quat_cast(rot);
      r = ConvertRotation(q.x, q.y, q.z, q.w);
      t = ConvertVector(t.x, t.y, t.z);
    } else {
      if (node.translation.size() == 3)
        t = ConvertVector(float(node.translation[0]), float(node.translation[1]), float(node.translation[2]));
      if (node.rotation.size() == 4)
        r = ConvertRotation(float(node.rotation[0]), float(node.rotation[1]), float(node.rotation[2]),
                            float(node.rotation[3]));
      // Scale needs no conversion: mirroring X before and after a scale along the axes cancels
      // out.
      if (node.scale.size() == 3) s = {float(node.scale[0]), float(node.scale[1]), float(node.scale[2])};
    }
    // Parts equal to their defaults are left out, and with them the whole transform if nothing
    // remains.
    lab::Json tr = lab::Json::object();
    if (t != glm::vec3(0)) tr["position"] = {t.x, t.y, t.z};
    if (r != glm::quat(1, 0, 0, 0)) tr["rotation"] = {r.x, r.y, r.z, r.w};
    if (s != glm::vec3(1)) tr["scale"] = {s.x, s.y, s.z};
    if (!tr.empty()) j["transform"] = std::move(tr);
    if (node.mesh >= 0 && node.mesh < static_cast<int>(m.meshes.size())) {
      lab::Json materials = lab::Json::array();
      // The two tests below must stay the same as those in Meshes. That one adds a submesh for
      // each primitive it keeps, in this order, and the materials are matched to submeshes by
      // position.
      for (auto& prim : m.meshes[node.mesh].primitives) {
        if (prim.mode != TINYGLTF_MODE_TRIANGLES && prim.mode != -1) continue;
        if (prim.attributes.find("POSITION") == prim.attributes.end()) continue;
        if (prim.material >= 0 && prim.material < static_cast<int>(m.materials.size()))
          materials.push_back(MaterialName(model, prim.material));
        else
          materials.push_back("Materials/default");
      }
      // Built by moves: a JSON initializer list copies what it holds.
      lab::Json renderer = {{"type", "MeshRenderer"}};
      renderer["materials"] = std::move(materials);
      j["components"] = lab::Json::array({{{"type", "MeshFilter"}, {"mesh", MeshName(model, node.mesh)}}});
      j["components"].push_back(std::move(renderer));
      // Indexed by the glTF mesh number, which holds because Meshes adds one asset per glTF mesh,
      // even for a mesh without usable primitives.
      const MeshAsset& mesh = out.meshes[node.mesh];
      lab::Json deform = lab::Json::object();
      if (node.skin >= 0 && node.skin < static_cast<int>(m.skins.size())) {
        if (mesh.deformation && mesh.deformation->influences > 0) {
          lab::Json skin = SkinComponent(node);
          if (!skin.is_null()) {
            // Joint paths start at the model's root object, so the component is told how many
            // levels above its own object that root lies.
            deform["rootLevels"] = nodeDepths[index];
            deform["joints"] = skin["joints"];
            deform["bindposes"] = skin["bindposes"];
          }
        }
      }
      if (mesh.deformation && !mesh.deformation->morphTargets.empty()) {
        // A node's own weights replace those of its mesh. The list is then fitted to the number of
        // morph targets: with three targets and the weights {0.5} it becomes [0.5, 0, 0], and a
        // weight that is not finite becomes 0.
        const std::vector<double>& w = node.weights.empty() ? m.meshes[node.mesh].weights : node.weights;
        lab::Json weights = lab::Json::array();
        for (std::size_t k = 0; k < mesh.deformation->morphTargets.size(); ++k)
          weights.push_back(k < w.size() && std::isfinite(w[k]) ? float(w[k]) : 0.0f);
        deform["weights"] = weights;
      }
      // A mesh with neither a usable skin nor morph targets gets no SkinnedMesh and is drawn from
      // its MeshFilter alone.
      if (!deform.empty()) {
        lab::Json c = {{"type", "SkinnedMesh"}};
        for (auto& [k, v] : deform.items()) c[k] = v;
        j["components"].push_back(std::move(c));
      }
    }
    if (node.camera >= 0) ignored.insert("cameras");
    if (!node.children.empty()) {
      lab::Json children = lab::Json::array();
      for (int c : node.children) children.push_back(Node(c));
      j["children"] = std::move(children);
    }
    return j;
  }

  // One primitive's vertices in engine axes, before they join the mesh.
  struct Prim {
    // The arrays run parallel, one entry per vertex. An attribute the primitive lacks stays empty,
    // which is how Meshes recognises it.
    std::vector<glm::vec3> p, n;
    std::vector<glm::vec2> uv, uv2;
    std::vector<glm::vec4> color;
    // Joints and weights hold `influences` entries per vertex, so those of vertex v start at v *
    // influences.
    std::vector<std::uint16_t> joints;
    std::vector<float> weights;
    int influences = 0;
    std::vector<MeshDeformation::MorphTarget> targets;
    std::vector<std::uint32_t> idx;  // glTF winding
  };

  // Reads positions, normals or morph offsets in engine axes. The mirror is linear, so it is as
  // right for offsets as for points. Empty when the accessor is unreadable.
  std::vector<glm::vec3> Vec3s(int accessor) {
    std::vector<float> f = ReadAccessorFloats(m, accessor, 3);
    std::vector<glm::vec3> v(f.size() / 3);
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = ConvertVector(f[i * 3], f[i * 3 + 1], f[i * 3 + 2]);
    return v;
  }

  // Replaces `v` by the elements that `idx` picks, in that order, each made of `per` consecutive
  // values: with idx {2, 0} and per 4 the result is values 8 to 11, then 0 to 3. An empty array
  // stays empty, so an absent attribute remains absent. The indices must have been range-checked.
  template <typename T>
  static void Gather(std::vector<T>& v, const std::vector<std::uint32_t>& idx, std::size_t per = 1) {
    if (v.empty()) return;
    std::vector<T> g;
    g.reserve(idx.size() * per);
    for (std::uint32_t i : idx) g.insert(g.end(), v.begin() + i * per, v.begin() + (i + 1) * per);
    v = std::move(g);
  }

  // Reads one primitive into `out`, which hides the importer's member of the same name here.
  // Unreadable positions or indices throw and end the import, since nothing could be drawn from
  // them. Optional attributes whose length does not match the vertex count are dropped instead.
  bool ReadPrim(const tinygltf::Primitive& prim, const std::string& meshName, Prim& out) {
    auto attr = [&](const char* name) {
      auto it = prim.attributes.find(name);
      return it == prim.attributes.end() ? -1 : it->second;
    };
    out.p = Vec3s(attr("POSITION"));
    if (out.p.empty()) throw std::runtime_error("mesh " + meshName + " has unreadable positions");
    const std::size_t count = out.p.size();
    if (attr("NORMAL") >= 0) {
      out.n = Vec3s(attr("NORMAL"));
      // Dropping the normals leads to the flat shading further down, just as if the file had none.
      if (out.n.size() != count) out.n.clear();
    }
    for (int set = 0; set < 2; ++set) {
      int a = attr(set == 0 ? "TEXCOORD_0" : "TEXCOORD_1");
      if (a < 0) continue;
      std::vector<float> uv = ReadAccessorFloats(m, a, 2);
      if (uv.size() != count * 2) continue;
      auto& dst = set == 0 ? out.uv : out.uv2;
      // glTF's UV origin is the top left; the engine's the bottom left.
      for (std::size_t v = 0; v < count; ++v) dst.push_back({uv[v * 2], 1.0f - uv[v * 2 + 1]});
    }
    if (attr("TEXCOORD_2") >= 0) ignored.insert("texture coordinates past TEXCOORD_1");
    if (int a = attr("COLOR_0"); a >= 0) {
      const int comps = tinygltf::GetNumComponentsInType(m.accessors[a].type);
      std::vector<float> c = comps == 3 || comps == 4 ? ReadAccessorFloats(m, a, comps) : std::vector<float>{};
      if (c.size() == count * comps)
        for (std::size_t v = 0; v < count; ++v)
          out.color.push_back({c[v * comps], c[v * comps + 1], c[v * comps + 2], comps == 4 ? c[v * comps + 3] : 1});
    }
    // Influence sets are joined into one wider row per vertex. Reading stops at the first set that
    // is absent or does not fit, so the rows have no gaps.
    for (int set = 0; set < kMaxInfluenceSets; ++set) {
      int ja = attr(("JOINTS_" + std::to_string(set)).c_str());
      int wa = attr(("WEIGHTS_" + std::to_string(set)).c_str());
      if (ja < 0 || wa < 0) break;
      std::vector<float> j = ReadAccessorFloats(m, ja, 4);
      std::vector<float> w = ReadAccessorFloats(m, wa, 4);
      if (j.size() != count * 4 || w.size() != count * 4) break;
      // The row width changes, so both arrays are rebuilt. When a second set joins the first,
      // vertex 2's old entries move from 8..11 to 16..19 and the new ones take 20..23.
      std::vector<std::uint16_t> joints(count * (out.influences + 4));
      std::vector<float> weights(count * (out.influences + 4));
      for (std::size_t v = 0; v < count; ++v) {
        for (int k = 0; k < out.influences; ++k) {
          joints[v * (out.influences + 4) + k] = out.joints[v * out.influences + k];
          weights[v * (out.influences + 4) + k] = out.weights[v * out.influences + k];
        }
        for (int k = 0; k < 4; ++k) {
          // Clamped before the cast, because converting a float outside the range of the integer
          // type is undefined in C++.
          joints[v * (out.influences + 4) + out.influences + k] =
              static_cast<std::uint16_t>(std::clamp(j[v * 4 + k], 0.0f, 65535.0f));
          weights[v * (out.influences + 4) + out.influences + k] = w[v * 4 + k];
        }
      }
      out.joints = std::move(joints);
      out.weights = std::move(weights);
      out.influences += 4;
    }
    for (const auto& target : prim.targets) {
      MeshDeformation::MorphTarget t;
      if (auto it = target.find("POSITION"); it != target.end()) t.positions = Vec3s(it->second);
      if (auto it = target.find("NORMAL"); it != target.end()) t.normals = Vec3s(it->second);
      // A target without usable positions still keeps its place with zero offsets; otherwise later
      // targets would shift and weights would drive the wrong shape.
      if (t.positions.size() != count) t.positions.assign(count, glm::vec3(0));
      if (t.normals.size() != count) t.normals.clear();
      if (target.count("TANGENT")) ignored.insert("morph targets of tangents");
      out.targets.push_back(std::move(t));
    }
    if (prim.indices >= 0) {
      out.idx = ReadIndices(m, prim.indices);
      if (out.idx.empty()) throw std::runtime_error("mesh " + meshName + " has unreadable indices");
    } else {
      // Without indices the vertices form triangles in the order they are stored.
      for (std::size_t v = 0; v < count; ++v) out.idx.push_back(static_cast<std::uint32_t>(v));
    }
    // Cuts off an incomplete last triangle: 8 indices become 6.
    out.idx.resize(out.idx.size() / 3 * 3);
    // Has to precede the Gather calls, which use the indices without a check, and the joining of
    // primitives, where a stray index would land in another primitive's vertices.
    for (std::uint32_t i : out.idx)
      if (i >= count) throw std::runtime_error("mesh " + meshName + " has an index out of range");
    if (out.n.empty()) {
      // Without normals glTF asks for flat shading: every triangle gets
      // vertices of its own with the face's normal.
      Gather(out.p, out.idx);
      // Every per-vertex array goes through the same indices, morph targets included, or the
      // arrays would no longer describe the same vertices.
      Gather(out.uv, out.idx);
      Gather(out.uv2, out.idx);
      Gather(out.color, out.idx);
      Gather(out.joints, out.idx, static_cast<std::size_t>(out.influences));
      Gather(out.weights, out.idx, static_cast<std::size_t>(out.influences));
      for (auto& t : out.targets) {
        Gather(t.positions, out.idx);
        Gather(t.normals, out.idx);
      }
      // The normals are computed after the mirror and after the split, so vertices k to k + 2 are
      // one triangle. For a glTF triangle (0,0,0), (1,0,0), (0,1,0) the second corner is now
      // (-1,0,0), and the cross product gives (0,0,1), the same side as before.
      out.n.resize(out.p.size());
      for (std::size_t k = 0; k + 2 < out.p.size(); k += 3) {
        // Engine winding is a, c, b (X mirrored): its outward normal.
        glm::vec3 n = glm::cross(out.p[k + 2] - out.p[k], out.p[k + 1] - out.p[k]);
        float len = glm::length(n);
        // A triangle without area has no direction to normalise; it gets an upward normal instead
        // of a division by zero.
        n = len > 1e-12f ? n / len : glm::vec3(0, 1, 0);
        out.n[k] = out.n[k + 1] = out.n[k + 2] = n;
      }
      // Done last, since the old indices were needed for the gathering. The vertices now lie in
      // triangle order, so the new indices simply count up.
      for (std::size_t v = 0; v < out.idx.size(); ++v) out.idx[v] = static_cast<std::uint32_t>(v);
    }
    return true;
  }

  // Joins the primitives of each glTF mesh into one asset with a submesh per primitive. It takes
  // two passes: the first reads the primitives and finds which attributes occur and the largest
  // number of influences, the second appends them with that common layout. An attribute array must
  // end up either empty or as long as the positions.
  void Meshes() {
    for (int i = 0; i < static_cast<int>(m.meshes.size()); ++i) {
      MeshAsset mesh;
      mesh.name = MeshName(model, i);
      // Kept parallel to out.meshes; FindMesh uses the position of a name in this list to find the
      // mesh.
      out.meshNames.push_back(m.meshes[i].name);
      auto deformation = std::make_shared<MeshDeformation>();
      std::size_t targetCount = 0;
      for (auto& prim : m.meshes[i].primitives) targetCount = std::max(targetCount, prim.targets.size());
      deformation->morphTargets.resize(targetCount);
      int influences = 0;
      bool hasUv = false, hasUv2 = false, hasColor = false;
      std::vector<Prim> prims;
      for (auto& prim : m.meshes[i].primitives) {
        // A mode of -1 counts as triangles, which is glTF's default when none is stated.
        if (prim.mode != TINYGLTF_MODE_TRIANGLES && prim.mode != -1) {
          Log::Warningf("{}: mesh {}: a primitive that is not triangles is skipped", source, mesh.name);
          continue;
        }
        if (prim.attributes.find("POSITION") == prim.attributes.end()) continue;
        Prim p;
        ReadPrim(prim, mesh.name, p);
        influences = std::max(influences, p.influences);
        hasUv |= !p.uv.empty();
        hasUv2 |= !p.uv2.empty();
        hasColor |= !p.color.empty();
        prims.push_back(std::move(p));
      }
      deformation->influences = influences;
      // Attributes that some primitives lack get neutral values there.
      for (Prim& p : prims) {
        // The number of vertices already in the mesh. Added to the primitive's own indices it
        // points them at the right place: after a primitive of 24 vertices, the next one's index 0
        // becomes 24.
        auto base = static_cast<std::uint32_t>(mesh.positions.size());
        const std::size_t count = p.p.size();
        mesh.positions.insert(mesh.positions.end(), p.p.begin(), p.p.end());
        mesh.normals.insert(mesh.normals.end(), p.n.begin(), p.n.end());
        if (hasUv)
          p.uv.empty() ? mesh.uvs.insert(mesh.uvs.end(), count, glm::vec2(0))
                       : mesh.uvs.insert(mesh.uvs.end(), p.uv.begin(), p.uv.end());
        if (hasUv2)
          p.uv2.empty() ? mesh.uvs2.insert(mesh.uvs2.end(), count, glm::vec2(0))
                        : mesh.uvs2.insert(mesh.uvs2.end(), p.uv2.begin(), p.uv2.end());
        if (hasColor)
          p.color.empty() ? mesh.colors.insert(mesh.colors.end(), count, glm::vec4(1))
                          : mesh.colors.insert(mesh.colors.end(), p.color.begin(), p.color.end());
        if (influences > 0) {
          // Rows are widened to the mesh's common width. A primitive with 4 influences in a mesh
          // with 8 gets joint 0 with weight 0 in the other four places, which adds no movement.
          for (std::size_t v = 0; v < count; ++v)
            for (int k = 0; k < influences; ++k) {
              const bool has = k < p.influences;
              deformation->joints.push_back(has ? p.joints[v * p.influences + k] : 0);
              deformation->weights.push_back(has ? p.weights[v * p.influences + k] : 0.0f);
            }
        }
        // A primitive may have fewer targets than the mesh. It gets zero offsets for the rest, so
        // each target covers the vertices of the whole mesh.
        for (std::size_t t = 0; t < targetCount; ++t) {
          auto& dst = deformation->morphTargets[t];
          if (t < p.targets.size()) {
            dst.positions.insert(dst.positions.end(), p.targets[t].positions.begin(), p.targets[t].positions.end());
            // Target normals start with the first primitive that has them. The resize then fills
            // in zeros for the vertices before it: if that primitive begins at vertex 24, 24 zero
            // normals come first. Later primitives add their own normals or zeros, so the resize
            // changes nothing for them.
            if (!p.targets[t].normals.empty() || !dst.normals.empty()) {
              dst.normals.resize(base, glm::vec3(0));
              if (p.targets[t].normals.empty())
                dst.normals.insert(dst.normals.end(), count, glm::vec3(0));
              else
                dst.normals.insert(dst.normals.end(), p.targets[t].normals.begin(), p.targets[t].normals.end());
            }
          } else {
            dst.positions.insert(dst.positions.end(), count, glm::vec3(0));
            if (!dst.normals.empty()) dst.normals.insert(dst.normals.end(), count, glm::vec3(0));
          }
        }
        MeshAsset::SubMesh sub{static_cast<std::uint32_t>(mesh.indices.size()), 0};
        for (std::size_t k = 0; k + 2 < p.idx.size(); k += 3) {
          // Mirroring X turns the winding around.
          mesh.indices.push_back(base + p.idx[k]);
          mesh.indices.push_back(base + p.idx[k + 2]);
          mesh.indices.push_back(base + p.idx[k + 1]);
        }
        // Taken from the indices actually added, so it stays right for a primitive that
        // contributes no triangle.
        sub.indexCount = static_cast<std::uint32_t>(mesh.indices.size()) - sub.firstIndex;
        mesh.subMeshes.push_back(sub);
      }
      for (auto& t : deformation->morphTargets)
        if (!t.normals.empty()) t.normals.resize(mesh.positions.size(), glm::vec3(0));
      // Plain meshes keep a null deformation, so users of the field have to test the pointer
      // first, as Node does.
      if (!deformation->Empty()) mesh.deformation = std::move(deformation);
      out.meshes.push_back(std::move(mesh));
    }
  }

  // The texture a material's texture reference names, with its sampler and
  // transform; nullopt when it is absent or its picture could not be read.
  std::optional<MaterialTexture> Texture(int index, int texCoord, const tinygltf::ExtensionMap& ext, bool srgb,
                                         const char* what, const std::string& material) {
    // A negative index means that the material has no such texture; this is normal and is not
    // logged.
    if (index < 0) return std::nullopt;
    if (index >= static_cast<int>(m.textures.size())) {
      Log::Warningf("{}: material {}: {} names texture {}, which is not there", source, material, what, index);
      return std::nullopt;
    }
    const auto& tex = m.textures[index];
    for (auto& [name, value] : tex.extensions) {
      (void)value;
      ignored.insert("the texture extension " + name);
    }
    if (tex.source < 0 || tex.source >= static_cast<int>(images.images.size()) || !images.images[tex.source]) {
      // The warning is for pictures named by a file, where the uri tells the user what to look
      // for. Those without a uri get no second message here; LoadImage reports the ones it cannot
      // decode.
      if (tex.source >= 0 && tex.source < static_cast<int>(m.images.size()) && !m.images[tex.source].uri.empty() &&
          (tex.source >= static_cast<int>(images.images.size()) || !images.images[tex.source]))
        Log::Warningf("{}: material {}: the picture \"{}\" of its {} is missing or unreadable; drawn without it",
                      source, material, m.images[tex.source].uri, what);
      return std::nullopt;
    }
    MaterialTexture t;
    t.image = images.images[tex.source];
    t.srgb = srgb;
    t.uvSet = texCoord;
    if (tex.sampler >= 0 && tex.sampler < static_cast<int>(m.samplers.size())) {
      const auto& s = m.samplers[tex.sampler];
      if (s.magFilter == TINYGLTF_TEXTURE_FILTER_NEAREST) t.filter = FilterMode::Point;
      // An unstated minification filter (-1) gets mipmaps, as do the four mipmap modes; plain
      // NEAREST and LINEAR turn them off. Without a sampler the defaults of MaterialTexture stay.
      t.mipmaps = s.minFilter == -1 || s.minFilter == TINYGLTF_TEXTURE_FILTER_NEAREST_MIPMAP_NEAREST ||
                  s.minFilter == TINYGLTF_TEXTURE_FILTER_LINEAR_MIPMAP_NEAREST ||
                  s.minFilter == TINYGLTF_TEXTURE_FILTER_NEAREST_MIPMAP_LINEAR ||
                  s.minFilter == TINYGLTF_TEXTURE_FILTER_LINEAR_MIPMAP_LINEAR;
      t.wrapU = Wrap(s.wrapS);
      t.wrapV = Wrap(s.wrapT);
    }
    if (auto it = ext.find("KHR_texture_transform"); it != ext.end() && it->second.IsObject()) {
      const tinygltf::Value& v = it->second;
      glm::vec2 offset(0), scale(1);
      if (v.Has("offset") && v.Get("offset").ArrayLen() == 2)
        offset = {Number(v.Get("offset").Get(0), 0), Number(v.Get("offset").Get(1), 0)};
      if (v.Has("scale") && v.Get("scale").ArrayLen() == 2)
        scale = {Number(v.Get("scale").Get(0), 1), Number(v.Get("scale").Get(1), 1)};
      const float rotation = v.Has("rotation") ? float(Number(v.Get("rotation"), 0)) : 0.0f;
      // The extension may override the texture coordinate set. It is clamped before the cast to
      // int; the upper limit of 8 has no meaning of its own, as sets above 1 are refused below.
      if (v.Has("texCoord")) t.uvSet = static_cast<int>(std::clamp(Number(v.Get("texCoord"), 0), 0.0, 8.0));
      // In glTF's uv: T * R * S; the engine's v runs the other way (F).
      const glm::mat3 tr(1, 0, 0, 0, 1, 0, offset.x, offset.y, 1);
      const float c = std::cos(rotation), sn = std::sin(rotation);
      const glm::mat3 rot(c, -sn, 0, sn, c, 0, 0, 0, 1);
      const glm::mat3 sc(scale.x, 0, 0, 0, scale.y, 0, 0, 0, 1);
      const glm::mat3 flip(1, 0, 0, 0, -1, 0, 0, 1, 1);
      // Read from right to left: engine uv to glTF uv, scale, rotate, move, and back. The flip v
      // -> 1 - v undoes itself. With just an offset of (0, 0.25), v becomes 1 - v, then 1.25 - v,
      // and finally v - 0.25.
      const glm::mat3 total = flip * tr * rot * sc * flip;
      // glm indexes by column first, so these lines pick out the top two rows; a row times (u, v,
      // 1) gives the new u or v.
      t.uvRow0 = {total[0][0], total[1][0], total[2][0]};
      t.uvRow1 = {total[0][1], total[1][1], total[2][1]};
    }
    // Tested after the transform, because that may have changed the set. Meshes carry two sets, so
    // a texture on a higher one is left out.
    if (t.uvSet > 1) {
      ignored.insert("texture coordinates past TEXCOORD_1");
      return std::nullopt;
    }
    return t;
  }

  // Makes one asset per glTF material, in the same order, so that the index in its key and in
  // out.materialNames agrees. Textures that cannot be used are skipped and the factors still
  // apply.
  void Materials() {
    for (int i = 0; i < static_cast<int>(m.materials.size()); ++i) {
      const auto& src = m.materials[i];
      out.materialNames.push_back(src.name);
      MaterialAsset mat;
      mat.name = MaterialName(model, i);
      const std::string label = src.name.empty() ? std::to_string(i) : src.name;
      const auto& f = src.pbrMetallicRoughness.baseColorFactor;
      Color c = f.size() == 4 ? Color(float(f[0]), float(f[1]), float(f[2]), float(f[3])) : Color::White();
      mat.colors["_Color"] = c;
      mat.floats["_Metallic"] = float(src.pbrMetallicRoughness.metallicFactor);
      // The engine's value is smoothness, the opposite of glTF's roughness: 0.8 becomes 0.2.
      mat.floats["_Glossiness"] = 1.0f - float(src.pbrMetallicRoughness.roughnessFactor);
      const auto& pbr = src.pbrMetallicRoughness;
      // Base colour and emissive pictures are marked as sRGB; normal and occlusion pictures hold
      // data, not colours, and must be used as stored.
      if (auto t = Texture(pbr.baseColorTexture.index, pbr.baseColorTexture.texCoord, pbr.baseColorTexture.extensions,
                           true, "base colour texture", label))
        mat.images["_MainTex"] = *t;
      if (auto t = Texture(src.emissiveTexture.index, src.emissiveTexture.texCoord, src.emissiveTexture.extensions,
                           true, "emissive texture", label))
        mat.images["_EmissionMap"] = *t;
      if (auto t = Texture(src.normalTexture.index, src.normalTexture.texCoord, src.normalTexture.extensions, false,
                           "normal texture", label)) {
        mat.images["_BumpMap"] = *t;
        mat.floats["_BumpScale"] = float(src.normalTexture.scale);
      }
      if (auto t = Texture(src.occlusionTexture.index, src.occlusionTexture.texCoord, src.occlusionTexture.extensions,
                           false, "occlusion texture", label)) {
        mat.images["_OcclusionMap"] = *t;
        mat.floats["_OcclusionStrength"] = float(src.occlusionTexture.strength);
      }
      if (pbr.metallicRoughnessTexture.index >= 0) ignored.insert("metallic-roughness textures");
      float emissiveStrength = 1.0f;
      // Runs before the emissive colour is set, since the strength found here multiplies it: a
      // factor of 0.5 with strength 4 gives 2, so the result may exceed 1.
      for (auto& [name, value] : src.extensions) {
        if (name == "KHR_materials_emissive_strength") {
          if (value.Has("emissiveStrength")) emissiveStrength = float(Number(value.Get("emissiveStrength"), 1));
        } else if (name == "KHR_materials_unlit") {
          mat.shader = "Unlit/glTF";
        } else {
          ignored.insert("the material extension " + name);
        }
      }
      const auto& e = src.emissiveFactor;
      if (e.size() == 3 && (e[0] > 0 || e[1] > 0 || e[2] > 0))
        mat.colors["_EmissionColor"] =
            Color(float(e[0]) * emissiveStrength, float(e[1]) * emissiveStrength, float(e[2]) * emissiveStrength, 1.0f);
      if (src.alphaMode == "BLEND") {
        mat.floats["_AlphaMode"] = static_cast<float>(AlphaMode::Blend);
        mat.renderQueue = 3000;
      } else if (src.alphaMode == "MASK") {
        mat.floats["_AlphaMode"] = static_cast<float>(AlphaMode::Mask);
        // The fallback of 0.5 is glTF's own default for the cutoff.
        mat.floats["_Cutoff"] = std::isfinite(src.alphaCutoff) ? float(src.alphaCutoff) : 0.5f;
        mat.renderQueue = 2450;
      } else {
        mat.floats["_AlphaMode"] = static_cast<float>(AlphaMode::Opaque);
      }
      if (src.doubleSided) mat.floats["_Cull"] = 0.0f;
      out.materials.push_back(std::move(mat));
    }
  }

  // Keys of one channel: [time, value] or, for cubic splines,
  // [time, value, in-tangent, out-tangent].
  void Animations() {
    // Each animation becomes one clip with a curve per component, so a rotation channel gives four
    // curves. Channels that aim at nothing usable are passed over, and the clip is added even if
    // no curve is left.
    for (int a = 0; a < static_cast<int>(m.animations.size()); ++a) {
      const auto& anim = m.animations[a];
      std::string name = anim.name.empty() ? "Take" + std::to_string(a) : anim.name;
      lab::Json curves = lab::Json::array();
      float length = 0;
      for (auto& ch : anim.channels) {
        if (ch.target_node < 0 || ch.target_node >= static_cast<int>(m.nodes.size())) continue;
        if (ch.sampler < 0 || ch.sampler >= static_cast<int>(anim.samplers.size())) continue;
        if (nodePaths[ch.target_node].empty()) continue;  // not in the scene
        const auto& sampler = anim.samplers[ch.sampler];
        const bool weights = ch.target_path == "weights";
        int comps = ch.target_path == "rotation" ? 4 : 3;
        if (weights) {
          const auto& node = m.nodes[ch.target_node];
          const int mesh = node.mesh;
          // Weight curves need the finished mesh to know how many targets there are, which is why
          // Meshes must run earlier.
          if (mesh < 0 || mesh >= static_cast<int>(out.meshes.size()) || !out.meshes[mesh].deformation ||
              out.meshes[mesh].deformation->morphTargets.empty())
            continue;
          comps = static_cast<int>(out.meshes[mesh].deformation->morphTargets.size());
        } else if (ch.target_path != "translation" && ch.target_path != "rotation" && ch.target_path != "scale") {
          continue;
        }
        std::vector<float> times = ReadAccessorFloats(m, sampler.input, 1);
        // Weights are read as scalars, one per target per key.
        std::vector<float> values = ReadAccessorFloats(m, sampler.output, weights ? 1 : comps);
        const bool cubic = sampler.interpolation == "CUBICSPLINE";
        const size_t perKey = cubic ? 3 : 1;  // in-tangent, value, out-tangent
        // Ensures that the indexing below stays within `values`. A cubic rotation with 5 keys must
        // have 5 * 4 * 3 = 60 numbers.
        if (times.empty() || values.size() != times.size() * comps * perKey) {
          Log::Warningf("{}: animation {}: a channel with unreadable keys is skipped", source, name);
          continue;
        }
        std::string path = nodePaths[ch.target_node];
        // The clip's paths are relative to the model's root object, which
        // holds the scene's root nodes as children.
        std::string property = ch.target_path == "translation" ? "position" : ch.target_path;
        static constexpr const char* kComp[] = {"x", "y", "z", "w"};
        for (int c = 0; c < comps; ++c) {
          // The same mirror as ConvertVector and ConvertRotation, applied to single components: x
          // of a translation, y and z of a rotation. Tangents take the same sign as their values.
          // Scales and weights are unchanged.
          float sign = 1;
          if (ch.target_path == "translation" && c == 0) sign = -1;
          if (ch.target_path == "rotation" && (c == 1 || c == 2)) sign = -1;
          lab::Json keys = lab::Json::array();
          for (size_t k = 0; k < times.size(); ++k) {
            // Component c of one part of key k. In a cubic rotation, part 1 (the value) of key 2
            // for w is number (2 * 3 + 1) * 4 + 3 = 31.
            auto at = [&](size_t part) { return sign * values[(k * perKey + part) * comps + c]; };
            // glTF stores in-tangent, value, out-tangent; the clip wants the value first, hence
            // the order 1, 0, 2.
            if (cubic)
              keys.push_back({times[k], at(1), at(0), at(2)});
            else
              keys.push_back({times[k], at(0)});
            // The clip lasts until the latest key of its channels.
            length = std::max(length, times[k]);
          }
          lab::Json curve = {{"path", path}, {"property", property}};
          // Morph weights are addressed by target number, other properties by the letter of the
          // component.
          curve["component"] = weights ? lab::Json(c) : lab::Json(kComp[c]);
          curve["interpolation"] = cubic ? "cubic" : sampler.interpolation == "STEP" ? "step" : "linear";
          curve["keys"] = std::move(keys);
          curves.push_back(std::move(curve));
        }
      }
      lab::Json clip = {{"name", name}, {"length", length}, {"wrapMode", "once"}};
      clip["curves"] = std::move(curves);
      out.clips.push_back(std::move(clip));
    }
  }
};

// The first of a name among `names`, and whether it repeats.
int ByName(const std::vector<std::string>& names, std::string_view name, bool& repeated) {
  int first = -1;
  repeated = false;
  for (int i = 0; i < static_cast<int>(names.size()); ++i) {
    if (names[i] != name) continue;
    if (first < 0)
      first = i;
    else
      repeated = true;
  }
  return first;
}

// Finds a mesh or material by its asset name, first by exact key ("robot/mesh/#0"), then by the
// name it has in the file ("robot/mesh/Arm"). Returns nullptr for another model's prefix or an
// unknown name; the result points into `parts` and is valid as long as that is unchanged.
template <typename T>
const T* FindPart(const std::vector<T>& parts, const std::vector<std::string>& names, const std::string& model,
                  const char* kind, std::string_view assetName, std::string_view source) {
  const std::string prefix = model + "/" + kind + "/";
  if (assetName.substr(0, prefix.size()) != prefix) return nullptr;
  for (const T& p : parts)
    if (p.name == assetName) return &p;
  std::string_view name = assetName.substr(prefix.size());
  bool repeated = false;
  int i = ByName(names, name, repeated);
  // `names` and `parts` run parallel, so the position of the name is that of the part.
  if (i < 0 || i >= static_cast<int>(parts.size())) return nullptr;
  if (repeated)
    Log::Warningf("{}: several {} of the model {} are named \"{}\"; \"{}\" finds the first ({}#{})", source,
                  std::string_view(kind) == "mesh" ? "meshes" : "materials", model, name, assetName, prefix, i);
  return &parts[i];
}

// The asset names made from the file's own names, without empty ones and repeats. A repeated name
// appears once, in keeping with FindPart, which resolves it to the first part.
std::vector<std::string> Aliases(const std::vector<std::string>& names, const std::string& model, const char* kind) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const std::string& n : names)
    if (!n.empty() && seen.insert(n).second) out.push_back(model + "/" + kind + "/" + n);
  return out;
}

// The JSON chunk of a GLB file (header: magic, version, length; then the
// chunk's length and type "JSON"); empty when the header is cut short, which
// the reader then refuses itself.
std::string_view GlbJsonChunk(std::string_view bytes) {
  // 12 bytes of file header and 8 of chunk header come before the JSON text.
  if (bytes.size() < 20) return {};
  std::uint32_t length = 0;
  std::memcpy(&length, bytes.data() + 12, 4);
  if (bytes.substr(16, 4) != "JSON") return {};
  // A stated length beyond the end of the data is cut to what is there.
  return bytes.substr(20, std::min<std::size_t>(length, bytes.size() - 20));
}

// What is wrong with the layout of a GLB file's header and chunks, said
// plainly (the glTF reader only calls such a file invalid); nullopt when
// the lengths agree with the file.
std::optional<std::string> GlbLayoutProblem(std::string_view bytes) {
  // Does no bounds check of its own; each use below follows a test that the four bytes exist.
  auto u32 = [&](std::size_t at) {
    std::uint32_t v = 0;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
  };
  if (bytes.size() < 20) return "a binary glTF file has at least 20 bytes, this one " + std::to_string(bytes.size());
  if (u32(4) != 2) return "binary glTF version " + std::to_string(u32(4)) + " (the player reads version 2)";
  // Kept in 64 bits so that the sums below cannot wrap: a JSON length of 4,294,967,280 plus 20
  // would come out as 4 in 32 bits and pass as valid.
  const std::uint64_t length = u32(8);
  if (length > bytes.size())
    return "its header states " + std::to_string(length) + " bytes, the file has " + std::to_string(bytes.size());
  const std::uint64_t json = u32(12);
  if (bytes.substr(16, 4) != "JSON") return "its first chunk is not the JSON chunk";
  if (20 + json > length)
    return "its JSON chunk of " + std::to_string(json) + " bytes runs past the file's " + std::to_string(length);
  const std::uint64_t binAt = 20 + json;
  if (binAt == length) return std::nullopt;  // no BIN chunk
  // Must come before the second chunk's length and type are read, as those are the 8 bytes in
  // question.
  if (binAt + 8 > length) return "it ends inside the header of its second chunk";
  const std::uint64_t bin = u32(binAt);
  // The length is given explicitly because the type ends in a zero byte, which a plain string
  // literal would lose.
  if (bytes.substr(binAt + 4, 4) != std::string_view("BIN\0", 4)) return "its second chunk is not a BIN chunk";
  if (binAt + 8 + bin > length)
    return "its BIN chunk of " + std::to_string(bin) + " bytes runs past the file's " + std::to_string(length);
  return std::nullopt;
}

// The extensions a file requires that the player lacks, read from its JSON
// before the glTF reader sees it (which would fail on them less clearly).
std::vector<std::string> UnsupportedRequired(std::string_view json) {
  std::vector<std::string> out;
  // A quick text search spares most files a second full parse of their JSON.
  if (json.find("extensionsRequired") == std::string_view::npos) return out;
  std::optional<Json> doc = ParseJson(json);
  if (!doc || !doc->is_object() || !doc->contains("extensionsRequired")) return out;
  const Json& required = (*doc)["extensionsRequired"];
  if (!required.is_array()) return out;
  for (const Json& e : required)
    if (e.is_string() && !Supported(e.get<std::string>())) out.push_back(e.get<std::string>());
  return out;
}

}  // namespace

// Runs the cheap checks on the raw bytes first, then tinygltf, then the Importer. Failures are
// logged with the source and give nullopt, not an exception, for errors the two try blocks catch.
// Files next to the model, such as buffers, are reached solely through `readFile`, which may be
// empty.
std::optional<ImportedModel> ImportGltf(std::string_view bytes, std::string_view source, const std::string& modelName,
                                        const ModelFileReader& readFile) {
  tinygltf::TinyGLTF loader;
  ImageSink sink;
  sink.source = std::string(source);
  loader.SetImageLoader(&LoadImage, &sink);
  // tinygltf passes its callbacks a plain void pointer, so the const reader travels inside this
  // small struct. It lives on the stack, which is enough because loading ends within this
  // function.
  struct Files {
    const ModelFileReader* read;
  } files{&readFile};
  tinygltf::FsCallbacks fs;
  fs.user_data = &files;
  // There is just a reader to ask, so testing for a file reads it. An empty reader counts as
  // having no files.
  fs.FileExists = [](const std::string& name, void* user) {
    auto* f = static_cast<Files*>(user);
    return *f->read && (*f->read)(name).has_value();
  };
  fs.ExpandFilePath = [](const std::string& name, void*) { return name; };
  fs.ReadWholeFile = [](std::vector<unsigned char>* out, std::string* err, const std::string& name, void* user) {
    auto* f = static_cast<Files*>(user);
    std::optional<std::string> data = *f->read ? (*f->read)(name) : std::nullopt;
    if (!data) {
      if (err) *err += "missing file " + name;
      return false;
    }
    out->assign(data->begin(), data->end());
    return true;
  };
  fs.WriteWholeFile = [](std::string* err, const std::string&, const std::vector<unsigned char>&, void*) {
    if (err) *err += "writing is not allowed";
    return false;
  };
  loader.SetFsCallbacks(fs);
  tinygltf::Model model;
  std::string err, warn;
  bool ok = false;
  auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  // A binary file starts with these four letters; anything else is treated as JSON text.
  const bool binary = bytes.size() >= 4 && bytes.substr(0, 4) == "glTF";
  if (auto problem = binary ? GlbLayoutProblem(bytes) : std::nullopt) {
    Log::Errorf("Cannot read the model {}: {}", source, *problem);
    return std::nullopt;
  }
  // The glTF reader's JSON copies and destroys values recursively: a text
  // nested deeper than any model needs is refused before it sees it.
  if (auto problem = JsonDepthProblem(binary ? GlbJsonChunk(bytes) : bytes, JsonLimits{}.maxDepth)) {
    Log::Errorf("Cannot read the model {}: {}", source, *problem);
    return std::nullopt;
  }
  // Checked before loading, so that the message can name the extensions.
  const std::vector<std::string> unsupported = UnsupportedRequired(binary ? GlbJsonChunk(bytes) : bytes);
  if (!unsupported.empty()) {
    std::string names;
    for (const auto& n : unsupported) names += (names.empty() ? "" : ", ") + n;
    Log::Errorf("Cannot read the model {}: it requires {}, which the player does not support", source, names);
    return std::nullopt;
  }
  // tinygltf takes the length as an unsigned int; without this test the casts below would cut off
  // a larger size.
  if (bytes.size() > std::numeric_limits<unsigned>::max()) {
    Log::Errorf("Cannot read the model {}: {} bytes is too large", source, bytes.size());
    return std::nullopt;
  }
  try {
    if (binary)
      ok = loader.LoadBinaryFromMemory(&model, &err, &warn, data, static_cast<unsigned>(bytes.size()), "");
    else
      ok = loader.LoadASCIIFromString(&model, &err, &warn, bytes.data(), static_cast<unsigned>(bytes.size()), "");
  } catch (const std::exception& e) {
    // The reader indexes some arrays with at(): a file that names what it
    // lacks throws instead of failing.
    err = e.what();
    ok = false;
  }
  if (!ok) {
    Log::Errorf("Cannot read the model {}: {}", source, err.empty() ? warn : err);
    return std::nullopt;
  }
  // The values follow the order of Importer's fields. The two per-node lists get their full size
  // now, because Paths writes into them by node index. The pictures in `sink` are complete at this
  // point.
  Importer imp{model,
               modelName,
               std::string(source),
               sink,
               std::vector<std::string>(model.nodes.size()),
               std::vector<int>(model.nodes.size(), 0),
               {},
               {}};
  imp.out.name = modelName;
  try {
    // Comes before Node and Animations, which ask the finished meshes for influences and morph
    // targets.
    imp.Meshes();
    imp.Materials();
    lab::Json root = {{"name", modelName}};
    // Without a default scene the first one is used. If there is no scene either, the model has no
    // objects, but its meshes and materials are still imported.
    int sceneIndex = model.defaultScene >= 0 ? model.defaultScene : 0;
    lab::Json children = lab::Json::array();
    if (sceneIndex < static_cast<int>(model.scenes.size())) {
      for (int n : model.scenes[sceneIndex].nodes) {
        // A root that already has a path was listed twice or is a child of an earlier root;
        // building it again would duplicate its objects.
        if (n < 0 || n >= static_cast<int>(model.nodes.size()) || !imp.nodePaths[n].empty())
          throw std::runtime_error("the scene names a bad or repeated node");
        imp.Paths(n, "", 1);
      }
      // Objects are found by path: of nodes that share one, clips and
      // skins reach the first.
      std::map<std::string, int> paths;
      for (const std::string& p : imp.nodePaths)
        if (!p.empty()) ++paths[p];
      for (const auto& [p, count] : paths)
        if (count > 1)
          Log::Warningf("{}: {} nodes share the path \"{}\"; clips and skins reach only the first", source, count, p);
      // A separate loop, after every root has its paths: a skin under the first root may name
      // joints under a later one.
      for (int n : model.scenes[sceneIndex].nodes) children.push_back(imp.Node(n));
    }
    root["children"] = std::move(children);
    imp.Animations();
    if (!imp.out.clips.empty()) {
      lab::Json clipNames = lab::Json::array();
      // These names must match the form that ModelAssetSource::FindAsset compares with.
      for (auto& c : imp.out.clips) clipNames.push_back(modelName + "/clip/" + c["name"].get<std::string>());
      root["components"] = lab::Json::array({{{"type", "Animation"}, {"clips", clipNames}}});
    }
    imp.out.templateJson = std::move(root);
  } catch (const std::exception& e) {
    Log::Errorf("Cannot read the model {}: {}", source, e.what());
    return std::nullopt;
  }
  // Material and texture extensions are left out here because Materials and Texture report those
  // they meet, in more precise words.
  for (const std::string& e : model.extensionsUsed)
    if (!Supported(e) && e.rfind("KHR_materials_", 0) != 0 && e.rfind("KHR_texture_", 0) != 0 &&
        e.rfind("EXT_texture_", 0) != 0)
      imp.ignored.insert("the extension " + e);
  if (!model.cameras.empty()) imp.ignored.insert("cameras");
  // The set has gathered each feature once, however many nodes or materials use it, so the log
  // gets one line for each.
  for (const std::string& feature : imp.ignored)
    Log::Warningf("{}: the model uses {}, which the player does not support; ignored", source, feature);
  // A member of a local object is not moved on return by itself; without std::move all meshes and
  // clips would be copied.
  return std::move(imp.out);
}

const MeshAsset* ImportedModel::FindMesh(std::string_view assetName, std::string_view source) const {
  return FindPart(meshes, meshNames, name, "mesh", assetName, source);
}
const MaterialAsset* ImportedModel::FindMaterial(std::string_view assetName, std::string_view source) const {
  return FindPart(materials, materialNames, name, "material", assetName, source);
}
// Serves the imported parts by asset name. Meshes and materials are handed out as copies with
// their own lifetime, so they do not depend on the model staying loaded; each call makes a new
// one. Clips are parsed from their JSON on request. Without a model, or for other kinds of asset,
// the result is null.
std::shared_ptr<const void> ModelAssetSource::FindAsset(AssetKind kind, std::string_view name) {
  if (!model_) return nullptr;
  switch (kind) {
    case AssetKind::Mesh:
      if (const MeshAsset* m = model_->FindMesh(name, source_)) return std::make_shared<const MeshAsset>(*m);
      return nullptr;
    case AssetKind::Material:
      if (const MaterialAsset* m = model_->FindMaterial(name, source_))
        return std::make_shared<const MaterialAsset>(*m);
      return nullptr;
    case AssetKind::Clip:
      // If several clips share a name, the first one is found.
      for (const auto& c : model_->clips)
        if (model_->name + "/clip/" + c["name"].get<std::string>() == name) return AnimationClip::FromJson(c, source_);
      return nullptr;
    default:
      return nullptr;
  }
}

std::vector<std::string> ImportedModel::MeshAliases() const { return Aliases(meshNames, name, "mesh"); }
std::vector<std::string> ImportedModel::MaterialAliases() const { return Aliases(materialNames, name, "material"); }

}  // namespace lab
