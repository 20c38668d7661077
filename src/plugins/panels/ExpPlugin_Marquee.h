#pragma once
// The choice quiz ("marquee"). The question is the hint line on screen;
// the panel shows five answer items: every correct answer of the value and
// enough wrong ones drawn at random, in random order. One correct answer
// makes it single choice (tap until the right one is tapped), two or more
// multiple choice (select, then press the confirm button "duoxuan"). Wrong
// attempts are counted; from the third on the correct items show their
// "hint" marks while tips are on. The items sway sideways and take the
// user's stored marquee colour. A right answer closes the panel and
// completes the step, after the value's "animation" when it has one.
//
// A value the quiz cannot ask as written (no correct answer, fewer than
// five answers in all, a template without its children) is logged with
// the member at fault; the items that exist are filled, the rest hidden,
// and the quiz never completes the step.

#include <array>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/core/Component.h"
#include "platform/core/Json.h"
#include "platform/core/Random.h"
#include "platform/core/Ref.h"
#include "platform/core/Routine.h"
#include "platform/math/Color.h"
#include "plugins/panels/Answer.h"

namespace lab {

class RectTransform;
class SceneObject;
class Text;

class ExpPlugin_Marquee : public Component {
  LAB_COMPONENT(ExpPlugin_Marquee)
 public:
  static constexpr int kItems = 5;

  float scrollSpeed = 500;
  float boundaryOffset = 0;
  // The sway runs (from the second setup frame on).
  bool isOk = false;
  // Items 1 to 5 at indices 0 to 4; an entry reads empty once its object is gone.
  std::array<Ref<SceneObject>, kItems> item;
  std::array<Ref<SceneObject>, kItems> hintItem;
  std::array<Ref<RectTransform>, kItems> rectTransform;
  std::array<float, kItems> startPosition{};
  std::array<float, kItems> endPosition{};
  std::array<bool, kItems> movingLeft{true, true, true, true, true};
  // 1 single choice, 2 multiple choice.
  int pmType = 1;
  int correctOne = -1;
  std::set<int> correctList;
  std::set<int> selectList;
  int errCount = 0;
  Color currentColor{0, 0, 0, 0};
  Ref<SceneObject> duoxuan;
  Ref<SceneObject> root;
  std::function<void()> myAction;
  lab::Json jsonData1;
  // The hint line's label, when a hint is on screen, and its text before
  // the mode mark was appended.
  Ref<Text> hintLabel;
  std::string hintText;

  void Awake() override;
  void Init(SceneObject* exp, SceneObject* experimentRoot, const lab::Json& jsonData, std::function<void()> action);
  void Update() override;

  // `count` elements of `source` drawn without repetition; the whole copy,
  // in order, when `count` is at least its size; none for zero or less.
  template <typename T>
  static std::vector<T> GetRandomElements(const std::vector<T>& source, int count) {
    std::vector<T> working = source;
    if (count >= static_cast<int>(working.size())) return working;
    std::vector<T> result;
    for (int n = 0; n < count; ++n) {
      const int i = Random::Range(0, static_cast<int>(working.size()));
      result.push_back(std::move(working[static_cast<size_t>(i)]));
      working.erase(working.begin() + i);
    }
    return result;
  }

  // Fills item `index` with the answer at that position of `answers`.
  void setPmText(SceneObject* itemObject, const std::vector<Answer>& answers, int index);
  // Closes the quiz: the flag off, the panel gone, the hint's text back.
  void accomplish();
  void setMarqueeColor();
  void setMarqueeHint();
  void updateMove(int index);

  // The stored "marqueeColor" (white at alpha 0.75 when absent). A stored
  // text that is not a colour gives the default and one error line per
  // text seen.
  static Color StoredMarqueeColor();
  // The colour stored under "marqueeColor" when none is: "#FFFFFF" with
  // alpha 0.75.
  static Color DefaultMarqueeColor();
  // Spacing and top/bottom padding of the item list for a screen aspect
  // (width / height); nullopt from 2.3 on (the template's stay).
  static std::optional<float> ListSpacingForAspect(float aspect);

  // The item list's arrangement in a room of `height` layout units: the
  // spacing and the top and bottom padding the screen's shape asks for
  // where the items fit with them; else both shrink with the room (the
  // gaps never below kMinGap), and then the items, never lower than their
  // text needs. An item is never lower than its text needs either.
  struct ListFit {
    float spacing = 0;
    int padding = 0;
    std::vector<float> heights;
  };
  static constexpr float kMinGap = 12;
  static ListFit FitList(float height, float spacing, int padding, const std::vector<float>& itemHeights,
                         const std::vector<float>& textHeights);

 private:
  Routine GetParentWidthAfterLayout(lab::Json value);
  // Fits the shown items and their gaps into the list's rectangle, through
  // its layout group while there is one, else by placing them itself.
  void FitToRoom(SceneObject& list, RectTransform& listRect);
  // The window changed its size after the layout group went: the gaps of
  // the new shape, fitted anew.
  void Refit();
  void OnToggle(int index, bool on);
  void OnConfirm();
  void Wrong(const char* toast);
  void Complete();

  // False when the value cannot be answered as written: the quiz stays up
  // and never completes.
  bool completable_ = true;
  bool completed_ = false;
  std::array<Ref<Text>, kItems> labels_;
  // What the list was fitted from: the template's spacing and padding, the
  // items' own heights, the window size it was fitted for.
  float templateSpacing_ = 0;
  int templatePadding_ = 0;
  std::array<float, kItems> itemHeight_{};
  int fittedWidth_ = 0, fittedHeight_ = 0;
};

}  // namespace lab
