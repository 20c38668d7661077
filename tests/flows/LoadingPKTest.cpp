// The two-player lobby on its shipped template, with the real API client
// against labserver; the match server's messages are handed to the
// session's message handler as the connection would. The lobby's timers run
// on the session's socket clock, a test clock here.

#include "flows/LoadingPK.h"
#include "flows/SessionServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "flows/Boot.h"
#include "platform/content/Resources.h"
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
#include "views/OverlayTemplates.h"

namespace fs = std::filesystem;

namespace lab {
namespace {

class LobbyTest : public ::testing::Test {
 protected:
  LobbyTest() {
    Log::SetStderrEnabled(false);
    logId_ = Log::Subscribe([this](const LogMessage& m) { log.push_back(m); });
    saved_ = Config::apiBaseUrl;
    Config::apiBaseUrl = server.ApiBase();
    HttpClient::SetCurrent(MakeCurlHttpClient());
    GameDataManager::SocketClock = [this] { return now; };
    RegisterOverlayTemplates();
    Resources::SetRoot(fs::path(LAB_SOURCE_DIR) / "content/resources");
    exp = engine.GetScene().CreateObject("Exp");
    session = GameDataManager::Instance();
    session->flows = &serverHalf;
    session->uid = 7;
    session->token = "tok-7";
    session->expType = "double";
    session->pkUserInfo = {{"id", 8}};
    session->expId = 500;
    session->markname = "simple_circuit";
  }
  ~LobbyTest() override {
    GameDataManager::SocketClock = nullptr;
    HttpClient::SetCurrent(nullptr);
    Config::apiBaseUrl = saved_;
    Log::Unsubscribe(logId_);
    Log::SetStderrEnabled(true);
  }
  LoadingPK* Open(int eggs) {
    session->egg = eggs;
    session->betEgg = eggs <= 0 ? 0 : 1;
    return OpenLobby();
  }
  // The lobby on the session as it is.
  LoadingPK* OpenLobby() {
    auto original = Resources::Load<SceneObject>("Prefabs/LoadingPK");
    if (!original) return nullptr;
    SceneObject* o = engine.GetScene().Instantiate(*original, exp, false);
    lobbyObject = o;
    LoadingPK* l = o->AddComponent<LoadingPK>(&serverHalf);
    Frame();
    return l;
  }
  void Frame() {
    engine.Step();
    now += 1.0 / 30;
    std::this_thread::sleep_for(std::chrono::microseconds(300));
  }
  void RunFor(double seconds) {
    const double until = now + seconds - 1e-9;
    while (now < until) Frame();
  }
  void Message(const std::string& text) { serverHalf.HandleWebSocketMessage(text); }
  int Count(const std::string& prefix) const {
    int n = 0;
    for (const auto& m : log) n += m.text.rfind(prefix, 0) == 0;
    return n;
  }
  int Requests(const std::string& endpoint) {
    const lab::Json all = server.Control("requests");
    int n = 0;
    for (const auto& r : all["requests"]) n += r.contains("endpoint") && r["endpoint"] == endpoint;
    return n;
  }
  // A label with `text` among the overlays under "Toast".
  bool ToastShown(const std::string& text) {
    SceneObject* toast = engine.GetScene().Find("Toast");
    std::function<bool(SceneObject*)> walk = [&](SceneObject* o) {
      if (Text* t = o->GetComponent<Text>(); t && t->text() == text) return true;
      for (size_t i = 0; i < o->ChildCount(); ++i)
        if (o->Child(i)->IsAlive() && walk(o->Child(i))) return true;
      return false;
    };
    return toast && walk(toast);
  }
  void PressQuit(const std::string& path) {
    auto original = Resources::Load<SceneObject>(path);
    ASSERT_TRUE(original);
    SceneObject* o = engine.GetScene().Instantiate(*original, exp, false);
    if (path == "Prefabs/Loading")
      o->AddComponent<Loading>(&serverHalf);
    else
      o->AddComponent<LoadingPK>(&serverHalf);
    Button* quit = o->Find("quit") ? o->Find("quit")->GetComponent<Button>() : nullptr;
    ASSERT_TRUE(quit);
    quit->onClick.Invoke();
    for (int i = 0; i < 300 && !engine.QuitRequested(); ++i) Frame();
    EXPECT_TRUE(engine.QuitRequested());
    EXPECT_EQ(Requests("/unityPk/pkUnityExit"), 1);
  }
  static std::string TextOf(const Ref<Text>& t) { return t ? t->text() : "<none>"; }
  int SelectedOption(LoadingPK* l) const {
    int on = -1, count = 0;
    for (int i = 0; i < 6; ++i)
      if (l->toggles[i] && l->toggles[i]->isOn()) on = i, ++count;
    return count == 1 ? on : -2;
  }

  test::LabServerProcess server{
      {"--user", "7:tok-7", "--user", "8:tok-8", "--user", "9:tok-9:无蛋:h.png:0", "--log", "/dev/null"}};
  SessionServer serverHalf;  // the session's server half, outliving the engine
  Engine engine{EngineSettings{.deterministic = true}};
  double now = 100;
  std::vector<LogMessage> log;
  SceneObject* exp = nullptr;
  Ref<SceneObject> lobbyObject;
  GameDataManager* session = nullptr;

 private:
  std::string saved_;
  LogSubscriberId logId_ = 0;
};

TEST_F(LobbyTest, StartQueriesTheOpponentAndReportsFailureAtFifteenSeconds) {
  LoadingPK* l = Open(10);
  ASSERT_TRUE(l);
  EXPECT_EQ(session->loadingState, 4);
  RunFor(0.3);
  EXPECT_EQ(Requests("/unityPk/pkUnityOk"), 1);
  EXPECT_EQ(Requests("/unityPk/pkUnityLoadingSchedule"), 1);
  // State 3 changes nothing and asks nothing.
  Message(R"({"type":"sendPkUnityLoadingSchedule","loadingState":3})");
  EXPECT_EQ(TextOf(l->stateText), "等待对手加载…");
  // State 2: the text, and one more query a second later.
  Message(R"({"type":"sendPkUnityLoadingSchedule","loadingState":2})");
  EXPECT_EQ(TextOf(l->stateText), "对方加载资源中");
  RunFor(1.2);
  EXPECT_EQ(Requests("/unityPk/pkUnityLoadingSchedule"), 2);
  RunFor(4);  // the query at 5 s
  EXPECT_EQ(Requests("/unityPk/pkUnityLoadingSchedule"), 3);
  RunFor(10);  // at 15 s: the failure state
  const lab::Json players = server.Control("players");
  int stored = -1;
  for (const auto& p : players["players"])
    if (p["uid"] == 7) stored = p["loadingState"].get<int>();
  EXPECT_EQ(stored, 5);
}

TEST_F(LobbyTest, BetsWithSevenEggsAndTheCountdownStartsTheRun) {
  LoadingPK* l = Open(7);
  ASSERT_TRUE(l);
  const std::uint64_t listeners = session->webSocketMessage.size();
  Message(R"({"type":"sendPkUnityLoadingSchedule","loadingState":4})");
  EXPECT_EQ(TextOf(l->stateText), "对方已经准备好了");
  Message(R"({"type":"connectUnitySucceed"})");
  EXPECT_FALSE(l->panel->ActiveSelf());
  EXPECT_TRUE(l->panel2->ActiveSelf());
  EXPECT_EQ(TextOf(l->eggText), "剩余金蛋:7");
  EXPECT_EQ(SelectedOption(l), 1);
  EXPECT_EQ(session->betEgg, 1);
  struct Case {
    int option;
    int betAfter;
    int selectedAfter;
    const char* toast;  // null: accepted (the toast itself: tests/views)
  };
  for (const Case& c : {Case{2, 2, 2, nullptr}, Case{3, 5, 3, nullptr}, Case{4, 5, 3, "金蛋数量少于8"},
                        Case{5, 5, 3, "金蛋数量少于10"}}) {
    SCOPED_TRACE(c.option);
    l->toggles[c.option]->SetIsOn(true);
    EXPECT_EQ(session->betEgg, c.betAfter);
    EXPECT_EQ(SelectedOption(l), c.selectedAfter);
    if (c.toast) {
      EXPECT_TRUE(ToastShown(c.toast));
    }
  }
  // A second confirmation selects the default again and starts no second countdown.
  RunFor(1.05);
  Message(R"({"type":"connectUnitySucceed"})");
  EXPECT_EQ(session->betEgg, 1);
  EXPECT_EQ(TextOf(l->countDownText), "倒计时:4秒");
  RunFor(2.0);
  EXPECT_EQ(TextOf(l->countDownText), "倒计时:2秒");
  RunFor(2.2);
  EXPECT_FALSE(lobbyObject.Get()) << "the lobby is gone when the run starts";
  EXPECT_EQ(session->webSocketMessage.size(), listeners - 1) << "its listener with it";
  RunFor(0.3);
  EXPECT_EQ(Requests("/unityPk/sendUnityPkEgg"), 1);
  EXPECT_GT(session->runStartedAt, 0);
}

TEST_F(LobbyTest, WithNoEggsOnlyTheZeroBet) {
  LoadingPK* l = Open(0);
  ASSERT_TRUE(l);
  Message(R"({"type":"connectUnitySucceed"})");
  EXPECT_EQ(SelectedOption(l), 0);
  EXPECT_EQ(session->betEgg, 0);
  for (int option = 1; option < 6; ++option) {
    l->toggles[option]->SetIsOn(true);
    EXPECT_EQ(session->betEgg, 0);
    EXPECT_EQ(SelectedOption(l), 0);
    EXPECT_TRUE(ToastShown("金蛋数量少于" + std::to_string(LoadingPK::kBets[option])));
  }
}

// A match launch asks the server for the egg balance: with none left the
// bet becomes 0, and the lobby's countdown sends that bet.
TEST_F(LobbyTest, AMatchLaunchWhoseBalanceIsZeroBetsZero) {
  struct Case {
    int uid;
    int eggs, bet;
  };
  for (const Case& c : {Case{9, 0, 0}, Case{7, 100, 1}}) {
    SCOPED_TRACE(c.uid);
    session->egg = -1;
    session->betEgg = 1;
    const lab::Json launch = {{"exePath", "x"},
                              {"userInfo", {{"id", c.uid}, {"permission", 1}, {"headportrait", "h.png"}}},
                              {"expInfo", {{"markname", "simple_circuit"}}},
                              {"token", "tok-" + std::to_string(c.uid)},
                              {"expType", "double"},
                              {"pkUserInfo", {{"id", 8}}},
                              {"pkid", 510 + c.uid},
                              {"invite", 1}};
    // As start-up does: the session reads the launch text, then the server
    // half asks for the egg balance and connects.
    session->analysis(launch);
    serverHalf.BeginMatch();
    for (int i = 0; i < 300 && session->egg < 0; ++i) Frame();
    EXPECT_EQ(session->egg, c.eggs);
    EXPECT_EQ(session->betEgg, c.bet);
    LoadingPK* l = OpenLobby();
    ASSERT_TRUE(l);
    Message(R"({"type":"connectUnitySucceed"})");
    EXPECT_EQ(SelectedOption(l), c.bet);
    RunFor(5.5);  // the countdown sends the bet
    const lab::Json players = server.Control("players");
    lab::Json stored;
    for (const auto& p : players["players"])
      if (p["uid"] == c.uid && p["pkid"] == 510 + c.uid) stored = p["egg"];
    EXPECT_EQ(stored, c.bet);
  }
}

TEST_F(LobbyTest, ReadyWithoutConfirmationReportsFailureAfterThirtySeconds) {
  ASSERT_TRUE(Open(3));
  Message(R"({"type":"sendPkUnityLoadingSchedule","loadingState":4})");
  RunFor(20);
  EXPECT_EQ(Requests("/unityPk/pkUnityLoadingSchedule"), 1) << "ready: no more queries, no failure at 15 s";
  RunFor(11);
  EXPECT_EQ(Requests("/unityPk/pkUnityLoadingSchedule"), 2);
}

// Both lobbies give up at once: two failures moments apart, then the other
// ways out of the match. The match is abandoned once: one exit report, and
// the player ends.
TEST_F(LobbyTest, AMatchIsAbandonedOnce) {
  ASSERT_TRUE(Open(3));
  Message(R"({"type":"sendPkUnityLoadingSchedule","loadingState":5})");
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  Message(R"({"type":"sendPkUnityLoadingSchedule","loadingState":5})");
  session->checkPkEexit();
  serverHalf.unityExit();
  for (int i = 0; i < 300 && !engine.QuitRequested(); ++i) Frame();
  EXPECT_TRUE(engine.QuitRequested());
  RunFor(1);
  EXPECT_EQ(Requests("/unityPk/pkUnityExit"), 1);
}

// The loading screen's and the lobby's quit buttons: the exit report, then
// the player ends.
TEST_F(LobbyTest, TheLoadingScreensQuitButtonLeavesTheMatch) { PressQuit("Prefabs/Loading"); }
TEST_F(LobbyTest, TheLobbysQuitButtonLeavesTheMatch) { PressQuit("Prefabs/LoadingPK"); }

}  // namespace
}  // namespace lab
