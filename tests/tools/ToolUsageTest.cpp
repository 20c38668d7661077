// Every tool ends a command line it cannot use with exit status 2, as the
// player does, and --help with 0.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Discards the tool's output and returns its exit code, or -1 if a signal ended it, so a crash
// matches neither 0 nor 2.
int ExitStatus(const std::string& command) {
  const int raw = std::system((command + " > /dev/null 2>&1").c_str());
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

TEST(ToolUsage, UsageErrorsExitWithTwoAndHelpWithZero) {
  // A std::string, so that the paths below can be joined with +.
  const std::string bin = LAB_BINARY_DIR;
  const std::string labcheck = bin + "/tools/labcheck", abpack = bin + "/tools/abpack", labgen = bin + "/tools/labgen",
                    labserver = bin + "/tools/labserver/labserver", labplayer = bin + "/src/app/labplayer";
  struct Case {
    std::string command;
    int status;
  };
  // Each unusable line has one thing wrong where possible: the first labcheck case names a real
  // folder, so only the unknown option can cause the 2. Port 70000 is above the highest TCP port,
  // 65535.
  const std::vector<Case> cases = {
      {labcheck + " --no-such-option " + LAB_SOURCE_DIR "/content", 2},
      {labcheck, 2},  // no path
      {labcheck + " /no/such/file.json", 2},
      {labcheck + " --help", 0},
      {abpack + " --no-such-option", 2},
      {abpack + " --out /tmp", 2},  // no source
      {abpack + " --source " LAB_SOURCE_DIR "/content --out /tmp --platform mac", 2},
      {abpack + " --help", 0},
      {labgen + " --no-such-option", 2},
      {labgen, 2},  // no output folder
      {labgen + " --help", 0},
      {labserver + " --no-such-option", 2},
      {labserver + " --port 70000", 2},
      {labserver + " --port 0 --user 1", 2},  // no token
      {labserver + " --port 0 --switch /x=sideways", 2},
      {labserver + " --help", 0},
      {labplayer + " --no-such-option", 2},
      {labplayer + " --help", 0},
  };
  // EXPECT rather than ASSERT, so one failing tool does not hide the results of the others; the
  // command is printed to tell them apart.
  for (const Case& c : cases) EXPECT_EQ(ExitStatus(c.command), c.status) << c.command;
}

}  // namespace
