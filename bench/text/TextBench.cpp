// Text engine costs: laying out a 200-character Chinese paragraph with
// wrapping, and getting its glyphs into the atlas cold (rasterised and
// packed) and warm (all cached).

#include <benchmark/benchmark.h>

#include <string>

#include "platform/text/Text.h"

namespace {

using namespace lab;

std::string Paragraph200() {
  const std::string sentence = "在本实验中，我们将观察不同溶液的颜色变化。请先点击烧杯，再把试管拖到指定位置；";  // 40
  std::string text;
  for (int i = 0; i < 5; ++i) text += sentence;
  return text;
}

TextStyle Style() {
  TextStyle s;
  s.fontSize = 30;
  s.color = Color::Black();
  return s;
}

void BM_LayoutParagraphWrapped(benchmark::State& state) {
  const std::string text = Paragraph200();
  const TextStyle style = Style();
  FontLibrary::Default().PrimaryFace();
  for (auto _ : state) {
    TextLayout layout = LayoutText(text, style, 600, 0);
    benchmark::DoNotOptimize(layout.glyphs.data());
  }
  state.counters["chars"] = 200;
}
BENCHMARK(BM_LayoutParagraphWrapped)->Unit(benchmark::kMicrosecond);

void BM_MeasureParagraph(benchmark::State& state) {
  const std::string text = Paragraph200();
  const TextStyle style = Style();
  for (auto _ : state) benchmark::DoNotOptimize(MeasureText(text, style, 600));
}
BENCHMARK(BM_MeasureParagraph)->Unit(benchmark::kMicrosecond);

// Cold: a fresh glyph cache and a fresh atlas every iteration.
void BM_AtlasParagraphCold(benchmark::State& state) {
  const TextLayout layout = LayoutText(Paragraph200(), Style(), 600, 0);
  for (auto _ : state) {
    state.PauseTiming();
    FontLibrary::Default().ClearGlyphCache();
    GlyphAtlas atlas(512, 512, AtlasFormat::A8);
    state.ResumeTiming();
    std::vector<AtlasGlyph> placed = atlas.AcquireLayout(layout);
    benchmark::DoNotOptimize(placed.data());
  }
}
BENCHMARK(BM_AtlasParagraphCold)->Unit(benchmark::kMicrosecond);

void BM_AtlasParagraphWarm(benchmark::State& state) {
  const TextLayout layout = LayoutText(Paragraph200(), Style(), 600, 0);
  GlyphAtlas atlas(512, 512, AtlasFormat::A8);
  atlas.AcquireLayout(layout);
  for (auto _ : state) {
    std::vector<AtlasGlyph> placed = atlas.AcquireLayout(layout);
    benchmark::DoNotOptimize(placed.data());
  }
}
BENCHMARK(BM_AtlasParagraphWarm)->Unit(benchmark::kMicrosecond);

void BM_RasterizeTextParagraph(benchmark::State& state) {
  const TextLayout layout = LayoutText(Paragraph200(), Style(), 600, 0);
  for (auto _ : state) {
    TextImage image = RasterizeText(layout);
    benchmark::DoNotOptimize(image.rgba.data());
  }
}
BENCHMARK(BM_RasterizeTextParagraph)->Unit(benchmark::kMicrosecond);

}  // namespace
