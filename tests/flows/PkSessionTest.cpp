// The match connection against the real match server (labserver on a
// loopback port) through the real Beast client. The connection's timers run
// on the session's socket clock; here it is a test clock that advances one
// frame (1/30 s) per step while the network runs in real time, so the 4 s
// check, the 2000 ms reconnect and the 6 s heartbeat are exercised exactly
// and quickly.

#include <dirent.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "flows/Boot.h"
#include "flows/SessionServer.h"
#include "net/ApiRequest.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneObject.h"
#include "platform/net/Http.h"
#include "platform/net/WebSocket.h"
#include "platform/net/beast/BeastWebSocket.h"
#include "platform/net/curl/CurlHttpClient.h"
#include "platform/ui/Text.h"
#include "session/Config.h"
#include "session/GameDataManager.h"
#include "support/LabServerProcess.h"
#include "views/OverlayTemplates.h"
#include "views/Toast.h"

namespace lab {
namespace {

// Runs one player's match session against a live server process and checks how it connects, keeps
// the link alive, handles messages and recovers from loss. Tests set the session up through the
// fixture, start a connection, then step frames until a condition holds or the test clock passes a
// deadline. Outcomes are read from the session's fields, the captured log and the server's own
// record of requests, handshakes and players. Network replies take real time while deadlines count
// frames, so waits are written as conditions with a limit.
constexpr std::int32_t kUid = 1042;
constexpr std::int32_t kOpponent = 7;
constexpr std::int32_t kMatch = 900;

// Names starting with a dot are skipped, and a directory that can't be opened counts as 0. On
// /proc/self/fd the count includes the descriptor opened for the listing itself, which cancels out
// when two counts are compared.
int CountEntries(const char* dir) {
  int n = 0;
  if (DIR* d = ::opendir(dir)) {
    while (dirent* e = ::readdir(d))
      if (e->d_name[0] != '.') ++n;
    ::closedir(d);
  }
  return n;
}

// Member order matters: the server and serverHalf are declared before the engine, so they are
// destroyed after it, and the session can still reach both while the engine shuts down.
class PkSession : public ::testing::Test {
 protected:
  PkSession() {
    Log::SetStderrEnabled(false);
    logId_ = Log::Subscribe([this](const LogMessage& m) { log.push_back(m); });
    // The base URLs are static and shared by the whole process, so they are saved before PointAt
    // overwrites them and put back in the destructor.
    saved_ = {Config::apiBaseUrl, Config::webSocketBaseUrl};
    HttpClient::SetCurrent(MakeCurlHttpClient());
    InstallBeastWebSocket();
    // The lambda reads this fixture's own clock through `this`, so the destructor has to clear it
    // before the fixture's members go.
    GameDataManager::SocketClock = [this] { return now; };
    RegisterOverlayTemplates();
    engine.GetScene().CreateObject("Exp");
    session = GameDataManager::Instance();
    session->flows = &serverHalf;
    session->uid = kUid;
    session->token = "tok-a";
    session->userAgent = "labplayer tests";
    session->expType = "double";
    session->pkUserInfo = {{"id", kOpponent}, {"username", "对手"}, {"headportrait", "b.png"}};
    session->expId = kMatch;
    session->invite = 1;
    session->markname = "simple_circuit";
    PointAt(*server);
  }
  ~PkSession() override {
    // InstanceOrNull asks for the session without creating one during teardown. The quit runs
    // first, while the engine, the clock and the network factories are still in place.
    if (GameDataManager::InstanceOrNull()) serverHalf.OnApplicationQuit();
    GameDataManager::SocketClock = nullptr;
    WebSocketClient::SetFactory(nullptr);
    HttpClient::SetCurrent(nullptr);
    Config::apiBaseUrl = saved_.first;
    Config::webSocketBaseUrl = saved_.second;
    Log::Unsubscribe(logId_);
    Log::SetStderrEnabled(true);
  }

  // An empty db or a port of 0 leaves that option out. Passing the port of an earlier server
  // brings the new one up at the same address, so the configured URLs still hold.
  static std::vector<std::string> ServerArgs(const std::string& db, int port = 0) {
    std::vector<std::string> args{"--user", "1042:tok-a", "--user", "7:tok-b", "--log", "/dev/null"};
    if (!db.empty()) args.insert(args.end(), {"--db", db});
    if (port) args.insert(args.end(), {"--port", std::to_string(port)});
    return args;
  }
  // Needed again whenever a server comes up on a different port; a restart on the same port can do
  // without it.
  void PointAt(const test::LabServerProcess& s) {
    Config::apiBaseUrl = s.ApiBase();
    Config::webSocketBaseUrl = "ws://127.0.0.1:" + std::to_string(s.Port());
  }

  // One frame: 1/30 s of the socket clock, a moment of real time.
  void Frame() {
    // The step runs before the clock moves, so everything inside one step sees the same time. The
    // short sleep gives the network threads real time to work between frames.
    engine.Step();
    now += 1.0 / 30;
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  // The limit is in test-clock seconds: 10 s is about 300 frames, which sleep for only some 150 ms
  // of real time. The condition is tested before the first frame and once more after the deadline,
  // so a result from the last frame still counts.
  template <typename F>
  bool StepUntil(F done, double seconds = 10) {
    const double until = now + seconds;
    while (!done() && now < until) Frame();
    return done();
  }
  void RunFor(double seconds) {
    // Adding 1/30 repeatedly leaves a rounding error; the small slack keeps that from adding a
    // frame, so 1 s is 30 frames and not 31.
    const double until = now + seconds - 1e-9;
    while (now < until) Frame();
  }
  // Counts from the start of the test, since the log is never cleared. A prefix is enough, so
  // messages that end in varying details still match.
  int Count(LogLevel level, const std::string& prefix) const {
    int n = 0;
    for (const auto& m : log)
      if (m.level == level && m.text.rfind(prefix, 0) == 0) ++n;
    return n;
  }
  // Open, and the open event delivered.
  bool Open() const {
    // The socket can report Open before the session has dealt with the event, so the heartbeat
    // flag is required as well.
    return session->websocket && session->websocket->State() == WebSocketState::Open && session->isHeartbeatActive;
  }
  bool Connect() {
    serverHalf.ConnectWebSocket();
    return StepUntil([this] { return Open(); });
  }
  // A message of the server's own to the player, then frames until the
  // player has handled it.
  bool Push(const std::string& text) {
    // The count is taken before the post, so sending the same text twice waits for a new log line
    // and isn't satisfied by the old one.
    const int before = Count(LogLevel::Log, "接收到的消息: " + text);
    if (server->Request("POST", "/_lab/push?uid=" + std::to_string(kUid), {}, text).status != 200) return false;
    return StepUntil([&] { return Count(LogLevel::Log, "接收到的消息: " + text) > before; }, 5);
  }
  // Entries without an endpoint are skipped, so other kinds of record in the list do no harm.
  int Requests(const std::string& endpoint) {
    int n = 0;
    const lab::Json all = server->Control("requests");
    for (const auto& r : all["requests"])
      if (r.contains("endpoint") && r["endpoint"] == endpoint) ++n;
    return n;
  }

  // Held by pointer so that a test can replace the server in the middle of a run.
  std::unique_ptr<test::LabServerProcess> server = std::make_unique<test::LabServerProcess>(ServerArgs(""));
  SessionServer serverHalf;  // the session's server half, outliving the engine
  Engine engine{EngineSettings{.deterministic = true}};
  double now = 1000;
  std::vector<LogMessage> log;
  GameDataManager* session = nullptr;

 private:
  std::pair<std::string, std::string> saved_;
  LogSubscriberId logId_ = 0;
};

TEST_F(PkSession, HandshakeHeadersInOrderAndNoUserAgentWhenAbsent) {
  struct Case {
    std::string userAgent;
    std::vector<std::string> tail;  // the last header names of the handshake
  };
  for (const Case& c : {Case{"labplayer tests", {"token", "unity", "User-Agent"}}, Case{"", {"token", "unity"}}}) {
    SCOPED_TRACE(c.userAgent);
    session->userAgent = c.userAgent;
    if (session->websocket) {
      // The second case connects again on the session the first one left, so this flag is reset
      // before the new attempt.
      session->connectLing = false;
    }
    ASSERT_TRUE(Connect());
    const lab::Json shakes = server->Control("handshakes")["data"];
    ASSERT_FALSE(shakes.empty());
    const lab::Json last = shakes.back();
    EXPECT_EQ(last["uid"], kUid);
    std::vector<std::string> names;
    for (const auto& n : last["headers"]) names.push_back(n.get<std::string>());
    // Guards the iterator arithmetic below: with fewer names than the tail, the subtraction would
    // step before the beginning of the vector.
    ASSERT_GE(names.size(), c.tail.size());
    EXPECT_EQ(std::vector<std::string>(names.end() - static_cast<std::ptrdiff_t>(c.tail.size()), names.end()), c.tail);
    int userAgents = 0;
    // Both spellings are counted, so a second header that differs only in case would make the sum
    // 2 and fail.
    for (const auto& n : names) userAgents += n == "User-Agent" || n == "user-agent";
    EXPECT_EQ(userAgents, c.userAgent.empty() ? 0 : 1) << "Beast's own User-Agent is not sent";
  }
  // One start per case, which shows that the second Connect opened a new connection and didn't
  // just find the first still open.
  EXPECT_EQ(Count(LogLevel::Log, "开始连接websocket：Connecting"), 2);
}

TEST_F(PkSession, ASecondConnectWhileConnectingChangesNothing) {
  serverHalf.ConnectWebSocket();
  // No frame runs between the two calls, so the first attempt is still under way when the second
  // is made.
  const auto attempt = session->connectAttempt;
  serverHalf.ConnectWebSocket();
  EXPECT_EQ(Count(LogLevel::Log, "正在连接中。。。。"), 1);
  EXPECT_EQ(session->connectAttempt, attempt);
  EXPECT_TRUE(StepUntil([this] { return Open(); }));
}

TEST_F(PkSession, AWrongTokenIsRefusedAndRetried) {
  session->token = "wrong";
  serverHalf.ConnectWebSocket();
  ASSERT_TRUE(StepUntil([this] { return Count(LogLevel::Error, "WebSocket错误信息: ") > 0; }));
  EXPECT_FALSE(session->connectLing);
  // The retry 2000 ms later, behind the mask.
  session->token = "tok-a";
  // The token was corrected after the refusal and nothing else was called, so success on attempt 2
  // shows that the retry happens by itself and uses the session's current token.
  ASSERT_TRUE(StepUntil([this] { return Open(); }, 3));
  EXPECT_EQ(session->connectAttempt, 2u);
  EXPECT_FALSE(session->maskObject.Get()) << "the mask goes on open";
}

TEST_F(PkSession, HeartbeatPingsEveryTwoSecondsAndPongIsNotOffered) {
  int offered = 0;
  serverHalf.AddWebSocketListener([&](const lab::Json&) { ++offered; });
  ASSERT_TRUE(Connect());
  const double opened = now;
  // Ends between the third ping at 6 s and the fourth at 8 s, which leaves 1.5 s of frames for the
  // third pong to arrive.
  RunFor(7.5);
  EXPECT_EQ(Count(LogLevel::Log, "💓 发送 ping..."), 3) << "at 2, 4 and 6 s after the open";
  EXPECT_GE(Count(LogLevel::Log, "接收到的消息: pong"), 3);
  EXPECT_EQ(offered, 0) << "\"pong\" is neither parsed nor offered";
  EXPECT_EQ(Count(LogLevel::Error, "⚠️ 心跳超时"), 0);
  EXPECT_TRUE(Open());
  EXPECT_GT(now - opened, 7);
}

TEST_F(PkSession, ListenersInSubscriptionOrderBeforeTheTable) {
  std::vector<std::string> calls;
  // Each listener records the egg flag as it finds it. The table sets that flag for this message,
  // so ":none" from both proves they ran before it.
  const auto a = serverHalf.AddWebSocketListener([&](const lab::Json& m) {
    calls.push_back("a:" + m["type"].get<std::string>() + (session->isPkEgg ? ":egg" : ":none"));
  });
  serverHalf.AddWebSocketListener([&](const lab::Json& m) {
    calls.push_back("b:" + m["type"].get<std::string>() + (session->isPkEgg ? ":egg" : ":none"));
  });
  ASSERT_TRUE(Connect());
  ASSERT_TRUE(Push(R"({"type":"sendUnityPkEgg","egg":3})"));
  EXPECT_EQ(calls, (std::vector<std::string>{"a:sendUnityPkEgg:none", "b:sendUnityPkEgg:none"}));
  EXPECT_EQ(session->pkBetEgg, 3);
  EXPECT_TRUE(session->isPkEgg);
  // With a gone, the next message adds one call, taking the total from 2 to 3. It reads ":egg"
  // because the flag stays set from the previous message.
  serverHalf.RemoveWebSocketListener(a);
  ASSERT_TRUE(Push(R"({"type":"connectUnitySucceed"})"));
  EXPECT_EQ(calls.back(), "b:connectUnitySucceed:egg");
  EXPECT_EQ(calls.size(), 3u);
}

TEST_F(PkSession, DispatchTableAndMalformedMessages) {
  ASSERT_TRUE(Connect());
  session->loadingState = 3;
  struct Case {
    std::string text;
    double schedule;
    int score, step;
  };
  // Row order matters: only the first two rows change the progress, and the later ones expect the
  // 50, 50, 3 left by the second. Numbers are accepted as text too, such as "33.33" for the
  // schedule and "7" for the opponent's id.
  const std::vector<Case> cases = {
      {R"({"type":"unityPkStep","d":7,"j":"33.33","s":33,"p":2})", 33.33, 33, 2},
      {R"({"type":"unitySyncPk","d":"7","j":50,"s":50,"p":3})", 50, 50, 3},
      {R"({"type":"unityPkStep","d":8,"j":90,"s":90,"p":9})", 50, 50, 3},   // not the opponent
      {R"({"type":"unityPkStep","d":7,"j":[1],"s":90,"p":9})", 50, 50, 3},  // "j" not a number
      {R"({"type":"unityPkStep","d":7})", 50, 50, 3},
      {"not json {", 50, 50, 3},
      {"[1,2]", 50, 50, 3},
      {R"({"type":7})", 50, 50, 3},
      {R"({"type":"unitySurrender","pkId":901})", 50, 50, 3},  // another match
      {R"({"type":"unityAccomplish","pkId":"x"})", 50, 50, 3},
      {R"({"type":"pkUnityExit","pkId":901})", 50, 50, 3},
      {R"({"type":"sendUnityPkEgg","egg":"many"})", 50, 50, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_TRUE(Push(c.text));
    EXPECT_DOUBLE_EQ(session->pkUidSchedule, c.schedule);
    EXPECT_EQ(session->pkScore, c.score);
    EXPECT_EQ(session->pkStep, c.step);
    EXPECT_FALSE(session->ended);
    EXPECT_FALSE(session->isPkEgg);
    EXPECT_FALSE(engine.QuitRequested());
    EXPECT_TRUE(Open()) << "a bad message fails that message only";
  }
  // Of the 12 rows, 2 are applied and 3 are ignored without an error: the wrong player and the two
  // for match 901. The other 7 have a bad shape or type and log one error each.
  EXPECT_EQ(Count(LogLevel::Error, "Match message"), 7);

  // A loading query of this match is answered over HTTP with the own state.
  ASSERT_TRUE(Push(R"({"type":"pkUnityLoadingSchedule","pkId":901})"));
  ASSERT_TRUE(Push(R"({"type":"pkUnityLoadingSchedule","pkId":900})"));
  ASSERT_TRUE(StepUntil([&] { return Requests("/unityPk/sendPkUnityLoadingSchedule") == 1; }, 2));
  // Leaves time for a wrongly sent second answer to reach the server, so the count of 1 also
  // covers the query for match 901.
  RunFor(0.5);
  EXPECT_EQ(Requests("/unityPk/sendPkUnityLoadingSchedule"), 1);
  const lab::Json players = server->Control("players")["players"];
  int stored = -1;
  for (const auto& p : players)
    if (p["uid"] == kUid) stored = p["loadingState"].get<int>();
  EXPECT_EQ(stored, 3);

  // The opponent's completion ends the match once; later ends change nothing.
  ASSERT_TRUE(Push(R"({"type":"unityAccomplish","pkId":900})"));
  EXPECT_TRUE(session->ended);
  ASSERT_TRUE(StepUntil([&] { return Requests("/unityPk/unityExitPk") == 1; }, 2));
  ASSERT_TRUE(Push(R"({"type":"unitySurrender","pkId":900})"));
  ASSERT_TRUE(Push(R"({"type":"pkUnityExit"})"));
  RunFor(0.5);
  // Still 1 after the surrender and exit messages, so only the first ending reported to the
  // server.
  EXPECT_EQ(Requests("/unityPk/unityExitPk"), 1);
  EXPECT_FALSE(engine.QuitRequested()) << "no exit after a finished match";
}

TEST_F(PkSession, ASilentServerIsDetectedEightSecondsAfterTheOpen) {
  ASSERT_TRUE(server->Switch("/connectUnity/1042", "nopong", 1));
  ASSERT_TRUE(Connect());
  const double opened = now;
  // Silence is judged only on the 2 s ticks. At 6 s it has not yet exceeded the limit, so the loss
  // is found at the next tick, 8 s after the open, just after the fourth ping.
  ASSERT_TRUE(StepUntil(
      [&] {
        return Count(LogLevel::Error, "⚠️ 心跳超时 (6s 未收到服务器响应)，判定连接假死！") > 0;
      },
      12));
  EXPECT_NEAR(now - opened, 8, 0.1) << "checks at 0, 2, 4, 6 pass; the one after the fourth ping fails";
  EXPECT_EQ(Count(LogLevel::Log, "💓 发送 ping..."), 4);
  // 2000 ms later: the mask and a new attempt, which the server answers.
  const double detected = now;
  ASSERT_TRUE(StepUntil([&] { return session->maskObject.Get() != nullptr; }, 3));
  EXPECT_NEAR(now - detected, 2, 0.1);
  ASSERT_TRUE(StepUntil([&] { return Open() && !session->maskObject.Get(); }, 3));
  // Longer than the 8 s a silent connection takes to be found, so a second loss would show up
  // within this run.
  RunFor(9);
  EXPECT_EQ(Count(LogLevel::Error, "⚠️ 心跳超时"), 1) << "the new connection has its pongs";
}

TEST_F(PkSession, AHandshakeSlowerThanFourSecondsIsAbandonedAndTheNextConnects) {
  ASSERT_TRUE(server->Switch("/connectUnity/1042", "slow", 1, 5));
  const double started = now;
  serverHalf.ConnectWebSocket();
  // The second attempt's start is timed on the frame clock; its handshake
  // then takes real time, during which the frame clock runs on.
  ASSERT_TRUE(StepUntil([this] { return session->connectAttempt >= 2; }, 10));
  EXPECT_GE(now - started, 6) << "the 4 s check, then 2000 ms";
  // The 0.2 s allowance is six frames, enough for the check and the retry to land on frame
  // boundaries.
  EXPECT_LT(now - started, 6.2);
  ASSERT_TRUE(StepUntil([this] { return Open(); }, 10));
  EXPECT_EQ(session->connectAttempt, 2u);
  RunFor(8);
  EXPECT_TRUE(Open()) << "the first attempt's check does not touch the second";
  EXPECT_EQ(session->connectAttempt, 2u);
}

TEST_F(PkSession, BehindTheMaskForThirtySecondsADialogOffersToQuitUntilTheConnectionIsBack) {
  ASSERT_TRUE(Connect());
  // Read before the stop so the replacement can listen on the same port, which the session keeps
  // retrying.
  const int port = server->Port();
  server->Stop();
  ASSERT_TRUE(StepUntil([this] { return session->maskObject.Get() != nullptr; }, 12));
  const double masked = now;
  // Searches the tree under "Toast" depth first for the dialog's exact text. Children no longer
  // alive are passed over, so a dialog being removed doesn't count as shown.
  auto dialogShown = [this] {
    SceneObject* toast = engine.GetScene().Find("Toast");
    std::function<bool(SceneObject*)> walk = [&](SceneObject* o) {
      if (Text* t = o->GetComponent<Text>(); t && t->text() == "网络连接失败，是否退出实验？") return true;
      for (size_t i = 0; i < o->ChildCount(); ++i)
        if (o->Child(i)->IsAlive() && walk(o->Child(i))) return true;
      return false;
    };
    return toast && walk(toast);
  };
  RunFor(29);
  EXPECT_FALSE(dialogShown());
  ASSERT_TRUE(StepUntil(dialogShown, 2));
  EXPECT_NEAR(now - masked, 30, 0.2);
  // With one retry every 2 s, 30 s has room for about 15 attempts; 10 leaves a margin for the time
  // each failure takes.
  EXPECT_GT(session->connectAttempt, 10u) << "the retries go on behind it";
  EXPECT_FALSE(engine.QuitRequested());
  // The connection comes back: mask and dialog go, the run goes on.
  server = std::make_unique<test::LabServerProcess>(ServerArgs("", port));
  ASSERT_TRUE(server->Running());
  ASSERT_TRUE(StepUntil([this] { return Open() && !session->maskObject.Get(); }, 8));
  Frame();
  EXPECT_FALSE(dialogShown()) << "the quit offer closes with the mask";
  EXPECT_FALSE(engine.QuitRequested());
}

TEST_F(PkSession, ServerKilledAndRestartedTheRunGoesOnWithoutLeaks) {
  // The process id keeps test runs going on at the same time from sharing a database.
  const std::string dir = ::testing::TempDir() + "pk-restart-" + std::to_string(::getpid());
  std::filesystem::create_directories(dir);
  const std::string db = dir + "/lab.db";
  server = std::make_unique<test::LabServerProcess>(ServerArgs(db));
  ASSERT_TRUE(server->Running());
  const int port = server->Port();
  // This server was started without a fixed port, so the URLs must follow it. The restarts below
  // reuse its port and need no such call.
  PointAt(*server);
  ASSERT_TRUE(Connect());
  RunFor(1);
  // The baseline is taken with the connection open and settled, because the final counts are also
  // taken with one open connection.
  const int threads = CountEntries("/proc/self/task");
  const int fds = CountEntries("/proc/self/fd");

  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE(round);
    // Stopped explicitly first: the replacement is constructed before the assignment destroys the
    // old object, and both need the same port.
    server->Stop();
    ASSERT_TRUE(StepUntil([this] { return !Open(); }, 9));
    RunFor(3);  // a few failing attempts while the server is away
    // Meanwhile the opponent got on (posted as the opponent, on the restarted server).
    server = std::make_unique<test::LabServerProcess>(ServerArgs(db, port));
    ASSERT_TRUE(server->Running());
    const double restarted = now;
    {
      // The request goes out under the session's identity, so uid and token are swapped for the
      // opponent's and then restored. The reply is checked with EXPECT, not ASSERT, so a failure
      // still reaches the restoring lines.
      const auto own = std::make_pair(session->uid, session->token);
      session->uid = kOpponent;
      session->token = "tok-b";
      bool replied = false;
      ApiRequest::Instance()->unityPkStep(kOpponent, kUid, kMatch, 0, round, 0, std::to_string(round * 10), round * 10,
                                          "simple_circuit", std::nullopt, [&](const lab::Json&) { replied = true; });
      EXPECT_TRUE(StepUntil([&] { return replied; }, 1));
      session->uid = own.first;
      session->token = own.second;
    }
    ASSERT_TRUE(StepUntil([this] { return Open(); }, 7));
    // Up to 2 s until the next retry, up to 4 s for its handshake, and 0.2 s for frame rounding.
    EXPECT_LE(now - restarted, 2.0 + 4.0 + 0.2) << "the next 2000 ms retry connects";
    // The step differs in each round, so progress left from the round before can't satisfy this.
    // In round 2 the step is 2 and the schedule "20" arrives as 20.
    ASSERT_TRUE(StepUntil([&] { return session->pkStep == round; }, 2)) << "the opponent's progress comes again";
    EXPECT_DOUBLE_EQ(session->pkUidSchedule, round * 10);
    EXPECT_FALSE(session->maskObject.Get());
  }
  // Runs past the 6 s heartbeat limit, so the last connection has to be answering pings, and
  // closed ones have time to release their resources.
  RunFor(7);
  EXPECT_TRUE(Open());
  // The counts must match exactly: one thread or socket left behind per round would add 3.
  EXPECT_EQ(CountEntries("/proc/self/task"), threads) << "one connection thread, none left behind";
  EXPECT_EQ(CountEntries("/proc/self/fd"), fds) << "one socket, none left behind";
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace lab
