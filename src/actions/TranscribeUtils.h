#pragma once
// Transcribe views: an extra camera at a chosen place of the scene records
// what it sees for a few seconds, one frame per displayed frame, into the
// experiment data's transcribeList under a name; feature cards replay it.
//
// Transcribe object: {"name", "camera": {"transform", "fieldOfView",
// "nearClipPlane", "color"}, "awaitTime", "playTime"}. "name", "camera" with
// its "transform", and a "playTime" above 0 are required: without them the
// launcher logs an error line and creates nothing. The camera renders into
// a 512 x 512 target with a 24-bit depth buffer, named
// "RuntimeRenderTexture", and does not see the layer "Hint". Recording
// starts after "awaitTime" seconds and lasts "playTime" seconds; then the
// scene object removes itself (the render target with it) and the frames
// stay in the table. A name recorded before is replaced, with a warning.
// A recording keeps at most kMaxFrames frames and kMaxBytes of pixels;
// later frames are dropped with one warning.

#include "platform/core/Json.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Component.h"
#include "platform/core/Ref.h"
#include "platform/core/Routine.h"

namespace lab {

class Camera;
class RenderTexture;
class SceneObject;
class Texture;

class TranscribeUtils : public Component {
  LAB_COMPONENT(TranscribeUtils)
 public:
  static constexpr int kSize = 512;
  static constexpr std::size_t kMaxFrames = 300;
  static constexpr std::size_t kMaxBytes = std::size_t{256} << 20;

  TranscribeUtils() = default;
  // A copy records nothing until its own Init.
  TranscribeUtils(const TranscribeUtils& other) : Component(other) {}

  std::shared_ptr<RenderTexture> renderTexture;
  bool isPlaying = false;
  std::string keyName;
  std::vector<std::shared_ptr<Texture>> textures;

  // What is wrong with a transcribe object, or nullopt when it can be
  // recorded.
  static std::optional<std::string> Problem(const lab::Json& jsonData);
  // The step key's and the animation keys' launcher: checks the value,
  // then creates "transcribe" under the experiment root and calls Init.
  // nullptr (an error line) when the value is not valid.
  static TranscribeUtils* Launch(SceneObject* exp, SceneObject* root, const lab::Json& jsonData);

  void Init(SceneObject* exp, SceneObject* root, const lab::Json& jsonData);
  void Update() override;
  void OnDestroy() override;

  Ref<Camera> camera;
  // The caps of this recording (kMaxFrames, kMaxBytes unless changed).
  std::size_t maxFrames = kMaxFrames;
  std::size_t maxBytes = kMaxBytes;

 private:
  Routine Record(double awaitTime, double playTime);
  void Capture();
  std::size_t bytes_ = 0;
  bool capped_ = false;
};

}  // namespace lab
