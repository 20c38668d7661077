// GIF files as the cards' GIF player reads them: the stream is opened and
// read image by image, each composed onto the logical screen.
#include "FuzzSupport.h"
#include "media/GifStream.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  lab::fuzz::QuietLog();
  const std::string_view bytes = lab::fuzz::Bytes(data, size);
  lab::GifStream stream;
  if (!stream.Open(bytes)) return 0;
  // The screen is bounded; every frame is the whole screen in RGBA.
  if (stream.Width() < 1 || stream.Height() < 1 || stream.Width() > lab::GifStream::kMaxSide ||
      stream.Height() > lab::GifStream::kMaxSide)
    __builtin_trap();
  for (int i = 0; i < 256 && stream.NextImage() == lab::GifStream::Next::Image; ++i)
    if (stream.Canvas().size() != static_cast<std::size_t>(stream.Width()) * stream.Height() * 4) __builtin_trap();
  return 0;
}
