// The glyph atlas' packer against the alternative, on the real use: Chinese
// labels of many sizes laid out one after another, each new glyph packed the
// moment it first appears. Measures the time per added glyph (mean and worst)
// and the fill: how much of a page the glyphs cover when the first one does
// not fit, and how big the atlas has to grow for the whole set.

#include <benchmark/benchmark.h>

#include <stb_rect_pack.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/core/Utf8.h"
#include "platform/text/FontInternal.h"
#include "platform/text/Text.h"

namespace {

using namespace lab;

constexpr int kPadding = 1;  // as the atlas: one empty pixel right of and below each glyph

// ---- the packers -------------------------------------------------------

// The hand-written shelf packer the atlas used before stb_rect_pack's
// skyline (SkylinePacker, the atlas' own), kept here so the choice stays
// measured: the best fitting shelf with room, else a new shelf below.
class ShelfPacker {
 public:
  void Reset(int width, int height, int /*maxWidth*/) {
    width_ = width;
    height_ = height;
    shelves_.clear();
  }
  void Resize(int width, int height) {
    width_ = width;
    height_ = height;
  }
  bool Pack(int pw, int ph, int& outX, int& outY) {
    Shelf* best = nullptr;
    for (Shelf& s : shelves_) {
      if (s.height >= ph && s.height <= ph + ph / 3 + 2 && s.nextX + pw <= width_) {
        if (!best || s.height < best->height) best = &s;
      }
    }
    if (!best) {
      const int y = shelves_.empty() ? 0 : shelves_.back().y + shelves_.back().height;
      if (y + ph > height_ || pw > width_) return false;
      shelves_.push_back(Shelf{y, ph, 0});
      best = &shelves_.back();
    }
    outX = best->nextX;
    outY = best->y;
    best->nextX += pw;
    return true;
  }

 private:
  struct Shelf {
    int y = 0;
    int height = 0;
    int nextX = 0;
  };
  int width_ = 0;
  int height_ = 0;
  std::vector<Shelf> shelves_;
};

// ---- the glyph stream ----------------------------------------------------

enum class Sizes { EveryPixel, DesignSizes };

struct NewGlyph {
  GlyphKey key;
  int w = 0;  // the bitmap's size
  int h = 0;
};

// The glyphs in the order they first appear as labels are laid out: labels
// of 4 to 40 ideographs, each at one size (every whole pixel size from 14 to
// 72 as a scaled canvas gives, or a dozen design sizes), the characters drawn
// from 6000 with the common ones far more frequent. Repeats are already in
// the atlas and are left out.
const std::vector<NewGlyph>& Stream(Sizes sizes, std::size_t distinct) {
  static std::vector<NewGlyph> cache[2];
  std::vector<NewGlyph>& out = cache[static_cast<int>(sizes)];
  if (out.size() >= distinct) return out;
  out.clear();
  FontLibrary& fonts = FontLibrary::Default();
  std::mt19937 rng(20261224);
  const int designSizes[] = {14, 16, 18, 20, 24, 28, 32, 36, 40, 48, 56, 64, 72};
  std::uniform_int_distribution<int> everySize(14, 72);
  std::uniform_int_distribution<int> designSize(0, static_cast<int>(std::size(designSizes)) - 1);
  std::uniform_int_distribution<int> labelLength(4, 40);
  std::uniform_real_distribution<double> unit(0, 1);
  std::unordered_set<GlyphKey, FontLibrary::Impl::KeyHash> seen;
  while (out.size() < distinct) {
    TextStyle style;
    style.fontSize = static_cast<float>(sizes == Sizes::EveryPixel ? everySize(rng) : designSizes[designSize(rng)]);
    std::string label;
    const int length = labelLength(rng);
    for (int i = 0; i < length; ++i) {
      const double u = unit(rng);
      AppendUtf8(label, 0x4E00 + static_cast<char32_t>(6000 * u * u * u));
    }
    for (const PositionedGlyph& g : LayoutText(label, style, 0, 0, fonts).glyphs) {
      if (out.size() >= distinct || !seen.insert(g.key).second) continue;
      const auto bitmap = fonts.Rasterize(g.key);
      if (bitmap->width > 0 && bitmap->height > 0) out.push_back({g.key, bitmap->width, bitmap->height});
    }
  }
  return out;
}

// ---- packing alone -------------------------------------------------------

// The atlas' growth: taller, then wider, doubling up to maxSize.
bool Grow(int& width, int& height, int maxSize) {
  if (width >= maxSize && height >= maxSize) return false;
  if (height > width) {
    width = std::min(width * 2, maxSize);
  } else {
    height = std::min(height * 2, maxSize);
  }
  return true;
}

struct Run {
  int width = 0;
  int height = 0;
  int startOvers = 0;
  double firstMissFill = 0;  // glyph area / page area when the first glyph did not fit
  std::size_t firstMissGlyphs = 0;
  double worstNs = 0;
};

// Packs the glyphs one at a time as the atlas does: grow when full, start
// over when it can grow no more.
template <class Packer>
Run PackAll(Packer& packer, const std::vector<NewGlyph>& glyphs, std::size_t count, int start, int maxSize,
            bool timeEach) {
  Run run;
  run.width = start;
  run.height = start;
  packer.Reset(start, start, maxSize);
  double area = 0;
  bool missed = false;
  for (std::size_t i = 0; i < count; ++i) {
    const NewGlyph& g = glyphs[i];
    int x = 0;
    int y = 0;
    const auto t0 = timeEach ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
    bool packed = packer.Pack(g.w + kPadding, g.h + kPadding, x, y);
    if (timeEach) {
      const auto ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
      run.worstNs = std::max(run.worstNs, ns);
    }
    while (!packed) {
      if (!missed) {
        missed = true;
        run.firstMissFill = area / (static_cast<double>(run.width) * run.height);
        run.firstMissGlyphs = i;
      }
      if (Grow(run.width, run.height, maxSize)) {
        packer.Resize(run.width, run.height);
      } else {
        ++run.startOvers;
        packer.Reset(run.width, run.height, maxSize);
      }
      packed = packer.Pack(g.w + kPadding, g.h + kPadding, x, y);
    }
    benchmark::DoNotOptimize(x + y);
    area += static_cast<double>(g.w) * g.h;
  }
  return run;
}

// Time per glyph of an iteration that handles count glyphs (shown in
// seconds with a prefix: n, u).
benchmark::Counter PerGlyph(std::size_t count) {
  return benchmark::Counter(static_cast<double>(count),
                            benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Args: sizes (0 every pixel size, 1 design sizes), distinct glyphs, page size.
// Time: packing the whole set into an atlas that starts at the page size and
// grows to 4096 x 4096 (per_glyph; worst_pack_ns the slowest single glyph).
// Fill: a page of that size that never grows: page_fill_pct of it covered by
// glyphs when the first glyph did not fit, pages for the whole set. Growth:
// the atlas' final size for the whole set and its start-overs.
template <class Make>
void PackBench(benchmark::State& state, Make make) {
  const Sizes sizes = static_cast<Sizes>(state.range(0));
  const auto count = static_cast<std::size_t>(state.range(1));
  const int page = static_cast<int>(state.range(2));
  const std::vector<NewGlyph>& glyphs = Stream(sizes, count);
  auto packer = make();
  for (auto _ : state) benchmark::DoNotOptimize(PackAll(packer, glyphs, count, page, 4096, false).width);
  const Run fixed = PackAll(packer, glyphs, count, page, page, false);
  const Run grown = PackAll(packer, glyphs, count, page, 4096, true);
  // The slowest single pack, as the least of a few passes' slowest (one
  // pass's alone can be the system preempting the benchmark).
  double worstNs = grown.worstNs;
  for (int pass = 0; pass < 4; ++pass) {
    worstNs = std::min(worstNs, PackAll(packer, glyphs, count, page, 4096, true).worstNs);
  }
  state.counters["per_glyph"] = PerGlyph(count);
  state.counters["worst_pack_ns"] = worstNs;
  state.counters["page_fill_pct"] = 100 * fixed.firstMissFill;
  state.counters["glyphs_page1"] = static_cast<double>(fixed.firstMissGlyphs);
  state.counters["pages"] = fixed.startOvers + 1;
  state.counters["grown_w"] = grown.width;
  state.counters["grown_h"] = grown.height;
  state.counters["grown_startovers"] = grown.startOvers;
}

void BM_PackShelves(benchmark::State& state) {
  PackBench(state, [] { return ShelfPacker(); });
}
void BM_PackSkyline(benchmark::State& state) {
  PackBench(state, [] { return SkylinePacker(); });
}
void BM_PackSkylineBestFit(benchmark::State& state) {
  PackBench(state, [] { return SkylinePacker(STBRP_HEURISTIC_Skyline_BF_sortHeight); });
}

void PackArgs(benchmark::internal::Benchmark* b) {
  for (int sizes : {0, 1}) {
    for (int count : {1000, 2500, 5000}) b->Args({sizes, count, 1024});
  }
}
BENCHMARK(BM_PackShelves)->Apply(PackArgs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PackSkyline)->Apply(PackArgs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PackSkylineBestFit)->Apply(PackArgs)->Unit(benchmark::kMicrosecond);

// ---- the real atlas ------------------------------------------------------

// GlyphAtlas as the UI drawer makes it (1024 x 1024, up to 4096), the glyph
// cache warm: what adding a glyph costs beyond rasterising it (packing,
// copying its pixels, the occasional growth). worst_add_us is the slowest
// single Acquire: a growth copying the whole image.
void BM_AtlasAddGlyphs(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  const std::vector<NewGlyph>& glyphs = Stream(Sizes::EveryPixel, count);
  double worstUs = 1e30;  // the least over iterations of each one's slowest Acquire
  std::uint64_t generations = 0;
  int width = 0;
  int height = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto atlas = std::make_unique<GlyphAtlas>(1024, 1024, AtlasFormat::A8, 4096);
    state.ResumeTiming();
    double slowest = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const auto t0 = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(atlas->Acquire(glyphs[i].key));
      slowest =
          std::max(slowest, std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    }
    worstUs = std::min(worstUs, slowest);
    generations = atlas->Generation();
    width = atlas->Width();
    height = atlas->Height();
    state.PauseTiming();
    atlas.reset();
    state.ResumeTiming();
  }
  state.counters["per_glyph"] = PerGlyph(count);
  state.counters["worst_add_us"] = worstUs;
  state.counters["w"] = width;
  state.counters["h"] = height;
  state.counters["startovers"] = static_cast<double>(generations - 1);
}
BENCHMARK(BM_AtlasAddGlyphs)->Arg(2500)->Unit(benchmark::kMillisecond);

// Rasterising the same glyphs (an empty glyph cache): the cost a new glyph
// has before the atlas sees it.
void BM_RasterizeNewGlyphs(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  const std::vector<NewGlyph>& glyphs = Stream(Sizes::EveryPixel, count);
  FontLibrary& fonts = FontLibrary::Default();
  for (auto _ : state) {
    state.PauseTiming();
    fonts.ClearGlyphCache();
    state.ResumeTiming();
    for (std::size_t i = 0; i < count; ++i) benchmark::DoNotOptimize(fonts.Rasterize(glyphs[i].key));
  }
  state.counters["per_glyph"] = PerGlyph(count);
}
BENCHMARK(BM_RasterizeNewGlyphs)->Arg(2500)->Unit(benchmark::kMillisecond);

}  // namespace
