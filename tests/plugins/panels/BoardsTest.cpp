// The boards through the real dispatcher and launchers, with board
// templates that have the documented children, pressed as a user would
// press them (Button::Press) and on the deterministic clock.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "actions/AnimationUtils.h"
#include "actions/AudioUtils.h"
#include "bundles/LoadABManager.h"
#include "engine/ExperimentStepManager.h"
#include "engine/StepLaunchers.h"
#include "platform/anim/Animation.h"
#include "platform/audio/AudioSource.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneObject.h"
#include "platform/io/Image.h"
#include "platform/io/Zip.h"
#include "platform/scene3d/Texture.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Graphic.h"
#include "platform/ui/Layout.h"
#include "platform/ui/Text.h"
#include "plugins/panels/ExpPlugin_BlackBoard.h"
#include "plugins/panels/PanelAssets.h"
#include "plugins/panels/PanelLaunchers.h"
#include "support/StandInTemplates.h"

namespace lab {
namespace {

// Returns the new child, so nested calls build a path from the inside out, the innermost call
// making the outermost object.
SceneObject* Control(SceneObject* parent, const std::string& name) {
  SceneObject* o = parent->CreateChild(name);
  o->AddComponent<RectTransform>();
  return o;
}

// "BlackBoard" / "BlackBoardHold": bg/ScrollView/Viewport/Content/text,
// and bg/continue on the black board.
std::shared_ptr<SceneObject> BoardTemplate(const std::string& name, bool withContinue) {
  std::shared_ptr<SceneObject> root = SceneObject::NewDetached(name);
  root->AddComponent<RectTransform>();
  SceneObject* bg = Control(root.get(), "bg");
  SceneObject* content = Control(Control(Control(bg, "ScrollView"), "Viewport"), "Content");
  content->AddComponent<VerticalLayoutGroup>();
  content->AddComponent<ContentSizeFitter>();
  // Has no Text component on purpose of the default case: the board then adds its own label in its
  // default style. A template that brings its own label is tested separately.
  Control(content, "text");
  if (withContinue) {
    SceneObject* button = Control(bg, "continue");
    button->AddComponent<Image>();
    button->AddComponent<Button>();
  }
  return root;
}

// The button sits on "bg" itself, so the card's background is what gets pressed and there is no
// separate "continue" child.
std::shared_ptr<SceneObject> YellowTemplate() {
  std::shared_ptr<SceneObject> root = SceneObject::NewDetached("YellowBoard");
  root->AddComponent<RectTransform>();
  SceneObject* bg = Control(root.get(), "bg");
  bg->AddComponent<Image>();
  bg->AddComponent<Button>();
  Control(bg, "text");
  return root;
}

// Each test sends step JSON through the dispatcher with Step, finds the board among the children
// of "Exp", presses it and counts completions. The launchers and lookups are process-wide, so the
// constructor installs them and the destructor takes down the launchers, the three lookups and the
// log subscription.
class BoardsTest : public ::testing::Test {
 protected:
  BoardsTest() {
    Log::SetStderrEnabled(false);
    logId_ = Log::Subscribe([this](const LogMessage& m) { log.push_back(m); });
    // Registration starts from an empty registry, so launchers left by an earlier test cannot mix
    // with these.
    StepLaunchers::Clear();
    RegisterEngineLaunchers();
    RegisterBoardLaunchers();
    RegisterActionLaunchers();
    templates["exp_plugins/ui/blackboard/blackboard|BlackBoard"] = BoardTemplate("BlackBoard", true);
    templates["exp_plugins/ui/blackboardhold/blackboardhold|BlackBoardHold"] = BoardTemplate("BlackBoardHold", false);
    templates["exp_plugins/ui/yellowboard/yellowboard|YellowBoard"] = YellowTemplate();
    // Entries are looked up when a board is created, not copied here: later tests clear the map or
    // replace an entry and expect the next step to notice.
    test::ServeTemplateTable(templates);
    std::shared_ptr<SceneObject> flask = SceneObject::NewDetached("Flask");
    flask->AddComponent<RectTransform>();
    // Knows one template, "Flask" in "Prefab"; other names give null, which is how the "Beaker"
    // case fails. The lambda holds its own reference, keeping the flask alive while the lookup is
    // installed.
    PanelAssets::SetTemplateLookup([flask](std::string_view folder, std::string_view name) {
      return folder == "Prefab" && name == "Flask" ? flask : nullptr;
    });
    // Any name in the right folder gives a 64 x 32 sprite carrying that name, so a test can tell
    // from the sprite which one was asked for.
    PanelAssets::SetSpriteLookup([](std::string_view folder, std::string_view name) -> std::shared_ptr<Sprite> {
      if (folder != "BlackBoard_Sprite") return nullptr;
      return Sprite::OfSize(64, 32, std::string(name));
    });
    // Notes each request as "folder/name" before returning a clip of 1000 zero samples, so tests
    // can check both which sounds were requested and how often.
    AudioUtils::SetClipLookup([this](std::string_view folder, std::string_view name) {
      sounds.push_back(std::string(folder) + "/" + std::string(name));
      return std::make_shared<AudioClip>(std::string(name), std::vector<std::int16_t>(1000, 0), 1, 1000);
    });

    Scene& scene = engine.GetScene();
    exp = scene.CreateObject("Exp");
    exp->AddComponent<Canvas>();
    root = exp->CreateChild("Root");
    auto* anim = root->AddComponent<Animation>();
    anim->playAutomatically = false;
    // The length of one second is what the animation tests time their completions against.
    auto clip = std::make_shared<AnimationClip>("Pour", 1.0f);
    anim->AddClip(clip);
    root->AddComponent<AnimationUtils>();
    dispatcher = root->AddComponent<ExperimentStepManager>();
    scene.CreateObject("Audios")->AddComponent<AudioUtils>();
    engine.Step();
  }
  // The clip lookup and the log subscription hold a pointer to this fixture. They are removed
  // here, while the members still exist; the engine is destroyed after the log vector, so a
  // message during its teardown would otherwise be written to a dead vector.
  ~BoardsTest() override {
    PanelAssets::SetTemplateLookup(nullptr);
    PanelAssets::SetSpriteLookup(nullptr);
    AudioUtils::SetClipLookup(nullptr);
    StepLaunchers::Clear();
    Log::Unsubscribe(logId_);
    Log::SetStderrEnabled(true);
  }

  // Runs one step synchronously and counts its completion. The counter is not reset here, so tests
  // that loop over cases zero it themselves. An exception from a launcher passes through to the
  // caller.
  void Step(const std::string& json) {
    dispatcher->analysis(lab::Json::parse(json), 0, exp, root, nullptr, [this] { ++completions; });
  }
  void RunFor(double seconds) {
    // The margin keeps rounding in the clock from adding a frame. Time moves in whole frames, so
    // the run may end slightly after the requested time.
    const double until = engine.Time() + seconds - 1e-9;
    while (engine.Time() < until) engine.Step();
  }
  // Looks at direct children of "Exp" and returns the first live match or null. The life check
  // matters because a destroyed object can still be listed among the children.
  SceneObject* Board(const std::string& name = "BlackBoard(Clone)") const {
    for (size_t i = 0; i < exp->ChildCount(); ++i)
      if (exp->Child(i)->Name() == name && exp->Child(i)->IsAlive()) return exp->Child(i);
    return nullptr;
  }
  int BoardCount(const std::string& name) const {
    int n = 0;
    for (size_t i = 0; i < exp->ChildCount(); ++i)
      if (exp->Child(i)->Name() == name && exp->Child(i)->IsAlive()) ++n;
    return n;
  }
  SceneObject* ContentOf(SceneObject* board) const { return board->Find("bg/ScrollView/Viewport/Content"); }
  // Returns false for a null board, an unknown path or an object without a Button, so a test can
  // tell a missing button from a press that had no effect.
  bool Press(SceneObject* board, const char* path) {
    SceneObject* o = board ? board->Find(path) : nullptr;
    Button* b = o ? o->GetComponent<Button>() : nullptr;
    if (!b) return false;
    b->Press();
    return true;
  }
  // Searches everything logged since the vector was last cleared; a loop over cases has to clear
  // it, or an earlier case's error would satisfy a later one.
  bool LoggedErrorContaining(const std::string& part) const {
    return std::any_of(log.begin(), log.end(), [&](const LogMessage& m) {
      return m.level == LogLevel::Error && m.text.find(part) != std::string::npos;
    });
  }

  // Declared first, so the scene is still there while the other members are destroyed.
  Engine engine{EngineSettings{.deterministic = true}};
  std::vector<LogMessage> log;
  std::map<std::string, std::shared_ptr<SceneObject>> templates;
  std::vector<std::string> sounds;
  SceneObject* exp;
  SceneObject* root;
  ExperimentStepManager* dispatcher;
  int completions = 0;

 private:
  LogSubscriberId logId_ = 0;
};

TEST_F(BoardsTest, ATextBoardShowsWhiteTopLeftTextAndCompletesOnceOnContinue) {
  Step(R"({"blackBoard": {"text": "<b>量筒</b>读数", "audio": "intro"}})");
  SceneObject* board = Board();
  ASSERT_NE(board, nullptr);
  Text* label = ContentOf(board)->Find("text")->GetComponent<Text>();
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->text(), "<b>量筒</b>读数");
  EXPECT_EQ(label->fontSize(), 36);
  EXPECT_EQ(label->color, Color::White());
  EXPECT_EQ(label->alignment(), TextAnchor::UpperLeft);
  EXPECT_TRUE(label->supportRichText());
  // The opening sound: once, from the board's own folder, at 0.8.
  EXPECT_EQ(sounds, (std::vector<std::string>{"BlackBoard_Audio/intro"}));
  // The source is on the board object itself, so the opening sound belongs to the board and not to
  // the shared "Audios" object.
  AudioSource* voice = board->GetComponent<AudioSource>();
  ASSERT_NE(voice, nullptr);
  EXPECT_FLOAT_EQ(voice->volume, 0.8f);
  EXPECT_FALSE(voice->loop);
  EXPECT_TRUE(voice->IsPlaying());

  // Time alone must not finish the step; the board waits for its button.
  RunFor(0.5);
  EXPECT_EQ(completions, 0);
  ASSERT_TRUE(Press(board, "bg/continue"));
  EXPECT_EQ(completions, 1);
  // Checked without stepping the engine: the completion and the removal both happen inside the
  // press.
  EXPECT_EQ(Board(), nullptr);
  // Further frames would expose a second, delayed completion.
  RunFor(0.5);
  EXPECT_EQ(completions, 1);
}

// Hiding does two things to the hint: it is deactivated and its AudioSource is removed. Closing
// the board undoes the first but not the second, so the hint comes back without sound.
TEST_F(BoardsTest, HintHideHidesAndSilencesTheHintWhileTheBoardIsUp) {
  struct Case {
    const char* name;
    bool withHint;
    bool hintHide;
  };
  const Case cases[] = {
      {"hintHide with a hint", true, true},
      {"hintHide without a hint", false, true},
      {"a hint without hintHide", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    completions = 0;
    Ref<SceneObject> hint;
    if (c.withHint) {
      hint = exp->CreateChild("Hint(Clone)");
      hint->AddComponent<AudioSource>();
    }
    Step(c.hintHide ? R"({"blackBoard": {"text": "a", "hintHide": ""}})" : R"({"blackBoard": {"text": "a"}})");
    ASSERT_NE(Board(), nullptr);
    if (c.withHint) {
      EXPECT_EQ(hint->ActiveSelf(), !c.hintHide);
      EXPECT_EQ(hint->GetComponent<AudioSource>() != nullptr, !c.hintHide);
    }
    ASSERT_TRUE(Press(Board(), "bg/continue"));
    EXPECT_EQ(completions, 1);
    if (c.withHint) {
      EXPECT_TRUE(hint->ActiveSelf());                                       // visible again
      EXPECT_EQ(hint->GetComponent<AudioSource>() != nullptr, !c.hintHide);  // still silent
      // The next case must not find this hint, least of all the one that runs without any; a
      // delayed destroy could leave it in the scene.
      DestroyImmediate(hint.Get());
    }
  }
}

// Sends each content type through the same checks: the live children of Content, the label, the
// layout components and one completion on press. The type names are case-sensitive, so "image" and
// "prefab" leave the plain text board as it was.
TEST_F(BoardsTest, ContentTypes) {
  struct Case {
    const char* name;
    const char* value;
    const char* labelText;                 // the label's text; nullptr: no label left
    std::vector<std::string> contentKids;  // names of Content's children
    // Whether Content still has both its layout group and its size fitter. The single-picture
    // board drops them, while the mixture and the prefab keep them.
    bool layoutKept;
  };
  // In the mixture case four items go in and two come out: "text" and "image" match, "video" and
  // "Text" do not, which leaves the children "text" and "img" in that order. Numbers may also
  // arrive as strings, as in the alignment "4" and the height "100".
  const Case cases[] = {
      {"text replaces the label's text",
       R"({"text": "a", "contentType": "text", "content": {"text": "b"}})",
       "b",
       {"text"},
       true},
      {"Image hides the text",
       R"({"text": "a", "contentType": "Image", "content": {"image": {"sprite": "s",
          "rectTransform": {"sizeDelta": [200, "100"]}}}})",
       nullptr,
       {"img"},
       false},
      {"lower-case image matches nothing",
       R"({"text": "a", "contentType": "image", "content": {"image": {}}})",
       "a",
       {"text"},
       true},
      {"lower-case prefab matches nothing",
       R"({"text": "a", "contentType": "prefab", "content": {"prefab": "Flask"}})",
       "a",
       {"text"},
       true},
      {"Prefab shows the template",
       R"({"text": "a", "contentType": "Prefab", "content": {"prefab": "Flask"}})",
       nullptr,
       {"Flask(Clone)"},
       true},
      {"mixture stacks known items, skips others",
       R"({"contentType": "mixture", "content": {"childAlignment": "4", "itemList": [{"type": "text", "text": "x"},
          {"type": "video"}, {"type": "image", "sprite": "s"}, {"type": "Text", "text": "y"}]}})",
       nullptr,
       {"text", "img"},
       true},
      {"an empty mixture is an empty board",
       R"({"text": "a", "contentType": "mixture", "content": {"itemList": []}})",
       nullptr,
       {},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The log and the counter carry over between cases, so both start afresh here.
    log.clear();
    completions = 0;
    Step(std::string(R"({"blackBoard": )") + c.value + "}");
    SceneObject* board = Board();
    ASSERT_NE(board, nullptr);
    SceneObject* content = ContentOf(board);
    // Destroyed children are left out, because a label that was just replaced may still be in the
    // child list.
    std::vector<std::string> kids;
    for (size_t i = 0; i < content->ChildCount(); ++i)
      if (content->Child(i)->IsAlive()) kids.push_back(content->Child(i)->Name());
    EXPECT_EQ(kids, c.contentKids);
    SceneObject* text = content->Find("text");
    // A "text" child is not always the board's label: a mixture names its text items the same way,
    // so the table decides which of the two is expected.
    if (c.labelText) {
      ASSERT_NE(text, nullptr);
      EXPECT_EQ(text->GetComponent<Text>()->text(), c.labelText);
    } else if (text) {
      // A mixture item, not the board's label: a new label of the default
      // style with the item's text.
      Text* item = text->GetComponent<Text>();
      EXPECT_EQ(item->text(), "x");
      EXPECT_EQ(item->fontSize(), 36);
      EXPECT_EQ(item->color, Color::White());
      EXPECT_EQ(item->alignment(), TextAnchor::UpperLeft);
    }
    EXPECT_EQ(content->GetComponent<VerticalLayoutGroup>() != nullptr, c.layoutKept);
    EXPECT_EQ(content->GetComponent<ContentSizeFitter>() != nullptr, c.layoutKept);
    if (SceneObject* img = content->Find("img")) {
      Image* image = img->GetComponent<Image>();
      ASSERT_NE(image, nullptr);
      ASSERT_NE(image->sprite, nullptr);
      EXPECT_EQ(image->sprite->name, "s");
    }
    // Unmatched types and skipped items are passed over without an error line that mentions the
    // board.
    EXPECT_FALSE(LoggedErrorContaining("BlackBoard"));
    // The press also removes the board, so the next case finds its own instance rather than this
    // one.
    ASSERT_TRUE(Press(board, "bg/continue"));
    EXPECT_EQ(completions, 1);
  }
}

TEST_F(BoardsTest, MixtureAlignmentAndPictureRect) {
  Step(R"({"blackBoard": {"contentType": "mixture", "content": {"childAlignment": 7, "itemList": [
      {"type": "image", "sprite": "s", "rectTransform": {"sizeDelta": ["300", 150], "pivot": [0, 1]}}]}}})");
  SceneObject* content = ContentOf(Board());
  // Anchors are numbered row by row, three to a row, from UpperLeft as 0: 7 = 2 x 3 + 1 is the
  // third row's middle, LowerCenter.
  EXPECT_EQ(content->GetComponent<VerticalLayoutGroup>()->childAlignment, TextAnchor::LowerCenter);
  RectTransform* rt = content->Find("img")->GetComponent<RectTransform>();
  EXPECT_EQ(rt->sizeDelta(), glm::vec2(300, 150));
  EXPECT_EQ(rt->pivot(), glm::vec2(0, 1));
}

// A bad value stops the board halfway: the instance stays on screen, the log names the problem,
// and pressing the button does not complete the step.
TEST_F(BoardsTest, MalformedValuesAreLoggedAndNeverComplete) {
  struct Case {
    const char* step;
    const char* board;  // the instance left on screen
    const char* button;
    const char* error;  // part of the error line
  };
  // The last case is broken by one element, the string "0x2", which is not accepted as a number
  // although plain strings such as "300" are. Its error names both the outer key and the key
  // inside it.
  const Case cases[] = {
      {R"({"blackBoard": {"text": "a", "contentType": "Image"}})", "BlackBoard(Clone)", "bg/continue",
       "without a \"content\" object"},
      {R"({"blackBoard": {"contentType": "Prefab", "content": {"prefab": "Beaker"}}})", "BlackBoard(Clone)",
       "bg/continue", "no object template \"Beaker\""},
      {R"({"blackBoard": {"contentType": "mixture", "content": {"childAlignment": "middle", "itemList": []}}})",
       "BlackBoard(Clone)", "bg/continue", "childAlignment"},
      {R"({"yellowBoard": {"audio": "x"}})", "YellowBoard(Clone)", "bg", "no \"text\""},
      {R"({"blackBoard": {"contentType": "Image", "content": {"image": {"sprite": "s",
          "rectTransform": {"sizeDelta": [300, 150], "localScale": [1, "0x2", 1]}}}}})",
       "BlackBoard(Clone)", "bg/continue", "\"rectTransform\": setRectTransform \"localScale\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    log.clear();
    completions = 0;
    Step(c.step);
    EXPECT_TRUE(LoggedErrorContaining(c.error));
    SceneObject* board = Board(c.board);
    ASSERT_NE(board, nullptr);
    // The result is ignored because only the completion count matters: it must stay at zero
    // whether or not a press had anything to run.
    Press(board, c.button);
    RunFor(0.2);
    EXPECT_EQ(completions, 0);
    // Nothing else removes a failed board, and Board returns the first match, so a leftover would
    // be taken for the next case's instance.
    DestroyImmediate(board);
  }
}

// A picture's rect is checked whole before any key is applied: a bad later
// key leaves the earlier ones unapplied too.
TEST_F(BoardsTest, ABadRectKeyLeavesThePictureAsItWas) {
  // The last key is the bad one: "localEulerAngles" has two numbers where a rotation takes three.
  // The three keys before it are valid, which shows that they are held back too.
  Step(R"({"blackBoard": {"contentType": "Image", "content": {"image": {"sprite": "s",
      "rectTransform": {"anchorMin": [0, 0], "pivot": [0, 1], "sizeDelta": [300, 150], "localEulerAngles": [0, 0]}}}}})");
  RectTransform* rt = ContentOf(Board())->Find("img")->GetComponent<RectTransform>();
  // A default-constructed rect supplies the expected values, so the test does not depend on what
  // those defaults are.
  const RectTransform fresh;
  EXPECT_EQ(rt->sizeDelta(), fresh.sizeDelta());
  EXPECT_EQ(rt->pivot(), fresh.pivot());
  EXPECT_EQ(rt->anchorMin(), fresh.anchorMin());
  EXPECT_TRUE(LoggedErrorContaining("\"localEulerAngles\""));
  Press(Board(), "bg/continue");
  EXPECT_EQ(completions, 0);
}

TEST_F(BoardsTest, AMissingTemplateAbandonsTheStep) {
  templates.clear();
  // The exception leaves the dispatcher and reaches the caller. The step also has an "audio" key,
  // and even so it never counts as completed.
  EXPECT_THROW(Step(R"({"blackBoard": {"text": "a"}, "audio": {"audio": "ding"}})"), std::runtime_error);
  RunFor(0.2);
  EXPECT_EQ(completions, 0);
  // A failed lookup must not leave a partly built board under "Exp".
  EXPECT_EQ(exp->ChildCount(), 1u);  // only the experiment root
}

// Continue closes the board at once, then plays the clip, and the step completes when the clip
// ends. "Pour" lasts one second, so nothing has completed at 0.9 and one completion has arrived by
// 1.1.
TEST_F(BoardsTest, AnAnimationAfterContinueCompletesAfterTheBoardIsGone) {
  Step(R"({"blackBoard": {"text": "a", "animation": {"aniName": "Pour"}}})");
  ASSERT_TRUE(Press(Board(), "bg/continue"));
  EXPECT_EQ(Board(), nullptr);  // the board goes first
  EXPECT_TRUE(root->GetComponent<Animation>()->IsPlaying("Pour"));
  RunFor(0.9);
  EXPECT_EQ(completions, 0);
  RunFor(0.2);
  EXPECT_EQ(completions, 1);
}

// Here "aniTime" replaces the clip's own length: the step completes within 0.4 seconds although
// "Pour" lasts one. The press itself removes the card without completing anything.
TEST_F(BoardsTest, TheYellowCardIsItsOwnButton) {
  Step(R"({"yellowBoard": {"text": "注意安全", "audio": "warn", "animation": {"aniName": "Pour", "aniTime": 0.3}}})");
  SceneObject* card = Board("YellowBoard(Clone)");
  ASSERT_NE(card, nullptr);
  Text* label = card->Find("bg/text")->GetComponent<Text>();
  EXPECT_EQ(label->text(), "注意安全");
  EXPECT_EQ(label->fontSize(), 60);
  EXPECT_EQ(label->color, Color::Black());
  EXPECT_EQ(label->alignment(), TextAnchor::MiddleCenter);
  EXPECT_EQ(label->fontStyle(), FontStyle::Bold);
  EXPECT_EQ(sounds, (std::vector<std::string>{"YellowBoard_Audio/warn"}));
  ASSERT_TRUE(Press(card, "bg"));
  EXPECT_EQ(Board("YellowBoard(Clone)"), nullptr);
  EXPECT_EQ(completions, 0);
  RunFor(0.4);
  EXPECT_EQ(completions, 1);
}

// A held board has no button and does not complete its step, however long it stays. The count
// remains zero through opening, stacking and closing.
TEST_F(BoardsTest, HeldBoardsStayUntilClosed) {
  Step(
      R"({"blackBoardHold": {"text": "a", "contentType": "text", "content": {"text": "held"}}, "audio": {"audio": "x"}})");
  ASSERT_NE(Board("BlackBoardHold(Clone)"), nullptr);
  EXPECT_EQ(Board("BlackBoardHold(Clone)")->Find("bg/continue"), nullptr);
  RunFor(2);
  EXPECT_EQ(completions, 0);

  // A second held board stacks; each close removes the first one found.
  Step(R"({"blackBoardHold": {"contentType": "Image", "content": {"image": {"sprite": "s"}}}})");
  EXPECT_EQ(BoardCount("BlackBoardHold(Clone)"), 2);
  // Without a "contentType" the same key closes a board instead of opening one, taking the count
  // from two to one; the explicit close key then removes the other.
  Step(R"({"blackBoardHold": {"text": "no content type"}})");
  EXPECT_EQ(BoardCount("BlackBoardHold(Clone)"), 1);
  Step(R"({"closeBlackBoardHold": {}})");
  EXPECT_EQ(BoardCount("BlackBoardHold(Clone)"), 0);
  Step(R"({"closeBlackBoardHold": 0, "blackBoardHold": {}})");  // nothing to close: nothing happens
  EXPECT_EQ(completions, 0);
}

TEST_F(BoardsTest, MixtureTextsAreLegibleBodyTextThatGrowsWithItsLines) {
  Step(R"({"blackBoard": {"contentType": "mixture", "content": {"itemList": [
      {"type": "text", "text": "一个<color=#2F8CFF>电源</color>"}, {"type": "image", "sprite": "s"}]}}})");
  SceneObject* item = ContentOf(Board())->Find("text");
  ASSERT_NE(item, nullptr);
  Text* label = item->GetComponent<Text>();
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->text(), "一个<color=#2F8CFF>电源</color>");
  // A range and not an exact size: this test asks for readable body text, while the default size
  // of 36 is checked elsewhere.
  EXPECT_GE(label->fontSize(), 30);
  EXPECT_LE(label->fontSize(), 36);
  EXPECT_EQ(label->color, Color::White());  // on the dark board
  EXPECT_TRUE(label->supportRichText());
  // The layout leaves heights alone: the item sizes itself to its lines.
  ContentSizeFitter* fitter = item->GetComponent<ContentSizeFitter>();
  ASSERT_NE(fitter, nullptr);
  EXPECT_EQ(fitter->verticalFit, ContentSizeFitter::FitMode::PreferredSize);
}

TEST_F(BoardsTest, ATemplateLabelGivesTheBoardItsLookAndMixtureTextsKeepTheDefaultStyle) {
  const Color ink = *Color::FromHex("#1E2A3A");
  std::shared_ptr<SceneObject> styled = BoardTemplate("BlackBoard", true);
  // This template brings its own label, unlike the one from the constructor, with a size, colour
  // and alignment that all differ from the defaults so that each would show if it were
  // overwritten.
  Text* own = styled->Find("bg/ScrollView/Viewport/Content/text")->AddComponent<Text>();
  own->SetFontSize(30);
  own->SetColor(ink);
  own->SetAlignment(TextAnchor::MiddleCenter);
  // Replaces the entry after the table was installed; the next step creates its board from this
  // one.
  templates["exp_plugins/ui/blackboard/blackboard|BlackBoard"] = styled;

  Step(R"({"blackBoard": {"text": "读数"}})");
  SceneObject* text = ContentOf(Board())->Find("text");
  ASSERT_EQ(text->GetComponents<Text>().size(), 1u);  // the template's label, not a second one
  Text* label = text->GetComponent<Text>();
  EXPECT_EQ(label->text(), "读数");
  EXPECT_EQ(label->fontSize(), 30);
  EXPECT_EQ(label->color, ink);
  EXPECT_EQ(label->alignment(), TextAnchor::MiddleCenter);
  ASSERT_TRUE(Press(Board(), "bg/continue"));

  // The template is still the styled one, yet the item has size 36, white and top-left: mixture
  // texts are new labels and take nothing from the template's label.
  Step(R"({"blackBoard": {"contentType": "mixture", "content": {"itemList": [{"type": "text", "text": "x"}]}}})");
  Text* item = ContentOf(Board())->Find("text")->GetComponent<Text>();
  EXPECT_EQ(item->text(), "x");
  EXPECT_EQ(item->fontSize(), 36);
  EXPECT_EQ(item->color, Color::White());
  EXPECT_EQ(item->alignment(), TextAnchor::UpperLeft);
}

// The sprite comes from the experiment's own bundle, as in a run: the
// picture's pixels reach the Image's texture (bottom row first), and every
// board that shows the picture draws the same shared sprite.
TEST_F(BoardsTest, AnImageBoardShowsThePictureFromTheExperimentBundle) {
  namespace fs = std::filesystem;
  PanelAssets::SetSpriteLookup(nullptr);
  // The process id keeps test processes running at the same time from writing to the same file.
  const fs::path file = fs::temp_directory_path() / ("lab_boards_" + std::to_string(::getpid()) + ".ab");
  ImageData picture;
  picture.width = 4;
  picture.height = 2;
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) {
      // The top row is red and the bottom row blue, with green rising by 60 per column (0, 60,
      // 120, 180). Every pixel differs, so a flipped or mirrored copy cannot pass.
      const std::uint8_t top = y == 0 ? 255 : 0;
      picture.rgba.insert(picture.rgba.end(),
                          {top, static_cast<std::uint8_t>(x * 60), static_cast<std::uint8_t>(255 - top), 255});
    }
  ZipWriter zip;
  // The index gives the asset's name, kind and folder and points to its file; the path here must
  // equal the name the PNG is added under.
  zip.Add("index.json", R"({"format": 1, "name": "exp", "assets": [
      {"name": "电路图", "kind": "sprite", "file": "BlackBoard_Sprite/电路图.png", "folder": "BlackBoard_Sprite"}]})");
  zip.Add("BlackBoard_Sprite/电路图.png", EncodePng(picture));
  ASSERT_TRUE(zip.Write(file));
  LoadABManager* manager = LoadABManager::Instance();
  // The current bundle name and the key of the loaded bundle are the same, so the opened file
  // serves as the experiment's own bundle.
  manager->abNmae = "exp";
  manager->loadedBundles["exp"] = Bundle::Open(file);

  Step(R"({"blackBoard": {"contentType": "Image", "content": {"image": {"sprite": "电路图",
      "rectTransform": {"sizeDelta": [400, 200]}}}}})");
  SceneObject* img = ContentOf(Board())->Find("img");
  ASSERT_NE(img, nullptr);
  std::shared_ptr<Sprite> sprite = img->GetComponent<Image>()->sprite;
  ASSERT_NE(sprite, nullptr);
  ASSERT_NE(sprite->texture, nullptr);
  EXPECT_EQ(sprite->rect.width, 4);
  EXPECT_EQ(sprite->rect.height, 2);
  const Texture2D* texture = sprite->texture.get();
  ASSERT_EQ(texture->Width(), 4);
  ASSERT_EQ(texture->Height(), 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) {
      // Texture row 0 is the picture's bottom row.
      const std::uint8_t* p = &picture.rgba[((1 - y) * 4 + x) * 4];
      // For x = 2, y = 0 the offset is ((1 - 0) x 4 + 2) x 4 = 24, the third pixel of the
      // picture's bottom row: red 0, green 120, blue 255.
      Color32 c = texture->GetPixel32(x, y);
      EXPECT_EQ(c.r, p[0]) << x << "," << y;
      EXPECT_EQ(c.g, p[1]) << x << "," << y;
      EXPECT_EQ(c.b, p[2]) << x << "," << y;
    }
  ASSERT_TRUE(Press(Board(), "bg/continue"));

  Step(
      R"({"blackBoard": {"contentType": "mixture", "content": {"itemList": [{"type": "image", "sprite": "电路图"}]}}})");
  // Compares the pointers, not the contents: the second board must get the very same sprite
  // object, even though it shows the picture through a mixture.
  EXPECT_EQ(ContentOf(Board())->Find("img")->GetComponent<Image>()->sprite, sprite);
  // The manager holds the opened bundle and is reached through a shared instance, so it is
  // destroyed before the file is deleted and does not carry "exp" into another test.
  DestroyImmediate(manager->Owner());
  fs::remove(file);
}

}  // namespace
}  // namespace lab
