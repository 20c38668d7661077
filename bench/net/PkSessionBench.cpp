// The match connection's cost to the main loop, against a labserver
// process started here: a frame that delivers the messages of 100 per
// second at 30 frames per second (3 or 4 a frame: parse, listeners,
// dispatch, log line), an idle connected frame beside it, and the round
// trip of a "ping" to its "pong" delivered on the main loop.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "flows/SessionServer.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Scene.h"
#include "platform/net/WebSocket.h"
#include "platform/net/beast/BeastWebSocket.h"
#include "platform/net/curl/CurlHttpClient.h"
#include "session/Config.h"
#include "session/GameDataManager.h"
#include "support/LabServerProcess.h"
#include "views/OverlayTemplates.h"

namespace lab {
namespace {

test::LabServerProcess& Server() {
  static test::LabServerProcess server{{"--user", "1042:tok-a", "--log", "/dev/null"}};
  return server;
}

struct Connected {
  SessionServer server;  // the session's server half, outliving the engine
  Engine engine{EngineSettings{false, 30}};
  GameDataManager* session = nullptr;
  std::atomic<int> pongs{0};
  LogSubscriberId logId = 0;
  Connected() {
    Log::SetStderrEnabled(false);
    logId = Log::Subscribe([this](const LogMessage& m) {
      if (m.text == "接收到的消息: pong") ++pongs;
    });
    HttpClient::SetCurrent(MakeCurlHttpClient());
    InstallBeastWebSocket();
    RegisterOverlayTemplates();
    Config::apiBaseUrl = Server().ApiBase();
    Config::webSocketBaseUrl = "ws://127.0.0.1:" + std::to_string(Server().Port());
    engine.GetScene().CreateObject("Exp");
    session = GameDataManager::Instance();
    session->flows = &server;
    session->uid = 1042;
    session->token = "tok-a";
    session->expType = "double";
    session->pkUserInfo = {{"id", 7}};
    session->expId = 900;
    server.ConnectWebSocket();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!Open() && std::chrono::steady_clock::now() < until) engine.Step();
  }
  ~Connected() {
    server.OnApplicationQuit();
    WebSocketClient::SetFactory(nullptr);
    HttpClient::SetCurrent(nullptr);
    Log::Unsubscribe(logId);
  }
  bool Open() const {
    return session->websocket && session->websocket->State() == WebSocketState::Open && session->isHeartbeatActive;
  }
};

void BM_FrameConnectedIdle(benchmark::State& state) {
  Connected c;
  if (!c.Open()) return state.SkipWithError("no connection");
  for (auto _ : state) c.engine.Step();
}
BENCHMARK(BM_FrameConnectedIdle)->Unit(benchmark::kMicrosecond);

// 100 messages a second at 30 frames a second: 10 frames deliver 33.
void BM_FrameDelivering100MessagesPerSecond(benchmark::State& state) {
  Connected c;
  if (!c.Open()) return state.SkipWithError("no connection");
  c.server.AddWebSocketListener([](const lab::Json&) {});
  const std::string push = "/_lab/push?uid=1042";
  int frame = 0;
  std::int64_t delivered = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const int n = frame % 3 == 0 ? 4 : 3;
    ++frame;
    for (int i = 0; i < n; ++i)
      Server().Request("POST", push, {},
                       "{\"type\":\"unityPkStep\",\"d\":7,\"j\":\"" + std::to_string(frame % 100) +
                           ".5\",\"s\":" + std::to_string(frame % 100) + ",\"p\":" + std::to_string(frame) + "}");
    while (c.session->websocket->Queued() < static_cast<std::size_t>(n)) std::this_thread::yield();
    state.ResumeTiming();
    c.engine.Step();
    delivered += n;
  }
  state.counters["messages/frame"] = benchmark::Counter(static_cast<double>(delivered) / state.iterations());
}
BENCHMARK(BM_FrameDelivering100MessagesPerSecond)->Unit(benchmark::kMicrosecond);

// "ping" out, the server's "pong" handed out by the frame loop.
void BM_PingPongRoundTrip(benchmark::State& state) {
  Connected c;
  if (!c.Open()) return state.SkipWithError("no connection");
  for (auto _ : state) {
    const int before = c.pongs;
    std::string error;
    c.session->websocket->SendText("ping", error);
    while (c.pongs == before) c.engine.Step();
  }
}
BENCHMARK(BM_PingPongRoundTrip)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace lab
