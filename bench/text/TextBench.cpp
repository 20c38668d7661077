// Text engine costs: laying out a 200-character Chinese paragraph with
// wrapping, and getting its glyphs into the atlas cold (rasterised and
// packed) and warm (all cached). The long paragraphs (about 1,900
// characters of Chinese, and 2,000 of English) measure shaping plus line breaking
// at a narrow width, where every line needs a break opportunity. The log
// lines measure the log console's rich text with and without emoji.

#include <benchmark/benchmark.h>

#include <string>

#include "platform/text/Text.h"

namespace {

using namespace lab;

// Repeats one sentence five times, so the paragraph has no more distinct glyphs than that
// sentence. The atlas cases below therefore meet each glyph several times within a single layout.
std::string Paragraph200() {
  const std::string sentence = "在本实验中，我们将观察不同溶液的颜色变化。请先点击烧杯，再把试管拖到指定位置；";  // 40
  std::string text;
  for (int i = 0; i < 5; ++i) text += sentence;
  return text;
}

// The wrap width of 600 used below is 20 times this font size, so a line holds about 20 full-width
// ideographs. Changing the size moves the line breaks in every case here.
TextStyle Style() {
  TextStyle s;
  s.fontSize = 30;
  s.color = Color::Black();
  return s;
}

void BM_LayoutParagraphWrapped(benchmark::State& state) {
  const std::string text = Paragraph200();
  const TextStyle style = Style();
  // Called ahead of the loop so that any work its first use causes stays out of the timing.
  FontLibrary::Default().PrimaryFace();
  for (auto _ : state) {
    TextLayout layout = LayoutText(text, style, 600, 0);
    benchmark::DoNotOptimize(layout.glyphs.data());
  }
  state.counters["chars"] = 200;
}
BENCHMARK(BM_LayoutParagraphWrapped)->Unit(benchmark::kMicrosecond);

std::string LongChinese() {
  const std::string sentence =
      "实验一（酸碱中和）：向烧杯中滴入10%的盐酸，观察“指示剂”的颜色变化——溶液由红变无色。"
      "请记录数据，并回答：反应的温度升高了多少？";  // 67
  std::string text;
  for (int i = 0; i < 30; ++i) text += sentence;
  return text;
}

// The sentence ends in a space so that its copies join as separate words, leaving a break
// opportunity at each seam.
std::string LongLatin() {
  const std::string sentence =
      "In this well-known experiment (see https://example.org/lab/acid-base), add 10% hydrochloric acid "
      "to the beaker and watch the indicator change colour: red turns clear. ";  // 169
  std::string text;
  for (int i = 0; i < 12; ++i) text += sentence;
  return text;
}

void LayoutLong(benchmark::State& state, const std::string& text) {
  const TextStyle style = Style();
  FontLibrary::Default().PrimaryFace();
  std::size_t lines = 0;
  for (auto _ : state) {
    TextLayout layout = LayoutText(text, style, 600, 0);
    // Text, style and width are fixed, so each iteration overwrites this with the same count and
    // the last one can be reported.
    lines = layout.lines.size();
    benchmark::DoNotOptimize(layout.glyphs.data());
  }
  // UTF-8 bytes, not characters: an ideograph takes three and an ASCII letter one, so this counter
  // does not compare the lengths of the two long texts.
  state.counters["bytes"] = static_cast<double>(text.size());
  state.counters["lines"] = static_cast<double>(lines);
}

void BM_LayoutLongChinese(benchmark::State& state) { LayoutLong(state, LongChinese()); }
BENCHMARK(BM_LayoutLongChinese)->Unit(benchmark::kMicrosecond);

void BM_LayoutLongLatin(benchmark::State& state) { LayoutLong(state, LongLatin()); }
BENCHMARK(BM_LayoutLongLatin)->Unit(benchmark::kMicrosecond);

// The log console's text: forty error lines of the bundle update, half of
// them starting with an emoji (a colour glyph from the emoji face) or, for
// comparison, an X.
std::string LogLines(bool emoji) {
  std::string text;
  for (int i = 0; i < 20; ++i) {
    text += std::string("<color=#FF0000>[Error] ") + (emoji ? "❌" : "X") +
            " 下载失败: exp_plugins/ui/feature/feature.ab (URL: "
            "http://127.0.0.1:8080/content/win/exp_plugins/ui/feature/feature.ab)</color>\n";
    text += "<color=#FF0000>[Error] Bundle update: some plugin files could not be downloaded</color>\n";
  }
  return text;
}

void BM_LayoutLogLines(benchmark::State& state) {
  const std::string text = LogLines(state.range(0) != 0);
  TextStyle style = Style();
  style.fontSize = 20;
  FontLibrary::Default().PrimaryFace();
  for (auto _ : state) {
    TextLayout layout = LayoutText(text, style, 1000, 0);
    benchmark::DoNotOptimize(layout.glyphs.data());
  }
  state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_LayoutLogLines)->ArgName("emoji")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Uses the text, style and width of BM_LayoutParagraphWrapped, so the two times can be set side by
// side.
void BM_MeasureParagraph(benchmark::State& state) {
  const std::string text = Paragraph200();
  const TextStyle style = Style();
  for (auto _ : state) benchmark::DoNotOptimize(MeasureText(text, style, 600));
}
BENCHMARK(BM_MeasureParagraph)->Unit(benchmark::kMicrosecond);

// Cold: a fresh glyph cache and a fresh atlas every iteration.
void BM_AtlasParagraphCold(benchmark::State& state) {
  // Laid out once before the loop, which leaves layout out of the measured time.
  const TextLayout layout = LayoutText(Paragraph200(), Style(), 600, 0);
  for (auto _ : state) {
    state.PauseTiming();
    FontLibrary::Default().ClearGlyphCache();
    // Built while the timer is paused, but destroyed at the end of the loop body, after timing has
    // resumed.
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
  // Fills the atlas before timing starts; without this call the first iteration would include
  // adding the glyphs.
  atlas.AcquireLayout(layout);
  for (auto _ : state) {
    std::vector<AtlasGlyph> placed = atlas.AcquireLayout(layout);
    benchmark::DoNotOptimize(placed.data());
  }
}
BENCHMARK(BM_AtlasParagraphWarm)->Unit(benchmark::kMicrosecond);

// Turns the finished layout into an image without a GlyphAtlas from this case. The glyph cache is
// not cleared between iterations, unlike in the cold case.
void BM_RasterizeTextParagraph(benchmark::State& state) {
  const TextLayout layout = LayoutText(Paragraph200(), Style(), 600, 0);
  for (auto _ : state) {
    TextImage image = RasterizeText(layout);
    benchmark::DoNotOptimize(image.rgba.data());
  }
}
BENCHMARK(BM_RasterizeTextParagraph)->Unit(benchmark::kMicrosecond);

}  // namespace
