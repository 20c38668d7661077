#pragma once
// The session's server half: the reports and exits of a run, the time
// limit, the results screens, the lobby's calls, leaving the player
// (SessionResults.cpp), and the match connection of a two-player run
// (PkSession.cpp). It acts on the session context (GameDataManager), whose
// routines it runs; the executable builds one for the process and start-up
// hands it to the session.

#include "platform/core/Json.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/core/Routine.h"
#include "session/GameDataManager.h"
#include "session/SessionFlows.h"

namespace lab {

class WebSocketClient;

class SessionServer : public SessionFlows {
 public:
  // --- SessionFlows ----------------------------------------------------
  void BeginMatch() override;
  void ReportProgress() override;
  void TimeLimitReached() override;
  void singleUnityClearing(std::int32_t score, std::int32_t lodstate, Reply callback) override;
  void unityDoubleClearing(bool is100, Reply callback) override;
  void expExit() override;
  void checkPkEexit() override;
  void Tick() override;

  // --- results, exits and the match's server calls ---------------------
  // Every server call goes through the API client.
  // Waits `time` seconds, then opens the single results screen (once).
  Routine GameOver(float time);
  // Ends a match: stops the clock, tells the server when `exit`, opens the
  // match results screen (once).
  void unityOverExp(bool exit);
  void pkUnityOk();
  void pkUnityLoadingSchedule(std::int32_t state);
  void sendUnityPkEgg();
  // Leaves before the run (loading screen, lobby).
  void unityExit();
  // The window is being closed: a run in progress is reported as the
  // confirmed exit reports it (a single run's clearing, a match's
  // surrender), then the player quits once the reply came or after
  // kLeaveReportWait seconds; with nothing to report it quits at once.
  // No dialog: a host may close the window to end the player.
  void OnWindowClose();
  // Ends the player.
  static void quit();
  // The platform reports that the application quits: closes the match
  // connection.
  void OnApplicationQuit();

  // --- the match connection ------------------------------------------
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

 private:
  // The session context served (the scene's one).
  static GameDataManager& Session() { return *GameDataManager::Instance(); }
  static double SocketNow() { return GameDataManager::SocketNow(); }

  Routine CheckPkEexitAfterGrace();
  void AbandonMatch();
  Routine ConnectAttempt(std::uint64_t attempt, std::shared_ptr<WebSocketClient> previous);
  Routine WaitingForConnection(std::uint64_t attempt);
  Routine ReconnectLater();
  Routine HeartbeatWithTimeout(std::uint64_t attempt);
  void RemoveMask();
  void SingleExit();
  void Surrender();
  // Sends the match's leave report, then quits on its reply or after at
  // most a few seconds, so that the report is not cut off.
  void ReportLeaveAndQuit();
  Routine RunAfter(float seconds, std::function<void()> then);
  Routine QuitWhen(std::shared_ptr<bool> replied, double realDeadline);
  bool windowClosing_ = false;
};

}  // namespace lab
