// The UI drawer's glyph atlas filled past its first page and past its
// largest size, through labels drawn by the real renderer: what is on screen
// stays right while the atlas grows and starts over, and the atlas texture,
// brought up to date a rect at a time, holds what the atlas holds.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "RenderTestSupport.h"
#include "platform/core/SceneObject.h"
#include "platform/core/Utf8.h"
#include "platform/render/UiDrawer.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Graphic.h"
#include "platform/ui/Text.h"

namespace lab::test {
namespace {

class UiAtlasRender : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    AddCamera();
    canvas = engine->GetScene().CreateObject("Canvas")->AddComponent<Canvas>();
    Control("paper", 0, 0, kWidth, kHeight)->AddComponent<lab::Image>()->color = Color::White();
  }
  // A control by its lower-left corner and size in screen pixels (the canvas is unscaled).
  SceneObject* Control(const std::string& name, float x, float y, float w, float h) {
    return PlaceControl(canvas->Owner(), name, x, y, w, h);
  }
  Text* Label(const std::string& name, float x, float y, float w, float h, int size) {
    auto* t = Control(name, x, y, w, h)->AddComponent<Text>();
    t->SetFontSize(size);
    t->color = Color::Black();
    return t;
  }

  Canvas* canvas = nullptr;
};

std::string Utf8(char32_t cp) {
  std::string s;
  AppendUtf8(s, cp);
  return s;
}

// The largest difference of any channel inside a rect (top-left origin).
int LargestDifference(const FrameImage& a, const FrameImage& b, int x0, int y0, int x1, int y1) {
  int worst = 0;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      const Color32 p = PixelAt(a, x, y);
      const Color32 q = PixelAt(b, x, y);
      worst = std::max({worst, std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b)});
    }
  }
  return worst;
}

TEST_F(UiAtlasRender, LabelsDrawTheSameWhileTheAtlasGrowsPastItsPagesAndStartsOver) {
  // Big glyphs that are new every frame, drawn before a small label that
  // stays: every one of them lands in the atlas.
  Text* filler = Label("filler", 0, 100, kWidth, 140, 200);
  filler->SetHorizontalOverflow(HorizontalOverflow::Overflow);
  filler->SetVerticalOverflow(VerticalOverflow::Overflow);
  filler->SetAlignment(TextAnchor::LowerLeft);  // the line rises out of the window, clear of the kept label
  Label("kept", 10, 20, 300, 40, 24)->SetText("实验开始：观察现象 Lab 123");
  const GlyphAtlas& atlas = renderer->Ui().Atlas();

  const FrameImage before = Frame();
  Save(before, "ui-atlas-before");
  // The kept label's rect, top-left origin.
  const int x0 = 10, y0 = kHeight - 60, x1 = 310, y1 = kHeight - 20;
  ASSERT_GT(CountDifferent(before, x0, y0, x1, y1, {255, 255, 255}), 150) << "the kept label has ink";
  const int firstWidth = atlas.Width();
  const int firstHeight = atlas.Height();

  char32_t next = 0x4E00;
  bool grewWider = false;
  int frames = 0;
  std::string firstText;
  FrameImage firstFill;
  // Ideographs at 200 px take about 40 000 pixels of atlas each: a 4096 x
  // 4096 atlas is full after about 400 of them.
  while (atlas.Generation() < 2 && frames < 40) {
    std::string text;
    for (int i = 0; i < 60; ++i) text += Utf8(next++);
    filler->SetText(text);
    const int width = atlas.Width();
    const std::uint64_t generation = atlas.Generation();
    const FrameImage f = Frame();
    if (++frames == 1) {
      firstText = text;
      firstFill = f;
    }
    grewWider = grewWider || atlas.Width() > width;
    ASSERT_EQ(LargestDifference(before, f, x0, y0, x1, y1), 0)
        << "frame " << frames << ", atlas " << atlas.Width() << "x" << atlas.Height() << " generation "
        << atlas.Generation();
    ASSERT_GT(CountDifferent(f, 0, 0, kWidth, kHeight - 100, {255, 255, 255}), 2000)
        << "the filler has ink in frame " << frames << ", generation " << atlas.Generation();
    if (atlas.Generation() != generation) {
      // The frame in which the atlas started over, part-way through the
      // filler, draws what the next one draws with every glyph settled.
      const FrameImage again = Frame();
      ASSERT_EQ(LargestDifference(f, again, 0, 0, kWidth, kHeight), 0) << "frame " << frames << " started over";
    }
  }
  EXPECT_GT(atlas.Width() * atlas.Height(), firstWidth * firstHeight) << "grew past its first page";
  EXPECT_TRUE(grewWider) << "grew in width as well as in height";
  ASSERT_GE(atlas.Generation(), 2u) << "started over when it could grow no more";

  const FrameImage settled = Frame();
  EXPECT_GT(CountDifferent(settled, 0, 0, kWidth, kHeight - 100, {255, 255, 255}), 2000) << "the filler has ink again";
  EXPECT_EQ(LargestDifference(before, settled, x0, y0, x1, y1), 0);

  // After the start-over the first filler's glyphs are packed anew, at
  // other places: they and the kept label draw as they did.
  filler->SetText(firstText);
  const FrameImage after = Frame();
  Save(after, "ui-atlas-after");
  EXPECT_EQ(LargestDifference(firstFill, after, 0, 0, kWidth, kHeight), 0);
}

// The atlas texture as the GPU holds it, rows top first like the atlas.
std::vector<std::uint8_t> ReadBack(GLuint texture, int width, int height) {
  std::vector<std::uint8_t> out(static_cast<std::size_t>(width) * height);
  GLint alignment = 4;
  glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glBindTexture(GL_TEXTURE_2D, texture);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RED, GL_UNSIGNED_BYTE, out.data());
  glPixelStorei(GL_PACK_ALIGNMENT, alignment);
  return out;
}

TEST_F(UiAtlasRender, NewGlyphsDrawRightAfterPartialUploadsThroughGrowthAndStartOver) {
  // A line of small glyphs, new every frame, and now and then a line of big
  // ones (out of the window) that makes the atlas grow and start over.
  Text* filler = Label("filler", 0, 100, kWidth, 140, 200);
  filler->SetHorizontalOverflow(HorizontalOverflow::Overflow);
  filler->SetVerticalOverflow(VerticalOverflow::Overflow);
  filler->SetAlignment(TextAnchor::LowerLeft);
  Text* news = Label("news", 10, 20, 300, 40, 26);
  const int x0 = 10, y0 = kHeight - 60, x1 = 310, y1 = kHeight - 20;  // the news label, top-left origin
  const GlyphAtlas& atlas = renderer->Ui().Atlas();

  char32_t next = 0x4E00;
  const auto newText = [&](int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += Utf8(next++);
    return text;
  };
  int partial = 0, resized = 0, startedOver = 0, sinceStartOver = 0;
  for (int frame = 1; sinceStartOver < 3 && frame < 60; ++frame) {
    if (frame % 2 == 0) filler->SetText(newText(60));
    news->SetText(newText(10));
    const int width = atlas.Width(), height = atlas.Height();
    const std::uint64_t generation = atlas.Generation();
    const FrameImage f = Frame();
    const bool grew = atlas.Width() != width || atlas.Height() != height;
    if (atlas.Generation() != generation) {
      ++startedOver;
    } else if (grew) {
      ++resized;
    } else {
      ++partial;
    }
    if (startedOver > 0) ++sinceStartOver;
    const std::string where = "frame " + std::to_string(frame) + ", atlas " + std::to_string(atlas.Width()) + "x" +
                              std::to_string(atlas.Height()) + " generation " + std::to_string(atlas.Generation());

    // Every pixel of the texture is the atlas' own.
    const std::vector<std::uint8_t> gpu = ReadBack(renderer->Ui().AtlasTexture(atlas), atlas.Width(), atlas.Height());
    ASSERT_EQ(gpu.size(), atlas.Pixels().size());
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < gpu.size(); ++i) wrong += gpu[i] != atlas.Pixels()[i] ? 1 : 0;
    ASSERT_EQ(wrong, 0u) << "texture pixels unlike the atlas in " << where;

    // The frame is, pixel for pixel, the one a renderer with a fresh atlas,
    // uploaded whole, draws of the same labels: its glyphs sit elsewhere in
    // an atlas of another size, which must never show (a run whose glyphs
    // came in another order would save other screenshots).
    ASSERT_GT(CountDifferent(f, x0, y0, x1, y1, {255, 255, 255}), 300) << "the news has ink in " << where;
    std::unique_ptr<FrameRenderer> fresh = std::make_unique<FrameRenderer>();
    std::swap(renderer, fresh);
    const FrameImage reference = Frame();
    std::swap(renderer, fresh);
    ASSERT_EQ(LargestDifference(reference, f, 0, 0, kWidth, kHeight), 0) << where;
  }
  EXPECT_GE(partial, 5) << "frames that only added glyphs";
  EXPECT_GE(resized, 2) << "frames that grew the atlas";
  EXPECT_EQ(startedOver, 1) << "frames that started over";
  EXPECT_EQ(sinceStartOver, 3);
}

}  // namespace
}  // namespace lab::test
