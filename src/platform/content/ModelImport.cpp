/*
 * Loads a glTF or GLB model from memory with tinygltf and turns it into meshes, materials,
 * animation clips and a JSON template of its node tree. ImportGltf checks nesting depth and size,
 * parses, and then runs an Importer, whose steps share the parsed model and the table of node
 * paths. The scene's nodes must be walked before Animations runs, because clips address their
 * targets by the recorded paths. Positions, normals, node transforms and animation keys are all
 * mirrored in X, so a change to one conversion must be made in the others. Structural errors are
 * thrown inside the Importer and end the import with a logged message and no result.
 */
#include "platform/content/ModelImport.h"

#include <tiny_gltf.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "platform/core/Json.h"
#include "platform/core/Log.h"

namespace lab {

namespace {

// Reads `count` elements of `comps` floats (or normalised integers) from an
// accessor, bounds-checked. Empty on any inconsistency.
std::vector<float> ReadAccessorFloats(const tinygltf::Model& m, int index, int comps) {
  if (index < 0 || index >= static_cast<int>(m.accessors.size())) return {};
  const auto& acc = m.accessors[index];
  if (acc.bufferView < 0 || acc.bufferView >= static_cast<int>(m.bufferViews.size())) return {};
  if (tinygltf::GetNumComponentsInType(acc.type) != comps) return {};
  const auto& view = m.bufferViews[acc.bufferView];
  if (view.buffer < 0 || view.buffer >= static_cast<int>(m.buffers.size())) return {};
  const auto& buf = m.buffers[view.buffer].data;
  int compSize = tinygltf::GetComponentSizeInBytes(acc.componentType);
  if (compSize <= 0) return {};
  size_t elemSize = static_cast<size_t>(compSize) * comps;
  // A stride of 0 means the elements are tightly packed, for example 12 bytes apart for three
  // floats.
  size_t stride = view.byteStride ? view.byteStride : elemSize;
  size_t start = view.byteOffset + acc.byteOffset;
  // Must come before the next line, where count - 1 would wrap around for an empty accessor.
  if (acc.count == 0) return {};
  // The last element needs only its own size, not a full stride: 10 elements of 12 bytes at stride
  // 32 end 32 * 9 + 12 = 300 bytes after start. Interleaved data may therefore stop without
  // trailing padding.
  size_t end = start + stride * (acc.count - 1) + elemSize;
  if (end > buf.size() || end > view.byteOffset + view.byteLength) return {};
  std::vector<float> out;
  out.reserve(acc.count * comps);
  for (size_t i = 0; i < acc.count; ++i) {
    const unsigned char* p = buf.data() + start + i * stride;
    for (int c = 0; c < comps; ++c) {
      const unsigned char* q = p + static_cast<size_t>(c) * compSize;
      float v = 0;
      switch (acc.componentType) {
        case TINYGLTF_COMPONENT_TYPE_FLOAT:
          std::memcpy(&v, q, 4);
          break;
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
          // Integer components are scaled to 0..1, so a byte of 255 becomes 1.0 and 51 becomes
          // 0.2.
          v = *q / 255.0f;
          break;
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
          std::uint16_t s;
          std::memcpy(&s, q, 2);
          v = s / 65535.0f;
          break;
        }
        default:
          return {};
      }
      out.push_back(v);
    }
  }
  return out;
}

// Widens indices of 1, 2 or 4 bytes to 32 bits after the same bounds checks as ReadAccessorFloats.
// An empty result stands for both a failure and an accessor without elements; Meshes treats either
// as an error.
std::vector<std::uint32_t> ReadIndices(const tinygltf::Model& m, int index) {
  if (index < 0 || index >= static_cast<int>(m.accessors.size())) return {};
  const auto& acc = m.accessors[index];
  if (acc.bufferView < 0 || acc.bufferView >= static_cast<int>(m.bufferViews.size())) return {};
  const auto& view = m.bufferViews[acc.bufferView];
  if (view.buffer < 0 || view.buffer >= static_cast<int>(m.buffers.size())) return {};
  const auto& buf = m.buffers[view.buffer].data;
  int size = tinygltf::GetComponentSizeInBytes(acc.componentType);
  if (size != 1 && size != 2 && size != 4) return {};
  size_t stride = view.byteStride ? view.byteStride : static_cast<size_t>(size);
  size_t start = view.byteOffset + acc.byteOffset;
  if (acc.count == 0) return {};
  size_t end = start + stride * (acc.count - 1) + size;
  if (end > buf.size() || end > view.byteOffset + view.byteLength) return {};
  std::vector<std::uint32_t> out(acc.count);
  for (size_t i = 0; i < acc.count; ++i) {
    const unsigned char* p = buf.data() + start + i * stride;
    std::uint32_t v = 0;
    if (size == 1) v = *p;
    if (size == 2) {
      std::uint16_t s;
      // Copied bytewise because the offset in the buffer need not be aligned for a 16-bit read.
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
// Mirroring X keeps turns about X and reverses those about Y and Z: a quarter turn about Y, (0,
// 0.707, 0, 0.707), becomes (0, -0.707, 0, 0.707). The glm constructor takes w first, unlike the
// parameters here.
glm::quat ConvertRotation(float x, float y, float z, float w) { return glm::quat(w, x, -y, -z); }

// Meshes and Node both build the name here, so the MeshFilter in the template refers to the name
// the mesh was given. In a model "car", an unnamed mesh with index 2 becomes "car/mesh/2".
std::string MeshName(const std::string& model, const tinygltf::Model& m, int i) {
  const std::string& n = m.meshes[i].name;
  return model + "/mesh/" + (n.empty() ? std::to_string(i) : n);
}
// Shared by Materials and Node for the same reason as MeshName.
std::string MaterialName(const std::string& model, const tinygltf::Model& m, int i) {
  const std::string& n = m.materials[i].name;
  return model + "/material/" + (n.empty() ? std::to_string(i) : n);
}

// The state of one import. It is filled by aggregate initialisation in ImportGltf, so the order of
// the fields matters.
struct Importer {
  // Only a reference: the parsed model must outlive the Importer.
  const tinygltf::Model& m;
  std::string model;
  std::string source;
  // Must hold one entry per node before Node runs. An empty entry means the node has not been
  // reached from the scene.
  std::vector<std::string> nodePaths;  // path relative to the model's root object
  ImportedModel out;

  // Builds the template JSON of one node and, by recursion, of its children. The index is not
  // checked here; both callers check it and make sure the node has not been visited.
  lab::Json Node(int index, const std::string& parentPath, int depth) {
    const auto& node = m.nodes[index];
    // The fallback keeps the name, and so the path, from being empty, which nodePaths reserves for
    // unvisited nodes.
    std::string name = node.name.empty() ? "Node" + std::to_string(index) : node.name;
    std::string path = parentPath.empty() ? name : parentPath + "/" + name;
    // Recorded before the children are walked, so that a child list leading back to this node is
    // detected.
    nodePaths[index] = path;
    lab::Json j = {{"name", name}};
    glm::vec3 t(0), s(1);
    glm::quat r(1, 0, 0, 0);
    if (node.matrix.size() == 16) {
      // glTF matrices are column-major: column 3 holds the translation, and the lengths of the
      // first three columns give the scale.
      glm::mat4 mat = glm::make_mat4(node.matrix.data());
      t = glm::vec3(mat[3]);
      s = {glm::length(glm::vec3(mat[0])), glm::length(glm::vec3(mat[1])), glm::length(glm::vec3(mat[2]))};
      // A column of length zero is divided by 1 instead, which avoids NaN from 0 / 0.
      glm::mat3 rot(glm::vec3(mat[0]) / (s.x ? s.x : 1), glm::vec3(mat[1]) / (s.y ? s.y : 1),
                    glm::vec3(mat[2]) / (s.z ? s.z : 1));
      glm::quat q = glm::quat_cast(rot);
      r = ConvertRotation(q.x, q.y, q.z, q.w);
      t = ConvertVector(t.x, t.y, t.z);
    } else {
      if (node.translation.size() == 3)
        t = ConvertVector(float(node.translation[0]), float(node.translation[1]), float(node.translation[2]));
      if (node.rotation.size() == 4)
        r = ConvertRotation(float(node.rotation[0]), float(node.rotation[1]), float(node.rotation[2]),
                            float(node.rotation[3]));
      // Scale factors need no conversion, since mirroring an axis does not change the stretch
      // along it.
      if (node.scale.size() == 3) s = {float(node.scale[0]), float(node.scale[1]), float(node.scale[2])};
    }
    lab::Json tr = lab::Json::object();
    // Identity parts are left out, and an untouched node gets no "transform" at all.
    if (t != glm::vec3(0)) tr["position"] = {t.x, t.y, t.z};
    if (r != glm::quat(1, 0, 0, 0)) tr["rotation"] = {r.x, r.y, r.z, r.w};
    if (s != glm::vec3(1)) tr["scale"] = {s.x, s.y, s.z};
    if (!tr.empty()) j["transform"] = tr;
    if (node.mesh >= 0 && node.mesh < static_cast<int>(m.meshes.size())) {
      lab::Json materials = lab::Json::array();
      for (auto& prim : m.meshes[node.mesh].primitives) {
        if (prim.material >= 0 && prim.material < static_cast<int>(m.materials.size()))
          materials.push_back(MaterialName(model, m, prim.material));
        else
          materials.push_back("Materials/default");
      }
      j["components"] = lab::Json::array({{{"type", "MeshFilter"}, {"mesh", MeshName(model, m, node.mesh)}},
                                          {{"type", "MeshRenderer"}, {"materials", materials}}});
    }
    if (!node.children.empty()) {
      // Bounds the recursion. Scene roots have depth 0, so a node at depth 60 may still have
      // children, but a node at depth 61 may not.
      if (depth > 60) throw std::runtime_error("the node tree is too deep");
      lab::Json children = lab::Json::array();
      for (int c : node.children) {
        // A path already recorded means the child was visited before, so this refuses both cycles
        // and nodes with two parents.
        if (c < 0 || c >= static_cast<int>(m.nodes.size()) || !nodePaths[c].empty())
          throw std::runtime_error("node " + std::to_string(index) + " has a bad or repeated child");
        children.push_back(Node(c, path, depth + 1));
      }
      j["children"] = children;
    }
    return j;
  }

  // Merges the triangle primitives of each glTF mesh into one set of vertex arrays, with one
  // submesh per primitive kept. Unreadable positions or indices throw, while a primitive without
  // positions is passed over.
  void Meshes() {
    for (int i = 0; i < static_cast<int>(m.meshes.size()); ++i) {
      MeshAsset mesh;
      mesh.name = MeshName(model, m, i);
      for (auto& prim : m.meshes[i].primitives) {
        // A mode of -1 is tinygltf's value for an unset mode, and glTF's default is triangles.
        if (prim.mode != TINYGLTF_MODE_TRIANGLES && prim.mode != -1) {
          Log::Warningf("{}: mesh {}: a primitive that is not triangles is skipped", source, mesh.name);
          continue;
        }
        auto pos = prim.attributes.find("POSITION");
        if (pos == prim.attributes.end()) continue;
        std::vector<float> p = ReadAccessorFloats(m, pos->second, 3);
        if (p.empty()) throw std::runtime_error("mesh " + mesh.name + " has unreadable positions");
        size_t count = p.size() / 3;
        std::vector<float> n, uv;
        if (auto it = prim.attributes.find("NORMAL"); it != prim.attributes.end())
          n = ReadAccessorFloats(m, it->second, 3);
        if (auto it = prim.attributes.find("TEXCOORD_0"); it != prim.attributes.end())
          uv = ReadAccessorFloats(m, it->second, 2);
        // The number of vertices already in the mesh. The primitive's own indices are shifted by
        // it, as they count from 0 again.
        auto base = static_cast<std::uint32_t>(mesh.positions.size());
        // Normals and UVs are all or nothing over the whole mesh.
        bool hasN = n.size() == count * 3 && (base == 0 || mesh.normals.size() == base);
        // The second half asks whether all earlier primitives supplied UVs too; the first
        // primitive has none before it.
        bool hasUv = uv.size() == count * 2 && (base == 0 || mesh.uvs.size() == base);
        for (size_t v = 0; v < count; ++v) {
          mesh.positions.push_back(ConvertVector(p[v * 3], p[v * 3 + 1], p[v * 3 + 2]));
          if (hasN) mesh.normals.push_back(ConvertVector(n[v * 3], n[v * 3 + 1], n[v * 3 + 2]));
          // glTF's UV origin is the top left; the engine's the bottom left.
          if (hasUv) mesh.uvs.push_back({uv[v * 2], 1.0f - uv[v * 2 + 1]});
        }
        // Drops the normals of earlier primitives as well. If 24 vertices with normals are
        // followed by 8 without, the array is emptied, and a third primitive then compares 0 with
        // a base of 32 and adds none either.
        if (!hasN) mesh.normals.clear();
        if (!hasUv) mesh.uvs.clear();
        std::vector<std::uint32_t> idx;
        if (prim.indices >= 0) {
          idx = ReadIndices(m, prim.indices);
          if (idx.empty()) throw std::runtime_error("mesh " + mesh.name + " has unreadable indices");
        } else {
          // Without indices the vertices are taken in order, three to a triangle.
          for (size_t v = 0; v < count; ++v) idx.push_back(static_cast<std::uint32_t>(v));
        }
        MeshAsset::SubMesh sub{static_cast<std::uint32_t>(mesh.indices.size()), 0};
        // An incomplete triangle at the end is dropped: 8 indices give two triangles.
        for (size_t k = 0; k + 2 < idx.size(); k += 3) {
          // Compared with this primitive's own count, before base is added, so that an index
          // cannot reach into another primitive's vertices.
          if (idx[k] >= count || idx[k + 1] >= count || idx[k + 2] >= count)
            throw std::runtime_error("mesh " + mesh.name + " has an index out of range");
          // Mirroring X turns the winding around.
          mesh.indices.push_back(base + idx[k]);
          // With a base of 24, the triangle 0, 1, 2 is stored as 24, 26, 25.
          mesh.indices.push_back(base + idx[k + 2]);
          mesh.indices.push_back(base + idx[k + 1]);
        }
        // The count follows from what was really appended, so a dropped remainder is not included.
        sub.indexCount = static_cast<std::uint32_t>(mesh.indices.size()) - sub.firstIndex;
        mesh.subMeshes.push_back(sub);
      }
      out.meshes.push_back(std::move(mesh));
    }
  }

  void Materials() {
    for (int i = 0; i < static_cast<int>(m.materials.size()); ++i) {
      const auto& src = m.materials[i];
      MaterialAsset mat;
      mat.name = MaterialName(model, m, i);
      const auto& f = src.pbrMetallicRoughness.baseColorFactor;
      Color c = f.size() == 4 ? Color(float(f[0]), float(f[1]), float(f[2]), float(f[3])) : Color::White();
      mat.colors["_Color"] = c;
      mat.floats["_Metallic"] = float(src.pbrMetallicRoughness.metallicFactor);
      // Glossiness is the inverse of roughness: 0.3 becomes 0.7.
      mat.floats["_Glossiness"] = 1.0f - float(src.pbrMetallicRoughness.roughnessFactor);
      // Other alpha modes keep the default shader and queue of MaterialAsset.
      if (src.alphaMode == "BLEND") {
        mat.shader = "Transparent";
        mat.renderQueue = 3000;
      }
      out.materials.push_back(std::move(mat));
    }
  }

  // Splits each channel into one curve per component, so a rotation yields four curves and a
  // translation or scale three. Channels with bad references or other targets are skipped, and the
  // clip is still written.
  void Animations() {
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
        int comps = ch.target_path == "rotation" ? 4 : 3;
        if (ch.target_path != "translation" && ch.target_path != "rotation" && ch.target_path != "scale") continue;
        std::vector<float> times = ReadAccessorFloats(m, sampler.input, 1);
        std::vector<float> values = ReadAccessorFloats(m, sampler.output, comps);
        bool cubic = sampler.interpolation == "CUBICSPLINE";
        size_t perKey = cubic ? 3 : 1;  // in-tangent, value, out-tangent
        // Five rotation keys need 5 * 4 = 20 floats, or 60 when cubic. The lookup into values
        // below relies on this check for its bounds.
        if (times.empty() || values.size() != times.size() * comps * perKey) {
          Log::Warningf("{}: animation {}: a channel with unreadable keys is skipped", source, name);
          continue;
        }
        std::string path = nodePaths[ch.target_node];
        // The clip's paths are relative to the model's root object, which
        // holds the scene's root nodes as children.
        std::string property = ch.target_path == "translation" ? "position" : ch.target_path;
        for (int c = 0; c < comps; ++c) {
          lab::Json keys = lab::Json::array();
          for (size_t k = 0; k < times.size(); ++k) {
            // For cubic data this skips the in-tangent: key 2 of a rotation starts at (2 * 3 + 1)
            // * 4 = 28. The tangents are not carried over, and the curve is marked linear.
            const float* v = &values[(k * perKey + (cubic ? 1 : 0)) * comps];
            float value = v[c];
            // These two sign changes must match ConvertVector and ConvertRotation, or animated
            // nodes would move differently from their rest pose.
            if (ch.target_path == "translation" && c == 0) value = -value;
            if (ch.target_path == "rotation" && (c == 1 || c == 2)) value = -value;
            keys.push_back({times[k], value});
            // The clip lasts until the latest key of any channel used, and stays at 0 when there
            // is none.
            length = std::max(length, times[k]);
          }
          static constexpr const char* kComp[] = {"x", "y", "z", "w"};
          curves.push_back({{"path", path},
                            {"property", property},
                            {"component", kComp[c]},
                            {"interpolation", sampler.interpolation == "STEP" ? "step" : "linear"},
                            {"keys", keys}});
        }
      }
      out.clips.push_back({{"name", name}, {"length", length}, {"wrapMode", "once"}, {"curves", curves}});
    }
  }
};

// The JSON chunk of a GLB file (header: magic, version, length; then the
// chunk's length and type "JSON"); empty when the header is cut short, which
// the reader then refuses itself.
std::string_view GlbJsonChunk(std::string_view bytes) {
  // The file header takes 12 bytes and the chunk's length and type another 8, so the JSON begins
  // at byte 20.
  if (bytes.size() < 20) return {};
  std::uint32_t length = 0;
  std::memcpy(&length, bytes.data() + 12, 4);
  if (bytes.substr(16, 4) != "JSON") return {};
  // The stated length is capped by the bytes present: a chunk claiming 500 in a file of 120 bytes
  // gives a view of 100.
  return bytes.substr(20, std::min<std::size_t>(length, bytes.size() - 20));
}

// Returning true tells tinygltf that the image was handled, so loading goes on without decoded
// pixels.
bool SkipImages(tinygltf::Image*, const int, std::string*, std::string*, int, int, const unsigned char*, int, void*) {
  // Textures of models are not used: materials take their colours.
  return true;
}

}  // namespace

// Each failure is logged with source and returns nullopt. Outside files the model names are
// requested only through readFile, which may be empty; then none are found.
std::optional<ImportedModel> ImportGltf(std::string_view bytes, std::string_view source, const std::string& modelName,
                                        const ModelFileReader& readFile) {
  tinygltf::TinyGLTF loader;
  loader.SetImageLoader(&SkipImages, nullptr);
  // The callbacks are plain function pointers that get their context as void*, so the reader
  // travels in this struct, which must live until parsing is done.
  struct Files {
    const ModelFileReader* read;
  } files{&readFile};
  tinygltf::FsCallbacks fs;
  fs.user_data = &files;
  fs.FileExists = [](const std::string& name, void* user) {
    auto* f = static_cast<Files*>(user);
    // Existence is tested by reading the file, so readFile can be asked for the same name again
    // when the content is loaded.
    return *f->read && (*f->read)(name).has_value();
  };
  // Names pass through unchanged; no home directory or environment variable is expanded.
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
  // The leading bytes decide the format, not the name in source.
  const bool binary = bytes.size() >= 4 && bytes.substr(0, 4) == "glTF";
  // The glTF reader's JSON copies and destroys values recursively: a text
  // nested deeper than any model needs is refused before it sees it.
  if (auto problem = JsonDepthProblem(binary ? GlbJsonChunk(bytes) : bytes, JsonLimits{}.maxDepth)) {
    Log::Errorf("Cannot read the model {}: {}", source, *problem);
    return std::nullopt;
  }
  // The loader takes the size as unsigned, and a larger value would be cut short by the casts
  // below.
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
  // The path table gets its full size here, one empty entry per node.
  Importer imp{model, modelName, std::string(source), std::vector<std::string>(model.nodes.size()), {}};
  imp.out.name = modelName;
  try {
    imp.Meshes();
    imp.Materials();
    lab::Json root = {{"name", modelName}};
    // Without a default scene the first one is used. A model with no scenes still imports, with a
    // root that has no children.
    int sceneIndex = model.defaultScene >= 0 ? model.defaultScene : 0;
    lab::Json children = lab::Json::array();
    if (sceneIndex < static_cast<int>(model.scenes.size())) {
      for (int n : model.scenes[sceneIndex].nodes) {
        if (n < 0 || n >= static_cast<int>(model.nodes.size()) || !imp.nodePaths[n].empty())
          throw std::runtime_error("the scene names a bad or repeated node");
        // The empty parent path keeps the root object's name out of the paths: "Hip" with a child
        // "Leg" gives "Hip/Leg".
        children.push_back(imp.Node(n, "", 0));
      }
    }
    root["children"] = children;
    // Must follow the loop above; with no paths recorded every channel would be skipped as outside
    // the scene.
    imp.Animations();
    if (!imp.out.clips.empty()) {
      lab::Json clipNames = lab::Json::array();
      for (auto& c : imp.out.clips) clipNames.push_back(modelName + "/clip/" + c["name"].get<std::string>());
      root["components"] = lab::Json::array({{{"type", "Animation"}, {"clips", clipNames}}});
    }
    imp.out.templateJson = std::move(root);
  } catch (const std::exception& e) {
    Log::Errorf("Cannot read the model {}: {}", source, e.what());
    return std::nullopt;
  }
  // A member of a local object is not moved implicitly on return, so without std::move the whole
  // model would be copied.
  return std::move(imp.out);
}

}  // namespace lab
