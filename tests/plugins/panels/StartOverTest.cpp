// The start page, the end page and the title bar's top menu through the
// real sequencer, dispatcher and launchers, with templates that have the
// documented children, pressed as a user would press them and on the
// deterministic clock. The views are test templates served as the built-in
// resources would serve them. No API server answers here: every request
// fails, as with a network that is down (tests/net has the runs against a
// real server).

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/ExperimentDataManager.h"
#include "engine/ExperimentManager.h"
#include "engine/ExperimentStepManager.h"
#include "engine/StepLaunchers.h"
#include "flows/SessionServer.h"
#include "platform/audio/AudioSource.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneObject.h"
#include "platform/net/Http.h"
#include "platform/net/curl/CurlHttpClient.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Graphic.h"
#include "platform/ui/Text.h"
#include "plugins/panels/ExpPlugin_TopMenu.h"
#include "plugins/panels/StartOverLaunchers.h"
#include "session/Config.h"
#include "session/GameDataManager.h"
#include "support/LabServerProcess.h"
#include "support/PlainResources.h"
#include "support/StandInTemplates.h"
#include "views/Toast.h"

namespace lab {
namespace {

// Each builder returns the new child, so nested paths are written from the inside out:
// Control(Control(root, "bg"), "title") gives bg/title. The paths passed to Find in the tests must
// match what these helpers build.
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

// The start or end page as a detached tree, to be cloned when a step asks for it. The time and
// score labels hold zero texts on purpose: a test that later reads "用时：01:05" knows that the
// running code wrote it.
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

// bg/title and left/schedule/time are left without a Text component. The tests find one there
// after Build, with size and alignment set, so it must come from the title bar's set-up and not
// from this template.
std::shared_ptr<SceneObject> TitleTemplate(bool withOptional) {
  std::shared_ptr<SceneObject> root = SceneObject::NewDetached("ExperimentTitle");
  root->AddComponent<RectTransform>();
  Control(Control(root.get(), "bg"), "title");
  SceneObject* left = Control(root.get(), "left");
  ButtonAt(left, "report");
  // feedback and color are the two buttons a title bar may lack. Leaving them out must not produce
  // a "Top menu" error, which one of the run tests checks.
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

// Builds a scene with an Exp canvas, a Root carrying the dispatcher, and launchers for the start
// and end steps. Step feeds one step to the dispatcher and RunFor moves time on. Since no server
// answers, requests are counted through the error lines they leave in log.
class StartOverTest : public ::testing::Test {
 protected:
  StartOverTest() {
    // Failing requests are the normal case here, so their error lines are kept off the console and
    // collected through the subscription below. The destructor turns the console output back on.
    Log::SetStderrEnabled(false);
    logId_ = Log::Subscribe([this](const LogMessage& m) { log.push_back(m); });
    // The launcher registry is shared by all tests in the process, so it is emptied before the
    // known set goes in.
    StepLaunchers::Clear();
    RegisterEngineLaunchers();
    RegisterStartOverLaunchers();
    // A step the test completes itself.
    StepLaunchers::Register("continue", [this](StepContext& c) { held.push_back(c.myAction); });
    // A key is a path and the template's name joined by a bar. The object that appears under Exp
    // carries the template's name with "(Clone)" added, which is what the tests look up.
    templates["exp_plugins/ui/startexperiment/startexperiment|StartExperiment"] =
        Page("StartExperiment", "start", false);
    templates["exp_plugins/ui/overexperiment/overexperiment|OverExperiment"] = Page("OverExperiment", "over", true);
    templates["exp_plugins/ui/experimenttitle/experimenttitle|ExperimentTitle"] = TitleTemplate(true);
    test::ServeTemplateTable(templates);

    Scene& scene = engine.GetScene();
    // Made before the pages, as start-up does: its clock ticks before them.
    ExperimentDataManager::Instance();
    GameDataManager::Instance()->flows = &serverHalf;
    exp = scene.CreateObject("Exp");
    exp->AddComponent<Canvas>();
    root = exp->CreateChild("Root");
    dispatcher = root->AddComponent<ExperimentStepManager>();
    engine.Step();
  }
  ~StartOverTest() override {
    // The pause flag is global. A test that fails halfway with the sound switched off would
    // otherwise leave the next one silenced.
    AudioListener::SetPause(false);
    // The "continue" launcher captures this fixture, so it must leave the registry before the
    // fixture is gone.
    StepLaunchers::Clear();
    // This has to happen in the destructor's body: members are destroyed afterwards in reverse
    // order, log before engine, and a message logged while the engine shuts down would be pushed
    // into a dead vector.
    Log::Unsubscribe(logId_);
    Log::SetStderrEnabled(true);
  }

  // The completion callback records the clock and the request count at the moment the step
  // completes, so a test can tell what happened before completion from what the same press did
  // after it.
  void Step(const std::string& json) {
    dispatcher->analysis(lab::Json::parse(json), 0, exp, root, nullptr, [this] {
      ++completions;
      // The step is launched before the clock starts and the record is asked for.
      timingAtCompletion = ExperimentDataManager::Instance()->isTiming;
      requestsAtCompletion = FailedRequests("/experimentdetails/createUnitySingle");
    });
  }
  void RunFor(double seconds) {
    // The small allowance absorbs rounding in the summed frame times. If the frames of a
    // two-second run add up to 1.9999999999, the loop ends there instead of taking one frame too
    // many.
    const double until = engine.Time() + seconds - 1e-9;
    while (engine.Time() < until) engine.Step();
  }
  // Looks at direct children only, of Exp unless a parent is given, and skips objects that are
  // destroyed but still listed. Returns null when there is none, which the tests use to show that
  // a page has gone.
  SceneObject* ExpChild(const std::string& name, SceneObject* parent = nullptr) const {
    parent = parent ? parent : exp;
    for (size_t i = 0; i < parent->ChildCount(); ++i)
      if (parent->Child(i)->Name() == name && parent->Child(i)->IsAlive()) return parent->Child(i);
    return nullptr;
  }
  // ExpChild stops at the first match and cannot show a duplicate, so the tests that require a
  // single screen count with this.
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
    // A missing object or component gives a marker text rather than a crash or an empty string, so
    // a failed comparison shows that the label itself was absent.
    return label ? label->text() : "<no label>";
  }
  // Accepts a null object, so the result of ExpChild can be passed straight in. The result is null
  // if the page, the path or the Button is missing.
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
      // This return skips a single object, not the whole walk. The service's own object is passed
      // over, and only live objects with a non-empty text count as shown.
      if (o == toast->Owner() || !o->IsAlive()) return;
      if (auto* t = o->GetComponent<Text>(); t && !t->text().empty()) out.push_back(t->text());
    });
    return out;
  }
  // Compares the whole text of an overlay, so a longer message that merely contains the given one
  // does not count.
  bool HasOverlay(const std::string& text) const {
    auto all = Overlays();
    return std::find(all.begin(), all.end(), text) != all.end();
  }
  // Failed requests to `path` ("" any): one detailed error line each.
  int FailedRequests(const std::string& path = "") const {
    // The match is on part of the line, so an empty path counts requests to any address under the
    // base. The base is read at the time of the call, which keeps this right for a fixture that
    // changes it.
    return Logged(LogLevel::Error, "请求失败!\nURL: " + Config::apiBaseUrl + path);
  }
  // Counts since the log was last cleared. Tests that loop over cases clear it first when they
  // need the numbers of one pass.
  int Logged(LogLevel level, const std::string& part) const {
    return static_cast<int>(std::count_if(log.begin(), log.end(), [&](const LogMessage& m) {
      return m.level == level && m.text.find(part) != std::string::npos;
    }));
  }

  // The views as plain templates served as the built-in resources.
  test::PlainResources views{{"Prefabs/GameOverView", "Prefabs/GamePkOverView", "Prefabs/ReportView",
                              "Prefabs/FeedbackView", "Prefabs/SettingView", "Prefabs/ColorView"}};
  // The session's server half: the end page's reports and the exit's
  // dialogs go through it as in the player. It outlives the engine.
  SessionServer serverHalf;
  Engine engine{EngineSettings{.deterministic = true}};
  std::vector<LogMessage> log;
  std::map<std::string, std::shared_ptr<SceneObject>> templates;
  // Completions of the "continue" steps in the order they were launched. Calling held[0]()
  // finishes the first such step and lets the sequencer go on to the next.
  std::vector<std::function<void()>> held;
  SceneObject* exp;
  SceneObject* root;
  ExperimentStepManager* dispatcher;
  int completions = 0;
  // Empty until a step completes. Comparing it with false therefore proves two things: the step
  // did complete, and the clock was not yet running when it did.
  std::optional<bool> timingAtCompletion;
  int requestsAtCompletion = 0;

 private:
  LogSubscriberId logId_ = 0;
};

// --- start page ---------------------------------------------------------------

TEST_F(StartOverTest, TheStartPageWaitsForItsPressThenCompletesOnceStartsTheClockAndAsksForTheRecord) {
  Step(R"({"startExperiment": {}})");
  SceneObject* page = ExpChild("StartExperiment(Clone)");
  ASSERT_NE(page, nullptr);
  // Two idle seconds show that the page does not complete on a timer.
  RunFor(2);
  EXPECT_EQ(completions, 0);
  EXPECT_FALSE(ExperimentDataManager::Instance()->isTiming);

  // A Ref rather than a raw pointer, because the press destroys the page together with this
  // button. Get() can then be asked later whether the button still exists.
  Ref<Button> start = ButtonOf(page, "bg/start");
  ASSERT_TRUE(start);
  start->Press();
  EXPECT_EQ(completions, 1);
  // With the checks further down this pins the order inside one press: the step completes with the
  // clock stopped and no request sent, and only then does the clock start and the request go out.
  EXPECT_EQ(timingAtCompletion, false);
  EXPECT_EQ(requestsAtCompletion, 0);
  EXPECT_EQ(ExpChild("StartExperiment(Clone)"), nullptr);
  auto* data = ExperimentDataManager::Instance();
  EXPECT_TRUE(data->isTiming);
  // No frame is stepped between the press and this check, so the clock's start must equal the
  // current engine time.
  EXPECT_FLOAT_EQ(data->startTime, static_cast<float>(engine.Time()));
  // The record request went (and failed: no server here); the run goes on
  // without a record.
  EXPECT_EQ(FailedRequests("/experimentdetails/createUnitySingle"), 1);
  EXPECT_EQ(GameDataManager::Instance()->expId, 0);

  // The page is gone: a second press (a stale handle, or the same frame) does nothing.
  if (Button* b = start.Get()) b->Press();
  RunFor(1);
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(FailedRequests(), 1);
  EXPECT_EQ(data->timeText, "00:01");
}

// Hands replies directly to StoreCreatedRecord. Status and id may be numbers or numeric strings
// ("200" with "77" stores 77). A failed or missing status, a missing or non-numeric id, and a
// reply that is not an object leave the old id alone and must not throw.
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
    // Set anew for each row: 9 is the value that remains when a reply is rejected, so an id stored
    // by an earlier row cannot hide a mistake.
    GameDataManager::Instance()->expId = 9;
    StoreCreatedRecord(lab::Json::parse(c.reply));
    EXPECT_EQ(GameDataManager::Instance()->expId, c.expId);
  }
}

TEST_F(StartOverTest, InAMatchTheStartPageGoesAtOnceAndStartsTheClockWithoutAServerCall) {
  // The mode must be in the session before the step is launched. No frame runs between Step and
  // the checks, so the page completes and goes within the launch itself.
  GameDataManager::Instance()->expType = "double";
  Step(R"({"startExperiment": {}})");
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(timingAtCompletion, false);
  EXPECT_EQ(ExpChild("StartExperiment(Clone)"), nullptr);
  EXPECT_TRUE(ExperimentDataManager::Instance()->isTiming);
  EXPECT_EQ(FailedRequests(), 0) << "no server call in a match";
}

// The completion launches the next step, and here that throws. The exception must reach whoever
// pressed the button, yet the page is removed, the clock started and the request sent, so the work
// after the completion may not depend on its returning normally.
TEST_F(StartOverTest, AFailingFirstStepStillLeavesTheClockRunning) {
  dispatcher->analysis(lab::Json::parse(R"({"startExperiment": {}})"), 0, exp, root, nullptr,
                       [] { throw std::runtime_error("template BlackBoard is not available"); });
  Button* start = ButtonOf(ExpChild("StartExperiment(Clone)"), "bg/start");
  ASSERT_NE(start, nullptr);
  EXPECT_THROW(start->Press(), std::runtime_error);
  EXPECT_EQ(ExpChild("StartExperiment(Clone)"), nullptr);
  EXPECT_TRUE(ExperimentDataManager::Instance()->isTiming);
  EXPECT_EQ(FailedRequests("/experimentdetails/createUnitySingle"), 1) << "the request went (and failed)";
}

// --- end page -----------------------------------------------------------------

TEST_F(StartOverTest, TheEndPageReportsStopsTheClockAndShowsTheRunsTimeAndScore) {
  // No start page is run here, so the clock is started by hand.
  ExperimentDataManager::Instance()->timeStarts();
  RunFor(65.7);
  Step(R"({"overExperiment": {}})");
  EXPECT_EQ(completions, 0) << "the end page never completes a step";
  SceneObject* page = ExpChild("OverExperiment(Clone)");
  ASSERT_NE(page, nullptr);
  // Counted before any further frame, which shows that the report goes out while the page is being
  // launched.
  EXPECT_EQ(FailedRequests("/experimentdetails/singleUnityClearing"), 1);
  auto* data = ExperimentDataManager::Instance();
  EXPECT_FALSE(data->isTiming);
  // Tells a stopped clock from a running one: 65.7 s shows as 01:05 because fractions are dropped,
  // and half a second more would make 66.2 s, or 01:06, if it still ran.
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

// Without a reply (the report failed) the results screen opens five seconds
// after the end page, once; the reply cases run against a real server in
// tests/net.
TEST_F(StartOverTest, WithoutAReplyTheResultsScreenOpensOnceAfterFiveSeconds) {
  struct Case {
    const char* expType;
    const char* screen;
  };
  for (const Case& c : {Case{"single", "GameOverView(Clone)"}, Case{"double", "GamePkOverView(Clone)"}}) {
    SCOPED_TRACE(c.expType);
    GameDataManager* session = GameDataManager::Instance();
    session->flows = &serverHalf;
    session->expType = c.expType;
    // Both passes share one session. The flags left by the first are cleared so that the second
    // end page is treated as the end of a new run.
    session->ended = session->resultsShown = false;
    Step(R"({"overExperiment": {}})");
    const double opened = engine.Time();
    std::optional<double> shownAt;
    // Runs the full eight seconds instead of stopping when the screen appears, so that a second
    // screen opened after the first would be caught by the count below.
    while (engine.Time() - opened < 8.0) {
      engine.Step();
      if (!shownAt && ExpChild(c.screen)) shownAt = engine.Time() - opened;
    }
    ASSERT_TRUE(shownAt.has_value());
    // The time is read after a whole frame has passed, so it may lie slightly beyond five seconds.
    // The tolerance allows for that.
    EXPECT_NEAR(*shownAt, 5.0, 0.07);
    EXPECT_EQ(CountChildren(c.screen), 1);
    EXPECT_EQ(ExpChild("OverExperiment(Clone)"), nullptr);
    DestroyImmediate(ExpChild(c.screen));
  }
}

// --- against the development server ------------------------------------------

class StartOverServerTest : public StartOverTest {
 protected:
  StartOverServerTest() {
    // The base address is a process-wide setting, so it is saved here and put back in the
    // destructor. The server member is already constructed when this body runs, which is why its
    // address can be asked for.
    savedApi_ = Config::apiBaseUrl;
    Config::apiBaseUrl = server.ApiBase();
    HttpClient::SetCurrent(MakeCurlHttpClient());
    GameDataManager* session = GameDataManager::Instance();
    // The uid and token must agree with the user passed to the server process below. Change them
    // together.
    session->uid = 7;
    session->token = "tok-7";
    session->markname = "simple_circuit";
  }
  ~StartOverServerTest() override {
    // The destructor's body runs before the members are destroyed, so the client is taken out
    // while the server process still exists.
    HttpClient::SetCurrent(nullptr);
    Config::apiBaseUrl = savedApi_;
  }
  // Asks the server process for one of its tables; Control here is the server's method, not the
  // helper above. A reply without that table becomes an empty array, so callers can take its size
  // or loop over it.
  lab::Json Rows(const std::string& what) const {
    lab::Json j = server.Control(what);
    return j.is_object() && j.contains(what) ? j[what] : lab::Json::array();
  }
  template <typename F>
  bool StepUntil(F done, double seconds = 10) {
    // The limit is in engine time. The condition is asked again after the loop, so one that comes
    // true on the last frame still counts. It is called repeatedly and should have no side
    // effects.
    const double until = engine.Time() + seconds;
    while (!done() && engine.Time() < until) engine.Step();
    return done();
  }

  test::LabServerProcess server{{"--user", "7:tok-7:学生", "--log", "/dev/null"}};

 private:
  std::string savedApi_;
};

// The press creates the record on the server; its id goes into the session.
TEST_F(StartOverServerTest, TheStartPageCreatesTheRecord) {
  Step(R"({"startExperiment": {}})");
  ButtonOf(ExpChild("StartExperiment(Clone)"), "bg/start")->Press();
  GameDataManager* session = GameDataManager::Instance();
  // The id is 0 until the reply has been stored, so a non-zero value means that the round trip is
  // complete.
  ASSERT_TRUE(StepUntil([&] { return session->expId != 0; }));
  const lab::Json records = Rows("records");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["id"], session->expId);
  EXPECT_EQ(records[0]["uid"], 7);
  EXPECT_EQ(records[0]["markname"], "simple_circuit");
  // 0 marks a record whose run is still open; the next test sees 1 once the report has been
  // answered.
  EXPECT_EQ(records[0]["lodstate"], 0);
}

// The end page's report finishes the record; the results screen opens one
// second after the reply, or at five seconds when the report is never
// answered; once.
TEST_F(StartOverServerTest, TheEndPageFinishesTheRecordAndOpensTheResultsOnce) {
  struct Case {
    const char* name;
    const char* mode;
    double opensAt;
    std::int64_t lodstate;
  };
  GameDataManager* session = GameDataManager::Instance();
  // In the first pass the report is answered, so the screen opens at 1 s and the record is
  // finished. In the second it is dropped, so the screen waits for the 5 s limit and the record
  // stays open.
  for (const Case& c : {Case{"reply", "off", 1.0, 1}, Case{"dropped", "drop", 5.0, 0}}) {
    SCOPED_TRACE(c.name);
    session->ended = session->resultsShown = false;
    // Without this the wait below would pass at once on the id of the first pass, before the new
    // record existed.
    session->expId = 0;
    server.Switch("/experimentdetails/singleUnityClearing", c.mode);
    Step(R"({"startExperiment": {}})");
    ButtonOf(ExpChild("StartExperiment(Clone)"), "bg/start")->Press();
    ASSERT_TRUE(StepUntil([&] { return session->expId != 0; }));
    Step(R"({"overExperiment": {}})");
    const double opened = engine.Time();
    ASSERT_TRUE(StepUntil([&] { return ExpChild("GameOverView(Clone)") != nullptr; }, 8));
    EXPECT_NEAR(engine.Time() - opened, c.opensAt, 0.1);
    // After an opening at 1 s this runs on to 7 s, past the five-second limit, so a limit that
    // still fired after the reply would show up as a second screen.
    RunFor(6);
    EXPECT_EQ(CountChildren("GameOverView(Clone)"), 1);
    EXPECT_EQ(ExpChild("OverExperiment(Clone)"), nullptr);
    // The server keeps the records of both passes, so the right one is found by its id and not by
    // position.
    lab::Json record;
    for (const lab::Json& r : Rows("records"))
      if (r["id"] == session->expId) record = r;
    ASSERT_TRUE(record.is_object());
    EXPECT_EQ(record["lodstate"], c.lodstate);
    if (c.lodstate == 1) {
      EXPECT_EQ(record["score"], 100);
      EXPECT_DOUBLE_EQ(record["schedule"].get<double>(), 100.0);
    }
    DestroyImmediate(ExpChild("GameOverView(Clone)"));
  }
}

// A run that ended before (an exit, the time limit) sends nothing more
// from the end page and opens no second screen.
TEST_F(StartOverTest, AnEndPageAfterTheRunEndedSendsNothingAndOpensNothing) {
  GameDataManager* session = GameDataManager::Instance();
  // Claims the end of the run as another way out would have done. The claim succeeds once, so the
  // end page launched next finds it taken.
  ASSERT_TRUE(session->ClaimEnd());
  Step(R"({"overExperiment": {}})");
  RunFor(8);
  EXPECT_EQ(FailedRequests(), 0);
  EXPECT_EQ(ExpChild("GameOverView(Clone)"), nullptr);
  EXPECT_NE(ExpChild("OverExperiment(Clone)"), nullptr);
  EXPECT_FALSE(ExperimentDataManager::Instance()->isTiming);
}

TEST_F(StartOverTest, WithoutResultsScreenTheEndPageStaysAndSaysSo) {
  views.Clear();
  Step(R"({"overExperiment": {}})");
  // Twelve seconds is more than twice the five-second limit. The single error line expected below
  // shows that opening the screen is not tried again.
  RunFor(12);
  EXPECT_NE(ExpChild("OverExperiment(Clone)"), nullptr);
  EXPECT_EQ(Logged(LogLevel::Error, "the built-in template Prefabs/GameOverView is not available"), 1);
  EXPECT_EQ(TextAt(ExpChild("OverExperiment(Clone)"), "bg/score"), "得分：100");
}

TEST_F(StartOverTest, OverExperimentRemovesTheHintFirst) {
  struct Case {
    bool withHint;
    const char* logged;
  };
  // The logged line is a fixed prefix followed by the hint's name, or by nothing when there is no
  // hint.
  for (const Case& c : {Case{true, "hint：Hint(Clone)"}, Case{false, "hint："}}) {
    SCOPED_TRACE(c.logged);
    log.clear();
    if (c.withHint) Control(exp, "Hint(Clone)");
    Step(R"({"overExperiment": {}})");
    EXPECT_EQ(ExpChild("Hint(Clone)"), nullptr);
    EXPECT_NE(ExpChild("OverExperiment(Clone)"), nullptr);
    // Compared for equality, since the bare prefix of the second case is also contained in the
    // line of the first.
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const LogMessage& m) { return m.text == c.logged; }));
    DestroyImmediate(ExpChild("OverExperiment(Clone)"));
  }
}

// --- the whole run: title bar, start, a step, end -----------------------------

class RunTest : public StartOverTest {
 protected:
  // Runs a complete script through the sequencer, replacing the fixture's bare dispatcher. Step
  // cannot be used afterwards, because dispatcher is null. A failed ASSERT in here leaves only
  // this helper, not the calling test.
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
    // Cleared so that a later Build does not destroy the object a second time.
    dispatcher = nullptr;
    root = exp->CreateChild("Root");
    manager = root->AddComponent<ExperimentManager>(ExperimentFrame{InitTitleBar, nullptr});
    manager->Init(script);
    // Looked up with no frame in between, so Init itself must have put up the title bar.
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
  // The tags in the experiment's name stay in the text as the script has them.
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
  // The first script step is launched within the press, before another frame runs.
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
  // 65.7 s plus 10 s is 75.7 s, shown as 01:15. Half a second more would read 01:16 if the clock
  // had not stopped.
  EXPECT_EQ(Clock(), "01:15");
  EXPECT_EQ(TextAt(page, "bg/time"), "用时：01:15");
  EXPECT_EQ(FailedRequests("/experimentdetails/singleUnityClearing"), 1) << "the report went (and failed)";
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
    // The toggle means "sound on", so the listener's pause flag is expected to be its opposite.
    voice->SetIsOn(c.on);
    EXPECT_EQ(AudioListener::Pause(), c.paused);
    EXPECT_TRUE(HasOverlay(c.toast));
    RunFor(1.6);
    EXPECT_FALSE(HasOverlay(c.toast));
  }
}

// A sound held by the sound switch still plays: what waits for its end
// (a board, an audio step) goes on waiting, and it ends after it resumes.
TEST_F(RunTest, SoundsHeldByTheVoiceToggleDoNotEnd) {
  Build();
  Toggle* voice = title->Find("right/voice")->GetComponent<Toggle>();
  SceneObject* speaker = exp->CreateChild("speaker");
  auto* source = speaker->AddComponent<AudioSource>();
  // 1000 samples in one channel at 1000 per second make the one second that the timings below rely
  // on.
  source->clip = std::make_shared<AudioClip>("讲解", std::vector<std::int16_t>(1000, 0), 1, 1000);  // one second
  source->Play();
  RunFor(0.5);
  voice->SetIsOn(false);
  // Half a second of the clip is left, so a clip that ran on during these three seconds would have
  // ended.
  RunFor(3);
  EXPECT_TRUE(source->IsPlaying()) << "held, not ended";
  voice->SetIsOn(true);
  RunFor(0.3);
  EXPECT_TRUE(source->IsPlaying());
  // The clip has now played 0.5 + 0.3 + 0.4 = 1.2 s without the hold, past its end. At the check
  // before, it stood at 0.8 s.
  RunFor(0.4);
  EXPECT_FALSE(source->IsPlaying()) << "the rest of it played after the resume";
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
    // The menu must notice that its view was destroyed from outside. If it only remembered having
    // opened one, this press would do nothing.
    b->Press();
    EXPECT_EQ(CountChildren(c.view, title), 1);
  }
}

TEST_F(RunTest, ATitleBarWithoutTheOptionalButtonsWorksAndAMissingViewIsLogged) {
  views.Clear();
  Build(false);
  EXPECT_EQ(Logged(LogLevel::Error, "Top menu"), 0);
  ButtonOf(title, "left/report")->Press();
  EXPECT_EQ(ExpChild("ReportView(Clone)", title), nullptr);
  EXPECT_EQ(Logged(LogLevel::Error, "Top menu: the built-in template Prefabs/ReportView is not available"), 1);
}

TEST_F(RunTest, LeavingAsksFirstThenStopsTheClockAndQuitsOrReportsAndShowsTheResults) {
  struct Case {
    const char* name;
    const char* expType;
    std::int32_t expId;
    const char* question;
    bool confirm;
    bool quitsAtOnce;
    const char* report;  // the report's path, "" for none
    const char* screen;  // the results screen five seconds later (no reply here), "" for none
  };
  const Case cases[] = {
      {"cancelled", "single", 0, "是否退出实验？", false, false, "", ""},
      {"no record yet", "single", 0, "是否退出实验？", true, true, "", ""},
      {"with a record", "single", 31, "是否退出实验？", true, false, "/experimentdetails/singleUnityClearing",
       "GameOverView(Clone)"},
      {"match", "double", 8, "是否向对方投降(将扣除所押注的金蛋)?", true, false,
       "/experimentdetails/unityPkSurrenderAndScore", "GamePkOverView(Clone)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets an engine of its own, because a quit request or a session left by one case
    // would spoil the next. From here on time must be read from fresh, not from the fixture's
    // engine.
    Engine fresh{EngineSettings{.deterministic = true}};
    log.clear();
    // Started by hand, as no case presses the start page. Cancelling must leave the clock running
    // and confirming must stop it.
    ExperimentDataManager::Instance()->timeStarts();
    // A fresh session for each case, in the fresh scene.
    if (GameDataManager* old = GameDataManager::InstanceOrNull()) old->GetScene()->DestroyImmediate(old->Owner());
    GameDataManager* session = GameDataManager::Instance();
    session->flows = &serverHalf;
    session->expType = c.expType;
    session->expId = c.expId;
    session->score = 50;
    session->pkUserInfo = {{"id", 8}, {"username", "对手"}};
    exp = fresh.GetScene().CreateObject("Exp");
    // The old dispatcher belongs to another scene, so Build must not try to destroy it.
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
    // Confirming quits immediately only when the record id is 0 and there is nothing to report.
    // With an id the report goes out first and the results screen follows.
    EXPECT_EQ(fresh.QuitRequested(), c.quitsAtOnce);
    // The dereference tests the first character, so an empty path means that no request is
    // expected.
    EXPECT_EQ(FailedRequests(), *c.report ? 1 : 0);
    if (*c.report) {
      EXPECT_EQ(FailedRequests(c.report), 1);
    }
    if (c.confirm) {
      // A second request only says it was pressed already.
      ButtonOf(title, "right/quit")->Press();
      EXPECT_TRUE(HasOverlay("已经点击过了"));
      EXPECT_FALSE(HasOverlay(c.question));
    }
    // Time is measured from just after the answer. Stopping at 4.9 s and again at 5.1 s brackets
    // the five-second wait from both sides.
    const double at = fresh.Time();
    while (fresh.Time() - at < 4.9) fresh.Step();
    if (*c.screen) {
      EXPECT_EQ(ExpChild(c.screen), nullptr) << "not before five seconds";
      while (fresh.Time() - at < 5.1) fresh.Step();
      EXPECT_EQ(CountChildren(c.screen), 1);
    }
    // Repeated after the second press and the wait, so that neither of them can have sent another
    // report.
    EXPECT_EQ(FailedRequests(), *c.report ? 1 : 0) << "nothing more was sent";
  }
}

}  // namespace
}  // namespace lab
