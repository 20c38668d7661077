/*
 * Answers the choice quiz by comparing the texts on screen with the quizzes in the experiment
 * script, after making the requested number of mistakes. Tick logs toasts and hint marks, closes
 * an error overlay if one is up, finds the matching question, and then clicks one control. It
 * keeps no plan between frames: items and toggle states are read again each time, and only made_,
 * rightTries_ and the time of the last click carry over. A true result means the quiz claims the
 * frame; false leaves it to the rest of autoplay.
 */
#include "app/AutoplayQuiz.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "engine/ExperimentDataManager.h"
#include "platform/core/Json.h"
#include "platform/core/Log.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneObject.h"
#include "platform/input/InputEvents.h"
#include "platform/ui/Controls.h"
#include "platform/ui/EventSystem.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Text.h"
#include "session/JsonValue.h"

namespace lab {

namespace {

SceneObject* ShownExpChild(SceneObject* exp, std::string_view name) {
  for (size_t i = 0; i < exp->ChildCount(); ++i) {
    SceneObject* c = exp->Child(i);
    if (c->IsAlive() && c->Name() == name && c->ActiveInHierarchy()) return c;
  }
  return nullptr;
}

bool Seen(const std::vector<Ref<SceneObject>>& seen, const SceneObject* o) {
  return std::any_of(seen.begin(), seen.end(), [o](const Ref<SceneObject>& r) { return r.Get() == o; });
}

// Every "marquee" value of the script, wherever it stands (steps, start,
// over, nested stages).
void CollectQuizzes(const lab::Json& node, std::vector<const lab::Json*>& out) {
  // Goes on into a quiz after collecting it, so nested ones are found too. The pointers refer into
  // `node` and hold only while that document is unchanged, which is why Tick collects them anew.
  if (node.is_object()) {
    for (auto it = node.begin(); it != node.end(); ++it) {
      if (it.key() == "marquee" && it.value().is_object()) out.push_back(&it.value());
      CollectQuizzes(it.value(), out);
    }
  } else if (node.is_array()) {
    for (const lab::Json& v : node) CollectQuizzes(v, out);
  }
}

// A missing or non-array member gives an empty set, and entries without a text are skipped, so
// incomplete script data matches nothing instead of failing.
std::set<std::string> Texts(const lab::Json& value, const char* member) {
  std::set<std::string> out;
  if (!value.contains(member) || !value[member].is_array()) return out;
  for (const lab::Json& e : value[member])
    if (e.is_object() && e.contains("text")) out.insert(JsonText(e["text"]));
  return out;
}

// One shown answer, valid for a single Tick. `right` is filled in once the question is known; `on`
// is the toggle's state at the start of the frame.
struct ItemView {
  SceneObject* object;
  std::string text;
  bool right;
  bool on;
};

}  // namespace

// Runs before Tick updates panel_, so the marks of a newly opened quiz are looked for from the
// next frame on.
void AutoplayQuiz::Observe(SceneObject* exp) {
  std::erase_if(seenToasts_, [](const Ref<SceneObject>& r) { return !r; });
  if (SceneObject* toasts = exp->GetScene() ? exp->GetScene()->Find("Toast") : nullptr) {
    for (size_t i = 0; i < toasts->ChildCount(); ++i) {
      SceneObject* t = toasts->Child(i);
      if (!t->IsAlive() || t->Name() != "toast(Clone)" || Seen(seenToasts_, t)) continue;
      seenToasts_.emplace_back(t);
      SceneObject* textObject = t->Find("text");
      const Text* label = textObject ? textObject->GetComponent<Text>() : nullptr;
      Log::Info("autoplay: toast " + (label ? label->text() : std::string()));
    }
  }
  // Hidden marks are forgotten as well as destroyed ones, so a mark that shows again is logged
  // again. Toasts are forgotten only when they are gone.
  std::erase_if(seenMarks_, [](const Ref<SceneObject>& r) { return !r || !r->ActiveInHierarchy(); });
  if (SceneObject* panel = panel_.Get()) {
    for (int i = 1; i <= 5; ++i) {
      SceneObject* mark = panel->Find("PmList/Item" + std::to_string(i) + "/hint");
      if (!mark || !mark->ActiveInHierarchy() || Seen(seenMarks_, mark)) continue;
      seenMarks_.emplace_back(mark);
      Log::Info("autoplay: hint mark " + mark->Path());
    }
  }
}

// Clicks only where the control or one of its children is the topmost hit. On failure since_ stays
// as it was, so the next frame may try again without a new settle wait.
bool AutoplayQuiz::Click(SceneObject* control, std::uint64_t frame, int& clicks) {
  const RectTransform* rt = control ? control->GetComponent<RectTransform>() : nullptr;
  const EventSystem* events = EventSystem::current();
  if (!rt || !events) return false;
  const UiRect r = rt->ScreenRect();
  if (r.width <= 0 || r.height <= 0) return false;
  // The middle first, then towards either end (a toast may cover the middle).
  for (float fx : {0.5f, 0.25f, 0.75f}) {
    // For a control at x 100 and 200 wide, the points tried are x 200, 150 and 250, at half
    // height.
    const glm::vec2 at{r.x + r.width * fx, r.y + r.height * 0.5f};
    const std::optional<RaycastResult> hit = events->Raycast(at);
    SceneObject* top = hit ? hit->gameObject.Get() : nullptr;
    if (!top || (top != control && !top->IsChildOf(control))) continue;
    Log::Infof("autoplay: click {} at ({}, {})", control->Path(), static_cast<int>(std::lround(at.x)),
               static_cast<int>(std::lround(at.y)));
    InputEvents::InjectClick(at);
    ++clicks;
    since_ = frame;
    return true;
  }
  return false;
}

bool AutoplayQuiz::Tick(SceneObject* exp, std::uint64_t frame, int& clicks) {
  Observe(exp);
  SceneObject* error = ShownExpChild(exp, "ExpError(Clone)");
  SceneObject* panel = ShownExpChild(exp, "Marquee(Clone)");
  if (!panel && !error) {
    // Forgetting the panel makes its return count as a new quiz, even if it is the same object.
    panel_.Reset();
    return false;
  }
  // The counts belong to one showing of the panel, so each new quiz gets its mistakes again.
  if (panel && panel != panel_.Get()) {
    panel_ = panel;
    since_ = frame;
    made_ = 0;
    rightTries_ = 0;
    unknownWarned_ = false;
  }
  if (panel && !error && rightTries_ >= kMaxRightTries) return false;  // left alone (warned)
  // since_ is the time the panel appeared or of the last click, so this one wait spaces all
  // presses, including those on the overlay.
  if (frame - since_ < static_cast<std::uint64_t>(settleFrames_)) return true;

  if (error) {
    // The overlay covers the quiz: closed first, as a user must.
    if (SceneObject* close = error->Find("panel/close")) Click(close, frame, clicks);
    return true;
  }

  // The question whose answers are on screen.
  std::vector<ItemView> items;
  // Unused answer slots are hidden, so the ones that are shown make up the question.
  for (int i = 1; i <= 5; ++i) {
    SceneObject* o = panel->Find("PmList/Item" + std::to_string(i));
    SceneObject* textObject = o ? o->Find("text") : nullptr;
    const Text* label = textObject ? textObject->GetComponent<Text>() : nullptr;
    const Toggle* toggle = o ? o->GetComponent<Toggle>() : nullptr;
    if (!o || !o->ActiveInHierarchy() || !label || !toggle) continue;
    items.push_back({o, label->text(), false, toggle->isOn()});
  }
  std::vector<const lab::Json*> quizzes;
  CollectQuizzes(ExperimentDataManager::Instance()->jsonData, quizzes);
  const lab::Json* question = nullptr;
  for (const lab::Json* q : quizzes) {
    const std::set<std::string> right = Texts(*q, "answers"), wrong = Texts(*q, "mistake");
    // Every shown text must be a right or a wrong answer of the same quiz. Shown A, B, C fit
    // answers {A} with mistakes {B, C}, but not a quiz without C. The empty test is needed because
    // all_of is true for no items, which would accept the first quiz.
    const bool all = !items.empty() && std::all_of(items.begin(), items.end(), [&](const ItemView& v) {
      return right.count(v.text) || wrong.count(v.text);
    });
    if (all) {
      question = q;
      break;
    }
  }
  if (!question) {
    if (!unknownWarned_)
      Log::Warning("autoplay: the quiz's answers are not those of any quiz in the script; leaving it");
    unknownWarned_ = true;
    // The texts are compared again on later frames, so a question that fits later is still
    // answered; only the warning is held back.
    return false;
  }
  const std::set<std::string> right = Texts(*question, "answers");
  // These point into `items`, which must not grow from here on.
  std::vector<ItemView*> rightItems, wrongItems;
  for (ItemView& v : items) {
    v.right = right.count(v.text) > 0;
    (v.right ? rightItems : wrongItems).push_back(&v);
  }
  auto answer = [&](ItemView* v) {
    if (!Click(v->object, frame, clicks)) return false;
    Log::Info("autoplay: answer " + v->text + (v->right ? " (right)" : " (wrong)"));
    return true;
  };

  SceneObject* confirm = panel->Find("duoxuan");
  // A shown confirm button is what marks a multiple-choice question; without it, a click on an
  // item is the whole answer.
  if (!confirm || !confirm->ActiveInHierarchy()) {
    // Single choice: wrong items in turn, then the right one.
    if (made_ < mistakes_ && !wrongItems.empty()) {
      // With 3 mistakes and 2 wrong items, the picks are items 0, 1 and 0. made_ rises only when a
      // click was really sent.
      if (answer(wrongItems[static_cast<size_t>(made_) % wrongItems.size()])) ++made_;
    } else if (!rightItems.empty() && answer(rightItems.front())) {
      GaveRightAnswer(panel);
    }
    return true;
  }

  // Multiple choice: the selection this attempt wants, one toggle a click,
  // then the confirm button.
  std::set<const ItemView*> want;
  // Mistakes rotate through three selections: for made_ 0 to 3 these are nothing, the first right
  // item, all right items plus the first wrong one, and nothing again. With no wrong item to add,
  // the third drops the last right one instead.
  if (made_ < mistakes_) {
    switch (made_ % 3) {
      case 0:
        break;  // nothing selected
      case 1:
        if (!rightItems.empty()) want.insert(rightItems.front());
        break;
      default:
        want.insert(rightItems.begin(), rightItems.end());
        if (!wrongItems.empty())
          want.insert(wrongItems.front());
        else if (!rightItems.empty())
          want.erase(rightItems.back());
        break;
    }
  } else {
    want.insert(rightItems.begin(), rightItems.end());
  }
  // Changes the first toggle that differs and returns, leaving the rest to later frames. Wanting A
  // and B with A and C on, it clicks B, then C, and then confirms.
  for (ItemView& v : items) {
    if (v.on == (want.count(&v) > 0)) continue;
    if (!v.on) {
      answer(&v);
    } else {
      Click(v.object, frame, clicks);
    }
    return true;
  }
  // Reached only when the toggles match the wanted selection. made_ changes here and not at the
  // toggles, so the selection stays fixed until it is confirmed.
  if (Click(confirm, frame, clicks)) {
    if (made_ < mistakes_)
      ++made_;
    else
      GaveRightAnswer(panel);
  }
  return true;
}

// Counts right answers given to a panel that is still there. The warning comes once, when the
// limit is reached; from then on Tick returns false for this panel unless the error overlay is up.
void AutoplayQuiz::GaveRightAnswer(SceneObject* panel) {
  if (++rightTries_ < kMaxRightTries) return;
  Log::Warningf("autoplay: {} did not take the right answer {} times; leaving it", panel->Path(), rightTries_);
}

}  // namespace lab
