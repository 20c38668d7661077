// Screenshot tests of the 3D passes, checked by properties of the pixels.

#include <glm/glm.hpp>

#include <algorithm>
#include <cstdlib>

#include "RenderTestSupport.h"
#include "platform/core/SceneObject.h"
#include "platform/render/QualitySettings.h"
#include "platform/scene3d/Layers.h"
#include "platform/scene3d/Light.h"
#include "platform/scene3d/LineRenderer.h"
#include "platform/scene3d/Mesh.h"
#include "platform/scene3d/Outline.h"
#include "platform/scene3d/Primitives.h"
#include "platform/scene3d/Renderer.h"

namespace lab::test {
namespace {

// Tests that call AddCamera() without a colour compare empty pixels with this value, so it has to
// match that helper's default background.
constexpr Color32 kClear{51, 102, 153};
constexpr Color32 kRed{255, 0, 0};
constexpr int kCx = RenderTest::kWidth / 2;
constexpr int kCy = RenderTest::kHeight / 2;

class SceneRender : public RenderTest {};

TEST_F(SceneRender, ClearsToTheStoredCameraColourAtEveryQualityLevel) {
  AddCamera("MainCamera", Color32{12, 200, 77}.ToColor());
  for (int level = 0; level < QualitySettings::kLevelCount; ++level) {
    QualitySettings::SetQualityLevel(level);
    FrameImage frame = Frame();
    ASSERT_EQ(frame.width, kWidth);
    ASSERT_EQ(frame.height, kHeight);
    // Two opposite corners are probed so that a picture drawn at a reduced size and not stretched
    // over the whole frame would show. The tolerance of 1 allows for rounding on the way from
    // bytes to float colour and back.
    EXPECT_TRUE(PixelNear(frame, 0, 0, {12, 200, 77}, 1)) << "level " << level;
    EXPECT_TRUE(PixelNear(frame, kWidth - 1, kHeight - 1, {12, 200, 77}, 1)) << "level " << level;
    EXPECT_EQ(PixelAt(frame, 5, 5).a, 255);
  }
  // The level is set through static calls and not on the fixture, so the test puts it back for
  // those that run after it.
  QualitySettings::ResetToDefault();
}

TEST_F(SceneRender, RedCubeInFrontOfTheCameraAppearsInTheCentre) {
  AddCamera();
  AddCube(Color::Red());
  FrameImage frame = Frame();
  Save(frame, "red-cube");
  EXPECT_TRUE(PixelNear(frame, kCx, kCy, kRed));
  // The cube is 1 unit at 5 units with a 60 degree view: about 0.19 of the height.
  EXPECT_TRUE(PixelNear(frame, kCx, 5, kClear));
  EXPECT_TRUE(PixelNear(frame, 5, kCy, kClear));
  // The front face is about 0.19 * 240 = 46 pixels high, so roughly 2100 pixels differ from the
  // background. The bounds leave room for edge smoothing but reject a missing cube or one of twice
  // the size.
  int red = CountDifferent(frame, 0, 0, kWidth, kHeight, kClear);
  EXPECT_GT(red, 1500);
  EXPECT_LT(red, 3500);
}

TEST_F(SceneRender, LitCubeShowsShadedFacesOfItsColour) {
  Camera* cam = AddCamera();
  // Moving the camera off all three axes brings three faces into view; from straight ahead only
  // the front one would show, and there would be no shading to compare.
  cam->GetTransform().SetPosition({2.5f, 2.5f, -4});
  cam->GetTransform().LookAt({0, 0, 0});
  SceneObject* cube = AddCube(Color{0.9f, 0.1f, 0.1f}, {0, 0, 0}, "Standard");
  (void)cube;
  SceneObject* sun = engine->GetScene().CreateObject("Sun");
  sun->transform.SetEulerAngles({50, -30, 0});
  sun->AddComponent<Light>();
  FrameImage frame = Frame();
  Save(frame, "lit-cube");
  // Three faces in view, each red-dominated and not all of one brightness.
  Color32 c = PixelAt(frame, kCx, kCy);
  EXPECT_GT(c.r, c.g + 60);
  EXPECT_GT(c.r, c.b + 60);
  int distinct = 0;
  // A small palette of the brightnesses met so far. An 11 x 11 grid of samples, 6 pixels apart, is
  // sorted into it: a sample within 6 of an entry counts as known, otherwise it becomes a new
  // entry.
  Color32 seen[8]{};
  for (int y = kCy - 30; y <= kCy + 30; y += 6)
    for (int x = kCx - 30; x <= kCx + 30; x += 6) {
      Color32 p = PixelAt(frame, x, y);
      // Samples that miss the cube are left out, or the background would count as a second shade
      // and the check could pass with flat faces.
      if (Near(p, kClear, 8)) continue;
      bool known = false;
      for (int i = 0; i < distinct; ++i) known |= Near(seen[i], p, 6);
      // The limit of 8 keeps the index inside the array; further shades are dropped, which does no
      // harm as two are enough to pass.
      if (!known && distinct < 8) seen[distinct++] = p;
    }
  EXPECT_GE(distinct, 2) << "faces should be shaded differently";
}

// One row of the culling table. The layer is an index while the mask is a set of bits, so a layer
// is turned into its bit with LayerMask::Bit before the two can be combined.
struct CullCase {
  const char* name;
  int layer;
  std::uint32_t mask;
  bool visible;
};

class CullingMask : public RenderTest, public ::testing::WithParamInterface<CullCase> {};

TEST_P(CullingMask, DrawsOnlyLayersInTheMask) {
  const CullCase& c = GetParam();
  Camera* cam = AddCamera();
  cam->cullingMask = c.mask;
  AddCube(Color::Red())->SetLayer(c.layer);
  FrameImage frame = Frame();
  // A culled cube leaves the background colour, not black: the camera still clears its view even
  // when its mask is empty.
  EXPECT_TRUE(PixelNear(frame, kCx, kCy, c.visible ? kRed : kClear)) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Layers, CullingMask,
                         ::testing::Values(CullCase{"everything", LayerMask::kDefault, LayerMask::kEverything, true},
                                           CullCase{"hint culled", LayerMask::kHint,
                                                    LayerMask::kEverything & ~LayerMask::Bit(LayerMask::kHint), false},
                                           CullCase{"default culled, hint kept", LayerMask::kDefault,
                                                    LayerMask::Bit(LayerMask::kHint), false},
                                           CullCase{"nothing", LayerMask::kDefault, LayerMask::kNothing, false}),
                         [](const auto& info) {
                           std::string n = info.param.name;
                           // GoogleTest accepts only letters, digits and underscores in a
                           // parameter name, and the names must be unique in the suite. "default
                           // culled, hint kept" becomes "default_culled__hint_kept". The cast is
                           // needed because isalnum is undefined for negative char values.
                           for (char& ch : n)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

TEST_F(SceneRender, RenderTextureCameraReadsBackItsOwnScene) {
  Camera* main = AddCamera();
  // Without this mask the main camera would also draw the blue cube, and the check below for an
  // untouched screen would fail.
  main->cullingMask = LayerMask::Bit(LayerMask::kDefault);
  // The second camera sees a blue cube on another layer, on a green background.
  Camera* rtCam = AddCamera("Camera", Color{0, 1, 0, 1});
  rtCam->depth = 1;
  rtCam->cullingMask = LayerMask::Bit(LayerMask::kWater);
  auto rt = std::make_shared<RenderTexture>(64, 48, 24, "RuntimeRenderTexture");
  rtCam->targetTexture = rt;
  AddCube(Color::Blue())->SetLayer(LayerMask::kWater);
  FrameImage frame = Frame();
  // The screen shows only the main camera's (empty) view.
  EXPECT_EQ(CountDifferent(frame, 0, 0, kWidth, kHeight, kClear), 0);
  const Texture2D& image = rt->Image();
  ASSERT_EQ(image.Width(), 64);
  ASSERT_EQ(image.Height(), 48);
  // In a picture 48 pixels high the cube is about 9 pixels across, so the centre lies on it while
  // the two points near opposite corners lie on the green background.
  EXPECT_EQ(image.GetPixel32(32, 24), (Color32{0, 0, 255, 255}));
  EXPECT_EQ(image.GetPixel32(1, 1), (Color32{0, 255, 0, 255}));
  EXPECT_EQ(image.GetPixel32(62, 46), (Color32{0, 255, 0, 255}));
  // Several pixels have been looked up by now, yet the target has been copied back from the GPU
  // just once.
  EXPECT_EQ(renderer->Stats().renderTextureReadbacks, 1);

  // Texture2D::ReadPixels from the active render texture gets the same picture.
  RenderTexture::SetActive(rt);
  // ReadPixels takes no source argument: it reads whichever target is active, so SetActive has to
  // come first and is undone afterwards. The RGB24 copy has no alpha channel, and a lookup is
  // expected to report 255 for it.
  Texture2D copy(64, 48, TextureFormat::RGB24);
  copy.ReadPixels(Rect(0, 0, 64, 48), 0, 0);
  RenderTexture::SetActive(nullptr);
  EXPECT_EQ(copy.GetPixel32(32, 24), (Color32{0, 0, 255, 255}));
}

TEST_F(SceneRender, TransparentMaterialDrawsNothingVisible) {
  AddCamera();
  AddCube(Color::Red(), {0, 0, 1});
  FrameImage before = Frame();
  auto transparent = std::make_shared<Material>("Standard", "transparent");
  // Only the colour's alpha is set to zero here; unlike the blending test below, there is no
  // SetTransparent call.
  transparent->SetMainColor(Color::Clear());
  SceneObject* box = CreatePrimitive(PrimitiveType::Cube, engine->GetScene());
  box->transform.SetLocalScale({3, 3, 0.5f});
  // The box stands between the camera and the cube and is about 166 pixels high against the cube's
  // 38, so the comparison covers both the cube seen through it and the background around it.
  box->transform.SetPosition({0, 0, -1});
  box->GetComponent<MeshRenderer>()->SetSharedMaterial(transparent);
  FrameImage after = Frame();
  ASSERT_EQ(before.rgba.size(), after.rgba.size());
  EXPECT_TRUE(before.rgba == after.rgba) << "an alpha-0 material changed the picture";
}

TEST_F(SceneRender, HalfTransparentMaterialsBlendBackToFront) {
  AddCamera("MainCamera", Color::Black());
  auto quad = [&](const Color& c, float z) {
    SceneObject* q = CreatePrimitive(PrimitiveType::Quad, engine->GetScene());
    q->transform.SetPosition({0, 0, z});
    q->transform.SetLocalScale({2, 2, 1});
    auto m = UnlitMaterial(c, "Unlit/Transparent");
    // Half alpha alone is not relied on here: the flag is set explicitly on each quad's material.
    m->SetTransparent(true);
    q->GetComponent<MeshRenderer>()->SetSharedMaterial(m);
  };
  // Added front first: sorting must still draw the far (red) one first.
  quad({0, 0, 1, 0.5f}, 0);
  // The far quad leaves red at 128 over black; the near one then halves that to 64 and adds blue
  // at 128. Blending in the order of creation would give the two values the other way round, so
  // the check tells the orders apart.
  quad({1, 0, 0, 0.5f}, 1);
  FrameImage frame = Frame();
  Color32 c = PixelAt(frame, kCx, kCy);
  // Blue over red over black: blue 0.5, red 0.25.
  EXPECT_NEAR(c.b, 128, 3);
  EXPECT_NEAR(c.r, 64, 3);
}

TEST_F(SceneRender, GlowMaterialBlendsColour2AtTheCentreIntoColourAtTheRim) {
  AddCamera("MainCamera", Color::Black());
  SceneObject* sphere = CreatePrimitive(PrimitiveType::Sphere, engine->GetScene());
  sphere->transform.SetLocalScale({3, 3, 3});
  auto glow = std::make_shared<Material>("Custom/Glow", "发光");
  // FromHex returns an optional, and value() throws on a malformed string, which fails the test at
  // once. This colour has red 0 and blue 255, the second one 140 in every channel, so the red
  // channel tells them apart.
  glow->SetColor("_color", Color::FromHex("#00DCFF").value());
  glow->SetColor("_color2", Color::FromHex("#8C8C8C").value());
  sphere->GetComponent<MeshRenderer>()->SetSharedMaterial(glow);
  FrameImage frame = Frame();
  Save(frame, "glow-sphere");
  Color32 centre = PixelAt(frame, kCx, kCy);
  // The centre is grey-ish (colour 2): red close to green.
  EXPECT_LT(std::abs(centre.r - centre.g), 60);
  // Near the rim, cyan (colour) dominates: blue well above red.
  int rimX = -1;
  // The scan runs from the left edge to the first pixel that is not black, then goes two pixels
  // further in to get past the smoothed silhouette. If nothing is found, rimX stays -1 and the
  // assertion stops the test before that value is used as a column.
  for (int x = 0; x < kCx; ++x)
    if (!Near(PixelAt(frame, x, kCy), {0, 0, 0}, 10)) {
      rimX = x + 2;
      break;
    }
  ASSERT_GT(rimX, 0);
  Color32 rim = PixelAt(frame, rimX, kCy);
  EXPECT_GT(rim.b, rim.r + 60);
}

TEST_F(SceneRender, OutlineShowsAroundTheModelAlsoBehindAnOccluder) {
  AddCamera("MainCamera", Color::Black());
  SceneObject* cube = AddCube(Color::Red(), {0, 0, 0});
  auto* outline = cube->AddComponent<Outline>();
  outline->outlineColor = Color{0, 1, 0.012712f, 1};
  outline->outlineWidth = 3;
  // A grey wall in front of the left half of the cube.
  SceneObject* wall = AddCube(Color::Gray(), {-0.75f, 0, -1.5f});
  // The wall now spans x from -1.25 to -0.25. It hides the cube's left edge at -0.5 but leaves the
  // centre in sight, which the red check below needs.
  wall->transform.SetLocalScale({1, 3, 0.1f});
  FrameImage frame = Frame();
  Save(frame, "outline");
  auto greenIn = [&](int x0, int x1) {
    int n = 0;
    for (int x = x0; x < x1; ++x) {
      Color32 p = PixelAt(frame, x, kCy);
      // The red limit matters as much as the green one: it keeps out bright pixels whose red is
      // high as well, so only the outline's own colour is counted.
      if (p.g > 200 && p.r < 60) ++n;
    }
    return n;
  };
  EXPECT_TRUE(PixelNear(frame, kCx, kCy, kRed)) << "the outline must not cover the model";
  EXPECT_GT(greenIn(kCx, kWidth), 0) << "outline on the visible side";
  EXPECT_GT(greenIn(0, kCx), 0) << "outline of the hidden side shows through the wall";
  cube->GetComponent<Outline>()->SetEnabled(false);
  FrameImage off = Frame();
  int green = 0;
  // This test is looser than greenIn, with no limit on red, so even a faint mixture of the outline
  // with another colour would be noticed. Neither the red cube nor the grey wall reaches 200 in
  // green.
  for (int x = 0; x < kWidth; ++x) green += PixelAt(off, x, kCy).g > 200 ? 1 : 0;
  EXPECT_EQ(green, 0);
}

TEST_F(SceneRender, LineRendererDrawsACameraFacingRibbon) {
  AddCamera("MainCamera", Color::Black());
  SceneObject* o = engine->GetScene().CreateObject("line");
  auto* line = o->AddComponent<LineRenderer>();
  line->SetPositions({{-2, 0, 0}, {2, 0, 0}});
  line->startWidth = line->endWidth = 0.2f;
  // The material is white and the colour is set on the line, so yellow in the picture shows that
  // the line's own colour reaches the pixels.
  line->startColor = line->endColor = Color::Yellow();
  line->SetSharedMaterial(UnlitMaterial(Color::White(), "Sprites/Default"));
  FrameImage frame = Frame();
  Color32 mid = PixelAt(frame, kCx, kCy);
  EXPECT_GT(mid.r, 200);
  EXPECT_GT(mid.g, 200);
  EXPECT_LT(mid.b, 40);
  // The ribbon is 0.2 units wide, about 8 pixels at this distance, so a row 40 pixels away must be
  // black.
  EXPECT_TRUE(PixelNear(frame, kCx, kCy - 40, {0, 0, 0}));
}

// Lines are uploaded into per-frame slots while the camera collects its
// draw items; a frame with more lines than any before adds slots. Every
// line must still draw its own ribbon: ten lines in the first frame, then
// one more each frame (wires and leader lines grow like this).
TEST_F(SceneRender, GrowingNumbersOfLinesEachDrawTheirOwnRibbon) {
  Camera* cam = AddCamera("MainCamera", Color::Black());
  auto material = UnlitMaterial(Color::White(), "Sprites/Default");
  std::vector<LineRenderer*> lines;
  // Red and green move in steps and blue alternates, so neighbours differ by 170 in blue, far
  // above the tolerance of 12. The values fit a byte for all lines that get drawn: the last, i =
  // 16, has red 63 and green 248.
  auto colorOf = [](size_t i) {
    return Color32{static_cast<std::uint8_t>(255 - i * 12), static_cast<std::uint8_t>(40 + i * 13),
                   static_cast<std::uint8_t>(i % 2 ? 230 : 60)};
  };
  auto addLine = [&] {
    const size_t i = lines.size();
    const float x = -3.4f + 0.4f * static_cast<float>(i);  // vertical ribbons, 0.4 apart
    auto* line = engine->GetScene().CreateObject("line" + std::to_string(i))->AddComponent<LineRenderer>();
    line->SetPositions({{x, -1.5f, 0}, {x, 1.5f, 0}});
    // At about 42 pixels per unit a ribbon is 5 pixels wide and the next one starts 17 pixels
    // along, so a rounded centre column falls inside its own ribbon.
    line->startWidth = line->endWidth = 0.12f;
    line->startColor = line->endColor = colorOf(i).ToColor();
    line->SetSharedMaterial(material);
    lines.push_back(line);
  };
  for (int i = 0; i < 10; ++i) addLine();
  for (int frameNo = 0; frameNo < 8; ++frameNo) {
    FrameImage frame = Frame();
    for (size_t i = 0; i < lines.size(); ++i) {
      // Only x is taken from the projection. The ribbons cross y = 0, which is the centre row, so
      // the flip between bottom-up screen points and top-down image rows does not come into it.
      const glm::vec3 p = cam->WorldToScreenPoint({-3.4f + 0.4f * static_cast<float>(i), 0, 0});
      const int x = static_cast<int>(std::lround(p.x));
      EXPECT_TRUE(PixelNear(frame, x, kCy, colorOf(i), 12))
          << "line " << i << " of " << lines.size() << " in frame " << frameNo;
    }
    // Added after the checks, so the frames hold 10 to 17 lines and the line added last is not
    // drawn.
    addLine();
  }
}

TEST_F(SceneRender, EditedMeshesAndTexturesAreUploadedAgain) {
  AddCamera();
  SceneObject* quad = CreatePrimitive(PrimitiveType::Quad, engine->GetScene());
  auto texture = std::make_shared<Texture2D>(2, 2, TextureFormat::RGBA32);
  texture->Fill(Color::Green());
  texture->filterMode = FilterMode::Point;
  auto material = UnlitMaterial(Color::White(), "Unlit/Texture");
  material->SetMainTexture(texture);
  quad->GetComponent<MeshRenderer>()->SetSharedMaterial(material);
  EXPECT_TRUE(PixelNear(Frame(), kCx, kCy, {0, 255, 0}));
  // The same texture object stays on the material, so the renderer has to notice the new contents;
  // comparing pointers would leave the quad green.
  texture->Fill(Color::Blue());
  EXPECT_TRUE(PixelNear(Frame(), kCx, kCy, {0, 0, 255})) << "a changed texture is uploaded again";
  // Moving the mesh's vertices far to the right empties the centre.
  auto mesh = quad->GetComponent<MeshFilter>()->MutableMesh();
  std::vector<glm::vec3> v = mesh->Vertices();
  // The quad moves from -0.5..0.5 to 1..2, so its left edge ends up about 42 pixels right of the
  // centre.
  for (auto& p : v) p.x += 1.5f;
  mesh->SetVertices(v);
  // Brings the mesh's bounds into line with the moved vertices before it is drawn again.
  mesh->RecalculateBounds();
  FrameImage f = Frame();
  EXPECT_TRUE(PixelNear(f, kCx, kCy, kClear)) << "a changed mesh is uploaded again";
  // Shows that the quad moved and did not just vanish: one unit square covers about 1700 pixels
  // here.
  EXPECT_GT(CountDifferent(f, kCx, 0, kWidth, kHeight, kClear), 500);
}

TEST_F(SceneRender, RenderTexturesMayOutliveTheRenderer) {
  Camera* cam = AddCamera("Camera", Color::Green());
  auto rt = std::make_shared<RenderTexture>(16, 16, 24);
  cam->targetTexture = rt;
  // The picture itself is not needed; drawing a frame is what gives the render texture its backend
  // handle and contents.
  Frame();
  EXPECT_TRUE(rt->backendHandle);
  renderer.reset();  // the framebuffer's deleter now only forgets its names
  // The scene goes too, and cam with it, so cam must not be used from here on. The local rt keeps
  // the texture alive.
  engine.reset();
  EXPECT_EQ(rt->Image().GetPixel32(8, 8), (Color32{0, 255, 0, 255})) << "the last picture stays readable";
  // Released explicitly, so that the texture is let go inside the test while neither renderer nor
  // engine exists.
  rt.reset();
}

TEST_F(SceneRender, QualityLevelChangesApplyOnTheNextFrame) {
  AddCamera();
  AddCube(Color::Red());
  QualitySettings::SetQualityLevel(0);
  Frame();
  // The cast cuts off any fraction, so a preset whose scaled width is not whole is expected to
  // round down.
  EXPECT_EQ(renderer->Stats().sceneWidth, static_cast<int>(kWidth * QualitySettings::Preset(0).resolutionScale));
  QualitySettings::SetQualityLevel(2);
  FrameImage frame = Frame();
  EXPECT_EQ(renderer->Stats().sceneWidth, kWidth);
  EXPECT_TRUE(PixelNear(frame, kCx, kCy, kRed));
  QualitySettings::ResetToDefault();
}

TEST_F(SceneRender, CapturedTextureHasTheFrameRowsBottomFirst) {
  Camera* cam = AddCamera();
  // The cube sits in the upper half of the picture.
  AddCube(Color::Red(), {0, 1.2f, 0});
  (void)cam;
  FrameImage frame = Frame();
  auto texture = renderer->CaptureFrameTexture();
  ASSERT_TRUE(texture);
  ASSERT_EQ(texture->Width(), kWidth);
  // Top-first image: red above the centre; bottom-first texture: red at a high y.
  int redRowImage = -1;
  // The loop ends at the first red row from the top. With the cube 1.2 units up that is about row
  // 41, whose mirror in the texture is 240 - 1 - 41 = 198.
  for (int y = 0; y < kHeight && redRowImage < 0; ++y)
    if (Near(PixelAt(frame, kCx, y), kRed)) redRowImage = y;
  ASSERT_GE(redRowImage, 0);
  EXPECT_LT(redRowImage, kCy);
  EXPECT_EQ(texture->GetPixel32(kCx, kHeight - 1 - redRowImage), (Color32{255, 0, 0, 255}));
}

// A large multisampled picture is drawn in bands through one small target:
// the same picture as in one piece, up to rounding, with a second camera's
// viewport, a sky, lit and outlined models, a line and a blended plane
// crossing the bands' edges.
TEST_F(SceneRender, BandsDrawTheSamePictureAsOnePiece) {
  // The band sizes worked out below count on this level's full resolution and 4 samples per pixel.
  QualitySettings::SetQualityLevel(2);
  Camera* main = AddCamera();
  main->clearFlags = CameraClearFlags::Skybox;
  engine->GetScene().CreateObject("Sun")->AddComponent<Light>()->GetTransform().SetEulerAngles({50, -30, 0});
  SceneObject* cube = AddCube(Color{0.9f, 0.2f, 0.1f}, {0, 0, 0}, "Standard");
  cube->transform.SetEulerAngles({20, 35, 0});
  cube->transform.SetLocalScale({1.5f, 2.5f, 1.5f});
  cube->AddComponent<Outline>();
  SceneObject* glass = AddCube(Color{0.2f, 0.8f, 0.3f, 0.5f}, {0.8f, -0.4f, -1});
  glass->transform.SetLocalScale({2, 0.6f, 0.2f});
  auto* line = engine->GetScene().CreateObject("line")->AddComponent<LineRenderer>();
  line->SetSharedMaterial(UnlitMaterial(Color{1, 1, 0, 1}));
  line->startWidth = line->endWidth = 0.05f;
  line->SetPositions({{-2, -1.5f, -1}, {1.5f, 1.8f, -1}});
  Camera* inset = AddCamera("Inset", Color{0.1f, 0.1f, 0.1f, 1});
  // This viewport covers heights 84 to 180 of 240, so it runs across the band edge at 120 and ends
  // on another.
  inset->rect = Rect{0.6f, 0.35f, 0.35f, 0.4f};
  inset->depth = 5;
  inset->clearFlags = CameraClearFlags::SolidColor;

  const FrameImage whole = Frame();
  // Makes sure the reference really was drawn whole; otherwise bands would be compared with bands.
  ASSERT_EQ(renderer->LastBandCount(), 1);
  // Four bands of 60 rows at 320 x 240 and 4 samples, resolved into the
  // frame's rows and through a picture of the band's own.
  renderer->SetMultisampleBandBytes(std::size_t{kWidth} * 60 * 4 * FrameRenderer::kBytesPerSample);
  for (bool intoRows : {true, false}) {
    SCOPED_TRACE(intoRows ? "resolved into the frame's rows" : "through a band picture");
    renderer->SetResolveBandsIntoTheFrame(intoRows);
    const FrameImage banded = Frame();
    // Without this check a limit that had no effect would let the comparison pass trivially.
    ASSERT_EQ(renderer->LastBandCount(), 4);
    Save(banded, "bands");
    int worst = 0, differing = 0;
    for (std::size_t i = 0; i < whole.rgba.size(); ++i) {
      const int d = std::abs(whole.rgba[i] - banded.rgba[i]);
      worst = std::max(worst, d);
      // Counts channel bytes, not pixels: fewer than 768 of the 307200 may differ, and each by 1
      // at most.
      differing += d != 0;
    }
    EXPECT_LE(worst, 1);
    EXPECT_LT(differing, kWidth * kHeight / 100);
  }
  // No limit: one piece again.
  renderer->SetMultisampleBandBytes(~std::size_t{0});
  // Exact equality is asked for here, without the rounding allowance: drawing in bands must leave
  // nothing behind that alters later frames.
  EXPECT_EQ(Frame().rgba, whole.rgba);
  EXPECT_EQ(renderer->LastBandCount(), 1);
  QualitySettings::ResetToDefault();
}

}  // namespace
}  // namespace lab::test
