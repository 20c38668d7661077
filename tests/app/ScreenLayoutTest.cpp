// What a student sees at each step, at five window sizes, for every sample
// experiment and for a fixture with the longest texts (a 400-character
// board, a long quiz, every kind of card): each experiment is autoplayed
// once per size to learn the frames where the user acts, then again with
// a scene dump just before each of them (and in the middle of each drag).
// In every dump:
// - a visible label's text fits (or can be scrolled to) and stays inside
//   the window;
// - no two panels of the experiment (title bar, hint line, footer, side
//   bar, boards, cards, pictures, quiz, toasts, the tips of the model
//   steps) overlap where either has a text or a control (dialogs, masks,
//   result screens and a toast that dims the screen cover on purpose;
//   where the lower of two is hidden by an opaque view between them, they
//   do not meet); none of them is drawn over a dialog's or the open log
//   console's texts and controls (the views tour of the circuit sample
//   opens the console);
// - no board, card, picture, yellow card, toast, tip or bar hides the text
//   of a label on a model (a dialog or screen over both may; so may the
//   quiz, which holds the room until it is answered);
// - every visible text has a contrast of 4.5:1 with what is drawn behind
//   it (3:1 from 24 pixels); where the 3D view shows through, against
//   both black and white.
// - every visible text is at least 14 pixels high and nothing of its own
//   panel or screen (a picture, a plate) is drawn over it.
// - a scroll view whose content runs past its view shows a scroll bar.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/PlayerRun.h"
#include "platform/core/Json.h"
#include "platform/core/Paths.h"
#include "platform/core/Utf8.h"
#include "platform/io/Codec.h"

namespace fs = std::filesystem;
using namespace lab::test;

namespace {

struct WindowSize {
  int width, height;
  std::string Text() const { return std::to_string(width) + "x" + std::to_string(height); }
};
const WindowSize kSizes[] = {{800, 600}, {1280, 720}, {1920, 1080}, {1024, 768}, {2560, 1080}};

// The experiment's panels: the instances under "Exp" that take room of the
// screen and must not hide each other's texts and controls.
const char* const kPanels[] = {
    "ExperimentTitle(Clone)", "Hint(Clone)",        "GameFooter(Clone)", "ViewUi(Clone)",  "BlackBoard(Clone)",
    "BlackBoardHold(Clone)",  "YellowBoard(Clone)", "Continue(Clone)",   "Feature(Clone)", "Chartlet(Clone)",
    "Record(Clone)",          "Marquee(Clone)",     "Tip(Clone)"};

constexpr int kDialog = -2;   // the panel index of a dialog's elements
constexpr int kConsole = -3;  // and of the log console's
// The smallest text a student reads without effort, in window pixels.
constexpr double kSmallestText = 14;

struct Rect {
  double x = 0, y = 0, w = 0, h = 0;  // top-left origin
  double Overlap(const Rect& o) const {
    const double ox = std::min(x + w, o.x + o.w) - std::max(x, o.x);
    const double oy = std::min(y + h, o.y + o.h) - std::max(y, o.y);
    return ox > 0 && oy > 0 ? ox * oy : 0;
  }
  Rect Intersect(const Rect& o) const {
    const double x0 = std::max(x, o.x), y0 = std::max(y, o.y);
    const double x1 = std::min(x + w, o.x + o.w), y1 = std::min(y + h, o.y + o.h);
    return {x0, y0, std::max(0.0, x1 - x0), std::max(0.0, y1 - y0)};
  }
  bool Contains(double px, double py) const { return px >= x && py >= y && px <= x + w && py <= y + h; }
};

struct Rgba {
  double r = 0, g = 0, b = 0, a = 1;
};

struct Element {
  std::string path;
  int panel = -1;  // index into the dump's panels, -1 outside any
  Rect rect;
  std::optional<int> drawOrder;
  Rgba color;
  bool textured = false;
  bool text = false;  // a label with something to read
  std::string label;
  bool fits = true;
  double fontPixels = 0;
  bool control = false;
  bool covered = false;  // under something opaque of another instance
};

Rect RectOf(const lab::Json& a) {
  return {a[0].get<double>(), a[1].get<double>(), a[2].get<double>(), a[3].get<double>()};
}
Rgba ColorOf(const lab::Json& a) {
  return {a[0].get<double>(), a[1].get<double>(), a[2].get<double>(), a[3].get<double>()};
}

struct Dump {
  std::vector<Element> elements;
  std::vector<std::string> panels;
};

void Collect(const lab::Json& node, const std::string& parent, int panel, Dump& out) {
  if (!node["active"].get<bool>()) return;
  const std::string path =
      parent.empty() ? node["name"].get<std::string>() : parent + "/" + node["name"].get<std::string>();
  // A view opened from the title bar is a dialog over everything: not a
  // part of the bar; panels must stay under it.
  const std::string own = node["name"];
  if (own.size() > 11 && own.compare(own.size() - 11, 11, "View(Clone)") == 0 && panel >= 0) {
    panel = kDialog;
  }
  // The overlay service's dialogs too: nothing of a panel over them.
  if (parent == "Toast" && own.rfind("dialog", 0) == 0) panel = kDialog;
  // The log console, once slid in, is read over the experiment's panels,
  // as a dialog is: none of them may cover its lines and controls.
  if (parent.empty() && own == "LogConsole(Clone)") panel = kConsole;
  if (parent == "Exp" || parent == "Toast") {
    const std::string name = node["name"];
    const bool isPanel = std::find(std::begin(kPanels), std::end(kPanels), name) != std::end(kPanels) ||
                         (parent == "Toast" && name.rfind("toast", 0) == 0);
    if (isPanel) {
      panel = static_cast<int>(out.panels.size());
      out.panels.push_back(path + "#" + std::to_string(out.panels.size()));
    }
  }
  if (node.contains("screenRect") && node["onScreen"].get<bool>()) {
    Element e;
    e.path = path;
    e.panel = panel;
    e.rect = RectOf(node["screenRect"]);
    // Only what the masks let through is seen.
    if (node.contains("clipRect")) e.rect = e.rect.Intersect(RectOf(node["clipRect"]));
    if (node.contains("drawOrder")) e.drawOrder = node["drawOrder"].get<int>();
    if (node.contains("color")) e.color = ColorOf(node["color"]);
    e.textured = node.contains("textured");
    if (node.contains("fits")) {
      e.label = node["text"].get<std::string>();
      e.text = e.label.find_first_not_of(" \t\r\n") != std::string::npos && e.color.a > 0.02;
      e.fits = node["fits"].get<bool>();
      e.fontPixels = node["fontPixels"].get<double>();
    }
    for (const auto& c : node["components"])
      for (const char* kind : {"Button", "Toggle", "Slider", "InputField", "Dropdown"})
        if (c == kind) e.control = true;
    out.elements.push_back(std::move(e));
  }
  for (const auto& c : node["children"]) Collect(c, path, panel, out);
}

double Channel(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }
double Luminance(const Rgba& c) { return 0.2126 * Channel(c.r) + 0.7152 * Channel(c.g) + 0.0722 * Channel(c.b); }
double Contrast(const Rgba& a, const Rgba& b) {
  const double la = Luminance(a), lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}
Rgba Over(const Rgba& top, const Rgba& under) {
  return {top.r * top.a + under.r * (1 - top.a), top.g * top.a + under.g * (1 - top.a),
          top.b * top.a + under.b * (1 - top.a), 1};
}

// The colours a rich-text label draws in: its own and those of its
// <color=#RRGGBB[AA]> tags.
std::vector<Rgba> TextColours(const Element& e) {
  std::vector<Rgba> out = {e.color};
  for (size_t at = e.label.find("<color=#"); at != std::string::npos; at = e.label.find("<color=#", at + 1)) {
    const std::string hex = e.label.substr(at + 8, 8);
    auto byte = [&](size_t i) { return std::stoi(hex.substr(i, 2), nullptr, 16) / 255.0; };
    try {
      Rgba c{byte(0), byte(2), byte(4), 1};
      if (hex.size() == 8 && std::isxdigit(static_cast<unsigned char>(hex[6])) && hex[6] != '>') c.a = byte(6);
      c.a *= e.color.a;
      out.push_back(c);
    } catch (const std::exception&) {
    }
  }
  return out;
}

// The instance an element belongs to: a root's child ("Exp/Hint(Clone)"),
// or the view (a dialog) it is in.
std::string Owner(const std::string& path) {
  size_t end = path.find('/');
  end = end == std::string::npos ? path.size() : path.find('/', end + 1);
  for (size_t at = path.find("View(Clone)"); at != std::string::npos; at = path.find("View(Clone)", at + 1))
    end = std::max(end == std::string::npos ? 0 : end, at + 11);
  return path.substr(0, end);
}

// A scroll view in sight whose content runs past its view shows a bar
// (the reader sees there is more).
void CheckScrollBars(const lab::Json& node, const std::string& parent, std::vector<std::string>& found) {
  if (!node["active"].get<bool>()) return;
  const std::string path =
      parent.empty() ? node["name"].get<std::string>() : parent + "/" + node["name"].get<std::string>();
  const bool scrolls =
      std::find(node["components"].begin(), node["components"].end(), "ScrollRect") != node["components"].end();
  if (scrolls && node.contains("onScreen") && node["onScreen"].get<bool>()) {
    const lab::Json* view = nullptr;
    const lab::Json* bar = nullptr;
    for (const auto& c : node["children"]) {
      if (c["name"] == "Viewport") view = &c;
      if (c["name"] == "Scrollbar" && c["active"].get<bool>() && c["onScreen"].get<bool>()) bar = &c;
    }
    const lab::Json* content = nullptr;
    if (view)
      for (const auto& c : (*view)["children"])
        if (c["name"] == "Content" && c["active"].get<bool>() && c.contains("screenRect")) content = &c;
    if (view && content && view->contains("screenRect") &&
        RectOf((*content)["screenRect"]).h > RectOf((*view)["screenRect"]).h + 2 && !bar)
      found.push_back("a scroll view runs past its view without a scroll bar (" + path + ")");
  }
  for (const auto& c : node["children"]) CheckScrollBars(c, path, found);
}

// The template instance an element was made with: its path up to the
// last "(Clone)".
std::string Instance(const std::string& path) {
  const size_t at = path.rfind("(Clone)");
  return at == std::string::npos ? path.substr(0, path.find('/')) : path.substr(0, at + 7);
}

// The findings of one dump, each naming the element.
std::vector<std::string> Check(const lab::Json& json, const WindowSize& size) {
  Dump dump;
  for (const auto& root : json["roots"]) Collect(root, "", -1, dump);
  std::vector<std::string> found;
  for (const auto& root : json["roots"]) CheckScrollBars(root, "", found);
  auto covered = [&](const Element& e) {
    // Hidden under something opaque drawn later (a dialog, a screen).
    const double cx = e.rect.x + e.rect.w / 2, cy = e.rect.y + e.rect.h / 2;
    for (const Element& o : dump.elements)
      if (o.drawOrder && e.drawOrder && *o.drawOrder > *e.drawOrder && o.color.a >= 0.5 && o.rect.Contains(cx, cy) &&
          Owner(o.path) != Owner(e.path))
        return true;
    return false;
  };
  for (Element& e : dump.elements) e.covered = covered(e);
  for (const Element& e : dump.elements) {
    if (!e.text || e.covered) continue;
    const std::string what = "\"" + e.label.substr(0, 60) + "\" (" + e.path + ")";
    if (!e.fits) found.push_back("cut text " + what);
    if (e.rect.x < -1 || e.rect.y < -1 || e.rect.x + e.rect.w > size.width + 1 || e.rect.y + e.rect.h > size.height + 1)
      found.push_back("text outside the window " + what);
    // What is behind the label's middle, bottom up; the 3D view under it
    // is unknown: black and white.
    std::vector<Rgba> behind = {{0, 0, 0, 1}, {1, 1, 1, 1}};
    const double cx = e.rect.x + e.rect.w / 2, cy = e.rect.y + e.rect.h / 2;
    std::vector<const Element*> under;
    for (const Element& o : dump.elements)
      if (o.drawOrder && e.drawOrder && *o.drawOrder < *e.drawOrder && o.rect.Contains(cx, cy) && !o.text)
        under.push_back(&o);
    std::sort(under.begin(), under.end(), [](auto* a, auto* b) { return *a->drawOrder < *b->drawOrder; });
    for (const Element* o : under) {
      if (o->textured) {
        if (o->color.a > 0.5) behind = {{0, 0, 0, 1}, {1, 1, 1, 1}};
        continue;
      }
      for (Rgba& b : behind) b = Over(o->color, b);
    }
    const double need = e.fontPixels >= 24 ? 3.0 : 4.5;
    for (const Rgba& fg : TextColours(e))
      for (const Rgba& b : behind) {
        const double ratio = Contrast(Over(fg, b), b);
        if (ratio + 1e-6 < need) {
          char buf[64];
          std::snprintf(buf, sizeof buf, "contrast %.2f:1 (needs %.1f) ", ratio, need);
          found.push_back(buf + what);
          goto nextText;
        }
      }
  nextText:;
  }
  for (const Element& e : dump.elements) {
    if (!e.text || e.covered || !e.drawOrder) continue;
    const std::string what = "\"" + e.label.substr(0, 60) + "\" (" + e.path + ")";
    // Readable in size in every supported window.
    if (e.fontPixels + 1e-6 < kSmallestText) {
      char buf[48];
      std::snprintf(buf, sizeof buf, "text of %.1f px (needs %.0f) ", e.fontPixels, kSmallestText);
      found.push_back(buf + what);
    }
    // Nothing of its own template drawn over it: a picture placed on the
    // text before it, a plate laid on its lines. (A template opened over
    // it, a colour picker over its view, covers it on purpose.)
    for (const Element& o : dump.elements) {
      if (o.text || !o.drawOrder || *o.drawOrder <= *e.drawOrder || o.color.a < 0.5 ||
          Instance(o.path) != Instance(e.path) || o.path.rfind(e.path + "/", 0) == 0)
        continue;
      const Rect meet = e.rect.Intersect(o.rect);
      if (meet.w > 2 && meet.h > 2) {
        found.push_back("(" + o.path + ") is drawn over the text " + what);
        break;
      }
    }
  }
  // Where the lower of two elements is hidden by something opaque drawn
  // after it (a view's panel), they do not meet there.
  auto hiddenWhereTheyMeet = [&](const Element& one, const Element& two) {
    if (!one.drawOrder || !two.drawOrder) return false;
    const Element& lower = *one.drawOrder < *two.drawOrder ? one : two;
    const Rect meet = one.rect.Intersect(two.rect);
    for (const Element& o : dump.elements)
      if (o.drawOrder && *o.drawOrder > *lower.drawOrder && &o != &one && &o != &two && o.color.a >= 0.5 &&
          Owner(o.path) != Owner(lower.path) && o.rect.Contains(meet.x, meet.y) &&
          o.rect.Contains(meet.x + meet.w, meet.y + meet.h))
        return true;
    return false;
  };
  // A panel with a backdrop over the whole window drawn after an element
  // (a toast that found no free place dims the screen) is an overlay over
  // it, as a dialog is.
  auto underBackdropOf = [&](int panel, const Element& e) {
    for (const Element& o : dump.elements)
      if (o.panel == panel && o.drawOrder && (!e.drawOrder || *o.drawOrder > *e.drawOrder) && o.color.a >= 0.5 &&
          o.rect.w >= size.width - 1 && o.rect.h >= size.height - 1)
        return true;
    return false;
  };
  // Panels over panels: where two meet, neither may have a text or a
  // control.
  for (size_t a = 0; a < dump.panels.size(); ++a)
    for (size_t b = 0; b < dump.panels.size(); ++b) {
      if (a == b) continue;
      for (const Element& content : dump.elements) {
        if (content.panel != static_cast<int>(a) || !(content.text || content.control) || content.covered ||
            underBackdropOf(static_cast<int>(b), content))
          continue;
        for (const Element& other : dump.elements) {
          if (other.panel != static_cast<int>(b) || !other.drawOrder || other.color.a < 0.1 || other.covered) continue;
          if (content.rect.Overlap(other.rect) > 4 && !hiddenWhereTheyMeet(content, other)) {
            found.push_back("panel " + dump.panels[b] + " (" + other.path + ") meets the " +
                            (content.text ? "text \"" + content.label.substr(0, 40) + "\"" : std::string("control")) +
                            " of " + dump.panels[a] + " (" + content.path + ")");
            goto nextContent;
          }
        }
      nextContent:;
      }
    }
  // A label on a model (under "Exp/Labels") names what the step is about:
  // no board, card, picture, yellow card, toast, tip or bar may hide its
  // text, unless a dialog or screen covers both. (The quiz may: it holds
  // the room while the question is answered, like a dialog over the
  // step, and goes once it is; its answers are the question's, not the
  // model's.)
  const auto roomTaker = [&](int panel) { return dump.panels[panel].rfind("Exp/Marquee(Clone)#", 0) == 0; };
  std::map<std::string, Rect> rects;
  for (const Element& e : dump.elements) rects[e.path] = e.rect;
  auto modelLabel = [](const Element& e) { return e.path.rfind("Exp/Labels/", 0) == 0; };
  for (const Element& l : dump.elements) {
    if (!modelLabel(l) || !l.text || !l.drawOrder) continue;
    // What is seen of the text: on its plate.
    Rect seen = l.rect;
    if (auto plate = rects.find(l.path.substr(0, l.path.rfind('/'))); plate != rects.end())
      seen = seen.Intersect(plate->second);
    const double cx = seen.x + seen.w / 2, cy = seen.y + seen.h / 2;
    bool underScreen = false;
    for (const Element& o : dump.elements)
      underScreen = underScreen || (o.panel < 0 && !modelLabel(o) && o.drawOrder && *o.drawOrder > *l.drawOrder &&
                                    o.color.a >= 0.5 && o.rect.Contains(cx, cy));
    if (underScreen) continue;
    for (const Element& o : dump.elements)
      if (o.panel >= 0 && !roomTaker(o.panel) && o.drawOrder && *o.drawOrder > *l.drawOrder && o.color.a >= 0.1 &&
          seen.Overlap(o.rect) > 4 && !underBackdropOf(o.panel, l)) {
        found.push_back("panel " + dump.panels[o.panel] + " (" + o.path + ") hides the model label \"" + l.label +
                        "\" (" + l.path + ")");
        break;
      }
  }
  // Nothing of a panel is drawn over a dialog's texts and controls, nor
  // over any part of the open log console (its lines may come anywhere on
  // its panel).
  for (const Element& content : dump.elements) {
    const bool dialog = content.panel == kDialog && (content.text || content.control);
    if (!(dialog || content.panel == kConsole) || !content.drawOrder) continue;
    for (const Element& other : dump.elements)
      if (other.panel >= 0 && other.drawOrder && *other.drawOrder > *content.drawOrder && other.color.a >= 0.1 &&
          content.rect.Overlap(other.rect) > 4 && !underBackdropOf(other.panel, content)) {
        found.push_back("panel " + dump.panels[other.panel] + " (" + other.path + ") is drawn over the " +
                        (content.panel == kDialog ? "dialog's " : "log console's ") +
                        (content.text      ? "text \"" + content.label.substr(0, 40) + "\""
                         : content.control ? std::string("control")
                                           : std::string("panel")) +
                        " (" + content.path + ")");
        break;
      }
  }
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  return found;
}

// The frames where the autoplayed user presses (from its input recording),
// and the middle of each drag or wire pull (a release more than two frames
// after its press), while the drag's tips show: the dumps are taken the
// frame before each.
std::vector<int> PressFrames(const fs::path& recording) {
  std::vector<int> out;
  const auto text = lab::ReadWholeFile(recording);
  if (!text) return out;
  const lab::Json rec = lab::ParseJsonOrThrow(*text);
  int down = 0;
  for (const auto& e : rec["events"]) {
    const int frame = e["frame"].get<int>();
    if (e["type"] == "down") out.push_back(down = frame);
    if (e["type"] == "up" && frame - down > 2) out.push_back((down + frame) / 2 + 1);
  }
  return out;
}

std::vector<std::string> Experiments() {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(fs::path(LAB_SOURCE_DIR) / "content/experiments"))
    if (e.is_directory()) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  out.push_back("long_texts");
  return out;
}

fs::path ContentRoot() { return fs::path(LAB_BINARY_DIR) / "content-root"; }

// The fixture: the card sample's bundle and steps, after a board with 400
// characters, a multiple and a single choice quiz of six long answers each
// (one of two lines) and a long yellow card; a click step's tips over the
// cards.
lab::Json LongTextsScript() {
  lab::Json script = lab::ParseJsonOrThrow(*lab::ReadWholeFile(ContentRoot() / "scripts/circuit_cards.json"));
  script["experimentName"] = "长文本与各种卡片的显示检查：标题也比平常长一些";
  for (const char* plugin : {"BlackBoard", "Marquee", "Tip"}) {
    std::string lower = plugin;
    std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
    script["plugInsABs"].push_back({{"name", plugin}, {"ab", lower}, {"abPath", "exp_plugins/ui/" + lower}});
  }
  std::string board;
  const std::string sentence = "闭合开关后，电流从电池的正极出发，经过导线、开关和小灯泡，回到电池的负极。";  // 38
  while (lab::CountCodePoints(board) < 400) board += sentence;
  std::string answer = "电流从电池正极经过用电器流向负极";
  lab::Json steps = lab::Json::array();
  steps.push_back({{"hint", {{"text", "<b>读一读黑板上的长文字，它比一屏更长，需要滚动才能读完</b>"}}},
                   {"blackBoard", {{"text", board}}}});
  // (The board stays the first step: the board-scroll test reads it.)
  // Click places whose tip would reach into the hint line (a place just
  // under it) and out of the window (a place at the left edge of a 4:3
  // window): the tip's label must stay clear of both.
  for (const char* at : {"[0.5, 1.68, 0]", "[-1.42, 0.8, 0]"})
    steps.push_back(lab::ParseJsonOrThrow(std::string(R"({"hint": {"text": "<b>点击提示指向的位置</b>"},
      "models": {"click": {"clickModelInfo": [{"modelType": "Cube", "transform": [)") +
                                          at + R"(, [0, 0, 0], [0.1, 0.1, 0.1]],
        "positionTip": {"transform": [[0, 90, 0], [0, 0, 0], [1, 1, 1]]}, "clickTip": {}}]}}})"));
  steps.push_back(
      {{"hint", {{"text", "<b>下列关于电路中电流方向和各个元件作用的说法，哪些是正确的？请选出所有正确的答案</b>"}}},
       {"marquee",
        {{"answers", lab::Json::array({{{"text", answer}}, {{"text", "开关控制整个电路的通断，断开时没有电流"}}})},
         {"mistake", lab::Json::array({{{"text", "电流从负极流向正极，小灯泡不消耗电能"}},
                                       {{"text", "导线只连接正极也能让小灯泡持续发光"}},
                                       {{"text", "开关断开时仍然有很大的电流流过小灯泡"}},
                                       {{"text", "电池的两端没有电压，电流是由小灯泡产生的"}}})}}}});
  // Single choice from six answers, the right one two lines long.
  steps.push_back({{"hint", {{"text", "<b>闭合开关后，电路中的电流是怎样流动的？请选出唯一正确的说法</b>"}}},
                   {"marquee",
                    {{"answers", lab::Json::array(
                                     {{{"text", "电流从电池的正极出发，经过导线、开关和小灯泡，最后回到电池的负极"}}})},
                     {"mistake", lab::Json::array({{{"text", "电流从电池的负极出发，经过小灯泡回到正极"}},
                                                   {{"text", "电流只在导线里流动，不经过小灯泡"}},
                                                   {{"text", "开关断开时电流仍然流过小灯泡"}},
                                                   {{"text", "小灯泡自己产生电流，电池只是支架"}},
                                                   {{"text", "电流在电路中来回振动，没有方向"}}})}}}});
  for (auto& s : script["steps"]) {
    steps.push_back(s);
    // A click step's tips while the picture, the feature cards and the
    // hint line are up.
    if (s.contains("feature"))
      steps.push_back(lab::ParseJsonOrThrow(R"({"models": {"click": {"clickModelInfo": [{"modelType": "Cube",
        "transform": [[0, 0.8, 0], [0, 0, 0], [0.1, 0.1, 0.1]],
        "positionTip": {"transform": [[0, 90, 0], [0, 0, 0], [1, 1, 1]]}, "clickTip": {}}]}}})"));
  }
  steps.push_back(
      {{"yellowBoard",
        {{"text", "电源、开关、用电器和导线连成通路，电路中才有电流；任何一处断开，整个电路就没有电流。"}}}});
  script["steps"] = steps;
  return script;
}

class ScreenLayout : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("lab_layout_" + std::to_string(::getpid()) + "_" + GetParam());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override {
    if (!HasFailure()) fs::remove_all(dir);
  }
  fs::path dir;
};

TEST_P(ScreenLayout, EveryStepIsReadableAndUncoveredAtEverySize) {
  const std::string name = GetParam();
  fs::path script = ContentRoot() / "scripts" / (name + ".json");
  if (name == "long_texts") {
    script = dir / "long_texts.json";
    std::ofstream(script) << LongTextsScript().dump(1);
  }
  ASSERT_TRUE(fs::is_regular_file(script)) << script;
  RunServer server;
  lab::Json launch = {
      {"exePath", script.string()},
      {"userInfo", {{"id", 7}, {"username", "学生"}, {"permission", 1}, {"headportrait", "sys/386.png"}}},
      {"expInfo", {{"markname", name}}},
      {"expType", "single"}};
  RunServer::Launch(launch);

  // Both runs of one size, in a folder of their own; the sizes side by side.
  auto play = [&](const WindowSize& size) -> std::vector<std::string> {
    const fs::path run = dir / size.Text();
    fs::create_directories(run / "data");
    fs::copy(ContentRoot() / "win", run / "data/win", fs::copy_options::recursive);
    std::vector<std::string> args = {"--headless",    "--autoplay",
                                     "--frames",      "6000",
                                     "--window-size", size.Text(),
                                     "--data-dir",    (run / "data").string(),
                                     "--resources",   (fs::path(LAB_BINARY_DIR) / "resources").string()};
    // The sample with the view camera also opens every view of the top
    // menu, in the two smallest windows (the tour draws every frame).
    if (name == "simple_circuit" && size.width * size.height <= 1024 * 768) args[1] = "--autoplay-views";
    // The fixture answers each quiz wrong three times first: the toasts and
    // error overlays over the answers, and the marks after the third.
    if (name == "long_texts") args.insert(args.begin() + 2, {"--autoplay-mistakes", "3"});
    for (const std::string& a : server.Args()) args.push_back(a);
    const std::string launchText = "unity" + lab::Base64Encode(launch.dump());
    std::vector<std::string> first = args;
    for (const std::string& a : {std::string("--record-input"), (run / "input.json").string(),
                                 std::string("--log-file"), (run / "first.log").string(), launchText})
      first.push_back(a);
    const RunResult one = RunPlayer(first, "SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy");
    if (one.status != 0) return {size.Text() + ": the first run failed: " + one.output};
    std::string frames;
    for (int f : PressFrames(run / "input.json"))
      if (f > 1) frames += (frames.empty() ? "" : ",") + std::to_string(f - 1);
    if (frames.empty()) return {size.Text() + ": no press in the run"};
    std::vector<std::string> second = args;
    for (const std::string& a :
         {std::string("--dump-scene"), (run / "scene.json").string(), std::string("--dump-scene-at"), frames,
          std::string("--log-file"), (run / "second.log").string(), launchText})
      second.push_back(a);
    const RunResult two = RunPlayer(second, "SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy");
    if (two.status != 0) return {size.Text() + ": the second run failed: " + two.output};
    std::vector<std::string> found;
    std::vector<fs::path> dumps;
    for (const auto& e : fs::directory_iterator(run))
      if (e.path().filename().string().rfind("scene", 0) == 0) dumps.push_back(e.path());
    std::sort(dumps.begin(), dumps.end());
    for (const fs::path& d : dumps) {
      const auto text = lab::ReadWholeFile(d);
      if (!text) continue;
      for (const std::string& f : Check(lab::ParseJsonOrThrow(*text), size))
        found.push_back(size.Text() + " " + d.stem().string() + ": " + f);
    }
    return found;
  };
  std::vector<std::future<std::vector<std::string>>> runs;
  for (const WindowSize& size : kSizes) runs.push_back(std::async(std::launch::async, play, size));
  std::vector<std::string> found;
  for (auto& r : runs)
    for (std::string& f : r.get()) found.push_back(std::move(f));
  std::string list;
  for (size_t i = 0; i < found.size(); ++i) list += found[i] + "\n";
  // All of them stay beside the dumps (kept when the test fails).
  std::ofstream(dir / "findings.txt") << list;
  if (found.size() > 60)
    list = list.substr(0, list.find('\n', 0) == std::string::npos ? 0 : [&] {
    size_t at = 0;
    for (int i = 0; i < 60; ++i) at = list.find('\n', at) + 1;
    return at;
  }()) + "...\n";
  EXPECT_TRUE(found.empty()) << found.size() << " findings (all in " << (dir / "findings.txt").string() << "):\n"
                             << list;
}

// The object at a path of names below the dump's roots (the first match of
// each name), or nullptr.
const lab::Json* FindPath(const lab::Json& dump, const std::vector<std::string>& names) {
  const lab::Json* level = &dump["roots"];
  const lab::Json* found = nullptr;
  for (const std::string& name : names) {
    found = nullptr;
    std::vector<const lab::Json*> queue;
    for (const auto& n : *level) queue.push_back(&n);
    // Breadth first: the nearest object of that name.
    for (size_t i = 0; i < queue.size() && !found; ++i) {
      if ((*queue[i])["name"] == name)
        found = queue[i];
      else
        for (const auto& c : (*queue[i])["children"]) queue.push_back(&c);
    }
    if (!found) return nullptr;
    level = &(*found)["children"];
  }
  return found;
}

// The board of the long-texts fixture (400 characters) and the same board
// with one short sentence: a scroll bar beside the text only while the text
// overflows, and the arrow and page keys move the text while the board is
// shown. Then, on the long board, dragging the bar's handle and pressing
// the bar beside it move the text too, and with the exit dialog over the
// board the keys move nothing. The board is the first step after the start
// page (its button is at the middle of a 1280x720 window); nobody presses
// "继续".
class BoardScroll : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("lab_board_scroll_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override {
    if (!HasFailure()) fs::remove_all(dir);
  }
  // Plays the script at 1280x720 with the input events (a JSON array's
  // members) and dumps the scene at those frames.
  void Play(const fs::path& run, const lab::Json& script, const std::string& events, const std::string& frames) {
    fs::remove_all(run);
    fs::create_directories(run / "data");
    fs::copy(ContentRoot() / "win", run / "data/win", fs::copy_options::recursive);
    std::ofstream(run / "script.json") << script.dump(1);
    std::ofstream(run / "keys.json") << "{\"events\": [" << events << "]}";
    RunServer server;
    lab::Json launch = {
        {"exePath", (run / "script.json").string()},
        {"userInfo", {{"id", 7}, {"username", "学生"}, {"permission", 1}, {"headportrait", "sys/386.png"}}},
        {"expInfo", {{"markname", "long_texts"}}},
        {"expType", "single"}};
    RunServer::Launch(launch);
    const std::string last = frames.substr(frames.rfind(',') + 1);
    std::vector<std::string> args = {"--headless",
                                     "--frames",
                                     std::to_string(std::stoi(last) + 10),
                                     "--window-size",
                                     "1280x720",
                                     "--data-dir",
                                     (run / "data").string(),
                                     "--resources",
                                     (fs::path(LAB_BINARY_DIR) / "resources").string(),
                                     "--input",
                                     (run / "keys.json").string(),
                                     "--dump-scene",
                                     (run / "scene.json").string(),
                                     "--dump-scene-at",
                                     frames,
                                     "--screenshot-dir",
                                     run.string(),
                                     "--screenshot-at",
                                     last,
                                     "--log-file",
                                     (run / "player.log").string()};
    for (const std::string& a : server.Args()) args.push_back(a);
    args.push_back("unity" + lab::Base64Encode(launch.dump()));
    const RunResult result = RunPlayer(args, "SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy");
    ASSERT_EQ(result.status, 0) << result.output;
  }
  static lab::Json DumpAt(const fs::path& run, const std::string& frame) {
    const auto text = lab::ReadWholeFile(run / ("scene-" + frame + ".json"));
    return text ? lab::ParseJsonOrThrow(*text) : lab::Json();
  }
  // The top of the board's text, in window pixels; NaN without a board.
  static double TextTop(const lab::Json& dump) {
    const lab::Json* label = dump.is_object() ? FindPath(dump, {"BlackBoard(Clone)", "Content", "text"}) : nullptr;
    return label ? (*label)["screenRect"][1].get<double>() : std::nan("");
  }
  fs::path dir;
};

// Presses: the start page, then keys on the board.
constexpr const char* kStartAndKeys = R"({"frame": 190, "type": "click", "x": 640, "y": 307},
      {"frame": 340, "type": "key", "key": "DownArrow"}, {"frame": 370, "type": "key", "key": "PageDown"})";

TEST_F(BoardScroll, BarWhileTheTextOverflowsAndKeysMoveIt) {
  struct Case {
    const char* name;
    bool overflows;
  };
  for (const Case& c : {Case{"long", true}, Case{"short", false}}) {
    SCOPED_TRACE(c.name);
    lab::Json script = LongTextsScript();
    if (!c.overflows) script["steps"][0]["blackBoard"]["text"] = "闭合开关后，小灯泡发光。";
    const fs::path run = dir / c.name;
    Play(run, script, kStartAndKeys, "330,360,390");
    if (HasFatalFailure()) return;

    std::vector<double> textTops;
    for (const char* frame : {"330", "360", "390"}) {
      const lab::Json dump = DumpAt(run, frame);
      ASSERT_TRUE(dump.is_object()) << frame;
      const lab::Json* view = FindPath(dump, {"BlackBoard(Clone)", "ScrollView"});
      const lab::Json* label = FindPath(dump, {"BlackBoard(Clone)", "Content", "text"});
      ASSERT_TRUE(view && label) << "no board at frame " << frame;
      ASSERT_TRUE((*label)["onScreen"].get<bool>()) << frame;
      textTops.push_back(TextTop(dump));
      const lab::Json* bar = FindPath(dump, {"BlackBoard(Clone)", "ScrollView", "Scrollbar"});
      if (!c.overflows) {
        // No bar at all: the dump is as it was before boards had one.
        EXPECT_EQ(bar, nullptr) << frame;
        continue;
      }
      ASSERT_NE(bar, nullptr) << frame;
      ASSERT_TRUE((*bar)["onScreen"].get<bool>()) << frame;
      const Rect barRect = RectOf((*bar)["screenRect"]);
      const Rect viewRect = RectOf((*view)["screenRect"]);
      const Rect textRect = RectOf((*label)["screenRect"]);
      // In the margin right of the text, inside the board, as tall as the view.
      EXPECT_GE(barRect.x, viewRect.x + viewRect.w) << frame;
      EXPECT_LE(barRect.Overlap(textRect), 0.0) << frame;
      EXPECT_NEAR(barRect.h, viewRect.h, 1.0) << frame;
      const lab::Json* board = FindPath(dump, {"BlackBoard(Clone)", "bg"});
      ASSERT_NE(board, nullptr);
      const Rect boardRect = RectOf((*board)["screenRect"]);
      EXPECT_LE(barRect.x + barRect.w, boardRect.x + boardRect.w) << frame;
      // Wide enough to see and to take.
      EXPECT_GE(barRect.w, 10.0) << frame;
      // The handle: shorter than the bar, 3:1 against the board.
      const lab::Json* handleNode = nullptr;
      for (const auto& child : (*bar)["children"])
        if (child["name"] == "Handle") handleNode = &child;
      ASSERT_NE(handleNode, nullptr) << frame;
      EXPECT_TRUE((*handleNode)["onScreen"].get<bool>()) << frame;
      EXPECT_LT(RectOf((*handleNode)["screenRect"]).h, barRect.h - 1) << frame;
      EXPECT_GE(Contrast(ColorOf((*handleNode)["color"]), ColorOf((*board)["color"])), 3.0) << frame;
    }
    if (c.overflows) {
      // Down a line, then a page: the text moves up each time.
      EXPECT_LT(textTops[1], textTops[0] - 1);
      EXPECT_LT(textTops[2], textTops[1] - 1);
    } else {
      EXPECT_EQ(textTops[0], textTops[2]);
    }
  }

  // The long board again, where the handle stands after the keys (at the
  // end of the text): drag it up, press the bar below it, then open the
  // exit dialog and press the keys under it.
  const lab::Json before = DumpAt(dir / "long", "390");
  const lab::Json* handle = before.is_object() ? FindPath(before, {"BlackBoard(Clone)", "Handle"}) : nullptr;
  ASSERT_NE(handle, nullptr);
  const Rect h = RectOf((*handle)["screenRect"]);
  // Timeline positions have their origin at the bottom left.
  auto at = [](double px, double py) {
    return "[" + std::to_string(static_cast<int>(px)) + ", " + std::to_string(720 - static_cast<int>(py)) + "]";
  };
  const double x = h.x + h.w / 2, middle = h.y + h.h / 2, below = h.y + h.h - 60 + 6;
  const std::string events =
      std::string(kStartAndKeys) + ",\n" + "{\"frame\": 400, \"type\": \"drag\", \"from\": " + at(x, middle) +
      ", \"to\": " + at(x, middle - 60) + ", \"frames\": 12},\n" +
      "{\"frame\": 440, \"type\": \"down\", \"x\": " + std::to_string(static_cast<int>(x)) +
      ", \"y\": " + std::to_string(720 - static_cast<int>(below)) + "}, {\"frame\": 441, \"type\": \"up\"},\n" +
      R"({"frame": 470, "type": "click", "x": 1235, "y": 700},
         {"frame": 500, "type": "key", "key": "PageUp"},
         {"frame": 510, "type": "key", "key": "UpArrow"})";
  const fs::path run = dir / "bar";
  Play(run, LongTextsScript(), events, "390,430,460,490,530");
  if (HasFatalFailure()) return;
  const double atKeys = TextTop(DumpAt(run, "390")), dragged = TextTop(DumpAt(run, "430")),
               paged = TextTop(DumpAt(run, "460")), dialogOpen = TextTop(DumpAt(run, "490")),
               keysUnder = TextTop(DumpAt(run, "530"));
  EXPECT_EQ(atKeys, TextTop(before)) << "the same run up to the keys";
  // The handle up 60 px: the text down, by more than the handle moved.
  EXPECT_GT(dragged, atKeys + 60);
  // A press on the bar below the handle: a page back down.
  EXPECT_LT(paged, dragged - 60);
  const lab::Json dialog = DumpAt(run, "530");
  ASSERT_TRUE(dialog.is_object());
  ASSERT_NE(FindPath(dialog, {"Toast", "dialog(Clone)"}), nullptr) << "the exit dialog is open";
  EXPECT_EQ(keysUnder, dialogOpen) << "keys under the dialog moved the board";
  EXPECT_EQ(dialogOpen, paged);
}

INSTANTIATE_TEST_SUITE_P(Content, ScreenLayout, ::testing::ValuesIn(Experiments()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
