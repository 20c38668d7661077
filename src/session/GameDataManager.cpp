#include "boot/GameDataManager.h"

#include <cmath>

#include "boot/Boot.h"
#include "boot/JsonValue.h"
#include "engine/ExperimentDataManager.h"
#include "net/ApiRequest.h"
#include "platform/core/Log.h"
#include "platform/host/HostBridge.h"

namespace lab {

void GameDataManager::SingletonAwake() {
  Ref<GameDataManager> self(this);
  HostOperations::Register("GameDataManager.Reset", [self] {
    if (auto* m = self.Get()) m->Reset();
  });
}

void GameDataManager::SingletonDestroy() { HostOperations::Unregister("GameDataManager.Reset"); }

void GameDataManager::analysis(const lab::Json& launch) {
  const lab::Json& u = JsonAt(launch, "userInfo");
  uid = JsonInt(JsonAt(u, "id"));
  userName = u.contains("username") ? JsonText(u["username"]) : std::string();
  permission = JsonInt(JsonAt(u, "permission"));
  headPortrait = JsonText(JsonAt(u, "headportrait"));
  if (u.contains("browserecord")) model = JsonText(u["browserecord"]);

  markname = JsonText(JsonAt(JsonAt(launch, "expInfo"), "markname"));

  if (launch.contains("token")) token = JsonText(launch["token"]);
  if (launch.contains("userAgent")) userAgent = JsonText(launch["userAgent"]);

  if (!launch.contains("expType")) return;
  expType = JsonText(launch["expType"]);
  if (expType != "double") return;

  Log::Info("设置成功");
  pkUserInfo = JsonAt(launch, "pkUserInfo");
  expId = JsonInt(JsonAt(launch, "pkid"));
  invite = JsonInt(JsonAt(launch, "invite"));

  Ref<GameDataManager> self(this);
  ApiRequest::Instance()->getEggNum(uid, [self](const lab::Json& reply) {
    GameDataManager* m = self.Get();
    if (!m) return;
    try {
      m->egg = JsonInt(JsonAt(reply, "data"));
      if (m->egg <= 0) m->betEgg = 0;
    } catch (const std::exception& e) {
      Log::Error(std::string("Egg balance reply not understood: ") + e.what());
    }
  });
  ConnectWebSocket();
}

void GameDataManager::Reset() {
  Log::Info("收到ios的消息了");
  Boot::FullReset();
}

Task<void> GameDataManager::notificationIos() { co_await WaitRealSeconds{0.5}; }

}  // namespace lab
