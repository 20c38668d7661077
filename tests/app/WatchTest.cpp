// labplayer --experiment DIR --watch: an author edits a board text of the
// running experiment and sees the new text on screen within two seconds of
// real time; an edit the checker rejects puts the checker's finding on
// screen instead, and the next good edit brings the experiment back. The
// run is headless (paced to real time by the watch); SIGUSR1 makes it
// write its scene dump, which the test reads.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/PlayerRun.h"
#include "platform/core/Json.h"

namespace fs = std::filesystem;
using namespace lab::test;
using Clock = std::chrono::steady_clock;

namespace {

std::string Script(const std::string& boardKey, const std::string& text) {
  lab::Json s = lab::ParseJsonOrThrow(R"({
 "name": "Watched", "ab": "watched", "abPath": "experiments/demo/watched", "experimentName": "看着改",
 "plugInsABs": [
  {"name": "ExperimentTitle", "ab": "experimenttitle", "abPath": "exp_plugins/ui/experimenttitle"},
  {"name": "BlackBoard", "ab": "blackboard", "abPath": "exp_plugins/ui/blackboard"},
  {"name": "OverExperiment", "ab": "overexperiment", "abPath": "exp_plugins/ui/overexperiment"}],
 "inits": {},
 "start": {},
 "steps": [],
 "over": {"overExperiment": {}}
})");
  s["start"][boardKey] = {{"contentType", "text"}, {"content", {{"text", text}}}};
  return s.dump(1);
}

void Write(const fs::path& file, const std::string& text) {
  // As an editor saves: a new file put in place.
  const fs::path tmp = file.string() + ".swp~";
  std::ofstream(tmp) << text;
  fs::rename(tmp, file);
}

// Every "text" on screen of the dump's objects below `node`, with their paths.
void Texts(const lab::Json& node, const std::string& at, std::vector<std::pair<std::string, std::string>>& out) {
  const std::string path = at.empty() ? node["name"].get<std::string>() : at + "/" + node["name"].get<std::string>();
  if (node.contains("text") && node["text"].is_string() && node.value("onScreen", false))
    out.emplace_back(path, node["text"].get<std::string>());
  for (const auto& c : node["children"]) Texts(c, path, out);
}

class Watch : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("lab_watch_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "Watched");
    std::ofstream(dir / "Watched/Watched.json") << R"({"format": 1, "name": "Watched"})";
    Write(dir / "Watched/script.json", Script("blackBoard", "第一版的板书"));
  }
  void TearDown() override {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    fs::remove_all(dir);
  }

  void Start() {
    std::vector<std::string> args = {LAB_PLAYER,
                                     "--headless",
                                     "--experiment",
                                     (dir / "Watched").string(),
                                     "--watch",
                                     "--data-dir",
                                     (dir / "data").string(),
                                     "--experiment-out",
                                     (dir / "content").string(),
                                     "--resources",
                                     (fs::path(LAB_BINARY_DIR) / "resources").string(),
                                     "--log-file",
                                     (dir / "log.txt").string(),
                                     "--dump-scene",
                                     (dir / "scene.json").string(),
                                     "--api-url",
                                     "http://127.0.0.1:9/api",
                                     "--avatar-url",
                                     "http://127.0.0.1:9",
                                     "--seconds",
                                     "120"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string out = (dir / "out.txt").string();
    pid = ::fork();
    if (pid == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      FILE* f = std::freopen(out.c_str(), "w", stdout);
      (void)f;
      ::dup2(::fileno(stdout), 2);
      ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
      ::setenv("SDL_AUDIODRIVER", "dummy", 1);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
  }

  // The texts on screen now: the scene dump the player writes on SIGUSR1.
  std::vector<std::pair<std::string, std::string>> TextsNow() {
    const fs::path dump = dir / "scene.json";
    std::error_code ec;
    fs::remove(dump, ec);
    ::kill(pid, SIGUSR1);
    std::vector<std::pair<std::string, std::string>> out;
    for (int i = 0; i < 100 && !fs::exists(dump); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(dump);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto json = lab::ParseJson(text);
    if (!json) return out;
    for (const auto& root : (*json)["roots"]) Texts(root, "", out);
    return out;
  }

  // Real seconds until a text on screen satisfies `want`, or -1 after `limit`.
  double SecondsUntil(const std::function<bool(const std::string& path, const std::string& text)>& want, double limit) {
    const auto began = Clock::now();
    while (std::chrono::duration<double>(Clock::now() - began).count() < limit) {
      for (const auto& [path, text] : TextsNow())
        if (want(path, text)) return std::chrono::duration<double>(Clock::now() - began).count();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -1;
  }

  std::string Output() {
    std::ifstream in(dir / "log.txt");
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  fs::path dir;
  pid_t pid = -1;
};

bool OnBoard(const std::string& path, const std::string& text, const std::string& want) {
  return path.rfind("Exp/", 0) == 0 && path.find("BlackBoard") != std::string::npos &&
         text.find(want) != std::string::npos;
}

TEST_F(Watch, AnEditedBoardTextIsOnScreenWithinTwoSecondsAndACheckerErrorShowsItsFinding) {
  Start();
  ASSERT_GT(pid, 0);
  // The signals are the watch's once it is up (before, SIGUSR1 would end the player).
  for (int i = 0; i < 300 && Output().find("watch: watching") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_NE(Output().find("watch: watching"), std::string::npos) << Output();
  // Start-up (a cold start, under the load of a parallel test run) may take longer.
  ASSERT_GE(SecondsUntil([](const auto& p, const auto& t) { return OnBoard(p, t, "第一版的板书"); }, 30), 0)
      << Output();

  Write(dir / "Watched/script.json", Script("blackBoard", "第二版：摆长越长，周期越长"));
  const double seen = SecondsUntil([](const auto& p, const auto& t) { return OnBoard(p, t, "第二版"); }, 10);
  ASSERT_GE(seen, 0) << Output();
  EXPECT_LE(seen, 2.0) << Output();
  for (const auto& [path, text] : TextsNow()) EXPECT_EQ(text.find("第一版"), std::string::npos) << path;

  // A misspelled step key: the checker's finding, with its file and pointer, on screen.
  Write(dir / "Watched/script.json", Script("blackBoadr", "第三版"));
  const double finding = SecondsUntil(
      [](const auto& p, const auto& t) {
        return p.rfind("LabcheckFindings/", 0) == 0 &&
               t.find("script.json: error: /start/blackBoadr") != std::string::npos &&
               t.find("did you mean \"blackBoard\"") != std::string::npos;
      },
      10);
  ASSERT_GE(finding, 0) << Output();
  EXPECT_LE(finding, 2.0) << Output();

  // Fixed again: the panel goes and the new text shows.
  Write(dir / "Watched/script.json", Script("blackBoard", "第四版"));
  ASSERT_GE(SecondsUntil([](const auto& p, const auto& t) { return OnBoard(p, t, "第四版"); }, 10), 0) << Output();
  for (const auto& [path, text] : TextsNow()) EXPECT_NE(path.rfind("LabcheckFindings", 0), 0u) << path << ": " << text;

  ::kill(pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  pid = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << Output();
  EXPECT_NE(Output().find("watch: repacked"), std::string::npos);
}

}  // namespace
