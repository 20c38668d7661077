// glTF models imported, instantiated and drawn offscreen: textures with their
// orientation, samplers and transforms, alpha modes, double-sided
// materials, repeated names, skins, morph targets, refused and ignored
// features; small models written here and the public sample models of
// Debian's assimp-testmodels package.

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "GltfBuilder.h"
#include "RenderTestSupport.h"
#include "platform/anim/Animation.h"
#include "platform/content/EngineComponents.h"
#include "platform/content/ModelImport.h"
#include "platform/content/Template.h"
#include "platform/core/SceneObject.h"
#include "platform/scene3d/Light.h"
#include "platform/scene3d/Mesh.h"
#include "platform/scene3d/Renderer.h"
#include "platform/scene3d/SkinnedMesh.h"
#include "support/LogCapture.h"

namespace lab::test {
namespace {

// The background the pixel checks expect where nothing is drawn: 0.2, 0.4 and 0.6 of 255.
constexpr Color32 kClear{51, 102, 153};
constexpr int kCx = RenderTest::kWidth / 2;
constexpr int kCy = RenderTest::kHeight / 2;
const std::filesystem::path kSamples = "/usr/share/assimp/models/glTF2";

// Texels are stored row by row from the top, so the arguments read like the picture: top left, top
// right, bottom left, bottom right.
ImageData Quadrants(Color32 tl, Color32 tr, Color32 bl, Color32 br) {
  ImageData img;
  img.width = img.height = 2;
  for (Color32 c : {tl, tr, bl, br}) img.rgba.insert(img.rgba.end(), {c.r, c.g, c.b, c.a});
  return img;
}

// A 2 x 2 quad in glTF's XY plane facing glTF +Z, uv (0, 0) at its top left.
int Quad(GltfBuilder& b, int material, float size = 1.0f) {
  const float s = size;
  // Corners in the order top left, top right, bottom left, bottom right; the normals, the uv pairs
  // and the indices below rely on it. glTF requires min and max on a POSITION accessor, hence the
  // true.
  int pos = b.Floats({-s, s, 0, s, s, 0, -s, -s, 0, s, -s, 0}, "VEC3", true);
  int nrm = b.Floats({0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1}, "VEC3");
  int uv = b.Floats({0, 0, 1, 0, 0, 1, 1, 1}, "VEC2");
  // Bottom left, bottom right, top right, then bottom left, top right, top left: counter-clockwise
  // seen from +Z, which is glTF's front. Reversing a triangle would make it vanish from the front
  // for a single-sided material.
  int idx = b.Shorts({2, 3, 1, 2, 1, 0}, "SCALAR");
  Json prim = {{"attributes", {{"POSITION", pos}, {"NORMAL", nrm}, {"TEXCOORD_0", uv}}}, {"indices", idx}};
  // A negative index leaves the key out, and the primitive then has glTF's default material.
  if (material >= 0) prim["material"] = material;
  return b.Add("meshes", {{"primitives", Json::array({prim})}});
}

Json Unlit(Json material) {
  // Replaces the material's whole extensions object, so any other material extension has to be
  // added after this call. Unlit faces need no light in the scene, and their pixels can be
  // compared with exact colours.
  material["extensions"] = {{"KHR_materials_unlit", Json::object()}};
  return material;
}

Json Colour(float r, float g, float b, float a = 1) {
  // Tests that compare exact pixels pass only 0 or 1 for red, green and blue, which are the same
  // in linear and in sRGB values. The 0.8 grey of the normal map test is compared only with
  // itself.
  return {{"pbrMetallicRoughness", {{"baseColorFactor", {r, g, b, a}}}}};
}

class ModelRender : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    // Templates name their components by type, as in "type": "Animation", so the types are
    // registered before a test reads a template.
    RegisterEngineComponentTypes();
  }

  // Imports the model and puts an instance in the scene, turned 180 degrees
  // about Y so that its front faces the camera at -Z. nullptr when the
  // import failed.
  SceneObject* Place(std::string_view bytes, const std::string& name, glm::vec3 position = {0, 0, 0}, bool turn = true,
                     const std::filesystem::path& folder = {}) {
    // Serves the files a model refers to by relative path. Without a folder each such file counts
    // as absent; models from GltfBuilder carry their buffer and pictures as data URIs and need
    // none.
    ModelFileReader reader = [folder](const std::string& rel) -> std::optional<std::string> {
      if (folder.empty()) return std::nullopt;
      std::ifstream in(folder / rel, std::ios::binary);
      if (!in) return std::nullopt;
      std::stringstream ss;
      ss << in.rdbuf();
      return ss.str();
    };
    // The name serves twice: with ".gltf" added it opens the log messages the tests look for, and
    // alone it is the first part of asset names such as "Twins/mesh/#0".
    auto model = ImportGltf(bytes, name + ".gltf", name, reader);
    if (!model) return nullptr;
    auto shared = std::make_shared<ImportedModel>(std::move(*model));
    // Source and model are stored before the template is read, because ReadTemplate gets a raw
    // pointer to the source and tests look up assets through models_.back() after this method
    // returns.
    sources_.push_back(std::make_shared<ModelAssetSource>(shared, name));
    models_.push_back(shared);
    auto tmpl = ReadTemplate(shared->templateJson, name, sources_.back().get());
    if (!tmpl) return nullptr;
    // The scene gets a copy; the template itself stays outside it and is kept by the fixture.
    SceneObject* o = engine->GetScene().Instantiate(*tmpl);
    templates_.push_back(std::move(tmpl));
    o->transform.SetPosition(position);
    if (turn) o->transform.SetEulerAngles({0, 180, 0});
    return o;
  }

  SceneObject* PlaceFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    // The stem becomes the name, so a .glb file is also logged as ".gltf". The parent folder lets
    // the reader find buffers and pictures lying beside the model.
    return Place(ss.str(), file.stem().string(), {0, 0, 0}, true, file.parent_path());
  }

  // Moves the camera back until every renderer of `root` is in view.
  void FitCamera(Camera* camera, SceneObject& root) {
    Bounds all;
    bool any = false;
    for (Renderer* r : GetAllRenderers(root)) {
      Bounds b = r->WorldBounds();
      if (!any) {
        // The first bounds are copied, not merged: merging into a default Bounds could draw in a
        // point that is not part of the model.
        all = b;
        any = true;
      } else {
        all.Encapsulate(b);
      }
    }
    // A failed ASSERT leaves only this helper, not the calling test. It also needs the helper to
    // return void.
    ASSERT_TRUE(any);
    // The lower limit keeps the camera off the centre and both clip planes above zero when a model
    // has no extent. Extents of (1, 2, 2) give radius 3, so the camera stands 7.2 before the
    // centre, with the near plane at 0.15 and the far plane at 30.
    const float radius = std::max(glm::length(all.extents), 1e-3f);
    camera->GetTransform().SetPosition(all.center - glm::vec3(0, 0, radius * 2.4f));
    camera->GetTransform().LookAt(all.center);
    camera->nearClipPlane = radius * 0.05f;
    camera->farClipPlane = radius * 10;
  }

  // Members are destroyed in reverse order, so the templates go first, then the sources they were
  // read with, then the models. Keep this order when adding a field.
  std::vector<std::shared_ptr<ImportedModel>> models_;
  std::vector<std::shared_ptr<ModelAssetSource>> sources_;
  std::vector<std::unique_ptr<SceneObject>> templates_;
};

// In this unnamed namespace the name hides the outer Near, so the body must qualify its call; an
// unqualified one would find this function again and never end.
bool Near(Color32 a, Color32 b, int tolerance) { return lab::test::Near(a, b, tolerance); }

TEST_F(ModelRender, TexturedFaceShowsThePictureTheRightWayRound) {
  AddCamera();
  GltfBuilder b;
  // Four different colours tell the possible flips apart: swapped columns would put green on the
  // left, swapped rows would put blue at the top.
  int img = b.Image(Quadrants({255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}));
  // Both filters ask for the nearest texel, so each quarter of the face is one flat colour.
  int sampler = b.Add("samplers", {{"magFilter", 9728}, {"minFilter", 9728}});
  int tex = b.Add("textures", {{"source", img}, {"sampler", sampler}});
  int mat = b.Add("materials", Unlit({{"pbrMetallicRoughness", {{"baseColorTexture", {{"index", tex}}}}}}));
  b.Root(b.Add("nodes", {{"mesh", Quad(b, mat)}}));
  ASSERT_NE(Place(b.Text(), "Picture"), nullptr);
  FrameImage frame = Frame();
  Save(frame, "model-texture");
  // The quad spans about 83 pixels around the centre; quadrants as in the picture.
  EXPECT_TRUE(PixelNear(frame, kCx - 20, kCy - 20, {255, 0, 0}, 4));
  EXPECT_TRUE(PixelNear(frame, kCx + 20, kCy - 20, {0, 255, 0}, 4));
  EXPECT_TRUE(PixelNear(frame, kCx - 20, kCy + 20, {0, 0, 255}, 4));
  EXPECT_TRUE(PixelNear(frame, kCx + 20, kCy + 20, {255, 255, 255}, 4));
}

TEST_F(ModelRender, TextureTransformWrapAndSecondUvSetAreApplied) {
  AddCamera();
  GltfBuilder b;
  int img = b.Image(Quadrants({255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}));
  // Clamped, offset by half a picture to the right: the left half of the
  // face reads the picture's right column, the right half its clamped edge.
  int sampler = b.Add("samplers", {{"magFilter", 9728}, {"minFilter", 9728}, {"wrapS", 33071}});
  int tex = b.Add("textures", {{"source", img}, {"sampler", sampler}});
  int mat = b.Add("materials",
                  Unlit({{"pbrMetallicRoughness",
                          {{"baseColorTexture",
                            {{"index", tex}, {"extensions", {{"KHR_texture_transform", {{"offset", {0.5, 0}}}}}}}}}}}));
  b.Root(b.Add("nodes", {{"mesh", Quad(b, mat)}}));
  b.doc["extensionsUsed"] = {"KHR_texture_transform", "KHR_materials_unlit"};
  ASSERT_NE(Place(b.Text(), "Shifted"), nullptr);
  FrameImage frame = Frame();
  Save(frame, "model-texture-transform");
  EXPECT_TRUE(PixelNear(frame, kCx - 20, kCy - 20, {0, 255, 0}, 4));
  // This pixel separates clamping from repeating. Its u is about 0.74 on the face and 1.24 after
  // the offset: clamped, it reads the right column (green), while repeating would wrap to 0.24 and
  // read red.
  EXPECT_TRUE(PixelNear(frame, kCx + 20, kCy - 20, {0, 255, 0}, 4));
  EXPECT_TRUE(PixelNear(frame, kCx - 20, kCy + 20, {255, 255, 255}, 4));
}

// A normal map tilting the surface towards the picture's +u (red) or its
// top (green) turns the lit face towards a light from the viewer's right or
// from above: that face is brighter than the one with a flat normal map.
struct NormalCase {
  // Names both the test and the saved picture.
  const char* what;
  // A channel c stands for c / 255 * 2 - 1, so 218 is about 0.71 and 128 about 0. {218, 128, 218}
  // is then the normal (0.71, 0, 0.71), tilted 45 degrees towards +u.
  Color32 tilted;
  // Both lights run parallel to the untilted face, so a flat normal catches next to no direct
  // light and the difference in brightness comes from the tilt.
  glm::vec3 lightEuler;
};

class NormalMapRender : public ModelRender, public ::testing::WithParamInterface<NormalCase> {};

TEST_P(NormalMapRender, TiltsTheLitFaceTheWayThePictureSays) {
  AddCamera();
  SceneObject* sun = engine->GetScene().CreateObject("Sun");
  sun->transform.SetEulerAngles(GetParam().lightEuler);
  sun->AddComponent<Light>();
  GltfBuilder b;
  const Color32 t = GetParam().tilted;
  int tilted = b.Image(Quadrants(t, t, t, t));
  int flat = b.Image(Quadrants({128, 128, 255}, {128, 128, 255}, {128, 128, 255}, {128, 128, 255}));
  // Both quads share size and base colour and differ only in their normal map. Quad() writes no
  // TANGENT attribute, so the direction of the tilt has to follow from the uv layout.
  for (int i : {tilted, flat}) {
    int tex = b.Add("textures", {{"source", i}});
    Json m = Colour(0.8f, 0.8f, 0.8f);
    m["normalTexture"] = {{"index", tex}};
    int mesh = Quad(b, b.Add("materials", m), 0.7f);
    // The tilted face on the viewer's left, the flat one on the right.
    b.Root(b.Add("nodes", {{"mesh", mesh}, {"translation", {i == tilted ? -1.0 : 1.0, 0, 0}}}));
  }
  ASSERT_NE(Place(b.Text(), "Bumps"), nullptr);
  FrameImage frame = Frame();
  Save(frame, std::string("model-normal-map-") + GetParam().what);
  // One unit is about 41.6 pixels here, so 42 pixels to either side are the middles of the quads
  // at -1 and +1.
  const Color32 a = PixelAt(frame, kCx - 42, kCy), f = PixelAt(frame, kCx + 42, kCy);
  // The casts make the channels print as numbers; a byte would print as a character.
  EXPECT_GT(a.r, f.r + 25) << "tilted " << int(a.r) << ", flat " << int(f.r);
}

INSTANTIATE_TEST_SUITE_P(Channels, NormalMapRender,
                         ::testing::Values(NormalCase{"red-right", {218, 128, 218}, {0, -90, 0}},
                                           NormalCase{"green-up", {128, 218, 218}, {90, 0, 0}}),
                         [](const auto& info) {
                           // googletest allows only letters, digits and underscores in these
                           // names, so "red-right" becomes "red_right".
                           std::string n = info.param.what;
                           for (char& c : n)
                             if (c == '-') c = '_';
                           return n;
                         });

TEST_F(ModelRender, AlphaModesFollowTheirRules) {
  AddCamera();
  GltfBuilder b;
  struct Case {
    const char* mode;
    float alpha;
    float x;
  };
  // The quads are 1.2 wide and their centres 1.6 apart, which leaves background between them. No
  // alphaCutoff is written, so glTF's default of 0.5 applies: 0.3 falls below it and 0.7 above.
  const Case cases[] = {{"OPAQUE", 0.5f, -2.4f}, {"MASK", 0.3f, -0.8f}, {"MASK", 0.7f, 0.8f}, {"BLEND", 0.5f, 2.4f}};
  for (const Case& c : cases) {
    Json m = Unlit(Colour(1, 0, 0, c.alpha));
    m["alphaMode"] = c.mode;
    int mesh = Quad(b, b.Add("materials", m), 0.6f);
    b.Root(b.Add("nodes", {{"mesh", mesh}, {"translation", {c.x, 0, 0}}}));
  }
  ASSERT_NE(Place(b.Text(), "Alpha"), nullptr);
  FrameImage frame = Frame();
  Save(frame, "model-alpha-modes");
  // Turns a model x into a pixel column at 41.6 pixels per unit; 2.4 gives 99.84, cut to 99
  // columns right of the centre.
  auto at = [&](float x) { return PixelAt(frame, kCx + static_cast<int>(x * 41.6f), kCy); };
  EXPECT_TRUE(Near(at(-2.4f), {255, 0, 0}, 4)) << "OPAQUE ignores alpha";
  EXPECT_TRUE(Near(at(-0.8f), kClear, 4)) << "MASK below the cutoff is cut";
  EXPECT_TRUE(Near(at(0.8f), {255, 0, 0}, 4)) << "MASK above the cutoff is opaque";
  // Half red over the background {51, 102, 153}: red is 127.5 + 25.5 = 153, green is 51, blue is
  // 76.5, rounded to 77.
  EXPECT_TRUE(Near(at(2.4f), {153, 51, 77}, 6)) << "BLEND mixes with what is behind";
}

TEST_F(ModelRender, DoubleSidedPlaneIsDrawnFromBehind) {
  AddCamera();
  GltfBuilder b;
  Json two = Unlit(Colour(0, 1, 0));
  two["doubleSided"] = true;
  b.Root(b.Add("nodes", {{"mesh", Quad(b, b.Add("materials", two), 0.6f)}, {"translation", {-1.2, 0, 0}}}));
  b.Root(b.Add("nodes",
               {{"mesh", Quad(b, b.Add("materials", Unlit(Colour(1, 0, 0))), 0.6f)}, {"translation", {1.2, 0, 0}}}));
  // Not turned: the planes show the camera their backs.
  ASSERT_NE(Place(b.Text(), "Sides", {0, 0, 0}, false), nullptr);
  FrameImage frame = Frame();
  Save(frame, "model-double-sided");
  // glTF +X is the engine's -X: the double-sided plane is on the right.
  EXPECT_TRUE(PixelNear(frame, kCx + 50, kCy, {0, 255, 0}, 4));
  // The single-sided plane stands here, 1.2 units or about 50 pixels from the centre. Its back is
  // culled, so the background shows.
  EXPECT_TRUE(PixelNear(frame, kCx - 50, kCy, kClear, 4));
}

TEST_F(ModelRender, MeshesAndMaterialsOfTheSameNameStayApart) {
  AddCamera();
  GltfBuilder b;
  Json red = Unlit(Colour(1, 0, 0));
  red["name"] = "Paint";
  Json green = Unlit(Colour(0, 1, 0));
  green["name"] = "Paint";
  // The sizes differ so that a mix-up of meshes shows in the pixel counts, as a mix-up of
  // materials shows in the colours. Big is added first and so is mesh 0 and material 0.
  int big = Quad(b, b.Add("materials", red), 0.8f);
  int small = Quad(b, b.Add("materials", green), 0.3f);
  b.doc["meshes"][big]["name"] = "Tri";
  b.doc["meshes"][small]["name"] = "Tri";
  b.Root(b.Add("nodes", {{"name", "Big"}, {"mesh", big}, {"translation", {1.5, 0, 0}}}));
  b.Root(b.Add("nodes", {{"name", "Small"}, {"mesh", small}, {"translation", {-1.5, 0, 0}}}));
  // Two root nodes without a mesh share one path; they are there only to bring out the warning
  // about shared paths.
  b.Root(b.Add("nodes", {{"name", "Twin"}}));
  b.Root(b.Add("nodes", {{"name", "Twin"}}));
  // The capture has to exist before Place, since the warning about the nodes is logged during that
  // call.
  LogCapture log;
  SceneObject* model = Place(b.Text(), "Twins");
  ASSERT_NE(model, nullptr);
  FrameImage frame = Frame();
  Save(frame, "model-same-names");
  // Turned, the model shows its front: glTF +X is on the right.
  const int left = CountDifferent(frame, 0, 0, kCx, kHeight, kClear);
  const int right = CountDifferent(frame, kCx, 0, kWidth, kHeight, kClear);
  EXPECT_TRUE(PixelNear(frame, kCx + 62, kCy, {255, 0, 0}, 4));
  EXPECT_TRUE(PixelNear(frame, kCx - 62, kCy, {0, 255, 0}, 4));
  // The areas are 1.6 x 1.6 = 2.56 and 0.6 x 0.6 = 0.36, a ratio of about 7. If both nodes had got
  // the same mesh, the two counts would be about equal.
  EXPECT_GT(right, left * 5) << "the big quad keeps its size";
  EXPECT_EQ(log.CountStartingWith("Twins.gltf: 2 nodes share the path \"Twin\"; clips and skins reach only the first"),
            1);
  // The name finds the first, and says that it is not unique.
  const MeshAsset* byName = models_.back()->FindMesh("Twins/mesh/Tri", "test");
  ASSERT_NE(byName, nullptr);
  // Repeated names do not serve as keys: an asset is told apart by its index, and "Tri" leads to
  // index 0, the big quad.
  EXPECT_EQ(byName->name, "Twins/mesh/#0");
  EXPECT_EQ(log.CountStartingWith("test: several meshes of the model Twins are named \"Tri\""), 1);
  EXPECT_EQ(models_.back()->FindMaterial("Twins/material/Paint", "test")->name, "Twins/material/#0");
}

// A strip of two quads (y 0..1 and 1..2) skinned to two joints, the upper
// joint turned 90 degrees about Z by the clip.
std::string SkinnedStrip(const char* interpolation = "LINEAR") {
  GltfBuilder b;
  int pos = b.Floats({-0.3f, 0, 0, 0.3f, 0, 0, -0.3f, 1, 0, 0.3f, 1, 0, -0.3f, 2, 0, 0.3f, 2, 0}, "VEC3", true);
  int nrm = b.Floats({0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1}, "VEC3");
  // Four joint numbers per vertex, of which only the first has weight. The bottom pair follows
  // joint 0; the middle and top pairs follow joint 1, so the upper quad turns as a rigid piece and
  // the lower one is stretched.
  int joints = b.Shorts({0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, "VEC4");
  int weights = b.Floats({1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, "VEC4");
  int idx = b.Shorts({0, 1, 3, 0, 3, 2, 2, 3, 5, 2, 5, 4}, "SCALAR");
  int mat = b.Add("materials", Unlit(Colour(1, 1, 0)));
  int mesh =
      b.Add("meshes",
            {{"primitives",
              Json::array(
                  {{{"attributes", {{"POSITION", pos}, {"NORMAL", nrm}, {"JOINTS_0", joints}, {"WEIGHTS_0", weights}}},
                    {"indices", idx},
                    {"material", mat}}})}});
  // Two matrices, column by column: the identity for the lower joint, and a shift of -1 in y that
  // undoes the upper joint's rest position at y = 1. At rest, joint and inverse bind matrix cancel
  // out and the strip is drawn as written.
  int bind = b.Floats({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -1, 0, 1},
                      "MAT4");
  // Nodes: 0 the mesh, 1 the lower joint, 2 the upper joint (child of 1).
  b.Add("nodes", {{"name", "Strip"}, {"mesh", mesh}, {"skin", 0}});
  b.Add("nodes", {{"name", "Lower"}, {"children", {2}}});
  b.Add("nodes", {{"name", "Upper"}, {"translation", {0, 1, 0}}});
  // Only nodes 0 and 1 are roots; node 2 comes into the scene as a child of 1.
  b.Root(0);
  b.Root(1);
  // JOINTS_0 values index this list, not the nodes: 0 means node 1 and 1 means node 2.
  b.Add("skins", {{"joints", {1, 2}}, {"inverseBindMatrices", bind}});
  // A quaternion holds half the angle, so a turn of 90 degrees about Z is (0, 0, sin 45, cos 45).
  const float s = std::sin(glm::radians(45.0f)), c = std::cos(glm::radians(45.0f));
  int times = b.Floats({0, 1}, "SCALAR");
  // A cubic spline stores three values per key: in-tangent, value, out-tangent. Two keys therefore
  // take 2 x 3 x 4 = 24 floats, against 8 for the linear form. All tangents are zero, and both
  // forms start and end at the same rotations.
  int rot = std::string(interpolation) == "CUBICSPLINE"
                ? b.Floats({0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, s, c, 0, 0, 0, 0}, "VEC4")
                : b.Floats({0, 0, 0, 1, 0, 0, s, c}, "VEC4");
  b.Add("animations",
        {{"name", "Bend"},
         {"samplers", Json::array({{{"input", times}, {"output", rot}, {"interpolation", interpolation}}})},
         {"channels", Json::array({{{"sampler", 0}, {"target", {{"node", 2}, {"path", "rotation"}}}}})}});
  return b.Text();
}

class SkinnedStripRender : public ModelRender, public ::testing::WithParamInterface<const char*> {};

TEST_P(SkinnedStripRender, BendsAsItsClipTurnsTheJoint) {
  AddCamera();
  // Lowered by 1, the strip runs from -1 to 1 and the upper joint lies at the centre of the
  // picture, which is where the pixel checks measure from.
  SceneObject* model = Place(SkinnedStrip(GetParam()), "Strip", {0, -1, 0});
  ASSERT_NE(model, nullptr);
  auto* anim = model->GetComponent<Animation>();
  ASSERT_NE(anim, nullptr);
  FrameImage rest = Frame();
  // The upper half stands straight up above the centre.
  EXPECT_TRUE(PixelNear(rest, kCx, kCy - 30, {255, 255, 0}, 4));
  // 30 pixels are about 0.7 units, well outside the strip's half width of 0.3. This side is empty
  // now and is where the bent half will lie.
  EXPECT_TRUE(PixelNear(rest, kCx - 30, kCy - 8, kClear, 4));
  ASSERT_TRUE(anim->Play("Bend"));
  // The steps have to bring the one-second clip near its end, or the upper half would still cover
  // the pixel checked above the centre.
  for (int i = 0; i < 32; ++i) engine->Step();
  FrameImage bent = Frame();
  Save(bent, std::string("model-skin-") + GetParam());
  // Turned about glTF +Z it leans to glTF -X: on the left, seen from the front.
  EXPECT_TRUE(PixelNear(bent, kCx, kCy - 30, kClear, 4));
  // Bent, the upper quad reaches about 42 pixels to the left and 12 above and below the joint.
  // Some 32 x 16 pixels of it lie in this box, far more than the 100 asked for.
  EXPECT_GT(CountDifferent(bent, kCx - 45, kCy - 20, kCx - 10, kCy + 4, kClear), 100);
  auto* skin = model->Find("Strip")->GetComponent<SkinnedMesh>();
  ASSERT_NE(skin, nullptr);
  EXPECT_GE(skin->Deformations(), 2);
  // A copy of the bent model bends from the same rest pose, not from the bent mesh.
  SceneObject* copy = engine->GetScene().Instantiate(*model);
  // Gives the copy a frame in which to deform its own mesh before the bounds are compared.
  engine->Step();
  const Bounds a = model->Find("Strip")->GetComponent<MeshFilter>()->sharedMesh->LocalBounds();
  const Bounds b = copy->Find("Strip")->GetComponent<MeshFilter>()->sharedMesh->LocalBounds();
  // Had the copy taken the bent mesh as its rest pose, the turn would be applied twice and the
  // bounds would differ.
  EXPECT_LT(glm::length(a.center - b.center) + glm::length(a.extents - b.extents), 1e-4f);
  // The instances need separate meshes, because deforming a shared one would change both.
  EXPECT_NE(model->Find("Strip")->GetComponent<MeshFilter>()->sharedMesh,
            copy->Find("Strip")->GetComponent<MeshFilter>()->sharedMesh);
}

// One set of checks serves both forms, since they reach the same end pose.
INSTANTIATE_TEST_SUITE_P(Interpolations, SkinnedStripRender, ::testing::Values("LINEAR", "CUBICSPLINE"));

TEST_F(ModelRender, MorphTargetMovesTheFaceAsWeightsPlay) {
  AddCamera();
  GltfBuilder b;
  int pos = b.Floats({-0.5f, 0.5f, 0, 0.5f, 0.5f, 0, -0.5f, -0.5f, 0, 0.5f, -0.5f, 0}, "VEC3", true);
  // Morph targets hold offsets, not positions. The two top corners gain 1 in y, so at weight 1 the
  // top edge moves from 0.5 to 1.5.
  int up = b.Floats({0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}, "VEC3", true);
  int idx = b.Shorts({2, 3, 1, 2, 1, 0}, "SCALAR");
  int mat = b.Add("materials", Unlit(Colour(0, 1, 1)));
  int mesh = b.Add("meshes", {{"primitives", Json::array({{{"attributes", {{"POSITION", pos}}},
                                                           {"targets", Json::array({{{"POSITION", up}}})},
                                                           {"indices", idx},
                                                           {"material", mat}}})},
                              {"weights", {0}}});
  b.Root(b.Add("nodes", {{"name", "Box"}, {"mesh", mesh}}));
  int times = b.Floats({0, 1}, "SCALAR");
  // One weight per key, as the mesh has one target.
  int w = b.Floats({0, 1}, "SCALAR");
  b.Add("animations", {{"samplers", Json::array({{{"input", times}, {"output", w}}})},
                       {"channels", Json::array({{{"sampler", 0}, {"target", {{"node", 0}, {"path", "weights"}}}}})}});
  // The scale stays at 1, so this clip changes nothing on screen; it is there to play beside the
  // morph clip.
  int scale = b.Floats({1, 1, 1, 1, 1, 1}, "VEC3");
  b.Add("animations", {{"name", "Hold"},
                       {"samplers", Json::array({{{"input", times}, {"output", scale}}})},
                       {"channels", Json::array({{{"sampler", 0}, {"target", {{"node", 0}, {"path", "scale"}}}}})}});
  SceneObject* model = Place(b.Text(), "Morph");
  ASSERT_NE(model, nullptr);
  auto* anim = model->GetComponent<Animation>();
  ASSERT_NE(anim, nullptr);
  // Unnamed animations are named by their index.
  ASSERT_NE(anim->GetState("Take0"), nullptr);
  EXPECT_FLOAT_EQ(static_cast<float>(anim->GetState("Take0")->Length()), 1.0f);
  FrameImage rest = Frame();
  // 35 pixels are about 0.84 units: above the top edge at rest (0.5) and below the raised one
  // (1.5), so the same pixel serves before and after.
  EXPECT_TRUE(PixelNear(rest, kCx, kCy - 35, kClear, 4));
  // Clips of one layer stop each other; a clip on a layer of its own (as a
  // template's "layers" sets) plays alongside.
  ASSERT_TRUE(anim->Play("Take0"));
  ASSERT_TRUE(anim->Play("Hold"));
  // Both clips are still on the same layer here, so starting "Hold" has ended "Take0".
  EXPECT_FALSE(anim->IsPlaying("Take0"));
  // This template is only read to check that its "layers" entry reaches the state. The model on
  // screen is another object, so its layer is set by hand below.
  auto layered = ReadTemplateText(R"({"name": "M", "components": [{"type": "Animation", "clips": ["Morph/clip/Take0",
      "Morph/clip/Hold"], "layers": {"Hold": 1}}]})",
                                  "layers.json", sources_.back().get());
  ASSERT_NE(layered, nullptr);
  EXPECT_EQ(layered->GetComponent<Animation>()->GetState("Hold")->layer, 1);
  anim->GetState("Hold")->layer = 1;
  ASSERT_TRUE(anim->Play("Take0"));
  ASSERT_TRUE(anim->Play("Hold"));
  EXPECT_TRUE(anim->IsPlaying("Take0"));
  for (int i = 0; i < 32; ++i) engine->Step();
  FrameImage moved = Frame();
  Save(moved, "model-morph");
  EXPECT_TRUE(PixelNear(moved, kCx, kCy - 35, {0, 255, 255}, 4));
}

TEST_F(ModelRender, FlatNormalsSparseAccessorsColoursAndMirroring) {
  AddCamera();
  GltfBuilder b;
  // Positions from a sparse accessor: zeros, with the four corners substituted.
  int base = b.Floats(std::vector<float>(12, 0.0f), "VEC3");
  std::vector<std::uint16_t> which = {0, 1, 2, 3};
  std::vector<float> corners = {-0.6f, 0.6f, 0, 0.6f, 0.6f, 0, -0.6f, -0.6f, 0, 0.6f, -0.6f, 0};
  // Plain buffer views without accessors: the sparse entry refers to views directly and states the
  // component type itself.
  int iv = b.View(which.data(), which.size() * 2);
  int vv = b.View(corners.data(), corners.size() * 4);
  b.doc["accessors"][base]["sparse"] = {
      {"count", 4}, {"indices", {{"bufferView", iv}, {"componentType", 5123}}}, {"values", {{"bufferView", vv}}}};
  // min and max describe the values after substitution, so they cannot be worked out from the
  // zeros passed to Floats().
  b.doc["accessors"][base]["min"] = {-0.6, -0.6, 0};
  b.doc["accessors"][base]["max"] = {0.6, 0.6, 0};
  int colours = b.Floats({1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0}, "VEC3");
  int idx = b.Shorts({2, 3, 1, 2, 1, 0}, "SCALAR");
  int mat = b.Add("materials", Unlit(Colour(1, 1, 1)));
  int mesh = b.Add("meshes", {{"primitives", Json::array({{{"attributes", {{"POSITION", base}, {"COLOR_0", colours}}},
                                                           {"indices", idx},
                                                           {"material", mat}}})}});
  // A mirroring matrix (X scaled by -1) still shows the front face.
  b.Root(b.Add("nodes", {{"mesh", mesh}, {"matrix", {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}}));
  SceneObject* model = Place(b.Text(), "Plain");
  ASSERT_NE(model, nullptr);
  const MeshAsset& asset = models_.back()->meshes[0];
  // Without NORMAL data each triangle gets its own normal, so corners cannot be shared: two
  // triangles give six vertices, although the file has four.
  ASSERT_EQ(asset.normals.size(), 6u) << "flat normals: every triangle its own vertices";
  // The import mirrors X and leaves Z alone, so a face towards glTF +Z keeps a normal z of +1.
  for (const glm::vec3& n : asset.normals) EXPECT_NEAR(n.z, 1.0f, 1e-5f);
  // The mirroring is kept as a negative scale on the node. It reverses the winding of the
  // triangles, and if that were not allowed for, this single-sided face would be culled and the
  // centre pixel would show the background.
  EXPECT_LT(model->Child(0)->transform.LocalScale().x, 0.0f);
  FrameImage frame = Frame();
  Save(frame, "model-sparse-colours-mirror");
  EXPECT_TRUE(PixelNear(frame, kCx, kCy, {255, 0, 0}, 4)) << "vertex colours multiply the base colour";
}

TEST_F(ModelRender, RequiredExtensionIsRefusedAndIgnoredFeaturesAreSaidOnce) {
  GltfBuilder b;
  Json coat = Colour(1, 1, 1);
  coat["extensions"] = {{"KHR_materials_clearcoat", {{"clearcoatFactor", 1}}}};
  b.Root(b.Add("nodes", {{"mesh", Quad(b, b.Add("materials", coat))}}));
  // A second material with the same extension, so that a message logged per material would be
  // counted twice.
  b.Root(b.Add("nodes", {{"mesh", Quad(b, b.Add("materials", coat))}}));
  b.doc["extensionsUsed"] = {"KHR_materials_clearcoat"};
  {
    // The inner block ends this capture before the next one starts, so each sees only the messages
    // of its own import.
    LogCapture log;
    ASSERT_NE(Place(b.Text(), "Coated"), nullptr);
    EXPECT_EQ(log.CountStartingWith("Coated.gltf: the model uses the material extension KHR_materials_clearcoat, "
                                    "which the player does not support; ignored"),
              1);
  }
  // The file contains no compressed data; stating the requirement is enough to have the whole
  // model refused, whereas an extension that is merely used gets a message.
  b.doc["extensionsRequired"] = {"KHR_draco_mesh_compression"};
  LogCapture log;
  EXPECT_EQ(Place(b.Text(), "Packed"), nullptr);
  EXPECT_TRUE(log.Has(LogLevel::Error,
                      "Cannot read the model Packed.gltf: it requires KHR_draco_mesh_compression, "
                      "which the player does not support"));
}

TEST_F(ModelRender, OversizedPictureIsRefusedBeforeDecodingAndTheModelStillDraws) {
  AddCamera();
  GltfBuilder b;
  // A PNG header that states 20000 x 20000 pixels.
  ImageData big = Quadrants({1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3});
  std::string png = EncodePng(big);
  // Width and height as big-endian 32-bit numbers: 0x00004e20 is 20000.
  const unsigned char dims[8] = {0, 0, 0x4e, 0x20, 0, 0, 0x4e, 0x20};
  // The sizes start at byte 16, after the 8-byte signature, the 4-byte chunk length and the 4-byte
  // type IHDR.
  png.replace(16, 8, reinterpret_cast<const char*>(dims), 8);
  // The chunk's CRC (over its type and data) made right again.
  std::uint32_t crc = 0xFFFFFFFFu;
  // Bytes 12 to 28 are the 4 of the type and the 13 of the header data. With a wrong checksum the
  // picture could be turned down for that reason, and the size limit would go untested.
  for (int i = 12; i < 29; ++i) {
    crc ^= static_cast<unsigned char>(png[i]);
    // 0u - (crc & 1u) is all ones when the lowest bit is set and zero otherwise, so the polynomial
    // is mixed in only for a set bit, without a branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  crc ^= 0xFFFFFFFFu;
  // Stored with the highest byte first: k = 0 shifts by 24, k = 3 by 0.
  for (int k = 0; k < 4; ++k) png[29 + k] = static_cast<char>((crc >> (24 - 8 * k)) & 0xFF);
  // Written straight into the document, because Image() encodes real pixels and would give a
  // header that tells the truth.
  b.doc["images"] = {{{"uri", "data:image/png;base64," + Base64Encode(png)}}};
  int tex = b.Add("textures", {{"source", 0}});
  int mat = b.Add(
      "materials",
      Unlit({{"pbrMetallicRoughness", {{"baseColorFactor", {0, 0, 1, 1}}, {"baseColorTexture", {{"index", tex}}}}}}));
  b.Root(b.Add("nodes", {{"mesh", Quad(b, mat)}}));
  LogCapture log;
  ASSERT_NE(Place(b.Text(), "Huge"), nullptr);
  EXPECT_GE(log.CountStartingWith("Cannot decode the PNG Huge.gltf: image 0: 20000 x 20000 is too large"), 1);
  FrameImage frame = Frame();
  // Without its texture the material still has its blue base colour factor, and that is what fills
  // the face.
  EXPECT_TRUE(PixelNear(frame, kCx, kCy, {0, 0, 255}, 4));
}

// The public sample models: each shows one feature.
struct Sample {
  // Path below kSamples.
  const char* file;
  // Picks the branch in ShowTheirFeature. A word that no branch knows, such as "geometry", gets
  // only the general check that the model is in view.
  const char* feature;
};

// googletest finds this by argument type. Otherwise it would print the struct's raw bytes, which
// are two pointers and can change from run to run.
void PrintTo(const Sample& s, std::ostream* os) { *os << s.file; }

// Counts strongly coloured pixels, looking at every second one in both directions, so the result
// is about a quarter of the true number.
int Saturated(const FrameImage& f) {
  int n = 0;
  for (int y = 0; y < f.height; y += 2)
    for (int x = 0; x < f.width; x += 2) {
      Color32 c = PixelAt(f, x, y);
      // The background has to be left out first: its channels run from 51 to 153, a spread of 102,
      // and it would count as saturated.
      if (Near(c, kClear, 10)) continue;
      const int hi = std::max({c.r, c.g, c.b}), lo = std::min({c.r, c.g, c.b});
      // {200, 150, 120} has a spread of 80 and counts; {200, 190, 180} has 20 and does not.
      n += hi - lo > 60;
    }
  return n;
}

class SampleModels : public ModelRender, public ::testing::WithParamInterface<Sample> {};

TEST_P(SampleModels, ShowTheirFeature) {
  // An absent package skips the test, but a file missing from an installed package fails it below.
  if (!std::filesystem::exists(kSamples)) GTEST_SKIP() << "assimp-testmodels is not installed";
  const Sample& s = GetParam();
  const std::filesystem::path file = kSamples / s.file;
  ASSERT_TRUE(std::filesystem::exists(file)) << file;
  const std::string feature = s.feature;
  Camera* camera = AddCamera();
  SceneObject* sun = engine->GetScene().CreateObject("Sun");
  sun->transform.SetEulerAngles({30, 20, 0});
  sun->AddComponent<Light>();
  LogCapture log;
  SceneObject* model = PlaceFile(file);
  if (feature == "refused") {
    EXPECT_EQ(model, nullptr);
    EXPECT_EQ(log.CountStartingWith("Cannot read the model " + file.stem().string() +
                                    ".gltf: it requires KHR_draco_mesh_compression"),
              1);
    // A refused model is null, so the test must end before the camera is fitted to it.
    return;
  }
  ASSERT_NE(model, nullptr);
  // The samples come in different sizes, so the camera is placed from the bounds of each.
  FitCamera(camera, *model);
  FrameImage first = Frame();
  Save(first, "sample-" + file.stem().string());
  EXPECT_GT(CountDifferent(first, 0, 0, kWidth, kHeight, kClear), 2000) << "the model is in view";
  if (feature == "texture") {
    // The Cesium logo: green and other saturated colours, not plain white.
    EXPECT_GT(Saturated(first), 300);
  } else if (feature == "ignored material extension") {
    EXPECT_EQ(log.CountStartingWith(file.stem().string() +
                                    ".gltf: the model uses the material extension KHR_materials_clearcoat"),
              1);
    EXPECT_GT(Saturated(first), 50) << "the labels' textures are drawn";
  } else if (feature == "texture transform") {
    // The transform is supported, so no message about an ignored extension may appear.
    EXPECT_EQ(log.CountStartingWith(file.stem().string() + ".gltf: the model uses"), 0);
    const MaterialAsset& offset = models_.back()->materials[0];
    ASSERT_TRUE(offset.images.count("_MainTex"));
    // The third number of the first uv row carries the shift in u, half a picture for the first
    // material.
    EXPECT_FLOAT_EQ(offset.images.at("_MainTex").uvRow0.z, 0.5f);
  } else if (feature == "skin" || feature == "morph") {
    auto* anim = model->GetComponent<Animation>();
    ASSERT_NE(anim, nullptr);
    ASSERT_GT(anim->GetClipCount(), 0);
    // The clip is taken by position, since the samples name their animations differently or not at
    // all.
    const std::string clip = anim->States()[0]->Name();
    EXPECT_GT(anim->GetState(clip)->Length(), 0.5);
    ASSERT_TRUE(anim->Play(clip));
    for (int i = 0; i < 15; ++i) engine->Step();
    FrameImage later = Frame();
    Save(later, "sample-" + file.stem().string() + "-playing");
    int changed = 0;
    // Camera and light stay put between the two frames, so a pixel that differs comes from the
    // model. Every second pixel is compared each way, and 150 changes stand for roughly 600
    // pixels.
    for (int y = 0; y < kHeight; y += 2)
      for (int x = 0; x < kWidth; x += 2) changed += !Near(PixelAt(first, x, y), PixelAt(later, x, y), 12);
    EXPECT_GT(changed, 150) << "the mesh changes shape as its clip plays";
  }
}

INSTANTIATE_TEST_SUITE_P(Debian, SampleModels,
                         ::testing::Values(Sample{"BoxTextured-glTF/BoxTextured.gltf", "texture"},
                                           Sample{"BoxTextured-glTF-Binary/BoxTextured.glb", "texture"},
                                           Sample{"BoxTextured-glTF-Embedded/BoxTextured.gltf", "texture"},
                                           Sample{"ClearCoat-glTF/ClearCoatTest.gltf", "ignored material extension"},
                                           Sample{"textureTransform/TextureTransformTest.gltf", "texture transform"},
                                           Sample{"simple_skin/simple_skin.gltf", "skin"},
                                           Sample{"glTF-Sample-Models/AnimatedMorphCube-glTF/AnimatedMorphCube.gltf",
                                                  "morph"},
                                           Sample{"draco/2CylinderEngine.gltf", "refused"},
                                           Sample{"2CylinderEngine-glTF-Binary/2CylinderEngine.glb", "geometry"}),
                         [](const auto& info) {
                           // The folder names the test because file stems repeat: BoxTextured
                           // occurs three times, and googletest needs unique names.
                           std::string n = std::filesystem::path(info.param.file).parent_path().string();
                           for (char& c : n)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return n;
                         });

}  // namespace
}  // namespace lab::test
