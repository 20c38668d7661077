// The cost of a user-interface frame in which one new glyph appears while
// the drawer's glyph atlas is at its largest (4096 x 4096, 16 MB of A8), on
// whatever GL the offscreen context gets (llvmpipe without a GPU): the
// frame lays the label out, rasterises and packs the glyph, brings the
// atlas texture up to date and draws. newGlyphs 0 is the same frame with
// nothing new, the cost of the frame itself; 20 is a new line of Chinese.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/SceneObject.h"
#include "platform/core/Utf8.h"
#include "platform/render/FrameRenderer.h"
#include "platform/render/UiDrawer.h"
#include "platform/scene3d/Camera.h"
#include "platform/scene3d/Screen.h"
#include "platform/text/Text.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Text.h"
#include "platform/window/Window.h"
#include "support/BenchWindow.h"

namespace lab {
namespace {

constexpr int kW = 1280, kH = 720;

Window& BenchWindow() { return bench::OffscreenWindow(kW, kH); }

std::string Utf8(char32_t cp) {
  std::string s;
  AppendUtf8(s, cp);
  return s;
}

void BM_UiFrameNewGlyphOnFullSizeAtlas(benchmark::State& state) {
  const int newGlyphs = static_cast<int>(state.range(0));
  BenchWindow().MakeCurrent();
  Engine engine{EngineSettings{.deterministic = true}};
  Screen::SetSize(kW, kH);
  FrameRenderer renderer;
  engine.AddPhaseHook(Phase::Render, [&] {
    renderer.RenderFrame(engine.GetScene(), kW, kH);
    glFinish();  // count the GPU's work, not only its queueing
  });
  Scene& scene = engine.GetScene();
  SceneObject* cam = scene.CreateObject("MainCamera");
  cam->AddComponent<Camera>()->clearFlags = CameraClearFlags::SolidColor;
  auto* canvas = scene.CreateObject("Canvas")->AddComponent<Canvas>();
  SceneObject* o = canvas->Owner()->CreateChild("label");
  auto* rt = o->AddComponent<RectTransform>();
  rt->SetAnchorMin({0, 0});
  rt->SetAnchorMax({0, 0});
  rt->SetPivot({0, 0});
  rt->SetAnchoredPosition({20, 20});
  rt->SetSizeDelta({kW - 40, kH - 40});
  auto* label = o->AddComponent<Text>();
  label->color = Color::Black();
  label->SetHorizontalOverflow(HorizontalOverflow::Overflow);
  label->SetVerticalOverflow(VerticalOverflow::Overflow);

  // Big glyphs, new every frame, until the atlas has grown to its largest.
  const GlyphAtlas& atlas = renderer.Ui().Atlas();
  char32_t next = 0x4E00;
  label->SetFontSize(200);
  while ((atlas.Width() < 4096 || atlas.Height() < 4096) && next < 0x5E00) {
    std::string text;
    for (int i = 0; i < 40; ++i) text += Utf8(next++);
    label->SetText(text);
    engine.Step();
  }
  if (atlas.Width() < 4096 || atlas.Height() < 4096) {
    state.SkipWithError("the atlas did not reach 4096 x 4096");
    return;
  }
  const std::uint64_t generation = atlas.Generation();

  // A board of text that is already in the atlas, and new ideographs after it.
  label->SetFontSize(24);
  const std::string board = "实验步骤：将蜡烛、凸透镜和光屏依次放在光具座上，调整三者的中心大致在同一高度。";
  const auto withNew = [&] {
    std::string text = board;
    for (int i = 0; i < newGlyphs; ++i) text += Utf8(next++);
    return text;
  };
  label->SetText(withNew());
  engine.Step();
  for (auto _ : state) {
    if (newGlyphs > 0) label->SetText(withNew());
    engine.Step();
  }
  if (atlas.Generation() != generation || atlas.Width() < 4096 || atlas.Height() < 4096)
    state.SkipWithError("the atlas started over during the run");
  state.counters["atlasMB"] = static_cast<double>(atlas.Pixels().size()) / (1024.0 * 1024.0);
}
BENCHMARK(BM_UiFrameNewGlyphOnFullSizeAtlas)
    ->ArgName("newGlyphs")
    ->Arg(0)
    ->Arg(1)
    ->Arg(20)
    ->Iterations(300)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The upload alone: one glyph (rasterised beforehand) packed into a 4096 x
// 4096 atlas, then the drawer brings its texture up to date.
void BM_AtlasTextureAfterOneGlyph(benchmark::State& state) {
  BenchWindow().MakeCurrent();
  FrameRenderer renderer;
  GlyphAtlas atlas(4096, 4096, AtlasFormat::A8, 4096);
  std::vector<GlyphKey> keys;
  TextStyle style;
  style.fontSize = 24;
  for (char32_t cp = 0x6000; keys.size() < 400; ++cp) {
    const TextLayout layout = LayoutText(Utf8(cp), style, 0, 0);
    if (layout.glyphs.size() != 1) continue;
    keys.push_back(layout.glyphs[0].key);
    FontLibrary::Default().Rasterize(keys.back());
  }
  renderer.Ui().AtlasTexture(atlas);
  glFinish();
  std::size_t next = 0;
  for (auto _ : state) {
    atlas.Acquire(keys[next++ % keys.size()]);
    benchmark::DoNotOptimize(renderer.Ui().AtlasTexture(atlas));
    glFinish();
  }
}
BENCHMARK(BM_AtlasTextureAfterOneGlyph)->Iterations(400)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
}  // namespace lab
