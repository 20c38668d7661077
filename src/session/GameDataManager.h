#pragma once
// The session context of one run of the player: the user, the experiment
// record, the mode (single run or a two-player match), the opponent, both
// sides' progress, scores and bets, and the match connection. Lives for the
// whole process; reload keeps it.

#include "platform/core/Json.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Ref.h"
#include "platform/core/Routine.h"
#include "platform/core/Singleton.h"

namespace lab {

class SceneObject;
class SessionFlows;
class WebSocketClient;

using WebSocketMessage = std::function<void(const lab::Json& message)>;

class GameDataManager : public SceneSingleton<GameDataManager> {
  LAB_COMPONENT(GameDataManager)
 public:
  static constexpr float HEARTBEAT_INTERVAL = 2;
  static constexpr float HEARTBEAT_TIMEOUT = 6;

  std::vector<WebSocketMessage> webSocketMessage;
  Ref<SceneObject> maskObject;
  bool isConnect = false;
  bool connectLing = false;
  // Seconds of the match connection's clock (SocketClock) at the last open
  // event or received message.
  double lastReceivedTime = 0;
  bool isHeartbeatActive = false;
  std::int32_t uid = 0;
  std::string headPortrait;
  std::string userName;
  std::int32_t permission = 1;
  std::int32_t egg = 0;
  std::int32_t betEgg = 1;
  double uidSchedule = 0;
  double pkUidSchedule = 0;
  std::int32_t step = 0;
  std::int32_t score = 0;
  std::int32_t pkStep = 0;
  std::int32_t pkScore = 0;
  std::string time = "00:00";
  std::int32_t pkBetEgg = 0;
  bool isPkEgg = false;
  std::int32_t invite = 0;
  std::string token;
  std::string userAgent;
  std::string model = "未知";
  std::string markname;
  std::int32_t expId = 0;
  std::string expType = "single";
  std::shared_ptr<WebSocketClient> websocket;
  lab::Json pkUserInfo;  // null: none
  std::int32_t loadingState = 0;
  bool exit = false;

  // Fills the fields from the launch object. Throws (std::exception) when
  // a required value is missing or not convertible; fields set before the
  // failing one keep their new values. Calls nothing: a match's egg balance
  // and connection are start-up's next steps (SessionFlows::BeginMatch).
  void analysis(const lab::Json& launch);
  // Memory clean-up on request of the host; changes no field.
  void Reset();
  // The player's full reset: unloads the built-in assets nothing uses any
  // more and hands freed heap pages back to the system.
  static void FullReset();

  // The session's server half (reports, exits, the results screens, the
  // match connection), handed to the session by start-up; not owned. The
  // layers below the flows reach it only through the calls below.
  SessionFlows* flows = nullptr;
  SessionFlows& Flows();

  // Own progress (percent with at most two decimals; not a number counts
  // as 0) and step index; a match reports it to the server.
  void setSchedule(double schedule, std::int32_t index);
  // The clock text and the elapsed seconds; enforces the 59-minute limit
  // (once: it stops the clock).
  void setExpTime(const std::string& timeText, float elapsed);
  static constexpr float kTimeLimitMinutes = 59;
  // The start notification after the script was read: completes after
  // half a second and does nothing else.
  static Task<void> notificationIos();

  // --- the end of a run ----------------------------------------------
  // One run has one end: the first of the end page, the time limit, a
  // confirmed exit or a surrender claims it (ClaimEnd); a later one sends
  // nothing and opens nothing. One results screen opens per run
  // (OpenResultsScreen). The session itself stays: the footer, the results
  // screen and later requests keep the real user, token and record.
  bool ended = false;
  bool resultsShown = false;

  // True the first time only.
  bool ClaimEnd();
  // Instantiates the built-in template `path` ("Prefabs/GameOverView",
  // "Prefabs/GamePkOverView") under "Exp", local placement kept, unless a
  // results screen was opened already. False when it opened nothing.
  bool OpenResultsScreen(const std::string& path);

  using Reply = std::function<void(const lab::Json& reply)>;
  // Reports a single run with the record id and the time of the session.
  void singleUnityClearing(std::int32_t score, std::int32_t lodstate, Reply callback);
  // Reports a match; is100: own run completed (own score 100).
  void unityDoubleClearing(bool is100, Reply callback);
  // The top menu's exit: a confirmation, then the single exit or the
  // surrender. A second request only says it was pressed already.
  void expExit();
  // Abandons the match when the opponent's bet never arrived (within a
  // grace period from the start of the run).
  void checkPkEexit();
  static constexpr double kBetGraceSeconds = 5;
  // SocketNow() when the own bet went out at the start of the run; 0: not yet.
  double runStartedAt = 0;
  bool betGraceWaiting = false;
  // The match is being left (its exit report went): a second way out
  // sends nothing more.
  bool leaving = false;

  // --- the match connection's state ----------------------------------
  // Its calls are the server half's (flows/SessionServer.h). Its timers
  // (the 4 s check, the 2000 ms reconnect, the heartbeat) run on
  // SocketClock: wall-clock seconds, so a headless run, whose frame clock
  // races, still meets a real server on time. Tests may replace it.
  static inline std::function<double()> SocketClock;
  static double SocketNow();
  // Each attempt's number: the 4 s check and the heartbeat act on their own
  // attempt only.
  std::uint64_t connectAttempt = 0;
  // The first time a reconnect mask went up without an open connection
  // since; 0: none.
  double maskSince = 0;
  bool quitOfferShown = false;
  Ref<SceneObject> quitOffer;  // the dialog, closed when the connection is back
  // How long behind the mask before a dialog offers to quit.
  static constexpr double kMaskQuitOfferSeconds = 30;
  std::vector<std::uint64_t> listenerIds;
  std::uint64_t nextListenerId = 1;
  // Connections being closed: ticked until their close has finished.
  std::vector<std::shared_ptr<WebSocketClient>> retiredSockets;

  // The opponent's id: the integer "id" of pkUserInfo, read afresh.
  std::int32_t OpponentId() const;

 protected:
  // The match connection's per-frame tick (SessionFlows::Tick).
  void Update() override;

 protected:
  void SingletonAwake() override;
  void SingletonDestroy() override;
};

}  // namespace lab
