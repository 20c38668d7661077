#pragma once
// The feedback view ("Prefabs/FeedbackView", opened from the top menu): a
// written remark sent with a picture of the screen as it was when the view
// opened. At the end of its first frame the view captures the screen (its
// own panel hidden for that frame, so the picture shows the experiment),
// keeps it as a JPEG of quality 20, shows it ("view/RawImage") and plays
// its clip "FeedbackView". Every submission of one opening sends that same
// picture with the text of "view/InputField" through the API client's
// feedback upload.
//
// Submission: fewer than 5 UTF-16 units: "反馈内容不能少于五个字". Otherwise
// the loading indicator "提交中。。。" (at most 20 s) while the upload runs;
// a second press meanwhile does nothing. The reply: a JSON "status" that is
// present and not 200 keeps the text and says "反馈失败，请稍后再试"; any
// other reply (none in the body, no status, 200) clears the text and says
// "反馈成功". No reply: the indicator goes after its 20 s, the text stays.
// Closing the view ("view/close") during an upload is safe: the reply is
// dropped and the indicator goes with the view.

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/core/Component.h"
#include "platform/core/Json.h"
#include "platform/core/Ref.h"
#include "platform/core/Routine.h"

namespace lab {

class Animation;
class InputField;
class RawImage;
class SceneObject;

class FeedbackView : public Component {
  LAB_COMPONENT(FeedbackView)
 public:
  static constexpr int kJpegQuality = 20;
  static constexpr std::size_t kMinUnits = 5;
  static constexpr float kLoadingSeconds = 20;

  Ref<RawImage> rawImage;
  Ref<Animation> animation1;
  Ref<SceneObject> close;
  Ref<SceneObject> submit;
  Ref<InputField> text;
  std::string bytes;  // the screenshot as JPEG

  void Start() override;
  void OnDestroy() override;

  Routine TakeScreenshot();
  void DisplayScreenshot();
  void Submit();
  void OnReply(const lab::Json& reply);
  bool InFlight() const { return static_cast<bool>(loading_); }

  static std::size_t Utf16Units(std::string_view utf8);
  static SceneObject* Open(SceneObject& menu);

 private:
  Ref<SceneObject> loading_;
};

// Registers the template reader of FeedbackView (once).
void RegisterFeedbackViewType();

}  // namespace lab
