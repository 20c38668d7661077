#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/audio/AudioClip.h"
#include "platform/core/Log.h"
#include "platform/core/Paths.h"

namespace lab {
namespace {

// A RIFF WAV with the given format fields and sample bytes.
std::vector<std::uint8_t> MakeWav(std::uint16_t format, int channels, std::uint32_t rate, int bits,
                                  const std::vector<std::uint8_t>& data, bool extensible = false) {
  std::vector<std::uint8_t> out;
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
  const std::uint32_t fmtSize = extensible ? 40 : 16;
  tag("RIFF");
  u32(4 + 8 + fmtSize + 8 + 6 + 8 + static_cast<std::uint32_t>(data.size()));
  tag("WAVE");
  tag("fmt ");
  u32(fmtSize);
  u16(extensible ? 0xFFFE : format);
  u16(static_cast<std::uint16_t>(channels));
  u32(rate);
  u32(rate * channels * bits / 8);
  u16(static_cast<std::uint16_t>(channels * bits / 8));
  u16(static_cast<std::uint16_t>(bits));
  if (extensible) {
    u16(22);
    u16(static_cast<std::uint16_t>(bits));
    u32(0);
    u16(format);
    out.insert(out.end(), 14, 0);  // rest of the sub-format GUID
  }
  tag("LIST");  // an unrelated chunk before the data, odd-sized and padded
  u32(5);
  out.insert(out.end(), {'x', 'x', 'x', 'x', 'x', 0});
  tag("data");
  u32(static_cast<std::uint32_t>(data.size()));
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

template <typename T>
std::vector<std::uint8_t> Bytes(const std::vector<T>& values) {
  std::vector<std::uint8_t> out(values.size() * sizeof(T));
  std::memcpy(out.data(), values.data(), out.size());
  return out;
}

struct ErrorCounter {
  ErrorCounter() {
    id = Log::Subscribe([this](const LogMessage& m) { count += m.level == LogLevel::Error; });
  }
  ~ErrorCounter() { Log::Unsubscribe(id); }
  int count = 0;
  LogSubscriberId id;
};

TEST(AudioClipDecode, WavFormats) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> file;
    int channels;
    int frequency;
    std::vector<std::int16_t> expected;
  };
  const Case cases[] = {
      {"8-bit unsigned", MakeWav(1, 1, 8000, 8, {128, 255, 0}), 1, 8000, {0, 127 << 8, -32768}},
      {"16-bit stereo",
       MakeWav(1, 2, 22050, 16, Bytes<std::int16_t>({1000, -1000, 32767, -32768})),
       2,
       22050,
       {1000, -1000, 32767, -32768}},
      {"float 32",
       MakeWav(3, 1, 44100, 32, Bytes<float>({0.0f, 1.0f, -1.0f, 2.0f})),
       1,
       44100,
       {0, 32767, -32767, 32767}},
      {"float 64", MakeWav(3, 1, 48000, 64, Bytes<double>({0.5, -0.5})), 1, 48000, {16384, -16384}},
      {"24-bit", MakeWav(1, 1, 8000, 24, {0x00, 0x34, 0x12, 0x00, 0x00, 0x80}), 1, 8000, {0x1234, -32768}},
      {"extensible 16-bit", MakeWav(1, 1, 8000, 16, Bytes<std::int16_t>({7, 8})), 1, 8000, {7, 8}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto clip = AudioClip::Decode(c.file, "beep");
    ASSERT_TRUE(clip);
    EXPECT_EQ(clip->Name(), "beep");
    EXPECT_EQ(clip->Channels(), c.channels);
    EXPECT_EQ(clip->Frequency(), c.frequency);
    EXPECT_EQ(clip->Samples(), c.expected);
    EXPECT_DOUBLE_EQ(clip->Length(), static_cast<double>(c.expected.size() / c.channels) / c.frequency);
  }
}

TEST(AudioClipDecode, WavLengthAndRoundTrip) {
  std::vector<std::int16_t> second(8000);
  for (size_t i = 0; i < second.size(); ++i) second[i] = static_cast<std::int16_t>(std::sin(i * 0.3) * 10000);
  auto clip = AudioClip::Decode(MakeWav(1, 1, 8000, 16, Bytes(second)), "tone");
  ASSERT_TRUE(clip);
  EXPECT_DOUBLE_EQ(clip->Length(), 1.0);
  auto again = AudioClip::DecodeWav(clip->EncodeWav(), "copy");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->Samples(), clip->Samples());
  EXPECT_EQ(again->Frequency(), 8000);
}

TEST(AudioClipDecode, MalformedInputGivesNothingAndSaysWhy) {
  auto good = MakeWav(1, 1, 8000, 16, Bytes<std::int16_t>({1, 2, 3}));
  std::vector<std::uint8_t> truncatedFmt(good.begin(), good.begin() + 24);
  std::vector<std::uint8_t> hugeChunk = good;
  hugeChunk[16] = 0xFF;  // the fmt chunk claims more bytes than the file has
  hugeChunk[17] = 0xFF;
  hugeChunk[18] = 0xFF;
  hugeChunk[19] = 0x7F;
  const std::vector<std::uint8_t> cases[] = {
      {},
      {'R', 'I', 'F', 'F'},
      {'n', 'o', 'p', 'e', 0, 0, 0, 0, 'W', 'A', 'V', 'E'},
      truncatedFmt,
      hugeChunk,
      MakeWav(2, 1, 8000, 4, {1, 2, 3, 4}),  // ADPCM
      MakeWav(1, 0, 8000, 16, {1, 2}),       // no channels
      MakeWav(1, 1, 0, 16, {1, 2}),          // no rate
      MakeWav(1, 1, 8000, 12, {1, 2}),       // odd sample size
      {'O', 'g', 'g', 'S', 1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
  };
  ErrorCounter errors;
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(AudioClip::Decode(cases[i], "bad"), nullptr);
  }
  EXPECT_EQ(errors.count, static_cast<int>(std::size(cases)));
}

TEST(AudioClipDecode, OggVorbis) {
  auto bytes = ReadWholeFile(std::string(LAB_SOURCE_DIR) + "/tests/platform/audio/data/tone.ogg");
  ASSERT_TRUE(bytes);
  std::span<const std::uint8_t> span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size());
  auto clip = AudioClip::Decode(span, "tone");
  ASSERT_TRUE(clip);
  EXPECT_EQ(clip->Channels(), 1);
  EXPECT_EQ(clip->Frequency(), 8000);
  EXPECT_NEAR(clip->Length(), 0.5, 0.01);
  int peak = 0;
  for (auto s : clip->Samples()) peak = std::max(peak, std::abs(static_cast<int>(s)));
  EXPECT_GT(peak, 10000) << "a full-scale sine decodes to loud samples";

  ErrorCounter errors;
  EXPECT_EQ(AudioClip::Decode(span.first(200), "cut"), nullptr);
  EXPECT_EQ(AudioClip::LoadFile("/nonexistent/sound.ogg"), nullptr);
  EXPECT_EQ(errors.count, 2);
  auto loaded = AudioClip::LoadFile(std::string(LAB_SOURCE_DIR) + "/tests/platform/audio/data/tone.ogg");
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->Name(), "tone");
}

}  // namespace
}  // namespace lab
