#pragma once
// A GIF decoder stream over bytes in memory (giflib's record reader), read
// one image at a time. Each image is composed onto the whole logical
// screen (its position, transparency and the previous image's disposal
// applied), so every frame is a full canvas of RGBA pixels, rows top first.
//
// Outside data is bounded here: a logical screen larger than kMaxSide on
// either side, or an image outside the screen, is refused; a truncated or
// damaged file ends the stream (Error) after the images read before it.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lab {

class GifStream {
 public:
  static constexpr int kMaxSide = 2048;

  enum class Next { Image, End, Error };

  GifStream();
  ~GifStream();
  GifStream(const GifStream&) = delete;
  GifStream& operator=(const GifStream&) = delete;

  // Opens the stream on `bytes`, which must outlive it. False (and Error()
  // says why) when the header cannot be read or the screen is too large.
  bool Open(std::string_view bytes);
  void Close();

  int Width() const { return width_; }
  int Height() const { return height_; }
  // Advances to the next image, skipping every record that is not one.
  Next NextImage();
  // The canvas after the last image: Width() x Height() RGBA, rows top first.
  const std::vector<std::uint8_t>& Canvas() const { return canvas_; }
  // The last image's delay in hundredths of a second (0 when none given).
  int Delay() const { return delay_; }
  const std::string& Error() const { return error_; }

  // The decoder's state (giflib's reader reaches it through its user data).
  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
  int width_ = 0, height_ = 0;
  std::vector<std::uint8_t> canvas_;
  std::vector<std::uint8_t> saved_;  // for "restore to previous"
  std::vector<std::uint8_t> indices_;
  int delay_ = 0;
  std::string error_;
  // Pending from the last graphics control block / last image.
  int pendingDelay_ = 0;
  int pendingTransparent_ = -1;
  int pendingDisposal_ = 0;
  int lastDisposal_ = 0;
  int lastX_ = 0, lastY_ = 0, lastW_ = 0, lastH_ = 0;
};

}  // namespace lab
