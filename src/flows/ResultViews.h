#pragma once
// The screens of a run's standing, each a component of a built-in template
// that binds its labels, images, bars and panels (ViewFields.h):
//
//   GameFooter      "Prefabs/GameFooter": the strip at the bottom for the
//                   whole run: name, avatar, progress bar and score (single
//                   run), both players with stakes (match).
//   GameOverView    "Prefabs/GameOverView": the single results screen.
//   GamePkOverView  "Prefabs/GamePkOverView": the match results screen,
//                   filled from the match record the server keeps.
//   ReportView      "Prefabs/ReportView": the experiment report picture,
//                   scrollable, with a close button.
//
// The results screens' buttons are "Panel/bnts/quit" (ends the player) and
// "Panel/bnts/report" (opens one report view under the screen).

#include <cstdint>
#include <string>

#include "platform/core/Component.h"
#include "platform/core/Json.h"
#include "platform/core/Ref.h"
#include "platform/core/Routine.h"

namespace lab {

class Image;
class SceneObject;
class Slider;
class Text;

class GameFooter : public Component {
  LAB_COMPONENT(GameFooter)
 public:
  Ref<SceneObject> singlePanel;
  Ref<Slider> slider;
  Ref<Text> socre;
  Ref<Text> userName;
  Ref<Image> head;
  Ref<SceneObject> doublePanel;
  Ref<Text> uidName, uidScore, uidBetEgg;
  Ref<Image> head2;
  Ref<Slider> uidSlider;
  Ref<Text> pkUidName, pkUidScore, pkUidBetEgg;
  Ref<Image> head3;
  Ref<Slider> pkUidSlider;

  void Awake() override;
  void Start() override;
  void Update() override;
  void OnCloned(const CloneMap& map) override;
};

class GameOverView : public Component {
  LAB_COMPONENT(GameOverView)
 public:
  Ref<Text> title, tiem, nameText, scoreText;
  Ref<Image> head;

  // Everything is read and shown when the screen is created.
  void Awake() override;
  void OnCloned(const CloneMap& map) override;
};

class GamePkOverView : public Component {
  LAB_COMPONENT(GamePkOverView)
 public:
  Ref<Text> title, tiem;
  Ref<Image> head, head2;
  Ref<Text> nameText, scoreText, eggText, getText;
  Ref<Text> nameText2, scoreText2, eggText2, getText2;
  Ref<SceneObject> surrender, surrender2;

  // Seconds before the record is asked for again when the match was not
  // yet complete on the server (the other side's report may still be on
  // its way); asked again once.
  static constexpr float kRecordRetrySeconds = 2;

  void Awake() override;
  void OnCloned(const CloneMap& map) override;
  // The match record's "data" object arrived (public for tools and tests).
  void ShowRecord(const lab::Json& data);

 private:
  void RequestRecord(bool retryWhenIncomplete);
  Routine RequestAgain();
};

class ReportView : public Component {
  LAB_COMPONENT(ReportView)
 public:
  void Start() override;
  void close();
};

// "mm:ss" as "mm分ss秒"; empty when the text has no ":".
std::string MinutesSecondsText(const std::string& clock);

// Registers the four component types with the template reader (once).
void RegisterResultViews();

}  // namespace lab
