// labserver out of file descriptors: with more connections waiting than it
// may open, its accepts fail until connections close. It says so once,
// tries again at a slow pace instead of spinning, and serves again once
// descriptors are free.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/LabServerProcess.h"

namespace lab {
namespace {

namespace fs = std::filesystem;

int Connect(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::vector<std::string> Lines(const fs::path& file, const std::string& part) {
  std::vector<std::string> out;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);)
    if (line.find(part) != std::string::npos) out.push_back(line);
  return out;
}

TEST(LabServerAccept, OutOfDescriptorsItBacksOffLogsOnceAndRecovers) {
#ifdef __SANITIZE_ADDRESS__
  // UndefinedBehaviorSanitizer's vptr check tests memory through a pipe of
  // its own: with no descriptor left every virtual call reads as a fault.
  GTEST_SKIP() << "a sanitized server cannot run out of descriptors";
#endif
  const fs::path log = fs::temp_directory_path() / ("lab_accept_" + std::to_string(::getpid()) + ".log");
  fs::remove(log);
  test::LabServerProcess server({"--log", log.string()}, 32);
  ASSERT_TRUE(server.Running()) << server.FirstLine();
  // More connections than the server may hold: the kernel completes them
  // all, the server's accepts fail once its descriptors are used up.
  std::vector<int> held;
  for (int i = 0; i < 64; ++i)
    if (const int fd = Connect(server.Port()); fd >= 0) held.push_back(fd);
  ASSERT_GT(held.size(), 40u);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(Lines(log, "labserver: cannot accept connections").size(), 1u) << "one line for the whole stretch";
  for (const int fd : held) ::close(fd);
  // Served again once the connections are gone.
  bool served = false;
  for (int i = 0; i < 100 && !served; ++i) {
    served = server.Request("GET", "/_lab/health").status == 200;
    if (!served) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(served);
  const std::vector<std::string> again = Lines(log, "labserver: accepting connections again after ");
  ASSERT_EQ(again.size(), 1u);
  // A spinning loop fails tens of thousands of times in that second and a
  // half; a try every 100 ms about fifteen times.
  std::smatch m;
  ASSERT_TRUE(std::regex_search(again[0], m, std::regex("after (\\d+) failed accepts")));
  EXPECT_LT(std::stol(m[1].str()), 100) << again[0];
  EXPECT_EQ(server.Stop(), 0);
  fs::remove(log);
}

}  // namespace
}  // namespace lab
