// When a failed task is reported as unobserved: only when nobody awaited or
// observed it, whether it failed before its first suspension (while its
// caller was still calling it) or after one; and then exactly once.
#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/core/Engine.h"
#include "platform/core/Log.h"

namespace lab {
namespace {

class Host : public Component {
  LAB_COMPONENT(Host)
};

// Fails with "boom", at once or after one frame; `pendingSeconds` first
// waits that long (longer than a case runs: it is still pending when
// dropped).
Task<int> Throwing(bool afterSuspension, double pendingSeconds = 0) {
  if (pendingSeconds > 0) co_await WaitSeconds{pendingSeconds};
  if (afterSuspension) co_await NextFrame{};
  throw std::runtime_error("boom");
  co_return 1;
}

Routine AwaitAndCatch(bool after, std::string* caught) {
  try {
    co_await Throwing(after);
  } catch (const std::exception& e) {
    *caught = e.what();
  }
}

// Holds the task for two frames before awaiting it: by then it has failed.
Routine AwaitLater(bool after, std::string* caught) {
  Task<int> task = Throwing(after);
  co_await NextFrame{};
  co_await NextFrame{};
  try {
    co_await task;
  } catch (const std::exception& e) {
    *caught = e.what();
  }
}

// Does not catch: the failure propagates to this routine's own boundary.
Routine AwaitUncaught(bool after) { co_await Throwing(after); }

// A task awaiting a failing task without catching passes the failure on to
// whoever awaits it.
Task<void> PassOn(bool after) { co_await Throwing(after); }
Routine AwaitPassedOn(bool after, std::string* caught) {
  try {
    co_await PassOn(after);
  } catch (const std::exception& e) {
    *caught = e.what();
  }
}

enum class How {
  AwaitedAndCaught,
  AwaitedLater,
  AwaitedNotCaught,
  PassedOn,
  NeverAwaited,
  HeldNeverAwaited,
  DroppedWhilePending,
  DroppedThenFails
};

struct Case {
  const char* name;
  bool afterSuspension;
  How how;
  std::vector<std::string> errors;  // every error line of the run, engine shutdown included
  const char* caught = "";
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class TaskFailureCases : public ::testing::TestWithParam<Case> {};

TEST_P(TaskFailureCases, AFailureIsUnobservedOnlyWhenNobodyAwaitsIt) {
  const Case& c = GetParam();
  std::vector<std::string> errors;
  const auto sub = Log::Subscribe([&](const LogMessage& m) {
    if (m.level == LogLevel::Error) errors.push_back(m.text);
  });
  std::string caught;
  {
    Engine engine{EngineSettings{true, 30}};
    engine.Step();
    Host* host = engine.GetScene().CreateObject("host")->AddComponent<Host>();
    std::optional<Task<int>> held;
    switch (c.how) {
      case How::AwaitedAndCaught:
        host->StartRoutine(AwaitAndCatch(c.afterSuspension, &caught));
        break;
      case How::AwaitedLater:
        host->StartRoutine(AwaitLater(c.afterSuspension, &caught));
        break;
      case How::AwaitedNotCaught:
        host->StartRoutine(AwaitUncaught(c.afterSuspension));
        break;
      case How::PassedOn:
        host->StartRoutine(AwaitPassedOn(c.afterSuspension, &caught));
        break;
      case How::NeverAwaited:
        Throwing(c.afterSuspension);
        break;
      case How::HeldNeverAwaited:
        held = Throwing(c.afterSuspension);
        break;
      case How::DroppedWhilePending:
        Throwing(c.afterSuspension, 1000);
        break;
      case How::DroppedThenFails:
        Throwing(c.afterSuspension, 0.1);
        break;
    }
    for (int f = 0; f < 10; ++f) engine.Step();
    if (c.how == How::HeldNeverAwaited) {
      // Held, nobody has looked yet: nothing is lost yet.
      EXPECT_TRUE(errors.empty()) << c.name;
      held.reset();
    }
  }
  Log::Unsubscribe(sub);
  EXPECT_EQ(errors, c.errors) << c.name;
  EXPECT_EQ(caught, c.caught) << c.name;
}

const std::string kUnobserved = "Unobserved task failure: boom";
const std::string kRoutineFailed = "Routine failed: boom";

INSTANTIATE_TEST_SUITE_P(
    Kernel, TaskFailureCases,
    ::testing::Values(Case{"before, awaited and caught", false, How::AwaitedAndCaught, {}, "boom"},
                      Case{"after, awaited and caught", true, How::AwaitedAndCaught, {}, "boom"},
                      Case{"before, awaited after it finished", false, How::AwaitedLater, {}, "boom"},
                      Case{"after, awaited after it finished", true, How::AwaitedLater, {}, "boom"},
                      Case{"before, awaited, not caught", false, How::AwaitedNotCaught, {kRoutineFailed}},
                      Case{"after, awaited, not caught", true, How::AwaitedNotCaught, {kRoutineFailed}},
                      Case{"before, passed on by an awaiting task", false, How::PassedOn, {}, "boom"},
                      Case{"after, passed on by an awaiting task", true, How::PassedOn, {}, "boom"},
                      Case{"before, never awaited", false, How::NeverAwaited, {kUnobserved}},
                      Case{"after, never awaited", true, How::NeverAwaited, {kUnobserved}},
                      Case{"before, held and never awaited", false, How::HeldNeverAwaited, {kUnobserved}},
                      Case{"after, held and never awaited", true, How::HeldNeverAwaited, {kUnobserved}},
                      Case{"dropped while pending", true, How::DroppedWhilePending, {}},
                      Case{"dropped while pending, then fails", true, How::DroppedThenFails, {kUnobserved}}),
    [](const ::testing::TestParamInfo<Case>& info) {
      std::string n;
      for (const char* p = info.param.name; *p; ++p) n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      return n;
    });

// OnComplete and IsFaulted look at the failure: nothing is reported.
TEST(TaskFailure, OnCompleteAndIsFaultedObserveTheFailure) {
  std::vector<std::string> errors;
  const auto sub = Log::Subscribe([&](const LogMessage& m) {
    if (m.level == LogLevel::Error) errors.push_back(m.text);
  });
  bool completed = false, faulted = false;
  {
    Engine engine{EngineSettings{true, 30}};
    Throwing(false).OnComplete([&](const Task<int>& t) { completed = t.IsDone(); });
    Throwing(true).OnComplete([&](const Task<int>& t) { completed = completed && t.IsDone(); });
    Task<int> polled = Throwing(true);
    for (int f = 0; f < 3; ++f) engine.Step();
    faulted = polled.IsFaulted();
  }
  Log::Unsubscribe(sub);
  EXPECT_TRUE(completed);
  EXPECT_TRUE(faulted);
  EXPECT_EQ(errors, std::vector<std::string>{});
}

}  // namespace
}  // namespace lab
