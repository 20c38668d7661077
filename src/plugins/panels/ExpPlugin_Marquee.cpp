/*
 * Runs a choice quiz on a panel of five toggles. Init keeps its arguments and starts a routine
 * that reads the answers, shuffles them onto the items and fits the list to its room; one frame
 * later the routine records the items' places and removes the layout group, so that Update can
 * move them. From then on toggle events go to OnToggle and the confirm button to OnConfirm, and
 * both end in either Wrong or Complete. An answer's position in the shuffled list is also its
 * item's index, and the labels, the selection and the set of correct answers all rely on that
 * shared index.
 */
#include "plugins/panels/ExpPlugin_Marquee.h"

#include <algorithm>
#include <cmath>

#include "engine/ExperimentDataManager.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Preferences.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneObject.h"
#include "platform/scene3d/Screen.h"
#include "platform/text/Text.h"
#include "platform/ui/BuiltinTemplates.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Graphic.h"
#include "platform/ui/Layout.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Text.h"
#include "plugins/panels/BoardContent.h"
#include "session/GameDataManager.h"
#include "session/JsonValue.h"
#include "views/Toast.h"

namespace lab {

namespace {

const Color kRight = *Color::FromHex("#06A21F");
// Also a signal: OnToggle's paint shows an item's cross when it is handed exactly this colour.
const Color kWrong = *Color::FromHex("#FF0000");
const Color kPlain = *Color::FromHex("#ffffff");

float SquaredDistance(const Color& a, const Color& b) {
  const float dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b, da = a.a - b.a;
  return dr * dr + dg * dg + db * db + da * da;
}

// Offsets of the lower-left and upper-right corners from the anchors.
void SetOffsets(RectTransform& rect, glm::vec2 offsetMin, glm::vec2 offsetMax) {
  const glm::vec2 size = offsetMax - offsetMin;
  rect.SetSizeDelta(size);
  // The pivot's share of the size is added because the anchored position refers to the pivot. For
  // offsets (0, 80) and (0, -130) the size delta is (0, -210), and with a pivot y of 0.5 the
  // anchored y is 80 - 105 = -25.
  rect.SetAnchoredPosition(offsetMin + size * rect.pivot());
}

// The answers of one member ("answers" or "mistake"); entries without a
// usable "text" are logged and left out.
std::vector<Answer> ReadAnswers(const lab::Json& value, const char* member, bool correct) {
  std::vector<Answer> out;
  // A missing member yields an empty list, not a failure. The caller judges by the counts, so five
  // entries in "answers" make a usable quiz even without "mistake".
  if (!value.contains(member)) {
    Log::Errorf("Marquee: the value has no \"{}\"", member);
    return out;
  }
  const lab::Json& list = value[member];
  if (!list.is_array()) {
    Log::Errorf("Marquee: \"{}\" is not an array ({})", member, list.dump());
    return out;
  }
  for (size_t i = 0; i < list.size(); ++i) {
    const lab::Json& entry = list[i];
    if (!entry.is_object() || !entry.contains("text")) {
      Log::Errorf("Marquee: \"{}\"[{}] has no \"text\" ({}); left out", member, i, entry.dump());
      continue;
    }
    out.push_back(Answer{JsonText(entry["text"]), correct, entry});
  }
  return out;
}

}  // namespace

Color ExpPlugin_Marquee::DefaultMarqueeColor() { return Color::FromHex("#FFFFFF")->WithAlpha(0.75f); }

Color ExpPlugin_Marquee::StoredMarqueeColor() {
  // Parsed once per stored text: the quiz asks every frame.
  static std::string lastText;
  static Color lastColor = DefaultMarqueeColor();
  static bool parsed = false;
  if (!Preferences::HasKey("marqueeColor")) return DefaultMarqueeColor();
  const std::string text = Preferences::GetString("marqueeColor");
  if (parsed && text == lastText) return lastColor;
  // The text is marked as parsed and the default stored before parsing starts. A text that fails
  // is therefore remembered with the default colour, and is neither parsed nor logged again until
  // the stored text changes.
  parsed = true;
  lastText = text;
  lastColor = DefaultMarqueeColor();
  try {
    const lab::Json j = ParseJsonOrThrow(text);
    Color c{static_cast<float>(JsonDouble(JsonAt(j, "r"))), static_cast<float>(JsonDouble(JsonAt(j, "g"))),
            static_cast<float>(JsonDouble(JsonAt(j, "b"))), static_cast<float>(JsonDouble(JsonAt(j, "a")))};
    // Thrown into the handler just below, so a non-finite member is treated like any other
    // unusable text.
    if (!std::isfinite(c.r) || !std::isfinite(c.g) || !std::isfinite(c.b) || !std::isfinite(c.a))
      throw std::invalid_argument("a member is not a finite number");
    lastColor = c;
  } catch (const std::exception& e) {
    Log::Errorf("Marquee: the stored colour \"marqueeColor\" ({}) is not a colour ({}); using white at alpha 0.75",
                text, e.what());
  }
  return lastColor;
}

std::optional<float> ExpPlugin_Marquee::ListSpacingForAspect(float aspect) {
  // Written as a negated comparison so that a NaN aspect, as 0 / 0 gives, also returns nullopt.
  if (!(aspect < 2.3f)) return std::nullopt;
  const float d = 2.3f - aspect;
  // This comes to 100 units per unit of aspect below 2.3: an aspect of 1.8 gives 75 - 25 = 50.
  return d * 150 - d * 50;
}

ExpPlugin_Marquee::ListFit ExpPlugin_Marquee::FitList(float height, float spacing, int padding,
                                                      const std::vector<float>& itemHeights,
                                                      const std::vector<float>& textHeights) {
  // Two stages, traced with spacing and padding 50 and five items in a height of 500. Items of 80
  // leave a room of 100 for a space of 300, so k is 1/3, the spacing becomes about 16.7 and the
  // padding 16. Items of 100 leave no room, so the spacing is set to 12, the padding to 0, and the
  // items shrink by 452 / 500 to 90.4. An item whose text needs 95 stays at 95, so the total can
  // then exceed the height.
  ListFit fit{spacing, padding, {}};
  const size_t n = itemHeights.size();
  if (n == 0) return fit;
  float items = 0;
  for (size_t i = 0; i < n; ++i) {
    fit.heights.push_back(std::max(itemHeights[i], i < textHeights.size() ? textHeights[i] : 0.0f));
    items += fit.heights.back();
  }
  // The early return for no items matters here: n is unsigned, and 0 - 1 would wrap to a huge
  // count.
  const float gaps = static_cast<float>(n - 1);
  const float room = height - items;
  const float space = 2.0f * static_cast<float>(padding) + gaps * spacing;
  if (space <= room) return fit;
  // The gaps and the padding shrink together, keeping their proportion.
  const float k = space > 0 ? std::max(0.0f, room / space) : 0.0f;
  fit.spacing = spacing * k;
  fit.padding = static_cast<int>(static_cast<float>(padding) * k);
  if (fit.spacing >= kMinGap || gaps == 0) return fit;
  // Then the items, down to what their texts need.
  fit.spacing = kMinGap;
  fit.padding = 0;
  const float forItems = height - gaps * kMinGap;
  const float f = items > 0 ? std::max(0.0f, forItems / items) : 1.0f;
  for (size_t i = 0; i < n; ++i)
    fit.heights[i] = std::max(fit.heights[i] * f, i < textHeights.size() ? textHeights[i] : 0.0f);
  return fit;
}

void ExpPlugin_Marquee::FitToRoom(SceneObject& list, RectTransform& listRect) {
  Canvas* canvas = listRect.GetCanvas();
  if (!canvas) return;
  auto* layout = list.GetComponent<VerticalLayoutGroup>();
  // Update compares the window with these two values to decide whether the list must be fitted
  // again.
  fittedWidth_ = Screen::Width();
  fittedHeight_ = Screen::Height();
  // The list's rectangle and the items' text widths as the window gives them.
  canvas->ForceUpdateLayout(true);
  std::vector<RectTransform*> shown;
  std::vector<float> heights, textHeights;
  for (int i = 0; i < kItems; ++i) {
    SceneObject* obj = item[static_cast<size_t>(i)].Get();
    auto* rt = obj && obj->ActiveSelf() ? obj->GetComponent<RectTransform>() : nullptr;
    // Hidden items take no room. The vectors below are therefore indexed by position among the
    // shown items, not by item number.
    if (!rt) continue;
    // Taken only while the layout group exists, which is during the first fit. Later fits start
    // from these heights and not from ones already shrunk, so the items can grow back when the
    // window does.
    if (layout) itemHeight_[static_cast<size_t>(i)] = rt->sizeDelta().y;
    shown.push_back(rt);
    heights.push_back(itemHeight_[static_cast<size_t>(i)]);
    // A label that wraps to more lines makes its item higher.
    float need = 0;
    if (SceneObject* textObject = obj->Find("text"))
      if (auto* label = textObject->GetComponent<Text>())
        if (auto* textRect = textObject->GetComponent<RectTransform>())
          need = MeasureText(label->text(), label->Style(), textRect->rect().width).preferredHeight + 16;
    textHeights.push_back(need);
  }
  float spacing = templateSpacing_;
  int padding = templatePadding_;
  // With the layout group present, the routine has already written the spacing for this aspect
  // into it. Without it the spacing is worked out again for the new window, and the template's
  // values remain for aspects from 2.3 on.
  if (layout) {
    spacing = layout->spacing;
    padding = layout->padding.top;
  } else if (std::optional<float> s =
                 ListSpacingForAspect(static_cast<float>(fittedWidth_) / static_cast<float>(fittedHeight_))) {
    spacing = *s;
    padding = static_cast<int>(*s);
  }
  const float room = listRect.rect().height;
  const ListFit fit = FitList(room, spacing, padding, heights, textHeights);
  for (size_t i = 0; i < shown.size(); ++i) shown[i]->SetSizeDelta({shown[i]->sizeDelta().x, fit.heights[i]});
  if (layout) {
    layout->SetSpacing(fit.spacing);
    layout->SetPadding({layout->padding.left, layout->padding.right, fit.padding, fit.padding});
    return;
  }
  // As the layout group stacks them: from the top, centred across.
  canvas->ForceUpdateLayout(true);
  // The rectangle's y is its lower edge, so y plus the height is the top. With y -300, room 600,
  // padding 50, items of 80 and spacing 50, the first centre is at 250 - 40 = 210 and the next at
  // 120 - 40 = 80.
  float top = listRect.rect().y + room - static_cast<float>(fit.padding);
  for (size_t i = 0; i < shown.size(); ++i) {
    const float centre = top - fit.heights[i] * 0.5f;
    const glm::vec2 at = shown[i]->anchoredPosition();
    // Moves the item by the difference between the wanted and the present centre, which works for
    // whatever anchors and pivot it has. The x is kept, so a refit does not disturb the sway.
    shown[i]->SetAnchoredPosition({at.x, at.y + centre - shown[i]->RectInParent().Center().y});
    top -= fit.heights[i] + fit.spacing;
  }
}

void ExpPlugin_Marquee::Refit() {
  SceneObject* list = Owner()->Find("PmList");
  RectTransform* listRect = list ? list->GetComponent<RectTransform>() : nullptr;
  if (listRect) FitToRoom(*list, *listRect);
}

void ExpPlugin_Marquee::Awake() {
  if (SceneObject* danxuan = Owner()->Find("danxuan")) DestroyImmediate(danxuan);
  if (SceneObject* button = Owner()->Find("duoxuan")) {
    duoxuan = button;
    // Stays hidden until the routine knows the mode: multiple choice shows it, single choice
    // destroys it.
    button->SetActive(false);
  }
}

void ExpPlugin_Marquee::Init(SceneObject* exp, SceneObject* /*experimentRoot*/, const lab::Json& jsonData,
                             std::function<void()> action) {
  myAction = std::move(action);
  root = exp;
  jsonData1 = jsonData;
  StartRoutine(GetParentWidthAfterLayout(jsonData));
}

// The value is taken by copy because the routine is suspended and resumed after Init has returned,
// when a reference to the caller's JSON could dangle.
Routine ExpPlugin_Marquee::GetParentWidthAfterLayout(lab::Json value) {
  ExperimentDataManager::Instance()->marqueeShow = true;
  if (!value.is_object()) {
    Log::Errorf("Marquee: the value is not an object ({}); the quiz does not complete the step", value.dump());
    completable_ = false;
    co_return;
  }
  SceneObject* list = Owner()->Find("PmList");
  RectTransform* listRect = list ? list->GetComponent<RectTransform>() : nullptr;
  if (!listRect) {
    Log::Error("Marquee: the template has no \"PmList\"; the quiz does not complete the step");
    completable_ = false;
    co_return;
  }
  std::vector<Answer> correct = ReadAnswers(value, "answers", true);
  std::vector<Answer> wrong = ReadAnswers(value, "mistake", false);

  // The mode has to be settled before setPmText runs, which files a correct answer under
  // correctOne or correctList according to it. No correct answer at all also counts as single
  // choice.
  if (correct.size() >= 2)
    pmType = 2;
  else
    SetOffsets(*listRect, {0, 80}, {0, -130});

  // Saved before the spacing for the aspect overwrites it, because FitToRoom falls back on these
  // values once the group is gone.
  if (auto* layout = list->GetComponent<VerticalLayoutGroup>()) {
    templateSpacing_ = layout->spacing;
    templatePadding_ = layout->padding.top;
  }
  const float aspect = static_cast<float>(Screen::Width()) / static_cast<float>(Screen::Height());
  if (std::optional<float> s = ListSpacingForAspect(aspect)) {
    if (auto* layout = list->GetComponent<VerticalLayoutGroup>()) {
      layout->SetSpacing(*s);
      const int pad = static_cast<int>(*s);
      layout->SetPadding({0, 0, pad, pad});
    }
  }

  for (int i = 0; i < kItems; ++i) {
    const std::string name = "Item" + std::to_string(i + 1);
    SceneObject* o = list->Find(name);
    if (!o) {
      Log::Errorf("Marquee: the template has no \"PmList/{}\"; the quiz does not complete the step", name);
      completable_ = false;
      // Carries on with the other items, so those the template does have are still filled.
      continue;
    }
    item[static_cast<size_t>(i)] = o;
    if (SceneObject* hint = o->Find("hint")) {
      hintItem[static_cast<size_t>(i)] = hint;
      hint->SetActive(false);
    }
  }
  // Has to follow the loop above: the call records the colour as applied even if there was no item
  // to paint, and later calls would then skip the painting.
  setMarqueeColor();

  if (correct.empty()) {
    Log::Error(
        "Marquee: \"answers\" holds no correct answer; the quiz cannot be answered and does not complete the step");
    completable_ = false;
  }
  const size_t total = correct.size() + wrong.size();
  if (total < static_cast<size_t>(kItems)) {
    Log::Errorf(
        "Marquee: \"answers\" and \"mistake\" give {} answers in all, five are needed; the items left over are hidden "
        "and the quiz does not complete the step",
        total);
    completable_ = false;
  }
  // With two correct answers three wrong ones are drawn. With six the count is -1 and none is
  // drawn; the shuffle then decides which five are shown, and only those enter correctList.
  std::vector<Answer> drawn = GetRandomElements(wrong, kItems - static_cast<int>(correct.size()));
  std::vector<Answer> answers = correct;
  answers.insert(answers.end(), drawn.begin(), drawn.end());
  AnswerShuffler::Shuffle(answers);
  for (int i = 0; i < kItems; ++i) {
    SceneObject* o = item[static_cast<size_t>(i)].Get();
    if (!o) continue;
    if (i < static_cast<int>(answers.size()))
      setPmText(o, answers, i);
    else
      o->SetActive(false);
  }
  // Whatever the screen's shape asks, the answers stay between the hint
  // line and the footer (above the confirm button).
  FitToRoom(*list, *listRect);

  // Held as a Ref across the wait, since the list may be destroyed before the routine resumes.
  Ref<SceneObject> listRef(list);
  co_await NextFrame{};
  list = listRef.Get();
  listRect = list ? list->GetComponent<RectTransform>() : nullptr;
  if (!listRect) co_return;

  // The places the layout gave the items (laid out at the end of the launch
  // frame; forced here when the launch came between frames).
  if (Canvas* canvas = listRect->GetCanvas()) canvas->ForceUpdateLayout();
  for (int i = 0; i < kItems; ++i) {
    SceneObject* o = item[static_cast<size_t>(i)].Get();
    RectTransform* rt = o ? o->GetComponent<RectTransform>() : nullptr;
    rectTransform[static_cast<size_t>(i)] = rt;
    if (!rt) continue;
    startPosition[static_cast<size_t>(i)] = rt->anchoredPosition().x;
    endPosition[static_cast<size_t>(i)] = rt->rect().width;
  }
  isOk = true;
  // The places had to be read while the group still arranged the items. It goes now because a
  // further layout pass would put the swaying items back.
  if (auto* layout = list->GetComponent<VerticalLayoutGroup>()) DestroyImmediate(layout);

  SceneObject* exp = root.Get();
  if (SceneObject* hintTextObject = exp ? exp->Find("Hint(Clone)/text") : nullptr) {
    if (Text* label = hintTextObject->GetComponent<Text>()) {
      hintLabel = label;
      hintText = label->text();
    }
  }
  // A toggle group lets only one toggle be on, which would rule out multiple choice. In single
  // choice OnToggle turns a wrong toggle off itself.
  if (auto* group = list->GetComponent<ToggleGroup>()) DestroyImmediate(group);
  if (pmType == 1) {
    if (SceneObject* button = duoxuan.Get()) DestroyImmediate(button);
    if (Text* label = hintLabel.Get()) label->SetText(label->text() + "(单选)");
  } else {
    if (Text* label = hintLabel.Get()) label->SetText(label->text() + "<color=#FF0000>(多选)</color>");
    SceneObject* button = duoxuan.Get();
    Button* confirm = button ? button->GetComponent<Button>() : nullptr;
    if (!confirm) {
      Log::Error("Marquee: the template has no button \"duoxuan\"; the multiple choice cannot be confirmed");
      co_return;
    }
    button->SetActive(true);
    // The listener holds a Ref instead of a bare pointer, so a click that arrives after the panel
    // is gone does nothing.
    Ref<ExpPlugin_Marquee> self(this);
    confirm->onClick.AddListener([self] {
      if (self) self->OnConfirm();
    });
  }
}

void ExpPlugin_Marquee::setPmText(SceneObject* itemObject, const std::vector<Answer>& answers, int index) {
  const Answer& answer = answers[static_cast<size_t>(index)];
  SceneObject* textObject = itemObject->Find("text");
  if (!textObject) {
    Log::Errorf("Marquee: \"{}\" has no child \"text\"; its answer is not shown", itemObject->Path());
  } else {
    Text* label = textObject->AddComponent<Text>();
    label->SetAlignment(TextAnchor::MiddleCenter);
    label->SetFontSize(36);
    label->SetFontStyle(FontStyle::Bold);
    label->SetSupportRichText(true);
    // White, as a label turned off again is: the items are dark.
    label->SetColor(kPlain);
    label->SetText(answer.text);
    labels_[static_cast<size_t>(index)] = label;
  }
  if (answer.correct) {
    if (pmType == 1)
      correctOne = index;
    else
      correctList.insert(index);
    // For a session with permission 1 the correct items get a green shadow, offset 10 units to the
    // left.
    if (GameDataManager::Instance()->permission == 1) {
      auto* shadow = itemObject->AddComponent<Shadow>();
      shadow->effectColor = *Color::FromHex("#26DD00");
      shadow->effectDistance = {-10, 0};
    }
  } else if (SceneObject* hint = itemObject->Find("hint")) {
    // With the marks of wrong answers destroyed, their entries in hintItem read empty, and
    // setMarqueeHint can walk the whole array yet reach only marks of correct items.
    DestroyImmediate(hint);
  }
  if (auto* toggle = itemObject->GetComponent<Toggle>()) {
    Ref<ExpPlugin_Marquee> self(this);
    toggle->onValueChanged.AddListener([self, index](bool on) {
      if (self) self->OnToggle(index, on);
    });
  } else {
    Log::Errorf("Marquee: \"{}\" has no toggle; it cannot be chosen", itemObject->Path());
  }
}

void ExpPlugin_Marquee::OnToggle(int index, bool on) {
  Text* label = labels_[static_cast<size_t>(index)].Get();
  SceneObject* itemObject = item[static_cast<size_t>(index)].Get();
  SceneObject* wrongMark = itemObject ? itemObject->Find("wrong") : nullptr;
  auto paint = [label, wrongMark](const Color& c) {
    if (label) label->SetColor(c);
    // A red answer also shows its cross: not by colour alone.
    if (wrongMark) wrongMark->SetActive(c == kWrong);
  };
  // Multiple choice only records the selection here; the verdict waits for OnConfirm. Single
  // choice is judged at once by the code below.
  if (pmType == 2) {
    if (on) {
      paint(kRight);
      selectList.insert(index);
    } else {
      paint(kPlain);
      selectList.erase(index);
    }
    return;
  }
  if (!on) {
    paint(kPlain);
    return;
  }
  if (correctOne != -1 && index == correctOne) {
    paint(kRight);
    Complete();
    return;
  }
  // Turned off without notifying, because the handler would otherwise run with `on` false and
  // paint the label white. Being off, the item can be tapped again and counts as a new attempt.
  if (SceneObject* o = item[static_cast<size_t>(index)].Get())
    if (auto* toggle = o->GetComponent<Toggle>()) toggle->SetIsOnWithoutNotify(false);
  paint(kWrong);
  Wrong("请选择正确答案");
}

void ExpPlugin_Marquee::OnConfirm() {
  Log::Info("点击了多选");
  // An empty or single selection gets its own message but still counts as a wrong attempt, and a
  // single selection stays selected. Otherwise the sets must match exactly: with 0 and 3 correct,
  // choosing 0, 3 and 4 is wrong.
  const size_t n = selectList.size();
  if (n == 1) {
    Wrong("多选至少选择两个答案");
  } else if (n == 0) {
    Wrong("请选择正确答案");
  } else if (selectList == correctList) {
    Complete();
  } else {
    // Each toggle turned off tells its handler, which repaints its label
    // and takes its index out of the selection.
    for (const Ref<SceneObject>& o : item)
      if (SceneObject* obj = o.Get())
        if (auto* toggle = obj->GetComponent<Toggle>(); toggle && toggle->isOn()) toggle->SetIsOn(false);
    // The handlers have already removed the indices they were told about; this also drops any
    // whose item or toggle no longer exists.
    selectList.clear();
    Wrong("答案错误请重新选择");
  }
}

// One wrong attempt: counted, the toast and the error overlay.
void ExpPlugin_Marquee::Wrong(const char* toast) {
  ++errCount;
  Toast::Instance()->showToast(toast, 1.5f);
  SceneObject* exp = root.Get();
  if (!exp || !BuiltinTemplates::Instantiate("Prefabs/ExpError", exp))
    Log::Error("Marquee: the error overlay (Prefabs/ExpError) could not be shown");
}

void ExpPlugin_Marquee::Complete() {
  if (completed_) return;
  if (!completable_) {
    Log::Error(
        "Marquee: the answer is right, but the quiz's value is not usable (see above); the step does not complete");
    return;
  }
  // Set before the call, since accomplish() destroys the panel and this component with it. The
  // flag also keeps a second right answer from completing the step twice.
  completed_ = true;
  CloseBoardAndComplete("Marquee", jsonData1, myAction, [this] { accomplish(); });
}

void ExpPlugin_Marquee::accomplish() {
  ExperimentDataManager::Instance()->marqueeShow = false;
  if (Text* label = hintLabel.Get()) label->SetText(hintText);
  // Has to come last: it destroys the object that owns this component, after which no member may
  // be touched.
  DestroyImmediate(Owner());
}

void ExpPlugin_Marquee::Update() {
  // The size is compared with the one last fitted, so a change during the routine's one-frame wait
  // is caught on the first update after isOk is set.
  if (isOk && (Screen::Width() != fittedWidth_ || Screen::Height() != fittedHeight_)) Refit();
  if (isOk)
    for (int i = 0; i < kItems; ++i) updateMove(i);
  // Asked every frame so that a change of the stored colour shows while the quiz is up; an
  // unchanged colour costs only a comparison.
  setMarqueeColor();
  if (errCount > 2) setMarqueeHint();
}

void ExpPlugin_Marquee::updateMove(int index) {
  const size_t i = static_cast<size_t>(index);
  RectTransform* rt = rectTransform[i].Get();
  // Items that are gone or hidden do not move.
  if (!rt || !rt->Owner()->ActiveInHierarchy()) return;
  const glm::vec2 p = rt->anchoredPosition();
  const float d = scrollSpeed * static_cast<float>(Engine::Current().DeltaTime());
  float n;
  if (movingLeft[i]) {
    n = p.x - d;
    // The direction turns on the full step n, not on the place the item really reaches. With a
    // start of 500, a width of 300 and d = 10, an item at 309 gives n = 299 and turns there, then
    // heads right until n reaches 500.
    if (n <= endPosition[i] - boundaryOffset) movingLeft[i] = false;
  } else {
    n = p.x + d;
    if (n >= startPosition[i] + boundaryOffset) movingLeft[i] = true;
  }
  // Only a tenth of the step is applied: at speed 500 and a frame of 0.02 s, d is 10 and the item
  // moves 1 unit, about 50 units per second.
  rt->SetAnchoredPosition({p.x + (n - p.x) * 0.1f, p.y});
}

void ExpPlugin_Marquee::setMarqueeColor() {
  const Color c = StoredMarqueeColor();
  if (SquaredDistance(c, currentColor) < 1e-10f) return;
  for (const Ref<SceneObject>& o : item)
    if (SceneObject* obj = o.Get())
      if (auto* image = obj->GetComponent<Image>()) image->SetColor(c);
  currentColor = c;
}

void ExpPlugin_Marquee::setMarqueeHint() {
  // Read on each call, so marks already shown disappear again when tips are switched off.
  const bool on = ExperimentDataManager::Instance()->tipShow;
  for (const Ref<SceneObject>& h : hintItem)
    if (SceneObject* hint = h.Get())
      if (hint->ActiveSelf() != on) hint->SetActive(on);
}

}  // namespace lab
