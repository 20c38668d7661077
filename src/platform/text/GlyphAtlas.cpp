// The glyph atlas: skyline packing (stb_rect_pack) into a CPU image that
// grows in place and starts over when it can grow no more.

#include <algorithm>
#include <cstring>
#include <functional>

#include "platform/core/Log.h"
#include "platform/text/FontInternal.h"

namespace lab {
namespace {

constexpr int kPadding = 1;  // an empty pixel right of and below each glyph, against bleeding when sampled
// Written rects kept for ChangesSince; past this, older ones are dropped and
// a renderer that far behind uploads the whole image (a record of 24 KB).
constexpr std::size_t kMaxWrittenRects = 1024;

int ClampSize(int size, int maxSize) { return std::clamp(size, 16, std::max(16, maxSize)); }

}  // namespace

std::size_t GlyphAtlas::KeyHash::operator()(const GlyphKey& k) const { return FontLibrary::Impl::KeyHash()(k); }

void SkylinePacker::Reset(int width, int height, int maxWidth) {
  // As many nodes as columns: the skyline never runs out of them, so stb
  // packs at full precision (no widths rounded up).
  nodes_.assign(static_cast<std::size_t>(std::max(width, maxWidth)), stbrp_node{});
  stbrp_init_target(&context_, width, height, nodes_.data(), static_cast<int>(nodes_.size()));
  stbrp_setup_heuristic(&context_, heuristic_);
}

void SkylinePacker::Resize(int width, int height) {
  if (width > context_.width && width <= static_cast<int>(nodes_.size())) {
    // stb has no call to widen a target. The skyline is the list from
    // active_head, ending in the sentinel extra[1] at x = width: put a
    // floor node at the old right edge in front of the sentinel and move
    // the sentinel out. The list keeps fewer nodes than columns, so the
    // free list always has one to give.
    stbrp_node* last = context_.active_head;
    while (last->next != &context_.extra[1]) last = last->next;
    stbrp_node* floor = context_.free_head;
    if (floor != nullptr) {
      context_.free_head = floor->next;
      floor->x = context_.width;
      floor->y = 0;
      floor->next = &context_.extra[1];
      last->next = floor;
      context_.extra[1].x = width;
      context_.width = width;
    }
  }
  // The height only bounds where rects may go; the skyline does not store it.
  context_.height = std::max(context_.height, height);
}

bool SkylinePacker::Pack(int w, int h, int& outX, int& outY) {
  stbrp_rect rect{};
  rect.w = w;
  rect.h = h;
  if (stbrp_pack_rects(&context_, &rect, 1) == 0) return false;
  outX = rect.x;
  outY = rect.y;
  return true;
}

GlyphAtlas::GlyphAtlas(int width, int height, AtlasFormat format, int maxSize, FontLibrary& fonts)
    : fonts_(fonts),
      width_(ClampSize(width, maxSize)),
      height_(ClampSize(height, maxSize)),
      maxSize_(std::max({16, maxSize, width_, height_})),
      format_(format),
      packer_(std::make_unique<SkylinePacker>()) {
  pixels_.assign(static_cast<std::size_t>(width_) * height_ * BytesPerPixel(), 0);
  packer_->Reset(width_, height_, maxSize_);
}

GlyphAtlas::~GlyphAtlas() = default;

void GlyphAtlas::Clear() {
  std::fill(pixels_.begin(), pixels_.end(), 0);
  packer_->Reset(width_, height_, maxSize_);
  entries_.clear();
  ++generation_;
  ++version_;
  ChangedWhole();
}

void GlyphAtlas::ChangedWhole() {
  written_.clear();
  recordedFrom_ = version_;
}

AtlasChanges GlyphAtlas::ChangesSince(std::uint64_t version) const {
  AtlasChanges changes;
  if (version < recordedFrom_ || version > version_) {
    changes.full = true;
    return changes;
  }
  auto it = std::upper_bound(written_.begin(), written_.end(), version,
                             [](std::uint64_t v, const Written& w) { return v < w.version; });
  for (; it != written_.end(); ++it) changes.rects.push_back(it->rect);
  return changes;
}

bool GlyphAtlas::Pack(int w, int h, int& outX, int& outY) {
  // The gap goes right of and below each glyph: neighbours always have an
  // empty pixel between them.
  return packer_->Pack(w + kPadding, h + kPadding, outX, outY);
}

bool GlyphAtlas::Grow() {
  if (width_ >= maxSize_ && height_ >= maxSize_) return false;
  // Taller first: rows keep their stride until the width has to change.
  const int newWidth = height_ > width_ ? std::min(width_ * 2, maxSize_) : width_;
  const int newHeight = height_ > width_ ? height_ : std::min(height_ * 2, maxSize_);
  if (newWidth == width_ && newHeight == height_) return false;
  const int bpp = BytesPerPixel();
  std::vector<std::uint8_t> grown(static_cast<std::size_t>(newWidth) * newHeight * bpp, 0);
  for (int row = 0; row < height_; ++row) {
    std::memcpy(grown.data() + static_cast<std::size_t>(row) * newWidth * bpp,
                pixels_.data() + static_cast<std::size_t>(row) * width_ * bpp, static_cast<std::size_t>(width_) * bpp);
  }
  pixels_ = std::move(grown);
  width_ = newWidth;
  height_ = newHeight;
  packer_->Resize(width_, height_);
  ++version_;
  ChangedWhole();  // a texture of the new size
  return true;
}

void GlyphAtlas::FillUv(AtlasGlyph& g) const {
  g.u0 = static_cast<float>(g.x) / static_cast<float>(width_);
  g.v0 = static_cast<float>(g.y) / static_cast<float>(height_);
  g.u1 = static_cast<float>(g.x + g.width) / static_cast<float>(width_);
  g.v1 = static_cast<float>(g.y + g.height) / static_cast<float>(height_);
}

std::optional<AtlasGlyph> GlyphAtlas::Acquire(const GlyphKey& key) { return Place(key, WhenFull::StartOver); }

std::optional<AtlasGlyph> GlyphAtlas::Place(const GlyphKey& requested, WhenFull whenFull) {
  GlyphKey key = requested;
  key.pixelSize = PixelSizeFor(key.pixelSize);
  if (auto it = entries_.find(key); it != entries_.end()) {
    AtlasGlyph g = it->second;
    FillUv(g);
    return g;
  }
  const std::shared_ptr<const GlyphBitmap> bitmap = fonts_.Rasterize(key);
  AtlasGlyph g;
  g.bearingX = bitmap->bearingX;
  g.bearingY = bitmap->bearingY;
  g.advance = bitmap->advance;
  if (bitmap->width > 0 && bitmap->height > 0) {
    int x = 0;
    int y = 0;
    bool packed = Pack(bitmap->width, bitmap->height, x, y);
    while (!packed && Grow()) packed = Pack(bitmap->width, bitmap->height, x, y);
    if (!packed && whenFull == WhenFull::GiveUp) return {};
    if (!packed) {
      Clear();
      packed = Pack(bitmap->width, bitmap->height, x, y);
      if (!packed) {
        Log::Warningf("Text: a {}x{} glyph does not fit a {}x{} atlas", bitmap->width, bitmap->height, width_, height_);
        return {};
      }
    }
    g.x = x;
    g.y = y;
    g.width = bitmap->width;
    g.height = bitmap->height;
    const int bpp = BytesPerPixel();
    for (int row = 0; row < g.height; ++row) {
      const std::uint8_t* in = bitmap->coverage.data() + static_cast<std::size_t>(row) * g.width;
      std::uint8_t* out = pixels_.data() + (static_cast<std::size_t>(y + row) * width_ + x) * bpp;
      if (format_ == AtlasFormat::A8) {
        std::memcpy(out, in, static_cast<std::size_t>(g.width));
      } else if (bitmap->IsColor()) {
        std::memcpy(out, bitmap->rgba.data() + static_cast<std::size_t>(row) * g.width * 4,
                    static_cast<std::size_t>(g.width) * 4);
      } else {
        for (int col = 0; col < g.width; ++col) {
          out[col * 4 + 0] = 255;
          out[col * 4 + 1] = 255;
          out[col * 4 + 2] = 255;
          out[col * 4 + 3] = in[col];
        }
      }
    }
    ++version_;
    if (written_.size() >= kMaxWrittenRects) {
      const auto dropped = written_.begin() + static_cast<std::ptrdiff_t>(kMaxWrittenRects / 2);
      recordedFrom_ = std::prev(dropped)->version;
      written_.erase(written_.begin(), dropped);
    }
    written_.push_back({version_, {g.x, g.y, g.width, g.height}});
  }
  entries_.emplace(key, g);
  FillUv(g);
  return g;
}

std::vector<AtlasGlyph> GlyphAtlas::AcquireLayout(const TextLayout& layout) {
  std::vector<AtlasGlyph> out(layout.glyphs.size());
  std::vector<std::uint64_t> generations(layout.glyphs.size(), 0);
  // A start-over part-way invalidates what came before it; one more pass
  // brings those into the fresh atlas. That pass never starts over again
  // (it would drop what the fresh atlas already holds of this layout): when
  // the layout does not fit at all, what finds no room is left out.
  for (int attempt = 0; attempt < 2; ++attempt) {
    bool stale = false;
    const WhenFull whenFull = attempt == 0 ? WhenFull::StartOver : WhenFull::GiveUp;
    for (std::size_t i = 0; i < layout.glyphs.size(); ++i) {
      if (attempt > 0 && generations[i] == generation_) continue;
      out[i] = Place(layout.glyphs[i].key, whenFull).value_or(AtlasGlyph{});
      generations[i] = generation_;
    }
    for (std::uint64_t g : generations) stale = stale || g != generation_;
    if (!stale) break;
  }
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (generations[i] != generation_) {
      out[i].width = 0;
      out[i].height = 0;
    }
    FillUv(out[i]);
  }
  return out;
}

}  // namespace lab
