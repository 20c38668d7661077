// Exact replay: a run played by autoplay (its clicks, drags and answers go
// through the input path) is recorded with --record-input; the recording,
// replayed headless with --input and no autoplay, reaches the same scene at
// exit and writes the same log, line for line, and the same record on the
// server. Samples with clicks, a drag, wires and a quiz (the drawn answers
// depend on the recorded seed).

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "app/PlayerRun.h"
#include "platform/core/Json.h"
#include "platform/core/Paths.h"
#include "platform/io/Codec.h"

namespace fs = std::filesystem;
using namespace lab::test;

namespace {

class Replay : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("lab_replay_" + std::to_string(::getpid()) + "_" + GetParam());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  // One run from a fresh data folder against a fresh server; returns the
  // log lines without autoplay's own and without the recording's summary.
  std::vector<std::string> Run(const std::vector<std::string>& extra, const std::string& tag, std::string& records) {
    const fs::path contentRoot = fs::path(LAB_BINARY_DIR) / "content-root";
    fs::remove_all(dir / "data");
    fs::create_directories(dir / "data");
    fs::copy(contentRoot / "win", dir / "data/win", fs::copy_options::recursive);
    RunServer server;
    lab::Json launch = {{"exePath", (contentRoot / "scripts" / (GetParam() + ".json")).string()},
                        {"userInfo", {{"id", 7}, {"username", "学生"}, {"permission", 1}}},
                        {"expInfo", {{"markname", GetParam()}}}};
    RunServer::Launch(launch);
    std::vector<std::string> args = {"--headless",
                                     "--frames",
                                     "6000",
                                     "--data-dir",
                                     (dir / "data").string(),
                                     "--resources",
                                     (fs::path(LAB_BINARY_DIR) / "resources").string(),
                                     "--log-file",
                                     (dir / (tag + ".log")).string(),
                                     "--dump-scene",
                                     (dir / (tag + ".scene.json")).string()};
    args.insert(args.end(), extra.begin(), extra.end());
    for (const std::string& a : server.Args()) args.push_back(a);
    args.push_back("unity" + lab::Base64Encode(launch.dump()));
    RunResult run = RunPlayer(args, "SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy");
    EXPECT_EQ(run.status, 0) << run.output;
    lab::Json rows = server.Server().Control("records");
    // The record as stored, without the server's own clock.
    if (rows.contains("records"))
      for (auto& r : rows["records"])
        for (const char* stamp : {"createTime"}) r.erase(stamp);
    records = rows.dump();
    std::vector<std::string> out;
    for (const std::string& line : Lines(dir / (tag + ".log")))
      if (line.find("autoplay: ") == std::string::npos && line.find("Input recording: ") == std::string::npos)
        // Each run has its own server, on its own port.
        out.push_back(std::regex_replace(line, std::regex("127\\.0\\.0\\.1:[0-9]+"), "127.0.0.1:PORT"));
    return out;
  }
  fs::path dir;
};

TEST_P(Replay, TheRecordingReplaysToTheSameSceneLogAndRecord) {
  std::string recordedRecords, replayedRecords;
  const auto recorded = Run({"--autoplay", "--record-input", (dir / "input.json").string()}, "rec", recordedRecords);
  ASSERT_TRUE(fs::exists(dir / "input.json"));
  const lab::Json recording = lab::ParseJsonOrThrow(*lab::ReadWholeFile(dir / "input.json"));
  ASSERT_GT(recording["events"].size(), 2u);
  ASSERT_GT(recording["frameTimes"].size(), 30u);

  const auto replayed = Run({"--input", (dir / "input.json").string()}, "rep", replayedRecords);
  EXPECT_EQ(recorded.size(), replayed.size());
  for (size_t i = 0; i < std::min(recorded.size(), replayed.size()); ++i)
    if (recorded[i] != replayed[i]) {
      ADD_FAILURE() << "line " << i << " differs:\n  recorded: " << recorded[i] << "\n  replayed: " << replayed[i];
      break;
    }
  bool ended = false;
  for (const auto& l : replayed) ended |= l.find("没有步骤了") != std::string::npos;
  EXPECT_TRUE(ended) << "the replay played to the end";
  EXPECT_EQ(*lab::ReadWholeFile(dir / "rec.scene.json"), *lab::ReadWholeFile(dir / "rep.scene.json"));
  EXPECT_EQ(recordedRecords, replayedRecords);
}

INSTANTIATE_TEST_SUITE_P(Samples, Replay, ::testing::Values("lens_optics", "circuit_tasks", "circuit_wiring"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
