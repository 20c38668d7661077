// Frame routines and tasks on the deterministic clock.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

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
  Failing();  // nobody keeps or awaits this one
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

// Waits of every kind that fall due in the same frame resume in the order
// they began to wait, whatever clock they wait on; a zero-second wait is
// never due in the frame it was registered in.
Routine Log1(std::vector<std::string>* log, std::string name, int kind, double seconds) {
  switch (kind) {
    case 0:
      co_await NextFrame{};
      break;
    case 1:
      co_await WaitSeconds{seconds};
      break;
    case 2:
      co_await WaitRealSeconds{seconds};
      break;
    default: {
      WaitUntil w{[] { return true; }};
      co_await std::move(w);
    }
  }
  log->push_back(name);
}

TEST_F(RoutineFixture, DueWaitsOfAllKindsResumeInTheOrderTheyBegan) {
  engine.Step();  // frame 1, time 0
  std::vector<std::string> log;
  // Game time reaches 1/30 s in the next frame: every wait below is due then.
  host->StartRoutine(Log1(&log, "late seconds", 1, 1.0 / 30));
  host->StartRoutine(Log1(&log, "next", 0, 0));
  host->StartRoutine(Log1(&log, "zero seconds", 1, 0));
  host->StartRoutine(Log1(&log, "until", 3, 0));
  host->StartRoutine(Log1(&log, "real zero", 2, 0));
  host->StartRoutine(Log1(&log, "early seconds", 1, 0.01));
  host->StartRoutine(Log1(&log, "two frames", 1, 2.0 / 30));
  EXPECT_TRUE(log.empty());
  engine.Step();
  EXPECT_EQ(log,
            (std::vector<std::string>{"late seconds", "next", "zero seconds", "until", "real zero", "early seconds"}));
  engine.Step();
  EXPECT_EQ(log.back(), "two frames");
}

// A routine begun inside an Update, in the frame before the Routines phase
// of that same frame: a wait of zero (and of a frame, and a condition that
// holds) resumes in the next frame, never in the one it began in.
class StartsInUpdate : public Component {
  LAB_COMPONENT(StartsInUpdate)

 public:
  int kind = 1;
  std::uint64_t startFrame = 0, begunIn = 0, resumedIn = 0;
  void Update() override {
    if (Engine::Current().FrameCount() != startFrame) return;
    begunIn = Engine::Current().FrameCount();
    StartRoutine(Resume());
  }

 private:
  Routine Resume() {
    std::vector<std::string> log;
    co_await Log1(&log, "", kind, 0);
    resumedIn = Engine::Current().FrameCount();
  }
};

TEST_F(RoutineFixture, AZeroWaitBegunInAnUpdateResumesInTheNextFrame) {
  for (int kind : {0, 1, 2, 3}) {
    SCOPED_TRACE(kind);
    StartsInUpdate* c = scene.CreateObject("starter")->AddComponent<StartsInUpdate>();
    c->kind = kind;
    engine.Step();  // its Start
    c->startFrame = engine.FrameCount() + 1;
    engine.Step();
    ASSERT_EQ(c->begunIn, c->startFrame);
    EXPECT_EQ(c->resumedIn, 0u) << "not in the frame it began in";
    engine.Step();
    EXPECT_EQ(c->resumedIn, c->startFrame + 1);
  }
}

Routine ResumeCounter(int* count, double seconds) {
  for (;;) {
    co_await WaitSeconds{seconds};
    ++*count;
  }
}

// Destroying owners of many waiting routines ends every one of them, and
// the survivors keep their timing.
TEST_F(RoutineFixture, DestroyingOwnersOfManyWaitingRoutinesEndsThemAll) {
  engine.Step();
  int ended = 0, survivor = 0;
  for (int round = 0; round < 3; ++round) {
    SceneObject* o = scene.CreateObject("many");
    auto* h = o->AddComponent<Host>();
    for (int i = 0; i < 500; ++i) h->StartRoutine(ResumeCounter(&ended, 0.1 * (i % 7)));
    if (round == 1) host->StartRoutine(ResumeCounter(&survivor, 1.0));
    engine.Step();
    scene.DestroyImmediate(o);
    int before = ended;
    for (int i = 0; i < 10; ++i) engine.Step();
    EXPECT_EQ(ended, before);
  }
  EXPECT_EQ(engine.GetScheduler().RootCount(), 1u);
  for (int i = 0; i < 30; ++i) engine.Step();
  EXPECT_EQ(survivor, 1);  // about 1.7 s after it began: resumed once
}

Routine AwaitSource(TaskSource<int> source, bool* resumed) {
  co_await source.GetTask();
  *resumed = true;
}

// A routine stopped while it waits on a task: once its frame is gone and a
// new routine took its place (the same memory and the same slot of the
// frame table), the task's late completion resumes neither.
TEST_F(RoutineFixture, ALateCompletionNeverResumesTheRoutineThatTookAStoppedOnesPlace) {
  TaskSource<int> source;
  bool oldResumed = false, newResumed = false;
  RoutineId old = host->StartRoutine(AwaitSource(source, &oldResumed));
  engine.Step();
  host->StopRoutine(old);
  engine.Step();
  TaskSource<int> other;
  host->StartRoutine(AwaitSource(other, &newResumed));
  source.SetResult(1);
  for (int i = 0; i < 3; ++i) engine.Step();
  EXPECT_FALSE(oldResumed);
  EXPECT_FALSE(newResumed) << "woken by the stopped routine's task";
  other.SetResult(2);
  engine.Step();
  EXPECT_TRUE(newResumed);
  EXPECT_FALSE(oldResumed);
}

Routine UntilFlag(const bool* flag, std::vector<std::string>* log, std::string name) {
  LAB_AWAIT_UNTIL([flag] { return *flag; });
  log->push_back(name);
}

Routine ChildThenUntil(const bool* flag, std::vector<std::string>* log, std::string name) {
  co_await UntilFlag(flag, log, name + " child");
  log->push_back(name);
}

// Conditions begun in the same frame by several routines, and by child
// routines, stay with the routine that began them.
TEST_F(RoutineFixture, EachRoutineWaitsOnItsOwnCondition) {
  bool a = false, b = false, c = false;
  std::vector<std::string> log;
  host->StartRoutine(UntilFlag(&a, &log, "a"));
  host->StartRoutine(ChildThenUntil(&b, &log, "b"));
  host->StartRoutine(UntilFlag(&c, &log, "c"));
  engine.Step();
  EXPECT_TRUE(log.empty());
  b = true;
  engine.Step();
  EXPECT_EQ(log, (std::vector<std::string>{"b child", "b"}));
  c = true;
  a = true;
  engine.Step();
  EXPECT_EQ(log, (std::vector<std::string>{"b child", "b", "a", "c"}));
  EXPECT_EQ(engine.GetScheduler().RootCount(), 0u);
}

// Stopping the root of a routine ends its child where it waits, and the
// slots of both frames go back to the table.
TEST_F(RoutineFixture, StoppingARootEndsItsWaitingChild) {
  bool flag = false;
  std::vector<std::string> log;
  RoutineId id = host->StartRoutine(ChildThenUntil(&flag, &log, "x"));
  engine.Step();
  host->StopRoutine(id);
  flag = true;
  for (int i = 0; i < 3; ++i) engine.Step();
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(engine.GetScheduler().RootCount(), 0u);
  // Starting again reuses the freed slots and works as before.
  flag = false;
  host->StartRoutine(ChildThenUntil(&flag, &log, "y"));
  flag = true;
  engine.Step();
  EXPECT_EQ(log, (std::vector<std::string>{"y child", "y"}));
}

// A routine made while a second engine is current and started on a
// component of the first: it runs, its owner stops it, and the engines go.
TEST(RoutineAcrossEngines, ARoutineMadeUnderAnotherEngineRunsAndStops) {
  Engine first{EngineSettings{true, 30}};
  Host* h = first.GetScene().CreateObject("h")->AddComponent<Host>();
  Engine second{EngineSettings{true, 30}};
  int count = 0, other = 0;
  second.GetScene().CreateObject("o")->AddComponent<Host>()->StartRoutine(Counter(&other));
  RoutineId id = h->StartRoutine(Counter(&count));
  EXPECT_EQ(count, 1);
  for (int i = 0; i < 2; ++i) {
    first.Step();
    second.Step();
  }
  EXPECT_GT(count, 1);
  EXPECT_EQ(other, 3) << "the second engine's own routine is untouched";
  h->StopRoutine(id);
  const int stoppedAt = count;
  first.Step();
  second.Step();
  EXPECT_EQ(count, stoppedAt);
  EXPECT_EQ(other, 4);
}

}  // namespace
}  // namespace lab
