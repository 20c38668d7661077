/*
 * Decodes a GIF held in memory through giflib and composes its images one after another onto a
 * single RGBA canvas. Opening reads the header, checks the screen size and resets the carried
 * state; each later call walks the records up to the next image, disposes of the previous one and
 * draws the new one. A control block comes before its image, so its values wait in the pending
 * fields, while the last fields remember what the next call has to undo.
 */
#include "media/GifStream.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>

namespace lab {

struct GifStream::Impl {
  GifFileType* gif = nullptr;
  std::string_view bytes;
  size_t offset = 0;
};

namespace {

int ReadBytes(GifFileType* gif, GifByteType* out, int count) {
  auto* impl = static_cast<GifStream::Impl*>(gif->UserData);
  // A negative count would turn into a huge size_t below. Near the end fewer bytes than asked are
  // returned, and giflib takes the short count as a read failure, which is how truncation shows
  // up.
  if (count <= 0) return 0;
  const size_t left = impl->bytes.size() - impl->offset;
  const size_t n = std::min(left, static_cast<size_t>(count));
  std::memcpy(out, impl->bytes.data() + impl->offset, n);
  impl->offset += n;
  return static_cast<int>(n);
}

std::string GifError(int code) {
  const char* text = GifErrorString(code);
  return text ? text : "error " + std::to_string(code);
}

}  // namespace

GifStream::GifStream() = default;
GifStream::~GifStream() { Close(); }

// The giflib handle is closed first, because its user data points at the Impl freed after it.
void GifStream::Close() {
  if (impl_ && impl_->gif) {
    int error = 0;
    DGifCloseFile(impl_->gif, &error);
  }
  impl_.reset();
}

bool GifStream::Open(std::string_view bytes) {
  Close();
  error_.clear();
  impl_ = std::make_unique<Impl>();
  // DGifOpen already calls ReadBytes for the header, so the bytes have to be in place before it.
  impl_->bytes = bytes;
  int error = 0;
  impl_->gif = DGifOpen(impl_.get(), ReadBytes, &error);
  if (!impl_->gif) {
    error_ = "not a GIF (" + GifError(error) + ")";
    impl_.reset();
    return false;
  }
  width_ = impl_->gif->SWidth;
  height_ = impl_->gif->SHeight;
  if (width_ <= 0 || height_ <= 0 || width_ > kMaxSide || height_ > kMaxSide) {
    error_ = "the logical screen " + std::to_string(width_) + " x " + std::to_string(height_) + " is outside 1.." +
             std::to_string(kMaxSide);
    Close();
    width_ = height_ = 0;
    return false;
  }
  canvas_.assign(static_cast<size_t>(width_) * height_ * 4, 0);
  saved_.clear();
  delay_ = pendingDelay_ = 0;
  pendingTransparent_ = -1;
  pendingDisposal_ = lastDisposal_ = 0;
  lastX_ = lastY_ = lastW_ = lastH_ = 0;
  return true;
}

GifStream::Next GifStream::NextImage() {
  if (!impl_ || !impl_->gif) return Next::End;
  GifFileType* gif = impl_->gif;
  for (;;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif, &type) == GIF_ERROR) {
      error_ = "damaged or truncated (" + GifError(gif->Error) + ")";
      return Next::Error;
    }
    if (type == TERMINATE_RECORD_TYPE) return Next::End;
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(gif, &code, &ext) == GIF_ERROR) {
        error_ = "damaged extension (" + GifError(gif->Error) + ")";
        return Next::Error;
      }
      if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4) {
        GraphicsControlBlock gcb{};
        if (DGifExtensionToGCB(ext[0], ext + 1, &gcb) == GIF_OK) {
          pendingDelay_ = std::max(0, gcb.DelayTime);
          pendingTransparent_ = gcb.TransparentColor;
          pendingDisposal_ = gcb.DisposalMode;
        }
      }
      // Sub-blocks are read up to the terminator, where ext becomes null; otherwise the next
      // record type would be read from the middle of this extension.
      while (ext) {
        if (DGifGetExtensionNext(gif, &ext) == GIF_ERROR) {
          error_ = "damaged extension (" + GifError(gif->Error) + ")";
          return Next::Error;
        }
      }
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) continue;

    if (DGifGetImageDesc(gif) == GIF_ERROR) {
      error_ = "damaged image descriptor (" + GifError(gif->Error) + ")";
      return Next::Error;
    }
    const GifImageDesc& desc = gif->Image;
    const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
    if (desc.Width <= 0 || desc.Height <= 0 || desc.Width > kMaxSide || desc.Height > kMaxSide) {
      error_ = "an image of " + std::to_string(desc.Width) + " x " + std::to_string(desc.Height);
      return Next::Error;
    }
    // The rows are decoded in full before the canvas is touched, so damaged data leaves the
    // previous image whole.
    indices_.resize(static_cast<size_t>(desc.Width) * desc.Height);
    if (desc.Interlace) {
      // Interlaced rows arrive in four passes: with 10 rows the order is 0 8, then 4, then 2 6,
      // then 1 3 5 7 9.
      static constexpr int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
      for (int pass = 0; pass < 4; ++pass)
        for (int y = kStart[pass]; y < desc.Height; y += kStep[pass])
          if (DGifGetLine(gif, indices_.data() + static_cast<size_t>(y) * desc.Width, desc.Width) == GIF_ERROR) {
            error_ = "damaged or truncated image data (" + GifError(gif->Error) + ")";
            return Next::Error;
          }
    } else {
      for (int y = 0; y < desc.Height; ++y)
        if (DGifGetLine(gif, indices_.data() + static_cast<size_t>(y) * desc.Width, desc.Width) == GIF_ERROR) {
          error_ = "damaged or truncated image data (" + GifError(gif->Error) + ")";
          return Next::Error;
        }
    }

    // The previous image's disposal, then this one's own area.
    if (lastDisposal_ == DISPOSE_BACKGROUND) {
      for (int y = lastY_; y < lastY_ + lastH_; ++y)
        std::fill_n(canvas_.data() + (static_cast<size_t>(y) * width_ + lastX_) * 4, static_cast<size_t>(lastW_) * 4,
                    std::uint8_t{0});
    } else if (lastDisposal_ == DISPOSE_PREVIOUS && saved_.size() == canvas_.size()) {
      canvas_ = saved_;
    }
    // The copy is taken after the old image's disposal and before the new drawing: this is the
    // state the next call returns to.
    if (pendingDisposal_ == DISPOSE_PREVIOUS) saved_ = canvas_;

    const int x0 = std::clamp(desc.Left, 0, width_), y0 = std::clamp(desc.Top, 0, height_);
    // The image is clipped to the screen: Left 90 and Width 20 on a screen 100 wide give x0 90 and
    // x1 100, so only the first 10 of its 20 columns are drawn.
    const int x1 = std::clamp(desc.Left + desc.Width, 0, width_), y1 = std::clamp(desc.Top + desc.Height, 0, height_);
    for (int y = y0; y < y1; ++y) {
      const std::uint8_t* src = indices_.data() + static_cast<size_t>(y - desc.Top) * desc.Width;
      std::uint8_t* dst = canvas_.data() + static_cast<size_t>(y) * width_ * 4;
      for (int x = x0; x < x1; ++x) {
        const int index = src[x - desc.Left];
        // An index is 0 to 255, so the -1 that stands for no transparency never matches. A skipped
        // pixel keeps what the canvas had.
        if (index == pendingTransparent_) continue;
        std::uint8_t* p = dst + static_cast<size_t>(x) * 4;
        if (map && index < map->ColorCount) {
          const GifColorType& c = map->Colors[index];
          p[0] = c.Red, p[1] = c.Green, p[2] = c.Blue, p[3] = 255;
        } else {
          p[0] = p[1] = p[2] = 0, p[3] = 255;  // no colour table: black
        }
      }
    }
    lastDisposal_ = pendingDisposal_;
    // The clipped rectangle is stored, so a background fill at the next call stays inside the
    // canvas.
    lastX_ = x0, lastY_ = y0, lastW_ = x1 - x0, lastH_ = y1 - y0;
    delay_ = pendingDelay_;
    // A control block serves one image only; the next starts from the defaults.
    pendingDelay_ = 0;
    pendingTransparent_ = -1;
    pendingDisposal_ = 0;
    return Next::Image;
  }
}

}  // namespace lab
