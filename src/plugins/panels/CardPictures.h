#pragma once
// What the continue and feature cards share: building their row of round
// pictures from the value's "imgs" (sprites, live camera views, replays of
// recorded frames, GIFs) with captions and leader lines to models, and
// removing the live-view cameras with the card.
//
// Picture item: {"type": "RawImage" | "Transcribe" | "Gif" | other (a
// sprite), "rectTransform", "sprite", "camera", "transcribe", "gif",
// "text": [captions], "line": [lines to models]}. A live view's camera is a
// scene object "Camera" under the experiment root that does not see the
// layer "Hint" and renders into a square target of "size" pixels (1 to
// kMaxSize, else 256) named "RuntimeRenderTexture". One bad item is logged
// and skipped; the card shows the others.

#include "platform/core/Json.h"

#include <vector>

#include "platform/core/Ref.h"

namespace lab {

class SceneObject;

struct CardPictures {
  static constexpr int kDefaultSize = 256;
  static constexpr int kMaxSize = 2048;

  // Builds the pictures under the card's "imgs"; the cameras of live views
  // are appended to `cameras`.
  static void Build(SceneObject& card, SceneObject* root, const lab::Json& value,
                    std::vector<Ref<SceneObject>>& cameras);
  // The captions of one picture.
  static void addText(SceneObject& picture, const lab::Json& captions);
  // Destroys the cameras at once (the render targets go with them).
  static void DestroyCameras(std::vector<Ref<SceneObject>>& cameras);
};

}  // namespace lab
