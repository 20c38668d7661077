// The start page, the end page and the title bar's top menu through the
// real sequencer, dispatcher and launchers, with templates that have the
// documented children, pressed as a user would press them and on the
// deterministic clock. The server calls and views are the pages'
// connection points, answered by the tests.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "boot/Boot.h"
#include "boot/GameDataManager.h"
#include "engine/ExperimentDataManager.h"
#include "engine/ExperimentManager.h"
#include "engine/ExperimentStepManager.h"
#include "engine/StepLaunchers.h"
#include "platform/audio/AudioSource.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneObject.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Graphic.h"
#include "platform/ui/Text.h"
#include "plugins/panels/ExpPlugin_TopMenu.h"
#include "plugins/panels/StartOverLaunchers.h"
#include "views/Toast.h"

namespace lab {
namespace {

SceneObject* Control(SceneObject* parent, const std::string& name) {
  SceneObject* o = parent->CreateChild(name);
  o->AddComponent<RectTransform>();
  return o;
}
SceneObject* ButtonAt(SceneObject* parent, const std::string& name) {
  SceneObject* o = Control(parent, name);
  o->AddComponent<Image>();
  o->AddComponent<Button>();
  return o;
}
SceneObject* Label(SceneObject* parent, const std::string& name, const std::string& text) {
  SceneObject* o = Control(parent, name);
  o->AddComponent<Text>()->SetText(text);
  return o;
}

std::shared_ptr<SceneObject> Page(const std::string& name, const std::string& button, bool withResultLabels) {
  std::shared_ptr<SceneObject> root = SceneObject::NewDetached(name);
  root->AddComponent<RectTransform>();
  SceneObject* bg = Control(root.get(), "bg");
  Label(bg, "title", name);
  if (withResultLabels) {
    Label(bg, "time", "用时：00:00");
    Label(bg, "score", "得分：0");
  }
  ButtonAt(bg, button);
  return root;
}

std::shared_ptr<SceneObject> TitleTemplate(bool withOptional) {
  std::shared_ptr<SceneObject> root = SceneObject::NewDetached("ExperimentTitle");
  root->AddComponent<RectTransform>();
  Control(Control(root.get(), "bg"), "title");
  SceneObject* left = Control(root.get(), "left");
  ButtonAt(left, "report");
  if (withOptional) ButtonAt(left, "feedback");
  SceneObject* schedule = Control(left, "schedule");
  Control(schedule, "time");
  Control(schedule, "progress");
  SceneObject* right = Control(root.get(), "right");
  Control(right, "voice")->AddComponent<Toggle>();
  ButtonAt(right, "setting");
  if (withOptional) ButtonAt(right, "color");
  ButtonAt(right, "quit");
  return root;
}

// What a server call of a page was asked and how to answer it.
struct Call {
  std::string what;
  RunLinks::Reply reply;
};

class StartOverTest : public ::testing::Test {
 protected:
  StartOverTest() {
    Log::SetStderrEnabled(false);
    logId_ = Log::Subscribe([this](const LogMessage& m) { log.push_back(m); });
    StepLaunchers::Clear();
    RegisterEngineLaunchers();
    RegisterStartOverLaunchers();
    // A step the test completes itself.
    StepLaunchers::Register("continue", [this](StepContext& c) { held.push_back(c.myAction); });
    templates["exp_plugins/ui/startexperiment/startexperiment|StartExperiment"] =
        Page("StartExperiment", "start", false);
    templates["exp_plugins/ui/overexperiment/overexperiment|OverExperiment"] = Page("OverExperiment", "over", true);
    templates["exp_plugins/ui/experimenttitle/experimenttitle|ExperimentTitle"] = TitleTemplate(true);
    BootLinks::loadAB = [this](const std::string& abPath, const std::string& name,
                               bool) -> std::shared_ptr<const SceneObject> {
      auto it = templates.find(abPath + "|" + name);
      return it == templates.end() ? nullptr : it->second;
    };
    RunLinks::createUnitySingle = [this](RunLinks::Reply reply) {
      calls.push_back({"createUnitySingle", std::move(reply)});
      EXPECT_TRUE(ExperimentDataManager::Instance()->isTiming) << "the clock starts before the record request";
    };
    RunLinks::singleUnityClearing = [this](std::int32_t score, std::int32_t lodstate, RunLinks::Reply reply) {
      calls.push_back(
          {"singleUnityClearing " + std::to_string(score) + " " + std::to_string(lodstate), std::move(reply)});
    };
    RunLinks::unityDoubleClearing = [this](bool is100, RunLinks::Reply reply) {
      calls.push_back({std::string("unityDoubleClearing ") + (is100 ? "true" : "false"), std::move(reply)});
    };
    RunLinks::loadView = [this](const std::string& path) -> std::shared_ptr<const SceneObject> {
      auto it = views.find(path);
      return it == views.end() ? nullptr : it->second;
    };
    for (const char* path : {"Prefabs/GameOverView", "Prefabs/GamePkOverView", "Prefabs/ReportView",
                             "Prefabs/FeedbackView", "Prefabs/SettingView", "Prefabs/ColorView"}) {
      std::string name = std::string(path).substr(8);
      views[path] = SceneObject::NewDetached(name);
    }

    Scene& scene = engine.GetScene();
    // Made before the pages, as start-up does: its clock ticks before them.
    ExperimentDataManager::Instance();
    exp = scene.CreateObject("Exp");
    exp->AddComponent<Canvas>();
    root = exp->CreateChild("Root");
    dispatcher = root->AddComponent<ExperimentStepManager>();
    engine.Step();
  }
  ~StartOverTest() override {
    AudioListener::SetPause(false);
    BootLinks::loadAB = nullptr;
    RunLinks::Clear();
    FrameLinks::Clear();
    StepLaunchers::Clear();
    Log::Unsubscribe(logId_);
    Log::SetStderrEnabled(true);
  }

  void Step(const std::string& json) {
    dispatcher->analysis(lab::Json::parse(json), 0, exp, root, nullptr, [this] {
      ++completions;
      // The step is launched before the clock starts and the record is asked for.
      timingAtCompletion = ExperimentDataManager::Instance()->isTiming;
      callsAtCompletion = calls.size();
    });
  }
  void RunFor(double seconds) {
    const double until = engine.Time() + seconds - 1e-9;
    while (engine.Time() < until) engine.Step();
  }
  SceneObject* ExpChild(const std::string& name, SceneObject* parent = nullptr) const {
    parent = parent ? parent : exp;
    for (size_t i = 0; i < parent->ChildCount(); ++i)
      if (parent->Child(i)->Name() == name && parent->Child(i)->IsAlive()) return parent->Child(i);
    return nullptr;
  }
  int CountChildren(const std::string& name, SceneObject* parent = nullptr) const {
    parent = parent ? parent : exp;
    int n = 0;
    for (size_t i = 0; i < parent->ChildCount(); ++i)
      if (parent->Child(i)->Name() == name && parent->Child(i)->IsAlive()) ++n;
    return n;
  }
  static std::string TextAt(SceneObject* o, const char* path) {
    SceneObject* t = o ? o->Find(path) : nullptr;
    Text* label = t ? t->GetComponent<Text>() : nullptr;
    return label ? label->text() : "<no label>";
  }
  static Button* ButtonOf(SceneObject* o, const char* path) {
    SceneObject* b = o ? o->Find(path) : nullptr;
    return b ? b->GetComponent<Button>() : nullptr;
  }
  // Texts of the overlays the toast service shows now.
  std::vector<std::string> Overlays() const {
    std::vector<std::string> out;
    Toast* toast = Toast::InstanceOrNull();
    if (!toast) return out;
    toast->Owner()->ForEachInTree([&](SceneObject* o) {
      if (o == toast->Owner() || !o->IsAlive()) return;
      if (auto* t = o->GetComponent<Text>(); t && !t->text().empty()) out.push_back(t->text());
    });
    return out;
  }
  bool HasOverlay(const std::string& text) const {
    auto all = Overlays();
    return std::find(all.begin(), all.end(), text) != all.end();
  }
  int Logged(LogLevel level, const std::string& part) const {
    return static_cast<int>(std::count_if(log.begin(), log.end(), [&](const LogMessage& m) {
      return m.level == level && m.text.find(part) != std::string::npos;
    }));
  }

  Engine engine{EngineSettings{.deterministic = true}};
  std::vector<LogMessage> log;
  std::map<std::string, std::shared_ptr<SceneObject>> templates;
  std::map<std::string, std::shared_ptr<SceneObject>> views;
  std::vector<Call> calls;
  std::vector<std::function<void()>> held;
  SceneObject* exp;
  SceneObject* root;
  ExperimentStepManager* dispatcher;
  int completions = 0;
  std::optional<bool> timingAtCompletion;
  size_t callsAtCompletion = 0;

 private:
  LogSubscriberId logId_ = 0;
};

// --- start page ---------------------------------------------------------------

TEST_F(StartOverTest, TheStartPageWaitsForItsPressThenCompletesOnceStartsTheClockAndAsksForTheRecord) {
  Step(R"({"startExperiment": {}})");
  SceneObject* page = ExpChild("StartExperiment(Clone)");
  ASSERT_NE(page, nullptr);
  RunFor(2);
  EXPECT_EQ(completions, 0);
  EXPECT_FALSE(ExperimentDataManager::Instance()->isTiming);
  EXPECT_TRUE(calls.empty());

  Ref<Button> start = ButtonOf(page, "bg/start");
  ASSERT_TRUE(start);
  start->Press();
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(timingAtCompletion, false);
  EXPECT_EQ(callsAtCompletion, 0u);
  EXPECT_EQ(ExpChild("StartExperiment(Clone)"), nullptr);
  auto* data = ExperimentDataManager::Instance();
  EXPECT_TRUE(data->isTiming);
  EXPECT_FLOAT_EQ(data->startTime, static_cast<float>(engine.Time()));
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].what, "createUnitySingle");

  // The page is gone: a second press (a stale handle, or the same frame) does nothing.
  if (Button* b = start.Get()) b->Press();
  RunFor(1);
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(calls.size(), 1u);
  EXPECT_EQ(data->timeText, "00:01");
}

TEST_F(StartOverTest, TheRecordReplyStoresTheIdOnlyWhenTheRecordWasCreated) {
  struct Case {
    const char* reply;
    std::int32_t expId;
  };
  const Case cases[] = {
      {R"({"status": 200, "data": {"id": 4321}})", 4321},
      {R"({"status": "200", "data": {"id": "77"}})", 77},
      {R"({"status": 500, "data": {"id": 4321}})", 9},
      {R"({"status": 200})", 9},
      {R"({"status": 200, "data": {"id": "x"}})", 9},
      {R"({"data": {"id": 4321}})", 9},
      {"null", 9},
      {"[1, 2]", 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    calls.clear();
    GameDataManager::Instance()->expId = 9;
    Step(R"({"startExperiment": {}})");
    ButtonOf(ExpChild("StartExperiment(Clone)"), "bg/start")->Press();
    ASSERT_EQ(calls.size(), 1u);
    calls[0].reply(lab::Json::parse(c.reply));
    EXPECT_EQ(GameDataManager::Instance()->expId, c.expId);
  }
}

TEST_F(StartOverTest, InAMatchTheStartPageGoesAtOnceAndStartsTheClockWithoutAServerCall) {
  GameDataManager::Instance()->expType = "double";
  Step(R"({"startExperiment": {}})");
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(timingAtCompletion, false);
  EXPECT_EQ(ExpChild("StartExperiment(Clone)"), nullptr);
  EXPECT_TRUE(ExperimentDataManager::Instance()->isTiming);
  EXPECT_TRUE(calls.empty());
}

TEST_F(StartOverTest, WithoutTheApiClientTheRunStillStartsAndTheMissingRequestIsLoggedOnce) {
  RunLinks::createUnitySingle = nullptr;
  for (int run = 0; run < 2; ++run) {
    Step(R"({"startExperiment": {}})");
    ButtonOf(ExpChild("StartExperiment(Clone)"), "bg/start")->Press();
  }
  EXPECT_EQ(completions, 2);
  EXPECT_TRUE(ExperimentDataManager::Instance()->isTiming);
  EXPECT_EQ(Logged(LogLevel::Warning, "createUnitySingle) is not connected yet"), 1);
}

TEST_F(StartOverTest, AFailingFirstStepStillLeavesTheClockRunning) {
  dispatcher->analysis(lab::Json::parse(R"({"startExperiment": {}})"), 0, exp, root, nullptr,
                       [] { throw std::runtime_error("template BlackBoard is not available"); });
  Button* start = ButtonOf(ExpChild("StartExperiment(Clone)"), "bg/start");
  ASSERT_NE(start, nullptr);
  EXPECT_THROW(start->Press(), std::runtime_error);
  EXPECT_EQ(ExpChild("StartExperiment(Clone)"), nullptr);
  EXPECT_TRUE(ExperimentDataManager::Instance()->isTiming);
  EXPECT_EQ(calls.size(), 1u);
}

// --- end page -----------------------------------------------------------------

TEST_F(StartOverTest, TheEndPageReportsStopsTheClockAndShowsTheRunsTimeAndScore) {
  ExperimentDataManager::Instance()->timeStarts();
  RunFor(65.7);
  Step(R"({"overExperiment": {}})");
  EXPECT_EQ(completions, 0) << "the end page never completes a step";
  SceneObject* page = ExpChild("OverExperiment(Clone)");
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].what, "singleUnityClearing 100 1");
  auto* data = ExperimentDataManager::Instance();
  EXPECT_FALSE(data->isTiming);
  RunFor(0.5);
  EXPECT_EQ(data->timeText, "01:05");
  EXPECT_EQ(TextAt(page, "bg/time"), "用时：01:05");
  EXPECT_EQ(TextAt(page, "bg/score"), "得分：100");

  // Its button only asks the user to wait.
  ButtonOf(page, "bg/over")->Press();
  EXPECT_TRUE(HasOverlay("正在结算请稍后"));
  EXPECT_NE(ExpChild("OverExperiment(Clone)"), nullptr);
  RunFor(1.6);
  EXPECT_FALSE(HasOverlay("正在结算请稍后")) << "the toast goes after 1.5 s";
}

TEST_F(StartOverTest, TheResultsScreenOpensOnceAfterTheReplyOrAfterFiveSeconds) {
  struct Case {
    const char* name;
    const char* expType;
    std::optional<double> replyAt;  // seconds after the page opened; none: never
    double opensAt;
    const char* screen;
    const char* call;
  };
  const Case cases[] = {
      {"no reply", "single", std::nullopt, 5.0, "GameOverView(Clone)", "singleUnityClearing 100 1"},
      {"reply at once", "single", 0.0, 1.0, "GameOverView(Clone)", "singleUnityClearing 100 1"},
      {"reply at 2 s", "single", 2.0, 3.0, "GameOverView(Clone)", "singleUnityClearing 100 1"},
      {"reply at 4.5 s", "single", 4.5, 5.0, "GameOverView(Clone)", "singleUnityClearing 100 1"},
      {"match, reply at 1 s", "double", 1.0, 2.0, "GamePkOverView(Clone)", "unityDoubleClearing true"},
      {"match, no reply", "double", std::nullopt, 5.0, "GamePkOverView(Clone)", "unityDoubleClearing true"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    calls.clear();
    GameDataManager::Instance()->expType = c.expType;
    Step(R"({"overExperiment": {}})");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].what, c.call);
    const double opened = engine.Time();
    std::optional<double> shownAt;
    bool replied = false;
    while (engine.Time() - opened < 7.0) {
      if (c.replyAt && !replied && engine.Time() - opened >= *c.replyAt - 1e-9) {
        calls[0].reply(nullptr);  // an empty reply body is a reply too
        replied = true;
      }
      engine.Step();
      if (!shownAt && ExpChild(c.screen)) shownAt = engine.Time() - opened;
    }
    ASSERT_TRUE(shownAt.has_value());
    EXPECT_NEAR(*shownAt, c.opensAt, 0.07);
    EXPECT_EQ(CountChildren(c.screen), 1);
    EXPECT_EQ(ExpChild("OverExperiment(Clone)"), nullptr);
    // A late reply finds no page.
    calls[0].reply(nullptr);
    RunFor(2);
    EXPECT_EQ(CountChildren(c.screen), 1);
    DestroyImmediate(ExpChild(c.screen));
  }
}

TEST_F(StartOverTest, WithoutResultsScreenTheEndPageStaysAndSaysSoOnce) {
  RunLinks::loadView = nullptr;
  RunLinks::singleUnityClearing = nullptr;
  Step(R"({"overExperiment": {}})");
  RunFor(12);
  EXPECT_NE(ExpChild("OverExperiment(Clone)"), nullptr);
  EXPECT_EQ(Logged(LogLevel::Warning, "the run report (singleUnityClearing) is not connected yet"), 1);
  EXPECT_EQ(Logged(LogLevel::Warning, "the results screen (Prefabs/GameOverView) is not connected yet"), 1);
  EXPECT_EQ(TextAt(ExpChild("OverExperiment(Clone)"), "bg/score"), "得分：100");
}

TEST_F(StartOverTest, OverExperimentRemovesTheHintFirst) {
  struct Case {
    bool withHint;
    const char* logged;
  };
  for (const Case& c : {Case{true, "hint：Hint(Clone)"}, Case{false, "hint："}}) {
    SCOPED_TRACE(c.logged);
    log.clear();
    if (c.withHint) Control(exp, "Hint(Clone)");
    Step(R"({"overExperiment": {}})");
    EXPECT_EQ(ExpChild("Hint(Clone)"), nullptr);
    EXPECT_NE(ExpChild("OverExperiment(Clone)"), nullptr);
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const LogMessage& m) { return m.text == c.logged; }));
    DestroyImmediate(ExpChild("OverExperiment(Clone)"));
  }
}

// --- the whole run: title bar, start, a step, end -----------------------------

class RunTest : public StartOverTest {
 protected:
  void Build(bool withOptional = true) {
    templates["exp_plugins/ui/experimenttitle/experimenttitle|ExperimentTitle"] = TitleTemplate(withOptional);
    lab::Json script = lab::Json::parse(R"({
      "experimentName": "<b>串联电路</b>",
      "inits": {},
      "start": {"startExperiment": {}},
      "steps": [{"continue": {}}, {"continue": {}}],
      "over": {"overExperiment": {}}
    })");
    // The sequencer brings its own dispatcher: a root without one.
    if (dispatcher) DestroyImmediate(dispatcher->Owner());
    dispatcher = nullptr;
    root = exp->CreateChild("Root");
    manager = root->AddComponent<ExperimentManager>();
    manager->Init(script);
    title = ExpChild("ExperimentTitle(Clone)");
    ASSERT_NE(title, nullptr);
    menu = title->GetComponent<ExpPlugin_TopMenu>();
    ASSERT_NE(menu, nullptr);
  }
  std::string Clock() const { return TextAt(title, "left/schedule/time"); }

  ExperimentManager* manager = nullptr;
  SceneObject* title = nullptr;
  ExpPlugin_TopMenu* menu = nullptr;
};

TEST_F(RunTest, TheTitleBarClockFollowsTheRunFromStartToEnd) {
  Build();
  Text* name = title->Find("bg/title")->GetComponent<Text>();
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->text(), "<b>串联电路</b>");
  EXPECT_EQ(name->fontSize(), 30);
  EXPECT_EQ(name->color, Color(0, 0, 0, 1));
  EXPECT_EQ(name->alignment(), TextAnchor::MiddleCenter);
  Text* clock = title->Find("left/schedule/time")->GetComponent<Text>();
  ASSERT_NE(clock, nullptr);
  EXPECT_EQ(clock->fontSize(), 20);
  EXPECT_EQ(clock->alignment(), TextAnchor::MiddleCenter);

  RunFor(3);
  EXPECT_EQ(Clock(), "00:00") << "the clock waits for the start page";
  ButtonOf(ExpChild("StartExperiment(Clone)"), "bg/start")->Press();
  ASSERT_EQ(held.size(), 1u);
  RunFor(65.7);
  EXPECT_EQ(Clock(), "01:05");
  held[0]();
  RunFor(10);
  EXPECT_EQ(Clock(), "01:15");
  ASSERT_EQ(held.size(), 2u);
  held[1]();
  // "over": the clock stops and the last time stays.
  SceneObject* page = ExpChild("OverExperiment(Clone)");
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(ExperimentDataManager::Instance()->stepText, "100%");
  RunFor(0.5);
  EXPECT_EQ(Clock(), "01:15");
  EXPECT_EQ(TextAt(page, "bg/time"), "用时：01:15");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].what, "singleUnityClearing 100 1");
}

TEST_F(RunTest, TheVoiceToggleSilencesAndRestoresEverySound) {
  Build();
  Toggle* voice = title->Find("right/voice")->GetComponent<Toggle>();
  ASSERT_NE(voice, nullptr);
  struct Case {
    bool on;
    bool paused;
    const char* toast;
  };
  for (const Case& c : {Case{false, true, "声音已关闭"}, Case{true, false, "声音已开启"}}) {
    SCOPED_TRACE(c.toast);
    voice->SetIsOn(c.on);
    EXPECT_EQ(AudioListener::Pause(), c.paused);
    EXPECT_TRUE(HasOverlay(c.toast));
    RunFor(1.6);
    EXPECT_FALSE(HasOverlay(c.toast));
  }
}

TEST_F(RunTest, EachMenuViewOpensOnceUnderTheMenu) {
  struct Case {
    const char* button;
    const char* view;
  };
  const Case cases[] = {{"left/report", "ReportView(Clone)"},
                        {"left/feedback", "FeedbackView(Clone)"},
                        {"right/setting", "SettingView(Clone)"},
                        {"right/color", "ColorView(Clone)"}};
  Build();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    Button* b = ButtonOf(title, c.button);
    ASSERT_NE(b, nullptr);
    b->Press();
    b->Press();
    EXPECT_EQ(CountChildren(c.view, title), 1);
    // Closed by the view itself: the button opens it again.
    DestroyImmediate(ExpChild(c.view, title));
    b->Press();
    EXPECT_EQ(CountChildren(c.view, title), 1);
  }
}

TEST_F(RunTest, ATitleBarWithoutTheOptionalButtonsWorksAndMissingViewsAreLoggedOnce) {
  RunLinks::loadView = nullptr;
  Build(false);
  EXPECT_EQ(Logged(LogLevel::Error, "Top menu"), 0);
  for (int i = 0; i < 3; ++i) ButtonOf(title, "left/report")->Press();
  EXPECT_EQ(ExpChild("ReportView(Clone)", title), nullptr);
  EXPECT_EQ(Logged(LogLevel::Warning, "the view Prefabs/ReportView is not connected yet"), 1);
}

TEST_F(RunTest, QuitGoesToTheSessionsExitRequestWhenConnected) {
  int exits = 0;
  RunLinks::expExit = [&] { ++exits; };
  Build();
  ButtonOf(title, "right/quit")->Press();
  EXPECT_EQ(exits, 1);
  EXPECT_FALSE(engine.QuitRequested());
}

TEST_F(RunTest, LeavingAsksFirstThenStopsTheClockAndQuits) {
  struct Case {
    const char* name;
    const char* expType;
    std::int32_t expId;
    const char* question;
    bool confirm;
    bool quitsAtOnce;
    const char* report;  // expected report call, "" for none
  };
  const Case cases[] = {
      {"cancelled", "single", 0, "是否退出实验？", false, false, ""},
      {"no record yet", "single", 0, "是否退出实验？", true, true, ""},
      {"with a record", "single", 31, "是否退出实验？", true, false, "singleUnityClearing 50 0"},
      {"match", "double", 8, "是否向对方投降(将扣除所押注的金蛋)?", true, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Engine fresh{EngineSettings{.deterministic = true}};
    calls.clear();
    ExperimentDataManager::Instance()->timeStarts();
    GameDataManager* session = GameDataManager::Instance();
    session->expType = c.expType;
    session->expId = c.expId;
    session->score = 50;
    exp = fresh.GetScene().CreateObject("Exp");
    dispatcher = nullptr;
    Build();
    ButtonOf(title, "right/quit")->Press();
    ASSERT_TRUE(HasOverlay(c.question));
    SceneObject* dialog = Toast::Instance()->Owner()->FindDeep(c.confirm ? "affirm" : "cancel");
    ASSERT_NE(dialog, nullptr);
    dialog->GetComponent<Button>()->Press();
    EXPECT_FALSE(HasOverlay(c.question));
    EXPECT_EQ(session->exit, c.confirm);
    EXPECT_EQ(ExperimentDataManager::Instance()->isTiming, !c.confirm);
    EXPECT_EQ(fresh.QuitRequested(), c.quitsAtOnce);
    if (*c.report) {
      ASSERT_EQ(calls.size(), 1u);
      EXPECT_EQ(calls[0].what, c.report);
      fresh.Step();
      EXPECT_FALSE(fresh.QuitRequested()) << "waits for the report";
      calls[0].reply(nullptr);
      fresh.Step();
      EXPECT_TRUE(fresh.QuitRequested());
    } else {
      EXPECT_TRUE(calls.empty());
    }
    if (c.confirm) {
      // A second request only says it was pressed already.
      ButtonOf(title, "right/quit")->Press();
      EXPECT_TRUE(HasOverlay("已经点击过了"));
      EXPECT_FALSE(HasOverlay(c.question));
    }
  }
}

}  // namespace
}  // namespace lab
