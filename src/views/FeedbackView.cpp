/*
 * Takes the feedback view from screenshot to upload. Start finds the controls, binds the buttons
 * and starts TakeScreenshot, which hides the panel until the frame has ended, keeps the JPEG in
 * bytes and then shows it. Submit sends the text with those same bytes, and OnReply ends the
 * attempt. loading_ refers to the progress indicator from Submit until OnReply or OnDestroy
 * removes it.
 */
#include "views/FeedbackView.h"

#include "net/ApiRequest.h"
#include "platform/anim/Animation.h"
#include "platform/content/ComponentTypes.h"
#include "platform/core/Log.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneObject.h"
#include "platform/core/Utf8.h"
#include "platform/render/ScreenCapture.h"
#include "platform/scene3d/Texture.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Graphic.h"
#include "session/JsonValue.h"
#include "views/ColorView.h"
#include "views/Toast.h"

namespace lab {

std::size_t FeedbackView::Utf16Units(std::string_view s) { return Utf16Length(s); }

void FeedbackView::Start() {
  SceneObject& self = *Owner();
  // References that are already set are kept; the paths are just the fallback.
  if (!rawImage)
    if (SceneObject* o = self.Find("view/RawImage")) rawImage = o->GetComponent<RawImage>();
  if (!close) close = self.Find("view/close");
  if (!submit) submit = self.Find("view/submit");
  if (!text)
    if (SceneObject* o = self.Find("view/InputField")) text = o->GetComponent<InputField>();
  if (!rawImage || !text) Log::Error("Feedback view: the template has no \"view/RawImage\" or \"view/InputField\"");
  animation1 = GetComponent<Animation>();

  Ref<FeedbackView> me(this);
  if (Button* b = close ? close->GetComponent<Button>() : nullptr)
    b->onClick.AddListener([me] {
      if (FeedbackView* v = me.Get())
        if (Scene* scene = v->GetScene()) scene->Destroy(v->Owner());
    });
  if (Button* b = submit ? submit->GetComponent<Button>() : nullptr)
    b->onClick.AddListener([me] {
      if (FeedbackView* v = me.Get()) v->Submit();
    });
  StartRoutine(TakeScreenshot());
}

Routine FeedbackView::TakeScreenshot() {
  // The picture is of the screen the user wanted to remark on: the view's
  // own panel stays out of the frame it is taken from.
  SceneObject* panel = Owner()->Find("view");
  if (panel) panel->SetActive(false);
  co_await WaitEndOfFrame{};
  if (std::shared_ptr<Texture2D> shot = ScreenCapture::CaptureScreenshotAsTexture()) {
    bytes = ImageConversion::EncodeToJPG(*shot, kJpegQuality);
    if (bytes.empty()) Log::Error("Feedback view: the screenshot could not be encoded as JPEG");
  }
  // Runs whether or not the capture worked, so a failed screenshot cannot leave the panel hidden.
  if (panel) panel->SetActive(true);
  DisplayScreenshot();
}

void FeedbackView::DisplayScreenshot() {
  if (RawImage* image = rawImage.Get(); image && !bytes.empty()) {
    // The preview is decoded from the JPEG bytes that Submit uploads, so the user sees the picture
    // as it is sent. The 2 by 2 size is a placeholder, and the image takes the texture only after
    // decoding succeeded.
    auto texture = std::make_shared<Texture2D>(2, 2, TextureFormat::RGB24);
    if (ImageConversion::LoadImage(*texture, bytes, "the feedback screenshot")) image->texture = texture;
  }
  // Played without a picture too, as the animation does not depend on the capture.
  if (Animation* a = animation1.Get()) a->Play("FeedbackView");
}

void FeedbackView::Submit() {
  if (InFlight()) return;  // one upload at a time
  InputField* field = text.Get();
  const std::string content = field ? field->text() : std::string();
  // The length is in UTF-16 units and nothing is trimmed: spaces count, and an emoji outside the
  // basic plane counts as two.
  if (Utf16Units(content) < kMinUnits) {
    Toast::Instance()->showToast("反馈内容不能少于五个字", 1.5f);
    return;
  }
  loading_ = Toast::Instance()->showLoading("提交中。。。", kLoadingSeconds);
  Ref<FeedbackView> me(this);
  // bytes may be empty after a failed capture; the text is sent all the same.
  ApiRequest::Instance()->unityUploadUserFeedbackImg(content, bytes, [me](const lab::Json& reply) {
    if (FeedbackView* v = me.Get()) v->OnReply(reply);
  });
}

// The indicator goes first, whatever the outcome. JsonText lets a status of 200 and "200" compare
// alike. On a refusal the text stays in the field for another try; it is cleared only on success.
void FeedbackView::OnReply(const lab::Json& reply) {
  if (SceneObject* l = loading_.Get())
    if (Scene* scene = l->GetScene()) scene->DestroyImmediate(l);
  loading_.Reset();
  if (reply.is_object() && reply.contains("status") && JsonText(reply["status"]) != "200") {
    Log::Warning("Feedback view: the upload was refused (status " + JsonText(reply["status"]) + ")");
    Toast::Instance()->showToast("反馈失败，请稍后再试", 1.5f);
    return;
  }
  if (InputField* field = text.Get()) field->SetText("");
  Toast::Instance()->showToast("反馈成功", 1.5f);
}

void FeedbackView::OnDestroy() {
  // An upload still running answers nobody; its indicator goes now.
  if (SceneObject* l = loading_.Get())
    if (Scene* scene = l->GetScene()) scene->Destroy(l);
  loading_.Reset();
}

SceneObject* FeedbackView::Open(SceneObject& menu) {
  // The template's reader must be registered before the template is loaded.
  RegisterFeedbackViewType();
  return OpenBuiltinView(menu, "Prefabs/FeedbackView", "FeedbackView(Clone)");
}

void RegisterFeedbackViewType() {
  static bool done = false;
  if (done) return;
  done = true;
  ComponentTypes::Register(
      std::string(FeedbackView::kTypeName),
      [](SceneObject& owner, TemplateProps& props) -> Component* { return props.Context().Claim<FeedbackView>(owner); },
      [](const Component&, lab::Json&) {});
}

}  // namespace lab
