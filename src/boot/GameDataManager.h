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
  // failing one keep their new values.
  void analysis(const lab::Json& launch);
  // Memory clean-up on request of the host; changes no field.
  void Reset();

  // Own progress (percent with at most two decimals; not a number counts
  // as 0) and step index; a match reports it to the server. Defined with
  // the server half below.
  void setSchedule(double schedule, std::int32_t index);
  // The clock text and the elapsed seconds; enforces the 59-minute limit
  // (once: it stops the clock). Defined with the server half below.
  void setExpTime(const std::string& timeText, float elapsed);
  // The start notification after the script was read: completes after
  // half a second and does nothing else.
  static Task<void> notificationIos();

  // --- results, exits and the match's server calls ---------------------
  // Defined in net/SessionResults.cpp: they go through the API client.
  //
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
  // Waits `time` seconds, then opens the single results screen (once).
  Routine GameOver(float time);
  // Ends a match: stops the clock, tells the server when `exit`, opens the
  // match results screen (once).
  void unityOverExp(bool exit);
  void pkUnityOk();
  void pkUnityLoadingSchedule(std::int32_t state);
  void sendUnityPkEgg();
  // Abandons the match when the opponent's bet never arrived (within a
  // grace period from the start of the run).
  void checkPkEexit();
  static constexpr double kBetGraceSeconds = 5;
  // SocketNow() when the own bet went out at the start of the run; 0: not yet.
  double runStartedAt = 0;
  bool betGraceWaiting = false;
  // Leaves before the run (loading screen, lobby).
  void unityExit();
  // The match is being left (its exit report went): a second way out
  // sends nothing more.
  bool leaving = false;
  // Ends the player.
  static void quit();
  // The platform reports that the application quits: closes the match
  // connection.
  void OnApplicationQuit();

  // --- the match connection ------------------------------------------
  // Defined in net/PkSession.cpp. Its timers (the 4 s check, the 2000 ms
  // reconnect, the heartbeat) run on SocketClock: wall-clock seconds, so a
  // headless run, whose frame clock races, still meets a real server on
  // time. Tests may replace it.
  static inline std::function<double()> SocketClock;
  static double SocketNow();

  // Starts a connection attempt (returns at once).
  void ConnectWebSocket();
  // Schedules a new attempt after 2000 ms.
  void TriggerReconnect();
  // Closes the current connection, ignoring any failure.
  void CloseWS();
  void HandleWebSocketOpen(std::uint64_t attempt);
  void HandleWebSocketError(std::uint64_t attempt, const std::string& error);
  void HandleWebSocketClose(std::uint64_t attempt, int closeCode);
  void HandleWebSocketMessage(const std::string& bytes);
  // Subscribes a listener; the id removes it again.
  std::uint64_t AddWebSocketListener(WebSocketMessage listener);
  void RemoveWebSocketListener(std::uint64_t id);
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

 protected:
  void Update() override;

 private:
  Routine CheckPkEexitAfterGrace();
  void AbandonMatch();
  Routine ConnectAttempt(std::uint64_t attempt, std::shared_ptr<WebSocketClient> previous);
  Routine WaitingForConnection(std::uint64_t attempt);
  Routine ReconnectLater();
  Routine HeartbeatWithTimeout(std::uint64_t attempt);
  void RemoveMask();
  std::vector<std::uint64_t> listenerIds;
  std::uint64_t nextListenerId = 1;
  // Connections being closed: ticked until their close has finished.
  std::vector<std::shared_ptr<WebSocketClient>> retiredSockets;

 private:
  void SingleExit();
  void Surrender();
  // Sends the match's leave report, then quits on its reply or after at
  // most a few seconds, so that the report is not cut off.
  void ReportLeaveAndQuit();
  Routine RunAfter(float seconds, std::function<void()> then);
  Routine QuitWhen(std::shared_ptr<bool> replied, double realDeadline);
  // The opponent's id: the integer "id" of pkUserInfo, read afresh.
  std::int32_t OpponentId() const;
  std::int32_t OwnId() const { return uid; }

 protected:
  void SingletonAwake() override;
  void SingletonDestroy() override;
};

}  // namespace lab
