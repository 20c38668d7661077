// The feedback view drawn by the real renderer (an offscreen context) and
// sending to a real labserver: the stored picture, the replies that keep or
// clear the text, one upload at a time, closing while an upload runs.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "net/ApiRequest.h"
#include "platform/content/Resources.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Paths.h"
#include "platform/core/Scene.h"
#include "platform/input/InputEvents.h"
#include "platform/net/Http.h"
#include "platform/net/curl/CurlHttpClient.h"
#include "platform/render/FrameRenderer.h"
#include "platform/render/ScreenCapture.h"
#include "platform/scene3d/Camera.h"
#include "platform/scene3d/Screen.h"
#include "platform/scene3d/Texture.h"
#include "platform/ui/Controls.h"
#include "platform/ui/EventSystem.h"
#include "platform/ui/Text.h"
#include "platform/window/Window.h"
#include "session/Config.h"
#include "session/GameDataManager.h"
#include "support/LabServerProcess.h"
#include "views/FeedbackView.h"
#include "views/Toast.h"

namespace lab::test {
namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 480, kHeight = 270;
const Color kSky{0.2f, 0.45f, 0.3f, 1};

// One context for the test program, never destroyed (Mesa's driver would
// go with it).
Window& Offscreen() {
  static Window* window = [] {
    WindowSettings s;
    s.offscreen = true;
    s.width = kWidth;
    s.height = kHeight;
    auto w = Window::Create(s);
    if (!w) std::abort();
    return w.release();
  }();
  return *window;
}

class FeedbackServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Log::SetStderrEnabled(false);
    ASSERT_TRUE(server.Running()) << server.FirstLine();
    Offscreen().MakeCurrent();
    engine = std::make_unique<Engine>(EngineSettings{.deterministic = true});
    Screen::SetSize(kWidth, kHeight);
    renderer = std::make_unique<FrameRenderer>();
    ASSERT_TRUE(renderer->Valid());
    engine->AddPhaseHook(Phase::Render, [this] { renderer->RenderFrame(engine->GetScene(), kWidth, kHeight); });
    HttpClient::SetCurrent(MakeCurlHttpClient());
    savedBase = Config::apiBaseUrl;
    Config::apiBaseUrl = server.ApiBase();
    GameDataManager* session = GameDataManager::Instance();
    session->uid = 1042;
    session->token = "tok-a";
    session->markname = "simple_circuit";
    Resources::SetRoot(fs::path(LAB_SOURCE_DIR) / "content/resources");
    InputEvents::Reset();
    Scene& scene = engine->GetScene();
    scene.CreateObject("EventSystem")->AddComponent<EventSystem>();
    auto* cam = scene.CreateObject("MainCamera")->AddComponent<Camera>();
    cam->clearFlags = CameraClearFlags::SolidColor;
    cam->backgroundColor = kSky;
    menu = scene.CreateObject("Exp")->CreateChild("ExperimentTitle(Clone)");
    engine->Step();
  }
  void TearDown() override {
    engine.reset();
    renderer.reset();
    HttpClient::SetCurrent(nullptr);
    Config::apiBaseUrl = savedBase;
    InputEvents::Reset();
    fs::remove_all(data);
    Log::SetStderrEnabled(true);
  }

  void Steps(int n) {
    for (int i = 0; i < n; ++i) engine->Step();
  }
  // Frames until every request came back.
  void Pump() {
    for (int i = 0; i < 200 && HttpClient::Current()->InFlight() > 0; ++i) engine->Step();
    engine->Step();
  }
  FeedbackView* OpenAndType(const std::string& text) {
    SceneObject* view = FeedbackView::Open(*menu);
    EXPECT_NE(view, nullptr);
    if (!view) return nullptr;
    engine->Step();  // its first frame: the screenshot
    auto* v = view->GetComponent<FeedbackView>();
    v->text->SetText(text);
    return v;
  }
  size_t Toasts(const std::string& text) {
    size_t n = 0;
    SceneObject* t = Toast::Instance()->Owner();
    for (size_t i = 0; i < t->ChildCount(); ++i)
      if (SceneObject* label = t->Child(i)->Find("text"))
        n += t->Child(i)->IsAlive() && label->GetComponent<Text>()->text() == text;
    return n;
  }
  bool LoadingShown() {
    SceneObject* t = Toast::Instance()->Owner();
    for (size_t i = 0; i < t->ChildCount(); ++i)
      if (t->Child(i)->IsAlive() && !t->Child(i)->IsDestroyPending() && t->Child(i)->Find("loading/text")) return true;
    return false;
  }
  lab::Json Feedback() { return server.Control("feedback")["feedback"]; }
  fs::path data = fs::temp_directory_path() / ("lab_feedback_" + std::to_string(::getpid()));
  LabServerProcess server{{"--log", "/dev/null", "--user", "1042:tok-a", "--data", data.string()}};
  std::unique_ptr<Engine> engine;
  std::unique_ptr<FrameRenderer> renderer;
  std::string savedBase;
  SceneObject* menu = nullptr;
};

TEST_F(FeedbackServerTest, TheStoredJpegIsTheFirstFramesScreenshotAndEverySubmissionSendsIt) {
  FeedbackView* v = OpenAndType("电池放不进去怎么办");
  ASSERT_NE(v, nullptr);
  // The frame the view opened in, as the renderer finished it.
  std::shared_ptr<Texture2D> first = renderer->CaptureFrameTexture();
  ASSERT_TRUE(first);
  ASSERT_FALSE(v->bytes.empty());
  // The picture shows the scene, not the view's own panel (light grey).
  EXPECT_TRUE(first->GetPixel(kWidth / 2, kHeight / 2).ApproxEquals(kSky, 2.0f / 255));
  Steps(3);

  v->Submit();
  EXPECT_TRUE(LoadingShown());
  Pump();
  EXPECT_FALSE(LoadingShown());
  EXPECT_EQ(Toasts("反馈成功"), 1u);
  EXPECT_EQ(v->text->text(), "");
  v->text->SetText("第二条意见：灯泡太暗");
  v->Submit();
  Pump();

  const lab::Json rows = Feedback();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]["content"], "电池放不进去怎么办");
  EXPECT_EQ(rows[1]["content"], "第二条意见：灯泡太暗");
  auto stored = ReadWholeFile(rows[0]["image"].get<std::string>());
  auto stored2 = ReadWholeFile(rows[1]["image"].get<std::string>());
  ASSERT_TRUE(stored && stored2);
  EXPECT_EQ(*stored, v->bytes);
  EXPECT_EQ(*stored2, *stored);  // the same picture for every submission of one opening

  // It decodes, at the frame's size, and is that frame (JPEG quality 20:
  // close, not exact).
  Texture2D decoded;
  ASSERT_TRUE(ImageConversion::LoadImage(decoded, *stored, "stored feedback"));
  ASSERT_EQ(decoded.Width(), kWidth);
  ASSERT_EQ(decoded.Height(), kHeight);
  double diff = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const Color32 a = decoded.GetPixel32(x, y), b = first->GetPixel32(x, y);
      diff += std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
    }
  EXPECT_LT(diff / (kWidth * kHeight * 3.0), 6.0);
  // The view shows it.
  ASSERT_TRUE(v->rawImage->texture);
  EXPECT_EQ(v->rawImage->texture->Width(), kWidth);
}

TEST_F(FeedbackServerTest, ARefusingReplyKeepsTheTextAndAReplyWithoutStatusClearsIt) {
  FeedbackView* v = OpenAndType("这个实验很好玩");
  ASSERT_TRUE(server.Switch("/feedback/unityUploadUserFeedbackImg", "answer500", 1));
  v->Submit();
  Pump();
  EXPECT_FALSE(LoadingShown());
  EXPECT_EQ(v->text->text(), "这个实验很好玩");
  EXPECT_EQ(Toasts("反馈失败，请稍后再试"), 1u);
  EXPECT_EQ(Toasts("反馈成功"), 0u);

  // An empty reply (no status at all) counts as delivered.
  ASSERT_TRUE(server.Switch("/feedback/unityUploadUserFeedbackImg", "empty", 1));
  v->Submit();
  Pump();
  EXPECT_EQ(v->text->text(), "");
  EXPECT_EQ(Toasts("反馈成功"), 1u);
}

TEST_F(FeedbackServerTest, ASecondPressInFlightSendsNothingAndClosingMeanwhileIsSafe) {
  FeedbackView* v = OpenAndType("按钮点了没有反应");
  v->Submit();
  v->Submit();  // the first is still on its way
  EXPECT_TRUE(v->InFlight());
  Pump();
  EXPECT_EQ(Feedback().size(), 1u);
  EXPECT_FALSE(v->InFlight());

  // Closed before the reply: nobody is answered, the indicator goes.
  v->text->SetText("关闭之前发出的意见");
  v->Submit();
  Ref<SceneObject> view(v->Owner());
  engine->GetScene().DestroyImmediate(v->Owner());
  EXPECT_FALSE(view);
  Pump();
  EXPECT_EQ(Feedback().size(), 2u);
  EXPECT_FALSE(LoadingShown());
  EXPECT_EQ(Toasts("反馈成功"), 1u);  // the first one's only
}

}  // namespace
}  // namespace lab::test
