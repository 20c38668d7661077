// Web images: the format sniffing on fixture bytes, the avatar addresses,
// and downloads from a real HTTP server started by the test.

#include "media/HttpImage.h"

#include <gtest/gtest.h>
#include <webp/encode.h>

#include <filesystem>
#include <string>

#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Paths.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneObject.h"
#include "platform/io/Image.h"
#include "platform/net/Http.h"
#include "platform/net/curl/CurlHttpClient.h"
#include "platform/ui/Graphic.h"
#include "session/Config.h"
#include "support/LabServerProcess.h"

namespace fs = std::filesystem;

namespace lab {
namespace {

// Takes int values because 0x89 or 0xFF in a braced list of char would be a narrowing error where
// char is signed. Zero bytes are appended like any other, whereas a plain string literal would end
// at the first one.
std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int c : b) s += static_cast<char>(c);
  return s;
}

TEST(GetImageFormat, RecognisesPngJpegAndWebpByTheirFirstBytes) {
  struct Case {
    const char* name;
    std::string bytes;
    int format;
  };
  // A full PNG signature followed by the start of the IHDR chunk, 16 bytes in all, so that cutting
  // it to 11 tests the length check and not a damaged signature.
  const std::string png = Bytes({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 0x0D, 'I', 'H', 'D', 'R'});
  const std::string jpeg = Bytes({0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J', 'F', 'I', 'F', 0, 1});
  // Twelve bytes are the least that can be recognised: RIFF, four size bytes of any value, then
  // WEBP. The rows with an explicit length keep zero bytes inside the literal, which would
  // otherwise cut the string short.
  const Case cases[] = {
      {"missing", "", HttpImage::kUnknown},
      {"11 bytes of PNG", png.substr(0, 11), HttpImage::kUnknown},
      {"11 bytes of RIFF....WEBP less one", std::string("RIFF\x01\x02\x03\x04WEB", 11), HttpImage::kUnknown},
      {"12 bytes RIFF, any size, WEBP", std::string("RIFF\xff\x00\x7f\x01WEBP", 12), HttpImage::kWebp},
      {"RIFF but WAVE", std::string("RIFF\x24\x00\x00\x00WAVEfmt ", 16), HttpImage::kUnknown},
      {"JPEG", jpeg, HttpImage::kJpeg},
      {"JPEG needs all three", Bytes({0xFF, 0xD8, 0x00, 0xE0, 0, 0x10, 'J', 'F', 'I', 'F', 0, 1}), HttpImage::kUnknown},
      {"PNG", png, HttpImage::kPng},
      {"png in lower case", Bytes({0x89, 'p', 'n', 'g', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 0x0D}), HttpImage::kUnknown},
      {"an HTML error page", "<!DOCTYPE html><html><body>404 Not Found</body></html>", HttpImage::kUnknown},
      {"a GIF", "GIF89a\x01\x00\x01\x00\x80\x00\x00", HttpImage::kUnknown},
  };
  for (const Case& c : cases) EXPECT_EQ(HttpImage::GetImageFormat(c.bytes), c.format) << c.name;
}

TEST(AvatarAddress, EncodesEachSegmentAndKeepsTheSlashes) {
  struct Case {
    const char* file;
    const char* address;  // "" when refused
  };
  // Every UTF-8 byte outside the unreserved characters becomes %XX, so a space gives %20 and ?
  // gives %3F, which cannot begin a query. Empty, "." and ".." segments refuse the whole name, as
  // do a leading and a trailing slash, because both leave an empty segment.
  const Case cases[] = {
      {"sys/386.webp", "http://a:1/images/HeadPic/sys/386.webp"},
      {"头像 1.png", "http://a:1/images/HeadPic/%E5%A4%B4%E5%83%8F%201.png"},
      {"u/a?b#c%.png", "http://a:1/images/HeadPic/u/a%3Fb%23c%25.png"},
      {"a-b_c.~d.jpg", "http://a:1/images/HeadPic/a-b_c.~d.jpg"},
      {"", ""},
      {"../../etc/passwd", ""},
      {"sys/./x.png", ""},
      {"sys//x.png", ""},
      {"/abs.png", ""},
      {"x.png/", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(AvatarAddress("http://a:1", c.file), c.address) << c.file;
}

ImageData Picture(int w, int h) {
  ImageData image;
  image.width = w;
  image.height = h;
  // Four bytes a pixel; the cast comes first so that the product is computed in size_t rather than
  // int.
  image.rgba.resize(static_cast<size_t>(w) * h * 4);
  for (size_t i = 0; i < image.rgba.size(); ++i) image.rgba[i] = static_cast<std::uint8_t>(i * 7);
  return image;
}

// Noise: it does not compress, so its PNG is about as large as its pixels.
ImageData Noise(int w, int h) {
  ImageData image = Picture(w, h);
  // A linear congruential generator with a fixed seed gives the same noise on every run. The top
  // byte is taken because the low bits of such a generator repeat after short periods.
  std::uint32_t x = 12345;
  for (auto& b : image.rgba) {
    x = x * 1664525u + 1013904223u;
    b = static_cast<std::uint8_t>(x >> 24);
  }
  return image;
}

std::string Webp(const ImageData& image) {
  std::uint8_t* out = nullptr;
  // The stride is four bytes times the width. The library allocates the output, so the bytes are
  // copied into the string before WebPFree releases them.
  const size_t n = WebPEncodeRGBA(image.rgba.data(), image.width, image.height, image.width * 4, 80, &out);
  std::string bytes(reinterpret_cast<const char*>(out), n);
  WebPFree(out);
  return bytes;
}

// Downloads from a real server: pictures of each format are shown at their
// size; a failed download, an unknown format, a picture too large and a
// body too large keep the picture shown before.
class HttpImageDownload : public ::testing::Test {
 protected:
  HttpImageDownload() {
    Log::SetStderrEnabled(false);
    fs::create_directories(content);
    WriteFileAtomically(content / "a.png", EncodePng(Picture(8, 6)));
    WriteFileAtomically(content / "b.jpg", EncodeJpeg(Picture(16, 4)));
    WriteFileAtomically(content / "c.webp", Webp(Picture(5, 3)));
    // One pixel over the side limit, in a file that is small in bytes, so the size of the picture
    // and not of the body is what gets refused.
    WriteFileAtomically(content / "wide.png", EncodePng(Picture(HttpImage::kMaxSide + 1, 2)));
    WriteFileAtomically(content / "error.png", "<!DOCTYPE html><html><body>502 Bad Gateway</body></html>");
    // The first 60 bytes keep the 8-byte signature and the 25-byte IHDR chunk, so the file is
    // still recognised as PNG and fails later, in decoding.
    WriteFileAtomically(content / "broken.png", EncodePng(Picture(8, 6)).substr(0, 60));
    // A sound picture of 1300 x 1100 pixels whose file is over 5 MB.
    const std::string large = EncodePng(Noise(1300, 1100));
    // The raw pixels take 1300 * 1100 * 4 = 5,720,000 bytes. If the encoder ever got below the
    // limit, the large.png case would no longer test it, so this is checked here.
    EXPECT_GT(large.size(), HttpImage::kMaxBytes);
    WriteFileAtomically(content / "large.png", large);
    server = std::make_unique<test::LabServerProcess>(
        std::vector<std::string>{"--content", content.string(), "--log", "/dev/null"});
    HttpClient::SetCurrent(MakeCurlHttpClient());
    target = engine.GetScene().CreateObject("head");
    image = target->AddComponent<Image>();
  }
  ~HttpImageDownload() override {
    // The client and the stderr switch are global and would carry over into the next test. The
    // server and the engine are members and end after this body.
    HttpClient::SetCurrent(nullptr);
    Log::SetStderrEnabled(true);
    fs::remove_all(dir);
  }
  HttpImage::State Load(const std::string& address) {
    // The same component is reused for every address, so a later load meets the state and picture
    // of the one before. The limit of 300 steps turns a hang into the result Loading, which no
    // caller expects.
    HttpImage* web = target->GetOrAddComponent<HttpImage>();
    web->LoadImage(address);
    for (int i = 0; i < 300 && web->state() == HttpImage::State::Loading; ++i) engine.Step();
    return web->state();
  }

  // Named after the running test, so tests do not share files. content is built from dir and has
  // to be declared after it.
  fs::path dir = fs::path(LAB_BINARY_DIR) / "test_output" / "http_image" /
                 ::testing::UnitTest::GetInstance()->current_test_info()->name();
  fs::path content = dir / "content";
  std::unique_ptr<test::LabServerProcess> server;
  Engine engine{EngineSettings{.deterministic = true}};
  SceneObject* target = nullptr;
  Image* image = nullptr;
};

TEST_F(HttpImageDownload, ShowsEachFormatAndKeepsThePictureOnEveryFailure) {
  struct Good {
    const char* file;
    int w, h;
  };
  for (const Good& g : {Good{"a.png", 8, 6}, Good{"b.jpg", 16, 4}, Good{"c.webp", 5, 3}}) {
    SCOPED_TRACE(g.file);
    ASSERT_EQ(Load(server->BaseUrl() + "/content/" + g.file), HttpImage::State::Shown);
    ASSERT_TRUE(image->sprite);
    EXPECT_EQ(image->sprite->Width(), g.w);
    EXPECT_EQ(image->sprite->Height(), g.h);
    EXPECT_EQ(image->sprite->pivot, glm::vec2(0.5f, 0.5f));
  }
  // The sprite of c.webp, the last good picture. Each failure is compared with this same object,
  // so replacing it by an equal copy would also be noticed.
  const std::shared_ptr<Sprite> shown = image->sprite;
  // The failures occur at different stages: the transfer itself, the format check, the decoding
  // and the two size limits.
  const char* bad[] = {"/content/missing.png", "/content/error.png", "/content/broken.png", "/content/wide.png",
                       "/content/large.png",   "/_lab/status500",    "/_lab/drop"};
  for (const char* path : bad) {
    SCOPED_TRACE(path);
    EXPECT_EQ(Load(server->BaseUrl() + path), HttpImage::State::Failed);
    EXPECT_EQ(image->sprite, shown) << "the picture before stays";
  }
}

TEST_F(HttpImageDownload, AnAvatarComesFromTheAvatarServer) {
  const std::string saved = Config::avatarBaseUrl;
  Config::avatarBaseUrl = server->BaseUrl();
  // ShowAvatar adds the HttpImage itself, so the test fetches it afterwards and steps the engine
  // by hand. The fixture writes no such file; the picture is the server's own.
  ShowAvatar(target, "sys/386.png");
  HttpImage* web = target->GetComponent<HttpImage>();
  ASSERT_NE(web, nullptr);
  for (int i = 0; i < 300 && web->state() == HttpImage::State::Loading; ++i) engine.Step();
  EXPECT_EQ(web->state(), HttpImage::State::Shown);
  EXPECT_TRUE(image->sprite);
  Config::avatarBaseUrl = saved;
}

}  // namespace
}  // namespace lab
