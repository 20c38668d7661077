// The log console of the real player shows the bundle update's error lines
// with their emoji: a plugin bundle the content server does not have makes
// "🌐 请求失败 ..." and "❌ 下载失败 ..." errors, the run goes on, and the
// console opened over the first board draws both emoji in their own colours
// (not as boxes in the line's red), over the board's picture. A start that
// stops on the failure screen opens the console from that screen.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/PlayerRun.h"
#include "platform/core/Json.h"
#include "platform/core/Paths.h"
#include "platform/io/Codec.h"
#include "platform/io/Image.h"

namespace fs = std::filesystem;
using namespace lab::test;

namespace {

const fs::path kContentRoot = fs::path(LAB_BINARY_DIR) / "content-root";
constexpr int kWidth = 1280, kHeight = 720;

// The object at `path` ("Root/b/c") of a scene dump, or nullptr.
const lab::Json* At(const lab::Json& dump, const std::string& path) {
  const std::size_t slash = path.find('/');
  const lab::Json* root = Root(dump, path.substr(0, slash));
  return root && slash != std::string::npos ? Below(*root, path.substr(slash + 1)) : root;
}

struct Box {
  int x = 0, y = 0, width = 0, height = 0;  // window pixels, origin top left
};

Box BoxOf(const lab::Json* node) {
  if (!node || !node->contains("screenRect")) return {};
  const lab::Json& r = (*node)["screenRect"];
  return {static_cast<int>(r[0].get<double>()), static_cast<int>(r[1].get<double>()),
          static_cast<int>(r[2].get<double>()), static_cast<int>(r[3].get<double>())};
}

// What is drawn after the object at `path` (a higher "drawOrder") where it
// lies, but for what lies under `own` (the console's own panel): the paths
// of everything that covers a part of it.
std::vector<std::string> DrawnOver(const lab::Json& dump, const std::string& path, const std::string& own) {
  struct Drawn {
    std::string path;
    Box box;
    int order;
  };
  std::vector<Drawn> drawn;
  auto walk = [&](const lab::Json& node, const std::string& parent, auto& self) -> void {
    if (!node["active"].get<bool>()) return;
    const std::string at =
        parent.empty() ? node["name"].get<std::string>() : parent + "/" + node["name"].get<std::string>();
    if (node.contains("drawOrder") && node.value("onScreen", false) &&
        (!node.contains("color") || node["color"][3].get<double>() > 0.02))
      drawn.push_back({at, BoxOf(&node), node["drawOrder"].get<int>()});
    for (const auto& c : node["children"]) self(c, at, self);
  };
  for (const auto& root : dump["roots"]) walk(root, "", walk);
  const auto target = std::find_if(drawn.begin(), drawn.end(), [&](const Drawn& d) { return d.path == path; });
  if (target == drawn.end()) return {"nothing drawn at " + path};
  std::vector<std::string> out;
  for (const Drawn& d : drawn) {
    const int w = std::min(d.box.x + d.box.width, target->box.x + target->box.width) - std::max(d.box.x, target->box.x);
    const int h =
        std::min(d.box.y + d.box.height, target->box.y + target->box.height) - std::max(d.box.y, target->box.y);
    if (d.order > target->order && w > 2 && h > 2 && !StartsWith(d.path, own)) out.push_back(d.path);
  }
  return out;
}

class LogConsoleRun : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("lab_logconsole_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    ASSERT_TRUE(fs::is_directory(kContentRoot / "win")) << "the packed sample content is missing";
    // The content server lacks the feature cards' bundle; the data folder
    // has everything else, as a previous start left it.
    fs::copy(kContentRoot, dir / "content", fs::copy_options::recursive);
    fs::remove(dir / "content/win/exp_plugins/ui/feature/feature.ab");
    server = std::make_unique<LabServerProcess>(std::vector<std::string>{
        "--content", (dir / "content").string(), "--user", "7:tok-7:学生:sys/386.png", "--log", "/dev/null"});
    ASSERT_TRUE(server->Running()) << server->FirstLine();
  }
  void TearDown() override { fs::remove_all(dir); }

  RunResult Play(int frames, const std::vector<std::string>& extra) {
    fs::remove_all(dir / "data");
    fs::create_directories(dir / "data");
    fs::copy(kContentRoot / "win", dir / "data/win", fs::copy_options::recursive);
    fs::remove_all(dir / "data/win/exp_plugins/ui/feature");
    fs::remove(dir / "log.txt");
    const lab::Json launch = {
        {"exePath", (dir / "content/scripts/simple_circuit.json").string()},
        {"userInfo", {{"id", 7}, {"username", "学生"}, {"permission", 0}, {"headportrait", "sys/386.png"}}},
        {"expInfo", {{"markname", "simple_circuit"}}},
        {"token", "tok-7"},
        {"expType", "single"}};
    std::vector<std::string> args = HeadlessArgs(dir, dir / "data");
    args.insert(args.end(),
                {"--frames", std::to_string(frames), "--window-size",
                 std::to_string(kWidth) + "x" + std::to_string(kHeight), "--content-url",
                 server->BaseUrl() + contentPath, "--api-url", server->ApiBase(), "--avatar-url", server->BaseUrl()});
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back("unity" + lab::Base64Encode(launch.dump()));
    return RunPlayer(args, "SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy");
  }
  lab::Json Dump() { return lab::Json::parse(std::ifstream(dir / "scene.json")); }

  fs::path dir;
  std::unique_ptr<LabServerProcess> server;
  std::string contentPath = "/content";  // on the server
};

constexpr const char* kPanel = "LogConsole(Clone)/panel/game";
constexpr const char* kLabel = "LogConsole(Clone)/panel/game/view/text";

auto ClickOn(int frame, const Box& b) {
  return lab::Json{
      {"frame", frame}, {"type", "click"}, {"x", b.x + b.width / 2}, {"y", kHeight - (b.y + b.height / 2)}};
}

TEST_F(LogConsoleRun, ShowsTheEmojiOfTheBundleUpdatesErrorLines) {
  // Where the start button and the console's button are at this size.
  RunResult first = Play(120, {});
  ASSERT_EQ(first.status, 0) << first.output;
  const lab::Json before = Dump();
  const Box start = BoxOf(At(before, "Exp/StartExperiment(Clone)/bg/start"));
  const Box button = BoxOf(At(before, "LogConsole(Clone)/corner/LogButton"));
  ASSERT_GT(start.width, 0) << "the start page is up";
  ASSERT_GT(button.width, 0);

  // Start, then open the console over the first board; the picture of the
  // frame after it slid in. Timeline points are bottom-left based.
  std::ofstream(dir / "input.json") << lab::Json{{"events", {ClickOn(150, start), ClickOn(190, button)}}}.dump();
  RunResult run = Play(220, {"--input", (dir / "input.json").string(), "--screenshot-dir", (dir / "shots").string(),
                             "--screenshot-at", "220"});
  ASSERT_EQ(run.status, 0) << run.output;
  const std::vector<std::string> log = Lines(dir / "log.txt");
  auto logged = [&](const std::string& prefix) {
    for (const auto& line : log)
      if (StartsWith(line, prefix)) return true;
    return false;
  };
  EXPECT_TRUE(logged("[E] 🌐 请求失败 [ProtocolError]: HTTP 404"));
  EXPECT_TRUE(logged("[E] ❌ 下载失败: exp_plugins/ui/feature/feature.ab (URL: "));
  EXPECT_FALSE(logged("[W] Text: no font has the character")) << "every character of the run has a font";

  const lab::Json dump = Dump();
  EXPECT_EQ(At(dump, "Exp/StartExperiment(Clone)"), nullptr) << "the start page was pressed";
  const lab::Json* label = At(dump, kLabel);
  ASSERT_NE(label, nullptr);
  ASSERT_TRUE((*label)["onScreen"].get<bool>()) << "the console slid in";
  const std::string text = (*label)["text"].get<std::string>();
  EXPECT_NE(text.find("<color=#FF0000>[Error] ❌ 下载失败: exp_plugins/ui/feature/feature.ab"), std::string::npos)
      << text;
  EXPECT_NE(text.find("[Error] 🌐 请求失败"), std::string::npos) << text;

  // The label's pixels: the lines are red (#FF0000) on the dark panel, so a
  // pixel of the cross's softer red (green and blue well above zero) or of
  // the globe's blue comes only from the emoji pictures; a box drawn in the
  // line's colour has neither.
  auto bytes = lab::ReadWholeFile(dir / "shots/frame-220.png");
  ASSERT_TRUE(bytes);
  // Kept in the build folder: docs/screenshots/views-log-console.png is a copy.
  const fs::path kept = fs::path(LAB_BINARY_DIR) / "screenshots/log-console-1280x720.png";
  fs::create_directories(kept.parent_path());
  fs::copy_file(dir / "shots/frame-220.png", kept, fs::copy_options::overwrite_existing);
  const auto image = lab::DecodeImage(*bytes, "frame-220.png");
  ASSERT_TRUE(image);
  ASSERT_EQ(image->width, kWidth);
  const Box area = BoxOf(label);
  int crossRed = 0, globeBlue = 0;
  for (int y = std::max(0, area.y); y < std::min(kHeight, area.y + area.height); ++y)
    for (int x = std::max(0, area.x); x < std::min(kWidth, area.x + area.width); ++x) {
      const std::uint8_t* p = image->rgba.data() + (static_cast<std::size_t>(y) * image->width + x) * 4;
      const int r = p[0], g = p[1], b = p[2];
      crossRed += r > 150 && g > 35 && b > 25 && r > 2 * g;
      globeBlue += b > 150 && g > 80 && r < 80;
    }
  EXPECT_GT(crossRed, 25) << "❌ drawn in its colours";
  EXPECT_GT(globeBlue, 25) << "🌐 drawn in its colours";

  // The opened console is read over the first board and its circuit
  // picture: nothing else is drawn over its lines, and its panel hides what
  // lies under it (the white picture does not show through as grey).
  const lab::Json* picture = At(dump, "Exp/BlackBoard(Clone)/bg/ScrollView/Viewport/Content/img");
  ASSERT_NE(picture, nullptr) << "the first board shows its picture";
  const Box pic = BoxOf(picture);
  ASSERT_GT(std::min(pic.x + pic.width, area.x + area.width) - std::max(pic.x, area.x), 50) << "the console over it";
  EXPECT_EQ(DrawnOver(dump, kLabel, kPanel), std::vector<std::string>{});
  int shown = 0, seen = 0;
  for (int y = std::max(pic.y, area.y); y < std::min(pic.y + pic.height, area.y + area.height); ++y)
    for (int x = std::max(pic.x, area.x); x < std::min(pic.x + pic.width, area.x + area.width); ++x) {
      const std::uint8_t* p = image->rgba.data() + (static_cast<std::size_t>(y) * image->width + x) * 4;
      const int lo = std::min({p[0], p[1], p[2]}), hi = std::max({p[0], p[1], p[2]});
      shown += lo > 32 && hi - lo < 16;  // a grey: the picture through the panel
      ++seen;
    }
  ASSERT_GT(seen, 0);
  EXPECT_LT(shown, seen / 100) << shown << " of " << seen << " pixels show the picture through the console";
}

// The failure screen covers the console's button and offers its own "日志"
// in the same corner: pressed, the console opens over the screen with the
// errors that stopped the start, and its own "收起" slides it out again.
TEST_F(LogConsoleRun, TheFailureScreenOpensTheConsoleOverIt) {
  contentPath = "/nothing";  // the plugin index cannot be fetched
  RunResult first = Play(100, {});
  EXPECT_EQ(first.status, 3) << first.output;
  const lab::Json before = Dump();
  const Box log = BoxOf(At(before, "Exp/StartError(Clone)/log"));
  ASSERT_GT(log.width, 0) << "the failure screen offers the log";
  EXPECT_NE(DrawnOver(before, "LogConsole(Clone)/corner/LogButton", "-"), std::vector<std::string>{})
      << "the console's own button is under the failure screen";

  const lab::Json* panel = At(before, kPanel);
  ASSERT_NE(panel, nullptr);
  const Box close = [&] {
    Box b = BoxOf(At(before, std::string(kPanel) + "/close"));
    b.x += 2 * BoxOf(panel).width;  // slid in: from -600 to 600, its width 600
    return b;
  }();
  std::ofstream(dir / "input.json") << lab::Json{{"events", {ClickOn(100, log), ClickOn(140, close)}}}.dump();
  RunResult run = Play(170, {"--input", (dir / "input.json").string(), "--dump-scene-at", "130"});
  EXPECT_EQ(run.status, 3) << run.output;
  const lab::Json open = lab::Json::parse(std::ifstream(dir / "scene-130.json"));
  const lab::Json* label = At(open, kLabel);
  ASSERT_NE(label, nullptr);
  ASSERT_TRUE((*label)["onScreen"].get<bool>()) << "the console slid in";
  EXPECT_NE(At(open, "Exp/StartError(Clone)"), nullptr) << "the failure screen stays";
  const std::string text = (*label)["text"].get<std::string>();
  EXPECT_NE(text.find("[Error] ❌ 下载失败: HTTP 404"), std::string::npos) << text;
  EXPECT_EQ(DrawnOver(open, kLabel, kPanel), std::vector<std::string>{});
  EXPECT_FALSE((*At(Dump(), kLabel))["onScreen"].get<bool>()) << "收起 slid the console out";
}

}  // namespace
