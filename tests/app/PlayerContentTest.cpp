// The real labplayer, headless, on the packed plugin and sample bundles
// (content-root) with scripts written by the tests: how a step's keys are
// dispatched, what the player logs about a script, what it stores between
// runs over one data folder.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/PlayerRun.h"
#include "platform/core/Json.h"
#include "platform/core/Paths.h"
#include "platform/io/Codec.h"
#include "platform/io/Image.h"

#if HAVE_PACKER
#include "packer/Packer.h"
#endif

namespace fs = std::filesystem;

namespace {

using namespace lab::test;

const fs::path kContentRoot = fs::path(LAB_BINARY_DIR) / "content-root";

int Find(const std::vector<std::string>& lines, const std::string& text, int from = 0) {
  for (size_t i = static_cast<size_t>(from); i < lines.size(); ++i)
    if (lines[i].find(text) != std::string::npos) return static_cast<int>(i);
  return -1;
}

int Count(const std::vector<std::string>& lines, const std::string& text) {
  int n = 0;
  for (const auto& line : lines) n += line.find(text) != std::string::npos ? 1 : 0;
  return n;
}

// The names of the direct children of a dumped node, in order.
std::vector<std::string> ChildNames(const lab::Json& node) {
  std::vector<std::string> out;
  for (const auto& c : node["children"]) out.push_back(c["name"].get<std::string>());
  return out;
}

int IndexOf(const std::vector<std::string>& names, const std::string& name) {
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return static_cast<int>(i);
  return -1;
}

// The script's head: the sample's own bundle and the plugin bundles the
// tests' steps use. `start` and `steps` are JSON texts, so that the key
// order in them is exactly as written.
std::string Script(const std::string& start, const std::string& steps = "[]") {
  return R"({
 "name": "SimpleCircuit", "ab": "simplecircuit", "abPath": "experiments/physics/simplecircuit",
 "experimentName": "顺序",
 "plugInsABs": [
  {"name": "ExperimentTitle", "ab": "experimenttitle", "abPath": "exp_plugins/ui/experimenttitle"},
  {"name": "StartExperiment", "ab": "startexperiment", "abPath": "exp_plugins/ui/startexperiment"},
  {"name": "BlackBoard", "ab": "blackboard", "abPath": "exp_plugins/ui/blackboard"},
  {"name": "YellowBoard", "ab": "yellowboard", "abPath": "exp_plugins/ui/yellowboard"}
 ],
 "inits": {},
 "start": )" +
         start +
         R"(,
 "steps": )" +
         steps +
         R"(,
 "over": {}
})";
}

class PlayerContent : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::is_directory(kContentRoot / "win")) << "the packed content is missing: build lab_content";
    dir = fs::temp_directory_path() / ("lab_content_" + std::to_string(::getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir / "data");
    fs::copy(kContentRoot / "win", dir / "data" / "win", fs::copy_options::recursive);
  }
  void TearDown() override { fs::remove_all(dir); }

  void WriteScript(const std::string& text) {
    std::ofstream(dir / "script.json") << text;
    // The test's own text must be what it means to be.
    ASSERT_TRUE(lab::ParseJson(text)) << text;
  }

  // One headless run over the test's data folder; `extra` goes before the
  // launch text. Returns the exit status; the log is in `log`.
  int Run(std::vector<std::string> extra = {}, std::uint64_t frames = 60) {
    fs::remove(dir / "log.txt");
    fs::remove(dir / "scene.json");
    const lab::Json launch = {{"exePath", (dir / "script.json").string()},
                              {"userInfo", {{"id", 7}, {"username", "学生"}, {"permission", 1}, {"headportrait", "h"}}},
                              {"expInfo", {{"markname", "order"}}}};
    std::vector<std::string> args = HeadlessArgs(dir, dir / "data");
    args.insert(args.end(), {"--frames", std::to_string(frames)});
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back("unity" + lab::Base64Encode(launch.dump()));
    RunResult run = RunPlayer(args, "SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy");
    output = run.output;
    log = Lines(dir / "log.txt");
    return run.status;
  }

  lab::Json Dump() {
    std::ifstream in(dir / "scene.json");
    return lab::Json::parse(in);
  }

  fs::path dir;
  std::string output;
  std::vector<std::string> log;
};

// A step's keys run in the order in which they stand in the document: the
// yellow card before the black board, although "blackBoard" sorts first.
TEST_F(PlayerContent, StepKeysRunInDocumentOrder) {
  WriteScript(Script(R"({"yellowBoard": {"text": "先"}, "blackBoard": {"text": "后"}})"));
  ASSERT_EQ(Run(), 0) << output;
  ASSERT_GE(Find(log, "开始初始化"), 0) << output;
  const lab::Json dump = Dump();
  const lab::Json* exp = Root(dump, "Exp");
  ASSERT_NE(exp, nullptr);
  const std::vector<std::string> names = ChildNames(*exp);
  const int yellow = IndexOf(names, "YellowBoard(Clone)");
  const int black = IndexOf(names, "BlackBoard(Clone)");
  ASSERT_GE(yellow, 0) << dump.dump(1);
  ASSERT_GE(black, 0) << dump.dump(1);
  EXPECT_LT(yellow, black) << "the yellow card stands first in the step";

  // The other way round, the other order: the order is the document's,
  // not one fixed by the keys.
  WriteScript(Script(R"({"blackBoard": {"text": "先"}, "yellowBoard": {"text": "后"}})"));
  ASSERT_EQ(Run(), 0) << output;
  const std::vector<std::string> again = ChildNames(*Root(Dump(), "Exp"));
  EXPECT_LT(IndexOf(again, "BlackBoard(Clone)"), IndexOf(again, "YellowBoard(Clone)"));
}

// A typo in a step key is ignored, as before, but the author reads of it:
// one warning per key and run, however often the key comes back.
TEST_F(PlayerContent, UnknownStepKeysAreWarnedOnceEach) {
  WriteScript(Script(R"({"blackBord": {"text": "x"}, "startExperiment": {}})",
                     R"([{"blackBord": {"text": "y"}, "blackBoard": {"text": "板"}, "hints": {}}])"));
  ASSERT_EQ(Run({"--autoplay"}, 240), 0) << output;
  ASSERT_GE(Find(log, "autoplay: panel Exp/BlackBoard(Clone)"), 0) << "the step after start ran\n" << output;
  EXPECT_EQ(Count(log, "[W] Step key \"blackBord\" is not a known key; ignored"), 1) << output;
  EXPECT_EQ(Count(log, "[W] Step key \"hints\" is not a known key; ignored"), 1) << output;
  // Known keys are not warned about, built or not.
  EXPECT_EQ(Count(log, "\"startExperiment\" is not a known key"), 0);
  EXPECT_EQ(Count(log, "\"blackBoard\" is not a known key"), 0);
}

// A headless run that draws nothing still lays out on the screen it is given.
TEST_F(PlayerContent, HeadlessWindowSizeIsTheVirtualScreenWithoutDrawing) {
  WriteScript(Script(R"({"startExperiment": {}})", R"([{"blackBoard": {"text": "板"}}])"));
  ASSERT_EQ(Run({"--window-size", "800x450"}, 5), 0) << output;
  EXPECT_EQ(Count(log, "[I] Headless: a virtual screen of 800x450, not drawn"), 1) << output;
  ASSERT_EQ(Run({}, 5), 0) << output;
  EXPECT_EQ(Count(log, "[I] Headless: a virtual screen of 1920x1080, not drawn"), 1) << output;
}

// The bundles open but the experiment cannot be built (its template is not
// in its bundle): start-up stopped, and a headless run says so with 3.
TEST_F(PlayerContent, AnExperimentThatCannotBeBuiltExitsWith3) {
  std::string script = Script("{}");
  const std::string own = R"("name": "SimpleCircuit")";
  script.replace(script.find(own), own.size(), R"("name": "NoSuchTemplate")");
  WriteScript(script);
  EXPECT_EQ(Run(), 3) << output;
  EXPECT_GE(Find(log, "加载资源成功"), 0) << output;
  EXPECT_GE(Find(log, "the experiment template NoSuchTemplate"), 0) << output;
  EXPECT_GE(Find(log, "start-up stopped before the experiment was built; exit status 3"), 0) << output;
}

// A quality switch is stored: the next run over the same data folder starts
// at the chosen level, and what else the store held is kept.
TEST_F(PlayerContent, QualitySwitchIsStoredForTheNextRun) {
  WriteScript(Script("{}"));
  std::ofstream(dir / "data/prefs.json") << R"({"marqueeColor": "kept", "cameraColor": "kept too"})";
  ASSERT_EQ(Run({"--quality", "0"}, 5), 0) << output;
  EXPECT_GE(Find(log, "Quality level 0 (Low)"), 0) << output;
  std::ifstream in(dir / "data/prefs.json");
  const lab::Json stored = lab::Json::parse(in);
  EXPECT_EQ(stored.value("qualityLevel", ""), "0") << stored.dump();
  EXPECT_EQ(stored.value("marqueeColor", ""), "kept");
  EXPECT_EQ(stored.begin().key(), "marqueeColor") << "the file keeps its order";

  ASSERT_EQ(Run({}, 5), 0) << output;
  EXPECT_GE(Find(log, "Quality level 0 (Low)"), 0) << "the stored level\n" << output;
  EXPECT_EQ(Find(log, "Quality level 2"), -1) << output;

  ASSERT_EQ(Run({"--quality", "1"}, 5), 0) << output;
  ASSERT_EQ(Run({}, 5), 0) << output;
  EXPECT_GE(Find(log, "Quality level 1 (Medium)"), 0) << output;
}

#if HAVE_PACKER
// The main camera clears to its background colour: black with no stored
// colour, the stored "cameraColor" otherwise. An experiment without models
// leaves the middle of the screen to the camera's clear.
TEST_F(PlayerContent, MainCameraClearsToTheStoredOrDefaultColour) {
  const fs::path src = dir / "src/experiments/empty";
  fs::create_directories(src);
  std::ofstream(src / "Empty.json") << R"({"format": 1, "name": "Empty", "children": [{"name": "Nothing"}]})";
  std::string script = Script("{}");
  script.replace(
      script.find(R"("name": "SimpleCircuit", "ab": "simplecircuit", "abPath": "experiments/physics/simplecircuit")"),
      std::string(R"("name": "SimpleCircuit", "ab": "simplecircuit", "abPath": "experiments/physics/simplecircuit")")
          .size(),
      R"("name": "Empty", "ab": "empty", "abPath": "experiments/test/empty")");
  std::ofstream(src / "script.json") << script;
  WriteScript(script);
  lab::PackOptions pack;
  pack.sources = {dir / "src"};
  // The experiment comes from a content server folder of its own, beside
  // the build's plugin index; the plugins in the data folder are current.
  pack.out = dir / "server";
  const lab::PackResult packed = lab::PackContent(pack);
  ASSERT_TRUE(packed.ok) << (packed.errors.empty() ? "" : packed.errors[0]);
  ASSERT_TRUE(fs::exists(dir / "server/win/experiments/test/empty/empty.ab"));
  fs::copy_file(kContentRoot / "win/exp_plugins/ui/plugins_version.json",
                dir / "server/win/exp_plugins/ui/plugins_version.json", fs::copy_options::overwrite_existing);

  struct Rgb {
    int r, g, b;
  };
  // The pixels of the left middle of the frame that are not `expected`.
  auto offColour = [&](Rgb expected) {
    std::ifstream in(dir / "shots/frame-40.png", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto image = lab::DecodeImage(bytes, "screenshot");
    if (!image) return -1;
    int off = 0;
    for (int y = image->height * 3 / 10; y < image->height * 7 / 10; ++y)
      for (int x = image->width / 20; x < image->width * 3 / 10; ++x) {
        const std::uint8_t* p = image->rgba.data() + (static_cast<size_t>(y) * image->width + x) * 4;
        off += std::abs(p[0] - expected.r) > 2 || std::abs(p[1] - expected.g) > 2 || std::abs(p[2] - expected.b) > 2;
      }
    return off;
  };
  const std::vector<std::string> shots = {
      "--window-size",   "800x600", "--screenshot-dir", (dir / "shots").string(),
      "--screenshot-at", "40",      "--content-url",    "file://" + (dir / "server").string()};
  ASSERT_EQ(Run(shots), 0) << output;
  ASSERT_GE(Find(log, "开始初始化"), 0) << output;
  EXPECT_EQ(offColour({0, 0, 0}), 0) << "no stored colour: black";

  std::ofstream(dir / "data/prefs.json") << R"({"cameraColor": "{\"r\":0.2,\"g\":0.6,\"b\":0.4,\"a\":1.0}"})";
  ASSERT_EQ(Run(shots), 0) << output;
  EXPECT_EQ(offColour({51, 153, 102}), 0) << "the stored colour";
}
#endif

}  // namespace
