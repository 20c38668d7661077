/*
 * Drives the input system frame by frame and compares what game code would read with tables of
 * expected values. Events come from a JSON timeline, from direct pushes or from injected gestures;
 * they wait until Engine::Step runs the Input phase, after which Input's static getters show that
 * frame's state. Table row f is therefore checked right after step f. Separate parser tests cover
 * refused scripts and how one entry expands into several raw events.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/input/Input.h"
#include "platform/input/InputEvents.h"
#include "platform/input/InputTimeline.h"

namespace lab {
namespace {

class InputTest : public ::testing::Test {
 protected:
  // The script must parse before it is moved into the player. A failed ASSERT here leaves only
  // this helper, not the calling test, so the checks after it still run.
  void Play(const char* json) {
    auto timeline = InputTimeline::Parse(json, "test");
    ASSERT_TRUE(timeline);
    InputEvents::PlayTimeline(std::move(*timeline));
  }
  // The deterministic clock makes a frame last a fixed 1/30 second, which the smoothing and timing
  // numbers below rely on.
  Engine engine{EngineSettings{.deterministic = true}};
};

TEST_F(InputTest, MouseButtonPhasesAndDragFromATimeline) {
  Play(R"({"events": [
      {"frame": 2, "type": "click", "x": 50, "y": 60},
      {"frame": 5, "type": "drag", "from": [100, 100], "to": [200, 140], "frames": 4},
      {"frame": 12, "type": "down", "button": 1},
      {"frame": 13, "type": "up", "button": 1}]})");
  // The click is down in frame 2 and up in frame 3. The drag presses in frame 5, moves in frames 6
  // to 9 and releases in frame 10. It covers 100 pixels in 4 moves, so 25 per frame, which the
  // axis reports as 2.5, a tenth of the pixels.
  struct Frame {
    bool down, held, up;
    float mouseX;  // "Mouse X"
  };
  // Timeline frame 0 is the first Step.
  const Frame expected[] = {
      {false, false, false, 0},   {false, false, false, 0},   {true, true, false, 0},     {false, false, true, 0},
      {false, false, false, 0},   {true, true, false, 0},     {false, true, false, 2.5f}, {false, true, false, 2.5f},
      {false, true, false, 2.5f}, {false, true, false, 2.5f}, {false, false, true, 0},    {false, false, false, 0},
  };
  for (size_t f = 0; f < std::size(expected); ++f) {
    SCOPED_TRACE(f);
    engine.Step();
    EXPECT_EQ(Input::GetMouseButtonDown(0), expected[f].down);
    EXPECT_EQ(Input::GetMouseButton(0), expected[f].held);
    EXPECT_EQ(Input::GetMouseButtonUp(0), expected[f].up);
    EXPECT_FLOAT_EQ(Input::GetAxis("Mouse X"), expected[f].mouseX);
    if (f == 2) {
      EXPECT_EQ(Input::mousePosition(), glm::vec2(50, 60));
    }
    if (f == 6) {
      // The vertical part of the drag is 40 pixels over 4 moves: 10 per frame, read as 1.0.
      EXPECT_FLOAT_EQ(Input::GetAxis("Mouse Y"), 1.0f);
    }
    if (f == 10) {
      EXPECT_EQ(Input::mousePosition(), glm::vec2(200, 140));
    }
  }
  // The twelve steps so far were frames 0 to 11, so the press and release of button 1 in frames 12
  // and 13 are still to come.
  EXPECT_FALSE(InputEvents::TimelineFinished());
  engine.Step();
  EXPECT_TRUE(Input::GetMouseButtonDown(1));
  EXPECT_FALSE(Input::GetMouseButton(0));
  engine.Step();
  EXPECT_TRUE(Input::GetMouseButtonUp(1));
  EXPECT_TRUE(InputEvents::TimelineFinished());
}

TEST_F(InputTest, TouchPhasesFromATimeline) {
  Play(R"([
      {"frame": 1, "type": "touchDown", "finger": 3, "x": 10, "y": 10},
      {"frame": 2, "type": "touchDown", "finger": 7, "x": 90, "y": 90},
      {"frame": 3, "type": "touchMove", "finger": 3, "x": 25, "y": 10},
      {"frame": 5, "type": "touchUp", "finger": 3},
      {"frame": 5, "type": "touchCancel", "finger": 7},
      {"frame": 8, "type": "tap", "x": 1, "y": 2}])");
  using P = TouchPhase;
  // These values describe the touch at index 0, which is finger 3 until frame 5 and the tap's
  // finger in frames 8 and 9. A lifted touch still counts in the frame it ends, hence a count of 2
  // in frame 5 and 0 in frame 6.
  struct Frame {
    int count;
    P phase0;
    float dx0;
  };
  const Frame expected[] = {
      {0, P::Began, 0},      {1, P::Began, 0}, {2, P::Stationary, 0}, {2, P::Moved, 15},
      {2, P::Stationary, 0}, {2, P::Ended, 0}, {0, P::Began, 0},      {0, P::Began, 0},
      {1, P::Began, 0},      {1, P::Ended, 0}, {0, P::Began, 0},
  };
  for (size_t f = 0; f < std::size(expected); ++f) {
    SCOPED_TRACE(f);
    engine.Step();
    ASSERT_EQ(Input::touchCount(), expected[f].count);
    // Rows without touches hold a filler phase, so they must be skipped before GetTouch is
    // compared.
    if (expected[f].count == 0) continue;
    Touch t = Input::GetTouch(0);
    EXPECT_EQ(t.phase, expected[f].phase0);
    EXPECT_FLOAT_EQ(t.deltaPosition.x, expected[f].dx0);
    if (f == 3) {
      EXPECT_EQ(t.position, glm::vec2(25, 10));
    }
    if (f == 5) {
      // Both fingers leave in frame 5, but one is lifted and the other cancelled, and the two
      // phases must stay distinct.
      EXPECT_EQ(Input::GetTouch(1).phase, P::Canceled);
    }
    if (f == 2) {
      EXPECT_EQ(Input::GetTouch(1).fingerId, 7) << "touches in the order their fingers went down";
      EXPECT_EQ(Input::GetTouch(1).phase, P::Began);
    }
  }
  EXPECT_EQ(Input::GetTouch(5).fingerId, 0) << "out of range reads a default touch";
}

TEST_F(InputTest, AFingerDownAndUpInOneFrameIsSeenInTwo) {
  engine.Step();
  InputEvents::PushFingerDown(0, 5, 5);
  InputEvents::PushFingerMove(0, 8, 5);
  // The release waits a frame because one touch can report just one phase per frame; without the
  // delay, game code would miss Began. The move from 5 to 8 waits with it and gives the delta of 3
  // checked below.
  InputEvents::PushFingerUp(0, 8, 5);
  engine.Step();
  ASSERT_EQ(Input::touchCount(), 1);
  EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Began);
  // The rest of the finger's events arrive a frame late; the touch ends
  // there, having moved.
  engine.Step();
  ASSERT_EQ(Input::touchCount(), 1);
  EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Ended);
  EXPECT_EQ(Input::GetTouch(0).deltaPosition, glm::vec2(3, 0));
  engine.Step();
  EXPECT_EQ(Input::touchCount(), 0);
}

TEST_F(InputTest, KeyAxesSmoothAndSnap) {
  Play(R"([
      {"frame": 1, "type": "keyDown", "key": "RightArrow"},
      {"frame": 6, "type": "keyUp", "key": "RightArrow"},
      {"frame": 6, "type": "keyDown", "key": "A"},
      {"frame": 8, "type": "keyUp", "key": "a"},
      {"frame": 9, "type": "key", "key": "W", "frames": 2}])");
  struct Frame {
    float raw, smooth, vertical;
    bool down;
  };
  // The smoothed axis moves 3 units per second, so 0.1 in a frame of 1/30 second.
  const float k = 3.0f / 30.0f;  // per frame
  // In frame 6 the direction flips from right to left: the smoothed value snaps from 5k to zero
  // and then takes one step, giving -k; without the snap it would be 4k. After the release in
  // frame 8 it steps back towards zero. W is held for frames 9 and 10 and released in 11, so the
  // vertical axis reads k, 2k, k.
  const Frame expected[] = {
      {0, 0, 0, false},     {1, k, 0, true},      {1, 2 * k, 0, false}, {1, 3 * k, 0, false},
      {1, 4 * k, 0, false}, {1, 5 * k, 0, false}, {-1, -k, 0, false},   {-1, -2 * k, 0, false},
      {0, -k, 0, false},    {0, 0, k, false},     {0, 0, 2 * k, false}, {0, 0, k, false},
  };
  for (size_t f = 0; f < std::size(expected); ++f) {
    SCOPED_TRACE(f);
    engine.Step();
    EXPECT_FLOAT_EQ(Input::GetAxisRaw("Horizontal"), expected[f].raw);
    EXPECT_NEAR(Input::GetAxis("Horizontal"), expected[f].smooth, 1e-5);
    EXPECT_NEAR(Input::GetAxis("Vertical"), expected[f].vertical, 1e-5);
    EXPECT_EQ(Input::GetKeyDown(Key::RightArrow), expected[f].down);
  }
}

TEST_F(InputTest, WheelTextKeysAndUnknownAxes) {
  Play(R"([
      {"frame": 1, "type": "wheel", "delta": 2},
      {"frame": 1, "type": "text", "text": "温度"},
      {"frame": 1, "type": "text", "text": "42"},
      {"frame": 1, "type": "keyDown", "key": "Return"},
      {"frame": 2, "type": "keyUp", "key": "Enter"},
      {"frame": 2, "type": "mousePresent", "value": false}])");
  engine.Step();
  engine.Step();
  // A wheel delta of 2 is scaled by a tenth, like mouse movement.
  EXPECT_FLOAT_EQ(Input::GetAxis("Mouse ScrollWheel"), 0.2f);
  // Text events of the same frame are joined in the order they were given.
  EXPECT_EQ(Input::inputString(), "温度42");
  EXPECT_TRUE(Input::GetKey(Key::Return));
  EXPECT_TRUE(Input::anyKeyDown());
  engine.Step();
  EXPECT_FLOAT_EQ(Input::GetAxis("Mouse ScrollWheel"), 0);
  EXPECT_EQ(Input::inputString(), "");
  // The timeline pressed "Return" and released "Enter"; both names must map to the same key or it
  // would remain held.
  EXPECT_TRUE(Input::GetKeyUp(Key::Return));
  EXPECT_FALSE(Input::GetKey(Key::Return));
  EXPECT_FALSE(Input::mousePresent());

  int errors = 0;
  auto sub = Log::Subscribe([&](const LogMessage& m) { errors += m.level == LogLevel::Error; });
  EXPECT_EQ(Input::GetAxis("Jump"), 0);
  EXPECT_EQ(Input::GetAxis("Jump"), 0);
  // The subscriber writes to a local variable through a reference, so it has to be removed before
  // the test returns.
  Log::Unsubscribe(sub);
  EXPECT_EQ(errors, 1) << "an unknown axis is reported once";
}

TEST_F(InputTest, TimesCountFromTheTimelinesStartInGameTime) {
  engine.Step();
  engine.Step();
  // Two steps have already passed, yet times count from here. At 30 frames per second, 0.5 falls
  // on the 15th frame after the start and 0.6 on the 18th, with the next step as frame 0.
  Play(R"([{"time": 0.5, "type": "down", "x": 1, "y": 1}, {"time": 0.6, "type": "up"}])");
  int downFrame = -1, upFrame = -1;
  for (int f = 0; f < 30; ++f) {
    engine.Step();
    if (Input::GetMouseButtonDown(0)) downFrame = f;
    if (Input::GetMouseButtonUp(0)) upFrame = f;
  }
  EXPECT_EQ(downFrame, 15);
  EXPECT_EQ(upFrame, 18);
}

TEST_F(InputTest, LiveAndInjectedEventsShareTheFramePath) {
  // A later hook of the same phase (user-interface delivery) sees the frame's state.
  bool seenByUi = false;
  // The value is latched because GetMouseButtonDown holds for a single frame and the hook runs
  // again in later steps.
  engine.AddPhaseHook(Phase::Input, [&] { seenByUi = seenByUi || Input::GetMouseButtonDown(0); });
  InputEvents::PushPointerMove(10, 10);
  InputEvents::PushButtonDown(0);
  EXPECT_FALSE(Input::GetMouseButton(0)) << "nothing changes before the Input phase";
  engine.Step();
  EXPECT_TRUE(Input::GetMouseButtonDown(0));
  EXPECT_TRUE(seenByUi);
  InputEvents::PushButtonDown(0);  // a repeated press is no new press
  engine.Step();
  EXPECT_FALSE(Input::GetMouseButtonDown(0));
  EXPECT_TRUE(Input::GetMouseButton(0));
  InputEvents::PushButtonUp(0);
  engine.Step();

  // The last argument delays the press by two frames: the next step is f = 0, so the press shows
  // at f = 2 and the release at f = 3.
  InputEvents::InjectClick({300, 200}, 0, 2);
  EXPECT_TRUE(InputEvents::HasPending());
  std::vector<int> downs, ups;
  for (int f = 0; f < 5; ++f) {
    engine.Step();
    if (Input::GetMouseButtonDown(0)) downs.push_back(f);
    if (Input::GetMouseButtonUp(0)) ups.push_back(f);
  }
  EXPECT_EQ(downs, std::vector<int>{2});
  EXPECT_EQ(ups, std::vector<int>{3});
  EXPECT_EQ(Input::mousePosition(), glm::vec2(300, 200));
  EXPECT_FLOAT_EQ(Input::GetAxis("Mouse X"), 0) << "a press at a point does not count as movement";
  EXPECT_FALSE(InputEvents::HasPending());

  // Five steps cover the whole drag: press, three moves of 10 pixels, release. Each move reads 1.0
  // on the raw axis while the button is held, which sums to 3.0.
  InputEvents::InjectDrag({0, 0}, {30, 0}, 3);
  float moved = 0;
  for (int f = 0; f < 5; ++f) {
    engine.Step();
    if (Input::GetMouseButton(0)) moved += Input::GetAxisRaw("Mouse X");
  }
  EXPECT_FLOAT_EQ(moved, 3.0f);
  EXPECT_FALSE(Input::GetMouseButton(0));
}

TEST(InputTimelineParse, RejectsBadScripts) {
  const char* bad[] = {
      "not json",
      R"({"evts": []})",
      R"({"events": 4})",
      R"([{"type": "click", "x": 1, "y": 1}])",
      R"([{"frame": 1, "time": 2, "type": "click", "x": 1, "y": 1}])",
      R"([{"frame": -1, "type": "click", "x": 1, "y": 1}])",
      R"([{"frame": 1, "type": "click", "x": "1", "y": 1}])",
      R"([{"frame": 1, "type": "jump"}])",
      R"([{"frame": 1, "type": "keyDown", "key": "Hyper"}])",
      R"([{"frame": 1, "type": "drag", "from": [1], "to": [2, 2]}])",
      R"([{"frame": 1, "type": "down", "button": 5}])",
      R"([{"frame": 1, "type": "drag", "from": [1, 1], "to": [2, 2], "frames": 0}])",
      R"([3])",
  };
  int errors = 0;
  auto sub = Log::Subscribe([&](const LogMessage& m) { errors += m.level == LogLevel::Error; });
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(InputTimeline::Parse(text, "bad"));
  }
  EXPECT_FALSE(InputTimeline::LoadFile("/nonexistent/timeline.json"));
  Log::Unsubscribe(sub);
  // Each refused script must log exactly one error, and the missing file adds one more: 13 scripts
  // give 14.
  EXPECT_EQ(errors, static_cast<int>(std::size(bad)) + 1);

  auto path = std::filesystem::temp_directory_path() / "lab-input-timeline-test.json";
  // The stream is a temporary, destroyed at the end of this statement, so the text is flushed and
  // the file closed before LoadFile opens it.
  std::ofstream(path)
      << R"({"events": [{"frame": 0, "type": "touchDrag", "from": [0, 0], "to": [9, 9], "frames": 3}]})";
  auto loaded = InputTimeline::LoadFile(path.string());
  // Removed ahead of the assertions, so that a failing one does not leave the file behind.
  std::filesystem::remove(path);
  ASSERT_TRUE(loaded);
  ASSERT_EQ(loaded->Entries().size(), 1u);
  EXPECT_EQ(loaded->Entries()[0].events.size(), 5u) << "down, three moves, up";
}

}  // namespace
}  // namespace lab
