#pragma once
// Plays an animated GIF of the experiment's "Gif" assets on the raw image
// of its scene object, frame by frame with the GIF's own delays in real
// time. Every frame is written into one shared RGBA texture at the GIF's
// logical size (no mipmaps, clamped edges), in place.
//
// GIF item (what Init reads): {"gif": {"name", "loop", "speed", "destroy"}}.
// "loop" and "destroy" are off only when their text is exactly "False".
// A delay of 0 or 1 hundredth counts as 0.1 s. Without looping the last
// frame stays on screen. A GIF without any image, missing bytes or a
// damaged file end the playback with an error line (the frames shown
// before a damage stay).

#include "platform/core/Json.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "media/GifStream.h"
#include "platform/core/Component.h"
#include "platform/core/Ref.h"
#include "platform/core/Routine.h"

namespace lab {

class RawImage;
class SceneObject;
class Texture2D;

class GifUtils : public Component {
  LAB_COMPONENT(GifUtils)
 public:
  GifUtils() = default;
  // A copy plays nothing until its own Init.
  GifUtils(const GifUtils& other) : Component(other) {}

  std::string keyName;
  Ref<RawImage> rawImage;
  std::string bbs;
  bool loop = true;
  double speed = 1;
  bool destroy = true;
  std::unique_ptr<GifStream> _stream;
  std::shared_ptr<Texture2D> _sharedTexture;
  std::int32_t _currentFrameIndex = 0;

  void Init(SceneObject* root, SceneObject* exp, const lab::Json& jsonData);
  void OnDestroy() override;

  // Frames shown since the component's first start (tests, benchmarks).
  std::int64_t FramesShown() const { return framesShown_; }
  bool Playing() const { return playing_; }

  // Where the GIF bytes come from: the experiment's "Gif" assets by default.
  using BytesLookup = std::function<std::optional<std::string>(std::string_view name)>;
  static void SetBytesLookup(BytesLookup lookup);

 private:
  Routine Playback();
  // Writes the stream's canvas into the shared texture (rows bottom first).
  void ShowFrame();
  RoutineId routine_ = 0;
  bool hasRoutine_ = false;
  bool playing_ = false;
  std::int64_t framesShown_ = 0;
};

}  // namespace lab
