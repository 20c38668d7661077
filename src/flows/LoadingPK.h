#pragma once
// The loading screen's quit button, and the two-player lobby
// ("Prefabs/LoadingPK"): it tells the server the
// player is in, asks after the opponent's loading state until the opponent
// is ready, then, when the match server confirms the match
// ("connectUnitySucceed"), shows the bet options and counts down five
// seconds; at 0 the run starts, the bet goes out and the lobby goes.
//
// Its timers run on the match connection's clock (wall-clock seconds, see
// GameDataManager::SocketClock) so that two headless players meet in real
// time. Start-up adds the component to the template's instance and sets
// `expObject` (the experiment root with its ExperimentManager).

#include <array>
#include <cstdint>

#include "platform/core/Component.h"
#include "platform/core/Json.h"
#include "platform/core/Ref.h"
#include "platform/core/Routine.h"

namespace lab {

class SceneObject;
class SessionServer;
class Text;
class Toggle;

// The loading screen's part here: its quit button ("quit") leaves through
// SessionServer::unityExit (a match also reports the exit).
class Loading : public Component {
  LAB_COMPONENT(Loading)
 public:
  // The session's server half; not owned.
  explicit Loading(SessionServer* server) : server(server) {}
  SessionServer* server;
  Ref<SceneObject> quitObject;
  void Awake() override;
};

class LoadingPK : public Component {
  LAB_COMPONENT(LoadingPK)
 public:
  // The six options, in this order.
  static constexpr std::array<std::int32_t, 6> kBets{0, 1, 2, 5, 8, 10};
  // After the opponent reported ready, how long the lobby waits for the
  // match confirmation before it reports the failure state.
  static constexpr double kReadyDeadline = 30;

  // The session's server half (its match calls and connection); not owned.
  explicit LoadingPK(SessionServer* server) : server(server) {}
  SessionServer* server;
  Ref<SceneObject> expObject;
  Ref<Text> stateText;
  Ref<Text> eggText;
  Ref<Text> countDownText;
  Ref<SceneObject> panel;
  Ref<SceneObject> panel2;
  std::array<Ref<Toggle>, 6> toggles;
  bool isLoadingCompleted = false;
  float currentTime = 5;
  bool isCounting = false;
  bool isPause = false;

  // The quit button: leaves the match.
  void quit();
  // After `time` seconds, unless the waiting has ended, a loading-state
  // query (or report) with `state`.
  Routine CheckLoadingCompleted(float time, std::int32_t state);
  void StartCountdown();
  void UpdateTimeDisplay();
  // The lobby's listener on the match connection.
  void OnMessage(const lab::Json& message);
  // A bet option switched on or off (index 0..5).
  void OnBet(std::size_t index, bool on);

  void Awake() override;
  void Start() override;
  void OnDestroy() override;

 private:
  Routine Countdown();
  Routine ReadyDeadline();
  void Select(std::size_t index, bool runHandler);
  std::uint64_t listenerId_ = 0;
  bool readyDeadlineStarted_ = false;
  bool confirmed_ = false;
};

}  // namespace lab
