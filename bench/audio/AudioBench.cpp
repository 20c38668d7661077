// Decoding sounds into clips: five seconds of 44.1 kHz stereo as 16-bit PCM
// WAV, as 32-bit float WAV and as Ogg Vorbis (a file of pink noise and a tone).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "platform/audio/AudioClip.h"
#include "platform/core/Paths.h"

namespace lab {
namespace {

// Builds two WAV files in memory, or loads an Ogg Vorbis file from the source tree, and sends each
// through the one timing loop in Decode. The input is complete before the loop starts, so the
// timings cover AudioClip::Decode and not the making of the file. The rates are comparable because
// each pass counts as kFrames frames, which holds for the Ogg file only while it is also five
// seconds long at this rate.
constexpr int kRate = 44100;
constexpr int kChannels = 2;
constexpr int kFrames = kRate * 5;

// A RIFF WAV: format 1 (PCM) or 3 (IEEE float), the samples as they are.
std::vector<std::uint8_t> MakeWav(std::uint16_t format, int bits, std::span<const std::uint8_t> data) {
  std::vector<std::uint8_t> out;
  // Header numbers go out lowest byte first, as RIFF requires, whatever the host's byte order; the
  // samples are copied in host order, which matches on a little-endian machine.
  auto u32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  auto u16 = [&](std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
  };
  auto tag = [&](const char* t) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(t[i]));
  };
  tag("RIFF");
  // The size leaves out the tag and itself: 4 bytes for "WAVE", 24 for the fmt chunk and 8 for the
  // data header make 36. Five seconds of 16-bit stereo are 882000 data bytes, so 882036 is
  // written.
  u32(36 + static_cast<std::uint32_t>(data.size()));
  tag("WAVE");
  tag("fmt ");
  u32(16);
  u16(format);
  u16(kChannels);
  u32(kRate);
  u32(kRate * kChannels * bits / 8);
  u16(static_cast<std::uint16_t>(kChannels * bits / 8));
  u16(static_cast<std::uint16_t>(bits));
  tag("data");
  u32(static_cast<std::uint32_t>(data.size()));
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

// The peak of 0.8 leaves headroom: scaled by 32767 it rounds to at most 26214, which fits 16 bits.
double Signal(int frame, int channel) { return 0.8 * std::sin(frame * (0.03 + 0.01 * channel)); }

template <typename T>
std::vector<std::uint8_t> AsBytes(const std::vector<T>& v) {
  std::vector<std::uint8_t> out(v.size() * sizeof(T));
  std::memcpy(out.data(), v.data(), out.size());
  return out;
}

void Decode(benchmark::State& state, const std::vector<std::uint8_t>& file) {
  for (auto _ : state) {
    auto clip = AudioClip::Decode(file, "bench");
    if (!clip) {
      // The return matters as much as the error, since the next line dereferences the clip.
      state.SkipWithError("the file did not decode");
      return;
    }
    benchmark::DoNotOptimize(clip->Samples().data());
  }
  state.SetItemsProcessed(state.iterations() * kFrames);  // frames per second
}

void BM_DecodeWav16Stereo(benchmark::State& state) {
  std::vector<std::int16_t> samples(kFrames * kChannels);
  for (int i = 0; i < kFrames; ++i)
    for (int c = 0; c < kChannels; ++c)
      samples[i * kChannels + c] = static_cast<std::int16_t>(std::lround(Signal(i, c) * 32767));
  Decode(state, MakeWav(1, 16, AsBytes(samples)));
}
BENCHMARK(BM_DecodeWav16Stereo)->Unit(benchmark::kMicrosecond);

void BM_DecodeWavFloatStereo(benchmark::State& state) {
  std::vector<float> samples(kFrames * kChannels);
  for (int i = 0; i < kFrames; ++i)
    for (int c = 0; c < kChannels; ++c) samples[i * kChannels + c] = static_cast<float>(Signal(i, c));
  Decode(state, MakeWav(3, 32, AsBytes(samples)));
}
BENCHMARK(BM_DecodeWavFloatStereo)->Unit(benchmark::kMicrosecond);

void BM_DecodeOggVorbisStereo(benchmark::State& state) {
  auto bytes = ReadWholeFile(std::string(LAB_SOURCE_DIR) + "/bench/audio/data/noise-and-tone.ogg");
  if (!bytes) {
    state.SkipWithError("bench/audio/data/noise-and-tone.ogg is missing");
    return;
  }
  Decode(state, std::vector<std::uint8_t>(bytes->begin(), bytes->end()));
}
BENCHMARK(BM_DecodeOggVorbisStereo)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace lab
