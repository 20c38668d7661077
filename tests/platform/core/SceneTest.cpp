// Scene graph, component life cycle and destruction semantics.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/core/Engine.h"
#include "platform/core/Log.h"

namespace lab {
namespace {

// Runs small scenes frame by frame through Engine::Step and checks which component hooks ran, in
// what order, and which handles still lead to something. Recorder components append "tag.Hook"
// strings to the vector behind gEvents, which SceneFixture aims at its own events for the length
// of one test. Other components change the scene from inside Update: they spawn, destroy, throw or
// run a supplied function. Tests clear events between steps when they need to see one frame alone.
// The remaining tests cover transforms, lookup and pooled memory.
std::vector<std::string>* gEvents = nullptr;

class Recorder : public Component {
  LAB_COMPONENT(Recorder)
 public:
  // The tag prefixes each event, so a test with several recorders can tell them apart; the default
  // gives "r.Update".
  explicit Recorder(std::string t = "r") : tag(std::move(t)) {}
  std::string tag;
  void Awake() override { Note("Awake"); }
  void OnEnable() override { Note("OnEnable"); }
  void Start() override { Note("Start"); }
  void Update() override { Note("Update"); }
  void LateUpdate() override { Note("LateUpdate"); }
  void OnDisable() override { Note("OnDisable"); }
  void OnDestroy() override { Note("OnDestroy"); }
  void Note(const char* what) {
    if (gEvents) gEvents->push_back(tag + "." + what);
  }
};

// Creates a Recorder on a new object during its own Update.
class Spawner : public Component {
  LAB_COMPONENT(Spawner)
 public:
  // Limits the spawning to the first Update, or each further Step would add another recorder and
  // its events.
  bool spawned = false;
  void Update() override {
    if (spawned) return;
    spawned = true;
    // Runs in the middle of the Update phase: the new recorder gets Awake and OnEnable at once,
    // but has to wait a frame for Start.
    GetScene()->CreateObject("spawned")->AddComponent<Recorder>("s");
  }
};

struct SceneFixture : ::testing::Test {
  Engine engine{EngineSettings{true, 30}};
  // Members are initialised in declaration order, so engine has to stay declared above this
  // reference into it.
  Scene& scene = engine.GetScene();
  std::vector<std::string> events;
  void SetUp() override { gEvents = &events; }
  // The events vector is destroyed before engine, so the pointer is cleared first; a hook that
  // runs while the engine goes down is then dropped by the null check in Note.
  void TearDown() override { gEvents = nullptr; }
};

TEST_F(SceneFixture, HookOrderForComponentCreatedDuringAFrame) {
  scene.CreateObject("spawner")->AddComponent<Spawner>();
  engine.Step();  // spawner starts and spawns during Update
  // LateUpdate still follows in this frame, but it skips the new component because that has not
  // started.
  EXPECT_EQ(events, (std::vector<std::string>{"s.Awake", "s.OnEnable"}));
  events.clear();
  engine.Step();  // the new component starts before its first Update
  EXPECT_EQ(events, (std::vector<std::string>{"s.Start", "s.Update", "s.LateUpdate"}));
}

TEST_F(SceneFixture, InactiveObjectDefersAwakeUntilActivated) {
  SceneObject* o = scene.CreateObject("o");
  // Comes before AddComponent, since a component added to an active object wakes at once.
  o->SetActive(false);
  o->AddComponent<Recorder>();
  engine.Step();
  EXPECT_TRUE(events.empty());
  o->SetActive(true);
  engine.Step();
  EXPECT_EQ(events, (std::vector<std::string>{"r.Awake", "r.OnEnable", "r.Start", "r.Update", "r.LateUpdate"}));
  events.clear();
  o->SetActive(false);
  // No Step lies between the call and this check: OnDisable runs inside SetActive.
  EXPECT_EQ(events, (std::vector<std::string>{"r.OnDisable"}));
}

class SelfDestroyer : public Component {
  LAB_COMPONENT(SelfDestroyer)
 public:
  bool immediate = true;
  // A Ref and not a raw pointer, so that Update can test whether the other object still exists;
  // left empty, it skips that step.
  Ref<SceneObject> alsoDestroy;
  void Update() override {
    if (alsoDestroy) DestroyImmediate(alsoDestroy.Get());
    if (immediate) {
      DestroyImmediate(Owner());
      // Memory stays valid until the phase ends: touching members is safe.
      immediate = false;
    } else {
      Destroy(Owner());
      Destroy(Owner());  // twice is harmless
    }
  }
};

TEST_F(SceneFixture, DestructionDuringIterationIsSafe) {
  // a destroys itself and b (created after it) at once, inside Update.
  SceneObject* a = scene.CreateObject("a");
  SceneObject* b = scene.CreateObject("b");
  auto* d = a->AddComponent<SelfDestroyer>();
  d->alsoDestroy = b;
  b->AddComponent<Recorder>("b");
  // After the Step the raw pointers a and b must not be followed any more. These handles turn
  // false once their objects are destroyed.
  Ref<SceneObject> refA = a, refB = b;
  engine.Step();
  EXPECT_FALSE(refA);
  EXPECT_FALSE(refB);
  // b never updated in the frame it died; its destroy hooks ran once.
  EXPECT_EQ(std::count(events.begin(), events.end(), "b.OnDestroy"), 1);
  // Updates run in creation order, so a's turn comes first and b is gone before its own.
  EXPECT_EQ(std::count(events.begin(), events.end(), "b.Update"), 0);
  EXPECT_EQ(scene.Find("a"), nullptr);
  // Destroying what is already gone does nothing.
  scene.DestroyImmediate(refA.Get());
  // Both handles return null by now, so this call and the one before it receive a null pointer.
  scene.Destroy(refB.Get());
  engine.Step();
}

TEST_F(SceneFixture, DeferredDestroyWaitsForTheEndOfTheFrame) {
  SceneObject* a = scene.CreateObject("a");
  // Makes SelfDestroyer::Update take the deferred branch, which asks twice for the destruction of
  // a.
  a->AddComponent<SelfDestroyer>()->immediate = false;
  SceneObject* child = a->CreateChild("child");
  child->AddComponent<Recorder>();
  Ref<SceneObject> refChild = child;
  scene.Destroy(a);
  EXPECT_TRUE(refChild);  // still there until the Destroy phase
  EXPECT_NE(scene.Find("a"), nullptr);
  engine.Step();
  EXPECT_FALSE(refChild);
  // Three requests reach a: the one before the Step and two from SelfDestroyer::Update, because a
  // still ticks in its last frame. The child goes with its parent and gets a single OnDestroy.
  EXPECT_EQ(std::count(events.begin(), events.end(), "r.OnDestroy"), 1);
}

TEST_F(SceneFixture, DestroyingAComponentAloneKeepsItsObject) {
  SceneObject* o = scene.CreateObject("o");
  auto* r = o->AddComponent<Recorder>();
  Ref<Recorder> ref = r;
  engine.Step();
  scene.DestroyImmediate(r);
  EXPECT_FALSE(ref);
  EXPECT_EQ(o->GetComponent<Recorder>(), nullptr);
  EXPECT_TRUE(o->IsAlive());
  EXPECT_EQ(std::count(events.begin(), events.end(), "r.OnDisable"), 1);
  EXPECT_EQ(std::count(events.begin(), events.end(), "r.OnDestroy"), 1);
  // No Step has run since the first call, so the memory behind r is still held and the pointer can
  // be passed again.
  scene.DestroyImmediate(r);  // again: nothing
}

TEST_F(SceneFixture, InstantiateNamesCloneAndPathFindsInactiveChildren) {
  auto templ = SceneObject::NewDetached("Loading");
  SceneObject* panel = templ->CreateChild("Panel");
  // Panel is switched off before info gets its recorder. The clone inherits this state, which
  // keeps its branch asleep until the test activates it.
  panel->SetActive(false);
  SceneObject* info = panel->CreateChild("info");
  info->transform.SetLocalPosition({1, 2, 3});
  info->AddComponent<Recorder>("info");

  SceneObject* exp = scene.CreateObject("Exp");
  // The offset tells local from world placement: with Panel and the clone's root at their parents'
  // origins, info is at x = 1 locally and at 10 + 1 = 11 in the world.
  exp->transform.SetLocalPosition({10, 0, 0});
  SceneObject* inst = scene.Instantiate(*templ, exp);
  EXPECT_EQ(inst->Name(), "Loading(Clone)");
  EXPECT_EQ(inst->Parent(), exp);
  // The path is relative to exp and passes through inactive children, which scene.Find does not
  // do.
  SceneObject* found = exp->Find("Loading(Clone)/Panel/info");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->Name(), "info");  // only the root gets "(Clone)"
  EXPECT_EQ(found->transform.LocalPosition(), glm::vec3(1, 2, 3));
  EXPECT_EQ(found->transform.Position(), glm::vec3(11, 2, 3));
  ASSERT_NE(found->GetComponent<Recorder>(), nullptr);
  // The tag is "info" and not the default "r", so cloning carries over the component's field
  // values as well as its type.
  EXPECT_EQ(found->GetComponent<Recorder>()->tag, "info");
  EXPECT_TRUE(events.empty());  // the inactive branch has not woken
  // Global lookup finds only active objects; the template stays untouched.
  EXPECT_EQ(scene.Find("info"), nullptr);
  EXPECT_EQ(scene.Find("Exp/Loading(Clone)"), inst);
  EXPECT_EQ(templ->Find("Panel/info")->GetComponent<Recorder>()->IsStarted(), false);
  found->Parent()->SetActive(true);
  EXPECT_EQ(scene.Find("Exp/Loading(Clone)/Panel/info"), found);
  // Awake and OnEnable come from SetActive itself. Start is absent because no Step has run.
  EXPECT_EQ(events, (std::vector<std::string>{"info.Awake", "info.OnEnable"}));
}

TEST_F(SceneFixture, ReparentingKeepsWorldOrLocalPlacement) {
  SceneObject* a = scene.CreateObject("a");
  a->transform.SetLocalPosition({5, 0, 0});
  a->transform.SetLocalEulerAngles({0, 90, 0});
  a->transform.SetLocalScale({2, 2, 2});
  SceneObject* b = scene.CreateObject("b");
  b->transform.SetLocalPosition({1, 1, 1});

  // With true the world placement is kept and the local values are recomputed: under a parent of
  // scale 2, a world scale of 1 becomes 1 / 2 = 0.5.
  b->SetParent(a, true);
  EXPECT_NEAR(glm::distance(b->transform.Position(), glm::vec3(1, 1, 1)), 0.0f, 1e-5f);
  EXPECT_NEAR(b->transform.LocalScale().x, 0.5f, 1e-6f);

  SceneObject* c = scene.CreateObject("c");
  c->transform.SetLocalPosition({1, 0, 0});
  // With false the local numbers stay and the object moves in the world: (5, 0, 0) + 2 * (0, 0,
  // -1) = (5, 0, -2).
  c->SetParent(a, false);
  EXPECT_EQ(c->transform.LocalPosition(), glm::vec3(1, 0, 0));
  // Yaw 90 turns +X into -Z in a left-handed frame; scale 2 doubles it.
  EXPECT_NEAR(glm::distance(c->transform.Position(), glm::vec3(5, 0, -2)), 0.0f, 1e-5f);
  // Sibling order.
  EXPECT_EQ(a->Child(0), b);
  // c was attached second, at index 1; moving it to the front pushes b from 0 to 1.
  c->SetAsFirstSibling();
  EXPECT_EQ(a->Child(0), c);
  EXPECT_EQ(b->SiblingIndex(), 1);
}

TEST(Transform, EulerRoundTripsInTheZXYConvention) {
  Engine engine{EngineSettings{true, 30}};
  struct Case {
    glm::vec3 in, out;
  };
  // Angles come back in the range from 0 to 360, so -10 returns as 350 and 370 as 10. Pitch stays
  // below 90 in these cases: beyond it, another set of angles describes the same rotation and the
  // input would not come back.
  const Case cases[] = {
      {{0, 0, 0}, {0, 0, 0}},    {{30, 0, 0}, {30, 0, 0}},       {{0, 45, 0}, {0, 45, 0}},
      {{0, 0, 60}, {0, 0, 60}},  {{10, 20, 30}, {10, 20, 30}},   {{-10, -20, -30}, {350, 340, 330}},
      {{0, 370, 0}, {0, 10, 0}}, {{80, 200, 10}, {80, 200, 10}},
  };
  for (const Case& c : cases) {
    glm::vec3 got = EulerFromQuat(QuatFromEuler(c.in));
    // The trip through a quaternion costs float precision, hence a tolerance in degrees for each
    // axis.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], c.out[i], 1e-3f) << "axis " << i << " of " << c.in.x;
  }
  // z first, then x, then y: rolling then pitching a +Y vector.
  glm::vec3 v = QuatFromEuler({90, 0, 90}) * glm::vec3(0, 1, 0);  // z90: +Y -> -X; x90 leaves -X
  EXPECT_NEAR(glm::distance(v, glm::vec3(-1, 0, 0)), 0.0f, 1e-5f);
}

TEST_F(SceneFixture, TagLookupAndSceneResetHonoursSurvivors) {
  SceneObject* keep = scene.CreateObject("keep");
  keep->SetSurvivesSceneChange(true);
  SceneObject* drop = scene.CreateObject("drop");
  drop->SetTag("ExpTrigger");
  // The nested object carries the tag too, so the lookup must descend into children to reach 2.
  drop->CreateChild("t")->SetTag("ExpTrigger");
  EXPECT_EQ(scene.FindAllWithTag("ExpTrigger").size(), 2u);
  // Takes effect within the call, without a Step. The child t goes with drop, while keep stays the
  // same object at the same address.
  scene.Reset();
  EXPECT_EQ(scene.Find("drop"), nullptr);
  EXPECT_EQ(scene.Find("keep"), keep);
  EXPECT_TRUE(scene.FindAllWithTag("ExpTrigger").empty());
}

class Throwing : public Component {
  LAB_COMPONENT(Throwing)
 public:
  int updates = 0;
  void Update() override {
    // Counted before the throw, so the test can see that the hook was entered again in the second
    // frame.
    ++updates;
    throw std::runtime_error("boom");
  }
};

TEST_F(SceneFixture, AnExceptionInAHookIsLoggedAndTheFrameGoesOn) {
  std::vector<std::string> lines;
  // The callback holds lines by reference, so it has to be unsubscribed before the test ends.
  auto id = Log::Subscribe([&](const LogMessage& m) {
    if (m.level == LogLevel::Exception) lines.push_back(m.text);
  });
  // Created ahead of the recorder, so the throw comes first in each frame and "r.Update" appears
  // only if the tick goes on past it.
  auto* t = scene.CreateObject("t")->AddComponent<Throwing>();
  scene.CreateObject("r")->AddComponent<Recorder>();
  engine.Step();
  engine.Step();
  Log::Unsubscribe(id);
  // A throw does not disable the component: two Steps give two updates and two log lines.
  EXPECT_EQ(t->updates, 2);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "Throwing.Update: boom");
  EXPECT_EQ(std::count(events.begin(), events.end(), "r.Update"), 2);
}

// Runs what a test gives it in its Update, and counts its Updates.
class Scripted : public Component {
  LAB_COMPONENT(Scripted)
 public:
  // May be empty, in which case an Update is only counted.
  std::function<void()> onUpdate;
  int updates = 0;
  void Update() override {
    ++updates;
    if (onUpdate) onUpdate();
  }
};

// Returns the tags of the Update events in order: "3.Update" loses its last 7 characters and gives
// "3". "3.LateUpdate" does not match, because the dot must stand directly before "Update".
std::vector<std::string> UpdatesIn(const std::vector<std::string>& events) {
  std::vector<std::string> out;
  for (const std::string& e : events) {
    if (e.ends_with(".Update")) out.push_back(e.substr(0, e.size() - 7));
  }
  return out;
}

TEST_F(SceneFixture, TickOrderIsCreationOrderThroughRemovalsAndAdditions) {
  std::vector<Recorder*> r;
  // Each tag is the creation index, so the expected lists below read as creation order.
  for (int i = 0; i < 6; ++i) r.push_back(scene.CreateObject("o")->AddComponent<Recorder>(std::to_string(i)));
  engine.Step();
  scene.DestroyImmediate(r[1]);
  scene.Destroy(r[3]->Owner());  // at the end of the frame: it still ticks in this one
  events.clear();
  engine.Step();
  EXPECT_EQ(UpdatesIn(events), (std::vector<std::string>{"0", "2", "3", "4", "5"}));
  // The holes are gone; a new component ticks after the older ones, from
  // the frame after its creation.
  scene.CreateObject("o")->AddComponent<Recorder>("6");
  scene.DestroyImmediate(r[0]->Owner());
  // Switching off and on must not send the component to the back: "2" still ticks before "4".
  r[2]->Owner()->SetActive(false);
  r[2]->Owner()->SetActive(true);
  events.clear();
  engine.Step();
  EXPECT_EQ(UpdatesIn(events), (std::vector<std::string>{"2", "4", "5", "6"}));
}

// Changes made in one component's Update to those after it count at once.
TEST_F(SceneFixture, ChangesDuringATickApplyToTheRestOfThatTick) {
  struct Case {
    const char* name;
    // change runs inside the Update of the first component, undo between two frames. A null undo
    // marks the cases where the component is destroyed for good.
    std::function<void(Scripted&later, SceneObject&inactive)> change, undo;
    // Read only for cases that have an undo.
    bool ticksAfterUndo;
  };
  const Case cases[] = {
      {"its object deactivated", [](Scripted& l, SceneObject&) { l.Owner()->SetActive(false); },
       [](Scripted& l, SceneObject&) { l.Owner()->SetActive(true); }, true},
      {"its parent deactivated", [](Scripted& l, SceneObject&) { l.Owner()->Parent()->SetActive(false); },
       [](Scripted& l, SceneObject&) { l.Owner()->Parent()->SetActive(true); }, true},
      {"disabled", [](Scripted& l, SceneObject&) { l.SetEnabled(false); },
       [](Scripted& l, SceneObject&) { l.SetEnabled(true); }, true},
      {"moved under an inactive object", [](Scripted& l, SceneObject& off) { l.Owner()->SetParent(&off); },
       [](Scripted& l, SceneObject&) { l.Owner()->SetParent(nullptr); }, true},
      {"destroyed at once", [](Scripted& l, SceneObject&) { DestroyImmediate(&l); }, nullptr, false},
      {"its object destroyed at once", [](Scripted& l, SceneObject&) { DestroyImmediate(l.Owner()); }, nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SceneObject* off = scene.CreateObject("off");
    off->SetActive(false);
    auto* first = scene.CreateObject("first")->AddComponent<Scripted>();
    // Created after first, so in each tick it is still waiting for its turn when first makes the
    // change.
    auto* later = scene.CreateObject("later", scene.CreateObject("parent"))->AddComponent<Scripted>();
    Ref<Scripted> laterRef = later;
    engine.Step();
    ASSERT_EQ(later->updates, 1);
    first->onUpdate = [&] { c.change(*later, *off); };
    engine.Step();
    // Otherwise the next Steps would apply the change again and cancel the undo.
    first->onUpdate = nullptr;
    if (!c.undo) {
      EXPECT_FALSE(laterRef);
    } else {
      EXPECT_EQ(later->updates, 1) << "not ticked after the change";
      engine.Step();
      EXPECT_EQ(later->updates, 1);
      c.undo(*later, *off);
      engine.Step();
      // Missed ticks are not made up for: one update before the change and one after the undo give
      // 2.
      EXPECT_EQ(later->updates, c.ticksAfterUndo ? 2 : 1);
    }
    // Objects of one case would otherwise go on ticking in the next.
    scene.Clear();
  }
}

// A component made in the memory of one destroyed before it: a handle to
// the old one still reads as gone.
TEST_F(SceneFixture, AHandleToADestroyedComponentStaysEmptyWhenItsMemoryIsReused) {
  SceneObject* o = scene.CreateObject("o");
  auto* old = o->AddComponent<Recorder>("old");
  Ref<Recorder> oldRef = old;
  // A handle through the base type has to go empty as well.
  Ref<Component> oldBase = old;
  // Kept only to compare addresses; nothing is read through it.
  const void* oldMemory = old;
  engine.Step();
  scene.DestroyImmediate(old);
  engine.Step();  // its memory is freed between phases
  auto* fresh = o->AddComponent<Recorder>("new");
  // Without pooling the new address is up to the allocator, and only the handle checks count.
  if (BlockPool::Pooling()) {
    EXPECT_EQ(static_cast<const void*>(fresh), oldMemory) << "the freed block is reused";
  }
  EXPECT_FALSE(oldRef);
  EXPECT_FALSE(oldBase);
  EXPECT_EQ(oldRef.Get(), nullptr);
  // Both may refer to the same address, so the comparison cannot rest on the address alone.
  EXPECT_FALSE(oldRef == fresh);
  Ref<Recorder> freshRef = fresh;
  EXPECT_TRUE(freshRef);
  events.clear();
  engine.Step();
  EXPECT_EQ(UpdatesIn(events), (std::vector<std::string>{"new"}));
}

TEST(BlockPool, BlocksOfAClassComeInOrderAndFreedOnesAreReused) {
  // The counters belong to the whole process and may include earlier blocks, so later checks
  // compare with this snapshot.
  const BlockPool::Stats before = BlockPool::GetStats();
  void* a = BlockPool::Allocate(100);
  void* b = BlockPool::Allocate(100);
  void* c = BlockPool::Allocate(97);  // the same class of 112 bytes
  // One byte past the pooled limit: this block is left out of blocksInUse, which grows by 3 after
  // four allocations.
  void* big = BlockPool::Allocate(BlockPool::kMaxPooled + 1);
  if (BlockPool::Pooling()) {
    EXPECT_EQ(BlockPool::GetStats().blocksInUse, before.blocksInUse + 3);
    // Side by side, unless a new chunk began in between.
    auto at = [](void* p) { return reinterpret_cast<std::uintptr_t>(p); };
    if (at(b) > at(a) && at(c) > at(b)) {
      // 112 is 7 * 16, so neighbouring blocks keep the 16-byte alignment checked below.
      EXPECT_EQ(at(b) - at(a), 112u);
      EXPECT_EQ(at(c) - at(b), 112u);
    }
  }
  for (void* p : {a, b, c}) EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 16, 0u);
  BlockPool::Free(b, 100);
  // 110 bytes fall in the same class as 100, so the block just freed fits although the sizes
  // differ.
  void* again = BlockPool::Allocate(110);
  if (BlockPool::Pooling()) {
    EXPECT_EQ(again, b);
  }
  // Each Free passes the size its block was requested with. again may be b's old block, so b is
  // not freed a second time.
  BlockPool::Free(again, 110);
  BlockPool::Free(a, 100);
  BlockPool::Free(c, 97);
  BlockPool::Free(big, BlockPool::kMaxPooled + 1);
  BlockPool::Free(nullptr, 100);
  EXPECT_EQ(BlockPool::GetStats().blocksInUse, before.blocksInUse);
}

}  // namespace
}  // namespace lab
