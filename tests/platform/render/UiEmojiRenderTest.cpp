// Colour emoji through the real renderer: drawn from the UI drawer's colour
// atlas in their own colours whatever the text colour (only its alpha fades
// them), next to text in the text colour; a text shadow draws an emoji's
// silhouette in the shadow colour.

#include <cstdlib>
#include <string>

#include "RenderTestSupport.h"
#include "platform/core/SceneObject.h"
#include "platform/render/UiDrawer.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Graphic.h"
#include "platform/ui/Text.h"

namespace lab::test {
namespace {

class UiEmojiRender : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    AddCamera();
    canvas = engine->GetScene().CreateObject("Canvas")->AddComponent<Canvas>();
    Control("paper", 0, 0, kWidth, kHeight)->AddComponent<lab::Image>()->color = Color(0.5f, 0.5f, 0.5f, 1);
  }
  // A control by its lower-left corner and size in screen pixels.
  SceneObject* Control(const std::string& name, float x, float y, float w, float h) {
    return PlaceControl(canvas->Owner(), name, x, y, w, h);
  }
  // A line of text in a 200 x 50 rect whose lower-left corner is (10, y).
  Text* Line(const std::string& name, float y, const std::string& text, const Color& color) {
    auto* t = Control(name, 10, y, 200, 50)->AddComponent<Text>();
    t->SetFontSize(32);
    t->SetText(text);
    t->color = color;
    return t;
  }
  // Largest channel difference between two rows of labels (top-left rows).
  static int Difference(const FrameImage& f, int topA, int topB, int x0, int x1) {
    int worst = 0;
    for (int y = 0; y < 50; ++y)
      for (int x = x0; x < x1; ++x) {
        const Color32 a = PixelAt(f, x, topA + y), b = PixelAt(f, x, topB + y);
        worst = std::max({worst, std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
      }
    return worst;
  }

  Canvas* canvas = nullptr;
};

TEST_F(UiEmojiRender, EmojiKeepTheirColoursAndTakeOnlyTheTextAlpha) {
  // The emoji first, then a Chinese character: in black and in white.
  Line("black", 180, "❌✅中", Color::Black());
  Line("white", 120, "❌✅中", Color::White());
  Line("faded", 60, "❌✅中", Color(1, 1, 1, 0.5f));
  Text* shadowed = Line("shadowed", 0, "❌", Color(1, 1, 1, 0.01f));  // all but invisible; its shadow is not
  auto* shadow = shadowed->Owner()->AddComponent<Shadow>();
  shadow->effectColor = Color(0, 0, 1, 1);
  shadow->effectDistance = {0, 0};
  shadow->useGraphicAlpha = false;

  const FrameImage frame = Frame();
  Save(frame, "ui-emoji");
  const GlyphAtlas& colour = renderer->Ui().ColorAtlas();
  EXPECT_GE(colour.GlyphCount(), 2u) << "the emoji went to the colour atlas";
  EXPECT_EQ(colour.Format(), AtlasFormat::RGBA8);

  // Rows of the labels, top-left origin; the emoji take about 80 px.
  const int black = kHeight - 230, white = kHeight - 170, faded = kHeight - 110, shadowRow = kHeight - 50;
  const int emojiEnd = 10 + 76;
  EXPECT_GT(CountDifferent(frame, 10, black, emojiEnd, black + 50, {128, 128, 128}, 40), 300) << "emoji drawn";
  EXPECT_LE(Difference(frame, black, white, 10, emojiEnd), 2) << "the text colour does not tint an emoji";
  EXPECT_GT(Difference(frame, black, white, emojiEnd + 4, 200), 200) << "the character takes the text colour";
  // Half the text alpha: the emoji half over the grey paper.
  int checked = 0;
  for (int y = 0; y < 50; ++y)
    for (int x = 10; x < emojiEnd; ++x) {
      const Color32 full = PixelAt(frame, x, white + y), half = PixelAt(frame, x, faded + y);
      if (std::abs(full.r - 128) + std::abs(full.g - 128) + std::abs(full.b - 128) < 120) continue;
      ++checked;
      EXPECT_NEAR(half.r, (full.r + 128) / 2.0, 6) << x << "," << y;
      EXPECT_NEAR(half.g, (full.g + 128) / 2.0, 6) << x << "," << y;
    }
  EXPECT_GT(checked, 100);
  // The shadow of the (all but) invisible emoji: its shape, in the shadow's
  // blue; the emoji's red would raise red or green above the paper's grey.
  int blue = 0, other = 0;
  for (int y = shadowRow; y < shadowRow + 50; ++y)
    for (int x = 10; x < 60; ++x) {
      const Color32 p = PixelAt(frame, x, y);
      blue += p.b > p.r + 20 && p.b > p.g + 20;
      other += p.r > 134 || p.g > 134;
    }
  EXPECT_GT(blue, 100);
  EXPECT_EQ(other, 0) << "no colour of the emoji in its shadow";
}

}  // namespace
}  // namespace lab::test
