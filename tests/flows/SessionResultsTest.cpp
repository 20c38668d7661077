// The session's reports, exits and results screens against the real
// development server, started by the test on a loopback port: what the
// server stored is read back from it. Replies come through the real HTTP
// client; on the deterministic clock a reply arrives in the frame after
// its request, a dropped connection is a failed request.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "engine/ExperimentDataManager.h"
#include "flows/Boot.h"
#include "flows/SessionServer.h"
#include "net/ApiRequest.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneObject.h"
#include "platform/net/Http.h"
#include "platform/net/curl/CurlHttpClient.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Text.h"
#include "session/Config.h"
#include "session/GameDataManager.h"
#include "support/LabServerProcess.h"
#include "support/PlainResources.h"
#include "views/Toast.h"

namespace lab {
namespace {

constexpr std::int32_t kUid = 7;
constexpr std::int32_t kOpponent = 8;

class SessionResults : public ::testing::Test {
 protected:
  SessionResults() {
    Log::SetStderrEnabled(false);
    logId_ = Log::Subscribe([this](const LogMessage& m) { log.push_back(m); });
    savedApi_ = Config::apiBaseUrl;
    Config::apiBaseUrl = server.ApiBase();
    HttpClient::SetCurrent(MakeCurlHttpClient());
    exp = engine.GetScene().CreateObject("Exp");
    data = ExperimentDataManager::Instance();
    session = GameDataManager::Instance();
    session->flows = &serverHalf;
    session->uid = kUid;
    session->token = "tok-7";
    session->userAgent = "labplayer tests";
    session->markname = "simple_circuit";
  }
  ~SessionResults() override {
    HttpClient::SetCurrent(nullptr);
    Config::apiBaseUrl = savedApi_;
    Log::Unsubscribe(logId_);
    Log::SetStderrEnabled(true);
  }

  // Steps until `done` (at most `seconds` of game time); true when it held.
  template <typename F>
  bool StepUntil(F done, double seconds = 10) {
    const double until = engine.Time() + seconds;
    while (!done() && engine.Time() < until && !engine.QuitRequested()) engine.Step();
    return done();
  }
  void RunFor(double seconds) {
    const double until = engine.Time() + seconds - 1e-9;
    while (engine.Time() < until && !engine.QuitRequested()) engine.Step();
  }
  // A single run with a record on the server; the clock runs.
  void StartSingleRun() {
    ApiRequest::Instance()->createUnitySingle(
        [this](const lab::Json& reply) { session->expId = reply["data"]["id"].get<std::int32_t>(); });
    ASSERT_TRUE(StepUntil([this] { return session->expId != 0; }));
    data->timeStarts();
  }
  int Count(const std::string& name) const {
    int n = 0;
    for (size_t i = 0; i < exp->ChildCount(); ++i) n += exp->Child(i)->IsAlive() && exp->Child(i)->Name() == name;
    return n;
  }
  // Game seconds from now until the screen opens; nullopt when it does not
  // within `seconds`.
  std::optional<double> SecondsUntilScreen(const std::string& name, double seconds = 8) {
    const double from = engine.Time();
    if (!StepUntil([&] { return Count(name) > 0; }, seconds)) return std::nullopt;
    return engine.Time() - from;
  }
  void Confirm() {
    SceneObject* affirm = Toast::Instance()->Owner()->FindDeep("affirm");
    ASSERT_NE(affirm, nullptr) << "no dialog";
    affirm->GetComponent<Button>()->Press();
  }
  // The reports the server stored for `endpoint` ("singleUnityClearing").
  std::vector<lab::Json> Reports(const std::string& endpoint) const {
    std::vector<lab::Json> out;
    for (const lab::Json& r : Rows("reports"))
      if (r["endpoint"].is_string() && r["endpoint"].get<std::string>().find(endpoint) != std::string::npos)
        out.push_back(r);
    return out;
  }
  // Toast overlays with `text` that appeared while stepping `seconds`.
  int ToastsShownWhile(const std::string& text, double seconds, const std::function<void()>& eachFrame = {}) {
    std::vector<Ref<SceneObject>> seen;
    const double until = engine.Time() + seconds;
    auto look = [&] {
      Toast::Instance()->Owner()->ForEachInTree([&](SceneObject* o) {
        Text* t = o->IsAlive() ? o->GetComponent<Text>() : nullptr;
        if (!t || t->text() != text) return;
        for (const auto& r : seen)
          if (r.Get() == o) return;
        seen.emplace_back(o);
      });
    };
    look();
    while (engine.Time() < until) {
      engine.Step();
      look();
      if (eachFrame) eachFrame();
    }
    return static_cast<int>(seen.size());
  }
  lab::Json Rows(const std::string& what) const {
    lab::Json j = server.Control(what);
    return j.is_object() && j.contains(what) ? j[what] : lab::Json::array();
  }
  int Logged(const std::string& part) const {
    int n = 0;
    for (const LogMessage& m : log) n += m.text.find(part) != std::string::npos;
    return n;
  }

  test::LabServerProcess server{
      {"--user", "7:tok-7:学生:a.png:100", "--user", "8:tok-8:对手:b.png:100", "--log", "/dev/null"}};
  // The results screens as plain objects: what opens, and when, is the
  // point here (the screens themselves: ResultViewsTest).
  test::PlainResources screens{{"Prefabs/GameOverView", "Prefabs/GamePkOverView"}};
  // The session's server half under test; it outlives the engine.
  SessionServer serverHalf;
  Engine engine{EngineSettings{.deterministic = true}};
  std::vector<LogMessage> log;
  SceneObject* exp = nullptr;
  ExperimentDataManager* data = nullptr;
  GameDataManager* session = nullptr;

 private:
  std::string savedApi_;
  LogSubscriberId logId_ = 0;
};

// The results screen comes one second after the report's reply, or five
// seconds after the exit when no reply comes; once.
TEST_F(SessionResults, AnExitShowsTheResultsOneSecondAfterTheReplyOrAtFiveSeconds) {
  struct Case {
    const char* name;
    bool drop;
    double opensAt;
  };
  for (const Case& c : {Case{"reply", false, 1.0}, Case{"no reply", true, 5.0}}) {
    SCOPED_TRACE(c.name);
    session->exit = session->ended = session->resultsShown = false;
    session->expId = 0;
    server.Switch("/experimentdetails/singleUnityClearing", c.drop ? "drop" : "off");
    StartSingleRun();
    session->score = 50;
    session->expExit();
    Confirm();
    EXPECT_TRUE(session->exit);
    EXPECT_FALSE(data->isTiming);
    const std::optional<double> at = SecondsUntilScreen("GameOverView(Clone)");
    ASSERT_TRUE(at.has_value());
    EXPECT_NEAR(*at, c.opensAt, 0.1);
    RunFor(6);
    EXPECT_EQ(Count("GameOverView(Clone)"), 1) << "the other timer opens nothing";
    // The session is still the same, with the real user and token.
    EXPECT_EQ(GameDataManager::InstanceOrNull(), session);
    EXPECT_EQ(session->uid, kUid);
    EXPECT_EQ(session->token, "tok-7");
    EXPECT_FALSE(engine.QuitRequested());
    for (size_t i = exp->ChildCount(); i-- > 0;) DestroyImmediate(exp->Child(i));
  }
  // The stored report of the answered exit: not finished, with progress.
  const std::vector<lab::Json> reports = Reports("singleUnityClearing");
  ASSERT_GE(reports.size(), 1u);
  const lab::Json body = reports[0]["body"];
  EXPECT_EQ(body["score"], 50);
  EXPECT_EQ(body["lodstate"], 0);
  EXPECT_TRUE(body.contains("progress"));
}

TEST_F(SessionResults, AnExitBeforeTheRecordExistsQuitsAtOnceWithoutAReport) {
  data->timeStarts();
  session->expExit();
  Confirm();
  EXPECT_TRUE(engine.QuitRequested());
  EXPECT_EQ(Count("GameOverView(Clone)"), 0);
  EXPECT_TRUE(Reports("Clearing").empty());
  // A second press only says it was pressed already.
  session->expExit();
  EXPECT_EQ(Toast::Instance()->Owner()->FindDeep("affirm"), nullptr);
}

// At 59:00 the limit fires once: one toast, one report, one screen; the
// screen comes even when the report is never answered.
TEST_F(SessionResults, TheTimeLimitFiresOnceAndReachesTheResultsScreen) {
  struct Case {
    const char* name;
    bool drop;
    double opensAt;
  };
  for (const Case& c : {Case{"reply", false, 1.0}, Case{"no reply", true, 5.0}}) {
    SCOPED_TRACE(c.name);
    session->exit = session->ended = session->resultsShown = false;
    const size_t before = Reports("singleUnityClearing").size();
    server.Switch("/experimentdetails/singleUnityClearing", c.drop ? "drop" : "off");
    StartSingleRun();
    session->score = 100;
    // The clock shows 58:59.5 now.
    data->startTime = static_cast<float>(engine.Time()) - (59 * 60 - 0.5f);
    ASSERT_TRUE(StepUntil([this] { return !data->isTiming; }, 2));
    EXPECT_EQ(session->time, "59:00");
    const double stoppedAt = engine.Time();
    std::optional<double> openedAt;
    EXPECT_EQ(ToastsShownWhile("时间已用完", 7,
                               [&] {
                                 if (!openedAt && Count("GameOverView(Clone)") > 0)
                                   openedAt = engine.Time() - stoppedAt;
                               }),
              1);
    ASSERT_TRUE(openedAt.has_value());
    EXPECT_NEAR(*openedAt, c.opensAt, 0.1);
    EXPECT_EQ(Count("GameOverView(Clone)"), 1);
    const std::vector<lab::Json> reports = Reports("singleUnityClearing");
    EXPECT_EQ(reports.size() - before, c.drop ? 0u : 1u) << "one report (a dropped one is not stored)";
    if (!c.drop) {
      const lab::Json body = reports.back()["body"];
      EXPECT_EQ(body["time"], "59:00");
      EXPECT_EQ(body["lodstate"], 1) << "score 100 is finished";
      EXPECT_FALSE(body.contains("progress"));
    }
    for (size_t i = exp->ChildCount(); i-- > 0;) DestroyImmediate(exp->Child(i));
  }
}

// After the first end of a run, a second one sends nothing and opens nothing.
TEST_F(SessionResults, ASecondEndSendsNothingAndOpensNothing) {
  StartSingleRun();
  data->startTime = static_cast<float>(engine.Time()) - 59 * 60;
  ASSERT_TRUE(StepUntil([this] { return Count("GameOverView(Clone)") == 1; }));
  const size_t reports = Rows("reports").size();
  const size_t requests = Rows("requests").size();
  // The user confirms an exit afterwards, and a late match end arrives.
  session->expExit();
  Confirm();
  serverHalf.unityOverExp(true);
  RunFor(7);
  EXPECT_EQ(Count("GameOverView(Clone)"), 1);
  EXPECT_EQ(Count("GamePkOverView(Clone)"), 0);
  EXPECT_EQ(Rows("reports").size(), reports);
  EXPECT_EQ(Rows("requests").size(), requests) << "no request reached the server since";
  EXPECT_FALSE(engine.QuitRequested());
}

// An empty script: no percentage to measure, progress and score 0.
TEST_F(SessionResults, ZeroStepsGiveProgressAndScoreZero) {
  StartSingleRun();
  data->setStepCount(0, 0);
  EXPECT_EQ(session->uidSchedule, 0);
  EXPECT_EQ(session->score, 0);
  EXPECT_EQ(data->stepText, "0%");
  session->expExit();
  Confirm();
  ASSERT_TRUE(StepUntil([this] { return Count("GameOverView(Clone)") == 1; }));
  const std::vector<lab::Json> reports = Reports("singleUnityClearing");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0]["body"]["score"], 0);
  EXPECT_EQ(reports[0]["body"]["progress"], "0%||0");
}

// A match: the invitee's surrender names the inviter in "uid" and itself
// in "uid2"; an accepted surrender opens the match results.
TEST_F(SessionResults, ASurrenderReportsTheRolesAndOpensTheMatchResults) {
  session->expType = "double";
  session->invite = 0;
  session->pkUserInfo = {{"id", kOpponent}, {"username", "对手"}, {"headportrait", "b.png"}};
  session->expId = 900;
  serverHalf.pkUnityOk();  // the match's record
  for (int i = 0; i < 5; ++i) engine.Step();
  session->score = 40;
  session->uidSchedule = 40.5;
  session->betEgg = 2;
  session->pkBetEgg = 3;
  session->pkScore = 70;
  data->timeStarts();
  session->expExit();
  Confirm();
  EXPECT_TRUE(session->exit);
  ASSERT_TRUE(SecondsUntilScreen("GamePkOverView(Clone)").has_value());
  RunFor(6);
  EXPECT_EQ(Count("GamePkOverView(Clone)"), 1);
  const std::vector<lab::Json> reports = Reports("unityPkSurrenderAndScore");
  ASSERT_EQ(reports.size(), 1u);
  const lab::Json& b = reports[0]["body"];
  EXPECT_EQ(b["uid"], kOpponent);
  EXPECT_EQ(b["uid2"], kUid);
  EXPECT_EQ(b["score"], 70);
  EXPECT_EQ(b["pkscore"], 40);
  EXPECT_EQ(b["geteggs"], 3);
  EXPECT_EQ(b["beteggs"], 2);
  EXPECT_DOUBLE_EQ(b["schedule"].get<double>(), 40.5);
}

// The match's calls as the server received them: paths, member names and
// order, values by role.
TEST_F(SessionResults, TheMatchCallsCarryTheirMembersInOrder) {
  session->expType = "double";
  session->invite = 1;
  session->pkUserInfo = {{"id", kOpponent}, {"username", "对手"}};
  session->expId = 902;
  session->betEgg = 4;
  session->pkStep = 1;
  struct Case {
    const char* endpoint;
    std::function<void()> call;
    const char* body;  // the members as sent, in order
  };
  const Case cases[] = {
      {"/unityPk/pkUnityOk", [this] { serverHalf.pkUnityOk(); },
       R"({"uid":7,"pkUid":8,"pkId":902,"markname":"simple_circuit"})"},
      {"/unityPk/pkUnityLoadingSchedule", [this] { serverHalf.pkUnityLoadingSchedule(2); },
       R"({"uid":7,"pkUid":8,"pkId":902,"loadingState":2})"},
      {"/unityPk/sendUnityPkEgg", [this] { serverHalf.sendUnityPkEgg(); },
       R"({"uid":7,"pkUid":8,"pkId":902,"egg":4,"invite":1})"},
      // 66.67 %: score 66, the schedule as its text.
      {"/unityPk/unityPkStep", [this] { session->setSchedule(66.67, 2); },
       R"({"uid":7,"pkuid":8,"pkid":902,"invite":1,"step":2,"pkStep":1,"schedule":"66.67","score":66,)"
       R"("markname":"simple_circuit","type":null})"},
      {"/unityPk/unityExitPk", [this] { serverHalf.unityOverExp(true); },
       R"({"uid":7,"pkuid":8,"pkid":902,"markname":"simple_circuit"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.endpoint);
    const size_t before = Rows("requests").size();
    c.call();
    for (int i = 0; i < 5; ++i) engine.Step();
    const lab::Json requests = Rows("requests");
    ASSERT_EQ(requests.size(), before + 1);
    const lab::Json& r = requests[before];
    EXPECT_EQ(r["endpoint"], c.endpoint);
    EXPECT_EQ(lab::ParseJsonOrDiscarded(r["body"].get<std::string>()).dump(), c.body);
  }
  EXPECT_EQ(session->score, 66);
  EXPECT_EQ(Count("GamePkOverView(Clone)"), 1);
}

// A match whose clock reaches 59:00: one toast, one match result (own run
// not finished), then the match results.
TEST_F(SessionResults, AMatchAtTheTimeLimitSendsOneResult) {
  session->expType = "double";
  session->invite = 1;
  session->pkUserInfo = {{"id", kOpponent}};
  session->expId = 903;
  session->score = 30;
  serverHalf.pkUnityOk();  // the match's record
  for (int i = 0; i < 5; ++i) engine.Step();
  data->timeStarts();
  data->startTime = static_cast<float>(engine.Time()) - 59 * 60;
  EXPECT_EQ(ToastsShownWhile("时间已用完", 7), 1);
  EXPECT_EQ(Count("GamePkOverView(Clone)"), 1);
  int results = 0;
  lab::Json body;
  for (const lab::Json& r : Rows("requests"))
    if (r["endpoint"] == "/experimentdetails/unityDoubleClearing") {
      ++results;
      body = lab::ParseJsonOrDiscarded(r["body"].get<std::string>());
    }
  EXPECT_EQ(results, 1);
  EXPECT_EQ(body["score"], 30);
  EXPECT_EQ(body["uid"], kUid);
  EXPECT_EQ(body["uid2"], kUid);
  EXPECT_EQ(body["time"], "59:00");
}

// The opponent finished the match first: the surrender is answered with
// status 400, the player says so and ends the match itself.
TEST_F(SessionResults, ASurrenderAfterTheOpponentFinishedEndsTheMatchWithAToast) {
  session->expType = "double";
  session->invite = 1;
  session->pkUserInfo = {{"id", kOpponent}, {"username", "对手"}};
  session->expId = 904;
  serverHalf.pkUnityOk();
  for (int i = 0; i < 5; ++i) engine.Step();
  // The opponent's own result report, with the opponent's identification.
  const std::string now = "1700000000000";
  const lab::Json result = {{"id", 904},    {"uid", kUid},    {"time", "02:00"},   {"geteggs", 1},     {"score", 0},
                            {"beteggs", 1}, {"pkscore", 100}, {"uid2", kOpponent}, {"schedule", 100.0}};
  const test::RawReply finished = server.Request("POST", "/api8101/brel/experimentdetails/unityDoubleClearing",
                                                 {{"content-type", "application/json"},
                                                  {"uid", ApiRequest::Encrypt(kOpponent)},
                                                  {"now", now},
                                                  {"s", ApiRequest::Encrypt(now)},
                                                  {"token", "tok-8"},
                                                  {"unity", now},
                                                  {"X-Requested-With", "XMLHttpRequest"}},
                                                 result.dump());
  ASSERT_EQ(finished.status, 200) << finished.body;
  data->timeStarts();
  session->expExit();
  Confirm();
  int toasts = 0;
  std::optional<double> openedAt;
  const double confirmedAt = engine.Time();
  toasts = ToastsShownWhile("对方已投降", 2, [&] {
    if (!openedAt && Count("GamePkOverView(Clone)") > 0) openedAt = engine.Time() - confirmedAt;
  });
  EXPECT_EQ(toasts, 1);
  ASSERT_TRUE(openedAt.has_value());
  EXPECT_LT(*openedAt, 0.5) << "at the reply, not at the fallback";
  RunFor(6);
  EXPECT_EQ(Count("GamePkOverView(Clone)"), 1);
  int exits = 0;
  for (const lab::Json& r : Rows("requests")) exits += r["endpoint"] == "/unityPk/unityExitPk";
  EXPECT_EQ(exits, 1) << "the match end tells the server";
}

// Leaving a match before it starts reports it and quits on the reply, or
// after a few seconds of real time when none comes; never before.
TEST_F(SessionResults, LeavingAMatchQuitsOnTheReportsReplyOrAfterAFewSeconds) {
  session->expType = "double";
  session->pkUserInfo = {{"id", kOpponent}};
  session->expId = 901;
  struct Case {
    const char* name;
    const char* mode;
    double atLeast, atMost;  // wall-clock seconds
  };
  for (const Case& c : {Case{"reply", "off", 0, 1.5}, Case{"no reply", "drop", 2.9, 3.6}}) {
    SCOPED_TRACE(c.name);
    server.Switch("/unityPk/pkUnityExit", c.mode);
    Engine fresh{EngineSettings{.deterministic = false}};
    session = GameDataManager::Instance();
    session->flows = &serverHalf;
    session->uid = kUid;
    session->token = "tok-7";
    session->expType = "double";
    session->pkUserInfo = {{"id", kOpponent}};
    session->expId = 901;
    session->leaving = false;  // each case leaves its own match
    const auto start = std::chrono::steady_clock::now();
    serverHalf.unityExit();
    EXPECT_FALSE(fresh.QuitRequested()) << "waits for its report";
    while (!fresh.QuitRequested() && std::chrono::steady_clock::now() - start < std::chrono::seconds(6)) fresh.Step();
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_TRUE(fresh.QuitRequested());
    EXPECT_GE(took, c.atLeast);
    EXPECT_LE(took, c.atMost);
  }
}

}  // namespace
}  // namespace lab
