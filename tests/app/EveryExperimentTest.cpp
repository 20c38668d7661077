// Every experiment under content/experiments, found from the folder (a new
// folder is a new test): checked by labcheck without an error or a warning,
// packed by the build, and autoplayed headless by the real player to its
// results screen against the development server, once. Every run must end
// on the results screen, quit through its button and log no error, no
// failed assertion, no escaped exception and no warning its row does not
// name. A sample's row in the table below adds what that run must show: its
// road (lines seen in this order), how often lines come, and its own checks
// of the log, the scene left at exit, the server's rows and the frames on
// screen.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/PlayerRun.h"
#include "app/SampleShotsRun.h"
#include "platform/core/Json.h"
#include "platform/core/Paths.h"
#include "platform/io/Codec.h"
#include "platform/io/Image.h"

namespace fs = std::filesystem;
using namespace lab::test;

namespace {

// Uses each experiment's folder name as the test parameter, which selects the source for labcheck,
// the packed script, the name in the launch data and the temporary folder. The checker runs first,
// and its failures are recorded without stopping the test, whereas a missing script or a non-zero
// player exit ends it at once. The player works on its own copy of the packed win folder, and the
// closing checks read the log file it leaves behind.
std::vector<std::string> ExperimentFolders() {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(fs::path(LAB_SOURCE_DIR) / "content/experiments"))
    if (e.is_directory()) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// What one run left: its log (time stamps cut, the server's address read
// "SERVER"), the scene at exit, the server's rows and the screenshots.
struct SampleRun {
  std::string name;
  fs::path dir;
  std::string output;
  std::vector<std::string> log;
  lab::Json dump;
  lab::Json records = lab::Json::array();
  lab::Json reports = lab::Json::array();
  std::vector<SampleShot> shots;

  std::vector<std::string> Info() const { return WithTag(log, "[I] "); }
  const lab::Json* Exp() const { return Root(dump, "Exp"); }
  // The screenshot of that frame, or nullptr.
  const SampleShot* Shot(int frame) const {
    for (const SampleShot& s : shots)
      if (s.frame == frame) return &s;
    return nullptr;
  }
};

// A sample's row: the run's window and screenshots, and what it must show.
struct Expectations {
  // The window size (--window-size); 0: the player's own.
  int width = 0, height = 0;
  // Screenshots at firstShot, firstShot + shotEvery, ... up to lastShot.
  int firstShot = 0, lastShot = -1, shotEvery = 1;
  // Information lines that start with these, in this order.
  std::vector<std::string> road;
  // Information lines that start with the text, and how many.
  std::vector<std::pair<std::string, int>> counts;
  // Warnings for parts this player does not have yet: a part that lands
  // takes its line away, anything else is a failure.
  std::set<std::string> knownWarnings;
  // The sample's own checks.
  std::function<void(const SampleRun&)> more;
};

// A label's text under `node` along `path`, or "<none>".
std::string Label(const lab::Json* node, const std::vector<std::string>& path) {
  for (const std::string& name : path) node = node ? Child(*node, name) : nullptr;
  return node && node->contains("text") ? (*node)["text"].get<std::string>() : "<none>";
}

// The texts after `prefix` of the lines starting with it, cut at `end`.
std::vector<std::string> Cut(const std::vector<std::string>& log, const std::string& prefix, const std::string& end) {
  std::vector<std::string> out;
  for (const std::string& s : After(log, prefix)) out.push_back(s.substr(0, s.find(end)));
  return out;
}

// The room behind a lab table: the main camera clears to black (no
// stored colour), so a table model without its floor and wall stands in a
// black void. The bands left and right under the title bar and above the
// table show the light wall, not the clear colour.
void ExpectTheRoomBehind(const SampleShot& shot) {
  const lab::ImageData& im = shot.image;
  auto dark = [](Rgb c) { return c.r + c.g + c.b < 3 * 40; };
  auto wall = [](Rgb c) { return c.r + c.g + c.b > 3 * 110; };
  for (auto [x0, x1] : {std::pair{0.02f, 0.2f}, std::pair{0.8f, 0.98f}}) {
    const int all = static_cast<int>((x1 - x0) * im.width) * static_cast<int>(0.18f * im.height);
    EXPECT_EQ(Count(im, x0, 0.12f, x1, 0.3f, dark), 0) << "frame " << shot.frame << " at x " << x0;
    EXPECT_GT(Count(im, x0, 0.12f, x1, 0.3f, wall), all * 9 / 10) << "frame " << shot.frame << " at x " << x0;
  }
}

void SimpleCircuit(const SampleRun& run) {
  // Every control was pressed exactly once, every sound started once.
  EXPECT_EQ(Cut(run.log, "autoplay: click ", " at ("),
            (std::vector<std::string>{"Exp/StartExperiment(Clone)/bg/start", "Exp/BlackBoard(Clone)/bg/continue",
                                      "Exp/YellowBoard(Clone)/bg", "Exp/BlackBoard(Clone)/bg/continue",
                                      "Exp/GameOverView(Clone)/Panel/bnts/report",
                                      "Exp/GameOverView(Clone)/ReportView(Clone)/Panel/ScrollView/close",
                                      "Exp/GameOverView(Clone)/Panel/bnts/quit"}));
  EXPECT_EQ(Cut(run.log, "autoplay: sound ", " on "),
            (std::vector<std::string>{"提示", "讲解", "放入", "开关", "叮", "注意"}));

  // What the server stored: the record of the run, created by the start
  // page, finished by the end page's report at schedule 100.0.
  ASSERT_EQ(run.records.size(), 1u) << run.records.dump();
  const lab::Json& record = run.records[0];
  EXPECT_EQ(record["kind"], "single");
  EXPECT_EQ(record["uid"], 7);
  EXPECT_EQ(record["markname"], "simple_circuit");
  EXPECT_EQ(record["score"], 100);
  EXPECT_EQ(record["lodstate"], 1);
  EXPECT_DOUBLE_EQ(record["schedule"].get<double>(), 100.0);
  ASSERT_TRUE(record["time"].is_string() && record["time"].get<std::string>().size() == 5) << record.dump();
  std::vector<std::string> endpoints;
  for (const lab::Json& r : run.reports) endpoints.push_back(r["endpoint"].get<std::string>());
  EXPECT_EQ(endpoints, (std::vector<std::string>{"/experimentdetails/createUnitySingle",
                                                 "/experimentdetails/singleUnityClearing"}));

  // The scene at exit: the results screen is up with the run's texts, the
  // end page is gone, every other panel removed itself, every sound removed
  // itself once played.
  const lab::Json* exp = run.Exp();
  ASSERT_NE(exp, nullptr);
  const lab::Json* results = Child(*exp, "GameOverView(Clone)");
  ASSERT_NE(results, nullptr) << run.dump.dump(1);
  EXPECT_TRUE(HasComponent(*results, "GameOverView"));
  EXPECT_EQ(Label(results, {"Panel", "bg", "score"}), "分数：100");
  EXPECT_EQ(Label(results, {"Panel", "bg", "title"}), "连接简单电路");
  EXPECT_EQ(Label(results, {"Panel", "bg", "name"}), "学生");
  const std::string time = record["time"].get<std::string>();
  EXPECT_EQ(Label(results, {"Panel", "bg", "time"}), time.substr(0, 2) + "分" + time.substr(3) + "秒");
  EXPECT_EQ(Child(*results, "ReportView(Clone)"), nullptr) << "the report was closed";
  for (const char* gone : {"Loading(Clone)", "StartExperiment(Clone)", "BlackBoard(Clone)", "YellowBoard(Clone)",
                           "OverExperiment(Clone)", "Hint(Clone)"})
    EXPECT_EQ(Child(*exp, gone), nullptr) << gone << " is still there";
  const lab::Json* root = Child(*exp, "SimpleCircuit(Clone)");
  ASSERT_NE(root, nullptr);
  for (const char* type : {"Animation", "AnimationUtils", "ExperimentManager", "ExperimentStepManager"})
    EXPECT_TRUE(HasComponent(*root, type)) << type;
  for (const char* part : {"桌子", "电池", "开关", "灯泡", "导线"}) EXPECT_NE(Child(*root, part), nullptr) << part;
  const lab::Json* audios = Child(*exp, "Audios");
  ASSERT_NE(audios, nullptr);
  EXPECT_TRUE((*audios)["children"].empty()) << (*audios)["children"].dump();
  for (const char* frame : {"ExperimentTitle(Clone)", "GameFooter(Clone)"})
    EXPECT_NE(Child(*exp, frame), nullptr) << frame;

  // Frame 195: the results screen is up (it opens one second after the
  // end page's report is answered; autoplay opens the report at ~205): its
  // light panel in the middle of the screen, over the darker scene.
  const SampleShot* shot = run.Shot(195);
  ASSERT_NE(shot, nullptr) << run.output;
  const lab::ImageData& im = shot->image;
  auto pixel = [&](int x, int y) {
    const size_t i = (static_cast<size_t>(y) * im.width + x) * 4;
    return std::array<int, 3>{im.rgba[i], im.rgba[i + 1], im.rgba[i + 2]};
  };
  const int cx = im.width / 2, cy = im.height / 2;
  for (auto [x, y] : {std::pair{cx - 400, cy}, std::pair{cx + 400, cy - 200}}) {
    const auto c = pixel(x, y);
    EXPECT_GT(c[0] + c[1] + c[2], 3 * 220) << "the results panel at (" << x << ", " << y << ")";
  }
}

void CircuitCards(const SampleRun& run) {
  // 1.6 s recorded at 30 frames a second.
  for (const std::string& frames : After(run.log, "transcribe: 灯泡发光 recorded "))
    EXPECT_NEAR(std::stoi(frames), 48, 2) << frames;

  // The scene at exit: the cards, the chartlet, the record panel, the
  // recording object and every live-view camera are gone.
  const lab::Json* exp = run.Exp();
  ASSERT_NE(exp, nullptr);
  for (const char* panel : {"Continue(Clone)", "Feature(Clone)", "Chartlet(Clone)", "Record(Clone)"})
    EXPECT_EQ(Child(*exp, panel), nullptr) << panel;
  const lab::Json* root = Child(*exp, "CircuitCards(Clone)");
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(Child(*root, "Camera"), nullptr);
  EXPECT_EQ(Child(*root, "transcribe"), nullptr);

  // The frames: the bulb's glass is pale yellow; the leader line white; the
  // GIF is white with a dark loop, a red charge dot and a yellow bulb; the
  // record panel is light grey with the meter's red needle.
  ASSERT_FALSE(run.shots.empty()) << run.output;
  auto glass = [](Rgb c) { return c.r > 200 && c.g > 180 && c.b < 170 && c.r - c.b > 70; };
  auto white = [](Rgb c) { return c.r > 240 && c.g > 240 && c.b > 240; };
  auto red = [](Rgb c) { return c.r > 170 && c.g < 90 && c.b < 90; };
  auto gifBulb = [](Rgb c) { return c.r > 230 && c.g > 170 && c.g < 225 && c.b < 90; };
  const SampleShot* card = nullptr;
  const SampleShot* record = nullptr;
  for (const SampleShot& s : run.shots) {
    const lab::ImageData& im = s.image;
    ASSERT_EQ(im.width, 960);
    ASSERT_EQ(im.height, 540);
    // Three round pictures in a row: the live close-up (left), the replay
    // (middle), the GIF (right); the lab's own small bulb is far smaller.
    const bool live = Count(im, 0.23f, 0.33f, 0.35f, 0.56f, glass) > 800;
    const bool replay = Count(im, 0.44f, 0.33f, 0.56f, 0.56f, glass) > 800;
    const bool gif = Count(im, 0.63f, 0.30f, 0.79f, 0.62f, white) > 5000 &&
                     Count(im, 0.63f, 0.30f, 0.79f, 0.62f, gifBulb) > 100 &&
                     Count(im, 0.63f, 0.30f, 0.79f, 0.62f, red) > 20;
    // The live view's leader line runs from the picture down to the lab's bulb.
    const bool leader = Count(im, 0.38f, 0.53f, 0.41f, 0.58f, white) >= 4;
    if (!card && live && replay && gif && leader) card = &s;
    // The record panel at the bottom left with the meter's needle, the
    // chartlet's white picture above it.
    const bool panel = Count(im, 0.02f, 0.30f, 0.30f, 0.88f, [](Rgb c) {
                         return std::abs(c.r - 0xF4) < 6 && std::abs(c.g - 0xF6) < 6 && std::abs(c.b - 0xF8) < 6;
                       }) > 20000;
    const bool needle = Count(im, 0.08f, 0.50f, 0.25f, 0.70f, red) > 30;
    const bool chartlet = Count(im, 0.02f, 0.11f, 0.27f, 0.29f, white) > 3000;
    if (!record && panel && needle && chartlet) record = &s;
  }
  ASSERT_NE(card, nullptr) << "no frame shows the card's live view, replay and GIF; frames in " << (run.dir / "shots");
  ASSERT_NE(record, nullptr) << "no frame shows the record panel and the chartlet; frames in " << (run.dir / "shots");
  EXPECT_LT(card->frame, record->frame);
  // Kept for a person to look at.
  lab::WriteFileAtomically(fs::path(LAB_BINARY_DIR) / "circuit_cards_card.png", lab::EncodePng(card->image));
  lab::WriteFileAtomically(fs::path(LAB_BINARY_DIR) / "circuit_cards_record.png", lab::EncodePng(record->image));
}

void CircuitTasks(const SampleRun& run) {
  // Eleven units, each counted once: 4 steps, and 3 clicks + 4 sub-steps
  // in the stage.
  EXPECT_EQ(After(run.log, "autoplay: progress "),
            (std::vector<std::string>{"0%", "9.09%", "18.18%", "27.27%", "36.36%", "45.45%", "54.55%", "63.64%",
                                      "72.73%", "81.82%", "90.91%", "100%"}));
  // The stage's three models were clicked at three different places.
  const std::vector<std::string> boxClicks =
      After(run.log, "autoplay: click Exp/CircuitTasks(Clone)/clickModelBox at ");
  ASSERT_EQ(boxClicks.size(), 5u);
  EXPECT_EQ(std::set<std::string>(boxClicks.begin() + 2, boxClicks.end()).size(), 3u);

  // At exit: the marker boxes, the tips and the plugins are gone; the
  // experiment's models are all there.
  const lab::Json* exp = run.Exp();
  ASSERT_NE(exp, nullptr);
  EXPECT_EQ(Child(*exp, "Tip(Clone)"), nullptr);
  EXPECT_NE(Child(*exp, "GameOverView(Clone)"), nullptr);
  const lab::Json* root = Child(*exp, "CircuitTasks(Clone)");
  ASSERT_NE(root, nullptr);
  for (const char* gone : {"clickModelBox", "dragModelBox", "triggerModelBox", "targetModelBox"})
    EXPECT_EQ(Child(*root, gone), nullptr) << gone;
  for (const char* plugin : {"ExpPlugin_ClickAndDragModel", "ExpPlugin_ClickArbitrarilyModel"})
    EXPECT_FALSE(HasComponent(*root, plugin)) << plugin;
  for (const char* part : {"桌子", "电池盒", "电池", "灯座", "灯泡", "开关", "导线"})
    EXPECT_NE(Child(*root, part), nullptr) << part;

  // Frame 60, before the first click: the tilted table in its room.
  const SampleShot* shot = run.Shot(60);
  ASSERT_NE(shot, nullptr) << run.output;
  ExpectTheRoomBehind(*shot);
}

void CircuitQuiz(const SampleRun& run) {
  std::vector<std::string> answers = After(run.log, "autoplay: answer ");
  ASSERT_EQ(answers.size(), 3u);
  std::sort(answers.begin() + 1, answers.end());
  EXPECT_EQ(answers,
            (std::vector<std::string>{"小灯泡发光 (right)", "有电流流过小灯泡 (right)", "电路是通路 (right)"}));
  EXPECT_TRUE(After(run.log, "autoplay: toast ").empty()) << "no wrong answer, no toast";
  EXPECT_TRUE(After(run.log, "autoplay: hint mark ").empty()) << "no marks without three mistakes";
  // At exit: nothing left of the quiz.
  const lab::Json* exp = run.Exp();
  ASSERT_NE(exp, nullptr);
  EXPECT_NE(Child(*exp, "GameOverView(Clone)"), nullptr);
  for (const char* gone : {"Marquee(Clone)", "Hint(Clone)", "ExpError(Clone)", "YellowBoard(Clone)"})
    EXPECT_EQ(Child(*exp, gone), nullptr) << gone << " is still there";
}

// The focus dot pulses by its scale and the pulse is stopped mid-beat
// (a stopped clip leaves its values), so the dot's node must stand where the
// refracted rays meet: a dot drawn away from its node's origin is carried
// off by the pulse and left floating where the stop caught it.
void LensOptics(const SampleRun& run) {
  const lab::Json* exp = run.Exp();
  ASSERT_NE(exp, nullptr);
  const lab::Json* root = Child(*exp, "LensOptics(Clone)");
  ASSERT_NE(root, nullptr);
  const lab::Json* focus = Child(*root, "焦点");
  ASSERT_NE(focus, nullptr);
  EXPECT_TRUE((*focus)["active"].get<bool>());
  const std::array<float, 3> meet = {0.3f, 0.8f, 0};
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR((*focus)["position"][i].get<float>(), (*root)["position"][i].get<float>() + meet[i], 1e-3f)
        << "axis " << i;
    const float scale = (*focus)["scale"][i].get<float>();
    EXPECT_TRUE(scale >= 1 - 1e-3f && scale <= 2.2f + 1e-3f) << "axis " << i << " scale " << scale;
  }
}

void CircuitWiring(const SampleRun& run) {
  // The scene at exit: both laid wires are shown as tubes, the terminal
  // boxes and the tip overlay are gone, every label was closed.
  const lab::Json* exp = run.Exp();
  ASSERT_NE(exp, nullptr);
  const lab::Json* root = Child(*exp, "CircuitWiring(Clone)");
  ASSERT_NE(root, nullptr);
  for (const char* type : {"AnimationUtils", "ComponentUtils", "CameraUtils", "ModelUtils"})
    EXPECT_TRUE(HasComponent(*root, type)) << type;
  EXPECT_FALSE(HasComponent(*root, "ExpPlugin_ElectricWire"));
  EXPECT_FALSE(HasComponent(*root, "ExpPlugin_ElectricWire2"));
  // The plug model stays, hidden by the wire's animation (its renderer
  // removed) once the tube shows the wire.
  const lab::Json* plug = Child(*root, "插头");
  ASSERT_NE(plug, nullptr);
  EXPECT_FALSE(HasComponent(*plug, "MeshRenderer"));
  EXPECT_TRUE(HasComponent(*plug, "MeshFilter"));
  for (const char* wire : {"导线1", "导线2", "导线3"}) {
    const lab::Json* w = Child(*root, wire);
    ASSERT_NE(w, nullptr) << wire;
    EXPECT_TRUE((*w)["active"].get<bool>()) << wire;
    EXPECT_TRUE(HasComponent(*w, "TubeRenderer")) << wire;
  }
  for (const char* box : {"pointModelBox", "dragModelBox", "triggerModelBox", "targetModelBox"})
    EXPECT_EQ(Child(*root, box), nullptr) << box;
  EXPECT_EQ(Child(*exp, "Tip(Clone)"), nullptr);
  const lab::Json* labels = Child(*exp, "Labels");
  ASSERT_NE(labels, nullptr);
  EXPECT_TRUE((*labels)["children"].empty()) << (*labels)["children"].dump();
  EXPECT_TRUE(HasComponent(*labels, "LabelUtils"));

  // The frames while the second wire's plug is dragged to the switch (left
  // of the bulb): the red wire crosses the table's back edge left of the
  // bulb, the switch's socket is outlined green, the three labels show
  // white text on their dark plates, and their white leader lines run down
  // to the parts.
  ASSERT_FALSE(run.shots.empty()) << run.output;
  auto red = [](Rgb c) { return c.r > 170 && c.g < 90 && c.b < 90; };
  auto green = [](Rgb c) { return c.g > 200 && c.r < 90 && c.b < 90; };
  auto plate = [](Rgb c) {
    return std::abs(c.r - 0x1E) < 30 && std::abs(c.g - 0x3A) < 30 && std::abs(c.b - 0x5C) < 30;
  };
  auto white = [](Rgb c) { return c.r > 235 && c.g > 235 && c.b > 235; };
  const SampleShot* found = nullptr;
  for (const SampleShot& s : run.shots) {
    const lab::ImageData& im = s.image;
    ASSERT_EQ(im.width, 960);
    ASSERT_EQ(im.height, 540);
    const bool wire = Count(im, 0.43f, 0.60f, 0.47f, 0.66f, red) >= 4;
    const bool outline = Count(im, 0.36f, 0.58f, 0.45f, 0.70f, green) >= 6;
    const bool plates = Count(im, 0.28f, 0.43f, 0.72f, 0.53f, plate) > 3000;
    const bool text = Count(im, 0.28f, 0.43f, 0.72f, 0.53f, white) >= 30;
    // Leader lines: from the switch's plate down to the switch, from the
    // battery's to the battery.
    const bool leaders =
        Count(im, 0.35f, 0.55f, 0.39f, 0.60f, white) >= 4 && Count(im, 0.61f, 0.53f, 0.65f, 0.58f, white) >= 4;
    if (wire && outline && plates && text && leaders) {
      found = &s;
      break;
    }
  }
  ASSERT_NE(found, nullptr) << "no frame shows the pulled wire, the outlined partner and the labels with their lines; "
                               "frames in "
                            << (run.dir / "shots");
  ExpectTheRoomBehind(*found);
  // Kept for a person to look at.
  lab::WriteFileAtomically(fs::path(LAB_BINARY_DIR) / "circuit_wiring_pull.png", lab::EncodePng(found->image));
}

// The samples' rows; a folder without one gets the checks every run has.
const std::map<std::string, Expectations>& Table() {
  static const std::string tasks = "Exp/CircuitTasks(Clone)/";
  static const std::map<std::string, Expectations> table = {
      {"simple_circuit",
       {.firstShot = 195,
        .lastShot = 195,
        .road =
            {
                "加载资源成功",
                "开始初始化",
                // start: the start page, pressed
                "autoplay: panel Exp/StartExperiment(Clone)",
                "autoplay: click Exp/StartExperiment(Clone)/bg/start at (",
                "eventStep事件",
                // step 1: the hint line with its sound and the blackboard with
                // its narration, both in the same frame; the record is created
                // on the server meanwhile
                "autoplay: panel Exp/Hint(Clone)",
                "autoplay: panel Exp/BlackBoard(Clone)",
                "autoplay: sound 提示 on Exp/Hint(Clone)",
                "autoplay: sound 讲解 on Exp/BlackBoard(Clone)",
                "SERVER/api8101/brel/experimentdetails/createUnitySingle=====",
                "autoplay: click Exp/BlackBoard(Clone)/bg/continue at (",
                "eventStep事件",
                // step 2: the battery goes in, with its sound; the clip's end
                // completes the step
                "开始播放动画 电池放入",
                "autoplay: sound 放入 on Exp/Audios/放入",
                "动画 电池放入 播放完成！",
                "eventStep事件",
                // step 3: the switch closes, then the bulb lights
                "开始播放动画 开关闭合",
                "autoplay: sound 开关 on Exp/Audios/开关",
                "开始播放动画 灯泡发光",
                "动画 灯泡发光 播放完成！",
                "eventStep事件",
                // step 4: the yellow card; the bulb's end sound and the card's
                // sound start in the frame the card appears
                "autoplay: panel Exp/YellowBoard(Clone)",
                "autoplay: sound 叮 on Exp/Audios/叮",
                "autoplay: sound 注意 on Exp/YellowBoard(Clone)",
                "autoplay: click Exp/YellowBoard(Clone)/bg at (",
                "eventStep事件",
                // step 5: the blackboard with the meter template
                "autoplay: panel Exp/BlackBoard(Clone)",
                "autoplay: click Exp/BlackBoard(Clone)/bg/continue at (",
                "eventStep事件",
                // over: the end page, then the results screen: its report
                // opened and closed, and its quit button ends the player
                "没有步骤了",
                "autoplay: panel Exp/OverExperiment(Clone)",
                "autoplay: reached Exp/OverExperiment(Clone)",
                "SERVER/api8101/brel/experimentdetails/singleUnityClearing=====",
                "autoplay: panel Exp/GameOverView(Clone)",
                "autoplay: reached Exp/GameOverView(Clone)",
                "autoplay: click Exp/GameOverView(Clone)/Panel/bnts/report at (",
                "autoplay: click Exp/GameOverView(Clone)/ReportView(Clone)/Panel/ScrollView/close at (",
                "autoplay: click Exp/GameOverView(Clone)/Panel/bnts/quit at (",
                "点击了退出",
            },
        // A new hint line for each of the first three steps (the end page
        // removes the last); start and five steps each complete once.
        .counts = {{"autoplay: panel Exp/Hint(Clone)", 3},
                   {"eventStep事件", 6},
                   {"autoplay: panel Exp/BlackBoard(Clone)", 2}},
        .more = SimpleCircuit}},
      {"circuit_cards",
       {.width = 960,
        .height = 540,
        .firstShot = 60,
        .lastShot = 200,
        .shotEvery = 2,
        .road =
            {
                "autoplay: click Exp/StartExperiment(Clone)/bg/start at (",
                "eventStep事件",
                // step 1: the switch closes and the bulb lights while the copy
                // view records
                "开始播放动画 开关闭合",
                "开始播放动画 灯泡发光",
                "transcribe: 灯泡发光 recorded ",
                "动画 灯泡发光 播放完成！",
                "eventStep事件",
                // step 2: the continue card with the live view, the replay and the GIF
                "autoplay: panel Exp/Continue(Clone)",
                "autoplay: click Exp/Continue(Clone)/continue at (",
                "eventStep事件",
                // step 3: the chartlet, the feature card and the record panel,
                // folded and unfolded
                "autoplay: panel Exp/Chartlet(Clone)",
                "autoplay: panel Exp/Feature(Clone)",
                "autoplay: panel Exp/Record(Clone)",
                "autoplay: click Exp/Record(Clone)/view/close at (",
                "autoplay: click Exp/Record(Clone)/Button at (",
                "eventStep事件",
                // step 4: everything closed, the yellow board
                "autoplay: panel Exp/YellowBoard(Clone)",
                "autoplay: click Exp/YellowBoard(Clone)/bg at (",
                "eventStep事件",
                "没有步骤了",
                "autoplay: reached Exp/OverExperiment(Clone)",
                "autoplay: click Exp/GameOverView(Clone)/Panel/bnts/quit at (",
            },
        .more = CircuitCards}},
      {"circuit_quiz",
       {.road =
            {
                "autoplay: click Exp/StartExperiment(Clone)/bg/start at (",
                "eventStep事件",
                // step 1: the hint line with its sound; the battery goes in
                "autoplay: panel Exp/Hint(Clone)",
                "autoplay: sound 提示 on Exp/Hint(Clone)",
                "动画 电池放入 播放完成！",
                "eventStep事件",
                // step 2: single choice; the right answer closes the switch and
                // lights the bulb
                "autoplay: panel Exp/Marquee(Clone)",
                "autoplay: click Exp/Marquee(Clone)/PmList/Item",
                "autoplay: answer 小灯泡发光 (right)",
                "开始播放动画 开关闭合",
                "动画 灯泡发光 播放完成！",
                "eventStep事件",
                // step 3: multiple choice, both right answers, then confirm
                "autoplay: panel Exp/Marquee(Clone)",
                "autoplay: click Exp/Marquee(Clone)/duoxuan at (",
                "点击了多选",
                "eventStep事件",
                // step 4 and the end page
                "autoplay: click Exp/YellowBoard(Clone)/bg at (",
                "eventStep事件",
                "没有步骤了",
                "autoplay: reached Exp/OverExperiment(Clone)",
            },
        // Start and four steps each complete once; no error overlay.
        .counts = {{"eventStep事件", 5},
                   {"点击了多选", 1},
                   {"autoplay: panel Exp/ExpError(Clone)", 0},
                   {"autoplay: click Exp/GameOverView(Clone)/Panel/bnts/quit", 1}},
        .more = CircuitQuiz}},
      {"circuit_tasks",
       {.firstShot = 60,
        .lastShot = 60,
        .road =
            {
                "autoplay: click Exp/StartExperiment(Clone)/bg/start at (",
                "eventStep事件",
                "autoplay: click Exp/BlackBoard(Clone)/bg/continue at (",
                "eventStep事件",
                // the battery: a click where it goes, then its clip
                "autoplay: panel Exp/Tip(Clone)",
                "autoplay: click " + tasks + "clickModelBox at (",
                "开始播放动画 电池放入",
                "动画 电池放入 播放完成！",
                "eventStep事件",
                // the bulb: dragged onto its holder, then it settles
                "autoplay: press " + tasks + "dragModelBox at (",
                "autoplay: drag " + tasks + "dragModelBox onto " + tasks + "targetModelBox at (",
                "开始播放动画 灯泡放入",
                "动画 灯泡放入 播放完成！",
                "eventStep事件",
                // the switch closes and the bulb lights
                "autoplay: click " + tasks + "clickModelBox at (",
                "开始播放动画 开关闭合",
                "开始播放动画 灯泡发光",
                "eventStep事件",
                // the stage: the switch (a card and a board), the bulb, the battery
                "autoplay: click " + tasks + "clickModelBox at (",
                "autoplay: panel Exp/YellowBoard(Clone)",
                "autoplay: click Exp/YellowBoard(Clone)/bg at (",
                "autoplay: panel Exp/BlackBoard(Clone)",
                "autoplay: click Exp/BlackBoard(Clone)/bg/continue at (",
                "autoplay: click " + tasks + "clickModelBox at (",
                "autoplay: click Exp/YellowBoard(Clone)/bg at (",
                "autoplay: click " + tasks + "clickModelBox at (",
                "autoplay: click Exp/YellowBoard(Clone)/bg at (",
                "开始播放动画 灯泡发光",
                "eventStep事件",
                "没有步骤了",
                "autoplay: reached Exp/OverExperiment(Clone)",
                "autoplay: click Exp/GameOverView(Clone)/Panel/bnts/quit at (",
            },
        // Start and five steps each complete once; the drag landed the first time.
        .counts = {{"eventStep事件", 6}, {"拖放失败", 0}},
        .more = CircuitTasks}},
      {"lens_optics",
       {.road =
            {
                "autoplay: click Exp/StartExperiment(Clone)/bg/start at (",
                "开始播放动画 光线折射",
                "动画 光线折射 播放完成！",
                "开始播放动画 焦点闪烁",
                "autoplay: panel Exp/Marquee(Clone)",
                "没有步骤了",
            },
        .more = LensOptics}},
      {"circuit_wiring",
       {.width = 960,
        .height = 540,
        .firstShot = 40,
        .lastShot = 160,
        .shotEvery = 1,
        .road =
            {
                "autoplay: click Exp/StartExperiment(Clone)/bg/start at (",
                "eventStep事件",
                // step 1: the labels and the board
                "autoplay: click Exp/BlackBoard(Clone)/bg/continue at (",
                "eventStep事件",
                // step 2: battery to bulb; the wire's animation shows the laid wire
                "接线",
                "autoplay: wire Exp/CircuitWiring(Clone)/pointModelBox to Exp/CircuitWiring(Clone)/pointModelBox",
                "开始播放动画 导线1接通",
                "动画 导线1接通 播放完成！",
                "eventStep事件",
                // step 3: the plug on the battery's wire into the switch's socket
                "autoplay: wire Exp/CircuitWiring(Clone)/dragModelBox to Exp/CircuitWiring(Clone)/targetModelBox",
                "开始播放动画 导线2接通",
                "动画 导线2接通 播放完成！",
                "eventStep事件",
                // step 4: the close-up while the switch closes and the bulb
                // lights, then back
                "开始播放动画 开关闭合",
                "开始播放动画 灯泡发光",
                "动画 灯泡发光 播放完成！",
                "eventStep事件",
                // step 5: a timed camera move under the last board
                "autoplay: click Exp/BlackBoard(Clone)/bg/continue at (",
                "eventStep事件",
                "没有步骤了",
                "autoplay: reached Exp/OverExperiment(Clone)",
                "autoplay: click Exp/GameOverView(Clone)/Panel/bnts/quit at (",
            },
        // Each wire was laid by one pull; start and five steps complete once each.
        .counts = {{"autoplay: wire ", 2}, {"拖放失败", 0}, {"eventStep事件", 6}},
        .more = CircuitWiring}},
  };
  return table;
}

class EveryExperiment : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("lab_every_" + std::to_string(::getpid()) + "_" + GetParam());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  // One headless autoplayed run of the packed sample at the row's window
  // size, with the row's screenshots, against its own development server.
  void Play(const std::string& name, const Expectations& row, SampleRun& run) {
    const fs::path contentRoot = fs::path(LAB_BINARY_DIR) / "content-root";
    const fs::path script = contentRoot / "scripts" / (name + ".json");
    ASSERT_TRUE(fs::is_regular_file(script)) << "not packed: " << script;
    fs::create_directories(dir / "data");
    fs::copy(contentRoot / "win", dir / "data/win", fs::copy_options::recursive);
    RunServer server;
    lab::Json launch = {{"exePath", script.string()},
                        {"userInfo", {{"id", 7}, {"username", "学生"}, {"permission", 1}}},
                        {"expInfo", {{"markname", name}}},
                        {"userAgent", "labplayer tests"},
                        {"expType", "single"}};
    RunServer::Launch(launch);
    // The frame cap is only a guard against a hang: a whole run ends by itself.
    std::vector<std::string> args = {"--headless",   "--autoplay",
                                     "--frames",     "6000",
                                     "--data-dir",   (dir / "data").string(),
                                     "--resources",  (fs::path(LAB_BINARY_DIR) / "resources").string(),
                                     "--log-file",   (dir / "log.txt").string(),
                                     "--dump-scene", (dir / "scene.json").string()};
    if (row.width > 0)
      args.insert(args.end(), {"--window-size", std::to_string(row.width) + "x" + std::to_string(row.height)});
    std::string frames;
    for (int f = row.firstShot; f <= row.lastShot; f += row.shotEvery)
      frames += (frames.empty() ? "" : ",") + std::to_string(f);
    if (!frames.empty())
      args.insert(args.end(), {"--screenshot-dir", (dir / "shots").string(), "--screenshot-at", frames});
    for (const std::string& a : server.Args()) args.push_back(a);
    args.push_back("unity" + lab::Base64Encode(launch.dump()));
    const RunResult result = RunPlayer(args, "SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy");
    run.name = name;
    run.dir = dir;
    run.output = result.output;
    ASSERT_EQ(result.status, 0) << result.output;
    // The server's port differs from run to run.
    const std::string base = server.Server().BaseUrl();
    run.log = Lines(dir / "log.txt");
    for (std::string& line : run.log)
      for (size_t at; (at = line.find(base)) != std::string::npos;) line.replace(at, base.size(), "SERVER");
    ASSERT_FALSE(run.log.empty()) << result.output;
    run.dump = lab::Json::parse(lab::ReadWholeFile(dir / "scene.json").value_or("{}"));
    for (auto [what, into] : {std::pair{"records", &run.records}, std::pair{"reports", &run.reports}}) {
      const lab::Json rows = server.Server().Control(what);
      if (rows.is_object() && rows.contains(what)) *into = rows[what];
    }
    for (int f = row.firstShot; f <= row.lastShot; f += row.shotEvery) {
      auto bytes = lab::ReadWholeFile(dir / "shots" / ("frame-" + std::to_string(f) + ".png"));
      if (!bytes) continue;
      if (auto image = lab::DecodeImage(*bytes, "screenshot")) run.shots.push_back({f, std::move(*image)});
    }
  }
  fs::path dir;
};

TEST_P(EveryExperiment, IsCheckedCleanAndAutoplaysToItsResultsScreen) {
  const std::string name = GetParam();
  const fs::path source = fs::path(LAB_SOURCE_DIR) / "content/experiments" / name;
  const std::string gen = Quote((fs::path(LAB_BINARY_DIR) / "content-gen").string());
  const RunResult check = RunShell(Quote(LAB_LABCHECK) + " --source " + gen + " " + Quote(source.string()));
  EXPECT_EQ(check.status, 0) << check.output;
  EXPECT_NE(check.output.find("labcheck: 0 errors, 0 warnings"), std::string::npos) << check.output;
  // The checker's own play, in its process, agrees.
  const RunResult play =
      RunShell(Quote(LAB_LABCHECK) + " --play --quiet --source " + gen + " " + Quote(source.string()));
  EXPECT_EQ(play.status, 0) << play.output;
  EXPECT_NE(play.output.find(": plays to the end in "), std::string::npos) << play.output;

  const auto found = Table().find(name);
  const Expectations row = found == Table().end() ? Expectations{} : found->second;
  SampleRun run;
  Play(name, row, run);
  if (HasFatalFailure()) return;

  // What every run shows: the end, the results screen, its quit button.
  const std::vector<std::string> info = run.Info();
  for (const char* line : {"没有步骤了", "autoplay: progress 100%", "autoplay: reached Exp/GameOverView(Clone)",
                           "autoplay: click Exp/GameOverView(Clone)/Panel/bnts/quit at ("})
    EXPECT_GE(CountStartingWith(info, line), 1) << line << "\n" << run.output;
  // No error, no failed assertion, no escaped exception; warnings only as
  // the row names them.
  for (const char* tag : {"[E] ", "[A] ", "[X] "}) EXPECT_EQ(WithTag(run.log, tag), std::vector<std::string>{}) << tag;
  // A window smaller than 800x600 (the rows' 960x540 is) is told once.
  const bool small = row.width > 0 && (row.width < 800 || row.height < 600);
  const std::string smallWindow = "Player: the window is " + std::to_string(row.width) + "x" +
                                  std::to_string(row.height) + ", smaller than 800x600 in width or height";
  int told = 0;
  for (const std::string& w : WithTag(run.log, "[W] ")) {
    if (StartsWith(w, smallWindow)) {
      ++told;
      continue;
    }
    EXPECT_TRUE(row.knownWarnings.count(w)) << "unexpected warning: " << w;
  }
  EXPECT_EQ(told, small ? 1 : 0) << "the small window is not told once";

  // The row's road, in order, and its counts.
  size_t at = 0;
  for (const std::string& expected : row.road) {
    while (at < info.size() && !StartsWith(info[at], expected)) ++at;
    ASSERT_LT(at, info.size()) << "not seen in order: \"" << expected << "\"\n" << run.output;
    ++at;
  }
  for (const auto& [prefix, n] : row.counts) EXPECT_EQ(CountStartingWith(info, prefix), n) << prefix;
  if (row.more) row.more(run);
}

// The folder name becomes part of the test's name, and GoogleTest accepts only letters, digits and
// underscores there, so a folder called "my-circuit" would be rejected.
INSTANTIATE_TEST_SUITE_P(Content, EveryExperiment, ::testing::ValuesIn(ExperimentFolders()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

// Two runs of the same sample, each from a fresh data folder against a fresh
// server, save the same pictures byte for byte: named ones (board, yellow
// card, results screen, ...) and frames. Text is where a run's history shows
// first (glyphs placed in the atlas in another order filter a level apart at
// their edges), so samples with boards, cards and a quiz at 1280x720.
class PlaysTwice : public EveryExperiment {};

TEST_P(PlaysTwice, ToTheSameScreenshots) {
  Expectations row;
  row.width = 1280;
  row.height = 720;
  row.firstShot = 60;
  row.lastShot = 600;
  row.shotEvery = 270;
  const fs::path base = dir;
  std::vector<fs::path> shots;
  for (const char* name : {"a", "b"}) {
    dir = base / name;
    SampleRun run;
    Play(GetParam(), row, run);
    if (HasFatalFailure()) return;
    shots.push_back(dir / "shots");
  }
  dir = base;
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(shots[0])) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_GE(names.size(), 5u) << "named pictures and frames";
  for (const std::string& name : names) {
    const auto a = lab::ReadWholeFile(shots[0] / name);
    const auto b = lab::ReadWholeFile(shots[1] / name);
    ASSERT_TRUE(a && b) << name << " is missing from the second run";
    if (*a == *b) continue;
    const auto ia = lab::DecodeImage(*a, name), ib = lab::DecodeImage(*b, name);
    ASSERT_TRUE(ia && ib && ia->width == ib->width && ia->height == ib->height) << name;
    int differ = 0;
    std::string first;
    for (int y = 0; y < ia->height; ++y)
      for (int x = 0; x < ia->width; ++x) {
        const size_t at = (static_cast<size_t>(y) * ia->width + x) * 4;
        if (std::equal(ia->rgba.begin() + at, ia->rgba.begin() + at + 4, ib->rgba.begin() + at)) continue;
        if (differ++ < 5) first += " (" + std::to_string(x) + "," + std::to_string(y) + ")";
      }
    ADD_FAILURE() << name << ": " << differ << " pixels differ between two runs, first at" << first;
  }
}

INSTANTIATE_TEST_SUITE_P(Samples, PlaysTwice, ::testing::Values("lens_optics", "circuit_quiz"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
