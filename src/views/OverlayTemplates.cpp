/*
 * Builds in code the object trees for the toast, the mask, the loading indicator, the dialog and
 * the wrong-answer panel, and registers a builder for each under its template path. Each builder
 * starts from a detached root, adds children through the small placement, fill, label and button
 * helpers, and hands ownership of the whole tree to its caller. The helpers share one palette and
 * one rule for pointer input: a background decides whether it takes hits, a text never does. Only
 * the wrong-answer panel brings a canvas of its own; the other trees need one above them to be
 * drawn.
 */
#include "views/OverlayTemplates.h"

#include "platform/ui/BuiltinTemplates.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Layout.h"
#include "platform/ui/Text.h"
#include "views/ExpError.h"

namespace lab {

namespace {

// One palette for every overlay.
constexpr Color kDim{0, 0, 0, 0.55f};
constexpr Color kPanel{1, 1, 1, 1};
constexpr Color kDark{0.15f, 0.16f, 0.2f, 1};
constexpr Color kToastBg{0.1f, 0.11f, 0.14f, 0.85f};
constexpr Color kAccent{0.0f, 0.58f, 1.0f, 1};
constexpr Color kMuted{0.88f, 0.9f, 0.93f, 1};
constexpr Color kError{0.9f, 0.22f, 0.2f, 1};

// On an axis where both anchors are equal, `size` is the actual size; where they differ, it is
// added to the span between them. So -120 across a parent 900 wide gives 780.
RectTransform* Place(SceneObject* o, glm::vec2 anchorMin, glm::vec2 anchorMax, glm::vec2 pivot, glm::vec2 pos,
                     glm::vec2 size) {
  auto* rt = o->AddComponent<RectTransform>();
  rt->SetAnchorMin(anchorMin);
  rt->SetAnchorMax(anchorMax);
  rt->SetPivot(pivot);
  rt->SetAnchoredPosition(pos);
  rt->SetSizeDelta(size);
  return rt;
}

RectTransform* Stretch(SceneObject* o) {
  auto* rt = o->AddComponent<RectTransform>();
  rt->StretchToParent();
  return rt;
}

// `blocks` decides whether the image takes pointer hits, and so keeps them from whatever lies
// beneath it.
Image* Fill(SceneObject* o, Color c, bool blocks) {
  auto* img = o->AddComponent<Image>();
  img->color = c;
  img->raycastTarget = blocks;
  return img;
}

// Texts are never raycast targets, so a press on a caption lands on the button's background behind
// it.
Text* Label(SceneObject* o, const std::string& text, int size, Color c, TextAnchor align = TextAnchor::MiddleCenter) {
  auto* t = o->AddComponent<Text>();
  t->SetText(text);
  t->SetFontSize(size);
  t->color = c;
  t->SetAlignment(align);
  t->raycastTarget = false;
  return t;
}

// The object gets no position here: the parent's layout group arranges it. The background must
// take hits, since the caption does not.
Button* MakeButton(SceneObject* parent, const char* name, const char* caption, Color bg, Color fg) {
  SceneObject* o = parent->CreateChild(name);
  o->AddComponent<RectTransform>();
  Fill(o, bg, true);
  auto* le = o->AddComponent<LayoutElement>();
  // Equal to the height of the dialog's button row; change the two together.
  le->preferredHeight = 100;
  auto* button = o->AddComponent<Button>();
  SceneObject* text = o->CreateChild("text");
  Stretch(text);
  Label(text, caption, 36, fg);
  return button;
}

}  // namespace

std::unique_ptr<SceneObject> BuildToastTemplate() {
  auto root = SceneObject::NewDetached("toast");
  Place(root.get(), {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, -320}, {200, 80});
  Fill(root.get(), kToastBg, false);
  auto* group = root->AddComponent<HorizontalLayoutGroup>();
  group->padding = {48, 48, 22, 22};
  group->childAlignment = TextAnchor::MiddleCenter;
  group->childForceExpandWidth = group->childForceExpandHeight = false;
  auto* fitter = root->AddComponent<ContentSizeFitter>();
  // The 200 by 80 given above is only a starting size. The fitter sets both axes to the text plus
  // padding: a text of 300 by 40 gives 396 by 84, growing evenly about the centred pivot.
  fitter->horizontalFit = fitter->verticalFit = ContentSizeFitter::FitMode::PreferredSize;
  SceneObject* text = root->CreateChild("text");
  text->AddComponent<RectTransform>();
  // Without overflow the text could wrap; on one line, its full width is what the box grows to.
  Label(text, "", 36, Color::White())->SetHorizontalOverflow(HorizontalOverflow::Overflow);
  return root;
}

std::unique_ptr<SceneObject> BuildMaskTemplate() {
  auto root = SceneObject::NewDetached("mask");
  Stretch(root.get());
  Fill(root.get(), kDim, true);
  SceneObject* text = root->CreateChild("text");
  Place(text, {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {1400, 200});
  Label(text, "", 44, Color::White());
  return root;
}

std::unique_ptr<SceneObject> BuildLoadingTemplate() {
  auto root = SceneObject::NewDetached("loading");
  Stretch(root.get());
  // Covers the whole parent and takes hits, so controls beneath cannot be pressed while this is
  // up; the dimming is lighter than that of the mask and the dialog.
  Fill(root.get(), Color(0, 0, 0, 0.3f), true);
  SceneObject* box = root->CreateChild("loading");
  Place(box, {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {480, 320});
  Fill(box, kToastBg, true);
  SceneObject* icon = box->CreateChild("icon");
  Place(icon, {0.5f, 1}, {0.5f, 1}, {0.5f, 1}, {0, -56}, {96, 96});
  Fill(icon, kAccent, false);
  SceneObject* text = box->CreateChild("text");
  // Spans 40 to 150 above the bottom of the box. The icon ends at 320 - 56 - 96 = 168, which
  // leaves 18 between them.
  Place(text, {0, 0}, {1, 0}, {0.5f, 0}, {0, 40}, {-60, 110});
  Label(text, "", 34, Color::White());
  return root;
}

std::unique_ptr<SceneObject> BuildDialogTemplate() {
  auto root = SceneObject::NewDetached("dialog");
  Stretch(root.get());
  Fill(root.get(), kDim, true);
  // The box grows with its text up to the window less 40 above and below;
  // beyond that the text scrolls in the view above the buttons.
  SceneObject* panel = root->CreateChild("dialog");
  Place(panel, {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {900, 300});
  Fill(panel, kPanel, true);
  SceneObject* view = panel->CreateChild("view");
  // Keeps 60 free at the top and 184 at the bottom for any panel height: at 300 the view is 56
  // high, from 184 to 240. The buttons end at 44 + 100 = 144, so 40 stays clear above them. Moving
  // the row means changing both the offset and the size here.
  Place(view, {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 62}, {-120, -244});
  SceneObject* text = panel->CreateChild("text");
  // Same side margins and top edge as the view, so unscrolled text starts exactly at the view's
  // top. It hangs from its top edge and therefore grows downwards.
  auto* textRect = Place(text, {0, 1}, {1, 1}, {0.5f, 1}, {0, -60}, {-120, 50});
  Label(text, "", 38, kDark);
  // The height of 50 is only a start; the scroll area needs the text's real height to know how far
  // it can move.
  text->AddComponent<ContentSizeFitter>()->verticalFit = ContentSizeFitter::FitMode::PreferredSize;
  auto* scroll = panel->AddComponent<ScrollRect>();
  scroll->viewport = view->GetComponent<RectTransform>();
  scroll->content = textRect;
  scroll->scrollbar = scroll->keyboardScrolling = scroll->growWithContent = true;
  scroll->scrollbarColor = Color(0.34f, 0.38f, 0.42f, 1);
  // The 40 kept free above and below the box when it is at its tallest.
  scroll->growMargin = 40;
  panel->AddComponent<ContentSizeFitter>()->verticalFit = ContentSizeFitter::FitMode::PreferredSize;
  SceneObject* bnts = panel->CreateChild("bnts");
  Place(bnts, {0, 0}, {1, 0}, {0.5f, 0}, {0, 44}, {-120, 100});
  auto* row = bnts->AddComponent<HorizontalLayoutGroup>();
  row->spacing = 60;
  MakeButton(bnts, "affirm", "确定", kAccent, Color::White());
  MakeButton(bnts, "cancel", "取消", kMuted, kDark);
  return root;
}

std::unique_ptr<SceneObject> BuildExpErrorTemplate() {
  auto root = SceneObject::NewDetached("ExpError");
  auto* canvas = root->AddComponent<Canvas>();
  // Higher orders draw on top, so this stays under the log console's panel at 29000.
  canvas->sortingOrder = 20000;
  root->AddComponent<CanvasScaler>()->matchWidthOrHeight = 0.5f;
  root->AddComponent<RectTransform>();
  SceneObject* bg = root->CreateChild("bg");
  Stretch(bg);
  Fill(bg, kDim, true);
  SceneObject* panel = root->CreateChild("panel");
  Place(panel, {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {640, 440});
  Fill(panel, kPanel, true);
  SceneObject* icon = panel->CreateChild("icon");
  Place(icon, {0.5f, 1}, {0.5f, 1}, {0.5f, 1}, {0, -30}, {160, 150});
  Label(icon, "×", 140, kError);
  SceneObject* text = panel->CreateChild("text");
  // Spans 160 to 240 above the panel's bottom, between the close button, which ends at 136, and
  // the icon, which starts at 260.
  Place(text, {0, 0.5f}, {1, 0.5f}, {0.5f, 0.5f}, {0, -20}, {-80, 80});
  Label(text, "回答错误", 44, kDark);
  SceneObject* close = panel->CreateChild("close");
  Place(close, {0.5f, 0}, {0.5f, 0}, {0.5f, 0}, {0, 40}, {320, 96});
  Fill(close, kError, true);
  auto* button = close->AddComponent<Button>();
  SceneObject* caption = close->CreateChild("text");
  Stretch(caption);
  Label(caption, "关闭", 36, Color::White());
  // The component sits on the root, so it is handed the button, which lies deeper in the tree,
  // once that exists.
  root->AddComponent<ExpError>()->closeButton = button;
  return root;
}

// Repeated calls do nothing, so any code that needs these templates may call it first. Only the
// builder functions are handed over here; no tree is built by this function itself.
void RegisterOverlayTemplates() {
  static bool done = false;
  if (done) return;
  done = true;
  // File templates of these paths (which win over the code-built ones) name
  // the error overlay's component.
  RegisterExpErrorComponentType();
  BuiltinTemplates::Register("toast/toast", BuildToastTemplate);
  BuiltinTemplates::Register("toast/mask", BuildMaskTemplate);
  BuiltinTemplates::Register("toast/loading", BuildLoadingTemplate);
  BuiltinTemplates::Register("toast/dialog", BuildDialogTemplate);
  BuiltinTemplates::Register("Prefabs/ExpError", BuildExpErrorTemplate);
}

}  // namespace lab
