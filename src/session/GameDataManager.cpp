/*
 * Keeps the state of one session: the user, the opponent, progress, time and how the run ended.
 * analysis fills it from the launch data, and setSchedule and setExpTime then take in progress and
 * clock readings. Server work is forwarded to the flows object, which must be in place before
 * those calls. ClaimEnd and OpenResultsScreen work as one-time latches, so that several possible
 * ends of a run produce one result and one screen.
 */
#include "session/GameDataManager.h"

#include <malloc.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "platform/content/Resources.h"
#include "platform/core/Log.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneObject.h"
#include "platform/host/HostBridge.h"
#include "session/JsonValue.h"
#include "session/SessionFlows.h"

namespace lab {

void GameDataManager::SingletonAwake() {
  Ref<GameDataManager> self(this);
  // The registered operation holds a Ref and tests it, and SingletonDestroy removes it under the
  // same name, so the two names must stay equal.
  HostOperations::Register("GameDataManager.Reset", [self] {
    if (auto* m = self.Get()) m->Reset();
  });
}

void GameDataManager::SingletonDestroy() { HostOperations::Unregister("GameDataManager.Reset"); }

// Of the keys tested with contains(), a missing one leaves its member as it was, except
// "username", whose absence empties userName.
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
  // In a match expId is the match's id from the launch data; in a single run it arrives later,
  // through StoreCreatedRecord.
  expId = JsonInt(JsonAt(launch, "pkid"));
  invite = JsonInt(JsonAt(launch, "invite"));
}

void GameDataManager::Reset() {
  Log::Info("收到ios的消息了");
  FullReset();
}

void GameDataManager::FullReset() {
  Log::Info("[Reset] 开始全量状态重置...");
  // The cache is dropped before the trim, so that memory it frees can be among the pages handed
  // back.
  Resources::ClearCache();
  // Hand freed heap pages back to the system.
  malloc_trim(0);
  Log::Info("[Reset] 全量状态重置完成");
}

Task<void> GameDataManager::notificationIos() { co_await WaitRealSeconds{0.5}; }

SessionFlows& GameDataManager::Flows() {
  // Start-up hands the server half over before anything can end a run.
  if (!flows) throw std::logic_error("the session context has no server half");
  return *flows;
}

// --- progress and time -------------------------------------------------------

void GameDataManager::setSchedule(double schedule, std::int32_t index) {
  // No step count (an empty script) gives no percentage: 0, never NaN.
  if (!std::isfinite(schedule)) schedule = 0;
  uidSchedule = schedule;
  step = index;
  // The fraction is cut off, so 99.9 scores 99. The limits are tested before the cast because
  // converting a double outside the 32-bit range is undefined; 1e12 becomes 2147483647.
  const double whole = std::trunc(schedule);
  score = whole >= std::numeric_limits<std::int32_t>::max()   ? std::numeric_limits<std::int32_t>::max()
          : whole <= std::numeric_limits<std::int32_t>::min() ? std::numeric_limits<std::int32_t>::min()
                                                              : static_cast<std::int32_t>(whole);
  // A match reports each step, until the run has ended: then its result
  // went, and nothing more is sent.
  if (expType != "double" || ended) return;
  Flows().ReportProgress();
}

void GameDataManager::setExpTime(const std::string& timeText, float elapsed) {
  time = timeText;
  // Whole minutes count: 119 seconds are 1 minute, 120 are 2. Written as a negated comparison, the
  // test also returns for NaN. Every call past the limit gets through, so TimeLimitReached must
  // bear being called repeatedly.
  if (!(std::floor(elapsed / 60.0f) >= kTimeLimitMinutes)) return;
  Flows().TimeLimitReached();
}

// --- the end of a run --------------------------------------------------------

bool GameDataManager::ClaimEnd() {
  // Only the first caller gets true and may report the result; the flag also stops setSchedule
  // from sending further match progress.
  if (ended) return false;
  ended = true;
  return true;
}

bool GameDataManager::OpenResultsScreen(const std::string& path) {
  if (resultsShown) return false;
  std::shared_ptr<const SceneObject> screen = Resources::Load<SceneObject>(path);
  if (!screen) {
    Log::Errorf("Results: the built-in template {} is not available; no results screen", path);
    return false;
  }
  Scene& scene = GetScene() ? *GetScene() : Scene::Current();
  SceneObject* exp = scene.Find("Exp");
  if (!exp) {
    Log::Error("Results: there is no \"Exp\" to put the results screen under");
    return false;
  }
  // Set only after the template and "Exp" were found, so a failed attempt can be repeated, and
  // before Instantiate, so a call made while the screen is being created is refused.
  resultsShown = true;
  scene.Instantiate(*screen, exp, false);
  return true;
}

void GameDataManager::singleUnityClearing(std::int32_t score_, std::int32_t lodstate, Reply callback) {
  Flows().singleUnityClearing(score_, lodstate, std::move(callback));
}

void GameDataManager::unityDoubleClearing(bool is100, Reply callback) {
  Flows().unityDoubleClearing(is100, std::move(callback));
}

void GameDataManager::expExit() { Flows().expExit(); }

void GameDataManager::checkPkEexit() { Flows().checkPkEexit(); }

// --- the match connection ------------------------------------------------

double GameDataManager::SocketNow() {
  if (SocketClock) return SocketClock();
  // A steady clock does not jump when the system time is changed; its starting point is arbitrary,
  // so only differences between readings mean anything.
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void GameDataManager::Update() {
  // Unlike Flows(), this accepts a missing flows object, since updates may run before start-up has
  // handed it over.
  if (flows) flows->Tick();
}

std::int32_t GameDataManager::OpponentId() const {
  try {
    return JsonInt(JsonAt(pkUserInfo, "id"));
  } catch (const std::exception& e) {
    Log::Errorf("Session: the opponent's \"id\" in pkUserInfo is not understood ({})", e.what());
    // 0 stands for an id that could not be read; callers get no exception, only the log entry.
    return 0;
  }
}

}  // namespace lab
