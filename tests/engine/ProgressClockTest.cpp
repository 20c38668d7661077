/*
 * Checks how step counts become a percent text and a whole score, and how seconds become clock
 * text, first from tables and then on the experiment data object while frames run. In the frame
 * test one clock is started, stopped and started again, so each expected text depends on the
 * frames run since the last start. Time and progress are also read from the session object, which
 * must receive the same values.
 */
#include <gtest/gtest.h>

#include "engine/ExperimentDataManager.h"
#include "support/SessionFixture.h"

namespace lab {
namespace {

TEST(Progress, PercentAndText) {
  struct Case {
    int count, index;
    std::string text;
    int score;
  };
  // The score is the percent cut to an int, not rounded: 2 of 3 reads "66.67%" but scores 66. A
  // count of 0 gives 0 instead of dividing by zero.
  const Case cases[] = {{8, 1, "12.5%", 12}, {3, 1, "33.33%", 33}, {3, 2, "66.67%", 66}, {4, 4, "100%", 100},
                        {2, 1, "50%", 50},   {3, 0, "0%", 0},      {0, 0, "0%", 0},      {7, 3, "42.86%", 42}};
  for (const Case& c : cases) {
    double p = ProgressPercent(c.count, c.index);
    EXPECT_EQ(ProgressText(p), c.text) << c.index << "/" << c.count;
    EXPECT_EQ(static_cast<int>(p), c.score);
  }
  // Exact halves at the third decimal go to the even neighbour.
  EXPECT_EQ(ProgressText(ProgressPercent(800, 1)), "0.12%");  // 0.125
  EXPECT_EQ(ProgressText(ProgressPercent(800, 3)), "0.38%");  // 0.375
}

TEST(Clock, Text) {
  struct Case {
    float seconds;
    const char* text;
  };
  const Case cases[] = {{0, "00:00"},    {59.99f, "00:59"}, {60.0f, "01:00"}, {65.7f, "01:05"},
                        {3599, "59:59"}, {3540, "59:00"},   {6000, "100:00"}, {-1, "00:00"}};
  for (const Case& c : cases) EXPECT_EQ(ClockText(c.seconds), c.text) << c.seconds;
}

using ClockRun = SessionFixture;

// Through the frame loop: 1800 frames of 1/30 s are one minute on the clock.
TEST_F(ClockRun, TicksHandOffAndStop) {
  Frames(1);
  auto* data = ExperimentDataManager::Instance();
  auto* session = GameDataManager::Instance();
  EXPECT_EQ(data->Owner()->Name(), "ExperimentDataManager");
  data->timeStarts();
  // 1799 frames of 1/30 s are 59.97 s, one frame short of the minute.
  Frames(1799);
  EXPECT_EQ(data->timeText, "00:59");
  Frames(1);
  EXPECT_EQ(data->timeText, "01:00");
  EXPECT_EQ(session->time, "01:00");
  data->timeOver();
  Frames(90);
  EXPECT_EQ(data->timeText, "01:00") << "after timeOver the text keeps its last value";
  data->timeStarts();
  Frames(30);
  EXPECT_EQ(data->timeText, "00:01") << "started again from zero";

  data->setStepCount(8, 1);
  EXPECT_EQ(data->stepText, "12.5%");
  EXPECT_DOUBLE_EQ(session->uidSchedule, 12.5);
  EXPECT_EQ(session->step, 1);
  EXPECT_EQ(session->score, 12);
}

}  // namespace
}  // namespace lab
