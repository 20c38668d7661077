// The session's server half: progress and result reports, the time limit,
// exits and surrender, the results screens, the lobby's calls and leaving
// the player (SessionServer). Every server call goes through ApiRequest; a failed call
// never answers, so each flow that must reach a screen has its own
// fallback timer.

#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <limits>

#include "engine/ExperimentDataManager.h"
#include "flows/Boot.h"
#include "flows/SessionServer.h"
#include "net/ApiRequest.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneObject.h"
#include "platform/net/WebSocket.h"
#include "session/JsonValue.h"
#include "views/Toast.h"

namespace lab {

namespace {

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

void SessionServer::BeginMatch() {
  GameDataManager& s = Session();
  Ref<GameDataManager> self(&s);
  ApiRequest::Instance()->getEggNum(s.uid, [self](const lab::Json& reply) {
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

void SessionServer::ReportProgress() {
  GameDataManager& s = Session();
  ApiRequest::Instance()->unityPkStep(s.uid, s.OpponentId(), s.expId, s.invite, s.step, s.pkStep,
                                      fmt::format("{}", s.uidSchedule), s.score, s.markname, std::nullopt);
  if (s.websocket && s.websocket->State() != WebSocketState::Open) {
    s.connectLing = false;
    TriggerReconnect();
  }
}

void SessionServer::TimeLimitReached() {
  GameDataManager& s = Session();
  // The clock stops here, so the limit fires once.
  Toast::Instance()->showToast("时间已用完");
  StopClock();
  if (!s.ClaimEnd()) return;
  Ref<GameDataManager> self(&s);
  if (s.expType == "single") {
    ApiRequest::Instance()->singleUnityClearing(s.expId, s.time, s.score, s.score == 100 ? 1 : 0,
                                                [this, self](const lab::Json&) {
                                                  if (auto* m = self.Get())
                                                    m->StartRoutine(GameOver(kResultsAfterReply));
                                                });
    s.StartRoutine(GameOver(kResultsFallback));
  } else if (s.expType == "double") {
    unityDoubleClearing(false, [this, self](const lab::Json&) {
      if (self) unityOverExp(true);
    });
    s.StartRoutine(RunAfter(kResultsFallback, [this, self] {
      if (self) unityOverExp(true);
    }));
  }
}

// --- the end of a run --------------------------------------------------------

void SessionServer::singleUnityClearing(std::int32_t score_, std::int32_t lodstate, Reply callback) {
  GameDataManager& s = Session();
  ApiRequest::Instance()->singleUnityClearing(s.expId, s.time, score_, lodstate, std::move(callback));
}

void SessionServer::unityDoubleClearing(bool is100, Reply callback) {
  GameDataManager& s = Session();
  const std::int32_t own = is100 ? 100 : s.score;
  const MatchRoles r = Roles(s, own, s.OpponentId());
  ApiRequest::Instance()->unityDoubleClearing(s.expId, r.uid, s.time, r.geteggs, r.beteggs, r.score, r.pkscore,
                                              static_cast<double>(own), s.uid, std::move(callback));
}

void SessionServer::expExit() {
  GameDataManager& s = Session();
  if (s.exit) {
    Toast::Instance()->showToast("已经点击过了");
    return;
  }
  Ref<GameDataManager> self(&s);
  if (s.expType == "double") {
    Toast::Instance()->showDialog(
        "是否向对方投降(将扣除所押注的金蛋)?",
        [this, self] {
          if (self) Surrender();
        },
        nullptr);
    return;
  }
  Toast::Instance()->showDialog(
      "是否退出实验？",
      [this, self] {
        if (self) SingleExit();
      },
      nullptr);
}

void SessionServer::SingleExit() {
  GameDataManager& s = Session();
  if (s.exit) return;  // a second dialog confirmed after the first
  StopClock();
  s.exit = true;
  if (s.expId == 0) {
    quit();
    return;
  }
  if (!s.ClaimEnd()) return;  // the run is ending already; its screen follows
  Ref<GameDataManager> self(&s);
  ApiRequest::Instance()->singleUnityClearing(s.expId, s.time, s.score, s.score == 100 ? 1 : 0,
                                              [this, self](const lab::Json&) {
                                                if (auto* m = self.Get()) m->StartRoutine(GameOver(kResultsAfterReply));
                                              });
  s.StartRoutine(GameOver(kResultsFallback));
}

void SessionServer::Surrender() {
  GameDataManager& s = Session();
  if (s.exit) return;
  s.exit = true;
  StopClock();
  if (!s.ClaimEnd()) return;
  const MatchRoles r = Roles(s, s.score, s.OpponentId());
  Ref<GameDataManager> self(&s);
  ApiRequest::Instance()->unityPkSurrenderAndScore(
      s.expId, r.uid, r.geteggs, r.beteggs, r.score, r.pkscore, s.uid, s.uidSchedule, s.time,
      [this, self](const lab::Json& reply) {
        if (!self) return;
        std::int32_t status = 0;
        try {
          status = JsonInt(JsonAt(reply, "status"));
        } catch (const std::exception& e) {
          Log::Errorf("Surrender: the reply's \"status\" is not understood ({})", e.what());
          return;
        }
        if (status == 200) {
          unityOverExp(false);
        } else if (status == 400) {
          Toast::Instance()->showToast("对方已投降");
          unityOverExp(true);
        }
      });
  s.StartRoutine(RunAfter(kResultsFallback, [this, self] {
    if (self) unityOverExp(false);
  }));
}

Routine SessionServer::GameOver(float seconds) {
  co_await WaitSeconds{seconds};
  Session().OpenResultsScreen("Prefabs/GameOverView");
}

void SessionServer::unityOverExp(bool exit_) {
  GameDataManager& s = Session();
  StopClock();
  if (s.resultsShown) return;
  if (exit_) ApiRequest::Instance()->unityExitPk(s.uid, s.OpponentId(), s.expId, s.markname, nullptr);
  s.OpenResultsScreen("Prefabs/GamePkOverView");
}

Routine SessionServer::RunAfter(float seconds, std::function<void()> then) {
  co_await WaitSeconds{seconds};
  if (then) then();
}

// --- lobby and leaving -------------------------------------------------------

void SessionServer::pkUnityOk() {
  GameDataManager& s = Session();
  ApiRequest::Instance()->pkUnityOk(s.uid, s.OpponentId(), s.expId, s.markname,
                                    [](const lab::Json&) { Log::Info("连接pkOk"); });
}

void SessionServer::pkUnityLoadingSchedule(std::int32_t state) {
  GameDataManager& s = Session();
  ApiRequest::Instance()->pkUnityLoadingSchedule(s.uid, s.OpponentId(), s.expId, state, nullptr);
}

void SessionServer::sendUnityPkEgg() {
  GameDataManager& s = Session();
  if (s.runStartedAt == 0) s.runStartedAt = SocketNow();
  ApiRequest::Instance()->sendUnityPkEgg(s.uid, s.OpponentId(), s.expId, s.betEgg, s.invite, nullptr);
}

void SessionServer::checkPkEexit() {
  GameDataManager& s = Session();
  if (s.isPkEgg) return;
  // Both bets go out when the countdown ends, and the first hint may come
  // in that same moment: the opponent's bet gets a grace period from the
  // start of the run before the match is abandoned.
  if (s.runStartedAt > 0 && SocketNow() - s.runStartedAt < GameDataManager::kBetGraceSeconds) {
    if (!s.betGraceWaiting) {
      s.betGraceWaiting = true;
      s.StartRoutine(CheckPkEexitAfterGrace());
    }
    return;
  }
  AbandonMatch();
}

Routine SessionServer::CheckPkEexitAfterGrace() {
  GameDataManager& s = Session();
  const double until = s.runStartedAt + GameDataManager::kBetGraceSeconds;
  LAB_AWAIT_UNTIL([&s, until] { return s.isPkEgg || SocketNow() >= until; });
  s.betGraceWaiting = false;
  if (!s.isPkEgg) AbandonMatch();
}

void SessionServer::AbandonMatch() {
  GameDataManager& s = Session();
  if (s.isPkEgg) return;
  if (s.ended) return;    // a finished match sends no exit
  if (s.leaving) return;  // both lobbies may give up at once: one exit
  Toast::Instance()->showToast("双方连接失败");
  ReportLeaveAndQuit();
}

void SessionServer::unityExit() {
  if (Session().expType == "double") {
    ReportLeaveAndQuit();
    return;
  }
  quit();
}

void SessionServer::OnWindowClose() {
  GameDataManager& s = Session();
  // A second close while the report is out, or nothing to report: at once.
  if (windowClosing_ || s.ended || s.exit || s.expId == 0) {
    quit();
    return;
  }
  windowClosing_ = true;
  s.exit = true;
  StopClock();
  s.ClaimEnd();
  Log::Info("Window closed during the run: reporting it before quitting");
  auto replied = std::make_shared<bool>(false);
  auto done = [replied](const lab::Json&) { *replied = true; };
  if (s.expType == "double") {
    const MatchRoles r = Roles(s, s.score, s.OpponentId());
    ApiRequest::Instance()->unityPkSurrenderAndScore(s.expId, r.uid, r.geteggs, r.beteggs, r.score, r.pkscore, s.uid,
                                                     s.uidSchedule, s.time, done);
  } else {
    ApiRequest::Instance()->singleUnityClearing(s.expId, s.time, s.score, s.score == 100 ? 1 : 0, done);
  }
  // Wall-clock time, as for the leave report.
  s.StartRoutine(QuitWhen(replied, WallSeconds() + kLeaveReportWait));
}

void SessionServer::ReportLeaveAndQuit() {
  GameDataManager& s = Session();
  if (s.leaving) return;
  s.leaving = true;
  auto replied = std::make_shared<bool>(false);
  ApiRequest::Instance()->pkUnityExit(s.uid, s.OpponentId(), s.expId, s.markname,
                                      [replied](const lab::Json&) { *replied = true; });
  // Wall-clock time: the deterministic clock of a headless run races
  // through seconds in moments and would cut the report off.
  s.StartRoutine(QuitWhen(replied, WallSeconds() + kLeaveReportWait));
}

Routine SessionServer::QuitWhen(std::shared_ptr<bool> replied, double realDeadline) {
  // A named wait: g++ 12 destroys a temporary with captures twice.
  WaitUntil wait{[replied, realDeadline] { return *replied || WallSeconds() >= realDeadline; }};
  co_await std::move(wait);
  quit();
}

void SessionServer::quit() { QuitApp::quit(); }

}  // namespace lab
