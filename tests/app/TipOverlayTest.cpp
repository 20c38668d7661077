// The tips of the model steps point at the place to act on: the samples
// with click, drag and wire steps are autoplayed once to learn where the
// user presses and releases, then again with a scene dump the frame before
// each press and in the middle of each drag or wire pull. In every dump
// where a tip shows:
// - the position tip's ring is centred on the click box's screen point,
//   the point autoplay presses (autoplay presses only where no control
//   covers the box: a tip that took the pointer would push it aside);
// - while a wire is pulled, the target ring is centred on the partner
//   terminal, where the wire is released;
// - no label of the overlay covers that point, every label is whole and
//   inside the window;
// - a tip left where the template puts it shows no ring beside its label.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "app/PlayerRun.h"
#include "platform/core/Json.h"
#include "platform/core/Paths.h"
#include "platform/io/Codec.h"

namespace fs = std::filesystem;
using namespace lab::test;

namespace {

struct Box {
  double x = 0, y = 0, w = 0, h = 0;  // window pixels, top-left origin
  double CentreX() const { return x + w / 2; }
  double CentreY() const { return y + h / 2; }
  bool Contains(double px, double py) const { return px > x && py > y && px < x + w && py < y + h; }
  bool Inside(const Box& o) const {
    return x >= o.x - 0.5 && y >= o.y - 0.5 && x + w <= o.x + o.w + 0.5 && y + h <= o.y + o.h + 0.5;
  }
};

Box BoxOf(const lab::Json& node) {
  const lab::Json& r = node["screenRect"];
  return {r[0].get<double>(), r[1].get<double>(), r[2].get<double>(), r[3].get<double>()};
}

// A moment to look at: the frame before a press (the place is the press
// point), or the middle of a pull (a drag or a wire; the place is where it
// is released). Window pixels, top-left origin; the recording counts from
// the bottom.
struct Moment {
  int frame;
  bool press;
  double x, y;
};

std::vector<Moment> Moments(const fs::path& recording, int height) {
  std::vector<Moment> out;
  const lab::Json rec = lab::ParseJsonOrThrow(*lab::ReadWholeFile(recording));
  int down = 0;
  for (const auto& e : rec["events"]) {
    const int frame = e["frame"].get<int>();
    const double x = e["x"].get<double>(), y = height - e["y"].get<double>();
    if (e["type"] == "down") {
      down = frame;
      if (frame > 1) out.push_back({frame - 1, true, x, y});
    } else if (e["type"] == "up" && frame - down > 2) {
      out.push_back({(down + frame) / 2, false, x, y});
    }
  }
  return out;
}

const lab::Json* Path(const lab::Json& node, const std::vector<std::string>& names) {
  const lab::Json* at = &node;
  for (const std::string& n : names)
    if (!(at = Child(*at, n))) return nullptr;
  return at;
}

bool Shown(const lab::Json* node) { return node && (*node)["onScreen"].get<bool>(); }

struct TipRun {
  std::string experiment;
  int width, height;
  std::string Text() const { return experiment + " " + std::to_string(width) + "x" + std::to_string(height); }
};

fs::path ContentRoot() { return fs::path(LAB_BINARY_DIR) / "content-root"; }

class TipOverlay : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("lab_tips_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override {
    if (!HasFailure()) fs::remove_all(dir);
  }
  fs::path dir;
};

TEST_F(TipOverlay, MarkersSitOnThePlaceToActAndLabelsLeaveItFree) {
  RunServer server;
  // What one run saw: the findings, and how many tips of each kind it checked.
  struct Seen {
    std::vector<std::string> findings;
    int position = 0, wireTarget = 0, banners = 0;
  };
  auto play = [&](const TipRun& r) -> Seen {
    Seen seen;
    auto fail = [&](const std::string& what) { seen.findings.push_back(r.Text() + ": " + what); };
    const std::string size = std::to_string(r.width) + "x" + std::to_string(r.height);
    const fs::path run = dir / (r.experiment + "-" + size);
    fs::create_directories(run / "data");
    fs::copy(ContentRoot() / "win", run / "data/win", fs::copy_options::recursive);
    lab::Json launch = {
        {"exePath", (ContentRoot() / "scripts" / (r.experiment + ".json")).string()},
        {"userInfo", {{"id", 7}, {"username", "学生"}, {"permission", 0}, {"headportrait", "sys/386.png"}}},
        {"expInfo", {{"markname", r.experiment}}},
        {"expType", "single"}};
    RunServer::Launch(launch);
    std::vector<std::string> args = {"--headless",    "--autoplay",
                                     "--frames",      "6000",
                                     "--window-size", size,
                                     "--data-dir",    (run / "data").string(),
                                     "--resources",   (fs::path(LAB_BINARY_DIR) / "resources").string()};
    for (const std::string& a : server.Args()) args.push_back(a);
    const std::string launchText = "unity" + lab::Base64Encode(launch.dump());
    std::vector<std::string> first = args;
    for (const std::string& a : {std::string("--record-input"), (run / "input.json").string(), launchText})
      first.push_back(a);
    if (const RunResult one = RunPlayer(first, "SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy"); one.status != 0) {
      fail("the first run failed: " + one.output);
      return seen;
    }
    const std::vector<Moment> moments = Moments(run / "input.json", r.height);
    std::string frames;
    for (const Moment& m : moments) frames += (frames.empty() ? "" : ",") + std::to_string(m.frame);
    std::vector<std::string> second = args;
    for (const std::string& a : {std::string("--dump-scene"), (run / "scene.json").string(),
                                 std::string("--dump-scene-at"), frames, launchText})
      second.push_back(a);
    if (const RunResult two = RunPlayer(second, "SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy"); two.status != 0) {
      fail("the second run failed: " + two.output);
      return seen;
    }
    const Box window{0, 0, static_cast<double>(r.width), static_cast<double>(r.height)};
    for (const Moment& a : moments) {
      const auto text = lab::ReadWholeFile(run / ("scene-" + std::to_string(a.frame) + ".json"));
      if (!text) continue;
      const lab::Json dump = lab::ParseJsonOrThrow(*text);
      const lab::Json* exp = Root(dump, "Exp");
      const lab::Json* tip = exp ? Child(*exp, "Tip(Clone)") : nullptr;
      if (!tip) continue;
      const std::string at = "frame " + std::to_string(a.frame) + ": ";
      const lab::Json* ring = Path(*tip, {"position", "ring"});
      const lab::Json* wireRing = Path(*tip, {"target", "ring"});
      const lab::Json* wireLabel = Path(*tip, {"target", "targetTip"});
      std::optional<Box> marker;
      if (a.press && Shown(ring)) {
        marker = BoxOf(*ring);
        ++seen.position;
      } else if (!a.press && Shown(wireRing) && Shown(wireLabel) && !BoxOf(*wireRing).Inside(BoxOf(*wireLabel))) {
        marker = BoxOf(*wireRing);
        ++seen.wireTarget;
      }
      if (marker && (std::abs(marker->CentreX() - a.x) > 1.5 || std::abs(marker->CentreY() - a.y) > 1.5))
        fail(at + "the ring is centred at (" + std::to_string(marker->CentreX()) + ", " +
             std::to_string(marker->CentreY()) + "), the place at (" + std::to_string(a.x) + ", " +
             std::to_string(a.y) + ")");
      // Every label of the overlay: on its own plate, whole, in the window,
      // clear of the point.
      for (const std::vector<std::string>& plate :
           {std::vector<std::string>{"position", "positionTip", "label"}, std::vector<std::string>{"click"},
            std::vector<std::string>{"target", "targetTip"}}) {
        const lab::Json* p = Path(*tip, plate);
        const lab::Json* label = p ? Child(*p, "text") : nullptr;
        if (!Shown(p) || !Shown(label)) continue;
        const std::string name = plate.back();
        const Box box = BoxOf(*p);
        if (!box.Inside(window)) fail(at + name + " is not inside the window");
        if (!(*label)["fits"].get<bool>()) fail(at + name + " does not show its whole text");
        if (!BoxOf(*label).Inside(box)) fail(at + name + "'s text runs off its plate");
        if (marker && box.Contains(a.x, a.y)) fail(at + name + " covers the place it points at");
        if (name == "click" || (name == "targetTip" && !marker)) {
          ++seen.banners;
          // Left where the template puts it: the target's ring stays
          // hidden behind its label.
          if (name == "targetTip" && Shown(wireRing) && !BoxOf(*wireRing).Inside(box))
            fail(at + "the target's ring shows beside a label that points at nothing");
        }
      }
    }
    return seen;
  };
  const std::vector<TipRun> runs = {{"circuit_tasks", 800, 600},
                                    {"circuit_tasks", 1280, 720},
                                    {"circuit_tasks", 1920, 1080},
                                    {"circuit_wiring", 800, 600},
                                    {"circuit_wiring", 1920, 1080}};
  std::vector<std::future<Seen>> futures;
  for (const TipRun& r : runs) futures.push_back(std::async(std::launch::async, play, r));
  for (size_t i = 0; i < runs.size(); ++i) {
    const Seen seen = futures[i].get();
    SCOPED_TRACE(runs[i].Text());
    for (const std::string& f : seen.findings) ADD_FAILURE() << f;
    if (runs[i].experiment == "circuit_tasks") {
      // The battery and the switch are marked before their clicks.
      EXPECT_GE(seen.position, 2);
    } else {
      EXPECT_GE(seen.wireTarget, 1) << "the first wire's partner is marked before the release";
    }
    EXPECT_GE(seen.banners, 1);
  }
}

}  // namespace
