// Autoplay's wire driver against the real wire plugins, frame by frame
// through the input path: it lays a terminal-to-terminal wire, drags a
// plug into its socket, and gives up (not busy any more) on a step with
// nothing to connect, so that a stuck run can end.

#include <gtest/gtest.h>

#include "app/AutoplayWires.h"
#include "engine/StepLaunchers.h"
#include "plugins/interaction/ExpPlugin_ElectricWire.h"
#include "plugins/interaction/WireFixture.h"

namespace lab::test {
namespace {

class AutoplayWiresTest : public WireFixture {
 protected:
  AutoplayWiresTest() {
    StepLaunchers::Clear();
    RegisterWireLaunchers();
  }
  static lab::Json Box(const glm::vec3& p, float size = 0.3f) {
    return lab::Json{{"modelType", "Cube"}, {"transform", {{p.x, p.y, p.z}, {0, 0, 0}, {size, size, size}}}};
  }
  void Launch(const char* key, lab::Json value) {
    value_ = std::move(value);
    StepContext c{exp, root, value_, 0, nullptr, [this] { ++completions; }};
    (*StepLaunchers::Find(key))(c);
  }
  // Runs the driver each frame, as autoplay does, until `frames` have passed.
  int Drive(int frames) {
    int busy = 0;
    for (int i = 0; i < frames; ++i) {
      ++frame;
      if (!InputEvents::HasPending() && wires.Tick(exp, frame)) ++busy;
      engine.Step();
    }
    return busy;
  }
  AutoplayWires wires;
  std::uint64_t frame = 0;
  int completions = 0;
  lab::Json value_;
};

TEST_F(AutoplayWiresTest, LaysAWireFromTheFirstTerminalToItsPartner) {
  Launch("electricWire", {{"point", {{"pointModelInfo", {Box({-1, 0, 0}), Box({1, 0.5f, 0}), Box({0, -1, 0})}}}}});
  Drive(60);
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(log.CountStartingWith("autoplay: wire Exp/Root/pointModelBox to Exp/Root/pointModelBox"), 1);
  EXPECT_FALSE(wires.Tick(exp, ++frame));  // nothing waits any more
}

TEST_F(AutoplayWiresTest, DragsThePlugIntoTheFirstSocket) {
  root->CreateChild("Plug");
  Launch("electricWire2",
         {{"point", {{"pointModelInfo", Box({-1.5f, 0, 0})}}},
          {"drag",
           {{"dragModelInfo",
             {{"modelType", "Cube"}, {"moveModel", "Plug"}, {"transform", {{0, 0, 0}, {0, 0, 0}, {0.3, 0.3, 0.3}}}}},
            {"triggerModelInfo", Box({0, 0, 0})},
            {"targetModelInfo", {Box({1.5f, 1, 0}), Box({-1, -1, 0})}}}}});
  Drive(60);
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(log.CountStartingWith("autoplay: wire Exp/Root/dragModelBox to Exp/Root/targetModelBox"), 1);
}

TEST_F(AutoplayWiresTest, AStepWithNothingToConnectIsGivenUp) {
  Launch("electricWire", {{"point", {{"pointModelInfo", {Box({-1, 0, 0})}}}}});
  const int busy = Drive(60);
  EXPECT_EQ(completions, 0);
  EXPECT_GE(log.CountStartingWith("autoplay: the wire step on Exp/Root has nothing to connect"), 1);
  EXPECT_LT(busy, 30) << "the driver keeps autoplay busy on a step it cannot play";
  EXPECT_FALSE(wires.Tick(exp, ++frame));
}

}  // namespace
}  // namespace lab::test
