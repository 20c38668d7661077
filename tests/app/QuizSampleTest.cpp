// The quiz sample (content/experiments/circuit_quiz) played from start to
// end by the real labplayer, headless on the deterministic clock, with
// autoplay answering its two questions through injected clicks. The run
// answering straight away is circuit_quiz's row in EveryExperimentTest;
// here: two runs draw the same answers, and three wrong answers to each
// question first, checked through the log (autoplay logs each panel, toast,
// answer, click and hint mark it sees) and through screenshots.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/PlayerRun.h"
#include "platform/core/Json.h"
#include "platform/core/Paths.h"
#include "platform/io/Codec.h"
#include "platform/io/Image.h"

namespace fs = std::filesystem;

namespace {

using namespace lab::test;

const fs::path kContentRoot = fs::path(LAB_BINARY_DIR) / "content-root";
const fs::path kScript = kContentRoot / "scripts/circuit_quiz.json";

// Every expected line appears, in this order, among the information lines.
void ExpectRoad(const std::vector<std::string>& log, const std::vector<std::string>& road, const std::string& output) {
  const std::vector<std::string> info = WithTag(log, "[I] ");
  size_t at = 0;
  for (const std::string& expected : road) {
    while (at < info.size() && !StartsWith(info[at], expected)) ++at;
    ASSERT_LT(at, info.size()) << "not seen in order: \"" << expected << "\"\n" << output;
    ++at;
  }
}

class QuizSample : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("lab_quiz_sample_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    ASSERT_TRUE(fs::is_regular_file(kScript)) << "the packed sample content is missing: build the lab_content target";
  }
  void TearDown() override { fs::remove_all(dir); }

  std::vector<std::string> Play(const std::vector<std::string>& extra = {}) {
    const fs::path data = dir / "data";
    fs::remove_all(data);
    fs::create_directories(data);
    fs::copy(kContentRoot / "win", data / "win", fs::copy_options::recursive);
    fs::remove(dir / "log.txt");
    RunServer server;
    lab::Json launch = {
        {"exePath", kScript.string()},
        {"userInfo", {{"id", 7}, {"username", "学生"}, {"permission", 1}, {"headportrait", "sys/386.webp"}}},
        {"expInfo", {{"markname", "circuit_quiz"}}},
        {"userAgent", "labplayer tests"},
        {"expType", "single"}};
    std::vector<std::string> args = {"--headless", "--autoplay", "--data-dir", data.string(), "--resources",
                                     (fs::path(LAB_BINARY_DIR) / "resources").string(), "--log-file",
                                     (dir / "log.txt").string(), "--dump-scene", (dir / "scene.json").string(),
                                     // Only a guard against a hang: the run ends by itself.
                                     "--frames", "6000"};
    RunServer::Launch(launch);
    for (const std::string& a : server.Args()) args.push_back(a);
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back("unity" + lab::Base64Encode(launch.dump()));
    const RunResult run = RunPlayer(args, "SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy");
    status = run.status;
    output = run.output;
    // The server's port differs from run to run.
    std::vector<std::string> lines = Lines(dir / "log.txt");
    for (std::string& line : lines)
      for (size_t at; (at = line.find(server.Server().BaseUrl())) != std::string::npos;)
        line.replace(at, server.Server().BaseUrl().size(), "SERVER");
    return lines;
  }

  // What every whole run ends with: the end page, nothing left of the
  // quiz, no error.
  void ExpectCleanEnd(const std::vector<std::string>& log) {
    EXPECT_EQ(After(log, "eventStep事件").size(), 5u) << "start and four steps each complete once";
    EXPECT_EQ(After(log, "autoplay: click Exp/GameOverView(Clone)/Panel/bnts/quit").size(), 1u) << output;
    for (const char* tag : {"[E] ", "[A] ", "[X] "}) EXPECT_EQ(WithTag(log, tag), std::vector<std::string>{}) << tag;
    // The 960x540 window is smaller than 800x600 in height: told once.
    const std::set<std::string> knownGaps = {
        "Player: the window is 960x540, smaller than 800x600 in width or height; the player goes on, but its layout "
        "is not guaranteed (texts may be cut, panels may meet)"};
    for (const std::string& w : WithTag(log, "[W] ")) EXPECT_TRUE(knownGaps.count(w)) << "unexpected warning: " << w;
    const lab::Json dump = lab::Json::parse(lab::ReadWholeFile(dir / "scene.json").value_or("{}"));
    const lab::Json* exp = Root(dump, "Exp");
    ASSERT_NE(exp, nullptr);
    EXPECT_NE(Child(*exp, "GameOverView(Clone)"), nullptr);
    for (const char* gone : {"Marquee(Clone)", "Hint(Clone)", "ExpError(Clone)", "YellowBoard(Clone)"})
      EXPECT_EQ(Child(*exp, gone), nullptr) << gone << " is still there";
  }

  fs::path dir;
  int status = -1;
  std::string output;
};

// Headless runs repeat exactly, the drawn and shuffled answers too.
TEST_F(QuizSample, TwoHeadlessRunsDrawTheSameAnswersInTheSameOrder) {
  const std::vector<std::string> first = Play({"--autoplay-mistakes", "2"});
  ASSERT_EQ(status, 0) << output;
  const std::vector<std::string> second = Play({"--autoplay-mistakes", "2"});
  ASSERT_EQ(status, 0) << output;
  EXPECT_FALSE(After(first, "autoplay: answer ").empty());
  EXPECT_EQ(first, second);
}

TEST_F(QuizSample, ThreeMistakesAQuestionToastShowTheOverlayAndThenTheMarks) {
  const fs::path shots = dir / "shots";
  std::string frames;
  for (int f = 150; f <= 600; f += 6) frames += (frames.empty() ? "" : ",") + std::to_string(f);
  const std::vector<std::string> log = Play({"--autoplay-mistakes", "3", "--window-size", "960x540", "--screenshot-dir",
                                             shots.string(), "--screenshot-at", frames, "--dump-scene-at", frames});
  ASSERT_EQ(status, 0) << output;

  // Single choice: three wrong items, each with its toast and overlay
  // (closed before the next try); the mark of the right item after the
  // third; then the right one.
  std::vector<std::string> road;
  for (int i = 0; i < 3; ++i) {
    road.insert(road.end(), {"autoplay: click Exp/Marquee(Clone)/PmList/Item", "autoplay: answer ",
                             "autoplay: panel Exp/ExpError(Clone)", "autoplay: toast 请选择正确答案"});
    if (i == 2) road.push_back("autoplay: hint mark Exp/Marquee(Clone)/PmList/Item");
    road.insert(road.end(), {"autoplay: click Exp/ExpError(Clone)/panel/close at (", "关闭"});
  }
  road.insert(road.end(), {"autoplay: answer 小灯泡发光 (right)", "开始播放动画 开关闭合", "eventStep事件"});
  // Multiple choice: confirm with nothing, with one right answer, with
  // both right answers and a wrong one; the two marks; then right.
  for (const char* toast : {"请选择正确答案", "多选至少选择两个答案", "答案错误请重新选择"}) {
    road.insert(road.end(), {"autoplay: click Exp/Marquee(Clone)/duoxuan at (", "点击了多选",
                             "autoplay: panel Exp/ExpError(Clone)", std::string("autoplay: toast ") + toast});
    if (std::string(toast) == "答案错误请重新选择")
      road.insert(road.end(),
                  {"autoplay: hint mark Exp/Marquee(Clone)/PmList/Item", "autoplay: hint mark Exp/Marquee(Clone)"});
    road.push_back("关闭");
  }
  road.insert(road.end(), {"autoplay: click Exp/Marquee(Clone)/duoxuan at (", "点击了多选", "eventStep事件",
                           "autoplay: reached Exp/OverExperiment(Clone)"});
  ExpectRoad(log, road, output);

  const std::vector<std::string> answers = After(log, "autoplay: answer ");
  ASSERT_GE(answers.size(), 4u);
  std::set<std::string> wrongTapped(answers.begin(), answers.begin() + 3);
  EXPECT_EQ(wrongTapped.size(), 3u) << "three different wrong items";
  for (const std::string& a : wrongTapped) EXPECT_NE(a.find("(wrong)"), std::string::npos) << a;
  // The quiz's toasts (besides the one that tells of the small window).
  std::vector<std::string> toasts = After(log, "autoplay: toast ");
  std::erase(toasts, "窗口太小（至少800×600），界面可能显示不全");
  EXPECT_EQ(toasts.size(), 6u);
  EXPECT_EQ(After(log, "autoplay: panel Exp/ExpError(Clone)").size(), 6u);
  EXPECT_EQ(After(log, "关闭").size(), 6u);
  EXPECT_EQ(After(log, "autoplay: hint mark ").size(), 3u) << "one right item, then two";
  EXPECT_EQ(After(log, "点击了多选").size(), 4u);
  ExpectCleanEnd(log);

  // A frame of the multiple choice after the marks came up: the question
  // with its red mode mark in the hint line, dark items with white text,
  // and the green marks of the two right items.
  struct Rgb {
    int r, g, b;
  };
  auto count = [](const lab::ImageData& im, float x0, float y0, float x1, float y1,
                  const std::function<bool(Rgb)>& pass) {
    int n = 0;
    for (int y = static_cast<int>(y0 * im.height); y < static_cast<int>(y1 * im.height); ++y)
      for (int x = static_cast<int>(x0 * im.width); x < static_cast<int>(x1 * im.width); ++x) {
        const std::uint8_t* p = im.rgba.data() + (static_cast<size_t>(y) * im.width + x) * 4;
        n += pass({p[0], p[1], p[2]});
      }
    return n;
  };
  auto red = [](Rgb c) { return c.r > 200 && c.g < 70 && c.b < 70; };
  auto mark = [](Rgb c) { return c.r < 90 && c.g > 180 && c.b < 80; };  // #26DD00
  auto white = [](Rgb c) { return c.r > 225 && c.g > 225 && c.b > 225; };
  auto dark = [](Rgb c) { return c.r + c.g + c.b < 330 && c.b > c.r; };  // the slate items
  int found = 0;
  for (const auto& entry : fs::directory_iterator(shots)) {
    const std::optional<std::string> bytes = lab::ReadWholeFile(entry.path());
    std::optional<lab::ImageData> im = bytes ? lab::DecodeImage(*bytes, entry.path().string()) : std::nullopt;
    ASSERT_TRUE(im) << entry.path();
    ASSERT_EQ(im->width, 960);
    // The hint line (top band) with the red mark; two marks at the items' right ends.
    if (count(*im, 0.15f, 0.08f, 0.85f, 0.15f, red) < 40) continue;
    if (count(*im, 0.74f, 0.15f, 0.82f, 0.8f, mark) < 500) continue;
    ++found;
    // Five dark item panels down the middle, with white answer text on them.
    EXPECT_GT(count(*im, 0.3f, 0.17f, 0.7f, 0.8f, dark), 960 * 540 / 10) << entry.path();
    EXPECT_GT(count(*im, 0.3f, 0.17f, 0.7f, 0.8f, white), 600) << entry.path();
    // The question itself in the hint's green.
    EXPECT_GT(count(*im, 0.2f, 0.08f, 0.8f, 0.15f, [](Rgb c) { return c.g > 200 && c.r < 80 && c.b < 90; }), 300)
        << entry.path();
  }
  EXPECT_GT(found, 0) << "no screenshot shows the multiple choice with its marks";

  // Not by colour alone: a chosen (green) answer shows its check mark, a
  // wrong (red) one its cross, a plain (white) one neither.
  int chosen = 0, wrong = 0, plain = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().filename().string().rfind("scene-", 0) != 0) continue;
    const lab::Json dump = lab::ParseJsonOrThrow(lab::ReadWholeFile(entry.path()).value_or("{}"));
    const lab::Json* exp = Root(dump, "Exp");
    const lab::Json* quiz = exp ? Child(*exp, "Marquee(Clone)") : nullptr;
    const lab::Json* list = quiz ? Child(*quiz, "PmList") : nullptr;
    if (!list) continue;
    for (const lab::Json& item : (*list)["children"]) {
      const lab::Json* text = Child(item, "text");
      const lab::Json* check = Child(item, "chosen");
      const lab::Json* cross = Child(item, "wrong");
      ASSERT_TRUE(text && check && cross) << entry.path();
      if (!text->value("onScreen", false) || !text->contains("color")) continue;
      const lab::Json& c = (*text)["color"];
      const bool green = c[0] < 0.1 && c[1] > 0.5, red = c[0] > 0.9 && c[1] < 0.1;
      const std::string where = entry.path().filename().string() + " " + item["name"].get<std::string>();
      EXPECT_EQ((*check)["onScreen"], green) << where;
      EXPECT_EQ((*cross)["onScreen"], red) << where;
      chosen += green;
      wrong += red;
      plain += !green && !red;
    }
  }
  EXPECT_GT(chosen, 0) << "no dump shows a chosen answer";
  EXPECT_GT(wrong, 0) << "no dump shows a wrong answer";
  EXPECT_GT(plain, 0) << "no dump shows an answer left alone";
}

}  // namespace
