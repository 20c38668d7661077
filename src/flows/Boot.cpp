#include "flows/Boot.h"

#include "platform/ui/EventSystem.h"

#include <malloc.h>

#include <filesystem>

#include "actions/AnimationUtils.h"
#include "actions/AudioUtils.h"
#include "actions/CameraUtils.h"
#include "actions/ComponentUtils.h"
#include "actions/LabelUtils.h"
#include "actions/ModelUtils.h"
#include "bundles/LoadABManager.h"
#include "engine/ExperimentDataManager.h"
#include "engine/ExperimentManager.h"
#include "flows/LoadingPK.h"
#include "flows/SessionServer.h"
#include "platform/content/EngineAssets.h"
#include "platform/content/Resources.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Paths.h"
#include "platform/core/Preferences.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneObject.h"
#include "platform/core/Utf8.h"
#include "platform/host/HostBridge.h"
#include "platform/io/Codec.h"
#include "platform/io/Zip.h"
#include "platform/math/Color.h"
#include "platform/scene3d/Camera.h"
#include "platform/scene3d/Material.h"
#include "platform/scene3d/Renderer.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Text.h"
#include "session/Config.h"
#include "session/GameDataManager.h"
#include "session/JsonValue.h"
#include "session/LaunchText.h"
#include "views/LogManager.h"

namespace lab {

namespace {
// Start-up stops on a script that is not there; readText said so.
struct MissingScript {};

std::shared_ptr<const SceneObject> BuiltinTemplate(const std::string& path) {
  return Resources::Load<SceneObject>(path);
}

// The colour in the stored JSON form {"r","g","b","a"}.
std::string ColorJsonText(const Color& c) {
  lab::Json j = {{"r", c.r}, {"g", c.g}, {"b", c.b}, {"a", c.a}};
  return j.dump();
}
std::string DefaultColorText(std::string_view hex) {
  return ColorJsonText(Color::FromHex(hex).value_or(Color{0, 0, 0, 1}));
}
// A stored colour; nullopt (logged) when the stored text is not one.
std::optional<Color> ParseStoredColor(const std::string& key, const std::string& text) {
  try {
    lab::Json j = lab::ParseJsonOrThrow(text);
    return Color{static_cast<float>(JsonDouble(JsonAt(j, "r"))), static_cast<float>(JsonDouble(JsonAt(j, "g"))),
                 static_cast<float>(JsonDouble(JsonAt(j, "b"))), static_cast<float>(JsonDouble(JsonAt(j, "a")))};
  } catch (const std::exception& e) {
    Log::Error("Stored colour \"" + key + "\" is not a colour: " + e.what());
    return std::nullopt;
  }
}

// A member that is read through its text: a string or a number.
bool IsTextValue(const lab::Json& v) { return v.is_string() || v.is_number(); }

// The title of the failure screen when start-up stops before the bundles.
const char* const kCannotStart = "无法开始实验";

// The failure screen's sentence for a launch text that could not be read:
// the stage that failed, or the first member the session cannot take.
std::string LaunchReason(const std::string& text) {
  std::optional<std::string> bytes = Base64Decode(text);
  if (!bytes) return "启动参数不是有效的 Base64 文本。";
  if (!IsValidUtf8(*bytes)) return "启动参数解码后不是 UTF-8 文本。";
  std::string error;
  std::optional<lab::Json> launch = lab::ParseJson(*bytes, &error);
  if (!launch) return "启动参数不是有效的 JSON：" + error + "。";
  if (!launch->is_object()) return "启动参数不是 JSON 对象。";
  enum class Kind { Text, Integer, Object };
  struct Member {
    const char* parent;
    const char* key;
    Kind kind;
  };
  std::vector<Member> members = {{nullptr, "exePath", Kind::Text},         {nullptr, "userInfo", Kind::Object},
                                 {"userInfo", "id", Kind::Integer},        {"userInfo", "permission", Kind::Integer},
                                 {"userInfo", "headportrait", Kind::Text}, {nullptr, "expInfo", Kind::Object},
                                 {"expInfo", "markname", Kind::Text}};
  if (auto t = launch->find("expType"); t != launch->end() && JsonText(*t) == "double")
    members.insert(
        members.end(),
        {{nullptr, "pkUserInfo", Kind::Object}, {nullptr, "pkid", Kind::Integer}, {nullptr, "invite", Kind::Integer}});
  for (const Member& m : members) {
    const lab::Json& owner = m.parent ? (*launch)[m.parent] : *launch;
    const std::string pointer = std::string("/") + (m.parent ? std::string(m.parent) + "/" : "") + m.key;
    auto it = owner.find(m.key);
    if (it == owner.end()) return "启动参数缺少成员 \"" + pointer + "\"。";
    const char* expected = nullptr;
    if (m.kind == Kind::Object && !it->is_object()) expected = "对象";
    if (m.kind == Kind::Text && (it->is_object() || it->is_array())) expected = "文本";
    if (m.kind == Kind::Integer) {
      try {
        JsonInt(*it);
      } catch (const std::exception&) {
        expected = "整数";
      }
    }
    if (expected) return "启动参数的成员 \"" + pointer + "\" 不是" + expected + "。";
  }
  return "启动参数无法读取。";
}
}  // namespace

std::optional<std::string> ScriptShapeProblem(const lab::Json& script) {
  if (!script.is_object()) return "the experiment script is not a JSON object";
  for (const char* key : {"name", "ab", "abPath", "experimentName"})
    if (auto it = script.find(key); it != script.end() && !IsTextValue(*it))
      return std::string("/") + key + ": expected a string";
  for (const char* key : {"inits", "start", "over", "config"})
    if (auto it = script.find(key); it != script.end() && !it->is_object())
      return std::string("/") + key + ": expected an object";
  if (auto it = script.find("plugInsABs"); it != script.end()) {
    if (!it->is_array()) return "/plugInsABs: expected an array";
    for (size_t i = 0; i < it->size(); ++i) {
      const lab::Json& entry = (*it)[i];
      const std::string at = "/plugInsABs/" + std::to_string(i);
      if (!entry.is_object() || !entry.contains("ab")) return at + ": expected an object with \"ab\"";
      for (const char* key : {"name", "ab", "abPath"})
        if (auto m = entry.find(key); m != entry.end() && !IsTextValue(*m))
          return at + "/" + key + ": expected a string";
    }
  }
  if (auto it = script.find("steps"); it != script.end()) {
    if (!it->is_array()) return "/steps: expected an array";
    for (size_t i = 0; i < it->size(); ++i)
      if (!(*it)[i].is_object()) return "/steps/" + std::to_string(i) + ": expected an object";
  }
  return std::nullopt;
}

// --- start-up ------------------------------------------------------------

void Boot::Awake() {
  GameDataManager::FullReset();
  Owner()->SetSurvivesSceneChange(true);
  Ref<Boot> self(this);
  HostOperations::Register("Boot.reload", [self] {
    if (auto* b = self.Get()) b->reload();
  });
  InitFrameWork();
  Log::Info("unity启动成功");
}

void Boot::Start() {
  Engine& engine = Engine::Current();
  engine.SetVSyncCount(0);
  engine.SetTargetFrameRate(30);
}

void Boot::OnDestroy() { HostOperations::Unregister("Boot.reload"); }

void Boot::InitFrameWork() {
  startUpBegun_ = false;
  experimentBuilt_ = false;
  SceneObject* exp = Scene::Current().Find("Exp");
  if (auto original = BuiltinTemplate("Prefabs/Loading")) {
    loading = Scene::Current().Instantiate(*original, exp, false);
    // The loading screen's quit button.
    if (loading) loading->AddComponent<Loading>(services.session);
  } else {
    Log::Error("Start-up: built-in template Prefabs/Loading is not available; no loading screen");
  }

  if (Config::platform == ResourceType::editor || Config::platform == ResourceType::editorAB) {
    GameDataManager* session = Session();
    session->uid = 1106943;
    session->markname = "7_Bio_21";
    session->headPortrait = "sys/386.webp";
    session->token = Config::developmentToken;
    startUpBegun_ = true;
    LoadJsonFromFile("7_Bio_21");
    return;
  }

  std::shared_ptr<LaunchTextSource> source = HostBridge::LaunchSource();
  if (!source) return;  // a platform without a host bridge: nothing further
  Ref<Boot> self(this);
  if (std::optional<std::string> text = source->Read()) {
    startUpBegun_ = true;
    DecodeLaunch(*text);
  }
  // The source's own follow-up (Android tells the host it started) comes in
  // every case, even when start-up has already gone on or stopped.
  source->Finish();
}

void Boot::DecodeLaunch(const std::string& text) {
  try {
    lab::Json launch = DecodeLaunchText(text);
    jsonFilePath = JsonText(JsonAt(launch, "exePath"));
    GameDataManager* session = Session();
    session->analysis(launch);
    if (session->expType == "double") session->Flows().BeginMatch();
    LoadJsonFromFile("");
  } catch (const std::exception& e) {
    Log::Info(std::string("解析失败: ") + e.what());
    ShowStopped(kCannotStart, LaunchReason(text));
  }
}

void Boot::Launch(const std::string& text) {
  startUpBegun_ = true;
  DecodeLaunch(text);
}

void Boot::LoadJsonFromFile(const std::string& name) {
  // What the failure screen says if this stage fails, set before each step.
  const std::string file = ScriptName(name);
  std::string reason;
  try {
    std::error_code ec;
    reason = "实验脚本 " + file + " 无法读取。";
    if (name.empty() && !std::filesystem::is_regular_file(file, ec)) reason = "实验脚本 " + file + " 不存在。";
    std::optional<std::string> read = readText(jsonFilePath, name);
    // A missing script was logged once; parsing nothing would only add a
    // misleading second error.
    if (!read) throw MissingScript{};
    const std::string& text = *read;
    if (services.checkScript && !text.empty()) services.checkScript(name.empty() ? jsonFilePath : name, text);
    if (!text.empty()) reason = "实验脚本 " + file + " 不是有效的 JSON。";
    lab::Json parsed = lab::ParseJsonOrThrow(text);
    // Wrong types stop start-up here, named by their JSON pointer, instead
    // of failing later in the bundle update or the loader.
    if (auto problem = ScriptShapeProblem(parsed)) {
      reason = "实验脚本 " + file + " 有误：" + *problem + "。";
      throw std::runtime_error(*problem);
    }
    jsonData = std::move(parsed);
    reason.clear();
    if (services.scriptRead) {
      std::string name;
      for (const char* key : {"experimentName", "name"})
        if (name.empty() && jsonData.contains(key)) name = JsonText(jsonData[key]);
      if (!name.empty()) services.scriptRead(name);
    }
  } catch (const MissingScript&) {
    ShowStopped(kCannotStart, reason);  // logged by readText
  } catch (const std::exception& e) {
    // No stack traces in this build: the trace line names where it failed.
    Log::Error(std::string("读取或解析 JSON 时出错: ") + e.what() + "\n  at Boot.LoadJsonFromFile(" +
               (name.empty() ? jsonFilePath : name) + ")");
    if (!reason.empty()) ShowStopped(kCannotStart, reason);
  }
  // Fire and forget: it does not hold start-up up.
  GameDataManager::notificationIos();
  CheckHotUpdate();
}

std::string Boot::ScriptName(const std::string& name) const {
  if (!name.empty()) return name;
  return jsonFilePath.rfind("file://", 0) == 0 ? jsonFilePath.substr(7) : jsonFilePath;
}

std::optional<std::string> Boot::readText(const std::string& path, const std::string& name) {
  Log::Info("persistentDataPath路径: " + Paths::PersistentDataPath());
  if (!name.empty()) {
    if (auto text = Resources::Load<TextAsset>(name)) return text->bytes;
    Log::Error("文件不存在: " + name);
    return std::nullopt;
  }
  std::string file = path.rfind("file://", 0) == 0 ? path.substr(7) : path;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) {
    Log::Error("文件不存在: " + file);
    return std::nullopt;
  }
  // Refused before it is read: a script past the JSON reader's limit could
  // not be parsed anyway, and reading it would hold it all in memory.
  std::string error;
  std::optional<std::string> text = ReadFileUpTo(file, JsonLimits{}.maxBytes, &error);
  if (!text) throw std::runtime_error(error);
  return std::move(*text);
}

Task<void> Boot::CheckHotUpdate() {
  if (jsonData.is_null()) co_return;
  Ref<Boot> self(this);
  auto done = [self] {
    if (auto* b = self.Get()) b->InitExp();
  };
  // A failure of the update is logged here and stops start-up, rather than
  // escaping the routine as an unobserved failure.
  try {
    co_await services.updateBundles(jsonData, done);
  } catch (const std::exception& e) {
    Log::Error(std::string("Start-up: the bundle update failed: ") + e.what());
    if (self) self->ShowStopped("资源下载失败", "资源更新出错，实验无法加载。");
  }
}

void Boot::InitExp() {
  auto ran = std::make_shared<bool>(false);
  Ref<Boot> self(this);
  auto completion = [self, ran] {
    if (*ran) return;
    *ran = true;
    if (auto* b = self.Get()) b->BuildExperiment();
  };
  GameDataManager* session = Session();
  if (session->expType == "double") session->loadingState = 3;
  services.loadBundles(loading.Get(), jsonData, completion);
}

void Boot::BuildExperiment() {
  Log::Info("加载资源成功");
  Scene& scene = Scene::Current();
  SceneObject* exp = scene.Find("Exp");
  SceneObject* audios = scene.CreateObject("Audios", exp);
  SceneObject* labels = scene.CreateObject("Labels", exp);
  audios->AddComponent<AudioUtils>();
  labels->AddComponent<LabelUtils>();

  // The script moves to the run state, whose copy the sequencer shares: one
  // copy for the whole run instead of one per holder (a long script is
  // hundreds of megabytes parsed).
  ExperimentDataManager* runState = ExperimentDataManager::Instance();
  runState->jsonData = std::move(jsonData);
  jsonData = lab::Json();
  const lab::Json& script = runState->jsonData;

  std::string reason = "实验场景无法搭建。";
  try {
    const std::string abPath = JsonText(JsonAt(script, "abPath")) + "/" + JsonText(JsonAt(script, "ab"));
    const std::string name = JsonText(JsonAt(script, "name"));
    std::shared_ptr<const SceneObject> original = LoadABManager::Instance()->loadAB<SceneObject>(abPath, name, true);
    if (!original) {
      reason = "资源包 " + abPath + " 中没有实验模板 " + name + "。";
      throw std::runtime_error("the experiment template " + name + " (" + abPath + ") is not available");
    }
    SceneObject* root = scene.Instantiate(*original, exp, false);
    experimentRoot_ = root;

    // The action components of the experiment root, in this order.
    root->AddComponent<AnimationUtils>();
    root->AddComponent<ComponentUtils>();
    root->AddComponent<CameraUtils>();
    root->AddComponent<ModelUtils>();
    Ref<Boot> self(this);
    Ref<SceneObject> rootRef(root);
    root->AddComponent<ExperimentManager>(services.frame)->Init(script);
    if (!self || !rootRef) return;  // torn down meanwhile (reload from a step)

    if (SceneObject* l = loading.Get()) scene.DestroyImmediate(l);
    loading.Reset();
    experimentBuilt_ = true;

    if (Session()->expType == "double") {
      if (auto lobby = BuiltinTemplate("Prefabs/LoadingPK")) {
        SceneObject* instance = scene.Instantiate(*lobby, exp, false);
        // The PK lobby: its component on the template's instance, with the root.
        LoadingPK* pk = instance->AddComponent<LoadingPK>(services.session);
        pk->expObject = root;
      } else {
        Log::Error("Start-up: built-in template Prefabs/LoadingPK is not available; no PK lobby");
      }
    }
    setStystemStyle(root);
  } catch (const std::exception& e) {
    Log::Exception(std::string("Start-up: building the experiment failed: ") + e.what());
    if (!experimentBuilt_) ShowStopped(kCannotStart, reason);
  }
}

Boot* Boot::Current() {
  Scene* scene = Scene::CurrentOrNull();
  SceneObject* object = scene ? scene->Find("Boot") : nullptr;
  return object ? object->GetComponent<Boot>() : nullptr;
}

void Boot::ShowStopped(const std::string& title, const std::string& reason, StopChoices choices) {
  Scene& scene = Scene::Current();
  if (SceneObject* old = stopScreen_.Get()) scene.DestroyImmediate(old);
  stopScreen_.Reset();
  auto original = BuiltinTemplate("Prefabs/StartError");
  if (!original) {
    Log::Error("Start-up: built-in template Prefabs/StartError is not available; no failure screen");
    return;
  }
  SceneObject* screen = scene.Instantiate(*original, scene.Find("Exp"), false);
  stopScreen_ = screen;
  for (auto [path, text] : {std::pair{"panel/title", &title}, std::pair{"panel/text", &reason}}) {
    SceneObject* o = screen->Find(path);
    if (Text* t = o ? o->GetComponent<Text>() : nullptr)
      t->SetText(*text);
    else
      Log::Error(std::string("Start-up: the failure screen has no text at \"") + path + "\"");
  }
  Ref<Boot> self(this);
  auto bind = [&](const char* path, std::function<void()> then, bool closes) {
    SceneObject* o = screen->Find(path);
    Button* b = o ? o->GetComponent<Button>() : nullptr;
    if (!b) {
      Log::Error(std::string("Start-up: the failure screen has no button at \"") + path + "\"");
      return;
    }
    o->SetActive(true);
    b->onClick.AddListener([self, then = std::move(then), closes] {
      Boot* boot = self.Get();
      if (!boot) return;
      if (closes) {
        if (SceneObject* s = boot->stopScreen_.Get()) Scene::Current().DestroyImmediate(s);
        boot->stopScreen_.Reset();
      }
      then();
    });
  };
  if (choices.retry) bind("panel/bnts/retry", std::move(choices.retry), true);
  if (choices.offline) bind("panel/bnts/offline", std::move(choices.offline), true);
  bind(
      "panel/bnts/quit", [server = services.session] { server->unityExit(); }, false);
  // The screen covers the console's button: it offers its own, so that a
  // tester can read the errors that stopped the start.
  bind(
      "log", [] { ToggleLogConsole(); }, false);
}

void Boot::setStystemStyle(SceneObject* root) {
  std::string cameraText = Preferences::GetString("cameraColor", DefaultColorText("#000000"));
  if (SceneObject* cameraObject = Scene::Current().Find("MainCamera"); cameraObject && !cameraText.empty()) {
    if (auto color = ParseStoredColor("cameraColor", cameraText)) {
      if (auto* camera = cameraObject->GetComponent<Camera>()) camera->backgroundColor = *color;
    }
  }

  // The shared engine material of the file: every caller (and every
  // template that names it) gets the same object.
  std::shared_ptr<Material> glow = FindMaterial(Resources::Source(), "Materials/发光");
  std::string hade = Preferences::GetString("hadeColor", DefaultColorText("#00DCFF"));
  std::string hade2 = Preferences::GetString("hadeColor2", DefaultColorText("#8C8C8C"));
  if (glow && !hade.empty() && !hade2.empty()) {
    auto c1 = ParseStoredColor("hadeColor", hade);
    auto c2 = ParseStoredColor("hadeColor2", hade2);
    if (c1) glow->SetColor("_color", *c1);
    if (c2) glow->SetColor("_color2", *c2);
  }

  if (!root) return;
  for (Renderer* renderer : root->GetComponentsInChildren<Renderer>(true)) {
    const auto& current = renderer->SharedMaterials();
    std::vector<std::shared_ptr<Material>> next(current.size());
    for (size_t i = 0; i < current.size(); ++i) {
      const auto& m = current[i];
      if (!m) continue;  // an empty slot stays empty
      if (m->name.rfind("发光", 0) == 0 && glow)
        next[i] = glow;
      else
        next[i] = m->Copy();
    }
    renderer->SetSharedMaterials(std::move(next));
  }
}

void Boot::reload() {
  Scene& scene = Scene::Current();
  if (SceneObject* exp = scene.Find("Exp")) {
    while (exp->ChildCount() > 0) scene.DestroyImmediate(exp->Child(exp->ChildCount() - 1));
  }
  if (SceneObject* camera = scene.Find("MainCamera")) camera->transform.SetPosition({0, 0, 0});
  if (SceneObject* data = scene.Find("ExperimentDataManager")) scene.DestroyImmediate(data);
  if (SceneObject* loader = scene.Find("LoadABManager")) scene.DestroyImmediate(loader);
  experimentRoot_.Reset();
  loading.Reset();
  InitFrameWork();
}

// --- QuitApp, NoSplashImage, the first scene --------------------------------

void QuitApp::quit() {
  Log::Info("点击了退出");
  if (Engine* engine = Engine::CurrentOrNull()) engine->Quit();
}

namespace {
bool splashStopped = false;
}

void NoSplashImage::Run() {
  if (splashStopped) return;
  // The desktop player draws no splash screen; stopping it is immediate.
  splashStopped = true;
}

bool NoSplashImage::HasRun() { return splashStopped; }

void RegisterQuitOperations() {
  HostOperations::Register("QuitApp.quit", [] { QuitApp::quit(); });
  HostOperations::Register("QuitApp.HideToBackground", [] { QuitApp::HideToBackground(); });
}

GameDataManager* Boot::Session() {
  GameDataManager* session = GameDataManager::Instance();
  session->flows = services.session;
  return session;
}

Boot* CreateFirstScene(Scene& scene, StartUpServices services) {
  RegisterQuitOperations();
  scene.CreateObject("Exp");
  SceneObject* camera = scene.CreateObject("MainCamera");
  camera->SetTag("MainCamera");
  // The main camera clears to its background colour (the stored
  // "cameraColor" once start-up applies it; black until then), never to a
  // sky: the colour view's choice must show.
  auto* mainCamera = camera->AddComponent<Camera>();
  mainCamera->clearFlags = CameraClearFlags::SolidColor;
  mainCamera->backgroundColor = Color{0, 0, 0, 1};
  // Pointer routing for every panel and overlay; without it no button can be pressed.
  SceneObject* events = scene.CreateObject("EventSystem");
  events->SetSurvivesSceneChange(true);
  events->AddComponent<EventSystem>();
  SceneObject* boot = scene.CreateObject("Boot");
  boot->AddComponent<QuitApp>();
  return boot->AddComponent<Boot>(std::move(services));
}

}  // namespace lab
