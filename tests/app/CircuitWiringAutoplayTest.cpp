// The wiring sample experiment (content/experiments/circuit_wiring),
// played from start to end by the real labplayer: headless, on the
// deterministic clock, autoplay pressing the boards and laying both wires
// through injected pointer input (press on a terminal, pull, release on
// its partner; drag the plug of the second wire into its socket). Checked through the log, the scene left at exit and
// the frames on screen while the second wire's plug is dragged: the wire, the outlined socket, the labels and their
// leader lines.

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
constexpr int kFirstShot = 40, kLastShot = 160, kShotEvery = 1;

struct CircuitWiringAutoplaySample {
  static constexpr const char* name = "circuit_wiring";
  static constexpr int width = kW, height = kH;
  static constexpr int firstShot = kFirstShot, lastShot = kLastShot, shotEvery = kShotEvery;
};
using CircuitWiringAutoplay = SampleShotsRun<CircuitWiringAutoplaySample>;
using Shot = SampleShot;

TEST_F(CircuitWiringAutoplay, LaysBothWiresAndPlaysToTheEndPage) {
  const std::vector<std::string> road = {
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
      // step 4: the close-up while the switch closes and the bulb lights, then back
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
  };
  const std::vector<std::string> info = WithTag(log, "[I] ");
  size_t at = 0;
  for (const std::string& expected : road) {
    while (at < info.size() && !StartsWith(info[at], expected)) ++at;
    ASSERT_LT(at, info.size()) << "not seen in order: \"" << expected << "\"\n" << output;
    ++at;
  }
  // Each wire was laid by one pull; start and five steps complete once each.
  EXPECT_EQ(CountStartingWith(info, "autoplay: wire "), 2);
  EXPECT_EQ(CountStartingWith(info, "拖放失败"), 0);
  EXPECT_EQ(CountStartingWith(info, "eventStep事件"), 6);
  for (const char* tag : {"[E] ", "[A] ", "[X] "}) EXPECT_EQ(WithTag(log, tag), std::vector<std::string>{}) << tag;
  const std::set<std::string> knownGaps = {};
  for (const std::string& w : WithTag(log, "[W] ")) EXPECT_TRUE(knownGaps.count(w)) << "unexpected warning: " << w;

  // The scene at exit: both laid wires are shown as tubes, the terminal
  // boxes and the tip overlay are gone, every label was closed.
  const lab::Json dump = lab::Json::parse(lab::ReadWholeFile(dir / "scene.json").value_or("{}"));
  const lab::Json* exp = Root(dump, "Exp");
  ASSERT_NE(exp, nullptr);
  const lab::Json* root = Child(*exp, "CircuitWiring(Clone)");
  ASSERT_NE(root, nullptr);
  for (const char* type : {"AnimationUtils", "ComponentUtils", "CameraUtils", "ModelUtils"})
    EXPECT_TRUE(HasComponent(*root, type)) << type;
  EXPECT_FALSE(HasComponent(*root, "ExpPlugin_ElectricWire"));
  EXPECT_FALSE(HasComponent(*root, "ExpPlugin_ElectricWire2"));
  // The plug model stays, hidden by the wire's animation (its renderer removed) once the tube shows the wire.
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
}

TEST_F(CircuitWiringAutoplay, FramesShowTheDraggedWireTheOutlinedSocketAndLabelsWithLeaderLines) {
  ASSERT_FALSE(shots.empty()) << output;
  // While the second wire's plug is dragged to the switch (left of the
  // bulb): the red wire crosses the table's back edge left of the bulb, the
  // switch's socket is outlined green, the three labels show white text on
  // their dark plates, and their white leader lines run down to the parts.
  auto red = [](Rgb c) { return c.r > 170 && c.g < 90 && c.b < 90; };
  auto green = [](Rgb c) { return c.g > 200 && c.r < 90 && c.b < 90; };
  auto plate = [](Rgb c) {
    return std::abs(c.r - 0x1E) < 30 && std::abs(c.g - 0x3A) < 30 && std::abs(c.b - 0x5C) < 30;
  };
  auto white = [](Rgb c) { return c.r > 235 && c.g > 235 && c.b > 235; };
  const Shot* found = nullptr;
  for (const Shot& s : shots) {
    const lab::ImageData& im = s.image;
    ASSERT_EQ(im.width, kW);
    ASSERT_EQ(im.height, kH);
    const bool wire = Count(im, 0.43f, 0.60f, 0.47f, 0.66f, red) >= 4;
    const bool outline = Count(im, 0.36f, 0.58f, 0.45f, 0.70f, green) >= 6;
    const bool plates = Count(im, 0.28f, 0.43f, 0.72f, 0.53f, plate) > 3000;
    const bool text = Count(im, 0.28f, 0.43f, 0.72f, 0.53f, white) >= 30;
    // Leader lines: from the switch's plate down to the switch, from the battery's to the battery.
    const bool leaders =
        Count(im, 0.35f, 0.55f, 0.39f, 0.60f, white) >= 4 && Count(im, 0.61f, 0.53f, 0.65f, 0.58f, white) >= 4;
    if (wire && outline && plates && text && leaders) {
      found = &s;
      break;
    }
  }
  ASSERT_NE(found, nullptr)
      << "no frame from " << kFirstShot << " to " << kLastShot
      << " shows the pulled wire, the outlined partner and the labels with their lines; frames in " << (dir / "shots");
  // Kept for a person to look at.
  lab::WriteFileAtomically(fs::path(LAB_BINARY_DIR) / "circuit_wiring_pull.png", lab::EncodePng(found->image));
}

}  // namespace
