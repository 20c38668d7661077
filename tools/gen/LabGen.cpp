// labgen: writes the generated assets of the sample experiments: the lab
// table models (binary glTF with named clips), pictures (PNG) and a GIF. Everything
// comes from code, so the same build gives the same bytes.
//   labgen --out build/default/content-gen
#include <gif_lib.h>
#include <CLI/CLI.hpp>

#include "ToolCommandLine.h"
#include "platform/core/Json.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/Paths.h"
#include "platform/io/Codec.h"
#include "platform/io/Image.h"

namespace fs = std::filesystem;
using lab::Json;

namespace {

// --- model --------------------------------------------------------------

struct MeshData {
  // Three floats per vertex in both arrays, kept in step: vertex i has its position and its normal
  // at 3 * i.
  std::vector<float> pos, nrm;
  // Vertex numbers, three to a triangle. The Add functions offset them by the vertices already
  // present, so one mesh can collect several shapes.
  std::vector<std::uint32_t> idx;
};

// An axis-aligned box (glTF's right-handed axes, counter-clockwise faces).
void AddBox(MeshData& m, float cx, float cy, float cz, float sx, float sy, float sz) {
  // Sizes are full extents. The corners are reached from the centre by half of each.
  const float h[3] = {sx / 2, sy / 2, sz / 2};
  const float c[3] = {cx, cy, cz};
  for (int axis = 0; axis < 3; ++axis) {
    for (int sign = -1; sign <= 1; sign += 2) {
      // Taking the next two axes in cyclic order keeps u, v and axis right-handed: for y (1), u is
      // z (2) and v is x (0). The corners below therefore run counter-clockwise as seen from the
      // positive side.
      int u = (axis + 1) % 3, v = (axis + 2) % 3;
      // The count of vertices before this face. Each face brings four of its own, 24 for a box,
      // because a corner shared by three faces would need three different normals.
      auto base = static_cast<std::uint32_t>(m.pos.size() / 3);
      float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
      for (auto& k : corners) {
        float p[3];
        p[axis] = c[axis] + sign * h[axis];
        p[u] = c[u] + k[0] * h[u];
        p[v] = c[v] + k[1] * h[v];
        m.pos.insert(m.pos.end(), {p[0], p[1], p[2]});
        float n[3] = {0, 0, 0};
        n[axis] = static_cast<float>(sign);
        m.nrm.insert(m.nrm.end(), {n[0], n[1], n[2]});
      }
      // The corner order is the same on both sides, and seen from the negative side it runs
      // clockwise. Swapping two indices of each triangle there keeps the front of the face
      // outward.
      if (sign > 0)
        m.idx.insert(m.idx.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
      else
        m.idx.insert(m.idx.end(), {base, base + 2, base + 1, base, base + 3, base + 2});
    }
  }
}

// Builds the sphere as a grid of rings from the top pole to the bottom one, with the y axis
// through the poles. The defaults give 9 * 13 = 117 vertices and 8 * 12 * 6 = 576 indices.
void AddSphere(MeshData& m, float cx, float cy, float cz, float r, int rings = 8, int segments = 12) {
  auto base = static_cast<std::uint32_t>(m.pos.size() / 3);
  for (int i = 0; i <= rings; ++i) {
    float th = static_cast<float>(M_PI) * i / rings;
    // The last column repeats the first one's place, so the index loop can use j + 1 without
    // wrapping round at the seam.
    for (int j = 0; j <= segments; ++j) {
      float ph = 2 * static_cast<float>(M_PI) * j / segments;
      // A point of the unit sphere, so it serves both as the normal and, scaled by r, as the
      // offset from the centre.
      float n[3] = {std::sin(th) * std::cos(ph), std::cos(th), std::sin(th) * std::sin(ph)};
      m.pos.insert(m.pos.end(), {cx + r * n[0], cy + r * n[1], cz + r * n[2]});
      m.nrm.insert(m.nrm.end(), {n[0], n[1], n[2]});
    }
  }
  for (int i = 0; i < rings; ++i)
    for (int j = 0; j < segments; ++j) {
      // b lies one ring below a. With 12 segments and base 0, i = 1 and j = 2 give a = 15 and b =
      // 28. At each pole one of the two triangles has two corners in the same place and covers no
      // area.
      std::uint32_t a = base + i * (segments + 1) + j, b = a + segments + 1;
      m.idx.insert(m.idx.end(), {a, a + 1, b, a + 1, b + 1, b});
    }
}

struct GltfWriter {
  // The one buffer of the model. Vertices, indices and animation keys are appended to it, and
  // their views refer to it by byte offset.
  std::string bin;
  // Add appends one entry to each, so a view and its accessor have the same index.
  Json views = Json::array(), accessors = Json::array();

  // Copies the data into the buffer and returns the index of its accessor, which meshes and
  // animation samplers refer to. bytes and count describe the same data and must agree: 10 VEC3
  // floats are 120 bytes with count 10. A target of 0 leaves the member out, as for animation
  // data, which is not a vertex or index buffer.
  int Add(const void* data, size_t bytes, int componentType, int count, const char* type, int target,
          Json min = nullptr, Json max = nullptr) {
    while (bin.size() % 4) bin.push_back('\0');
    Json view = {{"buffer", 0}, {"byteOffset", bin.size()}, {"byteLength", bytes}};
    if (target) view["target"] = target;
    bin.append(static_cast<const char*>(data), bytes);
    views.push_back(view);
    Json acc = {{"bufferView", views.size() - 1}, {"componentType", componentType}, {"count", count}, {"type", type}};
    if (!min.is_null()) acc["min"] = min;
    if (!max.is_null()) acc["max"] = max;
    accessors.push_back(acc);
    return static_cast<int>(accessors.size() - 1);
  }
  // v holds the elements one after another with comps floats each, so its size must be a multiple
  // of comps. glTF requires min and max for vertex positions and for animation times; callers ask
  // for them there with bounds.
  int Floats(const std::vector<float>& v, int comps, const char* type, int target = 0, bool bounds = false) {
    Json mn, mx;
    if (bounds) {
      mn = Json::array();
      mx = Json::array();
      for (int c = 0; c < comps; ++c) {
        float lo = 1e30f, hi = -1e30f;
        // Starts at component c and steps over whole elements, so for VEC3 data c = 1 visits the y
        // values at 1, 4, 7 and so on.
        for (size_t i = c; i < v.size(); i += comps) lo = std::min(lo, v[i]), hi = std::max(hi, v[i]);
        mn.push_back(lo);
        mx.push_back(hi);
      }
    }
    // 5126 is glTF's code for 32-bit floats, hence four bytes per value. Without bounds mn and mx
    // are still null, and Add leaves them out.
    return Add(v.data(), v.size() * 4, 5126, static_cast<int>(v.size() / comps), type, target, mn, mx);
  }

  // The model as binary glTF: a JSON chunk and one BIN chunk with the
  // buffer's bytes. The player reads them as they are, where a text model's
  // data URI costs a base64 decoding of every buffer at each open.
  std::string Glb(Json& doc) const {
    // The arrays are copied as they stand now, so every mesh and clip must have been added before.
    // doc itself is changed by this, while the writer is not.
    doc["accessors"] = accessors;
    doc["bufferViews"] = views;
    doc["buffers"] = {{{"byteLength", bin.size()}}};
    // Both chunks must end on a four-byte boundary. The text is filled up with spaces, which JSON
    // ignores, and the data with zeros. byteLength above keeps the unpadded size, which the format
    // lets be up to three bytes less than the chunk.
    std::string json = doc.dump();
    while (json.size() % 4) json.push_back(' ');
    std::string data = bin;
    while (data.size() % 4) data.push_back('\0');
    std::string out;
    // Lowest byte first, as the format demands whatever the machine's own order: 300 becomes 2C 01
    // 00 00.
    auto u32 = [&out](std::size_t v) {
      for (int k = 0; k < 4; ++k) out.push_back(static_cast<char>((v >> (8 * k)) & 0xFF));
    };
    out += "glTF";
    u32(2);
    // The length of the whole file: a 12-byte header, then two chunks with 8 bytes of length and
    // type before each. With 100 bytes of JSON and 200 of data it is 328. The padded sizes count,
    // so this has to follow the padding.
    u32(12 + 8 + json.size() + 8 + data.size());
    u32(json.size());
    out += "JSON";
    out += json;
    u32(data.size());
    out += "BIN";
    // The chunk type is four bytes, and appending the literal stops at its terminator, so the
    // closing zero is added by hand.
    out.push_back('\0');
    out += data;
    return out;
  }
};

// Turns the mesh by `degrees` about the x axis through (0, y, z).
void TurnAboutX(MeshData& m, float degrees, float y, float z) {
  // A positive angle carries +y towards +z: by 90 degrees a point one unit above the axis ends one
  // unit behind it in +z.
  const float a = degrees * static_cast<float>(M_PI) / 180, c = std::cos(a), s = std::sin(a);
  for (size_t i = 0; i + 2 < m.pos.size(); i += 3) {
    // Both coordinates are taken before either is overwritten, since each result needs both old
    // values.
    const float py = m.pos[i + 1] - y, pz = m.pos[i + 2] - z;
    m.pos[i + 1] = y + c * py - s * pz;
    m.pos[i + 2] = z + s * py + c * pz;
    // Normals are directions, so they turn by the same angle without the shift to the axis.
    const float ny = m.nrm[i + 1], nz = m.nrm[i + 2];
    m.nrm[i + 1] = c * ny - s * nz;
    m.nrm[i + 2] = s * ny + c * nz;
  }
}

// The room around a lab table: a floor and a wall behind the table. The
// main camera clears to black (or the user's colour), so without them the
// table would stand in a black void. An experiment that tilts its model
// towards the camera passes the tilt: the wall leans back by it and stands
// upright on screen, lit as the untilted one. Returns the floor's and the
// wall's node.
template <typename Material, typename Mesh, typename Node>
std::pair<int, int> AddRoom(Material&& material, Mesh&& mesh, Node&& node, float tilt = 0) {
  // The three callables append to the caller's own document and return indices into it, so the
  // room must be added before that document is written out. The caller also has to list the two
  // returned nodes in its scene.
  const int wallPaint = material("墙面", 0.80f, 0.83f, 0.86f);
  const int floorTiles = material("地面", 0.42f, 0.44f, 0.47f);
  MeshData floor;
  // Centred half its thickness below zero, so the top of the floor is at y = 0, where the table's
  // legs end.
  AddBox(floor, 0, -0.01f, 0, 14, 0.02f, 6);
  MeshData wall;
  // Runs from y = 0 to 5.2 and stands at z = 3, the far edge of the 6 deep floor.
  AddBox(wall, 0, 2.6f, 3.0f, 14, 5.2f, 0.05f);
  // The axis runs along the foot of the wall, which therefore stays on the floor's edge. At 35
  // degrees the top moves from y = 5.2, z = 3 to about y = 4.26, z = 5.98. The turn is in the
  // vertices and normals, and the wall's node keeps no rotation.
  if (tilt != 0) TurnAboutX(wall, tilt, 0, 3.0f);
  const int mFloor = mesh("地面", floor, floorTiles), mWall = mesh("墙", wall, wallPaint);
  return {node("地面", mFloor, {0, 0, 0}), node("墙", mWall, {0, 0, 0})};
}

// The sample circuit on its table. The wiring sample leaves its wires out
// (the user lays them) and gives the parts terminal posts instead.
std::string CircuitModel(bool forWiring = false) {
  // The parts refer to one another by array index, which sets the order here: materials, meshes
  // that use them, nodes that use the meshes, clips that move the nodes, then the document. The
  // helpers return the index of what they append, so entries must not be removed or reordered
  // afterwards.
  GltfWriter w;
  Json meshes = Json::array(), nodes = Json::array();
  Json materials = Json::array();
  auto material = [&](const char* name, float r, float g, float b) {
    materials.push_back({{"name", name},
                         {"pbrMetallicRoughness",
                          {{"baseColorFactor", {r, g, b, 1.0}}, {"metallicFactor", 0.1}, {"roughnessFactor", 0.7}}}});
    return static_cast<int>(materials.size() - 1);
  };
  int wood = material("木纹", 0.55f, 0.36f, 0.2f);
  int red = material("电池红", 0.8f, 0.15f, 0.12f);
  int metal = material("金属", 0.7f, 0.7f, 0.72f);
  int glass = material("灯泡", 1.0f, 0.92f, 0.55f);
  int copper = material("铜线", 0.85f, 0.45f, 0.2f);
  // Writes positions, normals and indices as three accessors and joins them in one primitive.
  // 34962 and 34963 mark vertex and index buffers, and 5125 is the code for unsigned 32-bit
  // integers, which matches the type of idx.
  auto mesh = [&](const char* name, const MeshData& m, int mat) {
    int p = w.Floats(m.pos, 3, "VEC3", 34962, true);
    int n = w.Floats(m.nrm, 3, "VEC3", 34962);
    int i = w.Add(m.idx.data(), m.idx.size() * 4, 5125, static_cast<int>(m.idx.size()), "SCALAR", 34963);
    meshes.push_back(
        {{"name", name},
         {"primitives", {{{"attributes", {{"POSITION", p}, {"NORMAL", n}}}, {"indices", i}, {"material", mat}}}}});
    return static_cast<int>(meshes.size() - 1);
  };
  MeshData table;
  // The top's surface is at 0.75 + 0.025 = 0.775. The heights of the parts' nodes follow from it:
  // the battery is 0.07 high and is centred at 0.775 + 0.035 = 0.81, the switch base at 0.775 +
  // 0.01 = 0.785.
  AddBox(table, 0, 0.75f, 0, 1.4f, 0.05f, 0.8f);
  for (float x : {-0.65f, 0.65f})
    for (float z : {-0.35f, 0.35f}) AddBox(table, x, 0.375f, z, 0.05f, 0.75f, 0.05f);
  MeshData battery;
  AddBox(battery, 0, 0, 0, 0.16f, 0.07f, 0.07f);
  MeshData switchBase;
  AddBox(switchBase, 0, 0, 0, 0.12f, 0.02f, 0.06f);
  MeshData lever;
  // The box runs from x = 0 to 0.08, so the node's origin lies at one end and the rotation clip
  // swings the lever about that end, not about its middle.
  AddBox(lever, 0.04f, 0, 0, 0.08f, 0.01f, 0.01f);
  MeshData bulbBase;
  AddBox(bulbBase, 0, 0, 0, 0.05f, 0.04f, 0.05f);
  MeshData globe;
  AddSphere(globe, 0, 0, 0, 0.035f);
  MeshData wires;
  AddBox(wires, -0.15f, 0, 0.1f, 0.3f, 0.006f, 0.006f);
  AddBox(wires, 0.15f, 0, 0.1f, 0.3f, 0.006f, 0.006f);
  AddBox(wires, 0, 0, -0.05f, 0.006f, 0.006f, 0.3f);

  int mTable = mesh("桌子", table, wood), mBattery = mesh("电池", battery, red),
      mBase = mesh("开关底座", switchBase, metal);
  int mLever = mesh("拨杆", lever, metal), mBulbBase = mesh("灯座", bulbBase, metal),
      mGlobe = mesh("灯泡", globe, glass);
  MeshData posts;  // terminal posts, in the root's space (the node sits at the origin)
  // Placed at the ends of the parts: the battery at x = -0.3 is 0.16 long, giving -0.22 and -0.38,
  // and the switch at 0.3 is 0.12 long, giving 0.24 and 0.36. Moving a part's node means moving
  // its two posts here as well.
  for (auto [x, y, z] : {std::array<float, 3>{-0.22f, 0.81f, 0.1f},
                         {-0.38f, 0.81f, 0.1f},
                         {0.24f, 0.8f, 0.1f},
                         {0.36f, 0.8f, 0.1f},
                         {-0.03f, 0.78f, -0.2f},
                         {0.03f, 0.78f, -0.2f}})
    AddBox(posts, x, y, z, 0.018f, 0.022f, 0.018f);
  // Just the chosen mesh is built, so the buffer does not carry the other one's data.
  int mWires = forWiring ? mesh("接线柱", posts, metal) : mesh("导线", wires, copper);
  // Children are given by index, so a child has to be created before its parent. A negative
  // meshIndex makes a node without a mesh.
  auto node = [&](const char* name, int meshIndex, std::vector<float> t, std::vector<int> children = {}) {
    Json n = {{"name", name}};
    if (meshIndex >= 0) n["mesh"] = meshIndex;
    n["translation"] = t;
    if (!children.empty()) n["children"] = children;
    nodes.push_back(n);
    return static_cast<int>(nodes.size() - 1);
  };
  // The translation is relative to the switch, its parent below: the lever's hinge ends up at 0.3
  // - 0.04 = 0.26 in x and 0.785 + 0.015 = 0.8 in y.
  int nLever = node("拨杆", mLever, {-0.04f, 0.015f, 0});
  int nGlobe = node("玻璃泡", mGlobe, {0, 0.05f, 0});
  int nTable = node("桌子", mTable, {0, 0, 0});
  int nBattery = node("电池", mBattery, {-0.3f, 0.81f, 0.1f});
  int nSwitch = node("开关", mBase, {0.3f, 0.785f, 0.1f}, {nLever});
  int nBulb = node("灯泡", mBulbBase, {0, 0.795f, -0.2f}, {nGlobe});
  // The wiring sample's plug at the loose end of a wire, dragged into the switch's socket.
  int nPlug = -1;
  if (forWiring) {
    MeshData plug;
    AddBox(plug, 0, 0, 0, 0.026f, 0.02f, 0.03f);
    nPlug = node("插头", mesh("插头", plug, metal), {-0.15f, 0.785f, 0.3f});
  }
  // The posts already have their final coordinates, while the wires are modelled around y = 0 and
  // are lifted to just above the table top by their node.
  int nWires = forWiring ? node("接线柱", mWires, {0, 0, 0}) : node("导线", mWires, {0, 0.78f, 0});
  const auto [nFloor, nWall] = AddRoom(material, mesh, node);

  Json animations = Json::array();
  // Makes an animation with one channel that moves one property of one node. values holds one
  // entry per time: four floats for a rotation, three for a translation or a scale, so both lists
  // must be changed together.
  auto clip = [&](const char* name, int target, const char* path, std::vector<float> times, std::vector<float> values) {
    int in = w.Floats(times, 1, "SCALAR", 0, true);
    int out =
        w.Floats(values, std::string(path) == "rotation" ? 4 : 3, std::string(path) == "rotation" ? "VEC4" : "VEC3");
    animations.push_back({{"name", name},
                          {"samplers", {{{"input", in}, {"output", out}, {"interpolation", "LINEAR"}}}},
                          {"channels", {{{"sampler", 0}, {"target", {{"node", target}, {"path", path}}}}}}});
  };
  float s = std::sin(-0.35f), c = std::cos(-0.35f);  // 40 degrees about z, as a half angle
  // Quaternions in the order x, y, z, w: the first key is no rotation, the second about (0, 0,
  // -0.343, 0.939), a turn of -40 degrees.
  clip("开关闭合", nLever, "rotation", {0, 0.5f}, {0, 0, 0, 1, 0, 0, s, c});
  // The last key equals the first, so the globe swells to 1.2 and is back at its own size when the
  // clip ends.
  clip("灯泡发光", nGlobe, "scale", {0, 0.5f, 1}, {1, 1, 1, 1.2f, 1.2f, 1.2f, 1, 1, 1});
  // Ends at the translation of the battery's node, so the end of the clip agrees with the model at
  // rest.
  clip("电池放入", nBattery, "translation", {0, 1}, {-0.3f, 1.1f, 0.1f, -0.3f, 0.81f, 0.1f});

  Json doc;
  doc["asset"] = {{"version", "2.0"}, {"generator", "labgen"}};
  doc["scene"] = 0;
  // Lists just the roots. The lever and the globe come in through their parents, and glTF does not
  // allow a child node to be a root of the scene too.
  doc["scenes"] = {{{"name", "实验桌"}, {"nodes", {nFloor, nWall, nTable, nBattery, nSwitch, nBulb, nWires}}}};
  doc["nodes"] = nodes;
  doc["meshes"] = meshes;
  doc["materials"] = materials;
  doc["animations"] = animations;
  // The plug exists in the wiring model alone. Its index stays -1 otherwise, which is not a valid
  // node.
  if (nPlug >= 0) doc["scenes"][0]["nodes"].push_back(nPlug);
  return w.Glb(doc);
}

// The circuit-tasks table: the battery and the bulb wait beside the circuit
// for the student to put them in; the battery holder, the bulb holder, the
// switch and the wires are in place. Clips: "电池放入" (the battery into its
// holder), "灯泡放入" (the bulb settles on its holder), "开关闭合" and
// "灯泡发光".
// CircuitTasks.json turns the model by -35 degrees about x, so that the
// table top faces the camera.
constexpr float kTaskTilt = 35;

std::string TaskModel() {
  // Built in the same order as the sample circuit, with indices passed from materials to meshes,
  // nodes and clips.
  GltfWriter w;
  Json meshes = Json::array(), nodes = Json::array();
  Json materials = Json::array();
  auto material = [&](const char* name, float r, float g, float b) {
    materials.push_back({{"name", name},
                         {"pbrMetallicRoughness",
                          {{"baseColorFactor", {r, g, b, 1.0}}, {"metallicFactor", 0.1}, {"roughnessFactor", 0.7}}}});
    return static_cast<int>(materials.size() - 1);
  };
  int wood = material("木纹", 0.55f, 0.36f, 0.2f);
  int red = material("电池红", 0.8f, 0.15f, 0.12f);
  int metal = material("金属", 0.7f, 0.7f, 0.72f);
  int dark = material("底座", 0.25f, 0.27f, 0.3f);
  int glass = material("灯泡", 1.0f, 0.92f, 0.55f);
  int copper = material("铜线", 0.85f, 0.45f, 0.2f);
  auto mesh = [&](const char* name, const MeshData& m, int mat) {
    int p = w.Floats(m.pos, 3, "VEC3", 34962, true);
    int n = w.Floats(m.nrm, 3, "VEC3", 34962);
    int i = w.Add(m.idx.data(), m.idx.size() * 4, 5125, static_cast<int>(m.idx.size()), "SCALAR", 34963);
    meshes.push_back(
        {{"name", name},
         {"primitives", {{{"attributes", {{"POSITION", p}, {"NORMAL", n}}}, {"indices", i}, {"material", mat}}}}});
    return static_cast<int>(meshes.size() - 1);
  };
  MeshData table;
  AddBox(table, 0, 0.75f, 0, 1.4f, 0.05f, 0.8f);
  for (float x : {-0.65f, 0.65f})
    for (float z : {-0.35f, 0.35f}) AddBox(table, x, 0.375f, z, 0.05f, 0.75f, 0.05f);
  MeshData holder;  // a tray with two end walls
  // The tray is 0.012 thick and its node stands at 0.781, so it rests on the table at 0.775 and
  // its upper face is at 0.787.
  AddBox(holder, 0, 0, 0, 0.2f, 0.012f, 0.09f);
  // The inner faces of the end walls are at -0.09 and 0.09. The battery with its terminal reaches
  // from -0.08 to 0.09 and fits between them, so a longer battery needs a wider tray.
  AddBox(holder, -0.095f, 0.03f, 0, 0.01f, 0.06f, 0.09f);
  AddBox(holder, 0.095f, 0.03f, 0, 0.01f, 0.06f, 0.09f);
  MeshData battery;
  AddBox(battery, 0, 0, 0, 0.16f, 0.07f, 0.07f);
  AddBox(battery, 0.085f, 0, 0, 0.01f, 0.03f, 0.03f);
  MeshData socket;
  AddBox(socket, 0, 0, 0, 0.07f, 0.03f, 0.07f);
  MeshData bulbBase;
  AddBox(bulbBase, 0, 0, 0, 0.04f, 0.04f, 0.04f);
  MeshData globe;
  AddSphere(globe, 0, 0, 0, 0.035f);
  MeshData switchBase;
  AddBox(switchBase, 0, 0, 0, 0.12f, 0.02f, 0.06f);
  MeshData lever;
  AddBox(lever, 0.04f, 0, 0, 0.08f, 0.01f, 0.01f);
  MeshData wires;
  // The wires form a rectangle at the parts' places: two halves along z = -0.1, where the bulb
  // holder stands, and two sides at x = -0.3 and 0.3 that lead forward to z = 0.1, to the battery
  // holder and the switch.
  AddBox(wires, -0.15f, 0, -0.1f, 0.3f, 0.006f, 0.006f);
  AddBox(wires, 0.15f, 0, -0.1f, 0.3f, 0.006f, 0.006f);
  AddBox(wires, -0.3f, 0, 0, 0.006f, 0.006f, 0.2f);
  AddBox(wires, 0.3f, 0, 0, 0.006f, 0.006f, 0.2f);

  int mTable = mesh("桌子", table, wood), mHolder = mesh("电池盒", holder, dark), mBattery = mesh("电池", battery, red);
  int mSocket = mesh("灯座", socket, dark), mBulbBase = mesh("灯泡", bulbBase, metal),
      mGlobe = mesh("玻璃泡", globe, glass);
  int mBase = mesh("开关底座", switchBase, metal), mLever = mesh("拨杆", lever, metal),
      mWires = mesh("导线", wires, copper);
  auto node = [&](const char* name, int meshIndex, std::vector<float> t, std::vector<int> children = {}) {
    Json n = {{"name", name}};
    if (meshIndex >= 0) n["mesh"] = meshIndex;
    n["translation"] = t;
    if (!children.empty()) n["children"] = children;
    nodes.push_back(n);
    return static_cast<int>(nodes.size() - 1);
  };
  int nLever = node("拨杆", mLever, {-0.04f, 0.015f, 0});
  int nGlobe = node("玻璃泡", mGlobe, {0, 0.05f, 0});
  int nTable = node("桌子", mTable, {0, 0, 0});
  int nHolder = node("电池盒", mHolder, {-0.3f, 0.781f, 0.1f});
  // The waiting place, on the table beside the holder. The first key of the battery's clip repeats
  // these numbers, so the two have to change together or the battery jumps as the clip starts.
  int nBattery = node("电池", mBattery, {-0.55f, 0.81f, 0.28f});
  int nSocket = node("灯座", mSocket, {0, 0.79f, -0.1f});
  int nBulb = node("灯泡", mBulbBase, {0.58f, 0.795f, -0.1f}, {nGlobe});
  int nSwitch = node("开关", mBase, {0.3f, 0.785f, 0.1f}, {nLever});
  int nWires = node("导线", mWires, {0, 0.78f, 0});
  // Opposite to the model's own turn of -35 degrees, so the two cancel out for the wall.
  const auto [nFloor, nWall] = AddRoom(material, mesh, node, kTaskTilt);

  Json animations = Json::array();
  auto clip = [&](const char* name, int target, const char* path, std::vector<float> times, std::vector<float> values) {
    int in = w.Floats(times, 1, "SCALAR", 0, true);
    int out =
        w.Floats(values, std::string(path) == "rotation" ? 4 : 3, std::string(path) == "rotation" ? "VEC4" : "VEC3");
    animations.push_back({{"name", name},
                          {"samplers", {{{"input", in}, {"output", out}, {"interpolation", "LINEAR"}}}},
                          {"channels", {{{"sampler", 0}, {"target", {{"node", target}, {"path", path}}}}}}});
  };
  float s = std::sin(-0.35f), c = std::cos(-0.35f);  // 40 degrees about z, as a half angle
  // The middle key carries the battery over the holder at 0.95 before it sinks, so it does not
  // pass through the end walls. The last height is the tray's upper face plus half the battery:
  // 0.787 + 0.035 = 0.822.
  clip("电池放入", nBattery, "translation", {0, 0.5f, 1},
       {-0.55f, 0.81f, 0.28f, -0.3f, 0.95f, 0.1f, -0.3f, 0.822f, 0.1f});
  // Starts above the socket, not at the bulb's waiting place at x = 0.58. It ends at 0.825: the
  // socket's top at 0.79 + 0.015 = 0.805 plus half the bulb base, 0.02.
  clip("灯泡放入", nBulb, "translation", {0, 0.4f}, {0, 0.9f, -0.1f, 0, 0.825f, -0.1f});
  clip("开关闭合", nLever, "rotation", {0, 0.5f}, {0, 0, 0, 1, 0, 0, s, c});
  clip("灯泡发光", nGlobe, "scale", {0, 0.5f, 1}, {1, 1, 1, 1.2f, 1.2f, 1.2f, 1, 1, 1});

  Json doc;
  doc["asset"] = {{"version", "2.0"}, {"generator", "labgen"}};
  doc["scene"] = 0;
  doc["scenes"] = {
      {{"name", "电路任务"}, {"nodes", {nFloor, nWall, nTable, nHolder, nBattery, nSocket, nBulb, nSwitch, nWires}}}};
  doc["nodes"] = nodes;
  doc["meshes"] = meshes;
  doc["materials"] = materials;
  doc["animations"] = animations;
  return w.Glb(doc);
}

// --- pictures -----------------------------------------------------------

struct Canvas {
  // Four bytes per pixel in the order red, green, blue, alpha, row after row from the top.
  lab::ImageData img;
  Canvas(int w, int h, std::uint32_t rgba) {
    img.width = w;
    img.height = h;
    img.rgba.resize(static_cast<size_t>(w) * h * 4);
    // Fill draws through Put, which tests against the picture's size and writes into its bytes, so
    // both have to be set by now.
    Fill(0, 0, w, h, rgba);
  }
  void Put(int x, int y, std::uint32_t c) {
    // Pixels outside the picture are dropped, so the shapes below may reach over an edge without
    // checks of their own.
    if (x < 0 || y < 0 || x >= img.width || y >= img.height) return;
    auto* p = &img.rgba[(static_cast<size_t>(y) * img.width + x) * 4];
    // Colours are written 0xRRGGBBAA: 0xD0382BFF gives 208, 56, 43 and 255. The pixel is replaced,
    // with no blending by alpha, so later shapes cover earlier ones.
    p[0] = c >> 24, p[1] = (c >> 16) & 255, p[2] = (c >> 8) & 255, p[3] = c & 255;
  }
  // The right and lower bounds are exclusive, and a width or height of zero or less draws nothing.
  void Fill(int x, int y, int w, int h, std::uint32_t c) {
    for (int j = y; j < y + h; ++j)
      for (int i = x; i < x + w; ++i) Put(i, j, c);
  }
  // Steps along the longer of the two distances and stamps a square of t pixels at each step,
  // which leaves no gaps at any slope. When both ends are the same point n is 0; the divisor is
  // then 1 and a single square is drawn.
  void Line(int x0, int y0, int x1, int y1, int t, std::uint32_t c) {
    int n = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
    for (int k = 0; k <= n; ++k) {
      int x = x0 + (x1 - x0) * k / std::max(n, 1), y = y0 + (y1 - y0) * k / std::max(n, 1);
      Fill(x - t / 2, y - t / 2, t, t, c);
    }
  }
  // Draws a ring, not a disc: with r = 22 and t = 4 it sets the pixels whose distance from the
  // centre is between 20 and 24.
  void Circle(int cx, int cy, int r, int t, std::uint32_t c) {
    for (int y = -r - t; y <= r + t; ++y)
      for (int x = -r - t; x <= r + t; ++x) {
        float d = std::sqrt(static_cast<float>(x * x + y * y));
        if (d >= r - t / 2.0f && d <= r + t / 2.0f) Put(cx + x, cy + y, c);
      }
  }
};

// The circuit diagram: battery, switch and bulb in one loop.
lab::ImageData Diagram(int w, int h, bool closed) {
  Canvas cv(w, h, 0xFFFFFFFF);
  std::uint32_t ink = 0x1E2A3AFF;
  // The loop's edges, as fractions of the picture: 880 by 400 gives l = 146, r = 733, t = 80 and b
  // = 320. The symbols have fixed pixel sizes and do not scale with it.
  int l = w / 6, r = w * 5 / 6, t = h / 5, b = h * 4 / 5;
  cv.Line(l, t, r, t, 4, ink);
  cv.Line(l, b, r, b, 4, ink);
  cv.Line(l, t, l, b, 4, ink);
  cv.Line(r, t, r, b, 4, ink);
  // The loop is drawn whole first and then painted over in white where a part interrupts it. The
  // part's symbol must follow its gap, or the white would erase it.
  cv.Fill(l - 20, h / 2 - 4, 40, 8, 0xFFFFFFFF);  // battery gap
  cv.Line(l - 24, h / 2 - 6, l + 24, h / 2 - 6, 5, ink);
  cv.Line(l - 12, h / 2 + 6, l + 12, h / 2 + 6, 5, ink);
  cv.Circle(r, h / 2, 22, 4, ink);  // bulb
  // The cross reaches 15 pixels each way, about 21 along the diagonal, so its ends meet the ring.
  cv.Line(r - 15, h / 2 - 15, r + 15, h / 2 + 15, 3, ink);
  cv.Line(r - 15, h / 2 + 15, r + 15, h / 2 - 15, 3, ink);
  cv.Fill(w / 2 - 30, b - 4, 60, 8, 0xFFFFFFFF);  // switch gap
  // Closed, the red line bridges the gap from end to end. Open, the lever rises 30 pixels and
  // stops 4 short of the right-hand contact.
  if (closed)
    cv.Line(w / 2 - 30, b, w / 2 + 30, b, 4, 0xD0382BFF);
  else
    cv.Line(w / 2 - 30, b, w / 2 + 26, b - 30, 4, ink);
  return cv.img;
}

// The ammeter's dial: a scale from 0 to 1 A along an arc, a tick every 0.1 A
// (longer at 0, 0.5 and 1), the red needle at the reading.
lab::ImageData AmmeterDial(int w, int h, float reading) {
  Canvas cv(w, h, 0xFFFFFFFF);
  const std::uint32_t ink = 0x1E2A3AFF;
  const float pi = 3.14159265f;
  // The pivot sits low in the picture to leave room for the arc above it. For 300 by 180 it is at
  // (150, 157) and the radius is 112.
  const int cx = w / 2, cy = h * 7 / 8, r = std::min(w / 2, h) * 3 / 4;
  // Turns a scale value into a pixel: 0 is at 150 degrees on the left, 0.5 straight up at 90, 1 at
  // 30 on the right, so a reading of 0.3 points to 114. The sine is subtracted because rows count
  // downwards. Values outside 0 to 1 are not clamped and land beyond the scale.
  auto at = [&](float value, float radius) {
    float a = (150.0f - 120.0f * value) * pi / 180.0f;
    return std::pair<int, int>{cx + static_cast<int>(radius * std::cos(a)),
                               cy - static_cast<int>(radius * std::sin(a))};
  };
  // At a radius of 112 the arc is about 235 pixels long, so 241 points lie about a pixel apart and
  // their 3 by 3 squares join into a line.
  for (int k = 0; k <= 240; ++k) {
    auto [x, y] = at(k / 240.0f, static_cast<float>(r));
    cv.Fill(x - 1, y - 1, 3, 3, ink);
  }
  for (int k = 0; k <= 10; ++k) {
    // Ticks grow inwards from the arc, and the outer end is the same for long and short ones.
    float inner = r - (k % 5 == 0 ? 22.0f : 12.0f);
    auto [x0, y0] = at(k / 10.0f, inner);
    auto [x1, y1] = at(k / 10.0f, static_cast<float>(r));
    cv.Line(x0, y0, x1, y1, k % 5 == 0 ? 4 : 2, ink);
  }
  auto [nx, ny] = at(reading, r - 6.0f);
  cv.Line(cx, cy, nx, ny, 4, 0xD0382BFF);
  // Drawn after the needle, so that the hub covers its foot.
  cv.Fill(cx - 7, cy - 7, 14, 14, ink);
  return cv.img;
}

lab::ImageData Swatch(int w, int h, std::uint32_t top, std::uint32_t bottom) {
  Canvas cv(w, h, top);
  for (int y = 0; y < h; ++y) {
    // Runs from 0 in the first row to exactly 1 in the last. The lower limit of 1 avoids a
    // division by zero in a picture one row high.
    float f = static_cast<float>(y) / std::max(h - 1, 1);
    std::uint32_t c = 0;
    // Blends each byte on its own, from red at shift 24 to alpha at 0; s has to be signed for the
    // loop to end. Between 0xFFE9A0FF and 0xF2A900FF, row 128 of 256 gets 248, 200, 79 and 255.
    for (int s = 24; s >= 0; s -= 8) {
      float a = (top >> s) & 255, b = (bottom >> s) & 255;
      c |= static_cast<std::uint32_t>(a + (b - a) * f) << s;
    }
    cv.Fill(0, y, w, 1, c);
  }
  return cv.img;
}

// A looping GIF of a charge dot going round the loop.
bool WriteGif(const fs::path& path) {
  int error = 0;
  GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
  if (!gif) return false;
  // Indices used by the pixels below: 0 background, 1 wire, 2 charge, 3 bulb. giflib accepts a
  // colour map just with a power of two entries, so a fifth colour means growing it to eight.
  GifColorType colors[4] = {{255, 255, 255}, {30, 42, 58}, {208, 56, 43}, {255, 200, 40}};
  ColorMapObject* map = GifMakeMapObject(4, colors);
  const int w = 96, h = 64;
  // Chooses the 89a form, which the extension blocks need. It has to be set before the screen
  // descriptor, since the file's signature is written with that.
  EGifSetGifVersion(gif, true);
  bool ok = EGifPutScreenDesc(gif, w, h, 2, 0, map) == GIF_OK;
  // The looping block's data: the id 1, then the repeat count in two bytes, low byte first, where
  // 0 means without end.
  unsigned char loop[3] = {1, 0, 0};
  // The chain stops at the first failed call and skips the frames, but the function still goes on
  // to free the map and close the file.
  ok = ok && EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
       EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0") == GIF_OK && EGifPutExtensionBlock(gif, 3, loop) == GIF_OK &&
       EGifPutExtensionTrailer(gif) == GIF_OK;
  const int frames = 8;
  for (int f = 0; f < frames && ok; ++f) {
    GraphicsControlBlock gcb{};
    // In hundredths of a second: eight frames of 0.12 s make a round of 0.96 s.
    gcb.DelayTime = 12;
    gcb.TransparentColor = NO_TRANSPARENT_COLOR;
    GifByteType ext[4];
    size_t len = EGifGCBToExtension(&gcb, ext);
    ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(len), ext) == GIF_OK;
    // Without a map of its own the frame uses the one from the screen descriptor.
    ok = ok && EGifPutImageDesc(gif, 0, 0, w, h, false, nullptr) == GIF_OK;
    // Position of the dot along the rectangle's edge.
    float t = static_cast<float>(f) / frames;
    // The rectangle is 72 by 40 pixels, 224 round, so the dot moves 28 per frame. The limits below
    // are the running sums of the sides: 72, 112 and 184. Frame 3 has d = 84, which is 12 down the
    // right side, at (84, 24).
    float per = 2 * (72 + 40), d = t * per;
    int dx, dy;
    if (d < 72)
      dx = 12 + static_cast<int>(d), dy = 12;
    else if (d < 112)
      dx = 84, dy = 12 + static_cast<int>(d - 72);
    else if (d < 184)
      dx = 84 - static_cast<int>(d - 112), dy = 52;
    else
      dx = 12, dy = 52 - static_cast<int>(d - 184);
    std::vector<GifPixelType> row(w);
    for (int y = 0; y < h && ok; ++y) {
      for (int x = 0; x < w; ++x) {
        bool edge = ((y == 12 || y == 52) && x >= 12 && x <= 84) || ((x == 12 || x == 84) && y >= 12 && y <= 52);
        int c = edge ? 1 : 0;
        // Later tests win: the bulb covers the wire, and the charge, a square of 7 pixels, covers
        // both as it passes.
        if (x >= 44 && x <= 52 && y >= 4 && y <= 20) c = 3;  // the bulb
        if (std::abs(x - dx) <= 3 && std::abs(y - dy) <= 3) c = 2;
        row[x] = static_cast<GifPixelType>(c);
      }
      ok = EGifPutLine(gif, row.data(), w) == GIF_OK;
    }
  }
  // The screen descriptor keeps a copy of the map, so this one is the function's own to free.
  GifFreeMapObject(map);
  // Closing writes the end of the file and can fail too. It is called after an earlier failure as
  // well, because it also releases gif.
  if (EGifCloseFile(gif, &error) != GIF_OK) ok = false;
  return ok;
}

bool Write(const fs::path& path, const std::string& data) {
  std::error_code ec;
  // The error code is not looked at here: if the folder could not be made, the write below fails
  // and reports it.
  fs::create_directories(path.parent_path(), ec);
  // Empty data counts as a failure, so an encoder that returned nothing is reported instead of
  // leaving an empty file.
  if (data.empty() || !lab::WriteFileAtomically(path, data)) {
    std::fprintf(stderr, "labgen: error: cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Writes the generated assets of the sample experiment (model, pictures, GIF)."};
  std::string out;
  app.add_option("-o,--out", out, "output root (mirrors content/: experiments/<name>/...)")->required();
  if (auto exit = lab::tools::ParseCommandLine(app, argc, argv)) return *exit;
  fs::path exp = fs::path(out) / "experiments" / "simple_circuit";
  // The results are joined with &=, which does not short-circuit, so one failed file does not keep
  // the others from being written. The exit status is 1 if any failed.
  bool ok = true;
  ok &= Write(exp / "Model" / "SimpleCircuitModel.glb", CircuitModel());
  ok &=
      Write(fs::path(out) / "experiments" / "circuit_wiring" / "Model" / "CircuitWiringModel.glb", CircuitModel(true));
  ok &= Write(exp / "BlackBoard_Sprite" / "电路图.png", lab::EncodePng(Diagram(880, 400, false)));
  ok &= Write(exp / "BlackBoard_Sprite" / "电流表盘.png", lab::EncodePng(AmmeterDial(300, 180, 0.3f)));
  ok &= Write(exp / "Chartlet_Sprite" / "闭合电路.png", lab::EncodePng(Diagram(480, 300, true)));
  ok &= Write(exp / "Feature_Sprite" / "小灯泡.png", lab::EncodePng(Swatch(256, 256, 0xFFE9A0FF, 0xF2A900FF)));
  // Every sample's results screen has a report picture.
  const std::string report = lab::EncodeJpeg(Diagram(800, 1100, true), 85);
  // The picture is encoded once and the same bytes go to each sample. A new sample needs its
  // folder name in this list.
  for (const char* sample : {"simple_circuit", "circuit_tasks", "circuit_wiring", "circuit_quiz", "circuit_cards",
                             "lens_optics", "arm_flexion"})
    ok &= Write(fs::path(out) / "experiments" / sample / "Report_Sprite" / "report.jpg", report);
  ok &= Write(fs::path(out) / "experiments" / "circuit_tasks" / "Model" / "CircuitTasksModel.glb", TaskModel());
  // The cards sample: the same table, its pictures and the GIF.
  fs::path cards = fs::path(out) / "experiments" / "circuit_cards";
  ok &= Write(cards / "Model" / "CircuitCardsModel.glb", CircuitModel());
  ok &= Write(cards / "BlackBoard_Sprite" / "电流表盘.png", lab::EncodePng(AmmeterDial(300, 180, 0.3f)));
  ok &= Write(cards / "Chartlet_Sprite" / "闭合电路.png", lab::EncodePng(Diagram(480, 300, true)));
  ok &= Write(cards / "Feature_Sprite" / "小灯泡.png", lab::EncodePng(Swatch(256, 256, 0xFFE9A0FF, 0xF2A900FF)));
  std::error_code ec;
  // WriteGif opens its file directly and makes no folders, unlike Write, so the folder has to
  // exist first. If it cannot be made, opening the file fails and is reported below.
  fs::create_directories(cards / "Gif", ec);
  if (!WriteGif(cards / "Gif" / "电流.gif")) {
    std::fprintf(stderr, "labgen: error: cannot write %s\n", (cards / "Gif" / "电流.gif").c_str());
    ok = false;
  }
  fs::create_directories(exp / "Gif", ec);
  if (!WriteGif(exp / "Gif" / "电流.gif")) {
    std::fprintf(stderr, "labgen: error: cannot write %s\n", (exp / "Gif" / "电流.gif").c_str());
    ok = false;
  }
  return ok ? 0 : 1;
}
