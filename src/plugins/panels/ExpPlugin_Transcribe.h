#pragma once
// Replays recorded frames (the experiment data's transcribeList) inside one
// picture of a card: one frame per displayed frame, frames 0 to n - 2 in
// order, the list fetched afresh every frame so that a recording still
// running is picked up. With "loop" "False" the replay stops on the
// second-to-last frame; otherwise it restarts at frame 0. A list that
// shrank below the next frame restarts (or stops, without looping); a list
// that vanished keeps the frame shown. When the picture goes, the recorded
// frames are deleted unless "destroy" is "False".

#include "platform/core/Json.h"

#include <memory>
#include <string>
#include <vector>

#include "platform/core/Component.h"
#include "platform/core/Ref.h"

namespace lab {

class RawImage;
class SceneObject;
class Texture;

class ExpPlugin_Transcribe : public Component {
  LAB_COMPONENT(ExpPlugin_Transcribe)
 public:
  std::string keyName;
  bool loop = true;
  bool destroy = true;
  int num = 0;
  Ref<RawImage> displayTarget;
  std::vector<std::shared_ptr<Texture>> textures;

  void Init(SceneObject* exp, SceneObject* root, const lab::Json& jsonData);
  void Update() override;
  void OnDestroy() override;

  // Frames put on the picture so far (tests).
  int FramesShown() const { return shown_; }

 private:
  int shown_ = 0;
};

}  // namespace lab
