/*
 * Fills the screens that show how a run stands and how it ended, from the shared GameDataManager,
 * the experiment data and, for a match, a record fetched from the server. The view types are
 * registered with a field table each, except the report view, which has none. Awake first binds
 * the fields through that table and only then writes labels or switches panels. The footer then
 * follows the manager's numbers every frame, while the results screens are filled once, the match
 * one again when a record reply arrives. Objects that callbacks need later are held as Ref and
 * looked up again at the time of the call.
 */
#include "flows/ResultViews.h"

#include <cmath>
#include <limits>
#include <optional>

#include "bundles/LoadABManager.h"
#include "engine/ExperimentDataManager.h"
#include "flows/Boot.h"
#include "flows/SessionServer.h"
#include "media/HttpImage.h"
#include "net/ApiRequest.h"
#include "platform/content/Assets.h"
#include "platform/content/EngineAssets.h"
#include "platform/content/Resources.h"
#include "platform/core/Log.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneObject.h"
#include "platform/ui/Layout.h"
#include "session/GameDataManager.h"
#include "session/JsonValue.h"
#include "views/ViewFields.h"

namespace lab {

namespace {

// An unbound label is skipped silently, so a template without it still gets its other texts.
void SetLabel(const Ref<Text>& label, const std::string& text) {
  if (Text* t = label.Get()) t->SetText(text);
}

// The fraction is cut off, not rounded: 42.9 shows as 42, and NaN or infinity as 0. The footer
// calls this every frame, so the bar is written only when its whole number changes, and without
// notifying its listeners.
void SetBar(const Ref<Slider>& bar, double percent) {
  Slider* s = bar.Get();
  if (!s) return;
  const float value = static_cast<float>(std::isfinite(percent) ? std::trunc(percent) : 0);
  if (s->value() != value) s->SetValueWithoutNotify(value);
}

void Avatar(const Ref<Image>& image, const std::string& fileName) {
  if (Image* i = image.Get()) ShowAvatar(i->Owner(), fileName);
}

// Yields an empty string, after logging, both when the key is absent and when its value can't be
// turned into text. Callers pass the result straight on, so a bad opponent entry costs one name or
// avatar and not the whole screen.
std::string OpponentText(const char* key) {
  const lab::Json& pk = GameDataManager::Instance()->pkUserInfo;
  if (!pk.is_object() || !pk.contains(key)) {
    Log::Errorf("Results: the opponent (pkUserInfo) has no \"{}\"", key);
    return {};
  }
  try {
    return JsonText(pk[key]);
  } catch (const std::exception& e) {
    Log::Errorf("Results: the opponent's \"{}\" is not understood ({})", key, e.what());
    return {};
  }
}

// Logs a missing button here, so callers only need to skip the wiring on null.
Button* ButtonAt(SceneObject& view, const char* path) {
  SceneObject* o = view.Find(path);
  Button* b = o ? o->GetComponent<Button>() : nullptr;
  if (!b) Log::Errorf("{}: the template has no button at \"{}\"", view.Name(), path);
  return b;
}

// Looks at direct children only. The IsAlive test keeps a view that was destroyed but is still
// listed from counting as open.
bool HasLiveChild(const SceneObject& parent, const std::string& name) {
  for (size_t i = 0; i < parent.ChildCount(); ++i)
    if (parent.Child(i)->IsAlive() && parent.Child(i)->Name() == name) return true;
  return false;
}

// Quit ends the player; report opens one report view under the screen.
void WireResultButtons(Component& view) {
  if (Button* quit = ButtonAt(*view.Owner(), "Panel/bnts/quit"))
    quit->onClick.AddListener([] { SessionServer::quit(); });
  // The click can come long after this call, so the listener holds a Ref to the screen's object
  // and looks it up again on each click.
  Ref<SceneObject> owner(view.Owner());
  if (Button* report = ButtonAt(*view.Owner(), "Panel/bnts/report"))
    report->onClick.AddListener([owner] {
      SceneObject* o = owner.Get();
      // While one report is open, further clicks do nothing; once it is closed, the button opens a
      // new one.
      if (!o || HasLiveChild(*o, "ReportView(Clone)")) return;
      std::shared_ptr<const SceneObject> t = Resources::Load<SceneObject>("Prefabs/ReportView");
      if (!t) {
        Log::Error("Results: the built-in template Prefabs/ReportView is not available");
        return;
      }
      // The clone must become a direct child of the screen, because that is where HasLiveChild
      // searches for it on the next click.
      o->GetScene()->Instantiate(*t, o, false);
    });
}

// --- the field tables ---

const std::vector<ViewField<GameFooter>>& FooterFields() {
  using F = GameFooter;
  // Each row ties a field name to a path in the template and to the member that receives it.
  // Awake, OnCloned and the registration all use this one table, so a new member needs a row here
  // to take part in any of them.
  static const std::vector<ViewField<F>> fields = {
      {"singlePanel", "singlePanel", &F::singlePanel},
      {"slider", "singlePanel/self/progress", &F::slider},
      {"socre", "singlePanel/self/score", &F::socre},
      {"userName", "singlePanel/self/name", &F::userName},
      {"head", "singlePanel/self/head", &F::head},
      {"doublePanel", "doublePanel", &F::doublePanel},
      {"uidName", "doublePanel/self/name", &F::uidName},
      {"head2", "doublePanel/self/head", &F::head2},
      {"uidSlider", "doublePanel/self/progress", &F::uidSlider},
      {"uidScore", "doublePanel/self/score", &F::uidScore},
      {"uidBetEgg", "doublePanel/self/betEgg", &F::uidBetEgg},
      {"pkUidName", "doublePanel/opponent/name", &F::pkUidName},
      {"head3", "doublePanel/opponent/head", &F::head3},
      {"pkUidSlider", "doublePanel/opponent/progress", &F::pkUidSlider},
      {"pkUidScore", "doublePanel/opponent/score", &F::pkUidScore},
      {"pkUidBetEgg", "doublePanel/opponent/betEgg", &F::pkUidBetEgg},
  };
  return fields;
}

const std::vector<ViewField<GameOverView>>& OverFields() {
  using F = GameOverView;
  static const std::vector<ViewField<F>> fields = {
      {"title", "Panel/bg/title", &F::title},
      {"tiem", "Panel/bg/time", &F::tiem},
      {"head", "Panel/bg/head", &F::head},
      {"nameText", "Panel/bg/name", &F::nameText},
      {"scoreText", "Panel/bg/score", &F::scoreText},
  };
  return fields;
}

const std::vector<ViewField<GamePkOverView>>& PkOverFields() {
  using F = GamePkOverView;
  // Names ending in 2 are the opponent's half, the matching plain names the local player's. This
  // is by viewer, not by who invited; ShowRecord does that translation.
  static const std::vector<ViewField<F>> fields = {
      {"title", "Panel/bg/title", &F::title},
      {"tiem", "Panel/bg/time", &F::tiem},
      {"head", "Panel/bg/self/head", &F::head},
      {"nameText", "Panel/bg/self/name", &F::nameText},
      {"scoreText", "Panel/bg/self/score", &F::scoreText},
      {"eggText", "Panel/bg/self/egg", &F::eggText},
      {"getText", "Panel/bg/self/get", &F::getText},
      {"surrender", "Panel/bg/self/surrender", &F::surrender},
      {"head2", "Panel/bg/opponent/head", &F::head2},
      {"nameText2", "Panel/bg/opponent/name", &F::nameText2},
      {"scoreText2", "Panel/bg/opponent/score", &F::scoreText2},
      {"eggText2", "Panel/bg/opponent/egg", &F::eggText2},
      {"getText2", "Panel/bg/opponent/get", &F::getText2},
      {"surrender2", "Panel/bg/opponent/surrender", &F::surrender2},
  };
  return fields;
}

}  // namespace

// Splits at the first colon and copies both parts unchanged, with no padding or digit check:
// "05:30" becomes "05分30秒".
std::string MinutesSecondsText(const std::string& clock) {
  const size_t colon = clock.find(':');
  if (colon == std::string::npos) return {};
  return clock.substr(0, colon) + "分" + clock.substr(colon + 1) + "秒";
}

// --- GameFooter -------------------------------------------------------------

void GameFooter::OnCloned(const CloneMap& map) { RemapFields(*this, FooterFields(), map); }

void GameFooter::Awake() {
  BindDefaultFields(*this, FooterFields());
  // The run type decides which panel is seen, and the two are always set to opposite states.
  const bool match = GameDataManager::Instance()->expType == "double";
  if (SceneObject* p = singlePanel.Get()) p->SetActive(!match);
  if (SceneObject* p = doublePanel.Get()) p->SetActive(match);
}

// Names and avatars are set once here; the changing numbers are left to Update.
void GameFooter::Start() {
  GameDataManager* s = GameDataManager::Instance();
  if (s->expType == "double") {
    SetLabel(uidName, s->userName);
    SetLabel(pkUidName, OpponentText("username"));
    Avatar(head2, s->headPortrait);
    Avatar(head3, OpponentText("headportrait"));
  } else {
    SetLabel(userName, s->userName);
    Avatar(head, s->headPortrait);
  }
}

void GameFooter::Update() {
  const GameDataManager* s = GameDataManager::InstanceOrNull();
  if (!s) return;
  if (s->expType != "double") {
    SetBar(slider, s->uidSchedule);
    SetLabel(socre, std::to_string(s->score) + "分");
    return;
  }
  SetLabel(uidBetEgg, "注金:" + std::to_string(s->betEgg));
  SetBar(uidSlider, s->uidSchedule);
  SetLabel(uidScore, std::to_string(s->score) + "分");
  // Until isPkEgg is set, the opponent's stake, score and bar stay as the template has them, while
  // the player's own side is already live.
  if (!s->isPkEgg) return;
  SetLabel(pkUidBetEgg, "注金:" + std::to_string(s->pkBetEgg));
  SetLabel(pkUidScore, std::to_string(s->pkScore) + "分");
  SetBar(pkUidSlider, s->pkUidSchedule);
}

// --- GameOverView -----------------------------------------------------------

void GameOverView::OnCloned(const CloneMap& map) { RemapFields(*this, OverFields(), map); }

void GameOverView::Awake() {
  BindDefaultFields(*this, OverFields());
  GameDataManager* s = GameDataManager::Instance();
  ExperimentDataManager* data = ExperimentDataManager::Instance();
  SetLabel(title, data->expName());
  // Only a score of exactly 100 counts as finished: with a clock of "03:20" it shows "03分20秒",
  // while 99 shows the unfinished text.
  SetLabel(tiem, s->score == 100 ? MinutesSecondsText(data->timeText) : std::string("未完成"));
  SetLabel(scoreText, "分数：" + std::to_string(s->score));
  WireResultButtons(*this);
  SetLabel(nameText, s->userName);
  Avatar(head, s->headPortrait);
}

// --- GamePkOverView ---------------------------------------------------------

void GamePkOverView::OnCloned(const CloneMap& map) { RemapFields(*this, PkOverFields(), map); }

void GamePkOverView::Awake() {
  BindDefaultFields(*this, PkOverFields());
  GameDataManager* s = GameDataManager::Instance();
  SetLabel(title, ExperimentDataManager::Instance()->expName());
  WireResultButtons(*this);
  SetLabel(nameText, s->userName);
  Avatar(head, s->headPortrait);
  SetLabel(nameText2, OpponentText("username"));
  Avatar(head2, OpponentText("headportrait"));
  // Names and avatars come from local data and are already in place; scores, eggs and the time
  // wait for this reply. True allows one repeat.
  RequestRecord(true);
}

void GamePkOverView::RequestRecord(bool retryWhenIncomplete) {
  GameDataManager* s = GameDataManager::Instance();
  Ref<GamePkOverView> self(this);
  ApiRequest::Instance()->getExperimentDetailsById(
      s->expId, s->uid, [self, retryWhenIncomplete](const lab::Json& reply) {
        GamePkOverView* v = self.Get();
        // The screen may be gone by the time the reply arrives.
        if (!v) return;
        if (!reply.is_object() || !reply.contains("data") || !reply["data"].is_object()) {
          Log::Error("Results: the match record reply has no \"data\" object; the screen keeps its texts");
          return;
        }
        const lab::Json& d = reply["data"];
        // An incomplete record is shown too, so the player sees what is known; a later reply
        // overwrites it.
        v->ShowRecord(d);
        // The other side's report may not have reached the record yet.
        bool complete = false;
        try {
          // A "lodstate" that is missing or can't be read leaves the record incomplete, which
          // leads to the repeat instead of an error.
          complete = d.contains("lodstate") && JsonInt(d["lodstate"]) == 1;
        } catch (const std::exception&) {
        }
        if (!complete && retryWhenIncomplete) v->StartRoutine(v->RequestAgain());
      });
}

Routine GamePkOverView::RequestAgain() {
  co_await WaitSeconds{kRecordRetrySeconds};
  // False ends the chain, so a screen asks at most twice. The wait runs from the first reply, not
  // from the first request.
  RequestRecord(false);
}

void GamePkOverView::ShowRecord(const lab::Json& d) {
  // A member missing or not a number keeps the template's text there.
  auto number = [&d](const char* key) -> std::optional<std::int32_t> {
    if (!d.contains(key) || d[key].is_null()) return std::nullopt;
    try {
      return JsonInt(d[key]);
    } catch (const std::exception& e) {
      Log::Errorf("Results: the match record's \"{}\" is not understood ({})", key, e.what());
      return std::nullopt;
    }
  };
  auto put = [](const Ref<Text>& label, const char* prefix, std::optional<std::int32_t> v) {
    if (v) SetLabel(label, prefix + std::to_string(*v));
  };
  Log::Info("pkuidexit：" + (d.contains("pkuidexit") ? d["pkuidexit"].dump() : std::string("null")));
  const auto score = number("score"), geteggs = number("geteggs"), pkgeteggs = number("pkgeteggs");
  const auto pkscore = number("pkscore"), beteggs = number("beteggs"), pkbeteggs = number("pkbeteggs");
  const auto uidexit = number("uidexit"), pkuidexit = number("pkuidexit");
  const auto lodstate = number("lodstate");

  // An absent "lodstate" equals no number and also fails the next test, so the time label is left
  // alone. Any number other than 1 marks the match as unfinished.
  if (lodstate == 1) {
    if (d.contains("time") && d["time"].is_string()) {
      const std::string t = MinutesSecondsText(d["time"].get<std::string>());
      if (!t.empty()) SetLabel(tiem, t);
    }
  } else if (lodstate) {
    SetLabel(tiem, "未完成");
  }

  // The record is laid out by role, with "score" the inviter's and "pkscore" the invitee's, so the
  // halves are swapped for an invitee. With score 80 and pkscore 60, the inviter reads 80 on the
  // own side and the invitee reads 60.
  const bool inviter = GameDataManager::Instance()->invite == 1;
  const auto ownScore = inviter ? score : pkscore;
  Log::Info("获取到分数：" + (ownScore ? std::to_string(*ownScore) : std::string("null")));
  put(scoreText, "得分：", inviter ? score : pkscore);
  // The key names mislead: "geteggs" and "beteggs" are the stakes of inviter and invitee, as in
  // the result reports sent to the server, while "pkgeteggs" and "pkbeteggs" are shown as their
  // winnings.
  put(eggText, "注金：", inviter ? geteggs : beteggs);
  put(getText, "获得：", inviter ? pkgeteggs : pkbeteggs);
  put(scoreText2, "得分：", inviter ? pkscore : score);
  put(eggText2, "注金：", inviter ? beteggs : geteggs);
  put(getText2, "获得：", inviter ? pkbeteggs : pkgeteggs);

  // "uidexit" belongs to the inviter and "pkuidexit" to the invitee, so the marks follow the same
  // swap. They are only ever switched on here; a later record does not hide one again.
  SceneObject* inviterMark = (inviter ? surrender : surrender2).Get();
  SceneObject* inviteeMark = (inviter ? surrender2 : surrender).Get();
  if (uidexit == 1 && inviterMark) inviterMark->SetActive(true);
  if (pkuidexit == 1 && inviteeMark) inviteeMark->SetActive(true);
}

// --- ReportView -------------------------------------------------------------

void ReportView::Start() {
  Ref<ReportView> self(this);
  // A missing close button is logged, but the picture below is still loaded.
  if (SceneObject* c = Owner()->Find("Panel/ScrollView/close"); c && c->GetComponent<Button>())
    c->GetComponent<Button>()->onClick.AddListener([self] {
      if (ReportView* v = self.Get()) v->close();
    });
  else
    Log::Error("ReportView: the template has no button at \"Panel/ScrollView/close\"");

  SceneObject* imageObject = Owner()->Find("Panel/ScrollView/Viewport/Content/Image");
  Image* image = imageObject ? imageObject->GetComponent<Image>() : nullptr;
  if (!image) {
    Log::Error("ReportView: the template has no image at \"Panel/ScrollView/Viewport/Content/Image\"");
    return;
  }
  std::shared_ptr<const SpriteAsset> asset =
      LoadABManager::Instance()->loadAsset<SpriteAsset>("Report_Sprite", "report");
  if (!asset || !asset->texture || asset->texture->Empty()) return;  // the template's picture stays
  std::shared_ptr<Sprite> sprite = SpriteFromAsset(asset);
  // The height is the divisor of the aspect ratio below, so zero must not get past this point.
  if (!sprite || sprite->Height() <= 0) return;
  image->sprite = sprite;
  // The sprite is assigned as a plain member, so the layout has to be told separately that the
  // image changed.
  image->MarkLayoutDirty();
  // A picture 800 wide and 1600 high gives a ratio of 0.5. A template without a fitter still shows
  // the picture.
  if (auto* fitter = imageObject->GetComponent<AspectRatioFitter>())
    fitter->SetAspectRatio(sprite->Width() / sprite->Height());
}

void ReportView::close() {
  // Destroys the whole view object, not just this component, which lets the report button open a
  // new one.
  if (Scene* scene = GetScene()) scene->Destroy(Owner());
}

// --- registration -----------------------------------------------------------

void RegisterResultViews() {
  RegisterViewType<GameFooter>(FooterFields());
  RegisterViewType<GameOverView>(OverFields());
  RegisterViewType<GamePkOverView>(PkOverFields());
  // ReportView has no field table, so it is registered by hand with a writer that stores nothing.
  // The check keeps a repeated call from registering it twice.
  if (!ComponentTypes::IsRegistered(ReportView::kTypeName))
    ComponentTypes::Register(
        std::string(ReportView::kTypeName),
        [](SceneObject& owner, TemplateProps& props) -> Component* { return props.Context().Claim<ReportView>(owner); },
        [](const Component&, lab::Json&) {});
}

}  // namespace lab
