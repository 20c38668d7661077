// labplayer --check: the checker runs on the script at start-up and logs
// each finding with its pointer; without --check nothing is checked.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/PlayerRun.h"
#include "platform/core/Paths.h"
#include "platform/io/Codec.h"

namespace fs = std::filesystem;
using namespace lab::test;

namespace {

// Runs the player twice on one small faulty script, first with --check and then without, and looks
// in the log for the checker's finding and its summary. The flag is the only difference between
// the two runs, so lines that come and go with it must stem from the checker.
TEST(PlayerCheck, FindingsOfTheScriptAreLoggedAtStartUp) {
  const fs::path dir = fs::temp_directory_path() / ("lab_playercheck_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  // The script's one mistake is "hnit" in its first step, hence the pointer /steps/0/hnit and a
  // count of exactly 1 error.
  ASSERT_TRUE(lab::WriteFileAtomically(
      dir / "script.json",
      R"({"name": "T", "ab": "t", "abPath": "experiments/t", "experimentName": "t", "inits": {}, "start": {"startExperiment": {}},
          "steps": [{"hnit": {"text": "x"}, "blackBoard": {"contentType": "text", "content": {"text": "y"}}}],
          "over": {"overExperiment": {}}})"));
  lab::Json launch = {{"exePath", (dir / "script.json").string()},
                      {"userInfo", {{"id", 1}, {"permission", 1}, {"headportrait", "h"}}},
                      {"expInfo", {{"markname", "m"}}}};
  for (bool check : {true, false}) {
    std::vector<std::string> args = {"--headless",
                                     "--frames",
                                     "5",
                                     "--data-dir",
                                     (dir / "data").string(),
                                     "--log-file",
                                     (dir / "log.txt").string(),
                                     "--resources",
                                     std::string(LAB_SOURCE_DIR) + "/content/resources"};
    if (check) args.push_back("--check");
    args.push_back("unity" + lab::Base64Encode(launch.dump()));
    RunResult run = RunPlayer(args);
    bool finding = false, summary = false;
    for (const auto& line : Lines(dir / "log.txt")) {
      // Comparing with 0 means the finding must begin the log line, level mark included; the
      // summary below may stand anywhere in its line.
      finding |= line.find("[E] labcheck: " + (dir / "script.json").string() +
                           ": error: /steps/0/hnit: unknown step key \"hnit\"; did you mean \"hint\"?") == 0;
      summary |= line.find("labcheck: 1 errors, 0 warnings") != std::string::npos;
    }
    // Comparing with check asks for the line in the first run and for its absence in the second.
    EXPECT_EQ(finding, check) << run.output;
    EXPECT_EQ(summary, check) << run.output;
    // Lines left from the run with --check must not be found again in the run without it.
    fs::remove(dir / "log.txt");
  }
  fs::remove_all(dir);
}

}  // namespace
