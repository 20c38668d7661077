// The cards sample experiment (content/experiments/circuit_cards), played
// from start to end by the real labplayer: headless, on the deterministic
// clock, autoplay pressing the cards and the record panel's buttons through
// injected clicks. A recording of the bulb lighting up is made in the first
// step; the continue card then shows a live close-up of the bulb, the
// replay of the recording and an animated GIF; a feature card, a chartlet
// and the record panel follow. Checked through the log, the scene left at
// exit and the frames on screen.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "app/PlayerRun.h"
#include "app/SampleShotsRun.h"
#include "platform/core/Json.h"
#include "platform/core/Paths.h"
#include "platform/io/Codec.h"
#include "platform/io/Image.h"

namespace fs = std::filesystem;

namespace {

using namespace lab::test;

constexpr int kW = 960, kH = 540;
constexpr int kFirstShot = 60, kLastShot = 200, kShotEvery = 2;

struct CircuitCardsAutoplaySample {
  static constexpr const char* name = "circuit_cards";
  static constexpr int width = kW, height = kH;
  static constexpr int firstShot = kFirstShot, lastShot = kLastShot, shotEvery = kShotEvery;
};
using CircuitCardsAutoplay = SampleShotsRun<CircuitCardsAutoplaySample>;
using Shot = SampleShot;

TEST_F(CircuitCardsAutoplay, RecordsTheBulbShowsTheCardsAndPlaysToTheEndPage) {
  const std::vector<std::string> road = {
      "autoplay: click Exp/StartExperiment(Clone)/bg/start at (",
      "eventStep事件",
      // step 1: the switch closes and the bulb lights while the copy view records
      "开始播放动画 开关闭合",
      "开始播放动画 灯泡发光",
      "transcribe: 灯泡发光 recorded ",
      "动画 灯泡发光 播放完成！",
      "eventStep事件",
      // step 2: the continue card with the live view, the replay and the GIF
      "autoplay: panel Exp/Continue(Clone)",
      "autoplay: click Exp/Continue(Clone)/continue at (",
      "eventStep事件",
      // step 3: the chartlet, the feature card and the record panel, folded and unfolded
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
  };
  const std::vector<std::string> info = WithTag(log, "[I] ");
  size_t at = 0;
  for (const std::string& expected : road) {
    while (at < info.size() && !StartsWith(info[at], expected)) ++at;
    ASSERT_LT(at, info.size()) << "not seen in order: \"" << expected << "\"\n" << output;
    ++at;
  }
  // 1.6 s recorded at 30 frames a second.
  for (const std::string& line : info)
    if (StartsWith(line, "transcribe: 灯泡发光 recorded ")) {
      const int frames = std::stoi(line.substr(std::string("transcribe: 灯泡发光 recorded ").size()));
      EXPECT_NEAR(frames, 48, 2) << line;
    }
  for (const char* tag : {"[E] ", "[A] ", "[X] "}) EXPECT_EQ(WithTag(log, tag), std::vector<std::string>{}) << tag;
  const std::set<std::string> knownGaps = {};
  for (const std::string& w : WithTag(log, "[W] ")) EXPECT_TRUE(knownGaps.count(w)) << "unexpected warning: " << w;

  // The scene at exit: the cards, the chartlet, the record panel, the
  // recording object and every live-view camera are gone.
  const lab::Json dump = lab::Json::parse(lab::ReadWholeFile(dir / "scene.json").value_or("{}"));
  const lab::Json* exp = Root(dump, "Exp");
  ASSERT_NE(exp, nullptr);
  for (const char* panel : {"Continue(Clone)", "Feature(Clone)", "Chartlet(Clone)", "Record(Clone)"})
    EXPECT_EQ(Child(*exp, panel), nullptr) << panel;
  const lab::Json* root = Child(*exp, "CircuitCards(Clone)");
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(Child(*root, "Camera"), nullptr);
  EXPECT_EQ(Child(*root, "transcribe"), nullptr);
}

TEST_F(CircuitCardsAutoplay, FramesShowTheLiveViewWithItsLeaderLineTheReplayTheGifAndThenTheRecordPanel) {
  ASSERT_FALSE(shots.empty()) << output;
  // The bulb's glass is pale yellow; the leader line white; the GIF is white with a dark loop, a
  // red charge dot and a yellow bulb; the record panel is light grey with
  // the meter's red needle.
  auto glass = [](Rgb c) { return c.r > 200 && c.g > 180 && c.b < 170 && c.r - c.b > 70; };
  auto white = [](Rgb c) { return c.r > 240 && c.g > 240 && c.b > 240; };
  auto red = [](Rgb c) { return c.r > 170 && c.g < 90 && c.b < 90; };
  auto gifBulb = [](Rgb c) { return c.r > 230 && c.g > 170 && c.g < 225 && c.b < 90; };
  const Shot* card = nullptr;
  const Shot* record = nullptr;
  for (const Shot& s : shots) {
    const lab::ImageData& im = s.image;
    ASSERT_EQ(im.width, kW);
    ASSERT_EQ(im.height, kH);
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
  ASSERT_NE(card, nullptr) << "no frame from " << kFirstShot << " to " << kLastShot
                           << " shows the card's live view, replay and GIF; frames in " << (dir / "shots");
  ASSERT_NE(record, nullptr) << "no frame shows the record panel and the chartlet; frames in " << (dir / "shots");
  EXPECT_LT(card->frame, record->frame);
  // Kept for a person to look at.
  lab::WriteFileAtomically(fs::path(LAB_BINARY_DIR) / "circuit_cards_card.png", lab::EncodePng(card->image));
  lab::WriteFileAtomically(fs::path(LAB_BINARY_DIR) / "circuit_cards_record.png", lab::EncodePng(record->image));
}

}  // namespace
