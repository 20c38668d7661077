/*
 * Drives start-up from a desktop launch argument to a built experiment and checks where each
 * failure stops it. The launch text is decoded and names a script, the script goes to the bundle
 * update, the update's callback starts the loader, and the loader's completion builds the
 * experiment under "Exp". Tests replace entries of `services` before StartWith, because that call
 * hands them to start-up, and then run frames so that deferred work can finish. Further tests
 * cover colours and materials, host operations and the first match connection.
 */
#include "flows/Boot.h"

#include <gtest/gtest.h>

#include "engine/ExperimentDataManager.h"
#include "flows/BootFixture.h"
#include "platform/content/EngineAssets.h"
#include "platform/content/Resources.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneObject.h"
#include "platform/scene3d/Camera.h"
#include "platform/scene3d/Material.h"
#include "platform/scene3d/Renderer.h"
#include "session/LaunchText.h"
#include "support/StandInTemplates.h"

namespace lab {
namespace {

using Boot_ = BootFixture;

// Every malformed launch text ends in the one information line, never more.
TEST_F(Boot_, MalformedLaunchTextsStopStartUp) {
  struct Case {
    const char* what;
    std::string arg;
    std::string failure;  // the text after "解析失败: "
  };
  // The cases follow the order of decoding: Base64, then UTF-8, then JSON, then the required keys,
  // then the type of the id. A text that fails at one stage never reaches the next. In the first
  // UTF-8 case C3 announces a two-byte character, but 28 is not a continuation byte; in the
  // second, C0 AF is a two-byte form of a character that fits in one byte.
  const Case cases[] = {
      {"exactly unity", "unity", "The launch text is not valid JSON"},
      {"not Base64", "unity@@@@", "The input is not a valid Base-64 string"},
      {"padding in the middle", "unityab=c", "The input is not a valid Base-64 string"},
      {"not UTF-8", "unity" + Base64Encode("{\"a\":\"\xC3\x28\"}"), "The launch text is not valid UTF-8"},
      {"overlong UTF-8", "unity" + Base64Encode("\xC0\xAF"), "The launch text is not valid UTF-8"},
      {"not an object", "unity" + Base64Encode("[1,2]"), "The launch text is not a JSON object"},
      {"no exePath", "unity" + Base64Encode("{\"userInfo\":{}}"), "The given key 'exePath' was not present"},
      {"no userInfo", "unity" + Base64Encode("{\"exePath\":\"x\"}"), "The given key 'userInfo' was not present"},
      {"id not a number", "unity" + LaunchText([] {
                            // Only the id of an otherwise complete launch object is changed, so
                            // the failure can come from nothing but the number conversion.
                            auto l = LaunchObject("x");
                            l["userInfo"]["id"] = "abc";
                            return l;
                          }()),
       "Input string was not in a correct format"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The log is emptied for each case, since the counts below must cover one start only.
    lines.clear();
    engine.reset();  // the old engine first: it restores the engine it replaced
    engine = std::make_unique<Engine>(EngineSettings{true, 30});
    StartWith({c.arg});
    Frames(3);
    // Failure to decode is written at the plain Log level and not as an error, and exactly once
    // even though further frames run.
    ASSERT_EQ(CountPrefix("解析失败: "), 1);
    for (auto& l : lines)
      if (l.text.rfind("解析失败: ", 0) == 0) {
        EXPECT_EQ(l.level, LogLevel::Log);
        EXPECT_NE(l.text.find(c.failure), std::string::npos) << l.text;
      }
    EXPECT_EQ(CountPrefix("persistentDataPath路径: "), 0) << "no script is read";
    EXPECT_TRUE(Has(LogLevel::Log, "unity启动成功"));
  }
}

TEST_F(Boot_, NoLaunchArgumentDoesNothing) {
  // An argument that does not begin with "unity" is not taken for a launch text, so there is
  // neither a parse failure nor a script read, yet the first scene is still built.
  StartWith({"--headless"});
  Frames(3);
  EXPECT_EQ(CountPrefix("解析失败"), 0);
  EXPECT_EQ(CountPrefix("persistentDataPath路径"), 0);
  EXPECT_TRUE(Has(LogLevel::Log, "unity启动成功"));
  // The first scene and the start-up log lines, in order.
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0].text, "[Reset] 开始全量状态重置...");
  EXPECT_EQ(lines[1].text, "[Reset] 全量状态重置完成");
  Scene& scene = engine->GetScene();
  ASSERT_NE(scene.Find("Exp"), nullptr);
  ASSERT_NE(scene.Find("MainCamera"), nullptr);
  EXPECT_NE(scene.Find("MainCamera")->GetComponent<Camera>(), nullptr);
  EXPECT_TRUE(scene.Find("Boot")->SurvivesSceneChange());
  EXPECT_EQ(engine->TargetFrameRate(), 30);
  EXPECT_EQ(engine->VSyncCount(), 0);
}

// "file://" is dropped from the front only; any other path is read as is.
TEST_F(Boot_, ScriptPathRules) {
  std::string script = WriteFile("exp/script.json", Script().dump());
  struct Case {
    std::string exePath;
    bool read;
    std::string missingLine;
  };
  const Case cases[] = {
      {script, true, ""},
      {"file://" + script, true, ""},
      {"file://" + script + ".missing", false, "文件不存在: " + script + ".missing"},
      {"FILE://" + script, false, "文件不存在: FILE://" + script},
      {"x" + std::string("file://") + script, false, "文件不存在: xfile://" + script},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exePath);
    lines.clear();
    engine.reset();  // the old engine first: it restores the engine it replaced
    engine = std::make_unique<Engine>(EngineSettings{true, 30});
    Boot* boot = StartWith({"unity" + LaunchText(LaunchObject(c.exePath))});
    // No frame has run yet: the script is read within StartWith, so jsonData is final as soon as
    // the call returns.
    EXPECT_EQ(boot->jsonData.is_object(), c.read);
    EXPECT_EQ(CountPrefix("persistentDataPath路径: " + (dir / "data").string()), 1);
    if (!c.read) {
      EXPECT_TRUE(Has(LogLevel::Error, c.missingLine));
      EXPECT_EQ(CountPrefix("读取或解析 JSON 时出错: "), 0) << "one line, the first";
    }
  }
}

// A bundle update that fails is one error line, and start-up stops there;
// nothing escapes the routine unobserved.
TEST_F(Boot_, AFailingBundleUpdateIsLoggedAndStopsStartUp) {
  std::string script = WriteFile("s.json", Script().dump());
  bool loaderCalled = false;
  services.loadBundles = [&](SceneObject*, const lab::Json&, std::function<void()>) { loaderCalled = true; };
  services.updateBundles = [](const lab::Json&, std::function<void()>) -> Task<void> {
    // Suspending once moves the throw to a later frame, after StartWith has returned. The
    // exception then has no caller on the stack to reach and must be picked up from the task.
    co_await NextFrame{};  // as a download would
    throw std::runtime_error("manifest unreadable");
  };
  StartWith({"unity" + LaunchText(LaunchObject(script))});
  Frames(3);
  EXPECT_TRUE(Has(LogLevel::Error, "Start-up: the bundle update failed: manifest unreadable"));
  EXPECT_EQ(CountPrefix("Unobserved task failure"), 0);
  // The failing update never calls its callback, and start-up must not go on to the loader without
  // it.
  EXPECT_FALSE(loaderCalled);
}

TEST_F(Boot_, BrokenScriptLeavesJsonDataEmptyAndGoesNoFurther) {
  // The JSON is cut off in the middle of an array, so the file is found but parsing fails, and
  // jsonData stays null without any partial content.
  std::string script = WriteFile("bad.json", "{\"steps\": [");
  bool loaderCalled = false;
  services.loadBundles = [&](SceneObject*, const lab::Json&, std::function<void()>) { loaderCalled = true; };
  Boot* boot = StartWith({"unity" + LaunchText(LaunchObject(script))});
  Frames(5);
  EXPECT_TRUE(boot->jsonData.is_null());
  EXPECT_EQ(CountPrefix("读取或解析 JSON 时出错: "), 1);
  EXPECT_FALSE(loaderCalled);
}

// A bundle loader that calls its completion twice (and once more later)
// builds the experiment once.
TEST_F(Boot_, LoadCompletionRunsOnce) {
  std::string script = WriteFile("s.json", Script().dump());
  WriteFile("data/win/exp/exp1/exp1.ab", "bundle");  // on disk already
  std::function<void()> keep;
  auto templ = SceneObject::NewDetached("Exp1");
  // Takes ownership over from the detached template, so the same object can be served for any
  // number of loads.
  std::shared_ptr<const SceneObject> shared(std::move(templ));
  int loads = 0;
  services.loadBundles = [&](SceneObject*, const lab::Json& json, std::function<void()> done) {
    EXPECT_EQ(json["name"], "Exp1");
    // The experiment's own bundle; the frame's plugin templates are missing.
    test::ServeTemplates([&](const std::string& name) -> std::shared_ptr<const SceneObject> {
      if (name != "Exp1") return nullptr;
      ++loads;
      return shared;
    });
    // A copy is kept so that the completion can be called a third time, frames after the two calls
    // made inside the loader.
    keep = done;
    done();
    done();
  };
  StartWith({"unity" + LaunchText(LaunchObject(script))});
  Frames(2);
  keep();
  EXPECT_EQ(Count(LogLevel::Log, "加载资源成功"), 1);
  EXPECT_EQ(loads, 1);
  SceneObject* exp = engine->GetScene().Find("Exp");
  int roots = 0;
  // Find returns a single object and would hide a duplicate, so the children with the name are
  // counted instead.
  for (size_t i = 0; i < exp->ChildCount(); ++i) roots += exp->Child(i)->Name() == "Exp1(Clone)";
  EXPECT_EQ(roots, 1);
  ASSERT_NE(exp->Find("Exp1(Clone)"), nullptr);
  EXPECT_NE(exp->Find("Exp1(Clone)")->GetComponent<ExperimentManager>(), nullptr);
  EXPECT_NE(exp->Find("Audios"), nullptr);
  EXPECT_NE(exp->Find("Labels"), nullptr);
  EXPECT_EQ(ExperimentDataManager::Instance()->jsonData["name"], "Exp1");
}

// Start-up hands the whole script to the bundle update and loads only once
// the update calls back.
TEST_F(Boot_, BundlesAreLoadedOnlyAfterTheUpdateCallsBack) {
  lab::Json s = Script();
  s["plugInsABs"] = {{{"name", "Hint"}, {"ab", "hint"}, {"abPath", "exp_plugins/ui/hint"}}};
  std::string script = WriteFile("s.json", s.dump());
  int loads = 0;
  services.loadBundles = [&](SceneObject*, const lab::Json&, std::function<void()>) { ++loads; };
  std::function<void()> pending;
  services.updateBundles = [&](const lab::Json& json, std::function<void()> done) -> Task<void> {
    updatedScripts.push_back(json);
    // The routine ends here without calling back. Its end alone must not start the load; only the
    // callback does, which is why `loads` is still 0 after two frames.
    pending = std::move(done);
    co_return;
  };
  StartWith({"unity" + LaunchText(LaunchObject(script))});
  Frames(2);
  ASSERT_EQ(updatedScripts.size(), 1u);
  // The comparison of the full text shows that entries such as "plugInsABs" arrive unchanged, not
  // just the fields start-up itself uses.
  EXPECT_EQ(updatedScripts[0].dump(), s.dump());
  EXPECT_EQ(loads, 0) << "nothing is loaded before the update is done";
  ASSERT_TRUE(pending);
  // The load follows within this call, without another frame.
  pending();
  EXPECT_EQ(loads, 1);
}

TEST_F(Boot_, DevelopmentModesUseTheFixedTestValues) {
  Config::platform = ResourceType::editor;
  Config::developmentToken = "abcde";
  bool loaded = false;
  services.loadBundles = [&](SceneObject*, const lab::Json&, std::function<void()>) { loaded = true; };
  // The path leads nowhere on purpose: in this mode the script comes from the built-in asset, so
  // the launch text's path and user values must not matter.
  Boot* boot = StartWith({"unity" + LaunchText(LaunchObject("/nonexistent"))});
  auto* session = GameDataManager::Instance();
  EXPECT_EQ(session->uid, 1106943);
  EXPECT_EQ(session->markname, "7_Bio_21");
  EXPECT_EQ(session->headPortrait, "sys/386.webp");
  EXPECT_EQ(session->token, "abcde");
  // The built-in text asset "7_Bio_21" is the script.
  EXPECT_TRUE(boot->jsonData.is_object());
  // Both sides are parsed and written out again, so spacing in the asset does not count. If the
  // asset were missing, the empty text would fail the comparison instead of crashing the test.
  EXPECT_EQ(boot->jsonData.dump(), Resources::Load<TextAsset>("7_Bio_21")
                                       ? lab::ParseJsonOrThrow(Resources::Load<TextAsset>("7_Bio_21")->bytes).dump()
                                       : "");
  EXPECT_TRUE(loaded) << "editor reads no bundle from disk, so none is missing";
  // The setting is static and outlives the test, so it is cleared for the tests that follow.
  Config::developmentToken.clear();
}

class StyleTest : public BootFixture {
 protected:
  SceneObject* RootWithRenderer(std::vector<std::shared_ptr<Material>> materials) {
    SceneObject* root = engine->GetScene().CreateObject("Root");
    SceneObject* child = root->CreateChild("Child");
    child->SetActive(false);  // inactive renderers are styled too
    child->AddComponent<MeshRenderer>()->SetSharedMaterials(std::move(materials));
    return root;
  }
  // The check is an EXPECT because gtest's ASSERT macros cannot be used in a function that returns
  // a value. A missing material therefore comes back as null after the failure is recorded.
  static std::shared_ptr<Material> Glow() {
    std::shared_ptr<Material> glow = FindMaterial(Resources::Source(), "Materials/发光");
    EXPECT_NE(glow, nullptr) << "the built-in resources have Materials/发光";
    return glow;
  }
};

TEST_F(StyleTest, DefaultsAndMaterialSlots) {
  Boot* boot = StartWith({});
  // The built-in glow material, fresh (start-up's reset emptied the cache).
  std::shared_ptr<Material> glow = Glow();
  auto shared = std::make_shared<Material>("Standard", "metal");
  // The glow material is recognised by name even with the " (Instance)" suffix, so this separate
  // object must be replaced by the shared one.
  auto glowInstance = std::make_shared<Material>("Standard", "发光 (Instance)");
  SceneObject* root = RootWithRenderer({shared, nullptr, glowInstance});
  boot->setStystemStyle(root);

  Color bg = engine->GetScene().Find("MainCamera")->GetComponent<Camera>()->backgroundColor;
  // With no stored preference the camera background is opaque black, and the two glow colours take
  // the defaults checked below.
  EXPECT_FLOAT_EQ(bg.r, 0);
  EXPECT_FLOAT_EQ(bg.g, 0);
  EXPECT_FLOAT_EQ(bg.b, 0);
  EXPECT_FLOAT_EQ(bg.a, 1);
  EXPECT_EQ(glow->GetColor("_color").ToHexRGB(), Color::FromHex("#00DCFF")->ToHexRGB());
  EXPECT_EQ(glow->GetColor("_color2").ToHexRGB(), Color::FromHex("#8C8C8C")->ToHexRGB());

  // `true` includes inactive objects; the child was switched off, so the renderer would not be
  // found without it.
  auto* renderer = root->GetComponentInChildren<MeshRenderer>(true);
  const auto& slots = renderer->SharedMaterials();
  ASSERT_EQ(slots.size(), 3u);
  ASSERT_NE(slots[0], nullptr);
  EXPECT_NE(slots[0], shared) << "every other material becomes a private copy";
  EXPECT_EQ(slots[0]->name, "metal");
  EXPECT_EQ(slots[1], nullptr) << "an empty slot stays empty";
  EXPECT_EQ(slots[2], glow) << "glow materials share the one glow material";
}

TEST_F(StyleTest, StoredColoursAndBrokenPreferences) {
  Preferences::SetString("cameraColor", R"({"r":0.5,"g":0.25,"b":1,"a":1})");
  Preferences::SetString("hadeColor", "not json");
  Preferences::SetString("hadeColor2", R"({"r":1,"g":0,"b":0,"a":1})");
  Boot* boot = StartWith({});
  std::shared_ptr<Material> glow = Glow();
  // Read before styling, as the reference for a colour that must not change.
  const Color ownColor = glow->GetColor("_color");
  // A null root is accepted: no renderer is styled, but the camera and the glow material still get
  // their stored colours. The unreadable "hadeColor" costs one log line and does not keep
  // "hadeColor2" from being applied.
  boot->setStystemStyle(nullptr);
  Color bg = engine->GetScene().Find("MainCamera")->GetComponent<Camera>()->backgroundColor;
  EXPECT_FLOAT_EQ(bg.r, 0.5f);
  EXPECT_FLOAT_EQ(bg.g, 0.25f);
  EXPECT_EQ(CountPrefix("Stored colour \"hadeColor\" is not a colour: "), 1);
  EXPECT_EQ(glow->GetColor("_color").ToHexRGB(), ownColor.ToHexRGB()) << "the material keeps its own colour";
  EXPECT_FLOAT_EQ(glow->GetColor("_color2").r, 1.0f);
}

// The host's named operations reach start-up, the session and the quit.
TEST_F(Boot_, HostOperationsAndReload) {
  std::string script = WriteFile("s.json", Script().dump());
  WriteFile("data/win/exp/exp1/exp1.ab", "bundle");
  std::shared_ptr<const SceneObject> templ(SceneObject::NewDetached("Exp1"));
  // Each load (the first and the reload's) serves the experiment's template.
  services.loadBundles = [&](SceneObject*, const lab::Json&, std::function<void()> done) {
    test::ServeTemplates([&](const std::string& name) { return name == "Exp1" ? templ : nullptr; });
    pendingLoads.push_back(std::move(done));
  };
  StartWith({"unity" + LaunchText(LaunchObject(script))});
  Frames(3);
  SceneObject* exp = engine->GetScene().Find("Exp");
  ASSERT_NE(exp->Find("Exp1(Clone)"), nullptr);
  // Marks the run state with an old value, so the check after the reload can tell a fresh object
  // from a kept one.
  ExperimentDataManager::Instance()->stepText = "old";
  auto* session = GameDataManager::Instance();
  session->score = 77;

  ASSERT_TRUE(HostOperations::Invoke("Boot.reload"));
  // Every child of Exp is gone at once; start-up begins again with its
  // loading screen.
  ASSERT_EQ(exp->ChildCount(), 1u);
  EXPECT_EQ(exp->Child(0)->Name(), "Loading(Clone)");
  EXPECT_EQ(engine->GetScene().Find("ExperimentDataManager"), nullptr);
  Frames(3);
  EXPECT_NE(exp->Find("Exp1(Clone)"), nullptr) << "the experiment is built again";
  // The log has not been cleared since the first start, so 2 means one load before the reload and
  // one after it.
  EXPECT_EQ(Count(LogLevel::Log, "加载资源成功"), 2);
  EXPECT_EQ(ExperimentDataManager::Instance()->stepText, "") << "fresh run state";
  EXPECT_EQ(GameDataManager::Instance(), session) << "the session is kept";

  lines.clear();
  ASSERT_TRUE(HostOperations::Invoke("GameDataManager.Reset"));
  EXPECT_TRUE(Has(LogLevel::Log, "收到ios的消息了"));
  EXPECT_TRUE(Has(LogLevel::Log, "[Reset] 全量状态重置完成"));
  EXPECT_EQ(session->uid, 42);

  ASSERT_TRUE(HostOperations::Invoke("QuitApp.HideToBackground"));
  // Checked before the quit operation, whose own request would otherwise make the result
  // meaningless.
  EXPECT_FALSE(engine->QuitRequested());
  ASSERT_TRUE(HostOperations::Invoke("QuitApp.quit"));
  EXPECT_TRUE(Has(LogLevel::Log, "点击了退出"));
  EXPECT_TRUE(engine->QuitRequested());
}

TEST(LaunchTextDecoding, Utf8Validation) {
  struct Case {
    std::string bytes;
    bool valid;
  };
  // The invalid cases are a lead byte with nothing after it, an overlong three-byte form, the
  // surrogate U+D800, the value U+110000 just past the Unicode limit of U+10FFFF, and a byte that
  // UTF-8 never uses. An empty string is valid.
  const Case cases[] = {{"", true},      {"abc", true},           {"实验", true},          {"\xF0\x9F\x98\x80", true},
                        {"\xC3", false}, {"\xE0\x80\xAF", false}, {"\xED\xA0\x80", false}, {"\xF4\x90\x80\x80", false},
                        {"\xFF", false}};
  for (const Case& c : cases) EXPECT_EQ(IsValidUtf8(c.bytes), c.valid) << ::testing::PrintToString(c.bytes);
  EXPECT_EQ(DecodeLaunchText(Base64Encode(R"({"exePath":"实验.json"})"))["exePath"], "实验.json");
}

TEST_F(Boot_, AMatchWithoutAWebSocketBackendRetries) {
  // A match's launch text: the session reads it, then start-up asks the
  // server half for the egg balance and the match connection.
  lab::Json launch = LaunchObject("x");
  launch["expType"] = "double";
  launch["pkUserInfo"] = lab::Json::object();
  launch["pkid"] = 1;
  launch["invite"] = 2;
  // No frame runs after this, so the checks see the first attempt alone: it was made during
  // start-up, it failed, and the retry is announced but not yet due.
  StartWith({"unity" + LaunchText(launch)});
  GameDataManager* s = GameDataManager::Instance();
  EXPECT_EQ(s->connectAttempt, 1u);
  EXPECT_EQ(Count(LogLevel::Error, "WebSocket 连接失败: no WebSocket client is installed"), 1);
  EXPECT_EQ(Count(LogLevel::Log, "将在2000ms后进行重连..."), 1);
  EXPECT_FALSE(s->connectLing) << "a failed attempt leaves room for the next";
  EXPECT_EQ(s->betEgg, 1) << "no reply: the bet stays";
}

}  // namespace
}  // namespace lab
