/*
 * Plays a GIF by decoding one image at a time and copying it into a single texture that the raw
 * image shows. Init reads the item, loads the bytes into bbs and starts the Playback routine;
 * Playback pulls images from the stream, calls ShowFrame and sleeps for each image's delay. The
 * stream reads directly from bbs, so bbs must stay unchanged while a stream is open. OnDestroy
 * lets go of the stream and the texture.
 */
#include "media/GifUtils.h"

#include <cstring>
#include <optional>

#include "bundles/LoadABManager.h"
#include "engine/ExperimentDataManager.h"
#include "platform/content/Assets.h"
#include "platform/core/Log.h"
#include "platform/core/SceneObject.h"
#include "platform/scene3d/Texture.h"
#include "platform/ui/Graphic.h"
#include "session/JsonValue.h"

namespace lab {

namespace {

// A function-local static, built on first use and shared by all GifUtils components.
GifUtils::BytesLookup& Lookup() {
  static GifUtils::BytesLookup lookup;
  return lookup;
}

// A lookup that is set replaces the asset loader entirely: when it finds nothing, the loader is
// not asked as a fallback.
std::optional<std::string> LoadBytes(std::string_view name) {
  if (Lookup()) return Lookup()(name);
  LoadABManager* loader = LoadABManager::Instance();
  if (!loader) return std::nullopt;
  if (auto asset = loader->loadAsset<TextAsset>("Gif", std::string(name))) return asset->bytes;
  return std::nullopt;
}

bool IsFalse(const lab::Json& object, const char* key) {
  return object.is_object() && object.contains(key) && JsonText(object[key]) == "False";
}

// A delay of 0 or 1 hundredth is shown for a tenth of a second, as browsers do.
double DelaySeconds(int hundredths) { return hundredths <= 1 ? 0.1 : hundredths / 100.0; }

}  // namespace

void GifUtils::SetBytesLookup(BytesLookup lookup) { Lookup() = std::move(lookup); }

void GifUtils::Init(SceneObject* /*root*/, SceneObject* /*exp*/, const lab::Json& jsonData) {
  // A second start stops the first playback before anything else.
  if (hasRoutine_) StopRoutine(routine_);
  hasRoutine_ = false;
  playing_ = false;
  // The old stream points into bbs, so it has to go before bbs is overwritten below.
  _stream.reset();

  const lab::Json* gif = jsonData.is_object() && jsonData.contains("gif") ? &jsonData["gif"] : nullptr;
  if (!gif || !gif->is_object() || !gif->contains("name")) {
    Log::Errorf("GifUtils on {}: the item has no \"gif\" object with a \"name\"", Owner()->Path());
    return;
  }
  keyName = JsonText((*gif)["name"]);
  rawImage = Owner()->GetComponent<RawImage>();
  if (!rawImage) {
    Log::Errorf("GifUtils on {}: no raw image to show GIF {} on", Owner()->Path(), keyName);
    return;
  }
  std::optional<std::string> bytes = LoadBytes(keyName);
  if (!bytes || bytes->empty()) {
    Log::Errorf("GifUtils on {}: GIF {} has no bytes in \"Gif\"", Owner()->Path(), keyName);
    return;
  }
  bbs = std::move(*bytes);
  // The new GIF may have another size, so ShowFrame must create a fresh texture. Until its first
  // frame the raw image keeps the old one.
  _sharedTexture.reset();
  loop = !IsFalse(*gif, "loop");
  destroy = !IsFalse(*gif, "destroy");
  if (gif->contains("speed")) {
    // Read as the script gives it; the playback keeps the GIF's own delays.
    try {
      speed = JsonDouble((*gif)["speed"]);
    } catch (const std::exception&) {
      Log::Warningf("GifUtils: GIF {}: \"speed\" is not a number; ignored", keyName);
    }
  }
  routine_ = StartRoutine(Playback());
  // An id of 0 means there is no routine for the next Init to stop.
  hasRoutine_ = routine_ != 0;
}

// The texture is created on the first frame, when the stream's size is known, and is reused after
// that.
void GifUtils::ShowFrame() {
  const int w = _stream->Width(), h = _stream->Height();
  if (!_sharedTexture) {
    _sharedTexture = std::make_shared<Texture2D>(w, h, TextureFormat::RGBA32);
    _sharedTexture->name = keyName;
    _sharedTexture->wrapMode = WrapMode::Clamp;
    _sharedTexture->mipmaps = false;
    if (RawImage* image = rawImage.Get()) image->texture = _sharedTexture;
  }
  // In place: the same buffer every frame, rows flipped to bottom first.
  std::vector<std::uint8_t>& pixels = _sharedTexture->MutablePixels();
  const std::vector<std::uint8_t>& canvas = _stream->Canvas();
  const size_t stride = static_cast<size_t>(w) * 4;
  // The size check keeps the row copies inside both buffers. With h = 3, canvas row 0 goes to
  // texture row 2, row 1 stays, and row 2 goes to row 0.
  if (pixels.size() == canvas.size())
    for (int y = 0; y < h; ++y)
      std::memcpy(pixels.data() + static_cast<size_t>(h - 1 - y) * stride,
                  canvas.data() + static_cast<size_t>(y) * stride, stride);
  // This counter restarts with each pass of the loop, while framesShown_ keeps adding up across
  // passes.
  ++_currentFrameIndex;
  ++framesShown_;
}

Routine GifUtils::Playback() {
  playing_ = true;
  _stream = std::make_unique<GifStream>();
  if (!_stream->Open(bbs)) {
    Log::Errorf("GifUtils: GIF {}: {}", keyName, _stream->Error());
    playing_ = false;
    co_return;
  }
  _currentFrameIndex = 0;
  for (;;) {
    const GifStream::Next next = _stream->NextImage();
    if (next == GifStream::Next::Error) {
      Log::Errorf("GifUtils: GIF {}: {}; the playback stops", keyName, _stream->Error());
      break;
    }
    if (next == GifStream::Next::End) {
      // A stream without a single image would loop without end: stop.
      if (!loop || _currentFrameIndex == 0) {
        if (_currentFrameIndex == 0 && framesShown_ == 0) Log::Errorf("GifUtils: GIF {} holds no image", keyName);
        break;
      }
      // Reopening on the same bytes rewinds to the first image. For three images the index runs 1,
      // 2, 3 and returns to 0 here.
      if (!_stream->Open(bbs)) break;
      _currentFrameIndex = 0;
      continue;
    }
    ShowFrame();
    // The wait follows the frame, so the last image also gets its full delay before the end is
    // noticed. A delay of 5 waits 0.05 s.
    WaitRealSeconds wait{DelaySeconds(_stream->Delay())};
    co_await wait;
  }
  playing_ = false;
}

void GifUtils::OnDestroy() {
  if (destroy && !keyName.empty())
    if (ExperimentDataManager* data = ExperimentDataManager::InstanceOrNull()) data->gifList.erase(keyName);
  // Another picture may have been put on the raw image since; it is cleared only if it still shows
  // this texture.
  if (RawImage* image = rawImage.Get())
    if (image->texture == _sharedTexture) image->texture.reset();
  _sharedTexture.reset();
  _stream.reset();
}

}  // namespace lab
