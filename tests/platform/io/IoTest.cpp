/*
 * Checks the Base64 and MD5 helpers, the zip reader and writer and the image codecs against tables
 * of literal input. The typical path is a round trip: bytes are encoded or written, read back and
 * compared, and then damaged copies of them must be refused with a log line. Those lines are
 * gathered by ErrorCount, which hears only what is logged while it lives, so it has to be built
 * before the call it watches. Files go to the temporary folder under names that carry the process
 * id, so that parallel runs do not touch each other's.
 */
#include <gtest/gtest.h>
#include <webp/encode.h>
#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "platform/core/Log.h"
#include "platform/core/Paths.h"
#include "platform/io/Codec.h"
#include "platform/io/Image.h"
#include "platform/io/Zip.h"

namespace lab {
namespace {

namespace fs = std::filesystem;

// Gathers the text of each message whose level is not Log, so anything above plain logging counts,
// not errors alone. The subscription holds `this`: keep the object where it was built, since a
// copy would share the id while messages still went to the first one.
struct ErrorCount {
  std::vector<std::string> texts;
  LogSubscriberId id;
  ErrorCount() {
    Log::SetStderrEnabled(false);
    id = Log::Subscribe([this](const LogMessage& m) {
      if (m.level != LogLevel::Log) texts.push_back(m.text);
    });
  }
  // Runs before the members are destroyed, so no message can reach a vector that is already gone.
  ~ErrorCount() { Log::Unsubscribe(id); }
};

// --- Base64 and MD5 ------------------------------------------------------------

TEST(Base64, DecodesOnlyWellFormedText) {
  // An empty optional means refused, which differs from an empty string: "" is well formed and
  // decodes to no bytes.
  struct Case {
    const char* text;
    std::optional<std::string> decoded;
  };
  // Worked example: in "Zg==" Z is 25 and g is 32, giving the bits 011001 100000; the first eight
  // are 0x66, 'f', and the four left over are dropped. "AP8A" is 0, 15, 60, 0, which makes the
  // bytes 00 FF 00.
  const Case cases[] = {
      {"", std::string()},
      {"Zg==", std::string("f")},
      {"Zm8=", std::string("fo")},
      {"Zm9v", std::string("foo")},
      {"Zm9vYmFy", std::string("foobar")},
      {"  Zm9vYmFy\r\n", std::string("foobar")},  // surrounding white space only
      {"AP8A", std::string("\0\xff\0", 3)},
      {"Zm9", std::nullopt},  // not a multiple of four
      {"Zm9vY", std::nullopt},
      {"Zm=v", std::nullopt},  // padding in the middle
      {"Zg=A", std::nullopt},
      {"====", std::nullopt},
      {"Z===", std::nullopt},
      {"Zm9v YmFy", std::nullopt},  // white space inside
      {"Zm9v-_==", std::nullopt},   // the URL alphabet is not this one
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Base64Decode(c.text), c.decoded) << '"' << c.text << '"';
  }
  // A NUL inside (a C string would stop at it).
  EXPECT_FALSE(Base64Decode(std::string_view("Zm9v\0Fy=", 8)));
  // One byte needs two padding characters, while 255 and 3 divide by three and need none. The
  // bytes 0xFE and NUL catch code that treats char as signed or stops at a terminator.
  for (std::string bytes : {std::string(), std::string("a"), std::string(255, '\xfe'), std::string("\0\1\2", 3)})
    EXPECT_EQ(Base64Decode(Base64Encode(bytes)), bytes);
}

TEST(Md5, MatchesKnownDigestsOfBytesAndFiles) {
  EXPECT_EQ(Md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(Md5Hex("The quick brown fox jumps over the lazy dog"), "9e107d9d372bb6826bd81d3542a419d6");
  fs::path file = fs::temp_directory_path() / ("md5-" + std::to_string(::getpid()));
  // The stream is a temporary, so it is closed and flushed at the end of this statement, before
  // the digest reads the file.
  std::ofstream(file, std::ios::binary) << "The quick brown fox jumps over the lazy dog";
  EXPECT_EQ(Md5HexOfFile(file), "9e107d9d372bb6826bd81d3542a419d6");
  fs::remove(file);
  // A missing file must give no digest at all, not the digest of zero bytes.
  EXPECT_FALSE(Md5HexOfFile(file));
}

// --- zip -------------------------------------------------------------------------

TEST(Zip, HostileEntryNamesAreNeverListedOrRead) {
  struct Case {
    const char* name;
    bool safe;
  };
  // What counts is a whole path component: "..." and "dir/..a" are accepted although they contain
  // two dots, while "a/b/.." is refused although it would still resolve inside the target folder.
  // "a//b" has an empty component.
  const Case cases[] = {
      {"a.txt", true},        {"dir/a.txt", true},   {"dir/../a.txt", false}, {"../a.txt", false}, {"..", false},
      {"/etc/passwd", false}, {"dir\\a.txt", false}, {"C:/a.txt", false},     {"c:a.txt", false},  {"a//b", false},
      {"a/b/..", false},      {"...", true},         {"dir/..a", true},
  };
  fs::path file = fs::temp_directory_path() / ("hostile-" + std::to_string(::getpid()) + ".zip");
  // The archive is built with libzip directly, so the outcome rests on what the reader does with
  // these names.
  int error = 0;
  ::zip* z = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_TRUE(z);
  // libzip does not copy a buffer source and reads it only in zip_close, so the payload must
  // outlive that call; the 0 passed as the last argument of zip_source_buffer leaves ownership
  // here.
  static const std::string payload = "payload";
  for (const Case& c : cases) {
    EXPECT_EQ(IsSafeArchivePath(c.name), c.safe) << c.name;
    zip_file_add(z, c.name, zip_source_buffer(z, payload.data(), payload.size(), 0), ZIP_FL_ENC_UTF_8);
  }
  ASSERT_EQ(zip_close(z), 0);

  ErrorCount errors;
  auto reader = ZipReader::Open(file);
  ASSERT_TRUE(reader);
  // Taken before the lookups below, so that lines they may log are not counted as coming from
  // Open.
  const size_t openErrors = errors.texts.size();
  size_t unsafe = 0;
  for (const Case& c : cases) {
    EXPECT_EQ(reader->Contains(c.name), c.safe) << c.name;
    EXPECT_EQ(reader->Read(c.name).has_value(), c.safe) << c.name;
    if (c.safe) {
      EXPECT_EQ(reader->Read(c.name), payload) << c.name;
    } else {
      ++unsafe;
    }
  }
  for (const std::string& n : reader->Names()) EXPECT_TRUE(IsSafeArchivePath(n)) << n;
  // Nine of the thirteen rows are refused, so Open must have logged nine lines.
  EXPECT_EQ(openErrors, unsafe);  // one line per rejected entry
  fs::remove(file);
}

TEST(Zip, WrittenArchivesAreReproducibleAndReadBack) {
  fs::path dir = fs::temp_directory_path() / ("zipw-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  auto write = [&](const fs::path& to, bool reversed) {
    ZipWriter w;
    std::vector<std::pair<std::string, std::string>> entries = {
        {"b/电流.txt", "电流"}, {"a.bin", std::string(100000, '\x07')}, {"index.json", "{}"}};
    if (reversed) std::reverse(entries.begin(), entries.end());
    for (auto& [n, d] : entries) w.Add(n, d);
    return w.Write(to);
  };
  ASSERT_TRUE(write(dir / "one.zip", false));
  ASSERT_TRUE(write(dir / "two.zip", true));
  // Compares whole archives, directory included, so the order of Add must not show in the bytes.
  // Both writes are asserted first because two empty digests would compare equal too.
  EXPECT_EQ(Md5HexOfFile(dir / "one.zip"), Md5HexOfFile(dir / "two.zip"));
  auto reader = ZipReader::Open(dir / "one.zip");
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->Read("b/电流.txt"), "电流");
  EXPECT_EQ(reader->Read("a.bin")->size(), 100000u);
  fs::remove_all(dir);
}

// Damage to an archive written by the writer: each kind is refused with an
// error line naming the archive (and the entry, when only one is hurt),
// and what is intact still reads.
TEST(Zip, DamagedArchivesAndEntriesAreRefusedWithALineNamingThem) {
  fs::path dir = fs::temp_directory_path() / ("zipd-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::string big;
  // Yields 0,919,838,757, and so on; 7919 shares no factor with 1000, so all thousand values come
  // up before the series repeats. That keeps the deflated stream well over the 40 bytes the damage
  // below reaches into.
  for (int i = 0; i < 20000; ++i) big += std::to_string(i * 7919 % 1000) + ",";
  ZipWriter w;
  w.Add("a.txt", big);              // deflated
  w.Add("p.png", "not a picture");  // stored
  w.Add("z.txt", "intact");
  ASSERT_TRUE(w.Write(dir / "good.zip"));
  const std::string good = *ReadWholeFile(dir / "good.zip");
  // The data of an entry: after its local header (30 bytes, name, extra).
  auto dataOf = [&](const std::string& name) {
    const std::size_t header = good.find(std::string("PK\3\4"));
    // Goes from one local header signature to the next until the name 30 bytes further on matches,
    // so a chance signature inside the data is passed over.
    std::size_t at = header;
    while (at != std::string::npos && good.compare(at + 30, name.size(), name) != 0) at = good.find("PK\3\4", at + 4);
    // Reads a little-endian 16-bit number: the bytes 05 00 give 5. The casts stop bytes from 0x80
    // up from turning negative.
    const auto u16 = [&](std::size_t p) {
      return static_cast<std::size_t>(static_cast<unsigned char>(good[p]) | static_cast<unsigned char>(good[p + 1])
                                                                                << 8);
    };
    // Offsets 26 and 28 hold the lengths of the name and the extra field. For "a.txt" without an
    // extra field the data begins 30 + 5 = 35 bytes after the header's start.
    return at + 30 + u16(at + 26) + u16(at + 28);
  };
  struct Case {
    const char* what;
    std::string bytes;
    const char* entry;  // the one refused; nullptr: the whole archive
    const char* says;
  };
  // Each copy gets one kind of damage that keeps its length, so offsets found in `good` hold in
  // all of them.
  std::string deflated = good, stored = good, directory = good, local = good;
  deflated[dataOf("a.txt") + 40] ^= 0x55;
  // Turns the 't' of "not" (0x74) into 'u' (0x75). The length stays right, so only the checksum
  // can tell.
  stored[dataOf("p.png") + 2] ^= 0x01;
  // Steps back over the five-letter name and the 30 fixed bytes to the header's first byte, which
  // is right only while the writer adds no extra field.
  local[dataOf("z.txt") - 30 - 5] = 'X';  // the local header's signature
  // The directory's offset of its first file, moved past the directory.
  const std::size_t end = good.rfind("PK\5\6");
  // Offset 42 of a directory record is the four-byte position of the local header; these bytes
  // read as 0x7FFFFFFF, far beyond the end of this small archive.
  directory.replace(good.find("PK\1\2") + 42, 4, "\xff\xff\xff\x7f", 4);
  const Case cases[] = {
      {"deflated data flipped", deflated, "a.txt", "is damaged"},
      {"stored data flipped", stored, "p.png", "CRC error"},
      {"a local header overwritten", local, "z.txt", "local header"},
      {"cut in half", good.substr(0, good.size() / 2), nullptr, "not a zip archive"},
      {"the end record alone", good.substr(end), nullptr, ""},
      {"a directory pointing outside", directory, nullptr, "the data of \"a.txt\" lies outside the archive"},
      {"empty", "", nullptr, "not a zip archive"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path file = dir / "hurt.zip";
    std::ofstream(file, std::ios::binary) << c.bytes;
    ErrorCount errors;
    auto reader = ZipReader::Open(file);
    auto mentions = [&](const std::string& text) {
      return std::any_of(errors.texts.begin(), errors.texts.end(),
                         [&](const std::string& t) { return t.find(text) != std::string::npos; });
    };
    if (!c.entry) {
      if (reader) {  // an archive that reads as empty is as good as refused
        EXPECT_TRUE(reader->Names().empty());
        continue;
      }
      // `says` has to follow the colon directly; an empty one asks only for the part before it.
      EXPECT_TRUE(mentions("Cannot open the archive " + file.string() + ": " + c.says));
      continue;
    }
    ASSERT_TRUE(reader);
    EXPECT_FALSE(reader->Read(c.entry));
    EXPECT_TRUE(mentions(std::string("The entry \"") + c.entry + "\" of " + file.string() + " is damaged"));
    EXPECT_TRUE(mentions(c.says));
    for (const char* other : {"a.txt", "p.png", "z.txt"}) {
      // Made a std::string because == on two char pointers would compare addresses.
      if (std::string(other) != c.entry) {
        EXPECT_TRUE(reader->Read(other)) << other;
      }
    }
  }
  // The undamaged archive must read in full, which shows that the refusals above come from the
  // damage.
  auto reader = ZipReader::Open(dir / "good.zip");
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->Read("a.txt"), big);
  EXPECT_EQ(reader->Size("a.txt"), big.size());
  fs::remove_all(dir);
}

// --- pictures ----------------------------------------------------------------------

ImageData Gradient(int w, int h) {
  // Red grows to the right and green downwards, each from 0 to 255, so a flipped or transposed
  // picture shows. Both sides must be at least 2 because of the division by w - 1 and h - 1. With
  // w = 16, x = 1 gives red 17.
  ImageData img;
  img.width = w;
  img.height = h;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      img.rgba.insert(img.rgba.end(), {static_cast<std::uint8_t>(x * 255 / (w - 1)),
                                       static_cast<std::uint8_t>(y * 255 / (h - 1)), 128, 255});
  return img;
}

std::string EncodeWebpLossless(const ImageData& img) {
  std::uint8_t* out = nullptr;
  size_t size = WebPEncodeLosslessRGBA(img.rgba.data(), img.width, img.height, img.width * 4, &out);
  std::string bytes(reinterpret_cast<const char*>(out), size);
  // The buffer was allocated by libwebp and must go back through WebPFree, after the copy above is
  // made.
  WebPFree(out);
  return bytes;
}

TEST(Image, DecodesEachFormatAndRefusesTheRest) {
  const ImageData source = Gradient(16, 8);
  struct Case {
    const char* what;
    std::string bytes;
    ImageFormat format;
    int tolerance;  // per channel; lossy formats differ a little
  };
  const Case cases[] = {
      {"png", EncodePng(source), ImageFormat::Png, 0},
      {"jpeg", EncodeJpeg(source, 95), ImageFormat::Jpeg, 24},
      {"webp", EncodeWebpLossless(source), ImageFormat::Webp, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SniffImageFormat(c.bytes), c.format) << c.what;
    auto img = DecodeImage(c.bytes, c.what);
    ASSERT_TRUE(img) << c.what;
    ASSERT_EQ(img->width, 16) << c.what;
    ASSERT_EQ(img->height, 8) << c.what;
    ASSERT_EQ(img->rgba.size(), source.rgba.size()) << c.what;
    int worst = 0;
    // Covers all four channels, alpha included; the size check above keeps the index within
    // `source`.
    for (size_t i = 0; i < img->rgba.size(); ++i)
      worst = std::max(worst, std::abs(int(img->rgba[i]) - int(source.rgba[i])));
    EXPECT_LE(worst, c.tolerance) << c.what;
    // Rows run top first: the first pixel is the top-left one (green 0).
    EXPECT_LE(img->rgba[1], c.tolerance) << c.what;

    // Cut short, the same file is refused with a line naming it.
    ErrorCount errors;
    EXPECT_FALSE(DecodeImage(std::string_view(c.bytes).substr(0, c.bytes.size() / 2), "cut.bin")) << c.what;
    // Fatal on purpose: the next line reads texts[0].
    ASSERT_FALSE(errors.texts.empty()) << c.what;
    EXPECT_NE(errors.texts[0].find("cut.bin"), std::string::npos) << c.what;
  }
  // The lengths are spelled out because some of these contain NULs. The PNG signature and the
  // RIFF/WEBP header stand alone, so recognising the format is not enough to accept them.
  for (std::string junk : {std::string(), std::string("GIF89a\x01\x00\x01\x00", 10), std::string("hello"),
                           std::string("\x89PNG\r\n\x1a\n", 8), std::string("RIFF\0\0\0\0WEBP", 12)}) {
    ErrorCount errors;
    EXPECT_FALSE(DecodeImage(junk, "junk.bin"));
    EXPECT_FALSE(errors.texts.empty());
  }
}

}  // namespace
}  // namespace lab
