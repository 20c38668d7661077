// Screenshot tests of the user-interface pass.

#include "RenderTestSupport.h"
#include "platform/content/Template.h"
#include "platform/core/SceneObject.h"
#include "platform/input/InputEvents.h"
#include "platform/scene3d/Layers.h"
#include "platform/scene3d/LineRenderer.h"
#include "platform/scene3d/Primitives.h"
#include "platform/scene3d/Renderer.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Controls.h"
#include "platform/ui/EventSystem.h"
#include "platform/ui/Graphic.h"
#include "platform/ui/Text.h"

namespace lab::test {
namespace {

// Builds small canvases, renders them with the real renderer and checks single pixels or counts of
// pixels in the returned frame. The fixture's set-up adds a camera and a canvas; a test then
// places controls through the helpers, calls Frame() and probes the result. Controls are given
// with y upwards while frames are stored top row first, so probes flip y as kHeight - 1 - y. The
// colour below is what the tests expect wherever no control covers the scene. The button tests
// derive from the same fixture, add an event system and a button from a template, and inject input
// before rendering several frames, because tints fade over time.
constexpr Color32 kClear{51, 102, 153};

class UiRender : public RenderTest {
 protected:
  // The base set-up has to run first, since the lines after it use the engine to add the camera
  // and the canvas.
  void SetUp() override {
    RenderTest::SetUp();
    AddCamera();
    canvas = engine->GetScene().CreateObject("Canvas")->AddComponent<Canvas>();
  }
  // A control by its lower-left corner and size in screen pixels (the canvas is unscaled).
  SceneObject* Control(const std::string& name, float x, float y, float w, float h, SceneObject* parent = nullptr) {
    // Without a parent the control goes directly under the canvas; the mask test passes a parent
    // because clipping applies to a mask's descendants.
    return PlaceControl(parent ? parent : canvas->Owner(), name, x, y, w, h);
  }
  // Returns the image so that a test can still change its sprite, type or fill before the frame is
  // rendered. Controls created later under the same parent are drawn on top.
  lab::Image* Panel(const std::string& name, float x, float y, float w, float h, const Color& c,
                    SceneObject* parent = nullptr) {
    auto* img = Control(name, x, y, w, h, parent)->AddComponent<lab::Image>();
    img->color = c;
    return img;
  }
  // Black text is what Ink() can count against white paper. The rect, not the text, sets the
  // control's size, so alignment and overflow can be judged against known edges.
  Text* Label(const std::string& text, float x, float y, float w, float h, int size = 24) {
    auto* t = Control("label", x, y, w, h)->AddComponent<Text>();
    t->SetText(text);
    t->SetFontSize(size);
    t->color = Color::Black();
    return t;
  }
  // Dark pixels in a rect given bottom-up like the UI (the frame is top-down).
  static int Ink(const FrameImage& f, int x, int y, int w, int h) {
    int n = 0;
    for (int yy = y; yy < y + h; ++yy)
      for (int xx = x; xx < x + w; ++xx) {
        // Row 0 of the UI is the bottom row of the frame, kHeight - 1.
        Color32 p = PixelAt(f, xx, kHeight - 1 - yy);
        // Dark means an average channel below 128. The clear colour sums to 51 + 102 + 153 = 306,
        // below 384, so it would count as ink too; tests that use Ink() must first cover the
        // screen with a white panel. Pure red, with a sum of 255, also counts.
        if (p.r + p.g + p.b < 3 * 128) ++n;
      }
    return n;
  }
  static Color32 At(const FrameImage& f, int x, int yUp) { return PixelAt(f, x, kHeight - 1 - yUp); }

  Canvas* canvas = nullptr;
};

TEST_F(UiRender, ImagesDrawTheirColourOverTheSceneInHierarchyOrder) {
  // This panel spans x 40 to 140 and y 40 to 120, and the next one x 100 to 200 and y 60 to 140.
  // The probe at (120, 100) lies in the overlap, (180, 100) in the front panel alone and (300,
  // 200) outside both.
  Panel("back", 40, 40, 100, 80, Color::Red());
  Panel("front", 100, 60, 100, 80, Color{0, 0, 1, 0.5f});
  FrameImage f = Frame();
  Save(f, "ui-images");
  EXPECT_TRUE(PixelNear(f, 60, kHeight - 1 - 60, {255, 0, 0}));
  // Half-transparent blue over red where they overlap, over the clear colour elsewhere.
  EXPECT_TRUE(PixelNear(f, 120, kHeight - 1 - 100, {128, 0, 128}, 3));
  // Half of the clear colour plus half of blue: 51 / 2 = 25.5, 102 / 2 = 51 and (153 + 255) / 2 =
  // 204. The tolerance absorbs rounding.
  EXPECT_TRUE(PixelNear(f, 180, kHeight - 1 - 100, {26, 51, 204}, 3));
  EXPECT_TRUE(PixelNear(f, 300, kHeight - 1 - 200, kClear));
}

TEST_F(UiRender, LabelsHaveInkInsideTheirRectOnly) {
  // The paper is needed for the zero-ink checks, as the bare clear colour counts as ink.
  Panel("paper", 0, 0, kWidth, kHeight, Color::White());
  struct Case {
    const char* text;
    int minInk;
  };
  for (const Case& c : {Case{"Label 123", 60}, Case{"实验开始：观察现象", 150}}) {
    SceneObject* label = Label(c.text, 20, 100, 280, 40)->Owner();
    FrameImage f = Frame();
    Save(f, std::string("ui-label-") + (c.text[0] == 'L' ? "latin" : "chinese"));
    EXPECT_GT(Ink(f, 20, 100, 280, 40), c.minInk) << c.text;
    // The label spans rows 100 to 140; this check and the next leave five pixels of slack on
    // either side, looking at rows below 95 and from 145 up.
    EXPECT_EQ(Ink(f, 0, 0, kWidth, 95), 0) << c.text << ": ink below the label";
    EXPECT_EQ(Ink(f, 0, 145, kWidth, kHeight - 145), 0) << c.text << ": ink above the label";
    // Both cases use the same rect, so the first label has to be gone before the second is
    // measured.
    DestroyImmediate(label);
  }
}

TEST_F(UiRender, RichTextRunsKeepTheirColourAndBoldHasMoreInk) {
  Panel("paper", 0, 0, kWidth, kHeight, Color::White());
  Text* plain = Label("粗体文字", 10, 150, 300, 40, 28);
  Text* bold = Label("<b>粗体文字</b>", 10, 90, 300, 40, 28);
  Label("<color=#FF0000>红色</color>", 10, 20, 300, 40, 28);
  (void)plain;
  (void)bold;
  FrameImage f = Frame();
  Save(f, "ui-richtext");
  // Bold must have over a tenth more ink than plain text, for example more than 440 pixels against
  // 400. Multiplying before dividing matters: 11 / 10 on its own is 1 in integers and would lose
  // the margin.
  EXPECT_GT(Ink(f, 10, 90, 300, 40), Ink(f, 10, 150, 300, 40) * 11 / 10);
  int red = 0;
  for (int y = 20; y < 60; ++y)
    for (int x = 10; x < 310; ++x) {
      Color32 p = At(f, x, y);
      // Red blended with white paper keeps a high red channel while green and blue rise, so the
      // low limits on those two count the mostly covered pixels and leave out the paper and faint
      // glyph edges.
      if (p.r > 180 && p.g < 90 && p.b < 90) ++red;
    }
  EXPECT_GT(red, 40);
}

TEST_F(UiRender, TextAlignmentPlacesInkOnTheAskedSide) {
  Panel("paper", 0, 0, kWidth, kHeight, Color::White());
  // Both labels are as wide as the screen, so the alignment alone decides where the ink lands. The
  // checks want ink within 60 pixels of the asked edge and none beyond 100, leaving the strip
  // between unchecked.
  Text* left = Label("左", 0, 150, kWidth, 40);
  left->SetAlignment(TextAnchor::MiddleLeft);
  Text* right = Label("右", 0, 50, kWidth, 40);
  right->SetAlignment(TextAnchor::MiddleRight);
  FrameImage f = Frame();
  EXPECT_GT(Ink(f, 0, 150, 60, 40), 20);
  EXPECT_EQ(Ink(f, 100, 150, kWidth - 100, 40), 0);
  EXPECT_GT(Ink(f, kWidth - 60, 50, 60, 40), 20);
  EXPECT_EQ(Ink(f, 0, 50, kWidth - 100, 40), 0);
}

TEST_F(UiRender, MaskedScrollContentIsClippedToTheViewport) {
  SceneObject* viewport = Control("Viewport", 100, 100, 80, 60);
  viewport->AddComponent<RectMask2D>();
  // The 300 x 300 content overhangs the 80 x 60 viewport, which spans x 100 to 180 and y 100 to
  // 160. Without the mask the three outside probes would be green.
  Panel("Content", -50, -50, 300, 300, Color::Green(), viewport);
  FrameImage f = Frame();
  EXPECT_TRUE(PixelNear(f, 140, kHeight - 1 - 130, {0, 255, 0}));
  EXPECT_TRUE(PixelNear(f, 90, kHeight - 1 - 130, kClear)) << "left of the viewport";
  EXPECT_TRUE(PixelNear(f, 140, kHeight - 1 - 170, kClear)) << "above the viewport";
  EXPECT_TRUE(PixelNear(f, 190, kHeight - 1 - 90, kClear)) << "right of and below the viewport";
}

TEST_F(UiRender, DropShadowFallsBehindAndOffsetFromTheGraphic) {
  lab::Image* img = Panel("card", 100, 100, 60, 40, Color::White());
  auto* shadow = img->Owner()->AddComponent<Shadow>();
  shadow->effectColor = Color{0, 0, 0, 1};
  // Positive x is right and negative y is down. The card covers x 100 to 160 and y 100 to 140, so
  // its shadow covers x 106 to 166 and y 94 to 134; (163, 97) is in the shadow alone. An offset
  // with both signs reversed would darken (97, 143).
  shadow->effectDistance = {6, -6};
  FrameImage f = Frame();
  EXPECT_TRUE(PixelNear(f, 130, kHeight - 1 - 120, {255, 255, 255})) << "the graphic is drawn over its shadow";
  EXPECT_TRUE(PixelNear(f, 163, kHeight - 1 - 97, {0, 0, 0})) << "shadow to the right and below";
  EXPECT_TRUE(PixelNear(f, 97, kHeight - 1 - 143, kClear)) << "no shadow up and left";
}

TEST_F(UiRender, SlicedImageKeepsItsBorderWidthWhenStretched) {
  // 30 x 30: a red 10-pixel frame around green.
  auto tex = std::make_shared<Texture2D>(30, 30, TextureFormat::RGBA32);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 30; ++x) {
      bool frame = x < 10 || x >= 20 || y < 10 || y >= 20;
      tex->SetPixel32(x, y, frame ? Color32{255, 0, 0, 255} : Color32{0, 255, 0, 255});
    }
  // Point sampling keeps the red and green edge sharp when the sprite is enlarged, so probes read
  // a pure colour.
  tex->filterMode = FilterMode::Point;
  auto sprite = Sprite::Create(tex, "frame");
  sprite->border = {10, 10, 10, 10};
  // The same sprite and rect are drawn both ways, so the probe at x = 70 tells them apart. Sliced,
  // the left border stays 10 pixels and ends at x = 60. Simple, it scales by 200 / 30 to about 67
  // pixels and ends near x = 117.
  for (auto type : {lab::Image::Type::Sliced, lab::Image::Type::Simple}) {
    lab::Image* img = Panel("sliced", 50, 50, 200, 100, Color::White());
    img->SetSprite(sprite);
    img->type = type;
    FrameImage f = Frame();
    if (type == lab::Image::Type::Sliced) {
      Save(f, "ui-sliced");
      EXPECT_TRUE(PixelNear(f, 55, kHeight - 1 - 100, {255, 0, 0})) << "inside the left border";
      EXPECT_TRUE(PixelNear(f, 70, kHeight - 1 - 100, {0, 255, 0})) << "past the 10-pixel border";
    } else {
      EXPECT_TRUE(PixelNear(f, 70, kHeight - 1 - 100, {255, 0, 0})) << "a simple image stretches its border";
    }
    DestroyImmediate(img->Owner());
  }
}

TEST_F(UiRender, FilledImagesCoverOnlyTheirFilledPart) {
  struct Case {
    const char* name;
    lab::Image::FillMethod method;
    float amount;
    bool clockwise;
    // Probe points in the 100 x 100 image at (50, 50), and whether each is filled.
    std::vector<std::pair<glm::ivec2, bool>> probes;
  };
  // The image spans 50 to 150 on both axes. Half horizontally fills up to x = 100, and a quarter
  // vertically up to y = 75. The radial cases expect the sweep to start at the top of the centre
  // (100, 100): a clockwise quarter fills the upper right, an anticlockwise one the upper left,
  // and three quarters clockwise leave just the upper left empty.
  const Case cases[] = {
      {"horizontal half", lab::Image::FillMethod::Horizontal, 0.5f, true, {{{60, 100}, true}, {{140, 100}, false}}},
      {"vertical quarter", lab::Image::FillMethod::Vertical, 0.25f, true, {{{100, 60}, true}, {{100, 90}, false}}},
      {"radial quarter clockwise",
       lab::Image::FillMethod::Radial360,
       0.25f,
       true,
       {{{130, 130}, true}, {{70, 130}, false}, {{130, 70}, false}, {{70, 70}, false}}},
      {"radial quarter anticlockwise",
       lab::Image::FillMethod::Radial360,
       0.25f,
       false,
       {{{70, 130}, true}, {{130, 130}, false}}},
      {"radial three quarters",
       lab::Image::FillMethod::Radial360,
       0.75f,
       true,
       {{{130, 130}, true}, {{130, 70}, true}, {{70, 70}, true}, {{70, 130}, false}}},
  };
  for (const Case& c : cases) {
    lab::Image* img = Panel("fill", 50, 50, 100, 100, Color::Red());
    img->type = lab::Image::Type::Filled;
    img->fillMethod = c.method;
    img->fillAmount = c.amount;
    img->fillClockwise = c.clockwise;
    FrameImage f = Frame();
    for (const auto& [p, filled] : c.probes)
      EXPECT_TRUE(PixelNear(f, p.x, kHeight - 1 - p.y, filled ? Color32{255, 0, 0} : kClear))
          << c.name << " at " << p.x << "," << p.y;
    // The next case draws in the same place, and a leftover fill would turn its empty probes red.
    DestroyImmediate(img->Owner());
  }
}

TEST_F(UiRender, RawImageShowsALiveRenderTextureView) {
  Camera* main = engine->GetScene().Find("MainCamera")->GetComponent<Camera>();
  // The two cameras see different layers, so the cube can reach the screen only through the render
  // texture and not through the main view.
  main->cullingMask = LayerMask::Bit(LayerMask::kDefault);
  Camera* live = AddCamera("Camera", Color{1, 1, 0, 1});
  live->cullingMask = LayerMask::Bit(LayerMask::kWater);
  live->targetTexture = std::make_shared<RenderTexture>(128, 128, 24, "RuntimeRenderTexture");
  SceneObject* cube = AddCube(Color::Blue());
  cube->SetLayer(LayerMask::kWater);
  cube->transform.SetLocalScale({2, 2, 2});
  auto* raw = Control("img", 60, 60, 120, 120)->AddComponent<RawImage>();
  raw->renderTexture = live->targetTexture;
  raw->material = std::make_shared<Material>("UI/Default", "CircularImage");
  FrameImage f = Frame();
  Save(f, "ui-rawimage-live");
  EXPECT_TRUE(PixelNear(f, 120, kHeight - 1 - 120, {0, 0, 255})) << "the cube in the middle of the view";
  // The circle has its centre at (120, 120) and a radius of 60. This probe is 50 pixels from the
  // centre, so inside; the corner probe at (63, 63) is about 81 away, so outside.
  EXPECT_TRUE(PixelNear(f, 120, kHeight - 1 - 70, {255, 255, 0})) << "the view's background inside the circle";
  EXPECT_TRUE(PixelNear(f, 63, kHeight - 1 - 63, kClear)) << "the circular material cuts the corners";
}

TEST_F(UiRender, APictureRewrittenEveryFrameIsUpdatedInPlaceWithoutMipmaps) {
  // A GIF's shared texture: the same size every frame, no mip chain.
  auto texture = std::make_shared<Texture2D>(16, 16, TextureFormat::RGBA32);
  texture->mipmaps = false;
  texture->wrapMode = WrapMode::Clamp;
  auto* raw = Control("gif", 40, 40, 100, 100)->AddComponent<RawImage>();
  raw->texture = texture;
  const Color colours[] = {Color::Red(), Color::Green(), Color::Blue()};
  for (const Color& c : colours) {
    texture->Fill(c);
    FrameImage f = Frame();
    EXPECT_TRUE(PixelNear(f, 90, kHeight - 1 - 90, c.ToColor32()));
  }
  // Three fills give three uploads, while the unchanged size lets them share one allocation.
  EXPECT_EQ(renderer->Textures().Uploads(texture.get()), 3);
  EXPECT_EQ(renderer->Textures().Allocations(texture.get()), 1);
  // A new size allocates again.
  texture->Reinitialize(8, 8, TextureFormat::RGBA32);
  texture->Fill(Color::White());
  // Rendered for its effect on the counter: the texture is still on screen, so the renderer has to
  // take up the new size. The pixels are not checked.
  Frame();
  EXPECT_EQ(renderer->Textures().Allocations(texture.get()), 2);
}

TEST_F(UiRender, RenderTexturesAreReadBackOnlyWhenAsked) {
  Camera* shown = AddCamera("Camera", Color{1, 1, 0, 1});
  shown->targetTexture = std::make_shared<RenderTexture>(64, 64, 24, "RuntimeRenderTexture");
  // Turning off the read-back must not affect display, since the image below shows this very
  // texture.
  shown->targetTexture->readBack = false;
  Camera* read = AddCamera("Camera", Color{0, 1, 1, 1});
  read->targetTexture = std::make_shared<RenderTexture>(64, 64, 24, "RuntimeRenderTexture");
  auto* raw = Control("img", 40, 40, 100, 100)->AddComponent<RawImage>();
  raw->renderTexture = shown->targetTexture;
  FrameImage f = Frame();
  // Two cameras render to textures, but one of them has its read-back turned off, which leaves a
  // single copy.
  EXPECT_EQ(renderer->Stats().renderTextureReadbacks, 1);
  // The shown view is on screen all the same; the read one has its pixels.
  EXPECT_TRUE(PixelNear(f, 90, kHeight - 1 - 90, {255, 255, 0}));
  EXPECT_EQ(read->targetTexture->Image().GetPixel32(10, 10), Color32(0, 255, 255));
  // This camera clears to yellow, so a copy would have put 255 in the red channel.
  EXPECT_EQ(shown->targetTexture->Image().GetPixel32(10, 10).r, 0);  // never copied back
}

TEST_F(UiRender, ALineOnAScreenOverlayIsDrawnInScreenPixelsOverItsCanvas) {
  Panel("card", 0, 0, kWidth, kHeight, Color{0, 0, 0, 1});
  auto* line = Control("LinImg", 0, 0, 10, 10)->AddComponent<LineRenderer>();
  // The two ends differ in z, yet the line is expected to be drawn flat at y = 120, from x = 20 to
  // 300.
  line->SetPositions({{20, 120, 5}, {300, 120, 0}});
  line->widthMultiplier = 10;
  FrameImage f = Frame();
  // Drawn 3 pixels wide at most, in white, across the black card.
  EXPECT_TRUE(PixelNear(f, 160, kHeight - 1 - 120, {255, 255, 255}, 40));
  // At the full width of 10 the line would reach 5 pixels above its centre and whiten this probe;
  // at 3 pixels wide it reaches about 1.5.
  EXPECT_TRUE(PixelNear(f, 160, kHeight - 1 - 124, {0, 0, 0}));
  EXPECT_TRUE(PixelNear(f, 10, kHeight - 1 - 120, {0, 0, 0}));
}

}  // namespace
}  // namespace lab::test

namespace lab::test {
namespace {

// A button read from a template: its looks are the template's tints over
// the image colour, reached after a short fade; a Tab draws the focus ring.
class ButtonLooks : public UiRender {
 protected:
  void SetUp() override {
    UiRender::SetUp();
    // Input state is global, so it is cleared both here and in TearDown to keep events from
    // passing between tests.
    InputEvents::Reset();
    engine->GetScene().CreateObject("EventSystem")->AddComponent<EventSystem>();
    // The template brings its own canvas. The button spans x 40 to 160 and y 40 to 100, which
    // makes (100, 70) its centre.
    auto tree = ReadTemplateText(R"({"format": 1, "name": "Panel",
      "components": [{"type": "Canvas", "sortingOrder": 5}],
      "children": [{"name": "ok",
        "rectTransform": {"anchorMin": [0, 0], "anchorMax": [0, 0], "pivot": [0, 0],
                          "anchoredPosition": [40, 40], "sizeDelta": [120, 60]},
        "components": [{"type": "Image", "color": "#2F8CFFFF"},
                       {"type": "Button", "colors": {"normalColor": "#FFFFFFFF", "highlightedColor": "#D9D9D9FF",
                        "pressedColor": "#B3B3B3FF", "selectedColor": "#CCCCCCFF", "disabledColor": "#A6A6A680",
                        "fadeDuration": 0.1}}]}]})",
                                 "button.json", nullptr);
    // A fatal failure in SetUp keeps the test body from running, so the test never uses a null
    // button.
    ASSERT_TRUE(tree);
    SceneObject* panel = engine->GetScene().Instantiate(*tree);
    button = panel->Find("ok")->GetComponent<Button>();
    ASSERT_TRUE(button);
  }
  void TearDown() override {
    InputEvents::Reset();
    UiRender::TearDown();
  }
  // The image colour under a tint, 0..255.
  static Color32 Tinted(float k) {
    // 47, 140 and 255 are the template's image colour, #2F8CFF. One factor is enough because the
    // tints used with it are grey: 0xD9 gives 217 / 255 = 0.851, so 40, 119, 217.
    return {static_cast<std::uint8_t>(std::lround(47 * k)), static_cast<std::uint8_t>(std::lround(140 * k)),
            static_cast<std::uint8_t>(std::lround(255 * k))};
  }
  Button* button = nullptr;
};

TEST_F(ButtonLooks, HoverPressDisabledAndFocusDrawAsTheTemplateSays) {
  const Color32 normal{47, 140, 255};
  FrameImage f = Frame();
  EXPECT_TRUE(Near(At(f, 100, 70), normal, 2));

  // Under the pointer: a third of the way after one frame, all of it after the fade.
  InputEvents::Inject(RawInputEvent::PointerMove({100, 70}));
  // This frame takes in the pointer move; the next one is sampled while the fade is under way.
  Frame();
  Color32 mid = At(Frame(), 100, 70);
  // Blue fades from 255 to 217, so a third of the way is about 242. The two bounds exclude both
  // ends, which makes an instant change fail as well as no change.
  EXPECT_LT(mid.b, 254);
  EXPECT_GT(mid.b, 218);
  for (int i = 0; i < 3; ++i) f = Frame();
  Save(f, "ui-button-highlighted");
  EXPECT_TRUE(Near(At(f, 100, 70), Tinted(0xD9 / 255.0f), 2));

  InputEvents::Inject(RawInputEvent::ButtonDown(0, glm::vec2{100, 70}));
  for (int i = 0; i < 5; ++i) f = Frame();
  Save(f, "ui-button-pressed");
  EXPECT_TRUE(Near(At(f, 100, 70), Tinted(0xB3 / 255.0f), 2));
  InputEvents::Inject(RawInputEvent::ButtonUp(0, glm::vec2{100, 70}));
  // The pointer has to leave, or the button would stay highlighted. The normal colour is then
  // expected, so the click must not leave the selected tint behind either.
  InputEvents::Inject(RawInputEvent::PointerMove({300, 220}), 1);
  for (int i = 0; i < 6; ++i) f = Frame();
  EXPECT_TRUE(Near(At(f, 100, 70), normal, 2));

  // Keyboard focus: the selected tint and a ring around the button.
  const Color32 ring{255, 176, 0};
  // Checked before Tab is pressed, so that the ring found later is known to come from the focus.
  EXPECT_FALSE(Near(At(f, 35, 70), ring, 10));
  InputEvents::Inject(RawInputEvent::KeyDown(Key::Tab));
  InputEvents::Inject(RawInputEvent::KeyUp(Key::Tab), 1);
  for (int i = 0; i < 5; ++i) f = Frame();
  Save(f, "ui-button-focused");
  EXPECT_TRUE(Near(At(f, 100, 70), Tinted(0xCC / 255.0f), 2));
  // One point on each side, about 5 pixels outside the button's edges at x 40 and 160 and y 40 and
  // 100.
  for (glm::ivec2 p : {glm::ivec2{35, 70}, glm::ivec2{164, 70}, glm::ivec2{100, 35}, glm::ivec2{100, 104}})
    EXPECT_TRUE(Near(At(f, p.x, p.y), ring, 10)) << p.x << "," << p.y;
  EXPECT_FALSE(Near(At(f, 100, 70), ring, 10));

  // Disabled: the half-transparent tint over the clear colour; the focus goes.
  button->SetInteractable(false);
  for (int i = 0; i < 5; ++i) f = Frame();
  Save(f, "ui-button-disabled");
  const float k = 0xA6 / 255.0f;
  // The disabled tint's alpha 0x80 is about one half, so half the tinted image mixes with half the
  // clear colour. For red that is 0.5 * 47 * 0.651 + 25.5, about 41. The tolerance of 3 covers the
  // rounded alpha.
  const Color32 disabled{static_cast<std::uint8_t>(std::lround(0.5f * 47 * k + 0.5f * 51)),
                         static_cast<std::uint8_t>(std::lround(0.5f * 140 * k + 0.5f * 102)),
                         static_cast<std::uint8_t>(std::lround(0.5f * 255 * k + 0.5f * 153))};
  EXPECT_TRUE(Near(At(f, 100, 70), disabled, 3));
  EXPECT_FALSE(Near(At(f, 35, 70), ring, 10));
}

}  // namespace
}  // namespace lab::test
