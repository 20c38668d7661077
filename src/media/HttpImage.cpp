/*
 * Downloads a picture, checks what it is and puts it on the image components of the owning object.
 * LoadImage starts the Load routine, which waits for the reply and passes the body to Show; state_
 * records how far this came. ShowAvatar is the entry for user pictures: it has AvatarAddress build
 * an encoded address and then uses the same path with milder logging. The component's picture is
 * replaced at the very end of Show, after the checks have passed.
 */
#include "media/HttpImage.h"

#include <cstdint>

#include "platform/content/EngineAssets.h"
#include "platform/core/Log.h"
#include "platform/core/SceneObject.h"
#include "platform/io/Image.h"
#include "platform/net/Http.h"
#include "platform/ui/Graphic.h"
#include "session/Config.h"

namespace lab {

int HttpImage::GetImageFormat(std::string_view b) {
  // The WebP test reads bytes 0 to 3 and 8 to 11, so at least 12 bytes are needed.
  if (b.size() <= 11) return kUnknown;
  // char may be signed, in which case 0xFF would read as -1 and never match; the cast makes the
  // comparisons work on 0 to 255.
  auto at = [&b](size_t i) { return static_cast<std::uint8_t>(b[i]); };
  if (b.substr(0, 4) == "RIFF" && b.substr(8, 4) == "WEBP") return kWebp;
  if (at(0) == 0xFF && at(1) == 0xD8 && at(2) == 0xFF) return kJpeg;
  if (at(0) == 0x89 && b.substr(1, 3) == "PNG") return kPng;
  return kUnknown;
}

void HttpImage::LoadImage(const std::string& path) {
  // Set before the routine starts, so that a failure Load records at once is not overwritten.
  state_ = State::Loading;
  StartRoutine(Load(path));
}

// The path is taken by value because the routine outlives the call; a reference to the caller's
// string could dangle after the first suspension.
Routine HttpImage::Load(std::string path) {
  std::shared_ptr<HttpClient> client = HttpClient::Current();
  if (!client) {
    Log::Error("下载失败: no HTTP client in this player (" + path + ")");
    state_ = State::Failed;
    co_return;
  }
  HttpRequest request = HttpRequest::Get(path, kTimeoutSeconds);
  // Has the client stop an oversized body, which then arrives here as a reply that is not ok.
  request.maxBodyBytes = kMaxBytes;
  // The routine ends with this component: a reply after it is gone is dropped.
  Task<HttpResponse> done = client->Send(std::move(request));
  HttpResponse response = co_await std::move(done);
  if (!response.ok) {
    // Transport errors, time-outs, a body over the limit and any status
    // other than 2xx alike: nothing new is shown.
    const std::string why = response.error.empty() ? "HTTP " + std::to_string(response.status) : response.error;
    if (optional)
      Log::Warning("头像下载失败，显示默认头像: " + why);
    else
      Log::Error("下载失败: " + why);
    state_ = State::Failed;
    co_return;
  }
  Log::Info("成功下载图片，字节数：" + std::to_string(response.body.size()));
  Show(response.body, path);
}

void HttpImage::Show(std::string_view bytes, const std::string& path) {
  const int format = GetImageFormat(bytes);
  if (format == kUnknown) {
    // Neither PNG, JPEG nor WebP (often an HTML error page): the picture
    // shown before stays.
    Log::Errorf("图片格式无法识别: {} ({} 字节)", path, bytes.size());
    state_ = State::Failed;
    return;
  }
  std::optional<ImageData> image = DecodeImage(bytes, path);
  if (!image || image->Empty()) {
    if (format == kWebp) Log::Error("Webp Load Error : " + path);
    state_ = State::Failed;
    return;
  }
  // A side of exactly 4096 passes; 4097 is refused. The size is read here because the next step
  // moves the pixels out of the image.
  if (image->width > kMaxSide || image->height > kMaxSide) {
    Log::Errorf("图片过大，未显示: {} ({} x {})", path, image->width, image->height);
    state_ = State::Failed;
    return;
  }
  auto texture = TextureFromImage(std::make_shared<const ImageData>(std::move(*image)), path);
  if (!texture) {
    state_ = State::Failed;
    return;
  }
  if (Image* ui = Owner()->GetComponent<Image>()) {
    ui->sprite = Sprite::Create(texture, path);  // the whole texture, pivot at the centre
    ui->MarkLayoutDirty();
  }
  if (RawImage* raw = Owner()->GetComponent<RawImage>()) raw->texture = texture;
  state_ = State::Shown;
}

// Encodes byte by byte, so a UTF-8 character becomes several escapes: "a b/é.png" gives
// "a%20b/%C3%A9.png".
std::string AvatarAddress(const std::string& baseUrl, const std::string& fileName) {
  if (fileName.empty()) {
    Log::Error("Avatar: the file name is empty; no avatar");
    return {};
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  size_t start = 0;
  while (true) {
    const size_t slash = fileName.find('/', start);
    const std::string_view segment =
        std::string_view(fileName).substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    // An empty part comes from a leading, trailing or doubled slash: "a//b" has one between its
    // slashes. The test runs before encoding, while the dots are still in plain form.
    if (segment.empty() || segment == "." || segment == "..") {
      Log::Errorf("Avatar: the file name \"{}\" has an empty, \".\" or \"..\" part; no avatar", fileName);
      return {};
    }
    for (char ch : segment) {
      const auto c = static_cast<unsigned char>(ch);
      const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                              c == '.' || c == '_' || c == '~';
      if (unreserved) {
        encoded += ch;
      } else {
        encoded += '%';
        // The high half of the byte comes first: a space, 0x20, is written as "%20".
        encoded += kHex[c >> 4];
        encoded += kHex[c & 15];
      }
    }
    if (slash == std::string::npos) break;
    encoded += '/';
    start = slash + 1;
  }
  return baseUrl + "/images/HeadPic/" + encoded;
}

void ShowAvatar(SceneObject* target, const std::string& fileName) {
  if (!target) return;
  if (fileName.empty() || Config::avatarBaseUrl.empty()) {
    Log::Info("Avatar: no avatar server or file name; the default picture shows");
    return;
  }
  const std::string address = AvatarAddress(Config::avatarBaseUrl, fileName);
  // AvatarAddress has already logged why the name was refused.
  if (address.empty()) return;
  HttpImage* image = target->GetOrAddComponent<HttpImage>();
  // Must be set before LoadImage, since Load consults it when it reports a failed download.
  image->optional = true;
  image->LoadImage(address);
}

}  // namespace lab
