/*
 * Runs the two-player lobby from match messages and timers. Start subscribes to the match
 * connection and launches two timed checks; OnMessage then polls again, waits for confirmation or
 * opens the betting, depending on what arrives. Pending routines are not cancelled: they wake,
 * look at isLoadingCompleted or confirmed_, and end if the flag is set. The chosen stake is kept
 * in the session's betEgg, not here. Countdown ends the lobby by starting the run and destroying
 * the lobby's object, so expObject must be set before it runs out.
 */
#include "flows/LoadingPK.h"

#include <fmt/format.h>

#include "engine/ExperimentManager.h"
#include "flows/SessionServer.h"
#include "platform/core/Log.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneObject.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Text.h"
#include "session/GameDataManager.h"
#include "session/JsonValue.h"
#include "views/Toast.h"

namespace lab {

namespace {

// A wait on the match clock, checked once per frame.
#define LAB_MATCH_WAIT(seconds)                                                                          \
  do {                                                                                                   \
    const double labMatchUntil_ = ::lab::GameDataManager::SocketNow() + (seconds);                       \
    LAB_AWAIT_UNTIL([labMatchUntil_] { return ::lab::GameDataManager::SocketNow() >= labMatchUntil_; }); \
  } while (0)

// Null covers both a missing path and a missing component, so callers need one test.
template <typename T>
T* FindIn(SceneObject& owner, const char* path) {
  SceneObject* o = owner.Find(path);
  return o ? o->GetComponent<T>() : nullptr;
}

}  // namespace

void Loading::Awake() {
  if (!quitObject) quitObject = Owner()->Find("quit");
  Button* b = quitObject ? quitObject->GetComponent<Button>() : nullptr;
  if (!b) {
    Log::Error("Loading: the template has no quit button at \"quit\"");
    return;
  }
  // Captures the server pointer rather than this component, so the server must outlive the button.
  b->onClick.AddListener([server = server] { server->unityExit(); });
}

void LoadingPK::Awake() {
  SceneObject& o = *Owner();
  if (!stateText) stateText = FindIn<Text>(o, "panel/state");
  if (!eggText) eggText = FindIn<Text>(o, "panel2/egg");
  // Fallback for a template that keeps the egg text in the first panel.
  if (!eggText) eggText = FindIn<Text>(o, "panel/egg");
  if (!countDownText) countDownText = FindIn<Text>(o, "panel2/countDown");
  if (!panel) panel = o.Find("panel");
  if (!panel2) panel2 = o.Find("panel2");
  for (std::size_t i = 0; i < toggles.size(); ++i) {
    if (toggles[i]) continue;
    // Template names count from 1 while kBets counts from 0: index 3 is Toggle4, a stake of 5.
    toggles[i] = FindIn<Toggle>(o, fmt::format("panel2/bet/Toggle{}", i + 1).c_str());
    if (!toggles[i]) Log::Errorf("LoadingPK: the template has no bet option at panel2/bet/Toggle{}", i + 1);
  }
  if (Button* b = FindIn<Button>(o, "quit")) {
    Ref<LoadingPK> self(this);
    b->onClick.AddListener([self] {
      if (auto* l = self.Get()) l->quit();
    });
  }
  if (SceneObject* p2 = panel2.Get()) p2->SetActive(false);
  if (SceneObject* p = panel.Get()) p->SetActive(true);
}

void LoadingPK::Start() {
  GameDataManager* session = GameDataManager::Instance();
  server->pkUnityOk();
  server->pkUnityLoadingSchedule(0);
  StartRoutine(CheckLoadingCompleted(5, 0));
  StartRoutine(CheckLoadingCompleted(15, 5));
  // The session passes this value on when a "pkUnityLoadingSchedule" message asks for it;
  // OnMessage reads 4 as ready.
  session->loadingState = 4;
  Ref<LoadingPK> self(this);
  listenerId_ = server->AddWebSocketListener([self](const lab::Json& message) {
    if (auto* l = self.Get()) l->OnMessage(message);
  });
  for (std::size_t i = 0; i < toggles.size(); ++i) {
    Toggle* t = toggles[i].Get();
    if (!t) continue;
    t->onValueChanged.AddListener([self, i](bool on) {
      if (auto* l = self.Get()) l->OnBet(i, on);
    });
  }
}

void LoadingPK::OnDestroy() {
  // During teardown the session may already be gone, and removing the listener needs it.
  if (GameDataManager::InstanceOrNull()) server->RemoveWebSocketListener(listenerId_);
}

void LoadingPK::quit() { server->unityExit(); }

// The flag is read after the wait, so a check started earlier falls silent once the opponent is
// ready. If the opponent is still downloading at 5 s, the answer 1 leads to another query about a
// second later.
Routine LoadingPK::CheckLoadingCompleted(float time, std::int32_t state) {
  LAB_MATCH_WAIT(time);
  if (isLoadingCompleted) co_return;
  server->pkUnityLoadingSchedule(state);
}

void LoadingPK::OnMessage(const lab::Json& message) {
  if (!message.contains("type") || !message["type"].is_string()) return;
  const std::string type = message["type"].get<std::string>();
  GameDataManager* session = GameDataManager::Instance();
  if (type == "connectUnitySucceed") {
    isLoadingCompleted = true;
    confirmed_ = true;
    if (SceneObject* p = panel.Get()) p->SetActive(false);
    if (SceneObject* p = panel2.Get()) p->SetActive(true);
    StartCountdown();
    if (Text* t = eggText.Get()) t->SetText("剩余金蛋:" + std::to_string(session->egg));
    // Runs the handler so that betEgg matches the screen: with 3 eggs the stake starts at 1, with
    // none at 0.
    Select(session->egg < 1 ? 0 : 1, true);
    return;
  }
  if (type != "sendPkUnityLoadingSchedule") return;
  std::int32_t state = 0;
  try {
    state = JsonInt(JsonAt(message, "loadingState"));
  } catch (const std::exception& e) {
    Log::Errorf("LoadingPK: \"sendPkUnityLoadingSchedule\" has no sound \"loadingState\" ({})", e.what());
    return;
  }
  auto show = [this](const char* text) {
    if (Text* t = stateText.Get()) t->SetText(text);
  };
  switch (state) {
    case 0:
      show("等待对方连接");
      Log::Info("对方还没连接");
      StartRoutine(CheckLoadingCompleted(1, 0));
      break;
    case 1:
      show("对方下载资源中");
      Log::Info("对方下载资源中");
      StartRoutine(CheckLoadingCompleted(1, 0));
      break;
    case 2:
      show("对方加载资源中");
      Log::Info("对方加载资源中");
      StartRoutine(CheckLoadingCompleted(1, 0));
      break;
    case 4:
      show("对方已经准备好了");
      Log::Info("对方加载资源完成");
      isLoadingCompleted = true;
      // Ready is not yet confirmed: without the confirmation the lobby
      // would wait forever.
      if (!readyDeadlineStarted_ && !confirmed_) {
        // Repeated ready answers must not start a second deadline.
        readyDeadlineStarted_ = true;
        StartRoutine(ReadyDeadline());
      }
      break;
    case 5:
      show("双方加载失败");
      isLoadingCompleted = true;
      server->checkPkEexit();
      break;
    default:
      break;
  }
}

// Ready at 8 s and still unconfirmed at 38 s reports state 5.
Routine LoadingPK::ReadyDeadline() {
  LAB_MATCH_WAIT(kReadyDeadline);
  if (confirmed_) co_return;
  Log::Warning("LoadingPK: the match was not confirmed within 30 s of the opponent being ready");
  server->pkUnityLoadingSchedule(5);
}

// With runHandler, betEgg is written even if the option is already on, because OnBet is then
// called directly. Without it only the display changes.
void LoadingPK::Select(std::size_t index, bool runHandler) {
  Toggle* t = toggles[index].Get();
  if (!t) return;
  if (runHandler) {
    // Switching on through the group: the others go off without a change.
    if (t->isOn())
      OnBet(index, true);
    else
      t->SetIsOn(true);
  } else {
    // Silent, because OnBet calls this to restore a choice and must not be entered again; the
    // group is therefore told separately.
    t->SetIsOnWithoutNotify(true);
    if (ToggleGroup* g = t->group()) g->NotifyToggleOn(t, false);
  }
}

// Accepts a stake the eggs cover, and 0 regardless. With 3 eggs and betEgg 1, picking 5 shows the
// toast, switches that option off and reselects index 1; betEgg stays 1. Options going off are
// ignored, since the one going on sets the stake.
void LoadingPK::OnBet(std::size_t index, bool on) {
  if (!on || index >= kBets.size()) return;
  GameDataManager* session = GameDataManager::Instance();
  const std::int32_t amount = kBets[index];
  if (session->egg >= amount || amount == 0) {
    session->betEgg = amount;
    return;
  }
  Toast::Instance()->showToast(fmt::format("金蛋数量少于{}", amount));
  if (Toggle* t = toggles[index].Get()) t->SetIsOnWithoutNotify(false);
  for (std::size_t i = 0; i < kBets.size(); ++i)
    if (kBets[i] == session->betEgg) {
      Select(i, false);
      break;
    }
}

void LoadingPK::StartCountdown() {
  // A repeated confirmation must not start a second countdown beside the first.
  if (isCounting) return;
  isCounting = true;
  StartRoutine(Countdown());
}

void LoadingPK::UpdateTimeDisplay() {
  if (Text* t = countDownText.Get()) t->SetText(fmt::format("倒计时:{}秒", currentTime));
}

// Deadlines are fixed from the start time T: a frame that ends the first wait at T+1.1 still
// leaves the next at T+2, and the run starts at about T+5. isPause is read between seconds and
// once more at the end, so a pause in the last second also prevents the start. currentTime keeps
// its value after a pause.
Routine LoadingPK::Countdown() {
  // One second apart from the start, late frames not adding up.
  double tick = GameDataManager::SocketNow();
  while (currentTime > 0 && !isPause) {
    tick += 1;
    {
      const double until = tick;
      LAB_AWAIT_UNTIL([until] { return GameDataManager::SocketNow() >= until; });
    }
    currentTime -= 1;
    UpdateTimeDisplay();
  }
  isCounting = false;
  if (isPause) co_return;
  // The run starts now: the first hint may come in this very frame, before
  // the opponent's bet (see checkPkEexit's grace period).
  GameDataManager::Instance()->runStartedAt = GameDataManager::SocketNow();
  if (SceneObject* root = expObject.Get()) {
    if (auto* manager = root->GetComponent<ExperimentManager>())
      manager->start();
    else
      Log::Error("LoadingPK: the experiment root has no ExperimentManager; the run does not start");
  } else {
    Log::Error("LoadingPK: no experiment root; the run does not start");
  }
  server->sendUnityPkEgg();
  // Comes last because it removes this component too; OnDestroy then drops the match listener.
  if (Scene* scene = GetScene()) scene->Destroy(Owner());
}

}  // namespace lab
