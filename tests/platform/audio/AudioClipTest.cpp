/*
 * Checks that sound files decode to the expected 16-bit samples, channels and rate, and that bad
 * ones return null with an error in the log. WAV input is mostly built in memory by a small
 * writer, so a test can set a single header field wrong; ADPCM and Ogg Vorbis input comes from
 * data files, some of it patched byte by byte before decoding. A patched Ogg page needs its
 * checksum mended, or it would be refused for that and not for the change under test. Log
 * subscribers count or collect the errors.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <ogg/ogg.h>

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
  // The RIFF size leaves out its own 8-byte header: 4 for WAVE, then a chunk header of 8 and a
  // body for each of fmt, LIST (5 bytes and a pad) and data. With a 16-byte fmt and 6 bytes of
  // data that is 4 + 24 + 14 + 14 = 56 in a file of 64.
  u32(4 + 8 + fmtSize + 8 + 6 + 8 + static_cast<std::uint32_t>(data.size()));
  tag("WAVE");
  tag("fmt ");
  u32(fmtSize);
  u16(extensible ? 0xFFFE : format);
  u16(static_cast<std::uint16_t>(channels));
  u32(rate);
  const int blockAlign = channels * ((bits + 7) / 8);  // samples sit in whole bytes
  u32(rate * blockAlign);
  u16(static_cast<std::uint16_t>(blockAlign));
  u16(static_cast<std::uint16_t>(bits));
  if (extensible) {
    // The 22 bytes that follow are 2 for the valid bits, 4 for the channel mask and 16 for the
    // GUID; with this 2-byte count they bring fmt from 16 to 40.
    u16(22);
    u16(static_cast<std::uint16_t>(bits));
    u32(0);
    u16(format);  // the sub-format GUID: the format, then the rest of the standard one
    out.insert(out.end(), {0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71});
  }
  tag("LIST");  // an unrelated chunk before the data, odd-sized and padded
  // The stated size leaves out the pad byte. A reader that does not round 5 up to 6 would look for
  // the data chunk one byte early.
  u32(5);
  out.insert(out.end(), {'x', 'x', 'x', 'x', 'x', 0});
  tag("data");
  u32(static_cast<std::uint32_t>(data.size()));
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

template <typename T>
std::vector<std::uint8_t> Bytes(const std::vector<T>& values) {
  // Copies the values in host byte order, which matches WAV on a little-endian machine. T must be
  // a plain number type.
  std::vector<std::uint8_t> out(values.size() * sizeof(T));
  std::memcpy(out.data(), values.data(), out.size());
  return out;
}

// The subscriber captures this, so a counter must stay where it was built. The destructor
// unsubscribes even when an ASSERT leaves the test early.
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
  // 8-bit samples are centred on 128 and shifted up: 255 gives 127 * 256. Floats are limited to
  // -1..1, scaled by 32767 and rounded, so 0.25 gives 8191.75 and then 8192, while NaN becomes 0.
  // Wider integers keep their top 16 bits: the bytes 00 34 12 give 0x1234. The 12-bit samples
  // already fill the top of their containers and pass unchanged.
  const Case cases[] = {
      {"8-bit unsigned", MakeWav(1, 1, 8000, 8, {128, 255, 0}), 1, 8000, {0, 127 << 8, -32768}},
      {"16-bit stereo",
       MakeWav(1, 2, 22050, 16, Bytes<std::int16_t>({1000, -1000, 32767, -32768})),
       2,
       22050,
       {1000, -1000, 32767, -32768}},
      {"float 32",
       MakeWav(3, 1, 44100, 32,
               Bytes<float>({0.0f, 1.0f, -1.0f, 2.0f, -2.0f, std::numeric_limits<float>::quiet_NaN(), 0.25f})),
       1,
       44100,
       {0, 32767, -32767, 32767, -32767, 0, 8192}},
      {"float 64", MakeWav(3, 1, 48000, 64, Bytes<double>({0.5, -0.5})), 1, 48000, {16384, -16384}},
      {"24-bit", MakeWav(1, 1, 8000, 24, {0x00, 0x34, 0x12, 0x00, 0x00, 0x80}), 1, 8000, {0x1234, -32768}},
      {"32-bit",
       MakeWav(1, 1, 8000, 32, Bytes<std::int32_t>({0x12345678, -0x7FFFFFFF - 1})),
       1,
       8000,
       {0x1234, -32768}},
      {"12-bit in 16-bit containers",
       MakeWav(1, 1, 8000, 12, Bytes<std::int16_t>({0x1230, -32768})),
       1,
       8000,
       {0x1230, -32768}},
      {"extensible 16-bit", MakeWav(1, 1, 8000, 16, Bytes<std::int16_t>({7, 8})), 1, 8000, {7, 8}},
      {"extensible 6-channel 24-bit",
       MakeWav(1, 6, 48000, 24, {0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0, 4, 0, 0, 5, 0, 0, 0x80}, true),
       6,
       48000,
       {256, 512, 768, 1024, 1280, -32768}},
      {"mu-law", MakeWav(7, 1, 8000, 8, {0x00, 0x80, 0xFF}), 1, 8000, {-32124, 32124, 0}},
      {"A-law", MakeWav(6, 1, 8000, 8, {0x55, 0xD5, 0xAA}), 1, 8000, {-8, 8, 32256}},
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
  // Samples are held as 16 bits and written as such, so the round trip has to be exact.
  auto again = AudioClip::DecodeWav(clip->EncodeWav(), "copy");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->Samples(), clip->Samples());
  EXPECT_EQ(again->Frequency(), 8000);
}

// Writers that stream leave the data size unset or too large: what is
// there is read, and a trailing partial sample is dropped.
TEST(AudioClipDecode, WavDataChunkLongerThanTheFile) {
  // Seven bytes are three samples and one byte left over. The writer adds no pad after the data,
  // so the 4-byte size field lies just before the last seven bytes of the file.
  auto file = MakeWav(1, 1, 8000, 16, {1, 0, 2, 0, 3, 0, 4});
  for (std::size_t i = file.size() - 11; i < file.size() - 7; ++i) file[i] = 0xFF;  // the data chunk's size
  auto clip = AudioClip::Decode(file, "streamed");
  ASSERT_TRUE(clip);
  EXPECT_EQ(clip->Samples(), (std::vector<std::int16_t>{1, 2, 3}));
}

TEST(AudioClipDecode, MalformedInputGivesNothingAndSaysWhy) {
  auto good = MakeWav(1, 1, 8000, 16, Bytes<std::int16_t>({1, 2, 3}));
  // 24 bytes are the 12 of the RIFF header, the 8 of the fmt chunk header and just 4 of its
  // 16-byte body.
  std::vector<std::uint8_t> truncatedFmt(good.begin(), good.begin() + 24);
  std::vector<std::uint8_t> hugeChunk = good;
  // Bytes 16 to 19 hold the fmt size, which becomes 0x7FFFFFFF. Adding that to an offset in signed
  // 32-bit arithmetic would overflow.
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
      MakeWav(2, 1, 8000, 4, {1, 2, 3, 4}),      // MS ADPCM without its coefficients
      MakeWav(1, 0, 8000, 16, {1, 2}),           // no channels
      MakeWav(1, 1, 0, 16, {1, 2}),              // no rate
      MakeWav(1, 1, 8000, 40, {1, 2, 3, 4, 5}),  // no such sample size
      {'O', 'g', 'g', 'S', 1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
  };
  ErrorCounter errors;
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(AudioClip::Decode(cases[i], "bad"), nullptr);
  }
  EXPECT_EQ(errors.count, static_cast<int>(std::size(cases)));
}

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. A file that cannot
// be read fails the test here and gives an empty vector.
std::vector<std::uint8_t> ReadData(const std::string& file) {
  auto bytes = ReadWholeFile(std::string(LAB_SOURCE_DIR) + "/tests/platform/audio/data/" + file);
  EXPECT_TRUE(bytes) << file;
  return bytes ? std::vector<std::uint8_t>(bytes->begin(), bytes->end()) : std::vector<std::uint8_t>{};
}

// Works in int because -32768 has no positive counterpart in 16 bits. A clip without samples gives
// 0.
int Peak(const AudioClip& clip) {
  int peak = 0;
  for (auto s : clip.Samples()) peak = std::max(peak, std::abs(static_cast<int>(s)));
  return peak;
}

// Mends the checksum of the Ogg page that runs from `at` to `end`.
void MendPageChecksum(std::vector<std::uint8_t>& bytes, std::size_t at, std::size_t end) {
  // An Ogg page header is 27 bytes plus a segment table whose length is in byte 26. The page only
  // points into bytes, so the new checksum is written in place. It covers header and body, so the
  // range must be exactly one page.
  ogg_page page{};
  page.header = bytes.data() + at;
  page.header_len = 27 + bytes[at + 26];
  page.body = page.header + page.header_len;
  page.body_len = static_cast<long>(end - at) - page.header_len;
  ogg_page_checksum_set(&page);
}

// A failed ASSERT inside run returns from that callable alone, so the subscriber, which refers to
// the local vector, is still removed.
std::vector<std::string> ErrorLines(const std::function<void()>& run) {
  std::vector<std::string> lines;
  auto id = Log::Subscribe([&](const LogMessage& m) {
    if (m.level == LogLevel::Error) lines.push_back(m.text);
  });
  run();
  Log::Unsubscribe(id);
  return lines;
}

TEST(AudioClipDecode, AdpcmWav) {
  // A tenth of a second of a 440 Hz sine (sox); ADPCM fills whole blocks.
  for (const char* file : {"tone-ima-adpcm.wav", "tone-ms-adpcm.wav"}) {
    SCOPED_TRACE(file);
    auto clip = AudioClip::Decode(ReadData(file), "adpcm");
    ASSERT_TRUE(clip);
    EXPECT_EQ(clip->Channels(), 1);
    EXPECT_EQ(clip->Frequency(), 8000);
    // 0.1 s at 8000 Hz is 800 frames; the upper bound leaves room for the filled-up last block.
    EXPECT_GE(clip->FrameCount(), 800u);
    EXPECT_LT(clip->FrameCount(), 800u + 505u);
    EXPECT_GT(Peak(*clip), 20000);
  }
}

// The samples that libvorbisfile gave for these files, kept as 16-bit WAV:
// a full-scale sine, square waves driven past full scale that must clip
// rather than wrap around, and two seconds of noise over two pages.
TEST(AudioClipDecode, OggVorbisSamplesAsBefore) {
  for (const char* name : {"tone", "loud", "noise"}) {
    SCOPED_TRACE(name);
    auto clip = AudioClip::Decode(ReadData(std::string(name) + ".ogg"), name);
    auto expected = AudioClip::Decode(ReadData(std::string(name) + "-decoded.wav"), "expected");
    ASSERT_TRUE(clip);
    ASSERT_TRUE(expected);
    EXPECT_EQ(clip->Channels(), expected->Channels());
    EXPECT_EQ(clip->Frequency(), expected->Frequency());
    EXPECT_EQ(clip->Samples(), expected->Samples());
  }
}

// Files joined end to end: both streams play, one after the other.
TEST(AudioClipDecode, ChainedOggVorbis) {
  const std::vector<std::uint8_t> tone = ReadData("tone.ogg"), loud = ReadData("loud.ogg");
  auto one = AudioClip::Decode(tone, "one");
  ASSERT_TRUE(one);
  std::vector<std::uint8_t> twice = tone;
  twice.insert(twice.end(), tone.begin(), tone.end());
  auto chained = AudioClip::Decode(twice, "twice");
  ASSERT_TRUE(chained);
  const auto& part = one->Samples();
  const auto& all = chained->Samples();
  // Keeps the second comparison from starting before the buffer. The samples are compared at both
  // ends and not for an exact total, so extra ones at the join are accepted.
  ASSERT_GE(all.size(), 2 * part.size());
  EXPECT_TRUE(std::equal(part.begin(), part.end(), all.begin()));
  EXPECT_TRUE(std::equal(part.begin(), part.end(), all.end() - static_cast<std::ptrdiff_t>(part.size())));

  // A clip has one channel count and one rate for all its samples, so streams that differ cannot
  // be joined and the whole file is refused.
  std::vector<std::uint8_t> mixed = tone;
  mixed.insert(mixed.end(), loud.begin(), loud.end());
  EXPECT_EQ(
      ErrorLines([&] { EXPECT_EQ(AudioClip::Decode(mixed, "mixed"), nullptr); }),
      std::vector<std::string>{"Audio clip mixed: bad Ogg Vorbis file: a chained stream changes its channels or rate"});
}

// A last page that claims an end far beyond the data is refused from the
// stated length, before anything is decoded.
TEST(AudioClipDecode, OggVorbisStatingAHugeLengthIsRefused) {
  std::vector<std::uint8_t> bytes = ReadData("noise.ogg");  // two pages of audio: two seconds at 8 kHz
  auto intact = AudioClip::Decode(bytes, "intact");
  ASSERT_TRUE(intact);
  EXPECT_EQ(intact->FrameCount(), 16000u);
  std::size_t last = 0;
  for (std::size_t i = 0; i + 27 <= bytes.size(); ++i)
    if (std::memcmp(bytes.data() + i, "OggS", 4) == 0) last = i;
  ASSERT_GT(last, 0u);
  // Bytes 6 to 13 of a page header hold the granule position, low byte first, which for Vorbis
  // counts samples up to the end of the page. 2^40 is far above the limit of 67108864, which is
  // 2^26.
  const std::uint64_t granule = 1ull << 40;
  for (int i = 0; i < 8; ++i) bytes[last + 6 + i] = static_cast<std::uint8_t>(granule >> (8 * i));
  MendPageChecksum(bytes, last, bytes.size());
  EXPECT_EQ(ErrorLines([&] { EXPECT_EQ(AudioClip::Decode(bytes, "huge"), nullptr); }),
            std::vector<std::string>{"Audio clip huge: bad Ogg Vorbis file: longer than 67108864 samples"});
}

// Other codecs in Ogg (Opus here) are refused.
TEST(AudioClipDecode, OggOtherThanVorbisIsRefused) {
  std::vector<std::uint8_t> bytes = ReadData("tone.ogg");
  // A body of 30 bytes needs one segment, so it starts at 27 + 1 = 28. The 8 bytes of OpusHead
  // replace the packet type, the word vorbis and one byte more, and leave the page size as it was.
  const std::size_t body = 27 + bytes[26];
  ASSERT_EQ(std::memcmp(bytes.data() + body, "\x01vorbis", 7), 0);
  std::memcpy(bytes.data() + body, "OpusHead", 8);
  MendPageChecksum(bytes, 0, body + 30);  // the identification page is 30 bytes of body
  EXPECT_EQ(ErrorLines([&] { EXPECT_EQ(AudioClip::Decode(bytes, "opus"), nullptr); }),
            std::vector<std::string>{"Audio clip opus: bad Ogg Vorbis file: no complete Vorbis headers"});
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

  // Counts from here, after the good decode: one error for the file cut at 200 bytes and one for
  // the path that does not exist.
  ErrorCounter errors;
  EXPECT_EQ(AudioClip::Decode(span.first(200), "cut"), nullptr);
  EXPECT_EQ(AudioClip::LoadFile("/nonexistent/sound.ogg"), nullptr);
  EXPECT_EQ(errors.count, 2);
  auto loaded = AudioClip::LoadFile(std::string(LAB_SOURCE_DIR) + "/tests/platform/audio/data/tone.ogg");
  ASSERT_TRUE(loaded);
  // The name comes from the file name, without its folder and extension.
  EXPECT_EQ(loaded->Name(), "tone");
}

}  // namespace
}  // namespace lab
