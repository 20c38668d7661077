// The session's server half: progress and result reports, the time limit,
// exits and surrender, the results screens, the lobby's calls and leaving
// the player. Every server call goes through ApiRequest; a failed call
// never answers, so each flow that must reach a screen has its own
// fallback timer.

#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <limits>

#include "boot/Boot.h"
#include "boot/GameDataManager.h"
#include "boot/JsonValue.h"
#include "engine/ExperimentDataManager.h"
#include "net/ApiRequest.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneObject.h"
#include "platform/net/WebSocket.h"
#include "views/Toast.h"

namespace lab {

namespace {

// The run may last this many whole minutes.
constexpr float kTimeLimitMinutes = 59;
// The results screen: this long after the report's reply, at the latest
// kResultsFallback after the end began.
constexpr float kResultsAfterReply = 1;
constexpr float kResultsFallback = 5;
// How long leaving waits for its report before the player ends anyway.
constexpr double kLeaveReportWait = 3;

void StopClock() {
  if (auto* data = ExperimentDataManager::InstanceOrNull()) data->timeOver();
}

// Both match result bodies name the inviter in "uid"/"score"/"geteggs" and
// the invitee in "pkscore"/"beteggs", whoever sends.
struct MatchRoles {
  std::int32_t uid, geteggs, beteggs, score, pkscore;
};
MatchRoles Roles(const GameDataManager& s, std::int32_t ownScore, std::int32_t opponentId) {
  if (s.invite == 1) return {s.uid, s.betEgg, s.pkBetEgg, ownScore, s.pkScore};
  return {opponentId, s.pkBetEgg, s.betEgg, s.pkScore, ownScore};
}

double WallSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

// --- progress and time -------------------------------------------------------

void GameDataManager::setSchedule(double schedule, std::int32_t index) {
  // No step count (an empty script) gives no percentage: 0, never NaN.
  if (!std::isfinite(schedule)) schedule = 0;
  uidSchedule = schedule;
  step = index;
  const double whole = std::trunc(schedule);
  score = whole >= std::numeric_limits<std::int32_t>::max()   ? std::numeric_limits<std::int32_t>::max()
          : whole <= std::numeric_limits<std::int32_t>::min() ? std::numeric_limits<std::int32_t>::min()
                                                              : static_cast<std::int32_t>(whole);
  // A match reports each step, until the run has ended: then its result
  // went, and nothing more is sent.
  if (expType != "double" || ended) return;
  ApiRequest::Instance()->unityPkStep(uid, OpponentId(), expId, invite, step, pkStep, fmt::format("{}", schedule),
                                      score, markname, std::nullopt);
  if (websocket && websocket->State() != WebSocketState::Open) {
    connectLing = false;
    TriggerReconnect();
  }
}

void GameDataManager::setExpTime(const std::string& timeText, float elapsed) {
  time = timeText;
  if (!(std::floor(elapsed / 60.0f) >= kTimeLimitMinutes)) return;
  // The clock stops here, so the limit fires once.
  Toast::Instance()->showToast("时间已用完");
  StopClock();
  if (!ClaimEnd()) return;
  Ref<GameDataManager> self(this);
  if (expType == "single") {
    ApiRequest::Instance()->singleUnityClearing(expId, time, score, score == 100 ? 1 : 0, [self](const lab::Json&) {
      if (auto* s = self.Get()) s->StartRoutine(s->GameOver(kResultsAfterReply));
    });
    StartRoutine(GameOver(kResultsFallback));
  } else if (expType == "double") {
    unityDoubleClearing(false, [self](const lab::Json&) {
      if (auto* s = self.Get()) s->unityOverExp(true);
    });
    StartRoutine(RunAfter(kResultsFallback, [self] {
      if (auto* s = self.Get()) s->unityOverExp(true);
    }));
  }
}

// --- the end of a run --------------------------------------------------------

bool GameDataManager::ClaimEnd() {
  if (ended) return false;
  ended = true;
  return true;
}

bool GameDataManager::OpenResultsScreen(const std::string& path) {
  if (resultsShown) return false;
  std::shared_ptr<const SceneObject> screen =
      BootLinks::loadBuiltinTemplate ? BootLinks::loadBuiltinTemplate(path) : nullptr;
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
  resultsShown = true;
  scene.Instantiate(*screen, exp, false);
  return true;
}

void GameDataManager::singleUnityClearing(std::int32_t score_, std::int32_t lodstate, Reply callback) {
  ApiRequest::Instance()->singleUnityClearing(expId, time, score_, lodstate, std::move(callback));
}

void GameDataManager::unityDoubleClearing(bool is100, Reply callback) {
  const std::int32_t own = is100 ? 100 : score;
  const MatchRoles r = Roles(*this, own, OpponentId());
  ApiRequest::Instance()->unityDoubleClearing(expId, r.uid, time, r.geteggs, r.beteggs, r.score, r.pkscore,
                                              static_cast<double>(own), uid, std::move(callback));
}

void GameDataManager::expExit() {
  if (exit) {
    Toast::Instance()->showToast("已经点击过了");
    return;
  }
  Ref<GameDataManager> self(this);
  if (expType == "double") {
    Toast::Instance()->showDialog(
        "是否向对方投降(将扣除所押注的金蛋)?",
        [self] {
          if (auto* s = self.Get()) s->Surrender();
        },
        nullptr);
    return;
  }
  Toast::Instance()->showDialog(
      "是否退出实验？",
      [self] {
        if (auto* s = self.Get()) s->SingleExit();
      },
      nullptr);
}

void GameDataManager::SingleExit() {
  if (exit) return;  // a second dialog confirmed after the first
  StopClock();
  exit = true;
  if (expId == 0) {
    quit();
    return;
  }
  if (!ClaimEnd()) return;  // the run is ending already; its screen follows
  Ref<GameDataManager> self(this);
  ApiRequest::Instance()->singleUnityClearing(expId, time, score, score == 100 ? 1 : 0, [self](const lab::Json&) {
    if (auto* s = self.Get()) s->StartRoutine(s->GameOver(kResultsAfterReply));
  });
  StartRoutine(GameOver(kResultsFallback));
}

void GameDataManager::Surrender() {
  if (exit) return;
  exit = true;
  StopClock();
  if (!ClaimEnd()) return;
  const MatchRoles r = Roles(*this, score, OpponentId());
  Ref<GameDataManager> self(this);
  ApiRequest::Instance()->unityPkSurrenderAndScore(
      expId, r.uid, r.geteggs, r.beteggs, r.score, r.pkscore, uid, uidSchedule, time, [self](const lab::Json& reply) {
        GameDataManager* s = self.Get();
        if (!s) return;
        std::int32_t status = 0;
        try {
          status = JsonInt(JsonAt(reply, "status"));
        } catch (const std::exception& e) {
          Log::Errorf("Surrender: the reply's \"status\" is not understood ({})", e.what());
          return;
        }
        if (status == 200) {
          s->unityOverExp(false);
        } else if (status == 400) {
          Toast::Instance()->showToast("对方已投降");
          s->unityOverExp(true);
        }
      });
  StartRoutine(RunAfter(kResultsFallback, [self] {
    if (auto* s = self.Get()) s->unityOverExp(false);
  }));
}

Routine GameDataManager::GameOver(float seconds) {
  co_await WaitSeconds{seconds};
  OpenResultsScreen("Prefabs/GameOverView");
}

void GameDataManager::unityOverExp(bool exit_) {
  StopClock();
  if (resultsShown) return;
  if (exit_) ApiRequest::Instance()->unityExitPk(uid, OpponentId(), expId, markname, nullptr);
  OpenResultsScreen("Prefabs/GamePkOverView");
}

Routine GameDataManager::RunAfter(float seconds, std::function<void()> then) {
  co_await WaitSeconds{seconds};
  if (then) then();
}

// --- lobby and leaving -------------------------------------------------------

void GameDataManager::pkUnityOk() {
  ApiRequest::Instance()->pkUnityOk(uid, OpponentId(), expId, markname,
                                    [](const lab::Json&) { Log::Info("连接pkOk"); });
}

void GameDataManager::pkUnityLoadingSchedule(std::int32_t state) {
  ApiRequest::Instance()->pkUnityLoadingSchedule(uid, OpponentId(), expId, state, nullptr);
}

void GameDataManager::sendUnityPkEgg() {
  if (runStartedAt == 0) runStartedAt = SocketNow();
  ApiRequest::Instance()->sendUnityPkEgg(uid, OpponentId(), expId, betEgg, invite, nullptr);
}

void GameDataManager::checkPkEexit() {
  if (isPkEgg) return;
  // Both bets go out when the countdown ends, and the first hint may come
  // in that same moment: the opponent's bet gets a grace period from the
  // start of the run before the match is abandoned.
  if (runStartedAt > 0 && SocketNow() - runStartedAt < kBetGraceSeconds) {
    if (!betGraceWaiting) {
      betGraceWaiting = true;
      StartRoutine(CheckPkEexitAfterGrace());
    }
    return;
  }
  AbandonMatch();
}

Routine GameDataManager::CheckPkEexitAfterGrace() {
  const double until = runStartedAt + kBetGraceSeconds;
  LAB_AWAIT_UNTIL([this, until] { return isPkEgg || SocketNow() >= until; });
  betGraceWaiting = false;
  if (!isPkEgg) AbandonMatch();
}

void GameDataManager::AbandonMatch() {
  if (isPkEgg) return;
  if (ended) return;    // a finished match sends no exit
  if (leaving) return;  // both lobbies may give up at once: one exit
  Toast::Instance()->showToast("双方连接失败");
  ReportLeaveAndQuit();
}

void GameDataManager::unityExit() {
  if (expType == "double") {
    ReportLeaveAndQuit();
    return;
  }
  quit();
}

void GameDataManager::ReportLeaveAndQuit() {
  if (leaving) return;
  leaving = true;
  auto replied = std::make_shared<bool>(false);
  ApiRequest::Instance()->pkUnityExit(uid, OpponentId(), expId, markname,
                                      [replied](const lab::Json&) { *replied = true; });
  // Wall-clock time: the deterministic clock of a headless run races
  // through seconds in moments and would cut the report off.
  StartRoutine(QuitWhen(replied, WallSeconds() + kLeaveReportWait));
}

Routine GameDataManager::QuitWhen(std::shared_ptr<bool> replied, double realDeadline) {
  // A named wait: g++ 12 destroys a temporary with captures twice.
  WaitUntil wait{[replied, realDeadline] { return *replied || WallSeconds() >= realDeadline; }};
  co_await std::move(wait);
  quit();
}

void GameDataManager::quit() { QuitApp::quit(); }

std::int32_t GameDataManager::OpponentId() const {
  try {
    return JsonInt(JsonAt(pkUserInfo, "id"));
  } catch (const std::exception& e) {
    Log::Errorf("Session: the opponent's \"id\" in pkUserInfo is not understood ({})", e.what());
    return 0;
  }
}

}  // namespace lab
