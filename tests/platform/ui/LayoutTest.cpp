/*
 * Checks where the UI layout puts controls, by building small scenes on a canvas, running frames
 * and comparing the resulting rectangles, mostly in screen pixels. A table of cases covers
 * anchors, pivots, scale, rotation and canvas scaling; further tests add layout groups, fitters,
 * text labels and a keeper that holds a marker inside the canvas. The usual path is to build
 * objects, set their properties, call Frames() so that layout runs, and then read ScreenRect() or
 * rect(). A test with pseudo-random edits compares partial layout with a whole pass, using the
 * flat list of numbers that Placement collects.
 */
#include <optional>

#include "UiFixture.h"
#include "platform/text/Text.h"
#include "platform/ui/Text.h"

namespace lab::test {
namespace {

// The defaults give a 100 by 100 rectangle centred in its parent, unscaled and unrotated. The case
// table fills this struct by position, so the order of the fields matters: a case that stops after
// size keeps scale 1 and no rotation, and a field inserted in the middle would shift the values
// after it.
struct RectProps {
  // The size is added to the span between the anchors. With both anchors at one point it is the
  // whole size; with anchors 0 and 1 across a 1920 wide parent, -100 gives 1820.
  glm::vec2 anchorMin{0.5f}, anchorMax{0.5f}, pivot{0.5f}, pos{0.0f}, size{100.0f};
  glm::vec3 scale{1.0f};
  // In degrees: the quarter turn in the table is 90 about z.
  glm::vec3 euler{0.0f};
};

// One row of the table: the screen and canvas settings, the rectangles to build and the rectangle
// that must come out.
struct LayoutCase {
  const char* name;
  glm::vec2 screen;
  // At 0 the canvas scales with the screen's width, at 1 with its height. On 2560 by 1080 a value
  // of 1 gives scale 1, so 100 units stay 100 pixels; 0 would give 2560 / 1920, about 133 pixels.
  float match;
  // When empty, the child sits directly under the canvas.
  std::optional<RectProps> parent;
  RectProps child;
  // Pixels from the bottom left of the screen, y upwards. A 200 high control whose top is 30 below
  // the top of a 1080 screen has y = 1080 - 30 - 200 = 850.
  UiRect expected;  // screen rect of the child
};

// Writes every field, defaults included, so the result does not depend on what a new RectTransform
// starts with.
void Apply(RectTransform& rt, const RectProps& p) {
  rt.SetAnchorMin(p.anchorMin);
  rt.SetAnchorMax(p.anchorMax);
  rt.SetPivot(p.pivot);
  rt.SetAnchoredPosition(p.pos);
  rt.SetSizeDelta(p.size);
  rt.SetLocalScale(p.scale);
  rt.SetLocalEulerAngles(p.euler);
}

// The parameter comes in through WithParamInterface because UiFixture is already a test fixture;
// TestWithParam would bring in a second Test base.
class LayoutTable : public UiFixture, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(LayoutTable, ScreenRectOfChild) {
  const LayoutCase& c = GetParam();
  // The canvas scale depends on the screen size, so the size has to be in place before the frame
  // that lays the canvas out.
  Screen::SetSize(static_cast<int>(c.screen.x), static_cast<int>(c.screen.y));
  Canvas* canvas = MakeCanvas("Canvas", 0, c.match);
  SceneObject* parent = canvas->Owner();
  // With a parent given, the child is created one level deeper and its anchors refer to that
  // parent's rectangle instead of the canvas.
  if (c.parent) {
    SceneObject* p = parent->CreateChild("parent");
    Apply(*p->AddComponent<RectTransform>(), *c.parent);
    parent = p;
  }
  SceneObject* child = parent->CreateChild("child");
  auto* rt = child->AddComponent<RectTransform>();
  Apply(*rt, c.child);
  Frames();
  ExpectRect(rt->ScreenRect(), c.expected.x, c.expected.y, c.expected.width, c.expected.height);
  // The contains test agrees with the rect: centre in, a point just outside out.
  glm::vec2 centre = c.expected.Center();
  EXPECT_TRUE(RectTransformUtility::RectangleContainsScreenPoint(*rt, centre));
  // Two pixels left of the edge is enough to be outside. For the full-screen case the point is x =
  // -2, off the screen altogether.
  EXPECT_FALSE(RectTransformUtility::RectangleContainsScreenPoint(*rt, {c.expected.x - 2, centre.y}));
}

// Both anchors are the same point, so size is the real width and height and pos is the offset of
// the pivot from that point. Scale and rotation keep their defaults.
RectProps Fixed(glm::vec2 anchor, glm::vec2 pivot, glm::vec2 pos, glm::vec2 size) {
  return {anchor, anchor, pivot, pos, size};
}

// StretchedInset, traced: the size is 1920 - 100 = 1820 by 1080 - 50 = 1030, the pivot lies at 960
// + 10 = 970 and 540, so the corner is 970 - 910 = 60 and 540 - 515 = 25. ScaledParent: a 100 unit
// parent at scale 2 covers 860..1060 by 440..640, and the child starts at its top right corner
// with 10 * 2 = 20 pixels a side. CanvasScaledDown: 1280 / 1920 is 2/3, so 300 by 150 becomes 200
// by 100 around (200, 100).
INSTANTIATE_TEST_SUITE_P(
    Cases, LayoutTable,
    ::testing::Values(
        LayoutCase{"CentredFixed",
                   {1920, 1080},
                   0,
                   {},
                   Fixed({.5f, .5f}, {.5f, .5f}, {0, 0}, {200, 100}),
                   {860, 490, 200, 100}},
        LayoutCase{
            "StretchedFull", {1920, 1080}, 0, {}, {{0, 0}, {1, 1}, {.5f, .5f}, {0, 0}, {0, 0}}, {0, 0, 1920, 1080}},
        LayoutCase{"StretchedInset",
                   {1920, 1080},
                   0,
                   {},
                   {{0, 0}, {1, 1}, {.5f, .5f}, {10, 0}, {-100, -50}},
                   {60, 25, 1820, 1030}},
        LayoutCase{
            "TopLeftCorner", {1920, 1080}, 0, {}, Fixed({0, 1}, {0, 1}, {20, -30}, {300, 200}), {20, 850, 300, 200}},
        LayoutCase{
            "BottomRightCorner", {1920, 1080}, 0, {}, Fixed({1, 0}, {1, 0}, {-10, 10}, {100, 50}), {1810, 10, 100, 50}},
        LayoutCase{"HorizontalStretch",
                   {1920, 1080},
                   0,
                   {},
                   {{0, .5f}, {1, .5f}, {.5f, .5f}, {0, 0}, {-200, 80}},
                   {100, 500, 1720, 80}},
        LayoutCase{"NestedInset",
                   {1920, 1080},
                   0,
                   Fixed({.5f, .5f}, {.5f, .5f}, {100, 0}, {400, 300}),
                   {{0, 0}, {1, 1}, {.5f, .5f}, {0, 0}, {-20, -20}},
                   {870, 400, 380, 280}},
        LayoutCase{"ScaledParent",
                   {1920, 1080},
                   0,
                   RectProps{{.5f, .5f}, {.5f, .5f}, {.5f, .5f}, {0, 0}, {100, 100}, {2, 2, 1}},
                   Fixed({1, 1}, {0, 0}, {0, 0}, {10, 10}),
                   {1060, 640, 20, 20}},
        LayoutCase{"RotatedQuarterTurn",
                   {1920, 1080},
                   0,
                   {},
                   RectProps{{.5f, .5f}, {.5f, .5f}, {.5f, .5f}, {0, 0}, {200, 100}, {1, 1, 1}, {0, 0, 90}},
                   {910, 440, 100, 200}},
        LayoutCase{"CanvasScaledUp",
                   {3840, 2160},
                   0,
                   {},
                   Fixed({.5f, .5f}, {.5f, .5f}, {0, 0}, {200, 100}),
                   {1720, 980, 400, 200}},
        LayoutCase{"CanvasScaledDown",
                   {1280, 720},
                   0,
                   {},
                   Fixed({0, 0}, {.5f, .5f}, {300, 150}, {300, 150}),
                   {100, 50, 200, 100}},
        LayoutCase{"WideScreenMatchHeight",
                   {2560, 1080},
                   1,
                   {},
                   Fixed({1, 1}, {1, 1}, {0, 0}, {100, 100}),
                   {2460, 980, 100, 100}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- layout groups ----------------------------------------------------------------

class GroupAlignment : public UiFixture, public ::testing::WithParamInterface<int> {};

// The parameter is the numeric value of the anchor, counted row by row from the top left. The
// expected places are computed from it, so one body serves the nine alignments.
TEST_P(GroupAlignment, VerticalGroupPlacesFixedChildren) {
  const int a = GetParam();
  // The remainder gives the column and the integer division the row, each as 0, 0.5 or 1. For a =
  // 5 that is column 2 and row 1: ax = 1 (right), ay = 0.5 (middle).
  const float ax = (a % 3) * 0.5f, ay = (a / 3) * 0.5f;
  Canvas* canvas = MakeCanvas();
  RectTransform* panel = MakeRect(canvas->Owner(), "panel", {960, 540}, {400, 300});  // (760, 390) .. (1160, 690)
  auto* group = panel->Owner()->AddComponent<VerticalLayoutGroup>();
  group->padding = {10, 10, 10, 10};
  group->spacing = 5;
  // With control and forced expansion both off, the children keep their own sizes and the group
  // only positions them. That leaves spare room, without which the alignment would have nothing to
  // act on.
  group->childControlWidth = group->childControlHeight = false;
  group->childForceExpandWidth = group->childForceExpandHeight = false;
  group->childAlignment = static_cast<TextAnchor>(a);
  RectTransform* first = MakeRect(panel->Owner(), "first", {0, 0}, {100, 40});
  RectTransform* second = MakeRect(panel->Owner(), "second", {0, 0}, {60, 20});
  Frames();
  // Content is 85 high (10 + 40 + 5 + 20 + 10): 215 to spare vertically.
  float top = 690 - (10 + 215 * ay);
  // The left edge starts at 760 + 10 = 770, and the spare width is 400 - 20 - 100 = 280. For a =
  // 4, top is 572.5 and the rect begins at (910, 532.5).
  ExpectRect(first->ScreenRect(), 770 + 280 * ax, top - 40, 100, 40);
  // Each child is aligned by its own width: 400 - 20 - 60 leaves 320 here. Its top is 45 below the
  // first one's, 40 for that child and 5 for the spacing.
  ExpectRect(second->ScreenRect(), 770 + 320 * ax, top - 45 - 20, 60, 20);
}

// The end of Range is exclusive, so the values are 0 to 8.
INSTANTIATE_TEST_SUITE_P(AllNine, GroupAlignment, ::testing::Range(0, 9));

// Preferred widths are served first, and only what is left over is divided by weight: 400 - 3 *
// 100 - 2 * 10 = 80.
TEST_F(UiFixture, HorizontalGroupSharesSurplusByFlexibleWeight) {
  Canvas* canvas = MakeCanvas();
  RectTransform* panel = MakeRect(canvas->Owner(), "panel", {200, 50}, {400, 100});  // left edge at 0
  auto* group = panel->Owner()->AddComponent<HorizontalLayoutGroup>();
  group->spacing = 10;
  // With forced expansion off the flexible weights alone decide who grows, so the child of weight
  // 0 stays at 100.
  group->childForceExpandWidth = false;
  std::vector<RectTransform*> children;
  for (float flex : {0.0f, 1.0f, 2.0f}) {
    // The 5 by 5 size is a placeholder that the group overwrites in both directions.
    RectTransform* c = MakeRect(panel->Owner(), "c", {0, 0}, {5, 5});
    auto* le = c->Owner()->AddComponent<LayoutElement>();
    le->preferredWidth = 100;
    le->flexibleWidth = flex;
    children.push_back(c);
  }
  Frames();
  // 80 units to spare shared 0 : 1 : 2; heights stretch to the panel.
  ExpectRect(children[0]->ScreenRect(), 0, 0, 100, 100);
  // One third of 80 makes this child about 126.67 wide. It starts after the first child and one
  // gap, at 100 + 10.
  ExpectRect(children[1]->ScreenRect(), 110, 0, 100 + 80.0f / 3, 100);
  // Two thirds of 80 give about 153.33. The start is about 246.67, so the right edge comes to 400,
  // the full width of the panel.
  ExpectRect(children[2]->ScreenRect(), 110 + 100 + 80.0f / 3 + 10, 0, 100 + 160.0f / 3, 100);
}

// Layout components write into the rectangles, and those values must stay as they are once the
// components are gone.
TEST_F(UiFixture, RemovingLayoutGroupAndFitterLeavesChildrenInPlace) {
  Canvas* canvas = MakeCanvas();
  RectTransform* panel = MakeRect(canvas->Owner(), "panel", {960, 540}, {400, 10});
  auto* group = panel->Owner()->AddComponent<VerticalLayoutGroup>();
  group->childForceExpandHeight = false;
  // Grows the panel from its height of 10 to the 150 that three children of 50 need.
  auto* fitter = panel->Owner()->AddComponent<ContentSizeFitter>();
  fitter->verticalFit = ContentSizeFitter::FitMode::PreferredSize;
  std::vector<RectTransform*> items;
  for (int i = 0; i < 3; ++i) {
    RectTransform* item = MakeRect(panel->Owner(), "item", {0, 0}, {10, 10});
    item->Owner()->AddComponent<LayoutElement>()->preferredHeight = 50;
    items.push_back(item);
  }
  Frames();
  // The pivot is in the middle, so the panel grows both ways from 540: 540 - 75 = 465.
  ExpectRect(panel->ScreenRect(), 760, 465, 400, 150);
  // Copies of the rectangles, to compare with after the components are destroyed.
  std::vector<UiRect> before;
  for (auto* i : items) before.push_back(i->ScreenRect());
  // The last child added is the lowest, so it shares the panel's bottom edge at 465.
  ExpectRect(before[2], 760, 465, 400, 50);

  scene().DestroyImmediate(group);
  scene().DestroyImmediate(fitter);
  // A new sibling would have been stacked by the group; now it is not.
  MakeRect(panel->Owner(), "late", {0, 0}, {10, 10});
  // The added child gives the canvas something new to lay out; without it the checks below could
  // pass merely because no layout ran.
  Frames(2);
  ExpectRect(panel->ScreenRect(), 760, 465, 400, 150);
  for (size_t i = 0; i < items.size(); ++i)
    ExpectRect(items[i]->ScreenRect(), before[i].x, before[i].y, before[i].width, before[i].height);
}

// The width of 400 is kept and the height becomes 400 / 2 = 200, replacing the 10. It grows about
// the centre, so y is 540 - 100 = 440.
TEST_F(UiFixture, AspectRatioFitterDerivesHeightFromWidth) {
  Canvas* canvas = MakeCanvas();
  RectTransform* img = MakeRect(canvas->Owner(), "img", {960, 540}, {400, 10});
  img->Owner()->AddComponent<AspectRatioFitter>()->SetAspectRatio(2.0f);
  Frames();
  ExpectRect(img->ScreenRect(), 760, 440, 400, 200);
}

// --- rich-text labels ---------------------------------------------------------------

TEST_F(UiFixture, ChineseLabelPreferredSizeFollowsTheTextEngine) {
  Canvas* canvas = MakeCanvas();
  RectTransform* rt = MakeRect(canvas->Owner(), "label", {960, 540}, {10, 10});
  auto* text = rt->Owner()->AddComponent<Text>();
  text->SetFontSize(40);
  text->SetText("实验开始，请观察");
  auto* fitter = rt->Owner()->AddComponent<ContentSizeFitter>();
  // Both directions fitted: the label's rectangle takes its size from the text, and the initial 10
  // by 10 is lost.
  fitter->horizontalFit = fitter->verticalFit = ContentSizeFitter::FitMode::PreferredSize;
  Frames();
  TextStyle style = text->Style();
  // Measured separately with the label's own style, so the fitted rectangle is compared with the
  // text engine's answer and not with fixed font numbers.
  TextMetrics m = MeasureText(text->text(), style);
  // Eight full-width characters at 40 pixels.
  EXPECT_NEAR(m.preferredWidth, 320, 16);
  EXPECT_NEAR(rt->rect().width, m.preferredWidth, 0.01);
  EXPECT_NEAR(rt->rect().height, m.preferredHeight, 0.01);
  // Kept as the yardstick for the wrapped height further down, before the width is changed.
  float oneLine = rt->rect().height;
  EXPECT_GT(oneLine, 40);

  // Fixed at 250 wide the label wraps onto two lines and grows downwards.
  fitter->horizontalFit = ContentSizeFitter::FitMode::Unconstrained;
  // 250 has room for six characters of 40 pixels, so eight need a second line. The width must be
  // unconstrained first, or the fitter would set it back to the preferred width.
  rt->SetSizeDelta({250, 10});
  Frames();
  EXPECT_NEAR(rt->rect().width, 250, 0.01);
  // A factor of 1.8 instead of 2 leaves room for line spacing that does not exactly double the
  // height.
  EXPECT_GT(rt->rect().height, oneLine * 1.8f);
  EXPECT_EQ(text->Layout().lines.size(), 2u);

  // Markup is measured, not shown: bold tags leave the glyph count alone.
  text->SetText("<b>实验</b>开始");
  // No frame is run in between, so Layout() itself has to reflect the new text. Four characters
  // remain; counting the tags as well would give eleven.
  EXPECT_EQ(text->Layout().glyphs.size(), 4u);
}

// A label's height depends on the width the group gives it, so widths must be settled before
// heights are summed. The labels start at size 0 and receive both from the group.
TEST_F(UiFixture, VerticalGroupWithFitterStacksWrappedLabels) {
  Canvas* canvas = MakeCanvas();
  RectTransform* content = MakeRect(canvas->Owner(), "Content", {960, 540}, {300, 0});
  // With the pivot on the top edge, a growing height extends downwards only.
  content->SetPivot({0.5f, 1});
  auto* group = content->Owner()->AddComponent<VerticalLayoutGroup>();
  group->childForceExpandHeight = false;
  group->spacing = 10;
  content->Owner()->AddComponent<ContentSizeFitter>()->verticalFit = ContentSizeFitter::FitMode::PreferredSize;
  std::vector<Text*> labels;
  for (const char* s : {"短文本", "这是一段比较长的文字，需要在三百像素宽的面板里换行显示"}) {
    RectTransform* rt = MakeRect(content->Owner(), "text", {0, 0}, {0, 0});
    auto* t = rt->Owner()->AddComponent<Text>();
    t->SetFontSize(36);
    t->SetText(s);
    labels.push_back(t);
  }
  Frames();
  float h0 = labels[0]->Rect()->rect().height;
  float h1 = labels[1]->Rect()->rect().height;
  // The 27 characters at size 36 come to about 972 units, more than three times the 300 available,
  // while the short label needs a single line.
  EXPECT_GT(h1, h0 * 2.5f);  // the long one wraps to several lines at 300
  EXPECT_NEAR(content->rect().height, h0 + h1 + 10, 0.01);
  // The top of the content stays at its pivot; the second label sits below the first.
  EXPECT_NEAR(labels[0]->Rect()->ScreenRect().Max().y, 540, 0.01);
  EXPECT_NEAR(labels[1]->Rect()->ScreenRect().Max().y, 540 - h0 - 10, 0.01);
}

// A group that leaves the children's heights alone places a label that
// sizes itself by the height it is about to get, in every frame: its top at
// the padding and the picture after it below its last line (a one-line
// board text whose template height was larger sat half under the picture).
TEST_F(UiFixture, VerticalGroupPlacesASelfSizingChildByItsFittedHeight) {
  Canvas* canvas = MakeCanvas();
  // One template height is larger than a line of text and one is smaller, so using the old height
  // would misplace the image in either direction.
  for (const float templateHeight : {100.0f, 20.0f}) {
    RectTransform* content = MakeRect(canvas->Owner(), "Content", {960, 540}, {600, 0});
    content->SetPivot({0.5f, 1});
    auto* group = content->Owner()->AddComponent<VerticalLayoutGroup>();
    // The height is left to the label's own fitter, while the group still needs that height to
    // place the image.
    group->childControlHeight = false;
    group->childForceExpandHeight = false;
    group->spacing = 16;
    group->SetPadding({20, 20, 20, 20});
    content->Owner()->AddComponent<ContentSizeFitter>()->verticalFit = ContentSizeFitter::FitMode::PreferredSize;
    RectTransform* text = MakeRect(content->Owner(), "text", {0, 0}, {0, templateHeight});
    auto* label = text->Owner()->AddComponent<Text>();
    label->SetFontSize(36);
    label->SetText("一行文字");
    text->Owner()->AddComponent<ContentSizeFitter>()->verticalFit = ContentSizeFitter::FitMode::PreferredSize;
    RectTransform* img = MakeRect(content->Owner(), "img", {0, 0}, {0, 40});
    img->Owner()->AddComponent<Image>();
    // The first frame is checked as well as the later ones, so a layout that only settles after a
    // second pass fails here.
    for (int frame = 0; frame < 3; ++frame) {
      Frames();
      const UiRect t = text->ScreenRect(), i = img->ScreenRect();
      EXPECT_NEAR(t.Max().y, 540 - 20, 0.01) << templateHeight << " frame " << frame;
      // The image begins one spacing of 16 below the label's fitted bottom edge. With a stale
      // height of 100 it would sit far too low.
      EXPECT_NEAR(i.Max().y, t.y - 16, 0.01) << templateHeight << " frame " << frame;
      // Rules out the template height of 100 having survived.
      EXPECT_LT(t.height, 60) << templateHeight;
    }
    // The next round builds its content at the same place under the same canvas, so this one is
    // switched off.
    content->Owner()->SetActive(false);
  }
}

// --- dirty flags -------------------------------------------------------------------

TEST_F(UiFixture, LayoutRunsOnlyAfterChangesAndFollowsOutsideMoves) {
  Canvas* canvas = MakeCanvas();
  RectTransform* rt = MakeRect(canvas->Owner(), "panel", {100, 100}, {50, 50});
  Frames();
  // The counter after the first layout; idle frames must leave it unchanged, and one change must
  // raise it by exactly one.
  auto runs = canvas->LayoutRuns();
  Frames(3);
  EXPECT_EQ(canvas->LayoutRuns(), runs);

  // An animation or a script moving the transform moves the control.
  glm::vec3 p = rt->Owner()->transform.LocalPosition();
  // The offset is added to the current local position, so the test need not know which origin that
  // position uses. The anchored position follows: (100, 100) becomes (130, 80).
  rt->Owner()->transform.SetLocalPosition(p + glm::vec3(30, -20, 0));
  Frames();
  EXPECT_EQ(canvas->LayoutRuns(), runs + 1);
  EXPECT_EQ(rt->anchoredPosition(), glm::vec2(130, 80));
  ExpectRect(rt->ScreenRect(), 105, 55, 50, 50);

  // A new child is laid out without anyone asking.
  SceneObject* late = rt->Owner()->CreateChild("late");
  auto* lrt = late->AddComponent<RectTransform>();
  // Stretched to its parent, the child must report the parent's rectangle, including the move made
  // above.
  lrt->StretchToParent();
  Frames();
  ExpectRect(lrt->ScreenRect(), 105, 55, 50, 50);

  // Screen changes re-lay out too.
  Screen::SetSize(3840, 2160);
  Frames();
  // Twice the screen size doubles the canvas scale: the corner (105, 55) and the size of 50 all
  // double.
  ExpectRect(rt->ScreenRect(), 210, 110, 100, 100);
}

}  // namespace
}  // namespace lab::test

namespace lab::test {
namespace {

// Where every control of a canvas ended up: rects, matrices and corners.
std::vector<float> Placement(SceneObject& o) {
  // Values are appended depth first in child order, so two calls on an unchanged tree line up
  // index by index. Objects without a RectTransform add nothing, but their children are still
  // visited.
  std::vector<float> out;
  // The lambda takes itself as a parameter because a lambda with an auto type cannot refer to its
  // own name in its body.
  auto visit = [&](SceneObject& n, auto& self) -> void {
    if (auto* rt = n.GetComponent<RectTransform>()) {
      UiRect r = rt->rect();
      out.insert(out.end(), {r.x, r.y, r.width, r.height, rt->anchoredPosition().x, rt->anchoredPosition().y,
                             rt->sizeDelta().x, rt->sizeDelta().y});
      const glm::mat4& m = rt->LocalToCanvas();
      for (int c = 0; c < 4; ++c)
        for (int k = 0; k < 4; ++k) out.push_back(m[c][k]);
      for (glm::vec2 p : rt->ScreenCorners()) out.insert(out.end(), {p.x, p.y});
    }
    for (size_t i = 0; i < n.ChildCount(); ++i) self(*n.Child(i), self);
  };
  visit(o, visit);
  return out;
}

// A frame that lays out only what changed places every control exactly
// where laying out the whole canvas again would: nested layout groups,
// fitters, labels, controls moved through their transforms, children
// added and switched off.
TEST_F(UiFixture, LayingOutOnlyWhatChangedMatchesAWholePass) {
  // Starts with 4 panels of 23 listed controls each (panel, 5 rows, 15 cells, a free control and
  // its inner one), so rects holds 92 entries and labels 20.
  Canvas* canvas = MakeCanvas();
  std::vector<RectTransform*> rects;
  std::vector<Text*> labels;
  for (int p = 0; p < 4; ++p) {
    RectTransform* panel = MakeRect(canvas->Owner(), "panel", {200.0f + 400 * p, 500}, {300, 10});
    auto* group = panel->Owner()->AddComponent<VerticalLayoutGroup>();
    group->spacing = 3;
    group->childForceExpandHeight = false;
    // Only the first and third panels fit their height to their rows; the other two keep a height
    // of 10, so both situations are exercised.
    if (p % 2 == 0)
      panel->Owner()->AddComponent<ContentSizeFitter>()->verticalFit = ContentSizeFitter::FitMode::PreferredSize;
    rects.push_back(panel);
    for (int i = 0; i < 5; ++i) {
      RectTransform* row = MakeRect(panel->Owner(), "row", {0, 0}, {50, 30});
      // Rows prefer 20, 25, 30, 35 and 40, so a mistake in their order or offsets shows up in the
      // numbers.
      row->Owner()->AddComponent<LayoutElement>()->preferredHeight = 20.0f + 5 * i;
      auto* rowGroup = row->Owner()->AddComponent<HorizontalLayoutGroup>();
      rowGroup->spacing = 2;
      rects.push_back(row);
      for (int j = 0; j < 3; ++j) {
        RectTransform* cell = MakeRect(row->Owner(), "cell", {0, 0}, {40, 20});
        rects.push_back(cell);
        if (j == 1) {
          auto* t = cell->Owner()->AddComponent<Text>();
          t->SetText("标签");
          t->SetFontSize(14);
          labels.push_back(t);
        }
      }
    }
    // A free control beside the groups, with a child of its own.
    RectTransform* free = MakeRect(panel->Owner()->Parent(), "free", {100.0f + 400 * p, 100}, {80, 40});
    rects.push_back(MakeRect(free->Owner(), "inner", {10, 10}, {20, 20}));
    rects.push_back(free);
  }
  Frames();
  // A fixed seed gives the same edits on each run, so a failing frame number can be reproduced.
  std::uint32_t seed = 12345;
  auto next = [&seed](std::uint32_t n) {
    // A linear congruential generator that relies on unsigned wraparound at 32 bits. The low bits
    // of such a generator repeat quickly, so the result is taken from above bit 8. It yields 0 to
    // n - 1, and n must not be 0.
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % n;
  };
  for (int frame = 0; frame < 200; ++frame) {
    // One to three edits are gathered into a frame, so changes that affect each other are also
    // laid out together.
    int changes = 1 + static_cast<int>(next(3));
    for (int c = 0; c < changes; ++c) {
      switch (next(6)) {
        case 0: {
          RectTransform* rt = rects[next(static_cast<std::uint32_t>(rects.size()))];
          // Widths run from 10 to 99 and heights from 10 to 69. Where a group controls the
          // control's size, the edit competes with the group.
          rt->SetSizeDelta({10.0f + next(90), 10.0f + next(60)});
          break;
        }
        case 1: {
          RectTransform* rt = rects[next(static_cast<std::uint32_t>(rects.size()))];
          rt->SetAnchoredPosition({static_cast<float>(next(500)), static_cast<float>(next(300))});
          break;
        }
        case 2:
          labels[next(static_cast<std::uint32_t>(labels.size()))]->SetText(std::string(1 + next(6), 'W'));
          break;
        case 3: {
          RectTransform* rt = rects[next(static_cast<std::uint32_t>(rects.size()))];
          // Goes around the RectTransform and moves the plain transform, as an animation would.
          rt->Owner()->transform.SetLocalPosition({static_cast<float>(next(400)), 7, 0});
          break;
        }
        case 4: {
          SceneObject* o = rects[next(static_cast<std::uint32_t>(rects.size()))]->Owner();
          // Toggles, so a control switched off can come back in a later frame. Switching off a
          // panel or a row affects everything beneath it.
          o->SetActive(!o->ActiveSelf());
          break;
        }
        default: {
          RectTransform* parent = rects[next(static_cast<std::uint32_t>(rects.size()))];
          // New controls join rects, so later edits can change them or nest others under them. The
          // limit of 400 keeps the tree from growing further.
          if (rects.size() < 400) rects.push_back(MakeRect(parent->Owner(), "late", {5, 5}, {15, 15}));
        }
      }
    }
    Frames();
    std::vector<float> partial = Placement(*canvas->Owner());
    // Must come after the partial result has been copied, since it lays the canvas out again in
    // place. It also leaves the state from which the next frame starts.
    canvas->ForceUpdateLayout(true);
    std::vector<float> whole = Placement(*canvas->Owner());
    // Compared exactly, without tolerance: both ways must arrive at identical floats. The
    // assertion stops at the first frame that differs.
    ASSERT_EQ(partial, whole) << "frame " << frame;
  }
}

// --- keeping a marker inside its canvas ---------------------------------------------

// A ring on a point with a marker above it (the arrow) and the marker's
// label above that, as the tips build it; the marker keeps inside the
// canvas less 10 units at the sides, 100 at the bottom and 190 at the top.
struct MarkedPoint {
  // These pointers do not own anything. Marker and label are descendants of the point, so
  // destroying the point's object ends all four.
  RectTransform* point;
  RectTransform* marker;
  RectTransform* label;
  KeepInsideCanvas* keeper;
};

class KeepInside : public UiFixture {
 protected:
  // Straight up, the marker spans 54 to 126 above the point (90 plus or minus 36) and the label
  // 140 to 200 (126 + 14, then 60 high). The top of the room is 1080 - 190 = 890, so the whole
  // fits while the point is at 690 or lower.
  static MarkedPoint MakeMarkedPoint(SceneObject* canvas, glm::vec2 at) {
    MarkedPoint m;
    m.point = MakeRect(canvas, "point", at, {100, 100});
    m.marker = m.point->Owner()->CreateChild("marker")->AddComponent<RectTransform>();
    m.marker->SetAnchoredPosition({0, 90});
    m.marker->SetSizeDelta({60, 72});
    m.label = m.marker->Owner()->CreateChild("label")->AddComponent<RectTransform>();
    // Anchored to the marker's top edge with its own pivot at the bottom, so the offset of 14 is
    // the gap between the two.
    m.label->SetAnchorMin({0.5f, 1});
    m.label->SetAnchorMax({0.5f, 1});
    m.label->SetPivot({0.5f, 0});
    m.label->SetAnchoredPosition({0, 14});
    m.label->SetSizeDelta({216, 60});
    m.keeper = m.marker->Owner()->AddComponent<KeepInsideCanvas>();
    m.keeper->insets = {10, 100, 10, 190};
    // Matches the name given to the label above; a listed child stays readable when the marker
    // turns over.
    m.keeper->upright = {"label"};
    return m;
  }
};

TEST_F(KeepInside, AMarkerTurnsBelowItsPointUnderTheTopAndItsLabelSlidesInFromTheSides) {
  struct Case {
    const char* what;
    glm::vec2 at;
    bool turned;
  };
  // At y = 860 the label would reach 1060, past 890, so the marker turns. At x = 30 the 216 wide
  // label would start at -78 and has to slide 88 to the right.
  const Case cases[] = {{"the middle", {960, 540}, false},
                        {"under the top room", {960, 860}, true},
                        {"at the left edge", {30, 540}, false},
                        {"at the right edge, under the top", {1900, 860}, true},
                        {"just over the bottom room", {960, 160}, false}};
  Canvas* canvas = MakeCanvas();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MarkedPoint m = MakeMarkedPoint(canvas->Owner(), c.at);
    Frames(2);
    EXPECT_EQ(m.keeper->Turned(), c.turned);
    const UiRect label = m.label->ScreenRect(), marker = m.marker->ScreenRect();
    // Inside the room, upright (not turned on its side or upside down).
    EXPECT_GE(label.x, 10 - 0.01f);
    EXPECT_LE(label.x + label.width, 1920 - 10 + 0.01f);
    EXPECT_LE(label.y + label.height, 1080 - 190 + 0.01f);
    EXPECT_GE(label.y, 100 - 0.01f);
    EXPECT_NEAR(label.width, 216, 0.01f);
    // A half turn would make both of these diagonal entries negative.
    EXPECT_GT(m.label->LocalToCanvas()[0][0], 0) << "reads left to right";
    EXPECT_GT(m.label->LocalToCanvas()[1][1], 0) << "upright";
    // The marker stays on the point's vertical, beyond the ring; the label
    // beyond the marker.
    EXPECT_NEAR(marker.Center().x, c.at.x, 0.01f);
    if (c.turned) {
      // The ring's radius is 50; the marker may overlap it by up to 18 units, plus a little for
      // rounding.
      EXPECT_LE(marker.y + marker.height, c.at.y - 50 + 18.01f);
      EXPECT_LE(label.y + label.height, marker.y + 0.01f);
    } else {
      EXPECT_GE(marker.y, c.at.y + 50 - 18.01f);
      EXPECT_GE(label.y, marker.y + marker.height - 0.01f);
    }
    // Takes the marker and label with it, so the next case starts on an empty canvas.
    DestroyImmediate(m.point->Owner());
    Frames();
  }
}

TEST_F(KeepInside, WhatOthersSetIsTheHomePoseAndTheMarkerTurnsBackWithRoomToSpare) {
  Canvas* canvas = MakeCanvas();
  MarkedPoint m = MakeMarkedPoint(canvas->Owner(), {960, 860});
  Frames(2);
  ASSERT_TRUE(m.keeper->Turned());
  // Down to where it just fits straight: it stays turned (no flicker)...
  m.point->SetAnchoredPosition({960, 880 - 90 - 36 - 14 - 60 - 4});
  // The point is now at 676, where a straight label would end at 876, only 14 below the limit of
  // 890.
  Frames(2);
  EXPECT_TRUE(m.keeper->Turned());
  // ...and turns back with room to spare, to the pose it was given.
  m.point->SetAnchoredPosition({960, 540});
  Frames(2);
  EXPECT_FALSE(m.keeper->Turned());
  // Exact equality: the original pose is restored, not recomputed with rounding.
  EXPECT_EQ(m.marker->anchoredPosition(), glm::vec2(0, 90));
  EXPECT_EQ(m.label->anchoredPosition(), glm::vec2(0, 14));
  // A pose set by another (each frame or once) is the new home.
  m.marker->SetAnchoredPosition({0, 120});
  Frames(2);
  EXPECT_EQ(m.marker->anchoredPosition(), glm::vec2(0, 120));
  m.point->SetAnchoredPosition({960, 860});
  Frames(2);
  EXPECT_TRUE(m.keeper->Turned());
  // The new home pose mirrored about the point. The keeper's own writes must not be mistaken for a
  // new home.
  EXPECT_EQ(m.marker->anchoredPosition(), glm::vec2(0, -120));
  // Removing the keeper leaves the marker where it is.
  DestroyImmediate(m.keeper);
  Frames();
  EXPECT_EQ(m.marker->anchoredPosition(), glm::vec2(0, -120));
}

}  // namespace
}  // namespace lab::test
