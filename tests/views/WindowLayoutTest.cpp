// The title bar, the footer, the dialog and the boards at window sizes from
// 4:3 to 21:9: no two controls of a bar overlap, everything stays on the
// screen, and no label is drawn smaller than 12 pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/content/Resources.h"
#include "platform/content/Template.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Paths.h"
#include "platform/core/Scene.h"
#include "platform/scene3d/Screen.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Text.h"
#include "views/LogManager.h"

namespace lab::test {
namespace {

namespace fs = std::filesystem;

struct Size {
  int width, height;
};
constexpr Size kSizes[] = {{1280, 720}, {1280, 1024}, {900, 700}, {2560, 1080}};

std::string Name(Size s) { return std::to_string(s.width) + "x" + std::to_string(s.height); }

class WindowLayout : public ::testing::TestWithParam<Size> {
 protected:
  WindowLayout() {
    Log::SetStderrEnabled(false);
    Resources::SetRoot(fs::path(LAB_SOURCE_DIR) / "content/resources");
    Screen::SetSize(GetParam().width, GetParam().height);
  }
  ~WindowLayout() override {
    Screen::ResetToDefault();
    Log::SetStderrEnabled(true);
  }

  SceneObject* Open(const std::string& file) {
    std::shared_ptr<const SceneObject> tree;
    if (file.rfind("plugins/", 0) == 0) {
      auto text = ReadWholeFile(fs::path(LAB_SOURCE_DIR) / "content" / (file + ".json"));
      if (text) tree = ReadTemplateText(*text, file, nullptr);
    } else {
      tree = Resources::Load<SceneObject>(file);
    }
    if (!tree) return nullptr;
    SceneObject* o = engine.GetScene().Instantiate(*tree, nullptr, false);
    engine.Step();
    return o;
  }

  // The screen rects of the named controls; each must exist and lie on the
  // screen, and no two may overlap (a pixel of slack for rounding).
  void ExpectApart(SceneObject& root, const std::vector<std::string>& paths) {
    std::vector<UiRect> rects;
    for (const auto& path : paths) {
      SceneObject* o = root.Find(path);
      ASSERT_TRUE(o) << path;
      auto* rt = o->GetComponent<RectTransform>();
      ASSERT_TRUE(rt) << path;
      UiRect r = rt->ScreenRect();
      EXPECT_GE(r.x, -0.5f) << path << " leaves the screen on the left";
      EXPECT_LE(r.x + r.width, GetParam().width + 0.5f) << path << " leaves the screen on the right";
      EXPECT_GE(r.y, -0.5f) << path;
      EXPECT_LE(r.y + r.height, GetParam().height + 0.5f) << path;
      rects.push_back(r);
    }
    for (size_t i = 0; i < rects.size(); ++i)
      for (size_t j = i + 1; j < rects.size(); ++j) {
        UiRect a = rects[i], b = rects[j];
        bool apart = a.x + a.width <= b.x + 1 || b.x + b.width <= a.x + 1 || a.y + a.height <= b.y + 1 ||
                     b.y + b.height <= a.y + 1;
        EXPECT_TRUE(apart) << paths[i] << " overlaps " << paths[j];
      }
  }

  // Every label under `root` is at least 12 pixels high on the screen.
  void ExpectReadable(SceneObject& root, int smallestCodeSetSize = 0) {
    Canvas* canvas = root.GetComponent<Canvas>();
    ASSERT_TRUE(canvas);
    float scale = canvas->ScaleFactor();
    for (Text* t : root.GetComponentsInChildren<Text>(true))
      EXPECT_GE(t->fontSize() * scale, 12.0f) << t->Owner()->Name() << " " << t->text();
    if (smallestCodeSetSize) {
      EXPECT_GE(smallestCodeSetSize * scale, 12.0f);
    }
  }

  Engine engine{EngineSettings{.deterministic = true}};
};

TEST_P(WindowLayout, TitleBarControlsStayApartAndReadable) {
  SceneObject* bar = Open("plugins/experimenttitle/ExperimentTitle");
  ASSERT_TRUE(bar);
  ExpectApart(*bar, {"bg/title", "left/report", "left/feedback", "left/schedule", "right/voice", "right/setting",
                     "right/color", "right/quit"});
  ExpectApart(*bar, {"left/schedule/time", "left/schedule/progress"});
  // The running time is set by the top menu at 20.
  ExpectReadable(*bar, 20);
}

TEST_P(WindowLayout, FooterLabelsStayApartAndReadable) {
  SceneObject* footer = Open("Prefabs/GameFooter");
  ASSERT_TRUE(footer);
  ExpectApart(*footer, {"singlePanel/self/head", "singlePanel/self/name", "singlePanel/self/progress",
                        "singlePanel/self/score"});
  ExpectApart(*footer, {"singlePanel/self/head", "singlePanel/self/name", "singlePanel/self/score"});
  footer->Find("singlePanel")->SetActive(false);
  footer->Find("doublePanel")->SetActive(true);
  engine.Step();
  const std::vector<std::string> labels = {"head", "name", "score", "betEgg"};
  std::vector<std::string> both;
  for (const char* side : {"doublePanel/self/", "doublePanel/opponent/"})
    for (const auto& l : labels) both.push_back(side + l);
  ExpectApart(*footer, both);
  for (const char* side : {"doublePanel/self/", "doublePanel/opponent/"})
    ExpectApart(*footer, {std::string(side) + "head", std::string(side) + "progress", std::string(side) + "score",
                          std::string(side) + "betEgg"});
  ExpectReadable(*footer);
}

TEST_P(WindowLayout, DialogAndBoardsFitTheScreen) {
  SceneObject* dialog = Open("toast/dialog");
  ASSERT_TRUE(dialog);
  ExpectApart(*dialog, {"dialog"});
  ExpectApart(*dialog, {"dialog/bnts/affirm", "dialog/bnts/cancel"});
  ExpectReadable(*dialog);
  for (const char* board : {"plugins/blackboard/BlackBoard", "plugins/yellowboard/YellowBoard"}) {
    SceneObject* b = Open(board);
    ASSERT_TRUE(b) << board;
    ExpectApart(*b, {"bg"});
    ExpectReadable(*b);
  }
}

// The panels of a board step side by side: the title bar (with the log
// console's button in its corner), the hint line, the board and the footer
// cover no part of each other.
TEST_P(WindowLayout, TitleBarHintBoardAndFooterDoNotCoverEachOther) {
  SceneObject* console = CreateLogConsole(engine.GetScene());
  ASSERT_TRUE(console);
  SceneObject* bar = Open("plugins/experimenttitle/ExperimentTitle");
  SceneObject* hint = Open("plugins/hint/Hint");
  SceneObject* board = Open("plugins/blackboard/BlackBoard");
  SceneObject* footer = Open("Prefabs/GameFooter");
  ASSERT_TRUE(bar && hint && board && footer);
  engine.Step();
  std::vector<std::pair<std::string, UiRect>> rects;
  auto add = [&](SceneObject* root, const std::string& path) {
    SceneObject* o = root->Find(path);
    ASSERT_TRUE(o) << path;
    rects.emplace_back(root->Name() + "/" + path, o->GetComponent<RectTransform>()->ScreenRect());
  };
  add(bar, "bg");
  add(hint, "bg");
  add(board, "bg");
  add(footer, "singlePanel");
  for (size_t i = 0; i < rects.size(); ++i)
    for (size_t j = i + 1; j < rects.size(); ++j) {
      UiRect a = rects[i].second, b = rects[j].second;
      EXPECT_TRUE(a.y + a.height <= b.y + 1 || b.y + b.height <= a.y + 1)
          << rects[i].first << " covers part of " << rects[j].first;
    }
  // The log console's button keeps out of the title bar and its controls.
  UiRect log = console->Find("corner/LogButton")->GetComponent<RectTransform>()->ScreenRect();
  UiRect title = bar->Find("bg")->GetComponent<RectTransform>()->ScreenRect();
  EXPECT_LE(log.y + log.height, title.y + 1) << "the log console's button is on the title bar";
}

INSTANTIATE_TEST_SUITE_P(Sizes, WindowLayout, ::testing::ValuesIn(kSizes),
                         [](const ::testing::TestParamInfo<Size>& info) { return Name(info.param); });

}  // namespace
}  // namespace lab::test

namespace lab::test {
namespace {

// Every control of the shipped templates that a user can press shows it:
// a target graphic, and hover, press and disabled tints that differ from
// the normal one by a visible step.
TEST(ShippedTemplates, EveryPressableControlHasVisibleStates) {
  Log::SetStderrEnabled(false);
  Engine engine{EngineSettings{.deterministic = true}};
  int checked = 0;
  for (const char* folder : {"content/resources", "content/plugins"}) {
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(LAB_SOURCE_DIR) / folder)) {
      if (entry.path().extension() != ".json") continue;
      auto text = ReadWholeFile(entry.path());
      if (!text || text->find("\"format\"") == std::string::npos) continue;
      auto tree = ReadTemplateText(*text, entry.path().string(), nullptr);
      if (!tree) continue;
      // In play, as the player shows it (a control finds its graphic then).
      SceneObject* shown = engine.GetScene().Instantiate(*tree);
      for (Selectable* s : shown->GetComponentsInChildren<Selectable>(true)) {
        if (!s->interactable()) continue;  // a display (a progress bar)
        const std::string where = entry.path().filename().string() + ": " + s->Owner()->Name();
        ++checked;
        // (An inactive one finds its own graphic when it is first shown.)
        EXPECT_TRUE(s->targetGraphic || s->GetComponent<Graphic>()) << where << " has nothing to show its state on";
        EXPECT_EQ(s->transition, Selectable::Transition::ColorTint) << where;
        auto step = [](const Color& a, const Color& b) {
          return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b), std::abs(a.a - b.a)});
        };
        const ColorBlock& c = s->colors;
        EXPECT_GE(step(c.highlightedColor, c.normalColor), 0.1f) << where << ": hover";
        EXPECT_GE(step(c.pressedColor, c.highlightedColor), 0.1f) << where << ": press";
        EXPECT_GE(step(c.disabledColor, c.normalColor), 0.1f) << where << ": disabled";
        EXPECT_GT(c.fadeDuration, 0.0f) << where;
        EXPECT_LE(c.fadeDuration, 0.25f) << where << ": a fade the user waits for";
      }
      engine.GetScene().DestroyImmediate(shown);
    }
  }
  EXPECT_GT(checked, 20);
  Log::SetStderrEnabled(true);
}

}  // namespace
}  // namespace lab::test
