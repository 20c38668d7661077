// The choice quiz and the hint line through the real dispatcher and
// launchers, on the shipped templates (content/plugins/marquee and hint),
// on the deterministic clock. Items are chosen as a click chooses them
// (the toggle flips); the confirm button is pressed as a user presses it.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "actions/AnimationUtils.h"
#include "actions/AudioUtils.h"
#include "engine/ExperimentDataManager.h"
#include "engine/ExperimentStepManager.h"
#include "engine/StepLaunchers.h"
#include "flows/SessionServer.h"
#include "platform/anim/Animation.h"
#include "platform/audio/AudioSource.h"
#include "platform/content/Template.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Paths.h"
#include "platform/core/Preferences.h"
#include "platform/core/Random.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneObject.h"
#include "platform/scene3d/Camera.h"
#include "platform/scene3d/Screen.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Graphic.h"
#include "platform/ui/Layout.h"
#include "platform/ui/Text.h"
#include "plugins/panels/Answer.h"
#include "plugins/panels/ExpPlugin_Hint.h"
#include "plugins/panels/ExpPlugin_Marquee.h"
#include "plugins/panels/PanelLaunchers.h"
#include "plugins/panels/QuizLaunchers.h"
#include "plugins/panels/StartOverLaunchers.h"
#include "session/GameDataManager.h"
#include "support/StandInTemplates.h"
#include "views/OverlayTemplates.h"
#include "views/Toast.h"

namespace lab {
namespace {

namespace fs = std::filesystem;

// Reads a template from the source tree, so the quiz is tested on the layout that users get. An
// unreadable file gives null, which goes into the template table without a message from here.
std::shared_ptr<SceneObject> ShippedTemplate(const std::string& file) {
  const fs::path path = fs::path(LAB_SOURCE_DIR) / "content/plugins" / file;
  std::optional<std::string> text = ReadWholeFile(path);
  if (!text) return nullptr;
  return std::shared_ptr<SceneObject>(ReadTemplateText(*text, path.string(), nullptr));
}

// Colours pass through hex text, JSON and float arithmetic, so they are compared with a small
// tolerance and not exactly.
bool Near(const Color& a, const Color& b) { return a.ApproxEquals(b, 1e-4f); }

// The constructor fixes whatever the quiz depends on: screen size, stored preferences, random
// seed, launchers, templates, sounds and session permission. Ask then launches a hint and a quiz,
// Tap and Confirm act as the user, and the other helpers read the result back from the children of
// exp.
class QuizTest : public ::testing::Test {
 protected:
  QuizTest() {
    Log::SetStderrEnabled(false);
    logId_ = Log::Subscribe([this](const LogMessage& m) { log.push_back(m); });
    // At 16:9 the answer list has a spacing of its own, about 52.2, which the layout test relies
    // on.
    Screen::SetSize(1920, 1080);
    // The process id in the name keeps test programs running side by side from sharing a file.
    // Removing any old file first means a test starts without a stored colour.
    prefsFile_ = fs::temp_directory_path() / ("lab_quiz_prefs_" + std::to_string(::getpid()) + ".json");
    fs::remove(prefsFile_);
    Preferences::SetFile(prefsFile_.string());
    // With a fixed seed, the drawing and shuffling of answers repeat from run to run. The tests
    // still find items by their text and do not rely on a particular order.
    Random::Seed(7);
    StepLaunchers::Clear();
    RegisterEngineLaunchers();
    RegisterActionLaunchers();
    RegisterQuizLaunchers();
    RegisterOverlayTemplates();
    templates["exp_plugins/ui/marquee/marquee|Marquee"] = ShippedTemplate("marquee/Marquee.json");
    templates["exp_plugins/ui/hint/hint|Hint"] = ShippedTemplate("hint/Hint.json");
    test::ServeTemplateTable(templates);
    // Each request is noted as folder and name, so a test can check which sound was asked for and
    // how often. The clip handed back holds silence.
    AudioUtils::SetClipLookup([this](std::string_view folder, std::string_view name) {
      sounds.push_back(std::string(folder) + "/" + std::string(name));
      return std::make_shared<AudioClip>(std::string(name), std::vector<std::int16_t>(1000, 0), 1, 1000);
    });

    Scene& scene = engine.GetScene();
    // The hint compares its own colour with this camera's background, which the colour test
    // changes.
    camera = scene.CreateObject("MainCamera")->AddComponent<Camera>();
    exp = scene.CreateObject("Exp");
    root = exp->CreateChild("Root");
    auto* anim = root->AddComponent<Animation>();
    anim->playAutomatically = false;
    // The clip that a quiz with an "animation" plays; at 1 s it sets how late that step completes.
    anim->AddClip(std::make_shared<AnimationClip>("Pour", 1.0f));
    root->AddComponent<AnimationUtils>();
    dispatcher = root->AddComponent<ExperimentStepManager>();
    scene.CreateObject("Audios")->AddComponent<AudioUtils>();
    // Permission 1 makes the right item show a green shadow. A test that wants none sets 2 after
    // this.
    GameDataManager::Instance()->permission = 1;
    // A match's hint asks the session's server half about the opponent's bet.
    GameDataManager::Instance()->flows = &serverHalf;
    engine.Step();
  }
  // The stored values are deleted while the temporary file is still the one in use, and the file
  // itself is removed after the path has been reset. The log subscription ends before the log
  // vector is destroyed.
  ~QuizTest() override {
    AudioUtils::SetClipLookup(nullptr);
    StepLaunchers::Clear();
    Preferences::DeleteAll();
    Preferences::SetFile("");
    fs::remove(prefsFile_);
    Screen::ResetToDefault();
    Log::Unsubscribe(logId_);
    Log::SetStderrEnabled(true);
  }

  void Step(const lab::Json& step) {
    dispatcher->analysis(step, 0, exp, root, nullptr, [this] { ++completions; });
  }
  // A step with a hint line (the question) and the quiz.
  void Ask(const lab::Json& marquee, const std::string& question = "电路中哪个元件是电源？") {
    // The hint belongs to the same step because the quiz adds its single or multiple choice mark
    // to that line. A quiz launched through Step alone has no line to mark.
    Step({{"hint", {{"text", question}}}, {"marquee", marquee}});
    engine.Step();  // the quiz's second setup frame
  }
  // Builds the step's value from answer texts. An empty list still gives its key with an empty
  // array, which differs from a missing key. The overload without arguments further down returns
  // the running quiz instead.
  static lab::Json Quiz(const std::vector<std::string>& right, const std::vector<std::string>& wrong) {
    lab::Json v = {{"answers", lab::Json::array()}, {"mistake", lab::Json::array()}};
    for (const auto& t : right) v["answers"].push_back({{"text", t}});
    for (const auto& t : wrong) v["mistake"].push_back({{"text", t}});
    return v;
  }
  void RunFor(double seconds) {
    // The tiny margin absorbs rounding in the summed frame times. Without it, a clock that lands
    // just below the target would run one frame too many.
    const double until = engine.Time() + seconds - 1e-9;
    while (engine.Time() < until) engine.Step();
  }
  SceneObject* ExpChild(const std::string& name) const {
    for (size_t i = 0; i < exp->ChildCount(); ++i)
      if (exp->Child(i)->Name() == name && exp->Child(i)->IsAlive()) return exp->Child(i);
    return nullptr;
  }
  // Counts living children, for cases where a second panel or overlay of the same name would be a
  // fault that ExpChild cannot show.
  int ExpChildren(const std::string& name) const {
    int n = 0;
    for (size_t i = 0; i < exp->ChildCount(); ++i) n += exp->Child(i)->Name() == name && exp->Child(i)->IsAlive();
    return n;
  }
  SceneObject* Panel() const { return ExpChild("Marquee(Clone)"); }
  // Null once the panel is gone, so a pointer fetched earlier must not be used after the quiz has
  // closed.
  ExpPlugin_Marquee* Quiz() const { return Panel() ? Panel()->GetComponent<ExpPlugin_Marquee>() : nullptr; }
  // Tests count items from 0 while the template names them from 1, so Item(0) is "Item1". The
  // panel must be up: there is no null check here.
  SceneObject* Item(int i) const { return Panel()->Find("PmList/Item" + std::to_string(i + 1)); }
  Text* Label(int i) const { return Item(i)->Find("text")->GetComponent<Text>(); }
  std::string ItemText(int i) const { return Label(i)->text(); }
  Toggle* ToggleOf(int i) const { return Item(i)->GetComponent<Toggle>(); }
  // The item showing that answer (-1: none).
  int IndexOf(const std::string& text) const {
    // Hidden items are passed over, so that text in an unused slot is not taken for an answer on
    // show.
    for (int i = 0; i < ExpPlugin_Marquee::kItems; ++i)
      if (Item(i)->ActiveSelf() && ItemText(i) == text) return i;
    return -1;
  }
  // What a click on the item does.
  void Tap(int i) { ToggleOf(i)->SetIsOn(!ToggleOf(i)->isOn()); }
  // Needs a multiple choice quiz, as single choice removes this button.
  void Confirm() { Panel()->Find("duoxuan")->GetComponent<Button>()->Press(); }
  std::string HintText() const {
    SceneObject* h = ExpChild("Hint(Clone)");
    return h ? h->Find("text")->GetComponent<Text>()->text() : "";
  }
  // The texts of the toasts on screen.
  std::vector<std::string> Toasts() const {
    // Toasts that are no longer alive are left out, so the list is empty once the last one has run
    // out.
    std::vector<std::string> out;
    SceneObject* t = Toast::Instance()->Owner();
    for (size_t i = 0; i < t->ChildCount(); ++i)
      if (t->Child(i)->IsAlive() && t->Child(i)->Name() == "toast(Clone)")
        out.push_back(t->Child(i)->Find("text")->GetComponent<Text>()->text());
    return out;
  }
  // Counts the messages of one level that contain the given part. Tests clear the log first where
  // an exact count must not include earlier quizzes.
  int Logged(LogLevel level, const std::string& part) const {
    return static_cast<int>(std::count_if(log.begin(), log.end(), [&](const LogMessage& m) {
      return m.level == level && m.text.find(part) != std::string::npos;
    }));
  }
  // False both for a mark that is hidden and for one that has been removed. Tests that need to
  // tell these apart look for "hint" themselves.
  bool HintMarkShown(int i) const {
    SceneObject* h = Item(i)->Find("hint");
    return h && h->ActiveSelf();
  }

  SessionServer serverHalf;  // the session's server half, outliving the engine
  Engine engine{EngineSettings{.deterministic = true}};
  std::vector<LogMessage> log;
  std::map<std::string, std::shared_ptr<SceneObject>> templates;
  std::vector<std::string> sounds;
  // This and the three pointers below refer to objects in the engine's scene and own nothing.
  Camera* camera;
  SceneObject* exp;
  SceneObject* root;
  ExperimentStepManager* dispatcher;
  int completions = 0;

 private:
  LogSubscriberId logId_ = 0;
  fs::path prefsFile_;
};

// More wrong answers than the four places left beside one right answer, so the quiz has to draw
// among them.
const std::vector<std::string> kSixWrong = {"开关", "导线", "小灯泡", "电流表", "电压表", "滑动变阻器"};

TEST(AnswerDrawing, GetRandomElementsDrawsDistinctElementsOrCopiesWhole) {
  Random::Seed(3);
  const std::vector<int> source = {10, 11, 12, 13, 14, 15};
  // A count of zero or less is expected to give an empty result and not an error.
  struct Case {
    int count;
    size_t expected;
  };
  for (const Case c : {Case{4, 4}, Case{1, 1}, Case{0, 0}, Case{-2, 0}}) {
    for (int round = 0; round < 50; ++round) {
      std::vector<int> drawn = ExpPlugin_Marquee::GetRandomElements(source, c.count);
      ASSERT_EQ(drawn.size(), c.expected) << c.count;
      // The source values are all different, so a repeated value in the result means that one
      // position was drawn twice.
      std::set<int> unique(drawn.begin(), drawn.end());
      EXPECT_EQ(unique.size(), drawn.size()) << "drawn twice";
      for (int v : drawn) EXPECT_TRUE(std::count(source.begin(), source.end(), v));
    }
  }
  // At or above the size: the whole copy, in order.
  EXPECT_EQ(ExpPlugin_Marquee::GetRandomElements(source, 6), source);
  EXPECT_EQ(ExpPlugin_Marquee::GetRandomElements(source, 9), source);
}

// With 200 rounds, a fair shuffle would leave one of the five values out of first place with a
// chance of about 5 x 0.8^200, which is practically none. Fewer than five values seen would
// therefore point to a position the shuffle cannot reach.
TEST(AnswerDrawing, ShuffleIsAPermutationThatReachesEveryPosition) {
  Random::Seed(11);
  std::set<int> firstSeen;
  for (int round = 0; round < 200; ++round) {
    std::vector<int> list = {0, 1, 2, 3, 4};
    AnswerShuffler::Shuffle(list);
    std::vector<int> sorted = list;
    std::sort(sorted.begin(), sorted.end());
    ASSERT_EQ(sorted, (std::vector<int>{0, 1, 2, 3, 4}));
    firstSeen.insert(list[0]);
  }
  EXPECT_EQ(firstSeen.size(), 5u) << "every element can come first (the last one too)";
  std::vector<int> one = {42};
  AnswerShuffler::Shuffle(one);
  EXPECT_EQ(one, std::vector<int>{42});
}

TEST(AnswerDrawing, ListSpacingDependsOnTheScreenAspect) {
  // 16:9: about 52.2, truncated to 52 for the padding.
  const std::optional<float> wide = ExpPlugin_Marquee::ListSpacingForAspect(1920.0f / 1080.0f);
  ASSERT_TRUE(wide);
  EXPECT_NEAR(*wide, 52.22f, 0.01f);
  EXPECT_EQ(static_cast<int>(*wide), 52);
  // The expected numbers lie on 230 - 100 x aspect: 16:9 gives 230 - 177.78 = 52.22 and 4:3 gives
  // 230 - 133.33 = 96.67. At 2.3 nothing would be left, and from there on no spacing is returned.
  EXPECT_NEAR(*ExpPlugin_Marquee::ListSpacingForAspect(4.0f / 3.0f), 96.67f, 0.01f);
  EXPECT_FALSE(ExpPlugin_Marquee::ListSpacingForAspect(2.3f));
  EXPECT_FALSE(ExpPlugin_Marquee::ListSpacingForAspect(2.5f));
}

TEST_F(QuizTest, SingleChoiceShowsTheRightAnswerAndFourOfTheWrongOnesWithTheSingleMark) {
  Ask(Quiz({"电池"}, kSixWrong));
  ExpPlugin_Marquee* quiz = Quiz();
  ASSERT_NE(quiz, nullptr);
  // pmType is 1 for single choice and 2 for multiple choice; one right answer leads to 1.
  EXPECT_EQ(quiz->pmType, 1);
  EXPECT_TRUE(ExperimentDataManager::Instance()->marqueeShow);
  EXPECT_EQ(Panel()->Find("danxuan"), nullptr);
  EXPECT_EQ(Panel()->Find("duoxuan"), nullptr) << "single choice has no confirm button";
  EXPECT_EQ(HintText(), "电路中哪个元件是电源？(单选)");

  // A set drops repeated texts, so five entries from five items also prove that no wrong answer
  // was drawn twice.
  std::set<std::string> shown;
  int right = -1;
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(Item(i)->ActiveSelf());
    EXPECT_EQ(Label(i)->fontSize(), 36);
    EXPECT_EQ(Label(i)->fontStyle(), FontStyle::Bold);
    EXPECT_EQ(Label(i)->alignment(), TextAnchor::MiddleCenter);
    shown.insert(ItemText(i));
    if (ItemText(i) == "电池") right = i;
  }
  ASSERT_NE(right, -1);
  // correctOne is the item's position after shuffling, counted from 0, and not its place in the
  // step's lists.
  EXPECT_EQ(quiz->correctOne, right);
  EXPECT_EQ(shown.size(), 5u) << "four different wrong answers";
  for (const std::string& t : shown) EXPECT_TRUE(t == "电池" || std::count(kSixWrong.begin(), kSixWrong.end(), t)) << t;
  for (int i = 0; i < 5; ++i) {
    // Only the right item keeps its (hidden) mark, and a permission-1 user
    // sees its green shadow.
    SceneObject* hint = Item(i)->Find("hint");
    Shadow* shadow = Item(i)->GetComponent<Shadow>();
    if (i == right) {
      ASSERT_NE(hint, nullptr);
      EXPECT_FALSE(hint->ActiveSelf());
      ASSERT_NE(shadow, nullptr);
      EXPECT_TRUE(Near(shadow->effectColor, *Color::FromHex("#26DD00")));
      EXPECT_EQ(shadow->effectDistance, glm::vec2(-10, 0));
    } else {
      EXPECT_EQ(hint, nullptr);
      EXPECT_EQ(shadow, nullptr);
    }
  }
}

TEST_F(QuizTest, OneRightAndExactlyFourWrongUsesAllFourAndNoShadowWithoutPermission) {
  // Set before the quiz is launched. With this permission even the right item must have no shadow.
  GameDataManager::Instance()->permission = 2;
  const std::vector<std::string> four = {"开关", "导线", "小灯泡", "电流表"};
  std::set<std::vector<std::string>> orders;
  // With exactly four wrong answers the set on show is known, and only its order can vary. The old
  // panel is destroyed after each round so that the helpers find the new one.
  for (int round = 0; round < 6; ++round) {
    Ask(Quiz({"电池"}, four));
    std::vector<std::string> order;
    for (int i = 0; i < 5; ++i) {
      order.push_back(ItemText(i));
      EXPECT_EQ(Item(i)->GetComponent<Shadow>(), nullptr);
    }
    std::vector<std::string> sorted = order, expected = {"电池", "开关", "导线", "小灯泡", "电流表"};
    std::sort(sorted.begin(), sorted.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sorted, expected);
    orders.insert(order);
    DestroyImmediate(Panel());
  }
  // Six rounds in the same one of 120 orders would be practically impossible with shuffling at
  // work.
  EXPECT_GT(orders.size(), 1u) << "the items are shuffled";
}

TEST_F(QuizTest, AWrongTapTurnsRedCountsToastsAndShowsTheErrorOverlayTheRightOneCompletes) {
  Ask(Quiz({"电池"}, kSixWrong));
  ExpPlugin_Marquee* quiz = Quiz();
  const int right = IndexOf("电池");
  // In single choice every item but one is wrong, so the next item, wrapping from the last to the
  // first, is always a wrong one.
  const int wrong = (right + 1) % 5;
  Tap(wrong);
  // The tap switched the toggle on and the quiz switched it off again within the same call, so no
  // frame is needed before this check.
  EXPECT_FALSE(ToggleOf(wrong)->isOn()) << "the wrong item is reset";
  EXPECT_TRUE(Near(Label(wrong)->color, *Color::FromHex("#FF0000")));
  EXPECT_EQ(quiz->errCount, 1);
  EXPECT_EQ(Toasts(), std::vector<std::string>{"请选择正确答案"});
  EXPECT_EQ(ExpChildren("ExpError(Clone)"), 1);
  EXPECT_EQ(completions, 0);
  RunFor(2);
  EXPECT_TRUE(Toasts().empty()) << "the toast lasts 1.5 s";
  EXPECT_TRUE(Near(Label(wrong)->color, *Color::FromHex("#FF0000"))) << "it stays red";

  Tap(right);
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(Panel(), nullptr);
  EXPECT_FALSE(ExperimentDataManager::Instance()->marqueeShow);
  EXPECT_EQ(HintText(), "电路中哪个元件是电源？") << "the mode mark goes with the quiz";
  // More time passes to show that the step is completed once and not again later.
  RunFor(0.5);
  EXPECT_EQ(completions, 1);
}

TEST_F(QuizTest, MultipleChoiceConfirmsOnlyTheExactSet) {
  const std::vector<std::string> right = {"电池", "开关", "小灯泡"};
  // The message depends on how many items are selected when confirming: none, one, or two and more
  // that are not the exact set. Each wrong case therefore names its own toast, and a null toast
  // marks the case that completes.
  struct Case {
    const char* name;
    int rightPicked, wrongPicked;  // items selected before confirming
    const char* toast;             // nullptr: completes
  };
  const Case cases[] = {
      {"exact set", 3, 0, nullptr},
      {"superset", 3, 1, "答案错误请重新选择"},
      {"subset of two", 2, 0, "答案错误请重新选择"},
      {"two with a wrong one", 1, 1, "答案错误请重新选择"},
      {"one", 1, 0, "多选至少选择两个答案"},
      {"none", 0, 0, "请选择正确答案"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    completions = 0;
    // The log and the completion count start afresh for each case, since the checks below expect
    // exactly one entry and at most one completion.
    log.clear();
    // Three right answers leave two of the five places, so two of the four wrong ones are drawn.
    // That is enough for the case with the most wrong picks, which needs one.
    Ask(Quiz(right, {"导线", "电流表", "电压表", "滑动变阻器"}));
    ExpPlugin_Marquee* quiz = Quiz();
    ASSERT_NE(quiz, nullptr);
    EXPECT_EQ(quiz->pmType, 2);
    EXPECT_EQ(quiz->correctList.size(), 3u);
    ASSERT_NE(Panel()->Find("duoxuan"), nullptr);
    EXPECT_TRUE(Panel()->Find("duoxuan")->ActiveSelf());
    EXPECT_EQ(HintText(), "电路中哪个元件是电源？<color=#FF0000>(多选)</color>");
    // Walks the items in order and takes each kind until its quota is full. For the superset, with
    // 3 right and 1 wrong wanted, the second wrong item is passed over because one of its kind is
    // already picked.
    std::vector<int> pick;
    for (int i = 0; i < 5; ++i) {
      const bool isRight = quiz->correctList.count(i) > 0;
      const int picked = static_cast<int>(
          std::count_if(pick.begin(), pick.end(), [&](int p) { return (quiz->correctList.count(p) > 0) == isRight; }));
      if (picked < (isRight ? c.rightPicked : c.wrongPicked)) pick.push_back(i);
    }
    // Makes sure the quotas could be met; otherwise a case would quietly test another selection
    // than its name says.
    ASSERT_EQ(pick.size(), static_cast<size_t>(c.rightPicked + c.wrongPicked));
    for (int i : pick) {
      Tap(i);
      EXPECT_TRUE(Near(Label(i)->color, *Color::FromHex("#06A21F")));
    }
    EXPECT_EQ(quiz->selectList, std::set<int>(pick.begin(), pick.end()));
    Confirm();
    EXPECT_EQ(Logged(LogLevel::Log, "点击了多选"), 1);
    if (!c.toast) {
      EXPECT_EQ(completions, 1);
      EXPECT_EQ(Panel(), nullptr);
      EXPECT_EQ(HintText(), "电路中哪个元件是电源？");
      EXPECT_EQ(ExpChildren("ExpError(Clone)"), 0);
      // The panel has closed itself and there is neither an overlay nor a toast, so the tidying
      // below is not needed.
      continue;
    }
    EXPECT_EQ(completions, 0);
    EXPECT_EQ(quiz->errCount, 1);
    EXPECT_EQ(Toasts(), std::vector<std::string>{c.toast});
    EXPECT_EQ(ExpChildren("ExpError(Clone)"), 1);
    // With fewer than two selections the test makes no claim about whether they are cleared.
    if (pick.size() >= 2) {
      // Every selection cleared, the chosen labels white again.
      EXPECT_TRUE(quiz->selectList.empty());
      for (int i = 0; i < 5; ++i) EXPECT_FALSE(ToggleOf(i)->isOn()) << i;
      for (int i : pick) EXPECT_TRUE(Near(Label(i)->color, Color::White())) << i;
    }
    // Tidy up for the next case.
    DestroyImmediate(Panel());
    while (SceneObject* e = ExpChild("ExpError(Clone)")) DestroyImmediate(e);
    // Outlasts the 1.5 s toast. Otherwise the next case would find this message beside its own.
    RunFor(2);
  }
}

TEST_F(QuizTest, TheMarksOfTheRightItemsShowFromTheThirdWrongAttemptWhileTipsAreOn) {
  // A new quiz counts its wrong attempts from zero, so the marks must wait for the third one again
  // in each round.
  for (bool tips : {true, false}) {
    SCOPED_TRACE(tips ? "tips on" : "tips off");
    ExperimentDataManager::Instance()->tipShow = tips;
    Ask(Quiz({"电池", "开关"}, kSixWrong));
    const int a = IndexOf("电池"), b = IndexOf("开关");
    for (int attempt = 1; attempt <= 3; ++attempt) {
      Confirm();  // nothing selected: wrong
      engine.Step();
      // Both conditions are needed: the third attempt with tips off must still show nothing.
      const bool shown = attempt >= 3 && tips;
      EXPECT_EQ(HintMarkShown(a), shown) << attempt;
      EXPECT_EQ(HintMarkShown(b), shown) << attempt;
    }
    RunFor(1);
    EXPECT_EQ(HintMarkShown(a), tips) << "and they stay";
    // Wrong items have no mark to show.
    for (int i = 0; i < 5; ++i) {
      if (i != a && i != b) {
        EXPECT_EQ(Item(i)->Find("hint"), nullptr);
      }
    }
    DestroyImmediate(Panel());
  }
}

TEST_F(QuizTest, TheListGetsTheSpacingOfTheScreenAndSingleChoiceItsOffsets) {
  // The layout group is read in the frame of the launch, before the second
  // setup frame removes it.
  Step({{"marquee", Quiz({"电池"}, kSixWrong)}});
  SceneObject* list = Panel()->Find("PmList");
  auto* layout = list->GetComponent<VerticalLayoutGroup>();
  ASSERT_NE(layout, nullptr);
  EXPECT_NEAR(layout->spacing, 52.22f, 0.01f);
  EXPECT_EQ(layout->padding.top, 52);
  EXPECT_EQ(layout->padding.bottom, 52);
  EXPECT_EQ(layout->padding.left, 0);
  EXPECT_EQ(layout->padding.right, 0);
  // Lower-left corner (0, 80), upper-right (0, -130) from the anchors.
  auto* rect = list->GetComponent<RectTransform>();
  // Works the corners back out of position, size and pivot. With a pivot of 0.5, for instance, a
  // height delta of -210 and a position of -25 give -25 + 105 = 80 for the lower edge and -25 -
  // 105 = -130 for the upper one.
  const glm::vec2 offsetMin = rect->anchoredPosition() - rect->sizeDelta() * rect->pivot();
  const glm::vec2 offsetMax = rect->anchoredPosition() + rect->sizeDelta() * (glm::vec2(1) - rect->pivot());
  EXPECT_NEAR(offsetMin.x, 0, 1e-4);
  EXPECT_NEAR(offsetMin.y, 80, 1e-4);
  EXPECT_NEAR(offsetMax.x, 0, 1e-4);
  EXPECT_NEAR(offsetMax.y, -130, 1e-4);
  // After this frame the layout pointer must not be used; it is fetched again from the next panel.
  engine.Step();
  EXPECT_EQ(list->GetComponent<VerticalLayoutGroup>(), nullptr) << "the items keep their places";
  EXPECT_EQ(list->GetComponent<ToggleGroup>(), nullptr);
  DestroyImmediate(Panel());

  // A screen of 2.3 or wider keeps the template's spacing.
  Screen::SetSize(2400, 1000);
  // The aspect is now 2.4, for which no spacing is computed, so the 20 that the template holds has
  // to remain.
  Step({{"marquee", Quiz({"电池"}, kSixWrong)}});
  layout = Panel()->Find("PmList")->GetComponent<VerticalLayoutGroup>();
  EXPECT_FLOAT_EQ(layout->spacing, 20);
  EXPECT_EQ(layout->padding.top, 20);
}

TEST(AnswerDrawing, TheListKeepsItsSpacingWhereItFitsAndShrinksGapsThenItemsWhereNot) {
  // height is the room for the whole list, and texts holds the height each item's text needs,
  // where 0 sets no lower limit. FitList should first keep everything, then shrink spacing and
  // padding together, and then lower the items.
  struct Case {
    const char* what;
    float height, spacing;
    int padding;
    std::vector<float> texts;
    float wantSpacing;
    int wantPadding;
    std::vector<float> wantHeights;
  };
  const std::vector<float> five(5, 90.0f), none(5, 0.0f);
  // In the first case 5 x 90 + 4 x 52.22 + 2 x 52 is about 763, which fits into 780. In the third,
  // 30 of room for 120 of gaps would make the spacing 5, so it stops at 12 with no padding, and
  // the items share (480 - 48) / 5 = 86.4. In the last, that share would be 50.4, below the 60 the
  // texts need, so the items stay at 60 even though the list then exceeds its height.
  const Case cases[] = {
      {"fits (16:9, single choice)", 780, 52.22f, 52, none, 52.22f, 52, five},
      // 578.7 of gaps for 160 of room: both by 0.2765.
      {"gaps shrink (4:3 at the smallest window)", 610, 96.67f, 96, none, 26.73f, 26, five},
      {"then the items", 480, 20, 20, none, 12, 0, std::vector<float>(5, 86.4f)},
      {"a text of two lines makes its item higher", 780, 20, 20, {130, 0, 0, 0, 0}, 20, 20, {130, 90, 90, 90, 90}},
      {"never lower than the texts", 300, 20, 20, std::vector<float>(5, 60.0f), 12, 0, std::vector<float>(5, 60.0f)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ExpPlugin_Marquee::ListFit fit = ExpPlugin_Marquee::FitList(c.height, c.spacing, c.padding, five, c.texts);
    EXPECT_NEAR(fit.spacing, c.wantSpacing, 0.01f);
    EXPECT_EQ(fit.padding, c.wantPadding);
    ASSERT_EQ(fit.heights.size(), c.wantHeights.size());
    for (size_t i = 0; i < fit.heights.size(); ++i) EXPECT_NEAR(fit.heights[i], c.wantHeights[i], 0.01f) << i;
  }
}

// From 4:3 to 21:9, the smallest window to a large one: the five answers
// lie between the hint line and the footer (the bars' 180 and 100 units),
// above the confirm button in multiple choice, each as high as its text
// needs; the screen's spacing holds where it fits.
TEST_F(QuizTest, TheAnswersStayBetweenTheHintLineAndTheFooterAtEverySize) {
  // Window sizes in pixels, from narrow to very wide, so that both the width and the height get to
  // limit the interface scale.
  struct Size {
    int width, height;
  };
  // Long enough to need more than one line, so one item has to grow while the others keep their
  // share of the room.
  const std::string twoLines = "电流从电池的正极出发，经过导线、开关和小灯泡，最后回到电池的负极";
  for (const Size size : {Size{800, 600}, Size{1024, 768}, Size{1280, 720}, Size{1920, 1080}, Size{2560, 1080},
                          Size{2560, 1440}, Size{3440, 1440}}) {
    for (const bool multiple : {false, true}) {
      SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) +
                   (multiple ? " multiple" : " single"));
      Screen::SetSize(size.width, size.height);
      // In multiple choice the confirm button takes room below the list, so both kinds are tried
      // at every size.
      Ask(multiple ? Quiz({twoLines, "电池"}, kSixWrong) : Quiz({twoLines}, kSixWrong));
      engine.Step();
      // The smaller of the two ratios counts, but never less than 0.6. At 800 x 600 the ratios are
      // 0.42 and 0.56, so 0.6 applies: the answers must lie between 100 x 0.6 = 60 and 600 - 180 x
      // 0.6 = 492 pixels.
      const float scale = std::max(0.6f, std::min(size.width / 1920.0f, size.height / 1080.0f));
      // Screen pixels, origin at the bottom left.
      const float top = static_cast<float>(size.height) - 180 * scale, bottom = 100 * scale;
      float lowest = top;
      for (int i = 0; i < 5; ++i) {
        // Bounds are checked in screen pixels, with half a pixel allowed for rounding.
        const UiRect r = Item(i)->GetComponent<RectTransform>()->ScreenRect();
        EXPECT_LE(r.y + r.height, top + 0.5f) << i;
        EXPECT_GE(r.y, bottom - 0.5f) << i;
        lowest = std::min(lowest, r.y);
        // Lying between the bars is not enough: the text must also fit its own label without being
        // cut. Both heights are in the label's units, so no scale is applied.
        const TextLayout& text = Label(i)->Layout();
        const UiRect own = Label(i)->GetComponent<RectTransform>()->rect();
        EXPECT_TRUE(!text.truncated && text.height <= own.height + 0.5f) << ItemText(i);
      }
      if (multiple) {
        const UiRect button = Panel()->Find("duoxuan")->GetComponent<RectTransform>()->ScreenRect();
        EXPECT_LT(button.y + button.height, lowest) << "the confirm button under the answers";
        EXPECT_GE(button.y, bottom - 0.5f);
      }
      // Panel and hint both go, so the next round is laid out for its own size from the beginning.
      DestroyImmediate(Panel());
      DestroyImmediate(ExpChild("Hint(Clone)"));
    }
  }
}

// A window made smaller while the quiz is up (its layout group is gone by
// then): the answers are fitted anew, in their order, between the bars.
TEST_F(QuizTest, AWindowResizedDuringTheQuizKeepsTheAnswersInTheRoom) {
  // The quiz is laid out at the fixture's 1920 x 1080, and the extra frame lets that settle before
  // the window changes.
  Ask(Quiz({"电池", "开关"}, kSixWrong));
  engine.Step();
  // Remembers the texts by position, to show that fitting moves the items without exchanging or
  // redrawing their answers.
  std::vector<std::string> order;
  for (int i = 0; i < 5; ++i) order.push_back(ItemText(i));
  Screen::SetSize(800, 600);
  engine.Step();
  engine.Step();
  // 800 x 600 falls under the lower limit of the scale, so 0.6 applies and the upper bound is 600
  // - 108 = 492.
  const float scale = 0.6f, top = 600 - 180 * scale;
  const UiRect button = Panel()->Find("duoxuan")->GetComponent<RectTransform>()->ScreenRect();
  // Holds the lower edge of the item before. Each item's upper edge has to lie below it, which
  // proves order and absence of overlap in one comparison; the first item is measured against a
  // value just over the upper bound.
  float above = top + 1;
  for (int i = 0; i < 5; ++i) {
    const UiRect r = Item(i)->GetComponent<RectTransform>()->ScreenRect();
    EXPECT_LE(r.y + r.height, top + 0.5f) << i;
    EXPECT_GT(r.y, button.y + button.height) << i;
    EXPECT_LT(r.y + r.height, above) << "in their order, without overlapping: " << i;
    above = r.y;
    EXPECT_EQ(ItemText(i), order[static_cast<size_t>(i)]);
  }
}

TEST_F(QuizTest, FewerThanFiveAnswersFillWhatThereIsHideTheRestAndNeverComplete) {
  Ask(Quiz({"电池"}, {"开关", "导线"}));
  // The error gives the number of answers found, here one right and two wrong.
  EXPECT_EQ(Logged(LogLevel::Error, "give 3 answers in all, five are needed"), 1);
  int shown = 0;
  for (int i = 0; i < 5; ++i) shown += Item(i)->ActiveSelf();
  EXPECT_EQ(shown, 3);
  EXPECT_FALSE(Item(3)->ActiveSelf());
  EXPECT_FALSE(Item(4)->ActiveSelf());
  // Even the right answer must not complete such a quiz, so the panel stays up however long the
  // test waits.
  Tap(IndexOf("电池"));
  RunFor(1);
  EXPECT_EQ(completions, 0);
  EXPECT_NE(Panel(), nullptr);
}

TEST_F(QuizTest, AQuestionWithoutARightAnswerIsAnErrorAndNeverCompletes) {
  // Two ways of having no right answer: an empty "answers" list, and no "answers" key at all. The
  // second also has just one wrong answer, so the number of items on show differs between them.
  for (const lab::Json& value : {Quiz({}, kSixWrong), lab::Json{{"mistake", lab::Json::array({{{"text", "x"}}})}}}) {
    log.clear();
    Ask(value);
    EXPECT_GE(Logged(LogLevel::Error, "Marquee: "), 1) << value.dump();
    EXPECT_EQ(Logged(LogLevel::Error, "holds no correct answer"), 1) << value.dump();
    // The taps are counted because hidden items are passed over; the quiz's error count must match
    // the items really tapped.
    int taps = 0;
    for (int i = 0; i < 5; ++i)
      if (Item(i)->ActiveSelf()) {
        Tap(i);
        ++taps;
      }
    RunFor(0.5);
    EXPECT_EQ(completions, 0);
    EXPECT_EQ(Quiz()->errCount, taps) << "every item is a wrong one";
    DestroyImmediate(Panel());
  }
}

TEST_F(QuizTest, TheItemsTakeTheStoredMarqueeColourAndABadOneFallsBackOnce) {
  Ask(Quiz({"电池"}, kSixWrong));
  for (int i = 0; i < 5; ++i)
    EXPECT_TRUE(Near(Item(i)->GetComponent<Image>()->color, Color(1, 1, 1, 0.75f))) << "white at 0.75 by default";
  // While the stored colour stays, nothing is written.
  Item(0)->GetComponent<Image>()->color = Color(0, 0, 1, 1);
  // The blue set by hand serves as a probe: if the quiz wrote its colour every frame, it would be
  // overwritten during this time.
  RunFor(0.5);
  EXPECT_TRUE(Near(Item(0)->GetComponent<Image>()->color, Color(0, 0, 1, 1)));

  // The quiz is already up, so the stored colour must be picked up while it runs, within a single
  // frame.
  Preferences::SetString("marqueeColor", R"({"r": 0.2, "g": 0.4, "b": 0.6, "a": 0.5})");
  engine.Step();
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(Near(Item(i)->GetComponent<Image>()->color, Color(0.2f, 0.4f, 0.6f, 0.5f)));

  log.clear();
  // "r" is text, and "b" and "a" are missing. The items must go back to the default and not keep
  // the previous colour or take a half-read one.
  Preferences::SetString("marqueeColor", R"({"r": "red", "g": 0.4})");
  RunFor(1);
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(Near(Item(i)->GetComponent<Image>()->color, Color(1, 1, 1, 0.75f)));
  EXPECT_EQ(Logged(LogLevel::Error, "the stored colour \"marqueeColor\""), 1) << "one line, not one per frame";
}

TEST_F(QuizTest, TheItemsSwayATenthOfTheWayPerFrameAndTurnAtTheirEnds) {
  Ask(Quiz({"电池"}, kSixWrong));
  ExpPlugin_Marquee* quiz = Quiz();
  ASSERT_TRUE(quiz->isOk);
  RectTransform* rt = Item(0)->GetComponent<RectTransform>();
  // start is the right end of the sway and end the left one, which equals the item's width. The
  // model below begins by moving left.
  const float start = quiz->startPosition[0], end = quiz->endPosition[0];
  EXPECT_FLOAT_EQ(end, rt->rect().width);
  ASSERT_GT(start, end) << "the template leaves room to sway";
  // A speed of 500 units a second over a thirtieth of a second, so about 16.67 units per frame.
  const float d = 500.0f / 30.0f;
  float x = rt->anchoredPosition().x;
  const float y = rt->anchoredPosition().y;
  bool left = true, turnedRight = false, turnedLeft = false;
  for (int frame = 0; frame < 600; ++frame) {
    engine.Step();
    // Each frame aims a whole step ahead but covers a tenth of the way. From 600 going left, the
    // aim is 583.33 and the item moves to 598.33. The turn is decided by the aim and not by the
    // position reached, and the item still moves toward the old aim in the frame in which it
    // turns.
    const float n = left ? x - d : x + d;
    if (left && n <= end) {
      left = false;
      turnedRight = true;
    } else if (!left && n >= start) {
      left = true;
      // Counts only after the turn at the left end, so the final check means a full way there and
      // back.
      turnedLeft = turnedRight;
    }
    x = x + (n - x) * 0.1f;
    // The model runs alongside the quiz and keeps its own position, so a small difference per
    // frame would add up and show over the 600 frames.
    ASSERT_NEAR(rt->anchoredPosition().x, x, 0.01f) << frame;
    ASSERT_FLOAT_EQ(rt->anchoredPosition().y, y);
  }
  EXPECT_TRUE(turnedRight && turnedLeft) << "it went to its end and back";
}

TEST_F(QuizTest, WithAnAnimationThePanelGoesFirstAndTheStepCompletesAfterIt) {
  lab::Json value = Quiz({"电池"}, kSixWrong);
  // Added to an ordinary quiz value. The panel closes on the right tap, while completion waits for
  // the 1 s clip, well within the 1.5 s run below.
  value["animation"] = {{"aniName", "Pour"}};
  Ask(value);
  Tap(IndexOf("电池"));
  EXPECT_EQ(Panel(), nullptr);
  EXPECT_EQ(completions, 0);
  RunFor(1.5);
  EXPECT_EQ(completions, 1);
}

TEST_F(QuizTest, WithoutAHintOrWithTheHintGoneTheQuizStillWorks) {
  // No hint in the step, so the quiz has no line to add its mark to or take it from.
  Step({{"marquee", Quiz({"电池"}, kSixWrong)}});
  engine.Step();
  EXPECT_EQ(ExpChild("Hint(Clone)"), nullptr);
  Tap(IndexOf("电池"));
  EXPECT_EQ(completions, 1);

  // The hint removed while the quiz is up: the quiz holds its label by handle.
  Ask(Quiz({"电池", "开关"}, kSixWrong));
  // An empty hint removes the line while the quiz is running. Completing the quiz afterwards must
  // cope with a label that no longer exists when it would take its mark off.
  Step({{"hint", lab::Json::object()}});
  EXPECT_EQ(ExpChild("Hint(Clone)"), nullptr);
  Tap(IndexOf("电池"));
  Tap(IndexOf("开关"));
  Confirm();
  // One completion from the first quiz and one from this one.
  EXPECT_EQ(completions, 2);
  EXPECT_EQ(Panel(), nullptr);
}

// --- the hint line ---

TEST_F(QuizTest, TheHintIsBoldGreenTextAtTheTopWithItsSoundOnce) {
  Step({{"hint", {{"text", "<b>闭合开关</b>"}, {"audio", "提示"}}}});
  SceneObject* hint = ExpChild("Hint(Clone)");
  ASSERT_NE(hint, nullptr);
  Text* label = hint->Find("text")->GetComponent<Text>();
  ASSERT_NE(label, nullptr);
  // The tags stay in the text as given; they are not stripped or escaped.
  EXPECT_EQ(label->text(), "<b>闭合开关</b>");
  EXPECT_EQ(label->fontSize(), 30);
  EXPECT_EQ(label->fontStyle(), FontStyle::Bold);
  EXPECT_EQ(label->alignment(), TextAnchor::UpperCenter);
  EXPECT_TRUE(Near(label->color, *Color::FromHex("#00FF09")));
  // Comparing the whole list shows the folder, the name and that the sound was asked for once.
  EXPECT_EQ(sounds, std::vector<std::string>{"Hint_Audio/提示"});
  AudioSource* voice = hint->GetComponent<AudioSource>();
  ASSERT_NE(voice, nullptr);
  EXPECT_FLOAT_EQ(voice->volume, 0.8f);
  EXPECT_FALSE(voice->loop);
  EXPECT_TRUE(voice->IsPlaying());
  EXPECT_EQ(completions, 0) << "a hint completes no step";
}

TEST_F(QuizTest, ANewHintReplacesTheOldAndOneWithoutTextOnlyRemovesIt) {
  Step({{"hint", {{"text", "一"}}}});
  Step({{"hint", {{"text", "二"}}}});
  EXPECT_EQ(ExpChildren("Hint(Clone)"), 1);
  EXPECT_EQ(HintText(), "二");
  // Sound alone does not make a hint: the old line goes, none replaces it, and the sound is not
  // even looked up, as the empty list below shows.
  Step({{"hint", {{"audio", "提示"}}}});
  EXPECT_EQ(ExpChildren("Hint(Clone)"), 0);
  EXPECT_TRUE(sounds.empty());
  EXPECT_EQ(completions, 0);
}

TEST_F(QuizTest, TheHintTurnsWhiteOnABackgroundNearItsGreenAndWritesNothingWhileItStays) {
  Step({{"hint", {{"text", "读数"}}}});
  Text* label = ExpChild("Hint(Clone)")->Find("text")->GetComponent<Text>();
  const Color green = *Color::FromHex("#00FF09");
  // The backgrounds alternate between far from the hint's green and near it, so the colour has to
  // change in both directions while the same label stays up.
  struct Case {
    Color background;
    Color expected;
  };
  // Black is just over 1.0 away from the green; middle grey about 0.84.
  const Case cases[] = {{Color(0, 0, 0, 1), green},
                        {Color(0.5f, 0.5f, 0.5f, 1), Color::White()},
                        {Color(0, 0, 0, 1), green},
                        {Color(0.1f, 0.9f, 0.1f, 1), Color::White()},
                        {Color(1, 1, 1, 1), green}};
  for (const Case& c : cases) {
    camera->backgroundColor = c.background;
    engine.Step();
    EXPECT_TRUE(Near(label->color, c.expected)) << c.background.r << " " << c.background.g;
    // Unchanged background: nothing is written, even over a colour set
    // from elsewhere.
    label->color = Color(0.3f, 0.3f, 0.3f, 1);
    // The grey put on the label just before acts as a probe: it survives only if the hint leaves
    // the colour alone while the background stays the same.
    RunFor(0.5);
    EXPECT_TRUE(Near(label->color, Color(0.3f, 0.3f, 0.3f, 1)));
  }
  EXPECT_FALSE(ExpPlugin_Hint::AreColorsSimilar(Color(0, 0, 0, 1), green, 1.0f, true));
  EXPECT_TRUE(ExpPlugin_Hint::AreColorsSimilar(Color(0.5f, 0.5f, 0.5f, 1), green, 1.0f, true));
  // With the last argument false, alpha counts too. Red, green and blue alone are about 0.85
  // apart, which is under 0.9, but the difference of 1 in alpha brings the distance to about 1.31.
  EXPECT_FALSE(ExpPlugin_Hint::AreColorsSimilar(Color(0.5f, 0.5f, 0.5f, 0), green, 0.9f, false));
}

// In a match a hint checks that both bets arrived: without the opponent's
// the match cannot go on ("双方连接失败"); with it, or in a single run,
// nothing happens.
TEST_F(QuizTest, InAMatchTheHintChecksTheOpponentsBet) {
  // The session object is reached through Instance and is not a member of the fixture, so its
  // fields are set directly, and expType is put back at the end.
  auto* session = GameDataManager::Instance();
  session->expType = "double";
  // Stands for a match in which the bet is there, so this hint must bring no toast.
  session->isPkEgg = true;
  Step({{"hint", {{"text", "一"}}}});
  EXPECT_TRUE(Toasts().empty());
  session->expType = "single";
  session->isPkEgg = false;
  Step({{"hint", {{"text", "二"}}}});
  EXPECT_TRUE(Toasts().empty());
  // isPkEgg is still false from the single run, so this is a match without the bet, the one
  // combination that gives the message.
  session->expType = "double";
  Step({{"hint", {{"text", "三"}}}});
  EXPECT_EQ(Toasts(), std::vector<std::string>{"双方连接失败"});
  session->expType = "single";
}

}  // namespace
}  // namespace lab
