// The launch text from a file or from standard input (--launch-file), so
// that the session token need not stand on the command line: the player
// reads and decodes it as it does the argument, and the token shows up in
// neither the log nor the output.

#include <gtest/gtest.h>
#include <sys/wait.h>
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

// The tests write a launch text into launch.txt, start the player on it and judge the run by its
// exit status, its captured output and log.txt. LaunchText plants kToken in the text and
// ExpectDecodedWithoutToken searches for the same constant afterwards, so the two must stay in
// step. Accepted forms go in once by file name and once through standard input, and rejected
// command lines must end with a status of their own and a message. The accepted runs share one log
// path, so each log is removed once it has been judged.
constexpr const char* kToken = "secret-token-4711";

class LaunchFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs that run at the same time apart. Tests within one process
    // get the same path, so leftovers are removed before the folder is created.
    dir = fs::temp_directory_path() / ("lab_launchfile_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  // The Base64 launch text of a script that does not exist: start-up
  // decodes it ("unity启动成功"), then stops on the missing script.
  std::string LaunchText() {
    lab::Json launch = {{"exePath", (dir / "none.json").string()},
                        {"userInfo", {{"id", 5}, {"permission", 1}, {"headportrait", "h"}}},
                        {"expInfo", {{"markname", "m"}}},
                        {"token", kToken}};
    return lab::Base64Encode(launch.dump());
  }
  std::vector<std::string> Args() {
    return {"--headless",
            "--frames",
            "5",
            "--data-dir",
            (dir / "data").string(),
            "--log-file",
            (dir / "log.txt").string(),
            "--resources",
            std::string(LAB_SOURCE_DIR) + "/content/resources"};
  }
  // The player with `args` and standard input from `stdinFile`.
  RunResult RunWithStdin(const std::vector<std::string>& args, const fs::path& stdinFile) {
    std::string cmd = Quote(LAB_PLAYER);
    for (const auto& a : args) cmd += " " + Quote(a);
    return RunShell(cmd + " < " + Quote(stdinFile.string()));
  }
  void ExpectDecodedWithoutToken(const RunResult& run, const std::string& what) {
    auto log = Lines(dir / "log.txt");
    bool decoded = false, failed = false, token = run.output.find(kToken) != std::string::npos;
    for (const auto& line : log) {
      decoded |= line.find("unity启动成功") != std::string::npos;
      failed |= line.find("解析失败") != std::string::npos;
      token |= line.find(kToken) != std::string::npos;
    }
    EXPECT_TRUE(decoded) << what << "\n" << run.output;
    EXPECT_FALSE(failed) << what << "\n" << run.output;
    EXPECT_FALSE(token) << what << ": the token was written out";
    fs::remove(dir / "log.txt");
  }
  fs::path dir;
};

TEST_F(LaunchFile, FromAFileWithOrWithoutTheMarkAndFromStandardInput) {
  struct Case {
    const char* what;
    std::string text;
  };
  const std::vector<Case> cases = {{"with the mark", "unity" + LaunchText()},
                                   {"without the mark, with a newline", LaunchText() + "\n"},
                                   {"surrounded by white space", "  \r\n" + LaunchText() + " \r\n"}};
  for (const Case& c : cases) {
    // The file is rewritten for each case; if that failed, the runs below would test the text of
    // the case before.
    ASSERT_TRUE(lab::WriteFileAtomically(dir / "launch.txt", c.text));
    std::vector<std::string> args = Args();
    args.insert(args.end(), {"--launch-file", (dir / "launch.txt").string()});
    RunResult run = RunPlayer(args);
    EXPECT_EQ(run.status, 3) << c.what << "\n" << run.output;  // start-up stops on the missing script
    ExpectDecodedWithoutToken(run, c.what);

    std::vector<std::string> stdinArgs = Args();
    stdinArgs.insert(stdinArgs.end(), {"--launch-file", "-"});
    run = RunWithStdin(stdinArgs, dir / "launch.txt");
    EXPECT_EQ(run.status, 3) << c.what << " (standard input)\n" << run.output;
    ExpectDecodedWithoutToken(run, std::string(c.what) + " (standard input)");
  }
}

// Each command line is wrong in one respect only, and the expected message tells which one was
// noticed. Status 2 also sets these apart from the 3 of a launch text that was decoded.
TEST_F(LaunchFile, UsageErrors) {
  ASSERT_TRUE(lab::WriteFileAtomically(dir / "launch.txt", LaunchText()));
  std::vector<std::string> both = Args();
  both.insert(both.end(), {"--launch-file", (dir / "launch.txt").string(), "unity" + LaunchText()});
  RunResult run = RunPlayer(both);
  EXPECT_EQ(run.status, 2) << run.output;
  EXPECT_NE(run.output.find("either as an argument or with --launch-file"), std::string::npos) << run.output;

  std::vector<std::string> noFolder = Args();
  // The folder "none" is not created by the fixture, so the recording has nowhere to go although
  // the launch text itself is good.
  noFolder.insert(noFolder.end(), {"--record-input", (dir / "none/rec.json").string(), "unity" + LaunchText()});
  run = RunPlayer(noFolder);
  EXPECT_EQ(run.status, 2) << run.output;
  EXPECT_NE(run.output.find("for the input recording"), std::string::npos) << run.output;

  std::vector<std::string> missing = Args();
  missing.insert(missing.end(), {"--launch-file", (dir / "nothere.txt").string()});
  run = RunPlayer(missing);
  EXPECT_EQ(run.status, 2) << run.output;
  EXPECT_NE(run.output.find("cannot read the launch file"), std::string::npos) << run.output;
}

// A launch file without an end (a device) is read up to its bound and
// refused as a usage error; the player never holds more than the bound
// (here it runs with far less address space than the endless read takes).
TEST_F(LaunchFile, AnEndlessLaunchFileIsRefusedAtItsBound) {
  std::vector<std::string> args = Args();
  args.insert(args.end(), {"--launch-file", "/dev/zero"});
#ifdef __SANITIZE_ADDRESS__
  const char* bound = "";  // the sanitizer's shadow memory needs the address space
#else
  const char* bound = "ulimit -v 1500000;";
#endif
  RunResult run = RunPlayer(args, bound);
  EXPECT_EQ(run.status, 2) << run.output.substr(0, 2000);
  EXPECT_NE(run.output.find("over the limit of 1048576 bytes"), std::string::npos) << run.output.substr(0, 2000);
}

// A launch text that is not JSON is logged with the reader's position and
// reason, never with its text: the token must not reach the log.
TEST_F(LaunchFile, AMalformedLaunchTextIsLoggedWithoutItsText) {
  const std::string token = kToken;
  for (const std::string& json : {R"({"token":")" + token + R"(" oops})", R"({"token":")" + token,
                                  R"({"token":")" + token + "\x01" + R"("})", R"({"token":")" + token + "\\u00"}) {
    SCOPED_TRACE(json);
    std::vector<std::string> args = Args();
    args.push_back("unity" + lab::Base64Encode(json));
    RunResult run = RunPlayer(args);
    EXPECT_EQ(run.status, 3) << run.output;
    bool failed = false, token = run.output.find(kToken) != std::string::npos;
    for (const auto& line : Lines(dir / "log.txt")) {
      failed |= line.find("解析失败: ") != std::string::npos && line.find("column") != std::string::npos;
      token |= line.find(kToken) != std::string::npos;
    }
    EXPECT_TRUE(failed) << run.output;
    EXPECT_FALSE(token) << run.output;
    fs::remove(dir / "log.txt");
  }
}

// A script that does not exist: one error line naming it, nothing more.
TEST_F(LaunchFile, AMissingScriptIsOneErrorLine) {
  std::vector<std::string> args = Args();
  args.push_back("unity" + LaunchText());
  RunResult run = RunPlayer(args);
  EXPECT_EQ(run.status, 3) << run.output;
  std::vector<std::string> errors;
  for (const auto& line : Lines(dir / "log.txt"))
    if (line.rfind("[E] ", 0) == 0) errors.push_back(line);
  ASSERT_FALSE(errors.empty()) << run.output;
  EXPECT_NE(errors.front().find("文件不存在: " + (dir / "none.json").string()), std::string::npos) << errors.front();
  for (const auto& line : errors) EXPECT_EQ(line.find("读取或解析 JSON 时出错"), std::string::npos) << line;
}

}  // namespace
