#include "platform/audio/AudioClip.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <type_traits>

#include "platform/core/LoadedLibrary.h"
#include "platform/core/Log.h"
#include "platform/core/Paths.h"

#include <sndfile.h>
#include <vorbis/vorbisfile.h>

namespace lab {

namespace {

// Decoded sounds are bounded so that a corrupt header or a stream that
// expands without end (Vorbis packs silence into almost nothing) cannot ask
// for gigabytes: 64 Mi samples (128 MB) is six minutes of 48 kHz 8-channel
// audio, far beyond any content, and holds any WAV a bundle entry can carry.
// The length a file states is checked before anything is allocated, and the
// samples again as they come, should the header lie.
constexpr std::int64_t kMaxSamples = 64ll << 20;
constexpr std::int64_t kBlockFrames = 4096;

// The decoders are opened with the first clip decoded, not linked: a run
// that decodes no sound never loads them, nor the codecs libsndfile brings
// along (FLAC, Opus, MPEG audio).
#define LAB_SNDFILE_FUNCTIONS(X) \
  X(sf_open_virtual) X(sf_close) X(sf_strerror) X(sf_error) X(sf_readf_short) X(sf_readf_double)
struct Sndfile {
  LAB_LIBRARY_TABLE(LAB_SNDFILE_FUNCTIONS)
};
const Sndfile* SndfileLibrary() {
  static const std::unique_ptr<Sndfile> library = OpenTable<Sndfile>("libsndfile.so.1");
  return library.get();
}
#define LAB_VORBISFILE_FUNCTIONS(X) X(ov_open_callbacks) X(ov_clear) X(ov_info) X(ov_pcm_total) X(ov_read)
struct Vorbisfile {
  LAB_LIBRARY_TABLE(LAB_VORBISFILE_FUNCTIONS)
};
const Vorbisfile* VorbisfileLibrary() {
  static const std::unique_ptr<Vorbisfile> library = OpenTable<Vorbisfile>("libvorbisfile.so.3");
  return library.get();
}

// Both decoders read the clip's bytes through this.
struct MemoryStream {
  std::span<const std::uint8_t> bytes;
  std::int64_t at = 0;

  std::int64_t Size() const { return static_cast<std::int64_t>(bytes.size()); }
  std::int64_t Read(void* out, std::int64_t count) {
    const std::int64_t n = std::clamp<std::int64_t>(count, 0, Size() - at);
    if (n > 0) std::memcpy(out, bytes.data() + at, static_cast<std::size_t>(n));
    at += n;
    return n;
  }
  bool Seek(std::int64_t offset, int whence) {
    const std::int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? at : Size();
    if (offset < -Size() || offset > Size() || base + offset < 0 || base + offset > Size()) return false;
    at = base + offset;
    return true;
  }
};
MemoryStream& StreamOf(void* source) { return *static_cast<MemoryStream*>(source); }

// Float WAV samples: scaled by 32767, rounded half away from zero (what is
// left after truncation is exact), clipped; NaN is silence. No calls or
// branches, so the loop over a block vectorises.
std::int16_t FromDouble(double v) {
  const double scaled = v == v ? std::min(std::max(-1.0, v), 1.0) * 32767.0 : 0.0;
  const int whole = static_cast<int>(scaled);
  const double rest = scaled - whole;
  return static_cast<std::int16_t>(whole + (rest >= 0.5) - (rest <= -0.5));
}

// Appends what libsndfile decodes, in blocks (16-bit samples in place,
// others converted from T); false once it passes the bound.
template <typename T, std::int16_t (*Convert)(T) = nullptr>
bool ReadAll(SNDFILE* file, int channels, sf_count_t (*read)(SNDFILE*, T*, sf_count_t),
             std::vector<std::int16_t>& out) {
  constexpr bool inPlace = std::is_same_v<T, std::int16_t>;
  const std::size_t blockSamples = static_cast<std::size_t>(kBlockFrames * channels);
  std::vector<T> block(inPlace ? 0 : blockSamples);
  for (;;) {
    const std::size_t at = out.size();
    if (at > static_cast<std::size_t>(kMaxSamples)) return false;
    out.resize(at + blockSamples);
    sf_count_t frames;
    if constexpr (inPlace) {
      frames = read(file, out.data() + at, kBlockFrames);
    } else {
      frames = read(file, block.data(), kBlockFrames);
      std::transform(block.begin(), block.begin() + std::max<sf_count_t>(frames, 0) * channels, out.begin() + at,
                     Convert);
    }
    out.resize(at + static_cast<std::size_t>(std::max<sf_count_t>(frames, 0) * channels));
    if (frames <= 0) return true;
  }
}

std::string VorbisError(long code) {
  switch (code) {
    case OV_ENOTVORBIS:
      return "no complete Vorbis headers";
    case OV_EBADHEADER:
      return "bad Vorbis headers";
    case OV_EVERSION:
      return "an unknown Vorbis version";
    case OV_EREAD:
      return "truncated";
    default:
      return fmt::format("libvorbisfile error {}", code);
  }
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

// Every WAV encoding libsndfile knows (PCM, float, extensible, ADPCM, A-law,
// mu-law, GSM ...); its header parsing replaces a hand-written one.
std::shared_ptr<AudioClip> AudioClip::DecodeWav(std::span<const std::uint8_t> bytes, std::string name) {
  auto fail = [&](std::string_view why) -> std::shared_ptr<AudioClip> {
    Log::Errorf("Audio clip {}: bad WAV file: {}", name, why);
    return nullptr;
  };
  const Sndfile* library = SndfileLibrary();
  if (!library) return fail("libsndfile cannot be opened");
  const Sndfile& sf = *library;
  MemoryStream stream{bytes};
  SF_VIRTUAL_IO io{
      [](void* s) -> sf_count_t { return StreamOf(s).Size(); },
      [](sf_count_t offset, int whence, void* s) -> sf_count_t {
        return StreamOf(s).Seek(offset, whence) ? StreamOf(s).at : -1;
      },
      [](void* out, sf_count_t count, void* s) -> sf_count_t { return StreamOf(s).Read(out, count); },
      nullptr,
      [](void* s) -> sf_count_t { return StreamOf(s).at; },
  };
  SF_INFO info{};
  std::unique_ptr<SNDFILE, int (*)(SNDFILE*)> file(sf.sf_open_virtual(&io, SFM_READ, &info, &stream), sf.sf_close);
  if (!file) return fail(sf.sf_strerror(nullptr));
  const int type = info.format & SF_FORMAT_TYPEMASK;
  if (type != SF_FORMAT_WAV && type != SF_FORMAT_WAVEX) return fail("not a WAV file");
  const int channels = info.channels;
  if (channels < 1 || channels > 8) return fail(fmt::format("bad channel count {}", channels));
  if (info.samplerate < 1000 || info.samplerate > 384000)
    return fail(fmt::format("bad sample rate {}", info.samplerate));
  if (info.frames > kMaxSamples / channels) return fail(fmt::format("longer than {} samples", kMaxSamples));
  std::vector<std::int16_t> out;
  // A block more than stated: blocks are read into place before the end is known.
  if (info.frames > 0) out.reserve(static_cast<std::size_t>((info.frames + kBlockFrames) * channels));
  const int encoding = info.format & SF_FORMAT_SUBMASK;
  const bool complete = encoding == SF_FORMAT_FLOAT || encoding == SF_FORMAT_DOUBLE
                            ? ReadAll<double, FromDouble>(file.get(), channels, sf.sf_readf_double, out)
                            : ReadAll<std::int16_t>(file.get(), channels, sf.sf_readf_short, out);
  if (!complete) return fail(fmt::format("longer than {} samples", kMaxSamples));
  if (sf.sf_error(file.get()) != SF_ERR_NO_ERROR) return fail(sf.sf_strerror(file.get()));
  return std::make_shared<AudioClip>(std::move(name), std::move(out), channels, info.samplerate);
}

// libvorbisfile rather than libsndfile's Ogg reader, which leaks on damaged
// headers, reads one stream of a chained file only and wraps loud samples
// around instead of clipping them; rather than a single-header decoder,
// which hostile streams made write out of bounds.
std::shared_ptr<AudioClip> AudioClip::DecodeOggVorbis(std::span<const std::uint8_t> bytes, std::string name) {
  auto fail = [&](std::string_view why) -> std::shared_ptr<AudioClip> {
    Log::Errorf("Audio clip {}: bad Ogg Vorbis file: {}", name, why);
    return nullptr;
  };
  const Vorbisfile* library = VorbisfileLibrary();
  if (!library) return fail("libvorbisfile cannot be opened");
  const Vorbisfile& vf = *library;
  MemoryStream stream{bytes};
  const ov_callbacks callbacks{
      [](void* out, std::size_t size, std::size_t count, void* s) -> std::size_t {
        MemoryStream& m = StreamOf(s);
        if (size == 0) return 0;
        count = std::min(count, static_cast<std::size_t>(m.Size() - m.at) / size);
        return static_cast<std::size_t>(m.Read(out, static_cast<std::int64_t>(count * size))) / size;
      },
      [](void* s, ogg_int64_t offset, int whence) -> int { return StreamOf(s).Seek(offset, whence) ? 0 : -1; },
      nullptr,
      [](void* s) -> long { return static_cast<long>(StreamOf(s).at); },
  };
  OggVorbis_File file;
  if (const int error = vf.ov_open_callbacks(&stream, &file, nullptr, 0, callbacks); error != 0)
    return fail(VorbisError(error));
  std::unique_ptr<OggVorbis_File, int (*)(OggVorbis_File*)> closer(&file, vf.ov_clear);
  const vorbis_info* info = vf.ov_info(&file, -1);
  if (!info || info->channels < 1 || info->channels > 8)
    return fail(fmt::format("bad channel count {}", info ? info->channels : 0));
  if (info->rate < 1000 || info->rate > 384000) return fail(fmt::format("bad sample rate {}", info->rate));
  const int channels = info->channels;
  const long rate = info->rate;
  // The length the pages state (all links of a chain).
  const ogg_int64_t stated = vf.ov_pcm_total(&file, -1);
  if (stated > kMaxSamples / channels) return fail(fmt::format("longer than {} samples", kMaxSamples));
  std::vector<std::int16_t> out;
  if (stated > 0) out.reserve(static_cast<std::size_t>(stated * channels));
  std::vector<char> block(static_cast<std::size_t>(kBlockFrames * channels) * sizeof(std::int16_t));
  int holes = 0;
  for (;;) {
    int section = 0;
    const long n = vf.ov_read(&file, block.data(), static_cast<int>(block.size()), 0, 2, 1, &section);
    if (n == 0) break;
    if (n == OV_HOLE && ++holes < 64) continue;  // a gap in the data: skipped
    if (n < 0) return fail(fmt::format("damaged stream ({})", VorbisError(n)));
    // A chained stream that changes its layout is not one clip.
    const vorbis_info* now = vf.ov_info(&file, section);
    if (!now || now->channels != channels || now->rate != rate)
      return fail("a chained stream changes its channels or rate");
    const std::size_t samples = static_cast<std::size_t>(n) / sizeof(std::int16_t);
    if (out.size() + samples > static_cast<std::size_t>(kMaxSamples))
      return fail(fmt::format("longer than {} samples", kMaxSamples));
    const std::size_t at = out.size();
    out.resize(at + samples);
    std::memcpy(out.data() + at, block.data(), samples * sizeof(std::int16_t));
  }
  out.resize(out.size() - out.size() % static_cast<std::size_t>(channels));
  if (out.empty()) return fail("no audio");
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
