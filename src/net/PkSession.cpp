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

#include "boot/GameDataManager.h"
#include "boot/JsonValue.h"
#include "net/ApiRequest.h"
#include "platform/core/Log.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneObject.h"
#include "platform/net/WebSocket.h"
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

double GameDataManager::SocketNow() {
  if (SocketClock) return SocketClock();
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A wait on the match connection's clock, checked once per frame.
#define LAB_SOCKET_WAIT(seconds)                                                                           \
  do {                                                                                                     \
    const double labSocketUntil_ = ::lab::GameDataManager::SocketNow() + (seconds);                        \
    LAB_AWAIT_UNTIL([labSocketUntil_] { return ::lab::GameDataManager::SocketNow() >= labSocketUntil_; }); \
  } while (0)

void GameDataManager::ConnectWebSocket() {
  if (connectLing) {
    Log::Info("正在连接中。。。。");
    return;
  }
  connectLing = true;
  const std::uint64_t attempt = ++connectAttempt;
  std::shared_ptr<WebSocketClient> previous = std::move(websocket);
  websocket.reset();
  if (previous) previous->ClearHandlers();
  StartRoutine(ConnectAttempt(attempt, std::move(previous)));
}

Routine GameDataManager::ConnectAttempt(std::uint64_t attempt, std::shared_ptr<WebSocketClient> previous) {
  if (previous) {
    // The old connection closes first; its handlers are gone, so its close
    // starts no reconnect. The tick keeps delivering its queue meanwhile.
    auto closed = std::make_shared<bool>(false);
    retiredSockets.push_back(previous);
    previous->Close([closed] { *closed = true; });
    LAB_AWAIT_UNTIL([closed] { return *closed; });
    std::erase(retiredSockets, previous);
    previous.reset();
  }
  std::vector<HttpHeader> headers{{"token", token}, {"unity", std::to_string(UnixMillis())}};
  if (!userAgent.empty()) headers.push_back({"User-Agent", userAgent});
  const std::string url = HttpCode::WsBaseUrl() + "/connectUnity/" + std::to_string(uid);
  websocket = WebSocketClient::Create(url, std::move(headers));
  if (!websocket) {
    connectLing = false;
    Log::Error("WebSocket 连接失败: no WebSocket client is installed");
    TriggerReconnect();
    co_return;
  }
  Ref<GameDataManager> self(this);
  WebSocketEvents events;
  events.onOpen = [self, attempt] {
    if (auto* s = self.Get()) s->HandleWebSocketOpen(attempt);
  };
  events.onError = [self, attempt](const std::string& error) {
    if (auto* s = self.Get()) s->HandleWebSocketError(attempt, error);
  };
  events.onClose = [self, attempt](int code) {
    if (auto* s = self.Get()) s->HandleWebSocketClose(attempt, code);
  };
  events.onMessage = [self](const std::string& bytes) {
    if (auto* s = self.Get()) s->HandleWebSocketMessage(bytes);
  };
  websocket->SetHandlers(std::move(events));
  StartRoutine(WaitingForConnection(attempt));
  Log::Info("开始连接websocket：" + std::string(WebSocketStateName(websocket->State())));
  websocket->Connect([self, attempt] {
    GameDataManager* s = self.Get();
    if (s && s->connectAttempt == attempt) s->connectLing = false;
  });
}

Routine GameDataManager::WaitingForConnection(std::uint64_t attempt) {
  LAB_SOCKET_WAIT(kOpenCheckSeconds);
  if (attempt != connectAttempt) co_return;  // a newer attempt owns the connection
  if (websocket && websocket->State() != WebSocketState::Open) {
    connectLing = false;
    TriggerReconnect();
  }
}

void GameDataManager::TriggerReconnect() {
  Log::Info("将在2000ms后进行重连...");
  StartRoutine(ReconnectLater());
}

Routine GameDataManager::ReconnectLater() {
  LAB_SOCKET_WAIT(kReconnectSeconds);
  if (connectLing) co_return;
  if (!maskObject.Get()) {
    maskObject = Toast::Instance()->showMask("网络连接中", 0);
    if (maskSince == 0) maskSince = SocketNow();
  }
  ConnectWebSocket();
}

void GameDataManager::RemoveMask() {
  maskSince = 0;
  quitOfferShown = false;
  // The connection is back: the offer to quit is moot.
  if (SceneObject* offer = quitOffer.Get()) DestroyImmediate(offer);
  quitOffer = nullptr;
  if (SceneObject* mask = maskObject.Get())
    if (Scene* scene = GetScene()) scene->Destroy(mask);
  maskObject = nullptr;
}

void GameDataManager::HandleWebSocketOpen(std::uint64_t attempt) {
  if (attempt != connectAttempt) return;
  Log::Info("连接已打开");
  lastReceivedTime = SocketNow();
  isHeartbeatActive = true;
  StartRoutine(HeartbeatWithTimeout(attempt));
  RemoveMask();
}

void GameDataManager::HandleWebSocketError(std::uint64_t attempt, const std::string& error) {
  if (attempt != connectAttempt) return;
  Log::Error("WebSocket错误信息: " + error);
  isHeartbeatActive = false;
  connectLing = false;
  TriggerReconnect();
}

void GameDataManager::HandleWebSocketClose(std::uint64_t attempt, int closeCode) {
  if (attempt != connectAttempt) return;
  Log::Error("WebSocket关闭信息: " + WebSocketCloseCodeName(closeCode));
  Log::Warning("连接已断开，准备重连...");
  isHeartbeatActive = false;
  connectLing = false;
  TriggerReconnect();
}

Routine GameDataManager::HeartbeatWithTimeout(std::uint64_t attempt) {
  auto alive = [this, attempt] {
    return attempt == connectAttempt && isHeartbeatActive && websocket && websocket->State() == WebSocketState::Open;
  };
  // The checks keep the schedule of the open (0, 2, 4 ... s after it) and
  // measure the silence at their scheduled time: frames that end a wait a
  // little late neither add up nor turn the check at 6 s into a time-out.
  double tick = SocketNow();
  while (true) {
    if (!alive()) co_return;
    if (tick - lastReceivedTime > HEARTBEAT_TIMEOUT + 1e-6) {
      Log::Error(fmt::format("⚠️ 心跳超时 ({0}s 未收到服务器响应)，判定连接假死！",
                             HEARTBEAT_TIMEOUT));
      isHeartbeatActive = false;
      connectLing = false;
      CloseWS();
      TriggerReconnect();
      co_return;
    }
    tick += HEARTBEAT_INTERVAL;
    {
      const double until = tick;
      LAB_AWAIT_UNTIL([until] { return SocketNow() >= until; });
    }
    if (!alive()) co_return;
    Log::Info("💓 发送 ping...");
    std::string error;
    if (!websocket->SendText("ping", error)) {
      // Handled like a time-out: the link is gone.
      Log::Error("心跳发送异常: " + error);
      isHeartbeatActive = false;
      connectLing = false;
      CloseWS();
      TriggerReconnect();
      co_return;
    }
  }
}

void GameDataManager::CloseWS() {
  if (websocket) websocket->Close();
}

std::uint64_t GameDataManager::AddWebSocketListener(WebSocketMessage listener) {
  const std::uint64_t id = nextListenerId++;
  webSocketMessage.push_back(std::move(listener));
  listenerIds.push_back(id);
  return id;
}

void GameDataManager::RemoveWebSocketListener(std::uint64_t id) {
  for (std::size_t i = 0; i < listenerIds.size(); ++i) {
    if (listenerIds[i] != id) continue;
    listenerIds.erase(listenerIds.begin() + static_cast<std::ptrdiff_t>(i));
    webSocketMessage.erase(webSocketMessage.begin() + static_cast<std::ptrdiff_t>(i));
    return;
  }
}

void GameDataManager::HandleWebSocketMessage(const std::string& bytes) {
  lastReceivedTime = SocketNow();
  if (maskObject.Get()) RemoveMask();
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
  const std::vector<std::uint64_t> ids = listenerIds;
  for (std::uint64_t id : ids) {
    auto it = std::find(listenerIds.begin(), listenerIds.end(), id);
    if (it == listenerIds.end()) continue;
    WebSocketMessage listener = webSocketMessage[static_cast<std::size_t>(it - listenerIds.begin())];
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
      pkBetEgg = egg;
      isPkEgg = true;
    });
  }
  if (type == "unityPkStep" || type == "unitySyncPk") {
    row(type.c_str(), [&] {
      const std::int32_t d = JsonInt(JsonAt(message, "d"));
      const double j = JsonDouble(JsonAt(message, "j"));
      const std::int32_t s = JsonInt(JsonAt(message, "s"));
      const std::int32_t p = JsonInt(JsonAt(message, "p"));
      if (d != OpponentId()) return;
      pkUidSchedule = j;
      pkScore = s;
      pkStep = p;
    });
  }
  if (type == "unitySurrender" || type == "unityAccomplish") {
    row(type.c_str(), [&] {
      if (JsonInt(JsonAt(message, "pkId")) != expId) return;
      // The first end of the match wins: after it, the opponent's end
      // changes nothing.
      if (!ClaimEnd()) return;
      Toast::Instance()->showToast(type == "unitySurrender" ? "对方已投降" : "对方已经完成了");
      unityOverExp(true);
    });
  }
  if (type == "pkUnityLoadingSchedule") {
    row("pkUnityLoadingSchedule", [&] {
      if (JsonInt(JsonAt(message, "pkId")) != expId) return;
      ApiRequest::Instance()->sendPkUnityLoadingSchedule(uid, OpponentId(), expId, loadingState, nullptr);
    });
  }
  if (type == "pkUnityExit") {
    row("pkUnityExit", [&] {
      // Another match's exit, or one after this match has ended, is not ours.
      if (message.contains("pkId") && JsonInt(message["pkId"]) != expId) return;
      if (ended) {
        Log::Warning("Match message \"pkUnityExit\" after the end of the match; ignored");
        return;
      }
      Toast::Instance()->showToast("双方连接失败");
      quit();
    });
  }
}

void GameDataManager::Update() {
  // Delivery may replace the connection: hold it for the call.
  if (std::shared_ptr<WebSocketClient> socket = websocket) socket->DispatchMessageQueue();
  const auto retired = retiredSockets;
  for (const auto& old : retired) old->DispatchMessageQueue();
  // Never trapped behind the mask: after a while a dialog offers to quit
  // (the retries go on behind it).
  if (maskObject.Get() && maskSince > 0 && !quitOfferShown && SocketNow() - maskSince > kMaskQuitOfferSeconds) {
    quitOfferShown = true;
    quitOffer = Toast::Instance()->showDialog(
        "网络连接失败，是否退出实验？", [] { quit(); }, nullptr);
  }
}

void GameDataManager::OnApplicationQuit() {
  if (!websocket) return;
  std::shared_ptr<WebSocketClient> socket = std::move(websocket);
  websocket.reset();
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
