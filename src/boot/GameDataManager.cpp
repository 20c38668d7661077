/*
 * Copies the launch object into the session fields and, for a two-player run only, requests the
 * egg balance and opens the match connection. Both requests go through callbacks in SessionLinks,
 * which have to be set before analysis runs: an unset one is logged once and passed over. A
 * registered host operation reaches Reset for as long as the component is awake.
 */
#include "boot/GameDataManager.h"

#include <cmath>

#include "boot/Boot.h"
#include "boot/JsonValue.h"
#include "engine/ExperimentDataManager.h"
#include "platform/core/Log.h"
#include "platform/host/HostBridge.h"

namespace lab {

namespace {
// One warning per missing connection, not one per frame.
void WarnNotConnected(bool& warned, const char* what) {
  if (warned) return;
  warned = true;
  Log::Warning(std::string("Session: ") + what + " is not connected yet");
}
bool warnedEgg = false, warnedSocket = false;
}  // namespace

// Also re-arms both warnings, so a link that is unset again is reported again.
void SessionLinks::Clear() {
  getEggNum = nullptr;
  connectWebSocket = nullptr;
  warnedEgg = warnedSocket = false;
}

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
  // An absent key keeps the earlier value; model, token and userAgent all follow this rule.
  if (u.contains("browserecord")) model = JsonText(u["browserecord"]);

  markname = JsonText(JsonAt(JsonAt(launch, "expInfo"), "markname"));

  if (launch.contains("token")) token = JsonText(launch["token"]);
  if (launch.contains("userAgent")) userAgent = JsonText(launch["userAgent"]);

  if (!launch.contains("expType")) return;
  expType = JsonText(launch["expType"]);
  // A single run ends here, so pkUserInfo, expId and invite keep what they held.
  if (expType != "double") return;

  Log::Info("设置成功");
  pkUserInfo = JsonAt(launch, "pkUserInfo");
  expId = JsonInt(JsonAt(launch, "pkid"));
  invite = JsonInt(JsonAt(launch, "invite"));

  if (SessionLinks::getEggNum) {
    Ref<GameDataManager> self(this);
    SessionLinks::getEggNum(uid, [self](const lab::Json& reply) {
      GameDataManager* m = self.Get();
      // The reply can come after the component is gone, hence the check before any field is
      // touched.
      if (!m) return;
      try {
        m->egg = JsonInt(JsonAt(reply, "data"));
        // Without eggs there is nothing to bet: a balance of 0 turns the default bet of 1 into 0,
        // a balance of 5 leaves it.
        if (m->egg <= 0) m->betEgg = 0;
      } catch (const std::exception& e) {
        Log::Error(std::string("Egg balance reply not understood: ") + e.what());
      }
    });
  } else {
    WarnNotConnected(warnedEgg, "the egg balance request (getEggNum)");
  }

  if (SessionLinks::connectWebSocket) {
    SessionLinks::connectWebSocket();
  } else {
    WarnNotConnected(warnedSocket, "the match connection (ConnectWebSocket)");
  }
}

void GameDataManager::Reset() {
  Log::Info("收到ios的消息了");
  Boot::FullReset();
}

Task<void> GameDataManager::notificationIos() { co_await WaitRealSeconds{0.5}; }

}  // namespace lab
