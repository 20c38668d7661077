#include "platform/audio/AudioClip.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>

#include "platform/core/Log.h"
#include "platform/core/Paths.h"

#include <vorbis/vorbisfile.h>

namespace lab {

namespace {

// Decoded sounds are bounded so that a corrupt header or a stream that
// expands without end (Vorbis packs silence into almost nothing) cannot ask
// for gigabytes: 64 Mi samples (128 MB) is six minutes of 48 kHz 8-channel
// audio, far beyond any content, and holds any WAV a bundle entry can carry.
constexpr std::uint64_t kMaxSamples = 64ull << 20;

std::uint32_t ReadU32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint16_t ReadU16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

std::int16_t FromFloat(double v) {
  if (!(v == v)) return 0;  // NaN
  v = std::clamp(v, -1.0, 1.0);
  return static_cast<std::int16_t>(std::lround(v * 32767.0));
}

void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void PutU16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

}  // namespace

AudioClip::AudioClip(std::string name, std::vector<std::int16_t> samples, int channels, int frequency)
    : name_(std::move(name)), samples_(std::move(samples)), channels_(channels), frequency_(frequency) {}

std::shared_ptr<AudioClip> AudioClip::Decode(std::span<const std::uint8_t> bytes, std::string name) {
  if (bytes.size() >= 12 && std::memcmp(bytes.data(), "RIFF", 4) == 0 && std::memcmp(bytes.data() + 8, "WAVE", 4) == 0)
    return DecodeWav(bytes, std::move(name));
  if (bytes.size() >= 4 && std::memcmp(bytes.data(), "OggS", 4) == 0) return DecodeOggVorbis(bytes, std::move(name));
  Log::Errorf("Audio clip {}: not a WAV or Ogg Vorbis file", name);
  return nullptr;
}

std::shared_ptr<AudioClip> AudioClip::DecodeWav(std::span<const std::uint8_t> bytes, std::string name) {
  auto fail = [&](std::string_view why) -> std::shared_ptr<AudioClip> {
    Log::Errorf("Audio clip {}: bad WAV file: {}", name, why);
    return nullptr;
  };
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
    return fail("no RIFF/WAVE header");
  const std::uint8_t* fmt = nullptr;
  std::size_t fmtSize = 0;
  const std::uint8_t* data = nullptr;
  std::size_t dataSize = 0;
  std::size_t pos = 12;
  while (pos + 8 <= bytes.size()) {
    const std::uint8_t* chunk = bytes.data() + pos;
    std::uint64_t size = ReadU32(chunk + 4);
    std::size_t available = bytes.size() - pos - 8;
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      if (size > available) return fail("truncated fmt chunk");
      fmt = chunk + 8;
      fmtSize = static_cast<std::size_t>(size);
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      // Writers that stream sometimes leave the size unset: take what is there.
      data = chunk + 8;
      dataSize = static_cast<std::size_t>(std::min<std::uint64_t>(size, available));
      break;
    }
    if (size > available) break;
    pos += 8 + static_cast<std::size_t>(size) + (size & 1);  // chunks are word aligned
  }
  if (!fmt || fmtSize < 16) return fail("no fmt chunk");
  if (!data) return fail("no data chunk");
  std::uint16_t format = ReadU16(fmt);
  const int channels = ReadU16(fmt + 2);
  const std::uint32_t rate = ReadU32(fmt + 4);
  const int bits = ReadU16(fmt + 14);
  if (format == 0xFFFE && fmtSize >= 26) format = ReadU16(fmt + 24);  // WAVE_FORMAT_EXTENSIBLE: the sub-format
  if (channels < 1 || channels > 8) return fail("bad channel count");
  if (rate < 1000 || rate > 384000) return fail("bad sample rate");
  const bool isFloat = format == 3;
  if (format != 1 && !isFloat) return fail(fmt::format("unsupported format {}", format));
  if (isFloat ? (bits != 32 && bits != 64) : (bits != 8 && bits != 16 && bits != 24 && bits != 32))
    return fail(fmt::format("unsupported {} bits per sample", bits));
  const std::size_t bytesPerSample = static_cast<std::size_t>(bits / 8);
  const std::size_t frameBytes = bytesPerSample * channels;
  const std::size_t frames = dataSize / frameBytes;
  if (frames * channels > kMaxSamples) return fail("too long");

  std::vector<std::int16_t> out(frames * channels);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const std::uint8_t* p = data + i * bytesPerSample;
    if (isFloat) {
      if (bits == 32) {
        float f;
        std::memcpy(&f, p, 4);
        out[i] = FromFloat(f);
      } else {
        double d;
        std::memcpy(&d, p, 8);
        out[i] = FromFloat(d);
      }
      continue;
    }
    switch (bits) {
      case 8:
        out[i] = static_cast<std::int16_t>((static_cast<int>(p[0]) - 128) << 8);
        break;  // unsigned
      case 16:
        out[i] = static_cast<std::int16_t>(ReadU16(p));
        break;
      case 24:
        out[i] = static_cast<std::int16_t>(ReadU16(p + 1));
        break;  // the top two bytes
      case 32:
        out[i] = static_cast<std::int16_t>(ReadU16(p + 2));
        break;
    }
  }
  return std::make_shared<AudioClip>(std::move(name), std::move(out), channels, static_cast<int>(rate));
}

namespace {
// libvorbisfile reads through these callbacks from the clip's bytes.
struct MemoryStream {
  std::span<const std::uint8_t> bytes;
  std::size_t at = 0;
};
std::size_t StreamRead(void* out, std::size_t size, std::size_t count, void* source) {
  auto* s = static_cast<MemoryStream*>(source);
  if (size == 0) return 0;
  const std::size_t n = std::min(count, (s->bytes.size() - s->at) / size);
  std::memcpy(out, s->bytes.data() + s->at, n * size);
  s->at += n * size;
  return n;
}
int StreamSeek(void* source, ogg_int64_t offset, int whence) {
  auto* s = static_cast<MemoryStream*>(source);
  const auto size = static_cast<ogg_int64_t>(s->bytes.size());
  const ogg_int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<ogg_int64_t>(s->at) : size;
  if (offset > size || offset < -size || base + offset < 0 || base + offset > size) return -1;
  s->at = static_cast<std::size_t>(base + offset);
  return 0;
}
long StreamTell(void* source) { return static_cast<long>(static_cast<MemoryStream*>(source)->at); }
}  // namespace

std::shared_ptr<AudioClip> AudioClip::DecodeOggVorbis(std::span<const std::uint8_t> bytes, std::string name) {
  // libvorbisfile rather than a single-header decoder: hostile streams
  // (bundles come from outside) found heap writes in the latter.
  MemoryStream stream{bytes};
  OggVorbis_File file;
  const ov_callbacks callbacks{&StreamRead, &StreamSeek, nullptr, &StreamTell};
  if (const int error = ov_open_callbacks(&stream, &file, nullptr, 0, callbacks); error != 0) {
    Log::Errorf("Audio clip {}: bad Ogg Vorbis file (error {})", name, error);
    return nullptr;
  }
  std::unique_ptr<OggVorbis_File, int (*)(OggVorbis_File*)> closer(&file, &ov_clear);
  const vorbis_info* info = ov_info(&file, -1);
  if (!info || info->channels < 1 || info->channels > 8 || info->rate < 1000 || info->rate > 384000) {
    Log::Errorf("Audio clip {}: bad Ogg Vorbis stream ({} channels, {} Hz)", name, info ? info->channels : 0,
                info ? info->rate : 0);
    return nullptr;
  }
  const int channels = info->channels;
  const long rate = info->rate;
  // Decoded in blocks rather than trusting the stream's stated length.
  std::vector<std::int16_t> out;
  std::vector<char> block(4096 * sizeof(std::int16_t) * static_cast<std::size_t>(channels));
  int holes = 0;
  for (;;) {
    int section = 0;
    const long n = ov_read(&file, block.data(), static_cast<int>(block.size()), 0, 2, 1, &section);
    if (n == 0) break;
    if (n == OV_HOLE && ++holes < 64) continue;  // a gap in the data: skipped
    if (n < 0) {
      Log::Errorf("Audio clip {}: damaged Ogg Vorbis stream (error {})", name, n);
      return nullptr;
    }
    // A chained stream that changes its layout is not one clip.
    const vorbis_info* now = ov_info(&file, section);
    if (!now || now->channels != channels || now->rate != rate) {
      Log::Errorf("Audio clip {}: the Ogg Vorbis stream changes its channels or rate", name);
      return nullptr;
    }
    const std::size_t samples = static_cast<std::size_t>(n) / sizeof(std::int16_t);
    if (out.size() + samples > kMaxSamples) {
      Log::Errorf("Audio clip {}: Ogg Vorbis stream too long", name);
      return nullptr;
    }
    const std::size_t at = out.size();
    out.resize(at + samples);
    std::memcpy(out.data() + at, block.data(), samples * sizeof(std::int16_t));
  }
  out.resize(out.size() - out.size() % static_cast<std::size_t>(channels));
  if (out.empty()) {
    Log::Errorf("Audio clip {}: Ogg Vorbis stream has no audio", name);
    return nullptr;
  }
  return std::make_shared<AudioClip>(std::move(name), std::move(out), channels, static_cast<int>(rate));
}

std::shared_ptr<AudioClip> AudioClip::LoadFile(const std::string& path) {
  auto bytes = ReadWholeFile(path);
  std::string name = std::filesystem::path(path).stem().string();
  if (!bytes) {
    Log::Errorf("Audio clip {}: cannot read {}", name, path);
    return nullptr;
  }
  return Decode(std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()), std::move(name));
}

std::vector<std::uint8_t> AudioClip::EncodeWav() const {
  const std::uint32_t dataBytes = static_cast<std::uint32_t>(samples_.size() * 2);
  std::vector<std::uint8_t> out;
  out.reserve(44 + dataBytes);
  out.insert(out.end(), {'R', 'I', 'F', 'F'});
  PutU32(out, 36 + dataBytes);
  out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  PutU32(out, 16);
  PutU16(out, 1);
  PutU16(out, static_cast<std::uint16_t>(channels_));
  PutU32(out, static_cast<std::uint32_t>(frequency_));
  PutU32(out, static_cast<std::uint32_t>(frequency_ * channels_ * 2));
  PutU16(out, static_cast<std::uint16_t>(channels_ * 2));
  PutU16(out, 16);
  out.insert(out.end(), {'d', 'a', 't', 'a'});
  PutU32(out, dataBytes);
  for (std::int16_t s : samples_) PutU16(out, static_cast<std::uint16_t>(s));
  return out;
}

}  // namespace lab
