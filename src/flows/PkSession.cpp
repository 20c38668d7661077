// The match connection of a two-player run: one WebSocket to the match
// server, kept open for the whole match. Connect and reconnect (2000 ms,
// without end, behind the mask "网络连接中"), the 4 s open check, the
// heartbeat (a ping every 2 s; more than 6 s of silence is a dead link) and
// the dispatch of every received message. Everything runs on the main
// loop: the client queues what its thread received and the per-frame tick
// hands it out.
//
// Each attempt has its own number: the 4 s check and the heartbeat act
// only on their own attempt, so an old check never kills a newer
// connection.

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "flows/SessionServer.h"
#include "net/ApiRequest.h"
#include "platform/core/Log.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneObject.h"
#include "platform/net/WebSocket.h"
#include "session/JsonValue.h"
#include "views/Toast.h"

namespace lab {

namespace {

constexpr double kOpenCheckSeconds = 4;
constexpr double kReconnectSeconds = 2.0;

std::int64_t UnixMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// A wait on the match connection's clock, checked once per frame.
#define LAB_SOCKET_WAIT(seconds)                                                                           \
  do {                                                                                                     \
    const double labSocketUntil_ = ::lab::GameDataManager::SocketNow() + (seconds);                        \
    LAB_AWAIT_UNTIL([labSocketUntil_] { return ::lab::GameDataManager::SocketNow() >= labSocketUntil_; }); \
  } while (0)

void SessionServer::ConnectWebSocket() {
  GameDataManager& s = Session();
  if (s.connectLing) {
    Log::Info("正在连接中。。。。");
    return;
  }
  s.connectLing = true;
  const std::uint64_t attempt = ++s.connectAttempt;
  std::shared_ptr<WebSocketClient> previous = std::move(s.websocket);
  s.websocket.reset();
  if (previous) previous->ClearHandlers();
  s.StartRoutine(ConnectAttempt(attempt, std::move(previous)));
}

Routine SessionServer::ConnectAttempt(std::uint64_t attempt, std::shared_ptr<WebSocketClient> previous) {
  GameDataManager& s = Session();
  if (previous) {
    // The old connection closes first; its handlers are gone, so its close
    // starts no reconnect. The tick keeps delivering its queue meanwhile.
    auto closed = std::make_shared<bool>(false);
    s.retiredSockets.push_back(previous);
    previous->Close([closed] { *closed = true; });
    LAB_AWAIT_UNTIL([closed] { return *closed; });
    std::erase(s.retiredSockets, previous);
    previous.reset();
  }
  std::vector<HttpHeader> headers{{"token", s.token}, {"unity", std::to_string(UnixMillis())}};
  if (!s.userAgent.empty()) headers.push_back({"User-Agent", s.userAgent});
  const std::string url = HttpCode::WsBaseUrl() + "/connectUnity/" + std::to_string(s.uid);
  s.websocket = WebSocketClient::Create(url, std::move(headers));
  if (!s.websocket) {
    s.connectLing = false;
    Log::Error("WebSocket 连接失败: no WebSocket client is installed");
    TriggerReconnect();
    co_return;
  }
  Ref<GameDataManager> self(&s);
  WebSocketEvents events;
  events.onOpen = [this, self, attempt] {
    if (self) HandleWebSocketOpen(attempt);
  };
  events.onError = [this, self, attempt](const std::string& error) {
    if (self) HandleWebSocketError(attempt, error);
  };
  events.onClose = [this, self, attempt](int code) {
    if (self) HandleWebSocketClose(attempt, code);
  };
  events.onMessage = [this, self](const std::string& bytes) {
    if (self) HandleWebSocketMessage(bytes);
  };
  s.websocket->SetHandlers(std::move(events));
  s.StartRoutine(WaitingForConnection(attempt));
  Log::Info("开始连接websocket：" + std::string(WebSocketStateName(s.websocket->State())));
  s.websocket->Connect([self, attempt] {
    GameDataManager* m = self.Get();
    if (m && m->connectAttempt == attempt) m->connectLing = false;
  });
}

Routine SessionServer::WaitingForConnection(std::uint64_t attempt) {
  GameDataManager& s = Session();
  LAB_SOCKET_WAIT(kOpenCheckSeconds);
  if (attempt != s.connectAttempt) co_return;  // a newer attempt owns the connection
  if (s.websocket && s.websocket->State() != WebSocketState::Open) {
    s.connectLing = false;
    TriggerReconnect();
  }
}

void SessionServer::TriggerReconnect() {
  GameDataManager& s = Session();
  Log::Info("将在2000ms后进行重连...");
  s.StartRoutine(ReconnectLater());
}

Routine SessionServer::ReconnectLater() {
  GameDataManager& s = Session();
  LAB_SOCKET_WAIT(kReconnectSeconds);
  if (s.connectLing) co_return;
  if (!s.maskObject.Get()) {
    s.maskObject = Toast::Instance()->showMask("网络连接中", 0);
    if (s.maskSince == 0) s.maskSince = SocketNow();
  }
  ConnectWebSocket();
}

void SessionServer::RemoveMask() {
  GameDataManager& s = Session();
  s.maskSince = 0;
  s.quitOfferShown = false;
  // The connection is back: the offer to quit is moot.
  if (SceneObject* offer = s.quitOffer.Get()) DestroyImmediate(offer);
  s.quitOffer = nullptr;
  if (SceneObject* mask = s.maskObject.Get())
    if (Scene* scene = s.GetScene()) scene->Destroy(mask);
  s.maskObject = nullptr;
}

void SessionServer::HandleWebSocketOpen(std::uint64_t attempt) {
  GameDataManager& s = Session();
  if (attempt != s.connectAttempt) return;
  Log::Info("连接已打开");
  s.lastReceivedTime = SocketNow();
  s.isHeartbeatActive = true;
  s.StartRoutine(HeartbeatWithTimeout(attempt));
  RemoveMask();
}

void SessionServer::HandleWebSocketError(std::uint64_t attempt, const std::string& error) {
  GameDataManager& s = Session();
  if (attempt != s.connectAttempt) return;
  Log::Error("WebSocket错误信息: " + error);
  s.isHeartbeatActive = false;
  s.connectLing = false;
  TriggerReconnect();
}

void SessionServer::HandleWebSocketClose(std::uint64_t attempt, int closeCode) {
  GameDataManager& s = Session();
  if (attempt != s.connectAttempt) return;
  Log::Error("WebSocket关闭信息: " + WebSocketCloseCodeName(closeCode));
  Log::Warning("连接已断开，准备重连...");
  s.isHeartbeatActive = false;
  s.connectLing = false;
  TriggerReconnect();
}

Routine SessionServer::HeartbeatWithTimeout(std::uint64_t attempt) {
  GameDataManager& s = Session();
  auto alive = [&s, attempt] {
    return attempt == s.connectAttempt && s.isHeartbeatActive && s.websocket &&
           s.websocket->State() == WebSocketState::Open;
  };
  // The checks keep the schedule of the open (0, 2, 4 ... s after it) and
  // measure the silence at their scheduled time: frames that end a wait a
  // little late neither add up nor turn the check at 6 s into a time-out.
  double tick = SocketNow();
  while (true) {
    if (!alive()) co_return;
    if (tick - s.lastReceivedTime > GameDataManager::HEARTBEAT_TIMEOUT + 1e-6) {
      Log::Error(fmt::format("⚠️ 心跳超时 ({0}s 未收到服务器响应)，判定连接假死！",
                             GameDataManager::HEARTBEAT_TIMEOUT));
      s.isHeartbeatActive = false;
      s.connectLing = false;
      CloseWS();
      TriggerReconnect();
      co_return;
    }
    tick += GameDataManager::HEARTBEAT_INTERVAL;
    {
      const double until = tick;
      LAB_AWAIT_UNTIL([until] { return SocketNow() >= until; });
    }
    if (!alive()) co_return;
    Log::Info("💓 发送 ping...");
    std::string error;
    if (!s.websocket->SendText("ping", error)) {
      // Handled like a time-out: the link is gone.
      Log::Error("心跳发送异常: " + error);
      s.isHeartbeatActive = false;
      s.connectLing = false;
      CloseWS();
      TriggerReconnect();
      co_return;
    }
  }
}

void SessionServer::CloseWS() {
  GameDataManager& s = Session();
  if (s.websocket) s.websocket->Close();
}

std::uint64_t SessionServer::AddWebSocketListener(WebSocketMessage listener) {
  GameDataManager& s = Session();
  const std::uint64_t id = s.nextListenerId++;
  s.webSocketMessage.push_back(std::move(listener));
  s.listenerIds.push_back(id);
  return id;
}

void SessionServer::RemoveWebSocketListener(std::uint64_t id) {
  GameDataManager& s = Session();
  for (std::size_t i = 0; i < s.listenerIds.size(); ++i) {
    if (s.listenerIds[i] != id) continue;
    s.listenerIds.erase(s.listenerIds.begin() + static_cast<std::ptrdiff_t>(i));
    s.webSocketMessage.erase(s.webSocketMessage.begin() + static_cast<std::ptrdiff_t>(i));
    return;
  }
}

void SessionServer::HandleWebSocketMessage(const std::string& bytes) {
  GameDataManager& s = Session();
  s.lastReceivedTime = SocketNow();
  if (s.maskObject.Get()) RemoveMask();
  Log::Info("接收到的消息: " + bytes);
  if (bytes == "pong") return;
  std::string error;
  std::optional<lab::Json> parsed = ParseJson(bytes, &error);
  if (!parsed || !parsed->is_object()) {
    Log::Error("Match message: not a JSON object (" + (parsed ? std::string("not an object") : error) +
               "); the message is ignored");
    return;
  }
  const lab::Json message = std::move(*parsed);
  // Listeners in subscription order; one may remove itself (or another)
  // meanwhile, so each is looked up by id before it runs.
  const std::vector<std::uint64_t> ids = s.listenerIds;
  for (std::uint64_t id : ids) {
    auto it = std::find(s.listenerIds.begin(), s.listenerIds.end(), id);
    if (it == s.listenerIds.end()) continue;
    WebSocketMessage listener = s.webSocketMessage[static_cast<std::size_t>(it - s.listenerIds.begin())];
    try {
      if (listener) listener(message);
    } catch (const std::exception& e) {
      Log::Error(std::string("Match message: a listener failed: ") + e.what());
    }
  }
  if (!message.contains("type") || !message["type"].is_string()) {
    Log::Error("Match message: member \"type\" is missing or not a string; the message is ignored");
    return;
  }
  const std::string type = message["type"].get<std::string>();
  // Each row reads its members first: a missing or mistyped one skips the
  // row with a log line.
  auto row = [&](const char* name, auto&& apply) {
    try {
      apply();
    } catch (const std::exception& e) {
      Log::Error(fmt::format("Match message \"{}\": {}; the message is ignored", name, e.what()));
    }
  };
  if (type == "sendUnityPkEgg") {
    row("sendUnityPkEgg", [&] {
      const std::int32_t egg = JsonInt(JsonAt(message, "egg"));
      s.pkBetEgg = egg;
      s.isPkEgg = true;
    });
  }
  if (type == "unityPkStep" || type == "unitySyncPk") {
    row(type.c_str(), [&] {
      const std::int32_t d = JsonInt(JsonAt(message, "d"));
      const double j = JsonDouble(JsonAt(message, "j"));
      const std::int32_t sc = JsonInt(JsonAt(message, "s"));
      const std::int32_t p = JsonInt(JsonAt(message, "p"));
      if (d != s.OpponentId()) return;
      s.pkUidSchedule = j;
      s.pkScore = sc;
      s.pkStep = p;
    });
  }
  if (type == "unitySurrender" || type == "unityAccomplish") {
    row(type.c_str(), [&] {
      if (JsonInt(JsonAt(message, "pkId")) != s.expId) return;
      // The first end of the match wins: after it, the opponent's end
      // changes nothing.
      if (!s.ClaimEnd()) return;
      Toast::Instance()->showToast(type == "unitySurrender" ? "对方已投降" : "对方已经完成了");
      unityOverExp(true);
    });
  }
  if (type == "pkUnityLoadingSchedule") {
    row("pkUnityLoadingSchedule", [&] {
      if (JsonInt(JsonAt(message, "pkId")) != s.expId) return;
      ApiRequest::Instance()->sendPkUnityLoadingSchedule(s.uid, s.OpponentId(), s.expId, s.loadingState, nullptr);
    });
  }
  if (type == "pkUnityExit") {
    row("pkUnityExit", [&] {
      // Another match's exit, or one after this match has ended, is not ours.
      if (message.contains("pkId") && JsonInt(message["pkId"]) != s.expId) return;
      if (s.ended) {
        Log::Warning("Match message \"pkUnityExit\" after the end of the match; ignored");
        return;
      }
      Toast::Instance()->showToast("双方连接失败");
      quit();
    });
  }
}

void SessionServer::Tick() {
  GameDataManager& s = Session();
  // Delivery may replace the connection: hold it for the call.
  if (std::shared_ptr<WebSocketClient> socket = s.websocket) socket->DispatchMessageQueue();
  const auto retired = s.retiredSockets;
  for (const auto& old : retired) old->DispatchMessageQueue();
  // Never trapped behind the mask: after a while a dialog offers to quit
  // (the retries go on behind it).
  if (s.maskObject.Get() && s.maskSince > 0 && !s.quitOfferShown &&
      SocketNow() - s.maskSince > GameDataManager::kMaskQuitOfferSeconds) {
    s.quitOfferShown = true;
    s.quitOffer = Toast::Instance()->showDialog(
        "网络连接失败，是否退出实验？", [] { quit(); }, nullptr);
  }
}

void SessionServer::OnApplicationQuit() {
  GameDataManager& s = Session();
  if (!s.websocket) return;
  std::shared_ptr<WebSocketClient> socket = std::move(s.websocket);
  s.websocket.reset();
  socket->ClearHandlers();
  bool closed = false;
  socket->Close([&closed] { closed = true; });
  // The platform is quitting: wait here, briefly, for the close to finish.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (!closed && std::chrono::steady_clock::now() < deadline) {
    socket->DispatchMessageQueue();
    if (!closed) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace lab
