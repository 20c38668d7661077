// Frame routines and tasks on the deterministic clock.
#include <gtest/gtest.h>

#include <thread>

#include "platform/core/Engine.h"
#include "platform/core/Log.h"

namespace lab {
namespace {

class Host : public Component {
  LAB_COMPONENT(Host)
};

struct RoutineFixture : ::testing::Test {
  Engine engine{EngineSettings{true, 30}};
  Scene& scene = engine.GetScene();
  Host* host = scene.CreateObject("host")->AddComponent<Host>();
};

Routine WaitOneSecond(std::uint64_t* resumedAt, Engine* e) {
  co_await WaitSeconds{1.0};
  *resumedAt = e->FrameCount();
}

TEST_F(RoutineFixture, OneSecondAtThirtyFramesIsExactlyThirtyFrames) {
  engine.Step();  // frame 1, time 0
  std::uint64_t resumedAt = 0;
  host->StartRoutine(WaitOneSecond(&resumedAt, &engine));
  for (int i = 0; i < 40 && !resumedAt; ++i) engine.Step();
  EXPECT_EQ(resumedAt, 31u);  // 30 frames after the frame it started in
}

Routine Counter(int* count) {
  for (;;) {
    ++*count;
    co_await NextFrame{};
  }
}

TEST_F(RoutineFixture, RoutinesOfDestroyedOrDeactivatedOwnersNeverResume) {
  int a = 0, b = 0;
  SceneObject* other = scene.CreateObject("other");
  auto* otherHost = other->AddComponent<Host>();
  host->StartRoutine(Counter(&a));
  otherHost->StartRoutine(Counter(&b));
  EXPECT_EQ(a, 1);  // runs at once up to its first wait
  engine.Step();
  engine.Step();
  EXPECT_EQ(a, 3);
  scene.DestroyImmediate(host->Owner());
  other->SetActive(false);
  int b0 = b;
  for (int i = 0; i < 5; ++i) engine.Step();
  EXPECT_EQ(a, 3);
  EXPECT_EQ(b, b0);
  EXPECT_EQ(engine.GetScheduler().RootCount(), 0u);
}

Task<int> Later(TaskSource<int>* source) {
  int v = co_await source->GetTask();
  co_return v * 2;
}

Routine AwaitTask(Task<int> task, int* out, std::uint64_t* frame, Engine* e) {
  *out = co_await task;
  *frame = e->FrameCount();
}

TEST_F(RoutineFixture, ARoutineAwaitsATaskCompletedFromAnotherThread) {
  TaskSource<int> source;
  Task<int> task = Later(&source);
  int out = 0;
  std::uint64_t frame = 0;
  host->StartRoutine(AwaitTask(task, &out, &frame, &engine));
  engine.Step();
  EXPECT_EQ(out, 0);
  std::thread worker([&] { engine.PostToMainThread([&] { source.SetResult(21); }); });
  worker.join();
  engine.Step();
  EXPECT_EQ(out, 42);
  EXPECT_EQ(frame, engine.FrameCount());  // resumed in the same frame's routine phase
  EXPECT_TRUE(task.IsDone());
}

Task<void> Failing() {
  co_await NextFrame{};
  throw std::runtime_error("network down");
}

Routine AwaitFailing(bool* caught) {
  try {
    co_await Failing();
  } catch (const std::exception& e) {
    *caught = std::string(e.what()) == "network down";
  }
}

Routine Child(int* steps) {
  ++*steps;
  co_await NextFrame{};
  ++*steps;
}

Routine Parent(int* steps, bool* done) {
  co_await Child(steps);
  co_await Child(steps);
  *done = true;
}

TEST_F(RoutineFixture, FailuresAndChildRoutines) {
  std::vector<std::string> errors;
  auto id = Log::Subscribe([&](const LogMessage& m) {
    if (m.level == LogLevel::Error) errors.push_back(m.text);
  });
  bool caught = false;
  host->StartRoutine(AwaitFailing(&caught));
  Task<void> unobserved = Failing();
  int steps = 0;
  bool done = false;
  host->StartRoutine(Parent(&steps, &done));
  for (int i = 0; i < 4; ++i) engine.Step();
  Log::Unsubscribe(id);
  EXPECT_TRUE(caught);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "Unobserved task failure: network down");
  EXPECT_EQ(steps, 4);
  EXPECT_TRUE(done);
}

TEST_F(RoutineFixture, WaitUntilEndOfFrameAndStop) {
  bool flag = false;
  int stage = 0;
  auto r = [](bool* f, int* s) -> Routine {
    LAB_AWAIT_UNTIL([f] { return *f; });
    *s = 1;
    co_await WaitEndOfFrame{};
    *s = 2;
  };
  host->StartRoutine(r(&flag, &stage));
  engine.Step();
  EXPECT_EQ(stage, 0);
  flag = true;
  engine.Step();
  EXPECT_EQ(stage, 2);  // predicate true, then the end of that same frame

  int count = 0;
  RoutineId id = host->StartRoutine(Counter(&count));
  host->StopRoutine(id);
  engine.Step();
  EXPECT_EQ(count, 1);
}

TEST(RoutineShutdown, PendingTasksAndRoutinesAreFreedWithTheEngine) {
  // Under the sanitizers this proves no suspended frame leaks.
  TaskSource<int> never;
  {
    Engine engine{EngineSettings{true, 30}};
    auto* h = engine.GetScene().CreateObject("h")->AddComponent<Host>();
    Task<int> t = Later(&never);
    int out = 0;
    std::uint64_t frame = 0;
    h->StartRoutine(AwaitTask(t, &out, &frame, &engine));
    engine.Step();
  }
  SUCCEED();
}

}  // namespace
}  // namespace lab

namespace lab {
namespace {

Routine AwaitBackground(Engine* e, int* value, std::uint64_t* frame) {
  *value = co_await e->RunInBackground<int>([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return 7;
  });
  *frame = e->FrameCount();
}

TEST_F(RoutineFixture, DeterministicFramesWaitForBackgroundWork) {
  engine.Step();
  int value = 0;
  std::uint64_t frame = 0;
  std::uint64_t started = engine.FrameCount();
  host->StartRoutine(AwaitBackground(&engine, &value, &frame));
  engine.Step();
  // However slow the worker, the result lands in the next frame's routine phase.
  EXPECT_EQ(value, 7);
  EXPECT_EQ(frame, started + 1);
  Task<int> failing = engine.RunInBackground<int>([]() -> int { throw std::runtime_error("disk gone"); });
  bool faulted = false;
  failing.OnComplete([&](const Task<int>& t) { faulted = t.IsFaulted(); });
  engine.Step();
  EXPECT_TRUE(faulted);
}

TEST(DeterministicClock, SixtySecondsAreExactAfter1800Frames) {
  Engine engine{EngineSettings{true, 30}};
  for (int i = 0; i < 1801; ++i) engine.Step();  // the first frame has no delta
  EXPECT_EQ(engine.Time(), 60.0);
  engine.SetTimeScale(0.5);
  for (int i = 0; i < 60; ++i) engine.Step();
  EXPECT_EQ(engine.Time(), 61.0);
}

}  // namespace
}  // namespace lab

namespace lab {
namespace {

Routine WaitOnCapture(std::shared_ptr<int> counter, int* done) {
  // A predicate capturing an object with a destructor (see LAB_AWAIT_UNTIL).
  LAB_AWAIT_UNTIL([counter] { return ++*counter >= 3; });
  *done = 1;
}

TEST_F(RoutineFixture, WaitUntilWithACapturingTemporaryPredicate) {
  auto counter = std::make_shared<int>(0);
  int done = 0;
  host->StartRoutine(WaitOnCapture(counter, &done));
  for (int i = 0; i < 5; ++i) engine.Step();
  EXPECT_EQ(done, 1);
  EXPECT_EQ(counter.use_count(), 1);  // every copy released exactly once
}

}  // namespace
}  // namespace lab
