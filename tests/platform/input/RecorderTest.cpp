// The input recorder sees each raw event once, in the frame it entered (a
// finger held back to the next frame is not given twice), with each frame's
// time step; a recorded run's time steps replay on the deterministic clock.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <utility>
#include <vector>

#include "platform/core/Engine.h"
#include "platform/input/Input.h"
#include "platform/input/InputEvents.h"

namespace lab {
namespace {

TEST(InputRecorder, EachEventOnceInTheFrameItEntered) {
  Engine engine{EngineSettings{.deterministic = true}};
  std::vector<std::pair<long, RawEventType>> events;
  std::vector<double> deltas;
  InputEvents::SetRecorder({[&](long, double d) { deltas.push_back(d); },
                            [&](long f, const RawInputEvent& e) { events.emplace_back(f, e.type); }});
  engine.Step();  // frame 1: nothing
  InputEvents::PushFingerDown(0, 10, 10);
  InputEvents::PushFingerUp(0, 10, 10);  // down and up in one frame: the up is held back a frame
  InputEvents::InjectClick({5, 5});
  engine.Step();  // frame 2
  engine.Step();  // frame 3
  engine.Step();  // frame 4
  InputEvents::SetRecorder({});
  InputEvents::PushKeyDown(Key::A);
  engine.Step();  // not recorded
  const std::vector<std::pair<long, RawEventType>> expected = {{2, RawEventType::FingerDown},
                                                               {2, RawEventType::FingerUp},
                                                               {2, RawEventType::ButtonDown},
                                                               {3, RawEventType::ButtonUp}};
  EXPECT_EQ(events, expected);
  ASSERT_EQ(deltas.size(), 4u);
  EXPECT_EQ(deltas[0], 0.0);
  EXPECT_EQ(deltas[1], 1.0 / 30);
}

TEST(InputRecorder, RecordedTimeStepsReplayThenTheFixedStep) {
  Engine engine{EngineSettings{.deterministic = true, .targetFrameRate = 30}};
  engine.SetFrameDeltas({0.0, 0.1, 0.05, 2.0});
  std::vector<double> seen;
  InputEvents::SetRecorder({[&](long, double d) { seen.push_back(d); }, nullptr});
  for (int i = 0; i < 5; ++i) engine.Step();
  InputEvents::SetRecorder({});
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen[0], 0.0);
  EXPECT_DOUBLE_EQ(seen[1], 0.1);
  EXPECT_DOUBLE_EQ(seen[2], 0.05);
  EXPECT_DOUBLE_EQ(seen[3], 1.0 / 3);  // a stall counts at most a third of a second, as live
  EXPECT_DOUBLE_EQ(seen[4], 1.0 / 30);
  EXPECT_DOUBLE_EQ(engine.Time(), 0.1 + 0.05 + 1.0 / 3 + 1.0 / 30);
}

// A replayed frame runs exactly the results of background work that the
// recorded frame ran, waiting for one that comes late from another thread
// and keeping one that came early for its own frame.
TEST(InputRecorder, PostedResultsLandOnTheirRecordedFrames) {
  Engine engine{EngineSettings{.deterministic = true}};
  engine.SetPostedCounts({0, 2, 1});
  std::vector<size_t> ran;
  engine.SetPostedRecorder([&](size_t n) { ran.push_back(n); });
  std::vector<int> order;
  engine.PostToMainThread([&] { order.push_back(1); });
  engine.PostToMainThread([&] { order.push_back(2); });
  engine.Step();  // frame 0: none, though two are there
  EXPECT_TRUE(order.empty());
  std::thread late([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    engine.PostToMainThread([&] { order.push_back(3); });
  });
  engine.Step();  // frame 1: the two
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  engine.Step();  // frame 2: waits for the late one
  late.join();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  engine.PostToMainThread([&] { order.push_back(4); });
  engine.Step();  // past the recording: as it comes
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(ran, (std::vector<size_t>{0, 2, 1, 1}));
}

}  // namespace
}  // namespace lab
