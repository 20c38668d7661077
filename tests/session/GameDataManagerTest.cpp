/*
 * Checks the session state that GameDataManager holds: its defaults, what analysis() takes from a
 * launch object, what Reset() leaves alone and how setSchedule() turns a percentage into a score.
 * Each test starts from Fresh(), which replaces the fixture's engine before asking for the
 * instance, so fields set earlier don't carry over. The tests then call the manager directly and
 * read its public fields, with the captured log as a second witness.
 */
#include "session/GameDataManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/ExperimentDataManager.h"
#include "support/SessionFixture.h"

namespace lab {
namespace {

class Session : public SessionFixture {
 protected:
  // Without the explicit reset, make_unique would build the new engine while the old one still
  // lived, and the assignment would destroy the old one last. Take the pointer again after each
  // call.
  GameDataManager* Fresh() {
    engine.reset();  // the old engine first: it restores the engine it replaced
    engine = std::make_unique<Engine>(EngineSettings{true, 30});
    return GameDataManager::Instance();
  }
};

TEST_F(Session, Defaults) {
  GameDataManager* s = Fresh();
  EXPECT_EQ(engine->GetScene().Find("GameDataManager"), s->Owner());
  EXPECT_TRUE(s->Owner()->SurvivesSceneChange());
  EXPECT_EQ(s->permission, 1);
  EXPECT_EQ(s->betEgg, 1);
  EXPECT_EQ(s->time, "00:00");
  EXPECT_EQ(s->model, "未知");
  EXPECT_EQ(s->expType, "single");
  EXPECT_EQ(s->uid, 0);
  EXPECT_FALSE(s->isConnect);
  EXPECT_TRUE(s->pkUserInfo.is_null());
  EXPECT_FLOAT_EQ(GameDataManager::HEARTBEAT_INTERVAL, 2);
  EXPECT_FLOAT_EQ(GameDataManager::HEARTBEAT_TIMEOUT, 6);
}

TEST_F(Session, AnalysisFillsTheFields) {
  // The egg balance and the match connection are start-up's next steps
  // (tests/flows): reading the launch text asks no server.
  struct Case {
    const char* what;
    lab::Json patch;  // merged into the launch object
    std::string expType;
    int betEgg;
    int connectAttempts;
    int expId;
    int invite;
    std::string model;
  };
  const lab::Json pk = {{"expType", "double"},
                        {"pkUserInfo", {{"id", 7}, {"username", "对手"}, {"headportrait", "b"}}},
                        {"pkid", "900"},
                        {"invite", 1}};
  // The "single" row carries a pkid that is no number, so an expId still at 0 shows the key was
  // passed over. The PK row's pkid is the text "900" and arrives as the integer 900.
  std::vector<Case> cases = {
      {"no expType", lab::Json::object(), "single", 1, 0, 0, 0, "未知"},
      {"single, no PK keys read", {{"expType", "single"}, {"pkid", "not a number"}}, "single", 1, 0, 0, 0, "未知"},
      {"other expType", {{"expType", "triple"}}, "triple", 1, 0, 0, 0, "未知"},
      {"PK", pk, "double", 1, 0, 900, 1, "未知"},
      {"browserecord kept as model", {{"userInfo", {{"browserecord", "iPad"}}}}, "single", 1, 0, 0, 0, "iPad"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GameDataManager* s = Fresh();
    lab::Json launch = LaunchObject("x");
    // A merge patch goes into nested objects: {"userInfo": {"browserecord": "iPad"}} adds that one
    // key and keeps the uid, name and token beside it.
    launch.merge_patch(c.patch);
    launch["userInfo"]["permission"] = "3";  // numbers are read through their text
    s->analysis(launch);
    EXPECT_EQ(s->uid, 42);
    EXPECT_EQ(s->userName, "测试");
    EXPECT_EQ(s->permission, 3);
    EXPECT_EQ(s->headPortrait, "a.webp");
    EXPECT_EQ(s->markname, "7_Bio_21");
    EXPECT_EQ(s->token, "tok");
    EXPECT_EQ(s->expType, c.expType);
    EXPECT_EQ(s->betEgg, c.betEgg);
    EXPECT_EQ(s->connectAttempt, static_cast<std::uint64_t>(c.connectAttempts))
        << "reading the launch text opens no connection";
    EXPECT_EQ(s->expId, c.expId);
    EXPECT_EQ(s->invite, c.invite);
    EXPECT_EQ(s->model, c.model);
  }

  GameDataManager* s = Fresh();
  lab::Json launch = LaunchObject("x");
  launch.merge_patch(pk);
  s->analysis(launch);
  EXPECT_EQ(s->pkUserInfo["username"], "对手");
  // The log count spans both launches with PK data in this test: the "PK" row of the loop and the
  // one just above, hence 2.
  EXPECT_EQ(Count(LogLevel::Log, "设置成功"), 2) << "once per PK launch";
}

TEST_F(Session, ResetChangesNoField) {
  GameDataManager* s = Fresh();
  s->analysis(LaunchObject("x"));
  // Values unlike the defaults, so that a Reset() which cleared them would show in the comparison.
  s->score = 50;
  s->time = "01:02";
  lab::Json before = {s->uid, s->userName, s->permission, s->score, s->time, s->token, s->model, s->betEgg};
  s->Reset();
  lab::Json after = {s->uid, s->userName, s->permission, s->score, s->time, s->token, s->model, s->betEgg};
  EXPECT_EQ(before, after);
  EXPECT_TRUE(Has(LogLevel::Log, "收到ios的消息了"));
  EXPECT_TRUE(Has(LogLevel::Log, "[Reset] 开始全量状态重置..."));
}

TEST_F(Session, Schedule) {
  GameDataManager* s = Fresh();
  s->setSchedule(66.67, 2);
  EXPECT_DOUBLE_EQ(s->uidSchedule, 66.67);
  EXPECT_EQ(s->step, 2);
  EXPECT_EQ(s->score, 66) << "truncated, not rounded";

  // No step count gives no percentage: progress and score 0, never NaN.
  s->setSchedule(std::nan(""), 0);
  // NaN compares unequal to everything, itself included, so this fails if the NaN was stored.
  EXPECT_EQ(s->uidSchedule, 0);
  EXPECT_EQ(s->score, 0);
  s->setSchedule(std::numeric_limits<double>::infinity(), 0);
  EXPECT_EQ(s->score, 0);
  // The time limit and its report: tests/flows/SessionResultsTest.cpp.
}

}  // namespace
}  // namespace lab
